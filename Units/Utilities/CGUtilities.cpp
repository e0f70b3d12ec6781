/*
 * Provides geometry, colour, off-screen bitmap and drawing helpers over Core Graphics. The
 * geometry works on plain values, while the drawing routines change the state or path of the
 * context they are given. For off-screen work a begin call makes a bitmap and sets up its
 * coordinates, the caller draws, and the end call takes the image and releases the bitmap. Cocoa
 * drawing is bridged by open and close calls, which must be paired on one thread because the
 * contexts they displace wait on a per-thread stack. Ovals, arcs and rounded rectangles are built
 * in a unit space and replayed through a transform, and CGRectDraw combines fills, gradients,
 * borders and shadows.
 */
#include "CGUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <AppKit/AppKit.h>
#include <CoreText/Private/CTRichText.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/Foundation.h>

#include "ToolboxAll.h"

namespace CGUtilities {

namespace {

// Rounds towards zero, so -1.5 becomes -1, where floor would give -2.
CGFloat Trunc(CGFloat v) { return std::trunc(v); }

// The low 16 bits of a truncated coordinate, through a 64-bit integer (a direct
// conversion of an out-of-range float to a 16-bit integer is undefined).
int64_t ToInt64(CGFloat v) {
  // NaN would pass through the clamp unchanged and make the cast undefined.
  if (std::isnan(v)) return 0;
  // A little under 2^63, about 9.22e18, so infinities and huge values end at a number that int64_t
  // can hold.
  constexpr CGFloat kLimit = 9.2e18;
  return int64_t(std::clamp(std::trunc(v), -kLimit, kLimit));
}
// Values outside 16 bits wrap: 70000 becomes 4464 and 40000 becomes -25536.
int16_t Low16(int64_t v) { return int16_t(uint16_t(uint64_t(v) & 0xFFFF)); }

// General decimal notation with up to 15 significant digits.
void AppendNumber(ShortString &s, CGFloat v) {
  // Enough for a sign, 15 digits, a point and an exponent, which come to about two dozen
  // characters.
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

// The size is in pixels, with no regard to any screen's scale factor.
CGSize CGImageGetSize(CGImageRef image) {
  return ::CGSizeMake(CGFloat(CGImageGetWidth(image)), CGFloat(CGImageGetHeight(image)));
}

// Exact, with no tolerance; a point with a NaN coordinate is not even equal to itself.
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
// Swaps the coordinates and leaves their signs alone: {3, 5} becomes {5, 3}. CGSizeInvert does the
// same with width and height.
CGPoint CGPointInvert(CGPoint p) { return CGPoint{p.y, p.x}; }
CGSize CGSizeAddSize(CGSize s, CGSize t) { return CGSize{s.width + t.width, s.height + t.height}; }
CGSize CGSizeAdd(CGSize s, CGFloat dw, CGFloat dh) { return CGSize{s.width + dw, s.height + dh}; }
CGSize CGSizeAdd(CGSize s, CGFloat d) { return CGSize{s.width + d, s.height + d}; }
CGSize CGSizeSubtract(CGSize s, CGSize t) { return CGSize{s.width - t.width, s.height - t.height}; }
// Takes dx and dy off once, whereas a rectangle's inset takes them off both sides: 10 x 10 inset
// by 2 gives 8 x 8 here.
CGSize CGSizeInset(CGSize s, CGFloat dx, CGFloat dy) { return CGSize{s.width - dx, s.height - dy}; }
CGSize CGSizeInvert(CGSize s) { return CGSize{s.height, s.width}; }

// Counts along the axes and not in a straight line: from {0, 0} to {3, 4} the answer is 3 + 4 - 1
// = 6, and for equal points it is -1. Each difference loses its fraction before the sum.
int32_t CGPointDistanceBetweenPoints(CGPoint a, CGPoint b) {
  const int64_t dx = ToInt64(b.x - a.x), dy = ToInt64(b.y - a.y);
  return int32_t(uint32_t(std::llabs(dx) + std::llabs(dy) - 1));
}

// ---- Truncation ------------------------------------------------------------------

CGSize CGSizeTruncate(CGSize s) { return CGSize{Trunc(s.width), Trunc(s.height)}; }
CGPoint CGPointTruncate(CGPoint p) { return CGPoint{Trunc(p.x), Trunc(p.y)}; }
// Origin and size are truncated separately, so the far edge can move further than its own
// fraction: x 0.6 with width 1.6 ends at 2.2, but the result runs from 0 to 1.
CGRect CGRectTruncate(CGRect r) { return CGRect{CGPointTruncate(r.origin), CGSizeTruncate(r.size)}; }

// ---- Rectangle parts and setters --------------------------------------------------

CGPoint CGRectGetMidPoint(CGRect r) { return CGPoint{CGRectGetMidX(r), CGRectGetMidY(r)}; }
CGPoint CGRectGetMinPoint(CGRect r) { return CGPoint{CGRectGetMinX(r), CGRectGetMinY(r)}; }
CGPoint CGRectGetMaxPoint(CGRect r) { return CGPoint{CGRectGetMaxX(r), CGRectGetMaxY(r)}; }
CGPoint CGRectCenter(CGRect r) {
  return CGPoint{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}
CGPoint CGPointCenter(CGPoint, CGRect r) { return CGRectCenter(r); }
// Adds half the rectangle's width to p and ignores the rectangle's origin, so this is the centre
// only when p.x is its left edge. CGPointCenterY works likewise for y.
CGPoint CGPointCenterX(CGPoint p, CGRect r) { return CGPoint{p.x + r.size.width / 2, p.y}; }
CGPoint CGPointCenterY(CGPoint p, CGRect r) { return CGPoint{p.x, p.y + r.size.height / 2}; }
void CGRectSetMidX(CGRect &r, CGFloat v) { r.origin.x = v + r.size.width / 2; }
void CGRectSetMidY(CGRect &r, CGFloat v) { r.origin.y = v + r.size.height / 2; }
// Moves the far edge by changing the width while the origin stays; a v to the left of the origin
// gives a negative width.
void CGRectSetMaxX(CGRect &r, CGFloat v) { r.size.width = v - r.origin.x; }
void CGRectSetMaxY(CGRect &r, CGFloat v) { r.size.height = v - r.origin.y; }
// Tests one axis only and includes the far edge, which CGRectContainsPoint leaves out.
bool CGRectContainsPointX(CGRect r, CGPoint p) {
  return r.origin.x <= p.x && p.x <= CGRectGetMaxX(r);
}
bool CGRectContainsPointY(CGRect r, CGPoint p) {
  return r.origin.y <= p.y && p.y <= CGRectGetMaxY(r);
}
CGRect CGRectZeroOrigin(CGRect r) { return CGRect{CGPoint{0, 0}, r.size}; }
// The fraction comes off each side, so 0.25 halves a width of 100 to 50. At 0.5 no area is left,
// and beyond that the system's inset answers the null rectangle.
CGRect CGRectInset(CGRect r, CGFloat fraction) {
  return ::CGRectInset(r, r.size.width * fraction, r.size.height * fraction);
}
CGRect CGRectExpand(CGRect, CGRect other) { return other; }

// Answers 1 for the minimum x edge, 2 for the maximum x edge, 3 and 4 for the same in y, and 0 for
// none. Later tests overwrite earlier ones, so y wins in a corner: in a 100 x 100 rectangle at
// zero with margin 5, {2, 98} is first 1 and then 4. A point outside counts as on the edge it lies
// beyond.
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
  // The origin of bounds is put in first because CGRectCenterX, when r fits, adds its offset to
  // the x that r already has. With bounds from 10 and 100 wide, an r 20 wide gets 10 + (50 - 10) =
  // 50.
  CGRect result = ::CGRectMake(bounds.origin.x, bounds.origin.y, r.size.width, r.size.height);
  return CGRectCenterY(CGRectCenterX(result, bounds), bounds);
}

// ---- Scaling -------------------------------------------------------------------------
// Zero or NaN sizes pass the floating-point result on (infinities, NaN); nothing
// here converts them to integers.

CGRect CGRectScaleToHeight(CGSize s, CGSize m, CGRect r) {
  // The lower height wins, so a small s is not enlarged, and the width follows in proportion: 200
  // x 100 with a maximum height of 50 gives 100 x 50. The width of m plays no part.
  const CGFloat h = std::min(s.height, m.height);
  return CGRectTruncate(::CGRectMake(r.origin.x, r.origin.y, s.width / s.height * h, h));
}

CGRect CGRectScaleToWidth(CGSize s, CGSize m, CGRect r) {
  // As in CGRectScaleToHeight with the axes exchanged; the height of m sets no limit, so the
  // result may be taller than m.
  const CGFloat w = std::min(s.width, m.width);
  return CGRectTruncate(::CGRectMake(r.origin.x, r.origin.y, w, s.height / s.width * w));
}

CGRect CGRectScaleToFit(CGSize s, CGSize m, CGRect r) {
  // Stays 1 when a size is NaN, which leaves s unscaled. Otherwise both sides are divided by the
  // same factor, so the proportions hold: 400 x 200 into 100 x 100 gives f = 4 and 100 x 50. A
  // factor below 1 enlarges, so 50 x 25 also becomes 100 x 50.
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
  // Raises a side that came out shorter than that of m without adjusting the other, so the
  // proportions can change here.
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
  // Equal sizes leave before the truncation at the end, so a fractional m is kept.
  if (CGSizeCompare(s, m)) return ::CGRectMake(r.origin.x, r.origin.y, m.width, m.height);
  // Remains the answer when neither inner test applies: for a square m when enlarging, or a square
  // s when reducing.
  CGSize size = r.size;
  if (m.width > s.width || m.height > s.height) {
    if (m.height > m.width)
      size = ::CGSizeMake(m.width, s.height / s.width * m.width);
    else if (m.width > m.height)
      size = ::CGSizeMake(s.width / s.height * m.height, m.height);
  } else {
    // When reducing, the longer side of s takes the matching side of m and the other follows: 400
    // x 200 into 100 x 100 gives 100 and 200 / 400 * 100 = 50.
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
  // Subtracts the far edge of r from that of the frame: in a frame from 0 to 100, y 10 with height
  // 20 becomes 100 - 30 = 70. This is the mirror image for a frame that starts at 0.
  r.origin.y = CGRectGetMaxY(frame) - (CGRectGetMinY(r) + CGRectGetHeight(r));
  return r;
}

CGRect CGRectFlipVertically(CGRect r) { return CGRectFlipVertically(r, r); }

CGRect CGRectClipRect(CGRect r, CGRect bounds) {
  const CGRect zero = CGRectMake();
  // The four edges are cut one after another. Once a cut leaves nothing, r becomes the zero
  // rectangle and the emptiness tests skip the remaining steps; an r that is empty from the start
  // comes back unchanged.
  if (!CGRectIsEmpty(r) && r.origin.y < bounds.origin.y) {
    // The size must shrink before the origin moves, since the overlap is measured from the old
    // origin: y -10 and height 30 against bounds at 0 give height 20 and y 0.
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
  // The near edge is moved in first, so the far edge is judged at its new place. In bounds from 0
  // to 100, x 80 with width 40 then becomes width 20 with resize, or x 60 without it. Without
  // resize, an r wider than bounds ends up starting before them.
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

// At the near edges r is moved in with its size kept, where CGRectClipRect would cut it: x -10 and
// width 30 give x 0 and width 30 here, but width 20 there.
CGRect CGRectConstrain(CGRect r, CGRect bounds) {
  return CGRectConstrainY(true, CGRectConstrainX(true, r, bounds), bounds);
}

// ---- QuickDraw conversions --------------------------------------------------------

CGPoint QDPointToCG(Point p) { return CGPoint{CGFloat(p.h), CGFloat(p.v)}; }

CGRect QDRectToCG(Rect r) {
  return ::CGRectMake(r.left, r.top, CGFloat(r.right) - r.left, CGFloat(r.bottom) - r.top);
}

Rect CGRectToQD(CGRect r) {
  // Origin and size are truncated before they are added, so y 0.6 with height 1.6 has its bottom
  // at 0 + 1 = 1 and not at 2.
  const int64_t top = ToInt64(r.origin.y), left = ToInt64(r.origin.x);
  Rect q;
  q.top = Low16(top);
  q.left = Low16(left);
  // Added as unsigned numbers, where wrapping is defined; the sum of two clamped values can pass
  // the signed 64-bit limit.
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

// Gives text such as "{{0, 0}, {100, 50.5}}". Four numbers of about two dozen characters each stay
// well within a short string.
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

// The components are narrowed to float, so a stored 0.1 no longer equals the CGFloat it came from.
// That matters for comparisons, as CGRGBColorCompare is exact.
ATSURGBAlphaColor CGRGBColorMake(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return ATSURGBAlphaColor{float(red), float(green), float(blue), float(alpha)};
}
ATSURGBAlphaColor CGRGBColorMake(CGFloat grey) { return CGRGBColorMake(grey, grey, grey, 1); }
ATSURGBAlphaColor CGRGBColorMake(CGFloat grey, CGFloat alpha) {
  return CGRGBColorMake(grey, grey, grey, alpha);
}

// Nothing is clamped, so components can leave the range 0 to 1; alpha is untouched. CGRectDraw
// calls this with plus and minus the same amount to get the two ends of its gradient.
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

// These are the Rec. 709 weights, which add up to 1, so white gives 1. The components are used as
// stored, without undoing any gamma.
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
  // The colour keeps its own reference to the space, so this one can go at once. The caller owns
  // the colour.
  CGColorSpaceRelease(space);
  return color;
}

CGColorRef CGColorCreateRGB(ATSURGBAlphaColor c) {
  return CGColorCreateRGB(c.red, c.green, c.blue, c.alpha);
}

ATSURGBAlphaColor CGColorGetRGBA(CGColorRef color) {
  // Only the number of components is checked, not the colour space. Grey with alpha has two and
  // CMYK with alpha five, so both come back as opaque black.
  if (CGColorGetNumberOfComponents(color) != 4) return CGRGBColorMake(0, 0, 0, 1);
  const CGFloat *c = CGColorGetComponents(color);
  return CGRGBColorMake(c[0], c[1], c[2], c[3]);
}

void CGConvertRGBColorToCGRGB(RGBColor rgb, CGFloat alpha, ATSURGBAlphaColor &c) {
  // A QuickDraw component runs from 0 to 65535, so dividing by 65535 makes full intensity exactly
  // 1.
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
  // AppKit raises an exception when a colour is asked for a component that its space lacks, so the
  // space's name decides which getters are called.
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
    // The array is still unset at this point, so a caller must not read it after a false answer.
    return false;
  }
  rgba[3] = color->alphaComponent();
  return true;
}

}

// A colour that cannot be read, such as a pattern, leaves the context's fill colour as it was, and
// the next fill uses that earlier colour. The stroke version behaves alike.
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
  // Written as a negated test so that NaN is refused as well; sizes below 1 have already been
  // truncated to 0.
  if (!(w > 0 && h > 0)) return nullptr;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // A null buffer lets Core Graphics allocate and own the pixels. A row takes exactly 4 bytes per
  // pixel, without padding.
  CGContextRef context = ::CGBitmapContextCreate(nullptr, size_t(w), size_t(h), 8, size_t(w) * 4,
                                                 space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  return context;
}

// Here the pixels belong to the caller, who frees buffer with std::free, and only after releasing
// the context that draws into it.
CGContextRef CGBitmapContextCreate(CGSize size, void *&buffer) {
  buffer = nullptr;
  const CGFloat w = Trunc(size.width), h = Trunc(size.height);
  // With sides of at most 32767 the bitmap takes no more than 4294705156 bytes, just under 2^32.
  if (!(w > 0 && h > 0) || w > 32767 || h > 32767) return nullptr;
  // Zeroed memory makes the bitmap start out fully transparent.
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

// Prepares a bitmap the size of rect in which drawing at rect's own coordinates lands inside.
// After true, CGContextEndCompositing must follow to release it; after false the context is null,
// which the end call accepts.
bool CGContextBeginCompositing(CGRect rect, CGCompositingOptions options,
                               CGCompositingContext &compositing) {
  const bool retina = options & kCGCompositingOptionRetinaCompatible;
  const CGFloat scale = retina ? MainScreenBackingScaleFactor() : defaultbackingScaleFactor;
  const CGSize scaled = ::CGSizeMake(rect.size.width * scale, rect.size.height * scale);
  // The fields are filled in before the test for failure, so a later end call reads known values.
  compositing.options = options;
  compositing.context = CGBitmapContextCreate(scaled);
  compositing.size = scaled;
  compositing.bounds = CGRectMake(scaled);
  CGContextRef c = compositing.context;
  if (!c) return false;
  ::CGContextClearRect(c, compositing.bounds);
  // The transform set last acts first on a drawn point: it is moved by the origin, scaled to
  // pixels and only then flipped, which is why the flip uses the scaled height. With scale 2,
  // height 50 and origin y 10, a point at y 10 goes to 0, stays 0 and ends at 100.
  if (options & kCGCompositingOptionFlipVertically) {
    CGContextTranslateCTM(c, 0, scaled.height);
    CGContextScaleCTM(c, 1, -1);
  }
  if (retina) CGContextScaleCTM(c, scale, scale);
  CGContextTranslateCTM(c, -rect.origin.x, -rect.origin.y);
  // Comes last so that the state saved by the open call already contains the whole transform.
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
  // The image has its own hold on the pixels, so the context can be released below. The caller
  // owns it.
  CGImageRef image = CGBitmapContextCreateImage(compositing.context);
  // Must come before the release, because closing restores graphics state on this context.
  if (compositing.options & kCGCompositingOptionCocoaContext)
    NSGraphicsContextCloseCGContext(compositing.context);
  CGContextRelease(compositing.context);
  // A second end call now finds null and does nothing.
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

// Pair each call with NSGraphicsContextCloseCGContext on the same thread. Pairs may be nested,
// since every displaced context waits on the stack until its close.
void NSGraphicsContextOpenCGContext(bool flipped, CGContextRef context) {
  // Undone by the CGContextRestoreGState in the close call.
  CGContextSaveGState(context);
  if (NSGraphicsContext *current = NSGraphicsContext::currentContext()) {
    // The stack holds plain pointers, so it needs a reference of its own; the close call gives it
    // back.
    current->retain();
    NSGraphicsContextStack.push_back(current);
  }
  NSGraphicsContext *cocoa = NSGraphicsContext::graphicsContextWithCGContextFlipped(context, flipped);
  if (!cocoa) return;
  // Saved after the Quartz state, so that Cocoa changes made between open and close are undone by
  // the close call's restoreGraphicsState.
  cocoa->saveGraphicsState();
  NSGraphicsContext::setCurrentContext(cocoa);
}

void NSGraphicsContextOpenCGContext(CGContextRef context) { NSGraphicsContextOpenCGContext(true, context); }

void NSGraphicsContextCloseCGContext(CGContextRef context) {
  CGContextRestoreGState(context);
  // Expects the context set by the matching open call to be current still, as it is the current
  // one whose state is restored.
  if (NSGraphicsContext *current = NSGraphicsContext::currentContext()) current->restoreGraphicsState();
  if (!NSGraphicsContextStack.empty()) {
    NSGraphicsContext *previous = NSGraphicsContextStack.back();
    NSGraphicsContextStack.pop_back();
    NSGraphicsContext::setCurrentContext(previous);
    // The stack's reference is dropped only once the context is current again.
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
  // The geometry is transformed and the context's own matrix left alone, so a later stroke keeps
  // an even line width although x and y may be scaled differently.
  CGMutablePathRef placed = CGPathCreateMutable();
  CGPathAddPath(placed, &t, unit);
  struct Sink {
    CGContextRef context;
    // Joining needs a current point, so it is switched off when the context's path is empty.
    bool join;
  } sink{context, joinCurrent && !CGContextIsPathEmpty(context)};
  CGPathApply(placed, &sink, [](void *info, const CGPathElement *e) {
    auto *s = static_cast<Sink *>(info);
    switch (e->type) {
      case kCGPathElementMoveToPoint:
        // Turning the arc's opening move into a line ties it to the current point; this is how
        // CGContextFillArc gets the first straight side of its wedge.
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
    // Only the first element may join; later moves open new subpaths as usual.
    s->join = false;
  });
  CGPathRelease(placed);
}

// The transform that maps the unit circle onto the ellipse inscribed in rect.
CGAffineTransform UnitCircleTransform(CGRect rect) {
  // Radius 1 is scaled to half the width and height, then moved to the centre: in a 40 x 20
  // rectangle at {10, 20} the point {1, 0} lands at {20 + 30, 30} = {50, 30}.
  return CGAffineTransformMake(rect.size.width / 2, 0, 0, rect.size.height / 2,
                               rect.origin.x + rect.size.width / 2,
                               rect.origin.y + rect.size.height / 2);
}

}

void CGContextFlipVertically(CGContextRef context, CGRect rect) {
  // Together the two steps map y to 2 * origin.y + height - y, so the rectangle lands on itself:
  // with origin 10 and height 20, 10 and 30 change places. The change lasts until the caller
  // restores the state.
  CGContextTranslateCTM(context, 0, 2 * rect.origin.y + rect.size.height);
  CGContextScaleCTM(context, 1, -1);
}

void CGContextRotateCW(CGContextRef context, CGRect rect) {
  // A turn by 90 degrees sends {a, b} to {-b, a}; this shift then puts the rectangle's origin {x,
  // y} at {x + width, y}. The positive angle looks clockwise where y grows downwards.
  CGContextTranslateCTM(context, rect.origin.x + rect.origin.y + rect.size.width,
                        rect.origin.y - rect.origin.x);
  CGContextRotateCTM(context, DegreesToRadians(90));
}

void CGContextRotateCCW(CGContextRef context, CGRect rect) {
  // The turn sends {a, b} to {b, -a}, and the shift puts the origin {x, y} at {x, y + height}.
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
  // In the unit space an oval measures 1 x 1, and the sides are counted in ovals: 100 x 60 with
  // ovals of 20 x 10 gives 5 and 6. With radius 1 a corner then reaches 20 across and 10 up once
  // it is scaled back, so the oval sizes act as corner radii.
  const CGFloat fw = CGRectGetWidth(rect) / ovalWidth, fh = CGRectGetHeight(rect) / ovalHeight;
  CGMutablePathRef unit = CGPathCreateMutable();
  // Starting halfway along a side gives the first corner a straight run to begin from and lets all
  // four be made alike.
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
  // The outline joins whatever path the context already holds, and the fill paints all of it and
  // then clears it. Callers with a path under way must begin a new one first.
  CGContextAddRoundedRect(context, rect, ovalWidth, ovalHeight);
  CGContextFillPath(context);
}

void CGContextStrokeRoundedRect(CGContextRef context, CGRect rect, CGFloat ovalWidth,
                                CGFloat ovalHeight) {
  CGContextAddRoundedRect(context, rect, ovalWidth, ovalHeight);
  CGContextStrokePath(context);
}

void CGContextAddOvalToPath(CGContextRef context, CGRect rect) {
  // Drops any path under way, unlike CGContextAddRoundedRect, which adds to it.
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
  // The angles follow QuickDraw, with 0 at the top and positive arcs clockwise, while CGPathAddArc
  // counts from the x axis the other way; hence the subtraction from 90. Both branches order the
  // ends so that the angle increases: start 0 with arc 90 runs from 0 to 90, and arc -90 runs from
  // 90 to 180.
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
  // Joins the arc to the current point if there is one. CGContextFillArc relies on this, and
  // CGContextStrokeArc begins an empty path so that no line leads to its arc.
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
  // The tip of the wedge; closing the path draws the second straight side back to it.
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
  // Flips about the middle of rect, so the image stays in its place but comes out upright in a
  // context whose y grows downwards.
  CGContextFlipVertically(context, rect);
  CGContextDrawImage(context, rect, image);
  CGContextRestoreGState(context);
}

void CGContextFillRectWithPattern(CGContextRef context, CGRect rect, CGSize tileSize,
                                  CGImageRef image) {
  CGContextSaveGState(context);
  // CGContextDrawTiledImage covers the whole clip area, so the clip is what confines the tiles to
  // rect. They are laid out from its origin, so the pattern moves with the rectangle.
  CGContextClipToRect(context, rect);
  CGContextDrawTiledImage(context, CGRectMake(rect.origin, tileSize), image);
  CGContextRestoreGState(context);
}

void CGContextFillRectWithPattern(CGContextRef context, CGRect rect, CGImageRef image) {
  // One image pixel becomes one unit of the context's coordinates.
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
  // An exception ends here with a line of diagnostics, so the caller goes on without the gradient.
  try {
    CGGradientRef gradient = MakeGradient(startColour, endColour);
    if (!gradient) return;
    // With options 0 nothing is painted before the start point or after the end point.
    CGContextDrawLinearGradient(context, gradient, startPoint, endPoint, 0);
    CGGradientRelease(gradient);
  } catch (const std::exception &e) {
    diagnostics::OutputFormat("CGContextDrawRGBGradient%s:%p", e.what(), static_cast<const void *>(&e));
  }
}

void CGContextDrawRGBGradient(CGContextRef context, bool horizontal,
                              ATSURGBAlphaColor startColour, ATSURGBAlphaColor endColour,
                              CGRect rect) {
  // Only one coordinate differs between the two points, which sets the direction. Across it the
  // gradient runs on without limit, so callers clip first, as CGContextFillRectWithGradient and
  // CGRectDraw do.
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
  // The circle is centred on rect.origin, with the shorter side as its radius. The option goes on
  // painting the outer colour beyond it, so only the caller's clip bounds the result.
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
  // The context's state holds its own reference to the colour, so this one is no longer needed.
  CGColorRelease(color);
}

}

// Draws the fill or gradient first and the border over it, all inside one transparency layer. The
// saved state keeps the shadows, clips and colours set here from reaching the caller.
void CGRectDraw(CGContextRef context, CGRect rect, const CGRectBlendingOptions &o) {
  CGContextSaveGState(context);
  if (o.shadowBlur > 0) SetShadow(context, o.shadowOffset, o.shadowBlur, o.shadowColor);
  // The outer shadow is set before the layer begins, so it falls once from the finished whole and
  // not separately from fill and border. Beginning a layer also turns shadows off inside it.
  CGContextBeginTransparencyLayer(context, nullptr);
  // Set inside the layer, this shadow applies to the shapes drawn there one by one.
  if (o.innerShadowBlur > 0)
    SetShadow(context, o.innerShadowOffset, o.innerShadowBlur, o.innerShadowColor);
  const bool rounded = o.cornerRadius > 0;
  if (o.gradient) {
    // The lighter colour goes to the minimum y edge, which is the top where y grows downwards. An
    // amount of 0.1 on a component of 0.5 gives 0.6 and 0.4.
    const ATSURGBAlphaColor light = CGRGBColorAdjustValues(o.fillColor, o.gradientAmount);
    const ATSURGBAlphaColor dark = CGRGBColorAdjustValues(o.fillColor, -o.gradientAmount);
    if (rounded) {
      CGContextBeginPath(context);
      CGContextAddRoundedRect(context, rect, o.cornerRadius, o.cornerRadius, 1);
      // A gradient paints without an outline of its own, so the clip gives it the rounded shape.
      // The clip holds until the layer ends and so bounds the border too.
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
    // Positive values move the border's centre line inwards, negative ones outwards. A border 4
    // wide uses 2 or -2, which puts one of its sides on the edge of rect; widths up to 1 use 0 or
    // -1 and avoid the half unit.
    if (o.borderWidth <= 1)
      inset = o.insetBorder ? 0 : -1;
    else
      inset = o.insetBorder ? o.borderWidth / 2 : -o.borderWidth / 2;
    const CGRect border = ::CGRectInset(rect, inset, inset);
    if (rounded) {
      // CGContextStrokeRoundedRect adds to the current path, so anything left in it would be
      // stroked as well.
      CGContextBeginPath(context);
      CGContextStrokeRoundedRect(context, border, o.cornerRadius, o.cornerRadius);
    } else {
      CGContextClipToRect(context, border);
      CGContextStrokeRect(context, border);
    }
  }
  // The layer is composited here and the outer shadow falls now. It must end before the state is
  // restored, since the two are nested.
  CGContextEndTransparencyLayer(context);
  CGContextRestoreGState(context);
}

}  // namespace CGUtilities
