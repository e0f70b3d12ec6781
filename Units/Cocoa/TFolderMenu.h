#pragma once

// A menu of a folder's visible entries, each subfolder a submenu of the same
// kind; every menu fills itself once, when it first opens, and a click opens
// the entry. A root menu can end with "Open in File Manager", which opens the
// folder itself.
//
// A folder that cannot be read lists nothing; its alert shows once the menu
// has closed, since no modal alert can run while a menu tracks.

#include <AppKit/NSMenu.h>

class NSArray;
class NSString;

// An application object (or its delegate) that names paths to leave out of
// folder menus.
class TFileSystemExcludePaths {
 public:
  virtual ~TFileSystemExcludePaths() = default;
  virtual NSArray *fileSystemExcludePaths() = 0;
};

class TFolderMenu : public NSMenu, public NSMenuDelegate {
 public:
  // initWithFolder:root: an untitled menu, its own delegate, for the folder
  // (retained).
  TFolderMenu(NSString *folder, bool root);

  // An autoreleased item with the title, no action, whose submenu is a root
  // menu of the folder without "Open in File Manager".
  static NSMenuItem *menuItemWithFolder(NSString *folder, NSString *title);

  NSString *folder() const { return folder_; }
  bool isRoot() const { return root_; }
  bool showOpenInFinder() const { return showOpenInFinder_; }
  void setShowOpenInFinder(bool flag) { showOpenInFinder_ = flag; }

  void menuWillOpen(NSMenu *menu) override;
  // Lists the folder unless the menu has items already.
  void addItems();
  // Full paths to leave out: the application's, else none.
  static NSArray *fileSystemExcludePaths();
  // Opens the item's represented path.
  void openFile(NSObject *sender);

 protected:
  ~TFolderMenu() override;

 private:
  NSString *folder_;
  bool root_;
  bool showOpenInFinder_ = false;
};
