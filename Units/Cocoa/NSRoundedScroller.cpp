/*
 * Works out the geometry of a rounded scroller from its size, direction and knob rectangle, and
 * leaves the filling to the caller's two band functions, called inside one saved graphics state.
 */
#include "NSRoundedScroller.h"

#include <AppKit/NSGraphicsContext.h>

#include <cmath>

namespace NSRoundedScroller {

CGFloat CornerRadius(NSControlSize size) {
  switch (size) {
    case NSControlSizeRegular: return 8;
    case NSControlSizeSmall: return 6;
    case NSControlSizeMini: return 4;
    default: return 0;
  }
}

void Paint(const NSScroller *scroller, const Painting &painting) {
  NSGraphicsContext *graphics = NSGraphicsContext::currentContext();
  if (!graphics) return;
  CGContextRef context = graphics->CGContext();
  CGContextSaveGState(context);
  if (painting.alpha) CGContextSetAlpha(context, *painting.alpha);
  const CGFloat radius = CornerRadius(scroller->controlSize());
  const NSSize size = scroller->frame().size;
  painting.track(context, CGRectMake(0, 0, size.width, size.height), radius);
  const bool vertical = scroller->isVertical();
  CGRect knob = scroller->rectForPart(NSScrollerKnob);
  // The inset comes off the long sides alone: a vertical knob 16 wide with an inset of 2 becomes
  // 12 wide and keeps its length.
  knob = vertical ? CGRectInset(knob, painting.knobInset, 0) : CGRectInset(knob, 0, painting.knobInset);
  if (painting.knobOnWholePoints) {
    if (vertical) {
      knob.origin.y = std::round(knob.origin.y);
      knob.size.height = std::round(knob.size.height);
    } else {
      knob.origin.x = std::round(knob.origin.x);
      knob.size.width = std::round(knob.size.width);
    }
  }
  // At the regular size a radius of 8 less an inset of 2 gives 6, so the knob's curve runs
  // parallel to the track's.
  painting.knob(context, knob, radius - painting.knobInset);
  CGContextRestoreGState(context);
}

}  // namespace NSRoundedScroller
