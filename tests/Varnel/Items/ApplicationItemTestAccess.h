#pragma once

// An application item's process state, which its own code alone reads
// otherwise.

#include "Items/UApplicationItem.h"

class TApplicationItemTestAccess {
 public:
  static bool DrawsProcessIndicator(const TApplicationItem *item) { return item->drawsProcessIndicator_; }
  static bool IsForRunningApplication(const TApplicationItem *item) { return item->forRunningApplication_; }
  // The menu title of the service that takes the drag in progress; nil when
  // the drag is to be opened as files.
  static NSString *GetServiceTitle(const TApplicationItem *item) { return item->serviceTitle_; }
  // The indicator's 8 × 8 rectangle beside the frame, on the dock's side.
  static CGRect ProcessIndicatorRect(CGRect frame, int32_t orientation) {
    return TApplicationItem::ProcessIndicatorRect(frame, orientation);
  }
};
