#include "CGUtilities.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <AppKit/AppKit.h>
#include <CoreImage/CoreImage.h>
#include <CoreText/Private/CTRichText.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/Foundation.h>
#include <CoreFoundation/CFFileWriting.h>
#include <ImageIO/ImageIO.h>

#include "FSUtilities.h"
#include "IconPictureCache.h"
#include "Testing/CGUtilitiesTesting.h"
#include "ToolboxAll.h"

namespace CGUtilities {

namespace {

CGFloat Trunc(CGFloat v) { return std::trunc(v); }

// The low 16 bits of a truncated coordinate, through a 64-bit integer (a direct
// conversion of an out-of-range float to a 16-bit integer is undefined).
int64_t ToInt64(CGFloat v) {
  if (std::isnan(v)) return 0;
  constexpr CGFloat kLimit = 9.2e18;
  return int64_t(std::clamp(std::trunc(v), -kLimit, kLimit));
}
int16_t Low16(int64_t v) { return int16_t(uint16_t(uint64_t(v) & 0xFFFF)); }

// General decimal notation with up to 15 significant digits.
void AppendNumber(ShortString &s, CGFloat v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", double(v));
  s.append(std::string_view(text));
}

void WriteLine(const ShortString &s) { diagnostics::Output(std::string_view(s.data(), size_t(s.length()))); }

}

// ---- Makers, tests and conversions --------------------------------------------

CGSize CGSizeMake(CGFloat v) { return ::CGSizeMake(v, v); }
CGRect CGRectMake() { return ::CGRectMake(0, 0, 0, 0); }
CGRect CGRectMake(CGPoint point, CGSize size) { return CGRect{point, size}; }
CGRect CGRectMake(CGSize size) { return CGRect{CGPoint{0, 0}, size}; }
CGRect CGRectMake(CGPoint point) { return CGRect{point, CGSize{0, 0}}; }

CGSize CGImageGetSize(CGImageRef image) {
  return ::CGSizeMake(CGFloat(CGImageGetWidth(image)), CGFloat(CGImageGetHeight(image)));
}

bool CGPointCompare(CGPoint a, CGPoint b) { return a.x == b.x && a.y == b.y; }
bool CGPointIsEqual(CGPoint a, CGPoint b) { return CGPointCompare(a, b); }
bool CGSizeCompare(CGSize a, CGSize b) { return a.width == b.width && a.height == b.height; }
bool CGRectCompare(CGRect a, CGRect b) {
  return CGPointCompare(a.origin, b.origin) && CGSizeCompare(a.size, b.size);
}
bool CGPointIsZero(CGPoint p) { return p.x == 0 && p.y == 0; }
bool CGSizeIsEmpty(CGSize s) { return s.width <= 0 && s.height <= 0; }
CGFloat DegreesToRadians(CGFloat degrees) { return degrees * M_PI / 180; }
CGFloat RadiansToDegrees(CGFloat radians) { return radians * 180 / M_PI; }

// ---- Point and size arithmetic ------------------------------------------------

CGPoint CGPointAdd(CGPoint p, CGPoint q) { return CGPoint{p.x + q.x, p.y + q.y}; }
CGPoint CGPointAdd(CGPoint p, CGFloat dx, CGFloat dy) { return CGPoint{p.x + dx, p.y + dy}; }
CGPoint CGPointAdd(CGPoint p, CGFloat d) { return CGPoint{p.x + d, p.y + d}; }
CGPoint CGPointOffset(CGPoint p, CGFloat dx, CGFloat dy) { return CGPointAdd(p, dx, dy); }
CGPoint CGPointSubtract(CGPoint p, CGPoint q) { return CGPoint{p.x - q.x, p.y - q.y}; }
CGPoint CGPointSubtract(CGPoint p, CGFloat dx, CGFloat dy) { return CGPoint{p.x - dx, p.y - dy}; }
CGPoint CGPointInvert(CGPoint p) { return CGPoint{p.y, p.x}; }
CGSize CGSizeAddSize(CGSize s, CGSize t) { return CGSize{s.width + t.width, s.height + t.height}; }
CGSize CGSizeAdd(CGSize s, CGFloat dw, CGFloat dh) { return CGSize{s.width + dw, s.height + dh}; }
CGSize CGSizeAdd(CGSize s, CGFloat d) { return CGSize{s.width + d, s.height + d}; }
CGSize CGSizeSubtract(CGSize s, CGSize t) { return CGSize{s.width - t.width, s.height - t.height}; }
CGSize CGSizeInset(CGSize s, CGFloat dx, CGFloat dy) { return CGSize{s.width - dx, s.height - dy}; }
CGSize CGSizeInvert(CGSize s) { return CGSize{s.height, s.width}; }

int32_t CGPointDistanceBetweenPoints(CGPoint a, CGPoint b) {
  const int64_t dx = ToInt64(b.x - a.x), dy = ToInt64(b.y - a.y);
  return int32_t(uint32_t(std::llabs(dx) + std::llabs(dy) - 1));
}

// ---- Truncation ------------------------------------------------------------------

CGSize CGSizeTruncate(CGSize s) { return CGSize{Trunc(s.width), Trunc(s.height)}; }
CGPoint CGPointTruncate(CGPoint p) { return CGPoint{Trunc(p.x), Trunc(p.y)}; }
CGRect CGRectTruncate(CGRect r) { return CGRect{CGPointTruncate(r.origin), CGSizeTruncate(r.size)}; }

// ---- Rectangle parts and setters --------------------------------------------------

CGPoint CGRectGetMidPoint(CGRect r) { return CGPoint{CGRectGetMidX(r), CGRectGetMidY(r)}; }
CGPoint CGRectGetMinPoint(CGRect r) { return CGPoint{CGRectGetMinX(r), CGRectGetMinY(r)}; }
CGPoint CGRectGetMaxPoint(CGRect r) { return CGPoint{CGRectGetMaxX(r), CGRectGetMaxY(r)}; }
CGPoint CGRectCenter(CGRect r) {
  return CGPoint{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}
CGPoint CGPointCenter(CGPoint, CGRect r) { return CGRectCenter(r); }
CGPoint CGPointCenterX(CGPoint p, CGRect r) { return CGPoint{p.x + r.size.width / 2, p.y}; }
CGPoint CGPointCenterY(CGPoint p, CGRect r) { return CGPoint{p.x, p.y + r.size.height / 2}; }
void CGRectSetMidX(CGRect &r, CGFloat v) { r.origin.x = v + r.size.width / 2; }
void CGRectSetMidY(CGRect &r, CGFloat v) { r.origin.y = v + r.size.height / 2; }
void CGRectSetMaxX(CGRect &r, CGFloat v) { r.size.width = v - r.origin.x; }
void CGRectSetMaxY(CGRect &r, CGFloat v) { r.size.height = v - r.origin.y; }
bool CGRectContainsPointX(CGRect r, CGPoint p) {
  return r.origin.x <= p.x && p.x <= CGRectGetMaxX(r);
}
bool CGRectContainsPointY(CGRect r, CGPoint p) {
  return r.origin.y <= p.y && p.y <= CGRectGetMaxY(r);
}
CGRect CGRectZeroOrigin(CGRect r) { return CGRect{CGPoint{0, 0}, r.size}; }
CGRect CGRectInset(CGRect r, CGFloat fraction) {
  return ::CGRectInset(r, r.size.width * fraction, r.size.height * fraction);
}
CGRect CGRectExpand(CGRect, CGRect other) { return other; }

int32_t CGRectGetEdgeAtPoint(CGRect r, CGPoint p, int32_t margin) {
  int32_t edge = 0;
  if (p.x < CGRectGetMinX(r) + margin) edge = 1;
  if (p.x > CGRectGetMaxX(r) - margin) edge = 2;
  if (p.y < CGRectGetMinY(r) + margin) edge = 3;
  if (p.y > CGRectGetMaxY(r) - margin) edge = 4;
  return edge;
}

// ---- Centring ----------------------------------------------------------------------

CGRect CGRectCenterX(CGRect r, CGRect bounds) {
  if (CGRectGetWidth(r) <= CGRectGetWidth(bounds))
    r.origin.x = r.origin.x + (bounds.size.width / 2 - r.size.width / 2);
  else
    r.origin.x = CGRectGetMidX(bounds) - r.size.width / 2;
  return r;
}

CGRect CGRectCenterY(CGRect r, CGRect bounds) {
  if (CGRectGetHeight(r) <= CGRectGetHeight(bounds))
    r.origin.y = CGRectGetMinY(bounds) + (bounds.size.height / 2 - r.size.height / 2);
  else
    r.origin.y = CGRectGetMidY(bounds) - r.size.height / 2;
  return r;
}

CGRect CGRectCenter(CGRect r, CGRect bounds) {
  CGRect result = ::CGRectMake(bounds.origin.x, bounds.origin.y, r.size.width, r.size.height);
  return CGRectCenterY(CGRectCenterX(result, bounds), bounds);
}

// ---- Scaling -------------------------------------------------------------------------
// Zero or NaN sizes pass the floating-point result on (infinities, NaN); nothing
// here converts them to integers.

CGRect CGRectScaleToHeight(CGSize s, CGSize m, CGRect r) {
  const CGFloat h = std::min(s.height, m.height);
  return CGRectTruncate(::CGRectMake(r.origin.x, r.origin.y, s.width / s.height * h, h));
}

CGRect CGRectScaleToWidth(CGSize s, CGSize m, CGRect r) {
  const CGFloat w = std::min(s.width, m.width);
  return CGRectTruncate(::CGRectMake(r.origin.x, r.origin.y, w, s.height / s.width * w));
}

CGRect CGRectScaleToFit(CGSize s, CGSize m, CGRect r) {
  CGFloat f = 1;
  if (!std::isnan(s.width) && !std::isnan(s.height) && !std::isnan(m.width) &&
      !std::isnan(m.height)) {
    if (m.height <= m.width)
      f = s.width >= s.height ? s.width / m.height : s.height / m.height;
    else
      f = s.height / m.width;
  }
  return CGRectTruncate(::CGRectMake(r.origin.x, r.origin.y, s.width / f, s.height / f));
}

CGRect CGRectScaleToFit(CGRect a, CGRect b) { return CGRectScaleToFit(a.size, b.size, a); }
CGSize CGSizeScaleToFit(CGSize s, CGSize m) { return CGRectScaleToFit(s, m, CGRectMake()).size; }

CGRect CGRectScaleToFill(CGSize s, CGSize m, CGRect r) {
  CGFloat w, h;
  if (m.height > m.width) {
    w = s.height / s.width * m.height;
    h = m.height;
  } else if (m.width > m.height) {
    w = m.width;
    h = s.width / s.height * m.width;
  } else {
    w = m.width;
    h = m.height;
  }
  if (w < m.width) w = m.width;
  if (h < m.height) h = m.height;
  return CGRectTruncate(::CGRectMake(r.origin.x, r.origin.y, w, h));
}

CGRect CGRectScaleToFill(CGSize s, CGSize m) {
  return CGRectScaleToFill(s, m, ::CGRectMake(0, 0, m.width, m.height));
}
CGRect CGRectScaleToFill(CGSize s, CGRect rect) { return CGRectScaleToFill(s, rect.size, rect); }
CGSize CGSizeScaleToFill(CGSize s, CGSize m) { return CGRectScaleToFill(s, m).size; }

CGRect CGRectScale(CGSize s, CGSize m, CGRect r) {
  if (CGSizeCompare(s, m)) return ::CGRectMake(r.origin.x, r.origin.y, m.width, m.height);
  CGSize size = r.size;
  if (m.width > s.width || m.height > s.height) {
    if (m.height > m.width)
      size = ::CGSizeMake(m.width, s.height / s.width * m.width);
    else if (m.width > m.height)
      size = ::CGSizeMake(s.width / s.height * m.height, m.height);
  } else {
    if (s.width > s.height)
      size = ::CGSizeMake(m.width, s.height / s.width * m.width);
    else if (s.height > s.width)
      size = ::CGSizeMake(s.width / s.height * m.height, m.height);
  }
  return CGRectTruncate(CGRect{r.origin, size});
}

CGRect CGRectScale(CGSize s, CGSize m) {
  return CGRectScale(s, m, ::CGRectMake(0, 0, m.width, m.height));
}
CGRect CGRectScale(CGRect a, CGRect b) { return CGRectScale(a.size, b.size, b); }
CGRect CGRectScale(CGSize s, CGRect rect) { return CGRectScale(s, rect.size, rect); }
CGSize CGSizeScale(CGSize s, CGSize m) { return CGRectScale(s, m).size; }

// ---- Flipping, clipping, constraining ------------------------------------------

CGRect CGRectFlipVertically(CGRect r, CGRect frame) {
  r.origin.y = CGRectGetMaxY(frame) - (CGRectGetMinY(r) + CGRectGetHeight(r));
  return r;
}

CGRect CGRectFlipVertically(CGRect r) { return CGRectFlipVertically(r, r); }

CGRect CGRectClipRect(CGRect r, CGRect bounds) {
  const CGRect zero = CGRectMake();
  if (!CGRectIsEmpty(r) && r.origin.y < bounds.origin.y) {
    r.size.height -= bounds.origin.y - r.origin.y;
    r.origin.y = bounds.origin.y;
    if (r.size.height <= 0) r = zero;
  }
  if (!CGRectIsEmpty(r) && CGRectGetMaxY(bounds) < CGRectGetMaxY(r)) {
    r.size.height -= CGRectGetMaxY(r) - CGRectGetMaxY(bounds);
    if (r.size.height <= 0) r = zero;
  }
  if (!CGRectIsEmpty(r) && r.origin.x < bounds.origin.x) {
    r.size.width -= bounds.origin.x - r.origin.x;
    r.origin.x = bounds.origin.x;
    if (r.size.width <= 0) r = zero;
  }
  if (!CGRectIsEmpty(r) && CGRectGetMaxX(bounds) < CGRectGetMaxX(r)) {
    r.size.width -= CGRectGetMaxX(r) - CGRectGetMaxX(bounds);
    if (r.size.width <= 0) r = zero;
  }
  return r;
}

CGRect CGRectConstrainX(bool resize, CGRect r, CGRect bounds) {
  if (r.origin.x < bounds.origin.x) r.origin.x = bounds.origin.x;
  if (CGRectGetMaxX(bounds) < CGRectGetMaxX(r)) {
    if (resize)
      CGRectSetMaxX(r, CGRectGetMaxX(bounds));
    else
      r.origin.x = CGRectGetMaxX(bounds) - r.size.width;
  }
  return r;
}

CGRect CGRectConstrainY(bool resize, CGRect r, CGRect bounds) {
  if (r.origin.y < bounds.origin.y) r.origin.y = bounds.origin.y;
  if (CGRectGetMaxY(bounds) < CGRectGetMaxY(r)) {
    if (resize)
      CGRectSetMaxY(r, CGRectGetMaxY(bounds));
    else
      r.origin.y = CGRectGetMaxY(bounds) - r.size.height;
  }
  return r;
}

CGRect CGRectConstrain(CGRect r, CGRect bounds) {
  return CGRectConstrainY(true, CGRectConstrainX(true, r, bounds), bounds);
}

// ---- QuickDraw conversions --------------------------------------------------------

CGPoint QDPointToCG(Point p) { return CGPoint{CGFloat(p.h), CGFloat(p.v)}; }

CGRect QDRectToCG(Rect r) {
  return ::CGRectMake(r.left, r.top, CGFloat(r.right) - r.left, CGFloat(r.bottom) - r.top);
}

Rect CGRectToQD(CGRect r) {
  const int64_t top = ToInt64(r.origin.y), left = ToInt64(r.origin.x);
  Rect q;
  q.top = Low16(top);
  q.left = Low16(left);
  q.bottom = Low16(int64_t(uint64_t(top) + uint64_t(ToInt64(r.size.height))));
  q.right = Low16(int64_t(uint64_t(left) + uint64_t(ToInt64(r.size.width))));
  return q;
}

Point CGPointToQD(CGPoint p) {
  Point q;
  q.v = Low16(ToInt64(p.y));
  q.h = Low16(ToInt64(p.x));
  return q;
}

// ---- Debug text -----------------------------------------------------------------

void CFRangeShow(CFRange range) {
  char text[64];
  std::snprintf(text, sizeof text, "{%ld, %ld}", long(range.location), long(range.length));
  WriteLine(ShortString(text));
}

ShortString CGPointString(CGPoint p) {
  ShortString s("{");
  AppendNumber(s, p.x);
  s.append(std::string_view(", "));
  AppendNumber(s, p.y);
  s.append(std::string_view("}"));
  return s;
}

ShortString CGSizeString(CGSize size) {
  ShortString s("{");
  AppendNumber(s, size.width);
  s.append(std::string_view(", "));
  AppendNumber(s, size.height);
  s.append(std::string_view("}"));
  return s;
}

ShortString CGRectString(CGRect r) {
  return ShortString("{") + CGPointString(r.origin) + ", " + CGSizeString(r.size) + "}";
}

ShortString CGStr(CGPoint p) { return CGPointString(p); }
ShortString CGStr(CGSize s) { return CGSizeString(s); }
ShortString CGStr(CGRect r) { return CGRectString(r); }
void CGPointShow(CGPoint p) { WriteLine(CGPointString(p)); }
void CGSizeShow(CGSize s) { WriteLine(CGSizeString(s)); }
void CGRectShow(CGRect r) { WriteLine(CGRectString(r)); }
void CGShow(CGPoint p) { CGPointShow(p); }
void CGShow(CGSize s) { CGSizeShow(s); }
void CGShow(CGRect r) { CGRectShow(r); }

void QDRectShow(Rect r) {
  char text[96];
  std::snprintf(text, sizeof text, "top: %d, left: %d, bottom: %d, right: %d", r.top, r.left,
                r.bottom, r.right);
  WriteLine(ShortString(text));
}

}

// ==== Colour records and off-screen compositing =====================================

namespace CGUtilities {

namespace {

// The main screen's backing scale factor, for the Retina compositing option.
CGFloat MainScreenBackingScaleFactor() { return NSScreen::mainScreen()->backingScaleFactor(); }

}

ATSURGBAlphaColor CGRGBColorMake(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return ATSURGBAlphaColor{float(red), float(green), float(blue), float(alpha)};
}
ATSURGBAlphaColor CGRGBColorMake(CGFloat grey) { return CGRGBColorMake(grey, grey, grey, 1); }
ATSURGBAlphaColor CGRGBColorMake(CGFloat grey, CGFloat alpha) {
  return CGRGBColorMake(grey, grey, grey, alpha);
}

ATSURGBAlphaColor CGRGBColorAdjustValues(ATSURGBAlphaColor c, CGFloat amount) {
  c.red = float(c.red + amount);
  c.green = float(c.green + amount);
  c.blue = float(c.blue + amount);
  return c;
}

ATSURGBAlphaColor CGRGBColorAdjustAlpha(ATSURGBAlphaColor c, CGFloat amount) {
  c.alpha = float(c.alpha + amount);
  return c;
}

ATSURGBAlphaColor CGRGBColorSetAlpha(ATSURGBAlphaColor c, CGFloat alpha) {
  c.alpha = float(alpha);
  return c;
}

CGFloat CGRGBColorGetLuminosity(ATSURGBAlphaColor c) {
  return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
}

bool CGRGBColorCompare(ATSURGBAlphaColor a, ATSURGBAlphaColor b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

CGColorRef CGColorCreateRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  if (!space) return nullptr;
  const CGFloat components[4] = {red, green, blue, alpha};
  CGColorRef color = CGColorCreate(space, components);
  CGColorSpaceRelease(space);
  return color;
}

CGColorRef CGColorCreateRGB(ATSURGBAlphaColor c) {
  return CGColorCreateRGB(c.red, c.green, c.blue, c.alpha);
}

ATSURGBAlphaColor CGColorGetRGBA(CGColorRef color) {
  if (CGColorGetNumberOfComponents(color) != 4) return CGRGBColorMake(0, 0, 0, 1);
  const CGFloat *c = CGColorGetComponents(color);
  return CGRGBColorMake(c[0], c[1], c[2], c[3]);
}

void CGConvertRGBColorToCGRGB(RGBColor rgb, CGFloat alpha, ATSURGBAlphaColor &c) {
  c = CGRGBColorMake(rgb.red / 65535.0, rgb.green / 65535.0, rgb.blue / 65535.0, alpha);
}

ATSURGBAlphaColor CGConvertRGBColorToCGRGB(RGBColor rgb, CGFloat alpha) {
  ATSURGBAlphaColor c;
  CGConvertRGBColorToCGRGB(rgb, alpha, c);
  return c;
}

void CGContextSetRGBFillColor(CGContextRef context, ATSURGBAlphaColor c) {
  ::CGContextSetRGBFillColor(context, c.red, c.green, c.blue, c.alpha);
}

void CGContextSetRGBStrokeColor(CGContextRef context, ATSURGBAlphaColor c) {
  ::CGContextSetRGBStrokeColor(context, c.red, c.green, c.blue, c.alpha);
}

namespace {

// The components a colour's space lets the drawing code read; false for others.
bool ReadableRGB(NSColor *color, CGFloat rgba[4]) {
  if (!color) return false;
  NSString *space = color->colorSpaceName();
  const bool white = space->isEqualToString(NSCalibratedWhiteColorSpace) ||
                     space->isEqualToString(NSDeviceWhiteColorSpace);
  const bool rgb = space->isEqualToString(NSCalibratedRGBColorSpace) ||
                   space->isEqualToString(NSDeviceRGBColorSpace);
  if (white) {
    rgba[0] = rgba[1] = rgba[2] = color->whiteComponent();
  } else if (rgb) {
    rgba[0] = color->redComponent(), rgba[1] = color->greenComponent(), rgba[2] = color->blueComponent();
  } else {
    return false;
  }
  rgba[3] = color->alphaComponent();
  return true;
}

}

void CGContextSetRGBFillColor(CGContextRef context, NSColor *color) {
  CGFloat c[4];
  if (ReadableRGB(color, c)) ::CGContextSetRGBFillColor(context, c[0], c[1], c[2], c[3]);
}

void CGContextSetRGBStrokeColor(CGContextRef context, NSColor *color) {
  CGFloat c[4];
  if (ReadableRGB(color, c)) ::CGContextSetRGBStrokeColor(context, c[0], c[1], c[2], c[3]);
}

void CGRGBColorShow(ATSURGBAlphaColor c) {
  char text[96];
  std::snprintf(text, sizeof text, "%5.3f, %5.3f, %5.3f, %5.3f", double(c.red), double(c.green),
                double(c.blue), double(c.alpha));
  WriteLine(ShortString(text));
}

void CGShow(ATSURGBAlphaColor c) { CGRGBColorShow(c); }

void RGBColorShow(RGBColor rgb) {
  char text[64];
  std::snprintf(text, sizeof text, "%u, %u, %u", unsigned(rgb.red), unsigned(rgb.green),
                unsigned(rgb.blue));
  WriteLine(ShortString(text));
}

CGContextRef CGBitmapContextCreate(CGSize size) {
  const CGFloat w = Trunc(size.width), h = Trunc(size.height);
  if (!(w > 0 && h > 0)) return nullptr;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = ::CGBitmapContextCreate(nullptr, size_t(w), size_t(h), 8, size_t(w) * 4,
                                                 space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  return context;
}

CGContextRef CGBitmapContextCreate(CGSize size, void *&buffer) {
  buffer = nullptr;
  const CGFloat w = Trunc(size.width), h = Trunc(size.height);
  if (!(w > 0 && h > 0) || w > 32767 || h > 32767) return nullptr;
  buffer = std::calloc(size_t(w) * size_t(h), 4);
  if (!buffer) return nullptr;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = ::CGBitmapContextCreate(buffer, size_t(w), size_t(h), 8, size_t(w) * 4,
                                                 space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  if (!context) {
    // Freed here, so the caller must not see the old address.
    std::free(buffer);
    buffer = nullptr;
  }
  return context;
}

bool CGContextBeginCompositing(CGRect rect, CGCompositingOptions options,
                               CGCompositingContext &compositing) {
  const bool retina = options & kCGCompositingOptionRetinaCompatible;
  const CGFloat scale = retina ? MainScreenBackingScaleFactor() : defaultbackingScaleFactor;
  const CGSize scaled = ::CGSizeMake(rect.size.width * scale, rect.size.height * scale);
  compositing.options = options;
  compositing.context = CGBitmapContextCreate(scaled);
  compositing.size = scaled;
  compositing.bounds = CGRectMake(scaled);
  CGContextRef c = compositing.context;
  if (!c) return false;
  ::CGContextClearRect(c, compositing.bounds);
  if (options & kCGCompositingOptionFlipVertically) {
    CGContextTranslateCTM(c, 0, scaled.height);
    CGContextScaleCTM(c, 1, -1);
  }
  if (retina) CGContextScaleCTM(c, scale, scale);
  CGContextTranslateCTM(c, -rect.origin.x, -rect.origin.y);
  if (options & kCGCompositingOptionCocoaContext) NSGraphicsContextOpenCGContext(true, c);
  return true;
}

bool CGContextBeginCompositing(CGSize size, CGCompositingOptions options,
                               CGCompositingContext &compositing) {
  return CGContextBeginCompositing(CGRectMake(size), options, compositing);
}

CGImageRef CGContextEndCompositing(CGCompositingContext &compositing) {
  // After a failed begin there is nothing to end: above all no Cocoa context
  // of someone else's to close.
  if (!compositing.context) return nullptr;
  CGImageRef image = CGBitmapContextCreateImage(compositing.context);
  if (compositing.options & kCGCompositingOptionCocoaContext)
    NSGraphicsContextCloseCGContext(compositing.context);
  CGContextRelease(compositing.context);
  compositing.context = nullptr;
  return image;
}

// ---- Cocoa bridge ------------------------------------------------------------------

namespace {

// The Cocoa contexts that were current when one was pushed onto a Quartz
// context. The current context is per thread, so this stack is too: a worker
// drawing a thumbnail never restores the main thread's context.
thread_local std::vector<NSGraphicsContext *> NSGraphicsContextStack;

}

void NSGraphicsContextOpenCGContext(bool flipped, CGContextRef context) {
  CGContextSaveGState(context);
  if (NSGraphicsContext *current = NSGraphicsContext::currentContext()) {
    current->retain();
    NSGraphicsContextStack.push_back(current);
  }
  NSGraphicsContext *cocoa = NSGraphicsContext::graphicsContextWithCGContextFlipped(context, flipped);
  if (!cocoa) return;
  cocoa->saveGraphicsState();
  NSGraphicsContext::setCurrentContext(cocoa);
}

void NSGraphicsContextOpenCGContext(CGContextRef context) { NSGraphicsContextOpenCGContext(true, context); }

void NSGraphicsContextCloseCGContext(CGContextRef context) {
  CGContextRestoreGState(context);
  if (NSGraphicsContext *current = NSGraphicsContext::currentContext()) current->restoreGraphicsState();
  if (!NSGraphicsContextStack.empty()) {
    NSGraphicsContext *previous = NSGraphicsContextStack.back();
    NSGraphicsContextStack.pop_back();
    NSGraphicsContext::setCurrentContext(previous);
    previous->release();
  } else {
    // None was current at the open: leaving the closed context current would
    // keep a context (often a released bitmap's) that its owner is done with.
    NSGraphicsContext::setCurrentContext(nullptr);
  }
}

void CGContextOpenCocoaContext(CGContextRef context) { NSGraphicsContextOpenCGContext(true, context); }
void CGContextOpenCocoaContext(CGContextRef context, bool flipped) {
  NSGraphicsContextOpenCGContext(flipped, context);
}
void CGContextCloseCocoaContext(CGContextRef context) { NSGraphicsContextCloseCGContext(context); }

// ==== Shapes, gradients and styled rectangles =======================================

namespace {

// Adds a path built in a unit space through the transform that places it; a
// first move becomes a line when the context already has a path to join.
void AddTransformedPath(CGContextRef context, CGPathRef unit, const CGAffineTransform &t,
                        bool joinCurrent) {
  CGMutablePathRef placed = CGPathCreateMutable();
  CGPathAddPath(placed, &t, unit);
  struct Sink {
    CGContextRef context;
    bool join;
  } sink{context, joinCurrent && !CGContextIsPathEmpty(context)};
  CGPathApply(placed, &sink, [](void *info, const CGPathElement *e) {
    auto *s = static_cast<Sink *>(info);
    switch (e->type) {
      case kCGPathElementMoveToPoint:
        if (s->join)
          CGContextAddLineToPoint(s->context, e->points[0].x, e->points[0].y);
        else
          CGContextMoveToPoint(s->context, e->points[0].x, e->points[0].y);
        break;
      case kCGPathElementAddLineToPoint:
        CGContextAddLineToPoint(s->context, e->points[0].x, e->points[0].y);
        break;
      case kCGPathElementAddQuadCurveToPoint:
        CGContextAddQuadCurveToPoint(s->context, e->points[0].x, e->points[0].y, e->points[1].x,
                                     e->points[1].y);
        break;
      case kCGPathElementAddCurveToPoint:
        CGContextAddCurveToPoint(s->context, e->points[0].x, e->points[0].y, e->points[1].x,
                                 e->points[1].y, e->points[2].x, e->points[2].y);
        break;
      case kCGPathElementCloseSubpath:
        CGContextClosePath(s->context);
        break;
    }
    s->join = false;
  });
  CGPathRelease(placed);
}

// The transform that maps the unit circle onto the ellipse inscribed in rect.
CGAffineTransform UnitCircleTransform(CGRect rect) {
  return CGAffineTransformMake(rect.size.width / 2, 0, 0, rect.size.height / 2,
                               rect.origin.x + rect.size.width / 2,
                               rect.origin.y + rect.size.height / 2);
}

}

void CGContextFlipVertically(CGContextRef context, CGRect rect) {
  CGContextTranslateCTM(context, 0, 2 * rect.origin.y + rect.size.height);
  CGContextScaleCTM(context, 1, -1);
}

void CGContextRotateCW(CGContextRef context, CGRect rect) {
  CGContextTranslateCTM(context, rect.origin.x + rect.origin.y + rect.size.width,
                        rect.origin.y - rect.origin.x);
  CGContextRotateCTM(context, DegreesToRadians(90));
}

void CGContextRotateCCW(CGContextRef context, CGRect rect) {
  CGContextTranslateCTM(context, rect.origin.x - rect.origin.y,
                        rect.origin.x + rect.origin.y + rect.size.height);
  CGContextRotateCTM(context, DegreesToRadians(-90));
}

void CGContextClearShadow(CGContextRef context) { CGContextSetShadow(context, ::CGSizeMake(0, 0), 0); }

void CGContextAddRoundedRect(CGContextRef context, CGRect rect, CGFloat ovalWidth,
                             CGFloat ovalHeight, CGFloat radius) {
  if (ovalWidth == 0 && ovalHeight == 0) {
    CGContextAddRect(context, rect);
    return;
  }
  const CGFloat minX = CGRectGetMinX(rect), minY = CGRectGetMinY(rect);
  if (ovalWidth == 0 || ovalHeight == 0) {
    // Scaling one axis by 0 collapses the outline onto the rect's edge: a
    // subpath without area (a singular transform must not reach the context).
    CGContextMoveToPoint(context, minX, minY);
    CGContextAddLineToPoint(context, ovalWidth == 0 ? minX : CGRectGetMaxX(rect),
                            ovalHeight == 0 ? minY : CGRectGetMaxY(rect));
    CGContextClosePath(context);
    return;
  }
  const CGFloat fw = CGRectGetWidth(rect) / ovalWidth, fh = CGRectGetHeight(rect) / ovalHeight;
  CGMutablePathRef unit = CGPathCreateMutable();
  CGPathMoveToPoint(unit, nullptr, fw, fh / 2);
  CGPathAddArcToPoint(unit, nullptr, fw, fh, fw / 2, fh, radius);
  CGPathAddArcToPoint(unit, nullptr, 0, fh, 0, fh / 2, radius);
  CGPathAddArcToPoint(unit, nullptr, 0, 0, fw / 2, 0, radius);
  CGPathAddArcToPoint(unit, nullptr, fw, 0, fw, fh / 2, radius);
  CGPathCloseSubpath(unit);
  AddTransformedPath(context, unit, CGAffineTransformMake(ovalWidth, 0, 0, ovalHeight, minX, minY),
                     false);
  CGPathRelease(unit);
}

void CGContextAddRoundedRect(CGContextRef context, CGRect rect, CGFloat ovalWidth,
                             CGFloat ovalHeight) {
  CGContextAddRoundedRect(context, rect, ovalWidth, ovalHeight, 1);
}

void CGContextAddRoundedRect(CGContextRef context, CGRect rect, CGFloat oval) {
  CGContextAddRoundedRect(context, rect, oval, oval, 1);
}

void CGContextFillRoundedRect(CGContextRef context, CGRect rect, CGFloat ovalWidth,
                              CGFloat ovalHeight) {
  CGContextAddRoundedRect(context, rect, ovalWidth, ovalHeight);
  CGContextFillPath(context);
}

void CGContextStrokeRoundedRect(CGContextRef context, CGRect rect, CGFloat ovalWidth,
                                CGFloat ovalHeight) {
  CGContextAddRoundedRect(context, rect, ovalWidth, ovalHeight);
  CGContextStrokePath(context);
}

void CGContextAddOvalToPath(CGContextRef context, CGRect rect) {
  CGContextBeginPath(context);
  CGMutablePathRef unit = CGPathCreateMutable();
  CGPathAddArc(unit, nullptr, 0, 0, 1, 0, 2 * M_PI, true);
  AddTransformedPath(context, unit, UnitCircleTransform(rect), false);
  CGPathRelease(unit);
}

void CGContextFillOval(CGContextRef context, CGRect rect) {
  CGContextAddOvalToPath(context, rect);
  CGContextFillPath(context);
}

void CGContextStrokeOval(CGContextRef context, CGRect rect) {
  CGContextAddOvalToPath(context, rect);
  CGContextStrokePath(context);
}

void CGContextPathForArc(CGContextRef context, CGRect rect, int32_t startAngle, int32_t arcAngle) {
  CGFloat from, to;
  if (arcAngle > 0) {
    from = 90.0 - startAngle - arcAngle;
    to = 90.0 - startAngle;
  } else {
    from = 90.0 - startAngle;
    to = 90.0 - startAngle - arcAngle;
  }
  CGMutablePathRef unit = CGPathCreateMutable();
  CGPathAddArc(unit, nullptr, 0, 0, 1, DegreesToRadians(from), DegreesToRadians(to), false);
  AddTransformedPath(context, unit, UnitCircleTransform(rect), true);
  CGPathRelease(unit);
}

void CGContextStrokeArc(CGContextRef context, CGRect rect, int32_t startAngle, int32_t arcAngle) {
  CGContextBeginPath(context);
  CGContextPathForArc(context, rect, startAngle, arcAngle);
  CGContextStrokePath(context);
}

void CGContextFillArc(CGContextRef context, CGRect rect, int32_t startAngle, int32_t arcAngle) {
  CGContextBeginPath(context);
  CGContextMoveToPoint(context, rect.origin.x + rect.size.width / 2,
                       rect.origin.y + rect.size.height / 2);
  CGContextPathForArc(context, rect, startAngle, arcAngle);
  CGContextClosePath(context);
  CGContextFillPath(context);
}

void CGContextStrokePlainRect(CGContextRef context, CGRect rect) {
  CGContextSaveGState(context);
  CGContextSetLineWidth(context, 1);
  CGContextSetShouldAntialias(context, false);
  CGContextStrokeRect(context, rect);
  CGContextRestoreGState(context);
  CGContextSetShouldAntialias(context, true);
}

void CGContextDrawFlippedImage(CGContextRef context, CGRect rect, CGImageRef image) {
  CGContextSaveGState(context);
  CGContextFlipVertically(context, rect);
  CGContextDrawImage(context, rect, image);
  CGContextRestoreGState(context);
}

void CGContextFillRectWithPattern(CGContextRef context, CGRect rect, CGSize tileSize,
                                  CGImageRef image) {
  CGContextSaveGState(context);
  CGContextClipToRect(context, rect);
  CGContextDrawTiledImage(context, CGRectMake(rect.origin, tileSize), image);
  CGContextRestoreGState(context);
}

void CGContextFillRectWithPattern(CGContextRef context, CGRect rect, CGImageRef image) {
  CGContextFillRectWithPattern(context, rect, CGImageGetSize(image), image);
}

namespace {

// The two colours as a device RGB gradient; nullptr when none can be made.
CGGradientRef MakeGradient(ATSURGBAlphaColor a, ATSURGBAlphaColor b) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  if (!space) return nullptr;
  const CGFloat components[8] = {a.red, a.green, a.blue, a.alpha, b.red, b.green, b.blue, b.alpha};
  const CGFloat locations[2] = {0, 1};
  CGGradientRef gradient = CGGradientCreateWithColorComponents(space, components, locations, 2);
  CGColorSpaceRelease(space);
  return gradient;
}

}

void CGContextDrawRGBGradient(CGContextRef context, ATSURGBAlphaColor startColour,
                              ATSURGBAlphaColor endColour, CGPoint startPoint, CGPoint endPoint) {
  try {
    CGGradientRef gradient = MakeGradient(startColour, endColour);
    if (!gradient) return;
    CGContextDrawLinearGradient(context, gradient, startPoint, endPoint, 0);
    CGGradientRelease(gradient);
  } catch (const std::exception &e) {
    diagnostics::OutputFormat("CGContextDrawRGBGradient%s:%p", e.what(), static_cast<const void *>(&e));
  }
}

void CGContextDrawRGBGradient(CGContextRef context, bool horizontal,
                              ATSURGBAlphaColor startColour, ATSURGBAlphaColor endColour,
                              CGRect rect) {
  const CGPoint start = horizontal ? CGPointMake(CGRectGetMinX(rect), CGRectGetMinY(rect))
                                   : CGPointMake(CGRectGetMidX(rect), CGRectGetMinY(rect));
  const CGPoint end = horizontal ? CGPointMake(CGRectGetMaxX(rect), CGRectGetMinY(rect))
                                 : CGPointMake(CGRectGetMidX(rect), CGRectGetMaxY(rect));
  CGContextDrawRGBGradient(context, startColour, endColour, start, end);
}

void CGContextFillRectWithGradient(CGContextRef context, bool horizontal,
                                   ATSURGBAlphaColor startColour, ATSURGBAlphaColor endColour,
                                   CGRect rect) {
  CGContextSaveGState(context);
  CGContextClipToRect(context, rect);
  CGContextDrawRGBGradient(context, horizontal, startColour, endColour, rect);
  CGContextRestoreGState(context);
}

void CGContextDrawRadialRGBGradient(CGContextRef context, ATSURGBAlphaColor innerColour,
                                    ATSURGBAlphaColor outerColour, CGRect rect) {
  CGGradientRef gradient = MakeGradient(innerColour, outerColour);
  if (!gradient) return;
  CGContextDrawRadialGradient(context, gradient, rect.origin, 0, rect.origin,
                              std::min(rect.size.width, rect.size.height),
                              kCGGradientDrawsAfterEndLocation);
  CGGradientRelease(gradient);
}

CGRectBlendingOptions CGRectBlendingDefaultOptions() { return CGRectBlendingOptions{}; }

namespace {

void SetShadow(CGContextRef context, CGSize offset, CGFloat blur, ATSURGBAlphaColor colour) {
  CGColorRef color = CGColorCreateRGB(colour);
  CGContextSetShadowWithColor(context, offset, blur, color);
  CGColorRelease(color);
}

}

void CGRectDraw(CGContextRef context, CGRect rect, const CGRectBlendingOptions &o) {
  CGContextSaveGState(context);
  if (o.shadowBlur > 0) SetShadow(context, o.shadowOffset, o.shadowBlur, o.shadowColor);
  CGContextBeginTransparencyLayer(context, nullptr);
  if (o.innerShadowBlur > 0)
    SetShadow(context, o.innerShadowOffset, o.innerShadowBlur, o.innerShadowColor);
  const bool rounded = o.cornerRadius > 0;
  if (o.gradient) {
    const ATSURGBAlphaColor light = CGRGBColorAdjustValues(o.fillColor, o.gradientAmount);
    const ATSURGBAlphaColor dark = CGRGBColorAdjustValues(o.fillColor, -o.gradientAmount);
    if (rounded) {
      CGContextBeginPath(context);
      CGContextAddRoundedRect(context, rect, o.cornerRadius, o.cornerRadius, 1);
      CGContextClip(context);
    } else {
      CGContextClipToRect(context, rect);
    }
    CGContextDrawRGBGradient(context, false, light, dark, rect);
  } else {
    CGContextSetRGBFillColor(context, o.fillColor);
    if (rounded)
      CGContextFillRoundedRect(context, rect, o.cornerRadius, o.cornerRadius);
    else
      CGContextFillRect(context, rect);
    CGContextSetAlpha(context, 1);
  }
  if (o.borderWidth > 0) {
    CGContextSetRGBStrokeColor(context, o.borderColor);
    CGContextSetLineWidth(context, o.borderWidth);
    CGFloat inset;
    if (o.borderWidth <= 1)
      inset = o.insetBorder ? 0 : -1;
    else
      inset = o.insetBorder ? o.borderWidth / 2 : -o.borderWidth / 2;
    const CGRect border = ::CGRectInset(rect, inset, inset);
    if (rounded) {
      CGContextBeginPath(context);
      CGContextStrokeRoundedRect(context, border, o.cornerRadius, o.cornerRadius);
    } else {
      CGContextClipToRect(context, border);
      CGContextStrokeRect(context, border);
    }
  }
  CGContextEndTransparencyLayer(context);
  CGContextRestoreGState(context);
}

// ==== Text and image drawing =======================================================

namespace {

std::string Text(CFStringRef s) {
  if (!s) return {};
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::vector<char> out(size_t(size), '\0');
  if (!CFStringGetCString(s, out.data(), size, kCFStringEncodingUTF8)) return {};
  return out.data();
}

NSString *AsNSString(CFStringRef s) { return s ? NSString::fromCF(s) : nullptr; }

// The text shadow: blur 6, no offset, the platform's default colour.
NSShadow *TextShadow() {
  NSShadow *shadow = NSShadow::create();
  shadow->setShadowBlurRadius(6);
  shadow->setShadowOffset(::CGSizeMake(0, 0));
  return static_cast<NSShadow *>(shadow->autorelease());
}

NSParagraphStyle *CentredParagraph() {
  NSMutableParagraphStyle *style = NSMutableParagraphStyle::create();
  style->setAlignment(NSTextAlignmentCenter);
  return static_cast<NSParagraphStyle *>(style->autorelease());
}

}

void CGContextDrawText(CGContextRef context, CGRect rect, CFStringRef text) {
  NSGraphicsContextOpenCGContext(true, context);
  NSStringDrawing::drawWithRectOptionsAttributes(AsNSString(text), rect, 0, nullptr);
  NSGraphicsContextCloseCGContext(context);
}

void CGContextDrawText(CGContextRef context, CGRect rect, CFStringRef text, NSFont *font,
                       NSColor *colour, CGTextOptions options) {
  CGContextSaveGState(context);
  NSGraphicsContextOpenCGContext(true, context);
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  attributes->setObjectForKey(colour ? colour : NSColor::blackColor(), NSForegroundColorAttributeName);
  attributes->setObjectForKey(font ? font : NSFont::systemFontOfSize(12), NSFontAttributeName);
  const bool centreV = options & (kCGTextOptionCenterVertically | kCGTextOptionCenter);
  const bool centreH = options & (kCGTextOptionCenterHorizontally | kCGTextOptionCenter);
  const bool flip = options & kCGTextOptionFlipVertically;
  const CGRect frame = rect;
  if (centreV) rect.size.height = CGContextGetTextSizeWithAttributes(text, rect.size.width, attributes).height;
  if (flip) CGContextFlipVertically(context, rect);
  if (centreH) attributes->setObjectForKey(CentredParagraph(), NSParagraphStyleAttributeName);
  if (options & kCGTextOptionShadow) attributes->setObjectForKey(TextShadow(), NSShadowAttributeName);
  if (options & kCGTextOptionRotateClockwise) {
    CGContextRotateCW(context, rect);
    rect.size.width = rect.size.height;
  }
  if (options & kCGTextOptionRotateCounterClockwise) {
    CGContextRotateCCW(context, rect);
    rect.size.width = rect.size.height;
  }
  if (centreV && flip) {
    rect.origin.y -= frame.size.height / 2 - rect.size.height / 2;
  } else if (centreV) {
    rect = CGRectCenterY(rect, frame);
  }
  NSStringDrawing::drawInRectWithAttributes(AsNSString(text), rect, attributes);
  CGContextRestoreGState(context);
  NSGraphicsContextCloseCGContext(context);
}

void CGContextDrawTextBox(CGContextRef context, CGRect rect, CFStringRef text, NSDictionary *attributes) {
  NSGraphicsContextOpenCGContext(true, context);
  NSStringDrawing::drawWithRectOptionsAttributes(AsNSString(text), rect,
                                                 NSStringDrawingUsesLineFragmentOrigin, attributes);
  NSGraphicsContextCloseCGContext(context);
}

void CGContextDrawTextBoxWithRTF(CGContextRef context, CGRect rect, CFDataRef rtfData) {
  CTRichText text;
  if (!rtfData || !CTRichTextReadRTF(CFDataGetBytePtr(rtfData), size_t(CFDataGetLength(rtfData)), text)) return;
  CTRichTextDraw(context, text, rect, false);
}

void CGContextDrawTextBoxWithRTFD(CGContextRef context, CGRect rect, CFDataRef rtfdData,
                                  CFRange selectedRange) {
  if (!rtfdData) return;
  // The package stores its text file unchanged: read the rich text from where it begins.
  const auto *bytes = reinterpret_cast<const char *>(CFDataGetBytePtr(rtfdData));
  const size_t length = size_t(CFDataGetLength(rtfdData));
  const std::string_view all(bytes, length);
  const size_t start = all.find("{\\rtf");
  CTRichText text;
  if (start == std::string_view::npos ||
      !CTRichTextReadRTF(reinterpret_cast<const UInt8 *>(bytes) + start, length - start, text))
    return;
  CTRichTextDraw(context, text, rect, false, selectedRange.location, selectedRange.length);
}

void CGContextDrawTextBoxWithRTFD(CGContextRef context, CGRect rect, CFDataRef rtfdData) {
  CGContextDrawTextBoxWithRTFD(context, rect, rtfdData, CFRangeMake(0, 0));
}

CGSize CGContextGetTextSizeWithAttributes(CFStringRef text, CGFloat width, NSDictionary *attributes) {
  return NSStringDrawing::boundingRectWithSizeOptionsAttributes(
             AsNSString(text), ::CGSizeMake(width, 2147483647), 0, attributes)
      .size;
}

namespace {

NSDictionary *MeasuringAttributes(NSFont *font, bool shadow) {
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  if (font) attributes->setObjectForKey(font, NSFontAttributeName);
  attributes->setObjectForKey(CentredParagraph(), NSParagraphStyleAttributeName);
  if (shadow) attributes->setObjectForKey(TextShadow(), NSShadowAttributeName);
  return attributes;
}

}

CGSize CGContextGetTextSize(CFStringRef text, CGFloat width, NSFont *font, bool shadow) {
  return CGContextGetTextSizeWithAttributes(text, width, MeasuringAttributes(font, shadow));
}

CGSize CGContextGetTextSize(CFStringRef text, NSFont *font, bool shadow) {
  return NSStringDrawing::sizeWithAttributes(AsNSString(text), MeasuringAttributes(font, shadow));
}

CGFloat CGContextGetTextWidth(CFStringRef text, NSFont *font) {
  return CGContextGetTextSize(text, 2147483647, font, false).width;
}

// ---- Loading and saving images -------------------------------------------------

CGImageRef CGImageCreateWithData(CFDataRef data) {
  CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
  if (!source) return nullptr;
  CGImageRef image = CGImageSourceGetCount(source) > 0 ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
  CFRelease(source);
  return image;
}

CGImageRef CGImageCreateWithURL(CFURLRef url) {
  CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
  if (!source) return nullptr;
  CGImageRef image = CGImageSourceGetCount(source) > 0 ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
  CFRelease(source);
  return image;
}

CGImageRef CGImageCreateWithPath(CFStringRef path) {
  if (!path) return nullptr;
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, false);
  CGImageRef image = CGImageCreateWithURL(url);
  if (url) CFRelease(url);
  return image;
}

CGImageRef CGImageCreateWithFSRef(const FSRef &ref) {
  std::string path;
  if (!FSRefCopyPathString(&ref, path)) return nullptr;
  CFStringRef text = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  CGImageRef image = CGImageCreateWithPath(text);
  if (text) CFRelease(text);
  return image;
}

CGImageRef CGImageCreateWithBytes(const void *bytes, size_t length) {
  if (!bytes) return nullptr;
  CFDataRef data = CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), CFIndex(length));
  CGImageRef image = CGImageCreateWithData(data);
  CFRelease(data);
  return image;
}

