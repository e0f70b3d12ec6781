#pragma once

// Laying out and drawing one run of uniformly styled text, for the layer's
// string drawing. Text is UTF-8.

#include <CoreGraphics/CGContext.h>
#include <CoreText/CTFont.h>

#include <string>

enum class CTTextAlignment { Left, Right, Center, Justified, Natural };
enum class CTTextLineBreak { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct CTTextStyle {
  CTFontRef font = nullptr;  // nullptr: the interface font of 12 points
  CGFloat color[4] = {0, 0, 0, 1};
  CTTextAlignment alignment = CTTextAlignment::Natural;
  CTTextLineBreak lineBreak = CTTextLineBreak::WordWrap;
  bool hasShadow = false;
  CGSize shadowOffset{0, 0};
  CGFloat shadowBlur = 0;
  CGFloat shadowColor[4] = {0, 0, 0, 1.0 / 3.0};
};

// The size of the laid-out text. multiLine wraps at width (0 or less: no
// wrapping) and keeps line ends; otherwise the text is one line.
CGSize CTTextMeasure(const std::string &text, const CTTextStyle &style, CGFloat width,
                     bool multiLine);

// Draws the text into rect, wrapped at its width and clipped to it. In a
// flipped space (y down) the first line is at rect's min y; otherwise at its max y.
void CTTextDraw(CGContextRef context, const std::string &text, const CTTextStyle &style,
                CGRect rect, bool flipped);
