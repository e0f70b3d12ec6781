#pragma once

// An item bar's drop tracking, deferred arrangement and layout settings,
// which its own code alone uses otherwise.

#include "UItemBar.h"

class NSItemBarTestAccess {
 public:
  static NSInteger dropIndexForDrag(const NSItemBar *o, NSDraggingInfo *info) { return o->dropIndexForDrag(info); }
  static CGFloat dropIndicatorWidth(const NSItemBar *o) { return o->dropIndicatorWidth_; }
  static NSInteger dropTrackingIndex(const NSItemBar *o) { return o->dropTrackingIndex_; }
  // An arrangement skipped while the last one runs is made once that one
  // has had its quarter second.
  static bool hasDeferredArrangement(const NSItemBar *o) { return o->deferredArrangement_ != nullptr; }
  static void insertItem(NSItemBar *o, NSBarItem *item, NSInteger index) { o->insertItem(item, index); }
  static bool isDragTimerRunning(const NSItemBar *o) { return o->dragTimer_ != nullptr; }
  static bool isReloadingData(const NSItemBar *o) { return o->reloadingData_; }
  static void moveItem(NSItemBar *o, NSBarItem *item, NSInteger index) { o->moveItem(item, index); }
  static void setArrangingAllowsRemoval(NSItemBar *o, bool flag) { o->arrangingAllowsRemoval_ = flag; }
  static void setCenterHorizontally(NSItemBar *o, bool flag) { o->centerHorizontally_ = flag; }
  static void setEdgeInset(NSItemBar *o, CGFloat inset) { o->edgeInset_ = inset; }
  static void setItemMargin(NSItemBar *o, NSInteger margin) { o->itemMargin_ = CGFloat(margin); }
  static void setResizeToWidth(NSItemBar *o, bool flag) { o->resizeToWidth_ = flag; }
};