CGImageRef CGImageCreateWithBytes(const void *bytes) {
  if (!bytes) return nullptr;
  return CGImageCreateWithBytes(bytes, ToolboxAll::GetPtrSize(bytes));
}

CGImageRef CGImageLoadFromResource(CFStringRef name) {
  CFBundleRef bundle = CFBundleGetMainBundle();
  CFURLRef folder = bundle ? CFBundleCopyResourcesDirectoryURL(bundle) : nullptr;
  if (!folder || !name) {
    if (folder) CFRelease(folder);
    return nullptr;
  }
  CFURLRef url = CFURLCreateCopyAppendingPathComponent(nullptr, folder, name, false);
  CGImageRef image = CGImageCreateWithURL(url);
  if (url) CFRelease(url);
  CFRelease(folder);
  return image;
}

CGImageRef CGImageLoadFromResource(const ShortString &name) {
  CFStringRef text = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(name.data()),
                                             name.length(), kCFStringEncodingUTF8, false);
  CGImageRef image = CGImageLoadFromResource(text);
  if (text) CFRelease(text);
  return image;
}

CGImageRef CGImageLoadFromResource(const ShortString &name, const ShortString &subfolder) {
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (!bundle) return nullptr;
  CFStringRef n = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(name.data()),
                                          name.length(), kCFStringEncodingUTF8, false);
  CFStringRef folder = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(subfolder.data()),
                                               subfolder.length(), kCFStringEncodingUTF8, false);
  CFURLRef url = n ? CFBundleCopyResourceURL(bundle, n, nullptr, subfolder.empty() ? nullptr : folder) : nullptr;
  CGImageRef image = CGImageCreateWithURL(url);
  if (url) CFRelease(url);
  if (n) CFRelease(n);
  if (folder) CFRelease(folder);
  return image;
}

