#pragma once

// Geometry, colour records, off-screen compositing and shape drawing on top of
// the drawing layer. The geometry routines keep their historical contracts,
// odd ones included (CGRectSetMidX adds the half width, CGRectCenterX offsets
// from the rectangle's own x): callers depend on them. Values turned into whole
// numbers are truncated toward zero, never rounded.

#include <Carbon/Files.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGQuickDraw.h>
#include <CoreGraphics/CoreGraphics.h>
#include <LaunchServices/IconServices.h>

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

typedef enum : uint32_t {
  kCGTextOptionShadow = 1 << 0,
  kCGTextOptionCenter = 1 << 1,  // both centring options
  kCGTextOptionCenterHorizontally = 1 << 2,
  kCGTextOptionCenterVertically = 1 << 3,
  kCGTextOptionRotateClockwise = 1 << 4,
  kCGTextOptionRotateCounterClockwise = 1 << 5,
  kCGTextOptionFlipVertically = 1 << 6,
} CGTextOption;
typedef uint32_t CGTextOptions;

class CIFilter;
class CIImage;
class NSColor;
class NSDictionary;
class NSFont;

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
// Writes "{location, length}" as one line.
void CFRangeShow(CFRange range);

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
// From a colour object: white spaces set the white value three times, RGB
// spaces their components; any other space leaves the context's colour.
void CGContextSetRGBFillColor(CGContextRef context, NSColor *color);
void CGContextSetRGBStrokeColor(CGContextRef context, NSColor *color);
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

// ---- Cocoa bridge: a Cocoa graphics context pushed onto a Quartz context ----------
// Every open is paired with a close on the same context, last opened first closed.
void NSGraphicsContextOpenCGContext(bool flipped, CGContextRef context);
void NSGraphicsContextOpenCGContext(CGContextRef context);  // flipped
// Pops it again: the context that was current before the open is current again
// (none, when none was).
void NSGraphicsContextCloseCGContext(CGContextRef context);
void CGContextOpenCocoaContext(CGContextRef context);  // flipped
void CGContextOpenCocoaContext(CGContextRef context, bool flipped);
void CGContextCloseCocoaContext(CGContextRef context);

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

// ---- Text ---------------------------------------------------------------------------
// Text goes through a flipped Cocoa context pushed for the call: in an unflipped
// context pass kCGTextOptionFlipVertically for upright text.
void CGContextDrawText(CGContextRef context, CGRect rect, CFStringRef text);
// font nullptr: the system font of 12 points; colour nullptr: black.
void CGContextDrawText(CGContextRef context, CGRect rect, CFStringRef text, NSFont *font,
                       NSColor *colour, CGTextOptions options);
void CGContextDrawTextBox(CGContextRef context, CGRect rect, CFStringRef text,
                          NSDictionary *attributes);
// Rich text from RTF data, wrapped at rect's width, clipped to it and standing
// upright as an image drawn into rect would; nothing for data that is not RTF.
void CGContextDrawTextBoxWithRTF(CGContextRef context, CGRect rect, CFDataRef rtfData);
// The same from RTFD data (the rich text it carries); the selected range
// (UTF-16 positions) is shown with the selection's background.
void CGContextDrawTextBoxWithRTFD(CGContextRef context, CGRect rect, CFDataRef rtfdData,
                                  CFRange selectedRange);
void CGContextDrawTextBoxWithRTFD(CGContextRef context, CGRect rect, CFDataRef rtfdData);
// The bounding size for (width, 2147483647) without drawing options: one line.
CGSize CGContextGetTextSizeWithAttributes(CFStringRef text, CGFloat width, NSDictionary *attributes);
CGSize CGContextGetTextSize(CFStringRef text, CGFloat width, NSFont *font, bool shadow);
CGSize CGContextGetTextSize(CFStringRef text, NSFont *font, bool shadow);
CGFloat CGContextGetTextWidth(CFStringRef text, NSFont *font);

