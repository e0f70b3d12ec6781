#pragma once

// The "Open With" submenu of a file's context menu: the applications that
// can open the chosen files (desktop entries), the default one first, and
// "Other..." to pick any desktop entry. It is filled again each time it
// opens, so that the list is current.

#include <AppKit/NSMenu.h>

class NSArray;
class NSString;
class NSURL;

class TOpenWithApplicationMenu : public NSMenu, public NSMenuDelegate {
 public:
  // initWithItemPaths: an untitled menu for the paths (retained).
  explicit TOpenWithApplicationMenu(NSArray *paths);

  // An autoreleased "Open With" item whose submenu is a new menu for the
  // paths, with the delegate given or, for nullptr, the menu itself; the menu
  // also goes out through the last argument when it is not nullptr.
  static NSMenuItem *menuItemWithItemPaths(NSArray *paths, NSMenuDelegate *delegate, TOpenWithApplicationMenu **menu);
  static NSMenuItem *menuItemWithFile(NSString *path);

  NSArray *items() const { return items_; }
  void menuWillOpen(NSMenu *menu) override;
  // Fills the menu (it should be empty).
  void addItems();
  // The title of an application among the offered ones: its display name,
  // followed by its short version in parentheses when another offered
  // application has the same file name elsewhere and it has a version.
  static NSString *titleStringForURL(NSURL *application, NSArray *availableApplications);

  // Actions: open every file with the item's application, or with one the
  // user picks.
  void openWithApplication(NSObject *sender);
  void openWithOtherApplication(NSObject *sender);

  // Viewer and editor together.
  static constexpr unsigned kApplicationRoles = 6;

 protected:
  ~TOpenWithApplicationMenu() override;

 private:
  void openAllWith(NSString *applicationPath);
  NSArray *items_;
};
