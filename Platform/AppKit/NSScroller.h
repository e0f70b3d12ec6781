// Scrollers: a knob in a slot, drawn by the scroller itself, whose value (0
// at the top or left, 1 at the bottom or right) and knob proportion a scroll
// view keeps in line with its clip view. Dragging the knob or clicking the
// slot changes the value and sends the action. There are no arrows.
// Subclasses draw their own knob and slot.
#pragma once

#include <AppKit/NSControl.h>

typedef NSUInteger NSControlSize;
enum : NSControlSize {
  NSControlSizeRegular = 0,
  NSControlSizeSmall = 1,
  NSControlSizeMini = 2,
};

typedef NSUInteger NSScrollerPart;
enum : NSScrollerPart {
  NSScrollerNoPart = 0,
  NSScrollerDecrementPage = 1,
  NSScrollerKnob = 2,
  NSScrollerIncrementPage = 3,
  NSScrollerDecrementLine = 4,
  NSScrollerIncrementLine = 5,
  NSScrollerKnobSlot = 6,
};

typedef NSUInteger NSScrollArrowPosition;
enum : NSScrollArrowPosition {
  NSScrollerArrowsMaxEnd = 0,
  NSScrollerArrowsMinEnd = 1,
  NSScrollerArrowsNone = 2,
};

class NSScroller : public NSControl {
public:
  explicit NSScroller(NSRect frame = NSZeroRect);

  // The thickness of a scroller of the size.
  static CGFloat scrollerWidthForControlSize(NSControlSize size);

  double doubleValue() const { return value_; }
  void setDoubleValue(double value);  // clamped to 0 ... 1
  CGFloat knobProportion() const { return proportion_; }
  void setKnobProportion(CGFloat proportion);  // clamped to 0 ... 1
  NSControlSize controlSize() const { return controlSize_; }
  void setControlSize(NSControlSize size);
  NSScrollArrowPosition arrowsPosition() const { return arrows_; }
  void setArrowsPosition(NSScrollArrowPosition position) { arrows_ = position; }
  // Higher than wide.
  bool isVertical() const;

  // The part's rectangle in the scroller's bounds; the zero rectangle for the
  // arrows (there are none) and for the knob when nothing scrolls.
  NSRect rectForPart(NSScrollerPart part) const;
  NSScrollerPart testPart(NSPoint point) const;
  // The part the mouse went down on, while it is held.
  NSScrollerPart hitPart() const { return hitPart_; }

  virtual void drawKnob();
  virtual void drawKnobSlotInRect(NSRect slotRect, bool highlight);
  void drawRect(NSRect dirtyRect) override;
  bool isFlipped() const override { return true; }

  void mouseDown(NSEvent *event) override;
  void mouseDragged(NSEvent *event) override;
  void mouseUp(NSEvent *event) override;

protected:
  ~NSScroller() override = default;

private:
  // The value for a knob whose leading edge stands at the offset along the slot.
  double valueForKnobOffset(CGFloat offset) const;
  CGFloat along(NSPoint point) const;
  // Marks what changed of the knob that stood at `knob` (its old rectangle).
  void knobChangedFrom(NSRect knob);

  double value_ = 0;
  CGFloat proportion_ = 0;
  NSControlSize controlSize_ = NSControlSizeRegular;
  NSScrollArrowPosition arrows_ = NSScrollerArrowsNone;
  NSScrollerPart hitPart_ = NSScrollerNoPart;
  CGFloat grab_ = 0;  // where in the knob the drag holds it
};
