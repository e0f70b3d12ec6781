#pragma once

#include <CoreGraphics/Private/CGObject.h>
#include <CoreText/CTFont.h>
#include <pango/pango.h>

#include <string>

struct CTFont : CGObjectBase {
  CG_OBJECT_TYPE(CTFont)

 public:
  ~CTFont() override { pango_font_description_free(description); }
  std::string name;
  CGFloat size = 12;
  PangoFontDescription *description = nullptr;  // absolute size in user units
};

namespace cttext {
// Sizes beyond this are drawn at it: the font machinery's shared caches fail
// for good at sizes far past any screen, taking later text with them.
constexpr CGFloat kMaxFontSize = 1000;
// The size to use for a requested one: fallback when not positive or not a
// number, kMaxFontSize at most.
CGFloat ClampedFontSize(CGFloat size, CGFloat fallback);

// Starts reading the font configuration meanwhile, for the calling thread's
// text: reading it (tens of milliseconds) is then over, or nearly, when the
// first text is laid out.
void StartFontSystem();

// A new Pango context on the shared font map, with unhinted metrics so that
// sizes scale with the font size.
PangoContext *CreateContext();
}