CFDataRef CGImageCopyData(CGImageRef image, CFStringRef type) {
  if (!image || !type) return nullptr;
  CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
  CGImageDestinationRef destination = CGImageDestinationCreateWithData(data, type, 1, nullptr);
  bool ok = false;
  if (destination) {
    CGImageDestinationAddImage(destination, image, nullptr);
    ok = CGImageDestinationFinalize(destination);
    CFRelease(destination);
  }
  if (!ok) {
    CFRelease(data);
    return nullptr;
  }
  return data;
}

namespace {

// A block of the layer's one kind, which knows its length (FSReadDataFork and
// FSWriteDataFork take the same).
void *CopyToBlock(const void *bytes, size_t length) {
  if (length > std::numeric_limits<uint32_t>::max()) return nullptr;
  void *block = ToolboxAll::NewPtr(uint32_t(length));
  if (block && length > 0) std::memcpy(block, bytes, length);
  return block;
}

}

void *CGImageCopyBytes(CGImageRef image, CFStringRef type) {
  CFDataRef data = CGImageCopyData(image, type);
  if (!data) return nullptr;
  void *block = CopyToBlock(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
  CFRelease(data);
  return block;
}

void *CGImageCopyBytes(CGImageRef image) {
  CGDataProviderRef provider = CGImageGetDataProvider(image);
  if (!provider || !CGDataProviderGetBytePointer(provider)) return nullptr;
  return CopyToBlock(CGDataProviderGetBytePointer(provider), CGDataProviderGetSize(provider));
}

namespace {

// The type for a path's extension, matched exactly; nullptr for any other.
CFStringRef TypeForExtension(const std::string &path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  const std::string extension = path.substr(dot + 1);
  if (extension == "png") return CFSTR("public.png");
  if (extension == "tiff") return CFSTR("public.tiff");
  if (extension == "jpg") return CFSTR("public.jpeg");
  return nullptr;
}

int32_t ResultForErrno(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return dirNFErr;
    case EACCES: case EPERM: case EROFS: return wrPermErr;
    case ENOSPC: case EDQUOT: return dskFulErr;
    default: return ioErr;
  }
}

// The image encoded in the format the path's extension names, in a new block
// of the layer's kind; nullptr when it cannot be encoded.
void *EncodeForPath(CGImageRef image, const std::string &path) {
  const CFStringRef type = TypeForExtension(path);
  return type ? CGImageCopyBytes(image, type) : nullptr;
}

}

