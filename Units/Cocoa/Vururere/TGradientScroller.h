#pragma once

// A scroller without arrows whose slot and knob are drawn here: the slot a
// rounded band filled with a gradient of two darkened shades of the
// background colour, the knob a narrower rounded band of the slider colour
// fading to half opacity. The corners follow the control size (8 regular,
// 6 small, 4 mini); a disabled scroller draws at half opacity.

#include <AppKit/NSScroller.h>

#include "CGUtilities.h"
#include "NSRoundedScroller.h"

class NSColor;

// The class methods (scroller, horizontalScroller:, verticalScroller: and
// those with both colours) come from the rounded scrollers' factories.
class TGradientScroller : public NSScroller, public NSRoundedScroller::Factories<TGradientScroller> {
 public:
  // White colours, opacity 1, knob inset 2, no arrows (owned).
  explicit TGradientScroller(NSRect frame);

  // Kept in the calibrated RGB space, retained.
  NSColor *sliderColor() const { return sliderColor_; }
  void setSliderColor(NSColor *color);
  NSColor *backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(NSColor *color);
  // Neither redisplays.
  float opacity() const { return opacity_; }
  void setOpacity(float opacity) { opacity_ = opacity; }
  int32_t knobInset() const { return knobInset_; }
  void setKnobInset(int32_t inset) { knobInset_ = inset; }

  // The corner radius for the control size.
  CGFloat bevel() const;
  // The slot's gradient for a background colour: the colour less 0.5, to the
  // colour less 0.3 darkened further until its luminosity is 0.55 or less.
  // Alpha is kept.
  static void SlotColors(ATSURGBAlphaColor background, ATSURGBAlphaColor &start, ATSURGBAlphaColor &end);

  void drawRect(NSRect dirtyRect) override;
  // Draws a knob once off screen, so that its picture is ready before the
  // scroller first shows one (a window's first rows).
  void prepareKnob();

 protected:
  ~TGradientScroller() override;

 private:
  void fillGradient(CGContextRef context, CGRect rect, CGFloat radius, ATSURGBAlphaColor from,
                    ATSURGBAlphaColor to) const;
  // A rounded band filled with a gradient, drawn once for its size, corners,
  // colours and scale, then copied wherever it goes: the knob moves and the
  // table under it redraws far more often than either changes. The knobs'
  // short pictures are kept for every scroller of the program (a window
  // opened again draws its first knob without making one).
  struct Band {
    CGImageRef image = nullptr;  // owned
    CGSize size{};
    CGFloat radius = 0, scale = 0;
    ATSURGBAlphaColor from{}, to{};
    bool vertical = false;
    uint64_t used = 0;
  };
  static constexpr size_t kKnobsKept = 8;
  // With sliced, a band longer than its two rounded ends is drawn from a
  // short one: its ends as they are, and between them the gradient across
  // the band (every line across it is the same there), so that a knob of any
  // length costs no new picture.
  void drawBand(CGContextRef context, Band *bands, size_t count, CGRect rect, CGFloat radius,
                ATSURGBAlphaColor from, ATSURGBAlphaColor to, bool sliced = false);
  CGImageRef bandImage(Band *bands, size_t count, CGSize size, CGFloat radius, ATSURGBAlphaColor from,
                       ATSURGBAlphaColor to);

  NSColor *sliderColor_ = nullptr;      // retained
  NSColor *backgroundColor_ = nullptr;  // retained
  float opacity_ = 1;
  int32_t knobInset_ = 2;
  Band slot_;
  static Band knobs_[kKnobsKept];  // main thread only
  static uint64_t drawn_;          // bands drawn, to find the least recently used
};
