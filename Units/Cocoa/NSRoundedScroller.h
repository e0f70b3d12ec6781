#pragma once

// What the arrowless scrollers drawn here share: a track over the whole
// frame with corners that follow the control size, a knob inset from the
// track's long sides by the knob inset and rounded by the track's radius less
// that inset, and the class methods that make them. Each scroller fills the
// track and the knob its own way (a plain colour, a gradient) and keeps its
// colours as it likes.

#include <AppKit/NSScroller.h>
#include <CoreGraphics/CGContext.h>

#include <functional>
#include <optional>

class NSColor;

namespace NSRoundedScroller {

// The track's corner radius for a control size: 8 regular, 6 small, 4 mini,
// 0 for any other.
CGFloat CornerRadius(NSControlSize size);

// Fills a band of the scroller (the track or the knob): the rectangle rounded
// by the radius, in the context.
using FillBand = std::function<void(CGContextRef context, CGRect rect, CGFloat radius)>;

struct Painting {
  int32_t knobInset = 2;
  // The opacity the whole scroller is drawn with; the context's own when none.
  std::optional<CGFloat> alpha;
  // The knob's ends on whole points along the track (a copied picture of it
  // stays sharp there).
  bool knobOnWholePoints = false;
  FillBand track, knob;
};

// Paints the scroller into the current graphics context: the track, then the
// knob over it. Nothing without a context.
void Paint(const NSScroller *scroller, const Painting &painting);

// The class methods of a scroller class: autoreleased scrollers with a zero
// frame, or horizontal (1 by 0) or vertical (0 by 1) of a control size, with
// both colours where they are given. The class is made with initWithFrame:
// and has setSliderColor: and setBackgroundColor:.
template <class Scroller>
class Factories {
 public:
  static Scroller *scroller() { return make(NSZeroRect, NSControlSizeRegular, nullptr, nullptr); }
  static Scroller *horizontalScroller(NSControlSize size) { return make(kHorizontal, size, nullptr, nullptr); }
  static Scroller *verticalScroller(NSControlSize size) { return make(kVertical, size, nullptr, nullptr); }
  static Scroller *horizontalScroller(NSControlSize size, NSColor *sliderColor, NSColor *backgroundColor) {
    return make(kHorizontal, size, sliderColor, backgroundColor);
  }
  static Scroller *verticalScroller(NSControlSize size, NSColor *sliderColor, NSColor *backgroundColor) {
    return make(kVertical, size, sliderColor, backgroundColor);
  }

 private:
  static constexpr NSRect kHorizontal{{0, 0}, {1, 0}};
  static constexpr NSRect kVertical{{0, 0}, {0, 1}};
  static Scroller *make(NSRect frame, NSControlSize size, NSColor *slider, NSColor *background) {
    auto *scroller = new Scroller(frame);
    scroller->setControlSize(size);
    if (slider) scroller->setSliderColor(slider);
    if (background) scroller->setBackgroundColor(background);
    return static_cast<Scroller *>(scroller->autorelease());
  }
};

}  // namespace NSRoundedScroller
