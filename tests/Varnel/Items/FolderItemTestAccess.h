#pragma once

// A folder item's browsing as a menu and shown desktop, which its own code alone uses otherwise.

#include "Items/UFolderItem.h"

class TFolderItemTestAccess {
 public:
  static void SetBrowseAsMenu(TFolderItem *item, bool flag) { item->browseAsMenu_ = flag; }
  static bool GetBrowseAsMenu(const TFolderItem *item) { return item->browseAsMenu_; }
  static bool IsBrowsePending(const TFolderItem *item) { return item->browseTimer_ != nullptr; }
  // Whether the desktop program shows this folder now.
  static bool IsDesktopShown(const TFolderItem *item) { return item->desktopShown_; }
};