int32_t CGImageSaveToFile(CGImageRef image, CFStringRef path) {
  const std::string target = Text(path);
  void *block = EncodeForPath(image, target);
  if (!block) return -1;
  // The layer's one writer: a temporary file renamed over the old one, which
  // keeps its mode and attributes. A link at the path is replaced: an image
  // written where a link was planted never lands in the file it names.
  const int error = CFFileWriteAtomically(target, block, ToolboxAll::GetPtrSize(block), kCFFileReplaceLink);
  ToolboxAll::DisposePtr(block);
  return error ? ResultForErrno(error) : 0;
}

int32_t CGImageSaveToFile(CGImageRef image, const FSRef &ref) {
  std::string path;
  if (!FSRefCopyPathString(&ref, path)) return fnfErr;
  void *block = EncodeForPath(image, path);
  if (!block) return -1;
  const int32_t result = FSUtilities::FSWriteDataFork(ref, block);
  ToolboxAll::DisposePtr(block);
  return result;
}

int32_t CGImageSaveToFile(CGImageRef image, const FSRef &folderRef, CFStringRef name) {
  if (!name) return paramErr;
  std::vector<UniChar> characters(size_t(CFStringGetLength(name)));
  CFStringGetCharacters(name, CFRangeMake(0, CFIndex(characters.size())), characters.data());
  // Encoded before the file exists, so that a failure leaves nothing behind.
  void *block = EncodeForPath(image, Text(name));
  if (!block) return -1;
  FSRef file;
  const OSErr created = FSCreateFileUnicode(&folderRef, characters.size(), characters.data(), kFSCatInfoNone,
                                            nullptr, &file, nullptr);
  const int32_t result = created != noErr ? created : FSUtilities::FSWriteDataFork(file, block);
  ToolboxAll::DisposePtr(block);
  return result;
}

