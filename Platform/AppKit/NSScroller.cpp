/*
 * The knob's place is never stored: rectForPart derives it from the bounds, the value and the
 * proportion, and drawing, hit testing and dragging all ask it. The mouse works backwards through
 * valueForKnobOffset, turning a position along the slot into a value. Only the mouse handlers send
 * the action; the setters just mark the changed area for redrawing, so a target may set the value
 * from within its action. hitPart_ and grab_ carry a drag from mouseDown to mouseUp.
 */
#include <AppKit/NSScroller.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <CoreGraphics/CGPath.h>

#include <algorithm>
#include <cmath>

namespace {

// The knob never gets shorter than this, so that it stays easy to grab.
constexpr CGFloat kMinimumKnobLength = 18;

// Whether two rectangles cover the same pixels (at up to 4 pixels a point).
bool SamePixels(NSRect a, NSRect b) {
  // Rounding to quarter points makes 10.0 and 10.1 equal (both 40) but 10.0 and 10.2 different (40
  // and 41).
  const auto same = [](CGFloat x, CGFloat y) { return std::lround(x * 4) == std::lround(y * 4); };
  return same(a.origin.x, b.origin.x) && same(a.origin.y, b.origin.y) && same(a.size.width, b.size.width) &&
         same(a.size.height, b.size.height);
}

}  // namespace

void NSScroller::knobChangedFrom(NSRect knob) {
  const NSRect now = rectForPart(NSScrollerKnob);
  if (SamePixels(knob, now)) return;
  // Only where the knob was and where it is now, a point around each.
  NSRect changed = NSIsEmptyRect(knob) ? now : NSIsEmptyRect(now) ? knob : NSUnionRect(knob, now);
  setNeedsDisplayInRect(NSInsetRect(changed, -1, -1));
}

NSScroller::NSScroller(NSRect frame) : NSControl(frame) {}

CGFloat NSScroller::scrollerWidthForControlSize(NSControlSize size) {
  switch (size) {
    case NSControlSizeSmall: return 11;
    case NSControlSizeMini: return 9;
    default: return 15;
  }
}

// Redrawn only when the knob moves or changes its length (to the pixel), and
// only there: a long list that grows below the rows shown leaves a knob of
// the least length where it is.
void NSScroller::setDoubleValue(double value) {
  value = std::clamp(value, 0.0, 1.0);
  if (value == value_) return;
  // The old rectangle has to be taken before value_ changes, since rectForPart computes from the
  // current fields.
  const NSRect knob = rectForPart(NSScrollerKnob);
  value_ = value;
  knobChangedFrom(knob);
}

void NSScroller::setKnobProportion(CGFloat proportion) {
  proportion = std::clamp<CGFloat>(proportion, 0, 1);
  if (proportion == proportion_) return;
  const NSRect knob = rectForPart(NSScrollerKnob);
  proportion_ = proportion;
  knobChangedFrom(knob);
}

void NSScroller::setControlSize(NSControlSize size) {
  controlSize_ = size;
  setNeedsDisplay(true);
}

// A square scroller counts as horizontal.
bool NSScroller::isVertical() const { return frame().size.height > frame().size.width; }

NSRect NSScroller::rectForPart(NSScrollerPart part) const {
  const NSRect slot = bounds();
  const bool vertical = isVertical();
  const CGFloat length = vertical ? slot.size.height : slot.size.width;
  // Answered before the test below, so the slot is drawn even when there is no knob.
  if (part == NSScrollerKnobSlot) return slot;
  // Nothing to scroll: no knob and no pages.
  if (proportion_ <= 0 || proportion_ >= 1 || length <= 0) return NSZeroRect;
  // A slot of 200 with a proportion of 0.25 has a knob of 50 and a travel of 150, so a value of
  // 0.5 starts it at 75: the pages cover 0 to 75 and 125 to 200. A proportion of 0.01 would give 2
  // and is raised to 18, and a slot shorter than that is filled by the knob.
  const CGFloat knob = std::min(length, std::max(kMinimumKnobLength, length * proportion_));
  const CGFloat start = (length - knob) * value_;
  auto span = [&](CGFloat from, CGFloat size) {
    return vertical ? NSMakeRect(slot.origin.x, slot.origin.y + from, slot.size.width, size)
                    : NSMakeRect(slot.origin.x + from, slot.origin.y, size, slot.size.height);
  };
  switch (part) {
    case NSScrollerKnob: return span(start, knob);
    case NSScrollerDecrementPage: return span(0, start);
    case NSScrollerIncrementPage: return span(start + knob, length - start - knob);
    default: return NSZeroRect;
  }
}

