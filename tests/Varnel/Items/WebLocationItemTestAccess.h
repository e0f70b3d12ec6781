#pragma once

// A web location's site icon, preview and address, which its own code alone
// uses otherwise.

#include "Items/UWebLocationItem.h"

class TWebLocationItemTestAccess {
 public:
  static NSImage *GetFavoriteImage(const TWebLocationItem *item) { return item->favoriteImage_; }
  static TWebPreviewController *GetWebPreview(const TWebLocationItem *item) { return item->webPreview_; }
  static NSURL *GetWebURL(TWebLocationItem *item) { return item->GetWebURL(); }
  static NSString *ReadLocation(NSString *path) { return TWebLocationItem::ReadLocation(path); }
};
