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
// A new Pango context on the shared font map, with unhinted metrics so that
// sizes scale with the font size.
PangoContext *CreateContext();
}
