/*
 * Makes autoreleased scrollers whose knob slot is overridden to paint nothing, and hands a
 * regular-sized one to a scroll view, doing nothing for a null view.
 */
#include "NSPopoverScroller.h"

#include <AppKit/NSScrollView.h>

NSPopoverScroller *NSPopoverScroller::scroller(NSControlSize size) {
  auto *scroller = new NSPopoverScroller();
  scroller->setControlSize(size);
  return static_cast<NSPopoverScroller *>(scroller->autorelease());
}

void NSPopoverScroller::install(NSScrollView *scrollView) {
  if (scrollView) scrollView->setVerticalScroller(scroller(NSControlSizeRegular));
}

void NSPopoverScroller::drawKnobSlotInRect(NSRect, bool) {}
