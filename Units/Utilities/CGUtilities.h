#pragma once

// Geometry, colour records, off-screen compositing and shape drawing on top of
// the drawing layer. The geometry routines keep their historical contracts,
// odd ones included (CGRectSetMidX adds the half width, CGRectCenterX offsets
// from the rectangle's own x): callers depend on them. Values turned into whole
// numbers are truncated toward zero, never rounded.

#include <CoreGraphics/CGQuickDraw.h>
#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>

#include "ShortString.h"

// Four single-precision components, never clamped by these routines.
struct ATSURGBAlphaColor {
  float red = 0;
  float green = 0;
  float blue = 0;
  float alpha = 0;
};

typedef enum : uint32_t {
  kCGCompositingOptionFlipVertically = 1 << 0,
  kCGCompositingOptionCocoaContext = 1 << 1,
  kCGCompositingOptionUIKitContext = 1 << 2,  // no effect on this platform
  kCGCompositingOptionRetinaCompatible = 1 << 3,
} CGCompositingOption;
typedef uint32_t CGCompositingOptions;

// Filled by CGContextBeginCompositing, read by CGContextEndCompositing.
struct CGCompositingContext {
  CGContextRef context = nullptr;  // nullptr when no bitmap could be made
  CGSize size{0, 0};               // pixels after the backing scale, not truncated
  CGRect bounds{{0, 0}, {0, 0}};   // (0, 0, size)
  CGCompositingOptions options = 0;
};

// The style of CGRectDraw.
struct CGRectBlendingOptions {
  CGSize shadowOffset{3, -3};
  CGFloat shadowBlur = 3;
  ATSURGBAlphaColor shadowColor{0, 0, 0, 0.5f};
  CGSize innerShadowOffset{0, 0};
  CGFloat innerShadowBlur = 0;
  ATSURGBAlphaColor innerShadowColor{0, 0, 0, 0};
  bool gradient = false;
  CGFloat gradientAmount = 0.2;
  bool flag = false;  // read by nothing
  CGFloat cornerRadius = 0;
  CGFloat borderWidth = 0;
  bool insetBorder = true;
  ATSURGBAlphaColor fillColor{0, 0, 0, 0};
  ATSURGBAlphaColor borderColor{0, 0, 0, 0};
};

