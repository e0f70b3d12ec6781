#pragma once

// Immutable, reference-counted images. Pixel rows are stored top row first;
// drawn into a context, an image stands upright in a y-up coordinate space
// (and upside down in a flipped one).

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreGraphics/CGGeometry.h>

typedef struct CGImage *CGImageRef;

CFTypeID CGImageGetTypeID();

typedef enum : uint32_t {
  kCGImageAlphaNone,
  kCGImageAlphaPremultipliedLast,
  kCGImageAlphaPremultipliedFirst,
  kCGImageAlphaLast,
  kCGImageAlphaFirst,
  kCGImageAlphaNoneSkipLast,
  kCGImageAlphaNoneSkipFirst,
  kCGImageAlphaOnly,
} CGImageAlphaInfo;

// Bitmap layout flags; combined with a CGImageAlphaInfo by bitwise or.
typedef uint32_t CGBitmapInfo;
constexpr uint32_t kCGBitmapAlphaInfoMask = 0x1F;
constexpr uint32_t kCGBitmapFloatComponents = 1 << 8;
constexpr uint32_t kCGBitmapByteOrderMask = 0x7000;
constexpr uint32_t kCGBitmapByteOrderDefault = 0 << 12;
constexpr uint32_t kCGBitmapByteOrder16Little = 1 << 12;
constexpr uint32_t kCGBitmapByteOrder32Little = 2 << 12;
constexpr uint32_t kCGBitmapByteOrder16Big = 3 << 12;
constexpr uint32_t kCGBitmapByteOrder32Big = 4 << 12;

typedef enum : int32_t {
  kCGRenderingIntentDefault,
  kCGRenderingIntentAbsoluteColorimetric,
  kCGRenderingIntentRelativeColorimetric,
  kCGRenderingIntentPerceptual,
  kCGRenderingIntentSaturation,
} CGColorRenderingIntent;

// An image over a provider's bytes. Supported layouts: 8 bits per component,
// grey (1 byte) or RGB with alpha or padding first or last (4 bytes, byte order
// default/big or 32-bit little), and alpha-only (1 byte). nullptr otherwise.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent,
                         size_t bitsPerPixel, size_t bytesPerRow, CGColorSpaceRef space,
                         uint32_t bitmapInfo, CGDataProviderRef provider, const CGFloat *decode,
                         bool shouldInterpolate, CGColorRenderingIntent intent);
// A stencil mask of 8-bit samples: 0 paints, 255 masks out.
CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent,
                             size_t bitsPerPixel, size_t bytesPerRow, CGDataProviderRef provider,
                             const CGFloat *decode, bool shouldInterpolate);
CGImageRef CGImageCreateCopy(CGImageRef image);
// The part of the image inside rect (pixel coordinates, top row 0), rounded out
// to whole pixels; nullptr when nothing of the image is inside.
CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect);
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);

size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
size_t CGImageGetBitsPerComponent(CGImageRef image);
size_t CGImageGetBitsPerPixel(CGImageRef image);
size_t CGImageGetBytesPerRow(CGImageRef image);
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image);
uint32_t CGImageGetBitmapInfo(CGImageRef image);
bool CGImageIsMask(CGImageRef image);
bool CGImageGetShouldInterpolate(CGImageRef image);
// The provider of the image's bytes in the layout the getters above describe (borrowed).
CGDataProviderRef CGImageGetDataProvider(CGImageRef image);
