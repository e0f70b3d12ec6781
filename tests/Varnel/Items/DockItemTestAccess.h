#pragma once

// An item's magnification, which its own code alone reads otherwise.

#include "Items/UDockItem.h"

class TDockItemTestAccess {
 public:
  static TMagnifyingAnimationController *GetMagnifyingController(const TDockItem *item) {
    return item->magnifyingController_;
  }
  static CALayer *GetMagnificationLayer(const TDockItem *item) { return item->magnificationLayer_; }
};