CGImageRef CGImageConvertType(CGImageRef image, CFStringRef type) {
  CFDataRef data = CGImageCopyData(image, type);
  if (!data) return nullptr;
  CGImageRef converted = CGImageCreateWithData(data);
  CFRelease(data);
  return converted;
}

CGImageRef CGImageCreateCopyWithSize(CGImageRef image, CGSize size) {
  if (!image || !(size.width > 0) || !(size.height > 0)) return nullptr;
  void *buffer = nullptr;
  CGContextRef context = CGBitmapContextCreate(size, buffer);
  // Callers release every result: the source goes back with a reference of its own.
  if (!context) return CGImageRetain(image);
  const CGRect bounds = ::CGRectMake(0, 0, Trunc(size.width), Trunc(size.height));
  ::CGContextClearRect(context, bounds);
  ::CGContextDrawImage(context, bounds, image);
  CGImageRef copy = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  std::free(buffer);
  return copy;
}

// ---- Icons -------------------------------------------------------------------------

namespace {

// Icon Services' own transform codes.
constexpr int16_t kTransformDisabled = 1;
constexpr int16_t kTransformOffline = 2;
constexpr int16_t kTransformSelected = 0x4000;

// Icon pictures, most recently used first: decoded whole, and reduced to
// the boxes of whole device pixels they are drawn into (an icon theme's
// 512-pixel picture drawn at 64). Decoding a picture costs tens of
// milliseconds, and a canvas draws the same few icons over and over. A
// reduction is the very pixels the drawing makes of the whole picture in
// that box, so drawing it in the box draws the same; it is kept in the
// user's cache folder too (IconPictureCache), so that the next start draws
// from it without decoding the picture at all. Everything of a picture is
// used only while the file keeps its stamp (IconPictureCache::StampOf).
class DecodedIcons {
 public:
  // The picture's size in pixels: from what is kept of it (here, else in
  // the user's cache) or, with decode, by decoding it.
  bool Size(const std::string &path, bool decode, CGSize &size) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Entry *entry = Ready(path, false, decode, lock);
    if (!entry) return false;
    size = CGSizeMake(entry->kept.pictureWidth, entry->kept.pictureHeight);
    return true;
  }

