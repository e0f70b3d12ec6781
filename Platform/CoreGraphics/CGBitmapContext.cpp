/*
 * Creates drawing contexts backed by a cairo ARGB32 image and gives access to their pixels. Where
 * the caller's buffer has a layout cairo can use directly, cairo draws straight into it; otherwise
 * the context has a separate surface, and importAll and exportAll carry pixels between the two.
 * The getters answer zero, null or a none value for a null or non-bitmap context.
 */
#include "Private/CGInternal.h"

#include <cstdlib>
#include <cstring>

namespace {

bool AttachSurface(CGContextRef c) {
  if (c->sharesClientData) {
    c->surface = cairo_image_surface_create_for_data(c->clientData, CAIRO_FORMAT_ARGB32, c->width,
                                                     c->height, int(c->bytesPerRow));
  } else {
    c->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c->width, c->height);
  }
  // Cairo reports failure through an error object and not a null pointer, so the status has to be
  // checked after each creation.
  if (cairo_surface_status(c->surface) != CAIRO_STATUS_SUCCESS) return false;
  c->cr = cairo_create(c->surface);
  if (cairo_status(c->cr) != CAIRO_STATUS_SUCCESS) return false;
  // Base space is y-up with the origin at the bottom-left corner.
  cairo_matrix_init(&c->base, 1, 0, 0, -1, 0, c->height);
  // Cairo counts y downwards, so the base matrix flips it: with height 10, y = 0 lands on the
  // bottom edge at 10 and y = 10 on the top edge at 0.
  cairo_set_matrix(c->cr, &c->base);
  cairo_set_line_width(c->cr, 1);
  cairo_set_miter_limit(c->cr, 10);
  return true;
}

}

CGContextRef CGBitmapContextCreateWithData(void *data, size_t width, size_t height,
                                           size_t bitsPerComponent, size_t bytesPerRow,
                                           CGColorSpaceRef space, uint32_t bitmapInfo,
                                           CGBitmapContextReleaseDataCallback release,
                                           void *releaseInfo) {
  // Cairo image surfaces go no further than 32767 pixels a side; the limit also keeps the later
  // casts to int in range.
  if (width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
  const uint32_t alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
  // An alpha-only context has no colour components and may come without a colour space; every
  // other kind needs one.
  const size_t components = alpha == kCGImageAlphaOnly ? 0 : CGColorSpaceGetNumberOfComponents(space);
  if (alpha != kCGImageAlphaOnly && !space) return nullptr;
  cgpixels::Layout layout;
  // RGB pixels take four bytes, the fourth being alpha or padding; grey and alpha-only pixels take
  // one.
  const size_t bitsPerPixel = components == 3 ? 32 : 8;
  if (!cgpixels::MakeLayout(bitsPerComponent, bitsPerPixel, components, bitmapInfo, true, layout))
    return nullptr;
  // The shortest row that holds the width: 100 pixels of 4 bytes need 400. A longer row is
  // accepted as padding, a shorter one refused.
  const size_t minRow = width * layout.bytesPerPixel;
  if (bytesPerRow == 0) bytesPerRow = minRow;
  if (bytesPerRow < minRow) return nullptr;

  auto *c = new CGContext;
  c->isBitmap = true;
  c->width = int(width);
  c->height = int(height);
  c->layout = layout;
  c->space = CGColorSpaceRetain(space);
  c->bytesPerRow = bytesPerRow;
  c->clientData = static_cast<uint8_t *>(data);
  // Without a caller's buffer there is nothing to hand back, so the callback is dropped.
  c->releaseData = data ? release : nullptr;
  c->releaseInfo = releaseInfo;
  // Cairo takes a foreign ARGB32 buffer only with a stride that is a multiple of 4; any other
  // buffer gets a separate surface.
  c->sharesClientData = data && cgpixels::IsNative(layout) && bytesPerRow % 4 == 0;
  if (!AttachSurface(c)) {
    // The caller keeps its buffer when no context was made.
    c->releaseData = nullptr;
    c->clientData = nullptr;
    CGContextRelease(c);
    return nullptr;
  }
  // A buffer that arrives with content is drawn over, not cleared.
  c->importAll();
  return c;
}

CGContextRef CGBitmapContextCreate(void *data, size_t width, size_t height,
                                   size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceRef space, uint32_t bitmapInfo) {
  return CGBitmapContextCreateWithData(data, width, height, bitsPerComponent, bytesPerRow, space,
                                       bitmapInfo, nullptr, nullptr);
}

void *CGBitmapContextGetData(CGContextRef c) {
  if (!c || !c->isBitmap) return nullptr;
  // The strides must match too, since the caller steps through rows by the bytesPerRow it was
  // told.
  if (!c->clientData && cgpixels::IsNative(c->layout) &&
      cairo_image_surface_get_stride(c->surface) == int(c->bytesPerRow)) {
    // The surface's own pixels are laid out as the caller asked: they are
    // the buffer, with nothing to keep in step (the surface frees them).
    cairo_surface_flush(c->surface);
    c->clientData = cairo_image_surface_get_data(c->surface);
    c->sharesClientData = c->clientData != nullptr;
    return c->clientData;
  }
  if (!c->clientData) {
    // From now on the context keeps a buffer in its own layout in step.
    c->clientData = static_cast<uint8_t *>(std::calloc(c->bytesPerRow, size_t(c->height)));
    if (!c->clientData) return nullptr;
    // Unlike the surface's pixels above, this memory was allocated for the context itself.
    c->ownsClientData = true;
    // Fills the new buffer with what has been drawn so far; later calls find clientData set and
    // return the same pointer.
    c->exportAll();
  }
  return c->clientData;
}

CGRect CGBitmapContextGetDrawnPixels(CGContextRef c) {
  if (!c || !c->isBitmap || c->drawn.empty()) return CGRectNull;
  // x2 and y2 lie just past the last pixel, so columns 2 to 4 are held as x1 = 2, x2 = 5 and give
  // a width of 3.
  return CGRectMake(c->drawn.x1, c->drawn.y1, c->drawn.x2 - c->drawn.x1, c->drawn.y2 - c->drawn.y1);
}

size_t CGBitmapContextGetWidth(CGContextRef c) { return c && c->isBitmap ? size_t(c->width) : 0; }
size_t CGBitmapContextGetHeight(CGContextRef c) { return c && c->isBitmap ? size_t(c->height) : 0; }
size_t CGBitmapContextGetBitsPerComponent(CGContextRef c) { return c && c->isBitmap ? 8 : 0; }
size_t CGBitmapContextGetBitsPerPixel(CGContextRef c) {
  return c && c->isBitmap ? size_t(c->layout.bytesPerPixel) * 8 : 0;
}
size_t CGBitmapContextGetBytesPerRow(CGContextRef c) { return c && c->isBitmap ? c->bytesPerRow : 0; }
CGColorSpaceRef CGBitmapContextGetColorSpace(CGContextRef c) {
  // Borrowed from the context; retain it to keep it longer.
  return c && c->isBitmap ? c->space : nullptr;
}
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(CGContextRef c) {
  return c && c->isBitmap ? c->layout.alphaInfo : kCGImageAlphaNone;
}
uint32_t CGBitmapContextGetBitmapInfo(CGContextRef c) {
  return c && c->isBitmap ? c->layout.bitmapInfo : 0;
}

CGImageRef CGBitmapContextCreateImage(CGContextRef c) {
  if (!c || !c->isBitmap) return nullptr;
  // The caller may have written anywhere in its buffer since the last drawing.
  c->importAll();
  return cginternal::MakeImage(c->surface, c->layout, c->space, false);
}
