#pragma once

// A menu of a folder's visible entries, each subfolder a submenu of the same
// kind; every menu fills itself once, when it first opens, and a click opens
// the entry. A root menu can end with "Open in File Manager", which opens the
// folder itself.
//
// The folder is listed on a worker: a menu shows "Loading..." until its
// entries come. A menu lists at most kMaximumEntries entries, then says how
// many more there are and offers to open the folder: a menu of a hundred
// thousand entries would take minutes to build and no screen to show.
//
// A folder that cannot be read lists nothing; its alert shows once the menu
// has closed, since no modal alert can run while a menu tracks.

#include <AppKit/NSMenu.h>

#include <functional>
#include <memory>

#include "UFolderListing.h"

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

  static constexpr size_t kMaximumEntries = 100;

  void menuWillOpen(NSMenu *menu) override;
  // Lists the folder unless the menu has items already (or a listing is
  // under way): its items come with the listing.
  void addItems();
  // Fills the menu, then calls filled (at once when it is filled already).
  void fillThen(std::function<void()> filled);
  bool isListing() const { return listing_ != nullptr; }
  // Full paths to leave out: the application's, else none.
  static NSArray *fileSystemExcludePaths();
  // Opens the item's represented path.
  void openFile(NSObject *sender);

 protected:
  ~TFolderMenu() override;

 private:
  void fill(FolderListing::Result &result);

  NSString *folder_;
  bool root_;
  bool showOpenInFinder_ = false;
  std::shared_ptr<FolderListing::Listing> listing_;
  std::function<void()> filled_;
};
