#pragma once

// Drawing contexts with the platform's imaging model: the current transform
// (CTM) applies when a point is added to the path; the path is not part of the
// graphics state; saving and restoring the state covers the CTM, clip, colours,
// alpha, line attributes, antialiasing, blend mode, interpolation and shadow.
// Shadow offset and blur are in the context's base space, untouched by the CTM.

#include <CoreGraphics/CGAffineTransform.h>
#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGGradient.h>
#include <CoreGraphics/CGImage.h>
#include <CoreGraphics/CGPath.h>

typedef struct CGContext *CGContextRef;

CFTypeID CGContextGetTypeID();

typedef enum : int32_t { kCGLineCapButt, kCGLineCapRound, kCGLineCapSquare } CGLineCap;
typedef enum : int32_t { kCGLineJoinMiter, kCGLineJoinRound, kCGLineJoinBevel } CGLineJoin;

typedef enum : int32_t {
  kCGPathFill,
  kCGPathEOFill,
  kCGPathStroke,
  kCGPathFillStroke,
  kCGPathEOFillStroke,
} CGPathDrawingMode;

typedef enum : int32_t {
  kCGInterpolationDefault = 0,
  kCGInterpolationNone = 1,
  kCGInterpolationLow = 2,
  kCGInterpolationMedium = 4,
  kCGInterpolationHigh = 3,
} CGInterpolationQuality;

typedef enum : int32_t {
  kCGBlendModeNormal,
  kCGBlendModeMultiply,
  kCGBlendModeScreen,
  kCGBlendModeOverlay,
  kCGBlendModeDarken,
  kCGBlendModeLighten,
  kCGBlendModeColorDodge,
  kCGBlendModeColorBurn,
  kCGBlendModeSoftLight,
  kCGBlendModeHardLight,
  kCGBlendModeDifference,
  kCGBlendModeExclusion,
  kCGBlendModeHue,
  kCGBlendModeSaturation,
  kCGBlendModeColor,
  kCGBlendModeLuminosity,
  kCGBlendModeClear,
  kCGBlendModeCopy,
  kCGBlendModeSourceIn,
  kCGBlendModeSourceOut,
  kCGBlendModeSourceAtop,
  kCGBlendModeDestinationOver,
  kCGBlendModeDestinationIn,
  kCGBlendModeDestinationOut,
  kCGBlendModeDestinationAtop,
  kCGBlendModeXOR,
  kCGBlendModePlusDarker,
  kCGBlendModePlusLighter,
} CGBlendMode;

CGContextRef CGContextRetain(CGContextRef context);
void CGContextRelease(CGContextRef context);
// Pending drawing reaches the context's destination (caller pixel buffers are
// always up to date after each drawing call; this is for symmetry).
void CGContextFlush(CGContextRef context);
void CGContextSynchronize(CGContextRef context);

// Graphics state.
void CGContextSaveGState(CGContextRef context);
void CGContextRestoreGState(CGContextRef context);

void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy);
void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty);
void CGContextRotateCTM(CGContextRef context, CGFloat angle);
void CGContextConcatCTM(CGContextRef context, CGAffineTransform transform);
CGAffineTransform CGContextGetCTM(CGContextRef context);
CGPoint CGContextConvertPointToDeviceSpace(CGContextRef context, CGPoint point);
CGPoint CGContextConvertPointToUserSpace(CGContextRef context, CGPoint point);
CGRect CGContextConvertRectToDeviceSpace(CGContextRef context, CGRect rect);
CGRect CGContextConvertRectToUserSpace(CGContextRef context, CGRect rect);

void CGContextSetLineWidth(CGContextRef context, CGFloat width);
void CGContextSetLineCap(CGContextRef context, CGLineCap cap);
void CGContextSetLineJoin(CGContextRef context, CGLineJoin join);
void CGContextSetMiterLimit(CGContextRef context, CGFloat limit);
void CGContextSetLineDash(CGContextRef context, CGFloat phase, const CGFloat *lengths,
                          size_t count);
void CGContextSetFlatness(CGContextRef context, CGFloat flatness);
void CGContextSetAlpha(CGContextRef context, CGFloat alpha);
void CGContextSetBlendMode(CGContextRef context, CGBlendMode mode);
void CGContextSetShouldAntialias(CGContextRef context, bool shouldAntialias);
void CGContextSetAllowsAntialiasing(CGContextRef context, bool allowsAntialiasing);
void CGContextSetInterpolationQuality(CGContextRef context, CGInterpolationQuality quality);
CGInterpolationQuality CGContextGetInterpolationQuality(CGContextRef context);
void CGContextSetShouldSmoothFonts(CGContextRef context, bool shouldSmoothFonts);

// Colours.
void CGContextSetFillColorWithColor(CGContextRef context, CGColorRef color);
void CGContextSetStrokeColorWithColor(CGContextRef context, CGColorRef color);
void CGContextSetRGBFillColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue,
                              CGFloat alpha);
void CGContextSetRGBStrokeColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue,
                                CGFloat alpha);
void CGContextSetGrayFillColor(CGContextRef context, CGFloat gray, CGFloat alpha);
void CGContextSetGrayStrokeColor(CGContextRef context, CGFloat gray, CGFloat alpha);

// A shadow under everything drawn after it: offset and blur in base space. A
// nil colour, or a zero offset with zero blur, draws no shadow.
void CGContextSetShadowWithColor(CGContextRef context, CGSize offset, CGFloat blur,
                                 CGColorRef color);
// The same with the default shadow colour (black at one third alpha).
void CGContextSetShadow(CGContextRef context, CGSize offset, CGFloat blur);

// Path construction (points go through the CTM as they are added).
void CGContextBeginPath(CGContextRef context);
void CGContextMoveToPoint(CGContextRef context, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(CGContextRef context, CGFloat x, CGFloat y);
void CGContextAddCurveToPoint(CGContextRef context, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x,
                              CGFloat cp2y, CGFloat x, CGFloat y);
void CGContextAddQuadCurveToPoint(CGContextRef context, CGFloat cpx, CGFloat cpy, CGFloat x,
                                  CGFloat y);
void CGContextClosePath(CGContextRef context);
void CGContextAddRect(CGContextRef context, CGRect rect);
void CGContextAddRects(CGContextRef context, const CGRect *rects, size_t count);
void CGContextAddLines(CGContextRef context, const CGPoint *points, size_t count);
void CGContextAddEllipseInRect(CGContextRef context, CGRect rect);
void CGContextAddArc(CGContextRef context, CGFloat x, CGFloat y, CGFloat radius,
                     CGFloat startAngle, CGFloat endAngle, int clockwise);
void CGContextAddArcToPoint(CGContextRef context, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2,
                            CGFloat radius);
void CGContextAddPath(CGContextRef context, CGPathRef path);
bool CGContextIsPathEmpty(CGContextRef context);
CGPoint CGContextGetPathCurrentPoint(CGContextRef context);
CGRect CGContextGetPathBoundingBox(CGContextRef context);
// A copy of the current path in user space.
CGPathRef CGContextCopyPath(CGContextRef context);

// Painting. Fills and strokes consume the current path.
void CGContextDrawPath(CGContextRef context, CGPathDrawingMode mode);
void CGContextFillPath(CGContextRef context);
void CGContextEOFillPath(CGContextRef context);
void CGContextStrokePath(CGContextRef context);
void CGContextFillRect(CGContextRef context, CGRect rect);
void CGContextFillRects(CGContextRef context, const CGRect *rects, size_t count);
void CGContextStrokeRect(CGContextRef context, CGRect rect);
void CGContextStrokeRectWithWidth(CGContextRef context, CGRect rect, CGFloat width);
void CGContextFillEllipseInRect(CGContextRef context, CGRect rect);
void CGContextStrokeEllipseInRect(CGContextRef context, CGRect rect);
void CGContextStrokeLineSegments(CGContextRef context, const CGPoint *points, size_t count);
// Makes the rect transparent (within the clip), whatever the blend mode.
void CGContextClearRect(CGContextRef context, CGRect rect);

// Clipping (intersects with the current clip; part of the graphics state).
void CGContextClip(CGContextRef context);
void CGContextEOClip(CGContextRef context);
void CGContextClipToRect(CGContextRef context, CGRect rect);
void CGContextClipToRects(CGContextRef context, const CGRect *rects, size_t count);
// Clips to rect through the mask: an image mask paints where its samples are 0,
// a grey image uses its samples as coverage, an image with alpha its alpha.
void CGContextClipToMask(CGContextRef context, CGRect rect, CGImageRef mask);
CGRect CGContextGetClipBoundingBox(CGContextRef context);

// Images: drawn upright in y-up space with the top row at rect's max y. An
// image mask paints the fill colour through its samples.
void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image);
// Tiles the image over the clip, one tile of rect's size at rect's origin.
void CGContextDrawTiledImage(CGContextRef context, CGRect rect, CGImageRef image);

// Gradients fill the clip.
void CGContextDrawLinearGradient(CGContextRef context, CGGradientRef gradient, CGPoint start,
                                 CGPoint end, uint32_t options);
void CGContextDrawRadialGradient(CGContextRef context, CGGradientRef gradient,
                                 CGPoint startCenter, CGFloat startRadius, CGPoint endCenter,
                                 CGFloat endRadius, uint32_t options);

// Transparency layers: everything drawn until the end is composited as one
// image with the alpha, blend mode and shadow in force at the beginning. Inside
// the layer alpha is 1, the shadow is off and the blend mode is normal.
void CGContextBeginTransparencyLayer(CGContextRef context, const void *auxiliaryInfo);
void CGContextBeginTransparencyLayerWithRect(CGContextRef context, CGRect rect,
                                             const void *auxiliaryInfo);
void CGContextEndTransparencyLayer(CGContextRef context);
