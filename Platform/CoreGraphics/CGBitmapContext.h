#pragma once

// Bitmap contexts: y-up, origin at the bottom-left corner, pixel rows stored top
// row first. A caller's buffer keeps the layout it was created with (for example
// RGBA with premultiplied alpha last) and holds the drawing after every call.

#include <CoreGraphics/CGContext.h>

typedef void (*CGBitmapContextReleaseDataCallback)(void *releaseInfo, void *data);

// data nullptr: the context manages its memory. Supported: 8 bits per
// component; RGB with alpha or padding first or last in 4 bytes (byte order
// default/big or 32-bit little), grey without alpha, or alpha only.
// bytesPerRow 0 picks the minimum. nullptr for other layouts and empty sizes.
CGContextRef CGBitmapContextCreate(void *data, size_t width, size_t height,
                                   size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceRef space, uint32_t bitmapInfo);
CGContextRef CGBitmapContextCreateWithData(void *data, size_t width, size_t height,
                                           size_t bitsPerComponent, size_t bytesPerRow,
                                           CGColorSpaceRef space, uint32_t bitmapInfo,
                                           CGBitmapContextReleaseDataCallback release,
                                           void *releaseInfo);

// The pixel bytes in the context's layout (for a context that manages its own
// memory, a buffer kept in step from then on); nullptr for other contexts.
void *CGBitmapContextGetData(CGContextRef context);
size_t CGBitmapContextGetWidth(CGContextRef context);
size_t CGBitmapContextGetHeight(CGContextRef context);
size_t CGBitmapContextGetBitsPerComponent(CGContextRef context);
size_t CGBitmapContextGetBitsPerPixel(CGContextRef context);
size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
CGColorSpaceRef CGBitmapContextGetColorSpace(CGContextRef context);
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(CGContextRef context);
uint32_t CGBitmapContextGetBitmapInfo(CGContextRef context);
// This system's own: the pixels that drawing (clearing included) may have
// changed since the context was made, as a rectangle of whole pixels with y
// counted in rows from the top; CGRectNull when none, or for other contexts.
// A view drawing into a big clear buffer copies only that much.
CGRect CGBitmapContextGetDrawnPixels(CGContextRef context);
// A new image of the context's current pixels (copied); nullptr for non-bitmap contexts.
CGImageRef CGBitmapContextCreateImage(CGContextRef context);