  // The whole picture. Decoded unless told to answer only what is decoded
  // already; the decoding happens outside the lock, so drawing on the main
  // thread, which asks only for what is decoded, never waits for a worker's
  // decode. A file being decoded by another thread is waited for, not
  // decoded again (the first frame's icons are those the start-up's worker
  // decodes).
  CGImageRef Copy(const std::string &path, bool decode = true) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Entry *entry = Ready(path, true, decode, lock);
    return entry ? CGImageRetain(entry->image) : nullptr;
  }

  // The picture as drawn into a box of whole device pixels with the
  // interpolation; made from the whole picture (decoding it if need be,
  // with decode) and kept when it is not yet.
  CGImageRef CopyReduction(const std::string &path, int width, int height, int quality, bool decode) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Entry *entry = Ready(path, false, decode, lock);
    if (!entry) return nullptr;
    if (CGImageRef found = entry->Find(width, height, quality)) return CGImageRetain(found);
    if (!decode || !(entry = Ready(path, true, true, lock))) return nullptr;
    const FileStamp stamp = entry->stamp;
    CGImageRef whole = CGImageRetain(entry->image);
    lock.unlock();
    IconPictureCache::Reduction reduction{width, height, quality, {}};
    CGImageRef image = Reduce(whole, reduction);
    CGImageRelease(whole);
    lock.lock();
    if (!image) return nullptr;
    Entry *same = Find(path, stamp);
    // Made by another thread meanwhile (or the picture changed): that stands.
    if (!same) return image;
    if (CGImageRef found = same->Find(width, height, quality)) {
      CGImageRelease(image);
      return CGImageRetain(found);
    }
    same->Add(std::move(reduction), CGImageRetain(image));
    IconPictureCache::Write(path, stamp, same->kept);
    return image;
  }

  // The picture made ready for drawing into a box of the size (in pixels):
  // its reduction for such a box kept in the user's cache, or else the
  // picture decoded.
  bool Prepare(const std::string &path, CGSize box) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Entry *entry = Ready(path, false, true, lock);
    if (!entry) return false;
    const CGSize fitted =
        CGSizeScaleToFit(CGSizeMake(entry->kept.pictureWidth, entry->kept.pictureHeight), box);
    for (const IconPictureCache::Reduction &reduction : entry->kept.reductions)
      if (reduction.width == int(std::lround(fitted.width)) && reduction.height == int(std::lround(fitted.height)))
        return true;
    return Ready(path, true, true, lock) != nullptr;
  }

  size_t Decodes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return decodes_;
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }

 private:
  struct Entry {
    std::string path;
    FileStamp stamp;
    CGImageRef image = nullptr;     // the whole picture, once decoded
    IconPictureCache::Kept kept;    // its size (once known) and reductions
    std::vector<CGImageRef> reduced;  // the images of kept.reductions, in order
    bool cacheRead = false;         // the user's cache was looked at

    Entry(std::string p, FileStamp s) : path(std::move(p)), stamp(s) {}
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    ~Entry() {
      if (image) CGImageRelease(image);
      for (CGImageRef r : reduced) CGImageRelease(r);
    }
    bool Known() const { return kept.pictureWidth > 0 && kept.pictureHeight > 0; }
    CGImageRef Find(int width, int height, int quality) const {
      for (size_t i = 0; i < reduced.size(); ++i) {
        const IconPictureCache::Reduction &r = kept.reductions[i];
        if (r.width == width && r.height == height && r.quality == quality) return reduced[i];
      }
      return nullptr;
    }
    // The oldest reduction goes beyond the bound.
    void Add(IconPictureCache::Reduction reduction, CGImageRef image) {
      if (kept.reductions.size() >= IconPictureCache::kReductionsPerPicture) {
        kept.reductions.erase(kept.reductions.begin());
        CGImageRelease(reduced.front());
        reduced.erase(reduced.begin());
      }
      kept.reductions.push_back(std::move(reduction));
      reduced.push_back(image);
    }
  };

  // The drawing of the whole picture into the box (reduction's size and
  // interpolation); its pixels go into the reduction.
  static CGImageRef Reduce(CGImageRef whole, IconPictureCache::Reduction &reduction) {
    const size_t width = size_t(reduction.width), height = size_t(reduction.height);
    reduction.pixels.assign(width * height * 4, 0);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = ::CGBitmapContextCreate(reduction.pixels.data(), width, height, 8, width * 4, space,
                                                   kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(space);
    if (!context) return nullptr;
    CGContextSetInterpolationQuality(context, CGInterpolationQuality(reduction.quality));
    ::CGContextDrawImage(context, ::CGRectMake(0, 0, CGFloat(width), CGFloat(height)), whole);
    ::CGContextFlush(context);
    CGImageRef image = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    return image;
  }

  // The image of a kept reduction's pixels.
  static CGImageRef ImageOf(const IconPictureCache::Reduction &reduction) {
    CFDataRef bytes = CFDataCreate(nullptr, reduction.pixels.data(), CFIndex(reduction.pixels.size()));
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(bytes);
    CFRelease(bytes);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = ::CGImageCreate(size_t(reduction.width), size_t(reduction.height), 8, 32,
                                       size_t(reduction.width) * 4, space, kCGImageAlphaPremultipliedLast, provider,
                                       nullptr, true, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
  }

  // The entry of the path as it is now (moved to the front), under the lock.
  Entry *Find(const std::string &path, const FileStamp &stamp) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->path != path) continue;
      if ((*it)->stamp != stamp) return nullptr;
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().get();
    }
    return nullptr;
  }

  // The entry of the picture as it is now, made when there is none; one of
  // an earlier version of the file goes. Under the lock.
  Entry &EntryFor(const std::string &path, const FileStamp &stamp) {
    if (Entry *found = Find(path, stamp)) return *found;
    entries_.remove_if([&](const std::unique_ptr<Entry> &e) { return e->path == path; });
    entries_.push_front(std::make_unique<Entry>(path, stamp));
    // The whole pictures are what is large: the least recently used go.
    if (entries_.size() > kCapacity) entries_.pop_back();
    return *entries_.front();
  }

  // The entry with the whole picture, or (without whole) with its size
  // known; read from the user's cache and decoded as needed, outside the
  // lock (with decode). Null when the file is not there or does not decode.
  Entry *Ready(const std::string &path, bool whole, bool decode, std::unique_lock<std::mutex> &lock) {
    lock.unlock();
    const FileStamp stamp = IconPictureCache::StampOf(path);
    lock.lock();
    if (!stamp.exists) return nullptr;
    for (;;) {
      Entry &entry = EntryFor(path, stamp);
      if (whole ? entry.image != nullptr : entry.Known()) return &entry;
      if (!decode) return nullptr;
      if (std::find(busy_.begin(), busy_.end(), path) != busy_.end()) {
        decoded_.wait(lock);
        continue;
      }
      busy_.push_back(path);
      const bool readCache = !entry.cacheRead;
      lock.unlock();
      IconPictureCache::Kept kept;
      const bool keptRead = readCache && IconPictureCache::Read(path, stamp, kept);
      std::vector<CGImageRef> images;
      for (const IconPictureCache::Reduction &reduction : kept.reductions) images.push_back(ImageOf(reduction));
      CGImageRef image = nullptr;
      if (whole || !keptRead) {
        CFStringRef text = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
        image = CGImageCreateWithPath(text);
        if (text) CFRelease(text);
      }
      lock.lock();
      busy_.erase(std::find(busy_.begin(), busy_.end(), path));
      decoded_.notify_all();
      if (image) ++decodes_;
      Entry &same = EntryFor(path, stamp);
      if (readCache) {
        same.cacheRead = true;
        for (size_t i = 0; i < images.size(); ++i) {
          if (!images[i] || same.Find(kept.reductions[i].width, kept.reductions[i].height, kept.reductions[i].quality)) {
            if (images[i]) CGImageRelease(images[i]);
            continue;
          }
          same.kept.reductions.push_back(std::move(kept.reductions[i]));
          same.reduced.push_back(images[i]);
        }
        if (keptRead && !same.Known()) {
          same.kept.pictureWidth = kept.pictureWidth;
          same.kept.pictureHeight = kept.pictureHeight;
        }
      } else {
        for (CGImageRef unused : images) CGImageRelease(unused);
      }
      if (image) {
        if (!same.image) {
          same.image = image;
          same.kept.pictureWidth = int(CGImageGetWidth(image));
          same.kept.pictureHeight = int(CGImageGetHeight(image));
        } else {
          CGImageRelease(image);
        }
      }
      if (whole ? same.image != nullptr : same.Known()) return &same;
      return nullptr;  // the picture does not decode
    }
  }

  static constexpr size_t kCapacity = 64;
  std::mutex mutex_;
  std::condition_variable decoded_;
  std::list<std::unique_ptr<Entry>> entries_;
  std::vector<std::string> busy_;  // read or decoded by some thread, outside the lock
  size_t decodes_ = 0;
};

