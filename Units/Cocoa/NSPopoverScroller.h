#pragma once

// A scroller that draws no knob slot, so that a popover's background shows
// through behind the knob. Folder viewers and the smart folder's results put
// it on their grids' scroll views.

#include <AppKit/NSScroller.h>

class NSScrollView;

class NSPopoverScroller : public NSScroller {
 public:
  // scroller: (autoreleased) with a zero frame and the control size.
  static NSPopoverScroller *scroller(NSControlSize size);
  // Gives the scroll view a new popover scroller of the regular size.
  static void install(NSScrollView *scrollView);

  void drawKnobSlotInRect(NSRect slotRect, bool highlight) override;

 protected:
  NSPopoverScroller() : NSScroller(NSZeroRect) {}
  ~NSPopoverScroller() override = default;
};
