#pragma once

// A folder item's browsing as a menu, which its own code alone uses otherwise.

#include "Items/UFolderItem.h"

class TFolderItemTestAccess {
 public:
  static void SetBrowseAsMenu(TFolderItem *item, bool flag) { item->browseAsMenu_ = flag; }
  static bool GetBrowseAsMenu(const TFolderItem *item) { return item->browseAsMenu_; }
  static bool IsBrowsePending(const TFolderItem *item) { return item->browseTimer_ != nullptr; }
};