NSScrollerPart NSScroller::testPart(NSPoint point) const {
  for (NSScrollerPart part : {NSScrollerKnob, NSScrollerDecrementPage, NSScrollerIncrementPage})
    if (NSPointInRect(point, rectForPart(part))) return part;
  // Points in the slot but in no part, as when there is no knob, count as the slot.
  return NSPointInRect(point, bounds()) ? NSScrollerKnobSlot : NSScrollerNoPart;
}

void NSScroller::drawKnobSlotInRect(NSRect slotRect, bool) {
  CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
  CGContextSetRGBFillColor(context, 0.5, 0.5, 0.5, 0.15);
  CGContextFillRect(context, slotRect);
}

void NSScroller::drawKnob() {
  const NSRect knob = rectForPart(NSScrollerKnob);
  if (NSIsEmptyRect(knob)) return;
  CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
  const CGFloat inset = 3;
  const NSRect shape = isVertical() ? NSInsetRect(knob, inset, 1) : NSInsetRect(knob, 1, inset);
  // Half the shorter side is the largest radius a rounded rectangle takes, and it gives the knob
  // round ends: 15 across less 3 on each side is 9, so the radius is 4.5.
  const CGFloat radius = std::max<CGFloat>(0, std::min(shape.size.width, shape.size.height) / 2);
  CGPathRef path = CGPathCreateWithRoundedRect(shape, radius, radius, nullptr);
  CGContextSetRGBFillColor(context, 0.3, 0.3, 0.3, hitPart_ == NSScrollerKnob ? 0.8 : 0.55);
  CGContextAddPath(context, path);
  CGContextFillPath(context);
  CGPathRelease(path);
}

void NSScroller::drawRect(NSRect) {
  if (!NSGraphicsContext::currentContext()) return;
  drawKnobSlotInRect(rectForPart(NSScrollerKnobSlot), false);
  drawKnob();
}

CGFloat NSScroller::along(NSPoint point) const { return isVertical() ? point.y : point.x; }

double NSScroller::valueForKnobOffset(CGFloat offset) const {
  const NSRect knob = rectForPart(NSScrollerKnob);
  const CGFloat length = isVertical() ? bounds().size.height : bounds().size.width;
  // The knob's leading edge moves over the slot less the knob's own length. When the knob fills
  // the slot there is no travel, and the value is 0 instead of a division by zero.
  const CGFloat travel = length - (isVertical() ? knob.size.height : knob.size.width);
  return travel > 0 ? std::clamp<double>(offset / travel, 0, 1) : 0;
}

void NSScroller::mouseDown(NSEvent *event) {
  if (!isEnabled()) return;
  const NSPoint point = convertPointFromView(event->locationInWindow(), nullptr);
  hitPart_ = testPart(point);
  const NSRect knob = rectForPart(NSScrollerKnob);
  // Without a knob nothing can be dragged, so the part just found is dropped and mouseDragged
  // ignores the moves that follow.
  if (NSIsEmptyRect(knob)) {
    hitPart_ = NSScrollerNoPart;
    return;
  }
  const CGFloat knobStart = isVertical() ? knob.origin.y : knob.origin.x;
  const CGFloat knobLength = isVertical() ? knob.size.height : knob.size.width;
  if (hitPart_ == NSScrollerKnob) {
    grab_ = along(point) - knobStart;
  } else if (hitPart_ == NSScrollerDecrementPage || hitPart_ == NSScrollerIncrementPage) {
    // The knob jumps to the click and can be dragged on from there.
    grab_ = knobLength / 2;
    // Holding the knob by its middle centres it on the click: with a knob of 50 in a slot of 200,
    // a click at 150 puts its start at 125 and the value at 125 / 150, about 0.83. The value is
    // set before the action goes out, so the target reads the new one.
    setDoubleValue(valueForKnobOffset(along(point) - grab_));
    hitPart_ = NSScrollerKnob;
    sendActionTo(action(), target());
  }
  setNeedsDisplay(true);
}

void NSScroller::mouseDragged(NSEvent *event) {
  if (hitPart_ != NSScrollerKnob) return;
  const NSPoint point = convertPointFromView(event->locationInWindow(), nullptr);
  const double value = valueForKnobOffset(along(point) - grab_);
  // Pulling on past either end keeps giving the same clamped value, and the action isn't repeated
  // for it.
  if (value == value_) return;
  setDoubleValue(value);
  sendActionTo(action(), target());
}

void NSScroller::mouseUp(NSEvent *) {
  hitPart_ = NSScrollerNoPart;
  // The knob is drawn darker while held, so letting go needs a redraw even if the value stayed.
  setNeedsDisplay(true);
}