DecodedIcons &Decoded() {
  // Never freed: images may still be drawn while the process ends.
  static DecodedIcons *decoded = new DecodedIcons;
  return *decoded;
}

std::string IconPicturePath(IconRef icon, CGSize size) {
  std::string path;
  const int pixels = int(std::max(size.width, size.height));
  if (!icon || !IconRefCopyImagePath(icon, pixels > 0 ? pixels : 32, path)) return std::string();
  return path;
}

// The box of whole device pixels that rect covers in the context, when it
// covers one (no turn, no fraction of a pixel).
bool DeviceBox(CGContextRef context, CGRect rect, int &width, int &height) {
  const CGAffineTransform ctm = CGContextGetCTM(context);
  if (std::fabs(ctm.b) > 1e-12 || std::fabs(ctm.c) > 1e-12) return false;
  const CGRect device = CGContextConvertRectToDeviceSpace(context, rect);
  auto whole = [](CGFloat v) { return std::isfinite(v) && std::fabs(v - std::round(v)) < 1e-6; };
  if (!whole(device.origin.x) || !whole(device.origin.y) || !whole(device.size.width) || !whole(device.size.height))
    return false;
  width = int(std::lround(device.size.width));
  height = int(std::lround(device.size.height));
  return width >= 1 && height >= 1;
}