// ---- Images --------------------------------------------------------------------------
// Every image and data object returned is new and owned by the caller.
CGImageRef CGImageCreateWithURL(CFURLRef url);
CGImageRef CGImageCreateWithPath(CFStringRef path);
CGImageRef CGImageCreateWithFSRef(const FSRef &ref);
CGImageRef CGImageCreateWithData(CFDataRef data);
CGImageRef CGImageCreateWithBytes(const void *bytes, size_t length);
// A memory block of the layer's kind (ToolboxAll::NewPtr, FSReadDataFork,
// CGImageCopyBytes), which knows its length.
CGImageRef CGImageCreateWithBytes(const void *bytes);
// The image of the file name inside the main bundle's resources folder.
CGImageRef CGImageLoadFromResource(CFStringRef name);
CGImageRef CGImageLoadFromResource(const ShortString &name);
// The main bundle's resource of that name (no type) in the sub-folder.
CGImageRef CGImageLoadFromResource(const ShortString &name, const ShortString &subfolder);
// The image encoded as one image of the type ("public.png", ...); nullptr
// without an encoder for the type (nullptr type included) or when encoding fails.
CFDataRef CGImageCopyData(CGImageRef image, CFStringRef type);
// The encoded bytes in a new memory block of the layer's kind (release it with
// ToolboxAll::DisposePtr; FSWriteDataFork writes it); nullptr when
// CGImageCopyData gives nothing.
void *CGImageCopyBytes(CGImageRef image, CFStringRef type);
// The raw pixel bytes in the image's own layout in a new block of that kind.
void *CGImageCopyBytes(CGImageRef image);
// Encodes by the path's extension ("png", "tiff", "jpg", exactly) and writes
// atomically through the layer's one writer (the file's mode and attributes
// stay, a symbolic link is followed): 0 after a write, -1 when nothing could
// be encoded (no file is touched), the error number (negative) when the write
// failed.
int32_t CGImageSaveToFile(CGImageRef image, CFStringRef path);
// Writes the file's data fork (FSWriteDataFork): the reference still names
// the file afterwards.
int32_t CGImageSaveToFile(CGImageRef image, const FSRef &ref);
// Creates the file name in the folder and saves into it; a failure to create
// answers that error code. The image is encoded first: when that fails no
// file is created.
int32_t CGImageSaveToFile(CGImageRef image, const FSRef &folderRef, CFStringRef name);
CGImageRef CGImageConvertType(CGImageRef image, CFStringRef type);
// The image drawn into a new cleared bitmap of the size; nullptr for a nullptr
// image or a width or height of 0 or less. When no bitmap can be made, the
// source image with a reference of its own.
CGImageRef CGImageCreateCopyWithSize(CGImageRef image, CGSize size);
// The icon drawn centred into an image of the size.
CGImageRef CGImageCreateWithIcon(IconRef icon, CGSize size, bool flipped);
// The filter's output is drawn through a flip of its own (for flipped bitmaps):
// with flip the result stands upright, without it upside down.
CGImageRef CGImageCopyWithFilter(CGImageRef image, CIFilter *filter, bool flip);
CGImageRef CGImageCopyWithFilter(CGImageRef image, CIFilter *filter);

// ---- Icons and Core Image -----------------------------------------------------------
// transform: 0 none, 1 disabled, 2 offline, 3 open, 0x4000 selected (or-ed).
void CGContextDrawIcon(CGContextRef context, CGRect rect, IconRef icon, bool flip, int16_t transform);
void CGContextDrawIcon(CGContextRef context, CGRect rect, IconRef icon, bool flip);
void CGContextDrawIcon(CGContextRef context, CGRect rect, IconRef icon);
// Draws the icon only when its picture at the size is decoded already, so
// that the caller's thread never decodes one; false when nothing was drawn.
bool CGContextDrawIconIfDecoded(CGContextRef context, CGRect rect, IconRef icon, bool flip);
// Decodes the icon's picture for the size, for drawing it later (on another
// thread, say) without decoding; false when there is none.
bool CGIconDecode(IconRef icon, CGSize size);
void CGContextDrawCIImage(CGContextRef context, CGPoint point, CGRect fromRect, CIImage *image);
void CGContextDrawCIImage(CGContextRef context, CGRect rect, CIImage *image);

}