namespace CGUtilities {

// The backing scale of compositing without the Retina option.
constexpr CGFloat defaultbackingScaleFactor = 1.0;

// ---- Makers, tests and conversions --------------------------------------------
using ::CGPointMake;
using ::CGRectMake;
using ::CGSizeMake;
CGSize CGSizeMake(CGFloat v);
CGRect CGRectMake();
CGRect CGRectMake(CGPoint point, CGSize size);
CGRect CGRectMake(CGSize size);
CGRect CGRectMake(CGPoint point);
CGSize CGImageGetSize(CGImageRef image);
bool CGPointCompare(CGPoint a, CGPoint b);
bool CGPointIsEqual(CGPoint a, CGPoint b);
bool CGSizeCompare(CGSize a, CGSize b);
bool CGRectCompare(CGRect a, CGRect b);
bool CGPointIsZero(CGPoint p);
// True only when both the width and the height are 0 or less.
bool CGSizeIsEmpty(CGSize s);
CGFloat DegreesToRadians(CGFloat degrees);
CGFloat RadiansToDegrees(CGFloat radians);

// ---- Point and size arithmetic ------------------------------------------------
CGPoint CGPointAdd(CGPoint p, CGPoint q);
CGPoint CGPointAdd(CGPoint p, CGFloat dx, CGFloat dy);
CGPoint CGPointAdd(CGPoint p, CGFloat d);
CGPoint CGPointOffset(CGPoint p, CGFloat dx, CGFloat dy);
CGPoint CGPointSubtract(CGPoint p, CGPoint q);
CGPoint CGPointSubtract(CGPoint p, CGFloat dx, CGFloat dy);
CGPoint CGPointInvert(CGPoint p);
CGSize CGSizeAddSize(CGSize s, CGSize t);
CGSize CGSizeAdd(CGSize s, CGFloat dw, CGFloat dh);
CGSize CGSizeAdd(CGSize s, CGFloat d);
CGSize CGSizeSubtract(CGSize s, CGSize t);
CGSize CGSizeInset(CGSize s, CGFloat dx, CGFloat dy);
CGSize CGSizeInvert(CGSize s);
// City-block distance of the truncated differences, less one.
int32_t CGPointDistanceBetweenPoints(CGPoint a, CGPoint b);

// ---- Truncation ------------------------------------------------------------------
CGSize CGSizeTruncate(CGSize s);
CGPoint CGPointTruncate(CGPoint p);
CGRect CGRectTruncate(CGRect r);

// ---- Rectangle parts and setters --------------------------------------------------
CGPoint CGRectGetMidPoint(CGRect r);
CGPoint CGRectGetMinPoint(CGRect r);
CGPoint CGRectGetMaxPoint(CGRect r);
CGPoint CGRectCenter(CGRect r);
CGPoint CGPointCenter(CGPoint p, CGRect r);
CGPoint CGPointCenterX(CGPoint p, CGRect r);
CGPoint CGPointCenterY(CGPoint p, CGRect r);
void CGRectSetMidX(CGRect &r, CGFloat v);
void CGRectSetMidY(CGRect &r, CGFloat v);
void CGRectSetMaxX(CGRect &r, CGFloat v);
void CGRectSetMaxY(CGRect &r, CGFloat v);
bool CGRectContainsPointX(CGRect r, CGPoint p);
bool CGRectContainsPointY(CGRect r, CGPoint p);
CGRect CGRectZeroOrigin(CGRect r);
using ::CGRectInset;
CGRect CGRectInset(CGRect r, CGFloat fraction);
CGRect CGRectExpand(CGRect r, CGRect other);
int32_t CGRectGetEdgeAtPoint(CGRect r, CGPoint p, int32_t margin);

// ---- Centring, scaling, flipping, clipping, constraining --------------------------
CGRect CGRectCenterX(CGRect r, CGRect bounds);
CGRect CGRectCenterY(CGRect r, CGRect bounds);
CGRect CGRectCenter(CGRect r, CGRect bounds);
CGRect CGRectScaleToHeight(CGSize s, CGSize m, CGRect r);
CGRect CGRectScaleToWidth(CGSize s, CGSize m, CGRect r);
CGRect CGRectScaleToFit(CGSize s, CGSize m, CGRect r);
CGRect CGRectScaleToFit(CGRect a, CGRect b);
CGSize CGSizeScaleToFit(CGSize s, CGSize m);
CGRect CGRectScaleToFill(CGSize s, CGSize m, CGRect r);
CGRect CGRectScaleToFill(CGSize s, CGSize m);
CGRect CGRectScaleToFill(CGSize s, CGRect rect);
CGSize CGSizeScaleToFill(CGSize s, CGSize m);
CGRect CGRectScale(CGSize s, CGSize m, CGRect r);
CGRect CGRectScale(CGSize s, CGSize m);
CGRect CGRectScale(CGRect a, CGRect b);
CGRect CGRectScale(CGSize s, CGRect rect);
CGSize CGSizeScale(CGSize s, CGSize m);
CGRect CGRectFlipVertically(CGRect r, CGRect frame);
CGRect CGRectFlipVertically(CGRect r);
CGRect CGRectClipRect(CGRect r, CGRect bounds);
CGRect CGRectConstrainX(bool resize, CGRect r, CGRect bounds);
CGRect CGRectConstrainY(bool resize, CGRect r, CGRect bounds);
CGRect CGRectConstrain(CGRect r, CGRect bounds);

// ---- QuickDraw conversions --------------------------------------------------------
CGPoint QDPointToCG(Point p);
CGRect QDRectToCG(Rect r);
// Each coordinate keeps the low 16 bits of its truncated value.
Rect CGRectToQD(CGRect r);
Point CGPointToQD(CGPoint p);

// ---- Debug text -----------------------------------------------------------------
ShortString CGPointString(CGPoint p);
ShortString CGSizeString(CGSize s);
ShortString CGRectString(CGRect r);
ShortString CGStr(CGPoint p);
ShortString CGStr(CGSize s);
ShortString CGStr(CGRect r);
void CGPointShow(CGPoint p);
void CGSizeShow(CGSize s);
void CGRectShow(CGRect r);
void CGShow(CGPoint p);
void CGShow(CGSize s);
void CGShow(CGRect r);
void QDRectShow(Rect r);

// ---- Colour records --------------------------------------------------------------
ATSURGBAlphaColor CGRGBColorMake(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
ATSURGBAlphaColor CGRGBColorMake(CGFloat grey);
ATSURGBAlphaColor CGRGBColorMake(CGFloat grey, CGFloat alpha);
ATSURGBAlphaColor CGRGBColorAdjustValues(ATSURGBAlphaColor c, CGFloat amount);
ATSURGBAlphaColor CGRGBColorAdjustAlpha(ATSURGBAlphaColor c, CGFloat amount);
ATSURGBAlphaColor CGRGBColorSetAlpha(ATSURGBAlphaColor c, CGFloat alpha);
CGFloat CGRGBColorGetLuminosity(ATSURGBAlphaColor c);
bool CGRGBColorCompare(ATSURGBAlphaColor a, ATSURGBAlphaColor b);
// A new device RGB colour owned by the caller.
CGColorRef CGColorCreateRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CGColorRef CGColorCreateRGB(ATSURGBAlphaColor c);
// Opaque black for any colour without exactly four components.
ATSURGBAlphaColor CGColorGetRGBA(CGColorRef color);
void CGConvertRGBColorToCGRGB(RGBColor rgb, CGFloat alpha, ATSURGBAlphaColor &c);
ATSURGBAlphaColor CGConvertRGBColorToCGRGB(RGBColor rgb, CGFloat alpha);
using ::CGContextSetRGBFillColor;
using ::CGContextSetRGBStrokeColor;
void CGContextSetRGBFillColor(CGContextRef context, ATSURGBAlphaColor c);
void CGContextSetRGBStrokeColor(CGContextRef context, ATSURGBAlphaColor c);
void CGRGBColorShow(ATSURGBAlphaColor c);
void CGShow(ATSURGBAlphaColor c);
void RGBColorShow(RGBColor rgb);

// ---- Bitmap and compositing contexts ----------------------------------------------
// 8-bit RGBA, premultiplied alpha last, rows of 4 x width bytes, device RGB;
// width and height are the size truncated. nullptr for an empty size.
using ::CGBitmapContextCreate;
CGContextRef CGBitmapContextCreate(CGSize size);
// The same on a buffer allocated with malloc and handed back in buffer; the
// caller frees it after releasing the context. On failure buffer is nullptr.
CGContextRef CGBitmapContextCreate(CGSize size, void *&buffer);
bool CGContextBeginCompositing(CGRect rect, CGCompositingOptions options,
                               CGCompositingContext &compositing);
bool CGContextBeginCompositing(CGSize size, CGCompositingOptions options,
                               CGCompositingContext &compositing);
// A new image of the drawing, owned by the caller; releases the bitmap context.
CGImageRef CGContextEndCompositing(CGCompositingContext &compositing);

// ---- Context transforms -----------------------------------------------------------
void CGContextFlipVertically(CGContextRef context, CGRect rect);
void CGContextRotateCW(CGContextRef context, CGRect rect);
void CGContextRotateCCW(CGContextRef context, CGRect rect);
void CGContextClearShadow(CGContextRef context);

// ---- Paths and shapes -------------------------------------------------------------
void CGContextAddRoundedRect(CGContextRef context, CGRect rect, CGFloat ovalWidth,
                             CGFloat ovalHeight, CGFloat radius);
void CGContextAddRoundedRect(CGContextRef context, CGRect rect, CGFloat ovalWidth,
                             CGFloat ovalHeight);
void CGContextAddRoundedRect(CGContextRef context, CGRect rect, CGFloat oval);
void CGContextFillRoundedRect(CGContextRef context, CGRect rect, CGFloat ovalWidth,
                              CGFloat ovalHeight);
void CGContextStrokeRoundedRect(CGContextRef context, CGRect rect, CGFloat ovalWidth,
                                CGFloat ovalHeight);
void CGContextAddOvalToPath(CGContextRef context, CGRect rect);
void CGContextFillOval(CGContextRef context, CGRect rect);
void CGContextStrokeOval(CGContextRef context, CGRect rect);
// Angles in whole degrees, 0 at 12 o'clock, growing clockwise (unflipped).
void CGContextPathForArc(CGContextRef context, CGRect rect, int32_t startAngle, int32_t arcAngle);
void CGContextStrokeArc(CGContextRef context, CGRect rect, int32_t startAngle, int32_t arcAngle);
void CGContextFillArc(CGContextRef context, CGRect rect, int32_t startAngle, int32_t arcAngle);
// Leaves antialiasing switched on afterwards.
void CGContextStrokePlainRect(CGContextRef context, CGRect rect);

// ---- Fills and images -------------------------------------------------------------
void CGContextDrawFlippedImage(CGContextRef context, CGRect rect, CGImageRef image);
void CGContextFillRectWithPattern(CGContextRef context, CGRect rect, CGSize tileSize,
                                  CGImageRef image);
void CGContextFillRectWithPattern(CGContextRef context, CGRect rect, CGImageRef image);

// ---- Gradients (device RGB, two colours at 0 and 1) --------------------------------
void CGContextDrawRGBGradient(CGContextRef context, ATSURGBAlphaColor startColour,
                              ATSURGBAlphaColor endColour, CGPoint startPoint, CGPoint endPoint);
void CGContextDrawRGBGradient(CGContextRef context, bool horizontal,
                              ATSURGBAlphaColor startColour, ATSURGBAlphaColor endColour,
                              CGRect rect);
void CGContextFillRectWithGradient(CGContextRef context, bool horizontal,
                                   ATSURGBAlphaColor startColour, ATSURGBAlphaColor endColour,
                                   CGRect rect);
void CGContextDrawRadialRGBGradient(CGContextRef context, ATSURGBAlphaColor innerColour,
                                    ATSURGBAlphaColor outerColour, CGRect rect);

// ---- Styled rectangle -------------------------------------------------------------
CGRectBlendingOptions CGRectBlendingDefaultOptions();
void CGRectDraw(CGContextRef context, CGRect rect, const CGRectBlendingOptions &options);

}