// Plots the icon scaled to fit rect, centred, with the transform applied;
// false when there was nothing to draw (or, without decode, nothing decoded).
// Into a box of whole device pixels smaller than the picture it draws the
// picture's reduction for that box: the same pixels.
bool PlotIcon(CGContextRef context, CGRect rect, IconRef icon, int16_t transform, bool decode = true) {
  const std::string path = IconPicturePath(icon, rect.size);
  CGSize size;
  if (path.empty() || !Decoded().Size(path, decode, size)) return false;
  const CGSize fitted = CGSizeScaleToFit(size, rect.size);
  const CGRect target = CGRectCenter(CGRectMake(fitted), rect);
  CGImageRef image = nullptr;
  int width = 0, height = 0;
  if (DeviceBox(context, target, width, height) && width < size.width && height < size.height &&
      width <= IconPictureCache::kLargestSide && height <= IconPictureCache::kLargestSide)
    image = Decoded().CopyReduction(path, width, height, int(CGContextGetInterpolationQuality(context)), decode);
  if (!image) image = Decoded().Copy(path, decode);
  if (!image) return false;
  ::CGContextSaveGState(context);
  if (transform & (kTransformDisabled | kTransformOffline)) CGContextSetAlpha(context, 0.5);
  if (transform & kTransformSelected) {
    ::CGContextBeginTransparencyLayer(context, nullptr);
    ::CGContextDrawImage(context, target, image);
    CGContextSetBlendMode(context, kCGBlendModeSourceAtop);
    ::CGContextSetRGBFillColor(context, 0, 0, 0, 0.35);
    ::CGContextFillRect(context, target);
    ::CGContextEndTransparencyLayer(context);
  } else {
    ::CGContextDrawImage(context, target, image);
  }
  ::CGContextRestoreGState(context);
  CGImageRelease(image);
  return true;
}

}

void CGContextDrawIcon(CGContextRef context, CGRect rect, IconRef icon, bool flip, int16_t transform) {
  ::CGContextSaveGState(context);
  if (flip) CGContextFlipVertically(context, rect);
  PlotIcon(context, rect, icon, transform);
  ::CGContextRestoreGState(context);
}

bool CGContextDrawIconIfDecoded(CGContextRef context, CGRect rect, IconRef icon, bool flip) {
  ::CGContextSaveGState(context);
  if (flip) CGContextFlipVertically(context, rect);
  const bool drawn = PlotIcon(context, rect, icon, 0, false);
  ::CGContextRestoreGState(context);
  return drawn;
}

void CGContextDrawIcon(CGContextRef context, CGRect rect, IconRef icon, bool flip) {
  CGContextDrawIcon(context, rect, icon, flip, 0);
}

bool CGIconDecode(IconRef icon, CGSize size) {
  const std::string path = IconPicturePath(icon, size);
  return !path.empty() && Decoded().Prepare(path, size);
}

size_t DecodedIconFilesForTesting() { return Decoded().Decodes(); }

void ForgetDecodedIconsForTesting() { Decoded().Forget(); }

void CGContextDrawIcon(CGContextRef context, CGRect rect, IconRef icon) {
  CGContextDrawIcon(context, rect, icon, false, 0);
}

CGImageRef CGImageCreateWithIcon(IconRef icon, CGSize size, bool flipped) {
  CGCompositingContext compositing;
  const CGCompositingOptions options = flipped ? CGCompositingOptions(kCGCompositingOptionFlipVertically) : 0;
  if (!CGContextBeginCompositing(size, options, compositing)) return nullptr;
  // In a flipped space the icon lands upside down in the image, ready to be
  // drawn into flipped contexts.
  const CGRect bounds = ::CGRectMake(0, 0, size.width, size.height);
  PlotIcon(compositing.context, bounds, icon, 0);
  return CGContextEndCompositing(compositing);
}

// ---- Core Image --------------------------------------------------------------------

void CGContextDrawCIImage(CGContextRef context, CGPoint point, CGRect fromRect, CIImage *image) {
  ::CGContextSaveGState(context);
  CGContextTranslateCTM(context, 0, 2 * point.y + fromRect.size.height);
  CGContextScaleCTM(context, 1, -1);
  if (CIContext *ci = CIContext::contextWithCGContextOptions(context, nullptr))
    ci->drawImageAtPointFromRect(image, point, fromRect);
  ::CGContextRestoreGState(context);
}

void CGContextDrawCIImage(CGContextRef context, CGRect rect, CIImage *image) {
  CGContextDrawCIImage(context, rect.origin, ::CGRectMake(0, 0, rect.size.width, rect.size.height), image);
}

CGImageRef CGImageCopyWithFilter(CGImageRef image, CIFilter *filter, bool flip) {
  const CGSize size = CGImageGetSize(image);
  void *buffer = nullptr;
  CGContextRef context = CGBitmapContextCreate(size, buffer);
  if (!context) {
    diagnostics::Warning("CGImageCopyWithFilter failed to allocate context.");
    return nullptr;
  }
  const CGRect bounds = CGRectMake(size);
  if (flip) CGContextFlipVertically(context, bounds);
  CGImageRef result = nullptr;
  if (filter) {
    filter->setValueForKey(CIImage::imageWithCGImage(image), kCIInputImageKey);
    ::CGContextClearRect(context, bounds);
    CGContextDrawCIImage(context, bounds, filter->outputImage());
    result = CGBitmapContextCreateImage(context);
  }
  CGContextRelease(context);
  std::free(buffer);
  return result;
}

CGImageRef CGImageCopyWithFilter(CGImageRef image, CIFilter *filter) {
  return CGImageCopyWithFilter(image, filter, false);
}

}
