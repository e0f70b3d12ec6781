#pragma once

// A scroller drawn as a rounded track in one colour with a rounded knob in
// another, without arrows, for scroll views of custom colours. The corners
// follow the control size (8 regular, 6 small, 4 mini); the knob is inset
// from the track's long sides by the knob inset and rounded by the corner
// radius less that inset.

#include <AppKit/NSScroller.h>

#include "NSRoundedScroller.h"

class NSColor;

// The class methods (scroller, horizontalScroller:, verticalScroller: and
// those with both colours) come from the rounded scrollers' factories.
class NSColoredScroller : public NSScroller, public NSRoundedScroller::Factories<NSColoredScroller> {
 public:
  // initWithFrame: white colours, knob inset 2, no arrows (owned).
  explicit NSColoredScroller(NSRect frame);

  NSColor *sliderColor() const { return sliderColor_; }
  void setSliderColor(NSColor *color);  // retained
  NSColor *backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(NSColor *color);  // retained
  int32_t knobInset() const { return knobInset_; }
  void setKnobInset(int32_t inset) { knobInset_ = inset; }
  // The corner radius of the track for the control size.
  CGFloat cornerRadius() const;

  void drawRect(NSRect dirtyRect) override;

 protected:
  ~NSColoredScroller() override;

 private:
  NSColor *sliderColor_ = nullptr;      // retained
  NSColor *backgroundColor_ = nullptr;  // retained
  int32_t knobInset_ = 2;
};
