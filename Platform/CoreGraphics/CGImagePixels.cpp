/*
 * Makes images from rows of 32-bit pixels already in cairo's ARGB32 form, and gives such rows
 * back. The rows are first wrapped in a surface without copying. One way in then copies them,
 * while the other goes on using the caller's memory and calls a release function when the surface
 * goes.
 */
#include "Private/CGImagePixels.h"

#include "Private/CGInternal.h"

namespace {

// The image over the surface (its reference taken), in the kind's layout.
CGImageRef ImageOfKind(cairo_surface_t *surface, CGImagePixelKind kind, bool copy) {
  // The kind decides only how the image describes itself; the pixels stay ARGB32 throughout.
  cgpixels::Layout layout;
  CGColorSpaceRef space;
  switch (kind) {
    case CGImagePixelKind::Gray:
      space = CGColorSpaceCreateDeviceGray();
      cgpixels::MakeLayout(8, 8, 1, kCGImageAlphaNone, false, layout);
      break;
    case CGImagePixelKind::RGBOpaque:
      space = CGColorSpaceCreateDeviceRGB();
      cgpixels::MakeLayout(8, 32, 3, kCGImageAlphaNoneSkipLast, false, layout);
      break;
    default:
      space = CGColorSpaceCreateDeviceRGB();
      cgpixels::MakeLayout(8, 32, 3, kCGImageAlphaPremultipliedLast, false, layout);
      break;
  }
  CGImageRef image = nullptr;
  if (copy) {
    image = cginternal::MakeImage(surface, layout, space, false);
    // MakeImage made its own copy, so the wrapper goes. AdoptImage below takes over the reference
    // instead.
    cairo_surface_destroy(surface);
  } else {
    image = cginternal::AdoptImage(surface, layout, space, false);
  }
  // The image retained the space for itself; this drops the reference from creation.
  CGColorSpaceRelease(space);
  return image;
}

// The surface points into rows, which must therefore outlive it. Cairo reports a stride it cannot
// use through the status.
cairo_surface_t *SurfaceOver(const uint8_t *rows, size_t width, size_t height, size_t bytesPerRow) {
  if (!rows || width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
  cairo_surface_t *surface = cairo_image_surface_create_for_data(
      const_cast<uint8_t *>(rows), CAIRO_FORMAT_ARGB32, int(width), int(height), int(bytesPerRow));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

}  // namespace

CGImageRef CGImageCreateWithARGB32(size_t width, size_t height, const uint8_t *rows,
                                   size_t bytesPerRow, CGImagePixelKind kind) {
  cairo_surface_t *surface = SurfaceOver(rows, width, height, bytesPerRow);
  return surface ? ImageOfKind(surface, kind, true) : nullptr;
}

CGImageRef CGImageCreateAdoptingARGB32(size_t width, size_t height, const uint8_t *rows, size_t bytesPerRow,
                                       CGImagePixelKind kind, void (*release)(void *), void *owner) {
  cairo_surface_t *surface = SurfaceOver(rows, width, height, bytesPerRow);
  static cairo_user_data_key_t ownerKey;
  // Once attached, release runs when the last reference to the surface goes. When wrapping or
  // attaching fails it is called by hand, so the owner is released once on either path.
  if (!surface || cairo_surface_set_user_data(surface, &ownerKey, owner, release) != CAIRO_STATUS_SUCCESS) {
    if (surface) cairo_surface_destroy(surface);
    release(owner);
    return nullptr;
  }
  CGImageRef image = ImageOfKind(surface, kind, false);
  if (!image) cairo_surface_destroy(surface);  // the owner goes with it
  return image;
}

// The pointer is borrowed and must not be used after the image is gone.
const uint8_t *CGImageGetARGB32(CGImageRef image, size_t *bytesPerRow) {
  if (!image) return nullptr;
  cairo_surface_flush(image->surface);
  if (bytesPerRow) *bytesPerRow = size_t(cairo_image_surface_get_stride(image->surface));
  return cairo_image_surface_get_data(image->surface);
}

bool CGImageHasAlpha(CGImageRef image) { return image && (image->isMask || image->layout.a >= 0); }
