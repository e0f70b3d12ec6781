/*
 * Creates images as cairo ARGB32 surfaces, each paired with a description of the pixel layout it
 * reports to callers. Provider bytes are converted once, at creation; an image made from a surface
 * has its provider built from the pixels on the first request. Each image also keeps a cache of
 * scaled copies behind its own mutex. A process-wide counter follows construction and destruction.
 */
#include "Private/CGInternal.h"
#include <CoreGraphics/Testing/CGImageTesting.h>
#include "Private/CGResample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Relaxed ordering is enough: the counter publishes no other data.
std::atomic<size_t> gLiveImages{0};

}  // namespace

size_t CGImageLiveCount() { return gLiveImages.load(std::memory_order_relaxed); }

CGImage::CGImage() { gLiveImages.fetch_add(1, std::memory_order_relaxed); }

// A scaled copy that a caller still holds has a reference of its own and outlives the image.
CGImage::~CGImage() {
  gLiveImages.fetch_sub(1, std::memory_order_relaxed);
  if (surface) cairo_surface_destroy(surface);
  for (const ScaledCopy &copy : scaled) cairo_surface_destroy(copy.surface);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
}

namespace {

// Enough for an icon's every size through a magnification sweep; the oldest
// sizes go first beyond it.
constexpr size_t kScaledCopiesMaxBytes = 8 << 20;
// This also bounds the linear search in scaledCopy.
constexpr size_t kScaledCopiesMaxCount = 48;
// A copy at most this fraction of the image's pixels is kept from its first draw.
constexpr size_t kSmallCopyShare = 16;

}

// Returns the image scaled by xx and yy in a w by h surface, of which the caller owns one
// reference. nullptr can simply mean that the copy is not worth keeping yet: the first request
// within the byte limit sets scaledBefore, and from then on copies of other sizes are kept too.
// The lock is held while rendering, so two threads asking for the same copy do not both make it.
cairo_surface_t *CGImage::scaledCopy(double xx, double yy, int w, int h, cairo_filter_t filter) const {
  std::lock_guard<std::mutex> lock(scaledMutex);
  // A hit moves its entry to the back, so the front is the least recently used one and the first
  // to be evicted.
  for (size_t i = scaled.size(); i-- > 0;) {
    const ScaledCopy &copy = scaled[i];
    if (copy.xx == xx && copy.yy == yy && copy.width == w && copy.height == h && copy.filter == filter) {
      // Taken by value, since the erase below would leave the reference pointing at another entry.
      const ScaledCopy found = copy;
      scaled.erase(scaled.begin() + long(i));
      scaled.push_back(found);
      return cairo_surface_reference(found.surface);
    }
  }
  if (w <= 0 || h <= 0) return nullptr;
  // Eviction subtracts the same product, which keeps scaledBytes equal to the sum over the
  // entries.
  const size_t bytes = size_t(w) * size_t(h) * 4;
  // A copy far smaller than the image (an icon's 512-pixel picture at 64)
  // costs little to keep from its first draw, where making it again costs
  // as much as the first time.
  const bool small = bytes * kSmallCopyShare <= size_t(width) * size_t(height) * 4;
  // For a 512 by 512 image (1 MiB), a 64 by 64 copy takes 16 KiB; 16 times that is 256 KiB, so it
  // is kept at once. A 256 by 256 copy takes 256 KiB, 16 times that is 4 MiB, so it waits for
  // scaledBefore.
  const bool keep = bytes <= kScaledCopiesMaxBytes && (scaledBefore || small);
  if (bytes <= kScaledCopiesMaxBytes) scaledBefore = true;
  // A large reduction costs less made in two passes than sampled whole by
  // the drawing, even when it is drawn only once.
  cairo_surface_t *copy = cginternal::ReduceInTwoPasses(surface, xx, yy, w, h, filter);
  // Not cached: the caller gets the sole reference to the reduced copy, or nullptr if the
  // reduction gave none.
  if (!keep) return copy;
  if (!copy) {
    copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(copy);
      return nullptr;
    }
    // The same sampling as drawing straight into a device box at whole pixels.
    cairo_t *cr = cairo_create(copy);
    cairo_matrix_t m;
    // A negative scale mirrors the image to the far side of zero, and the translation brings it
    // back. With xx = -0.5, a width of 100 and w = 50, x runs from 50 down to 0.
    cairo_matrix_init(&m, xx, 0, 0, yy, xx < 0 ? w : 0, yy < 0 ? h : 0);
    cairo_set_matrix(cr, &m);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
    // Repeats the border pixels outward, so filtering at the edges does not mix in transparent
    // black.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, filter);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, 0, 0, double(width), double(height));
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
  }
  // Makes room under both limits. A kept copy fits the byte limit by itself, so emptying the cache
  // is the worst case.
  while (!scaled.empty() &&
         (scaledBytes + bytes > kScaledCopiesMaxBytes || scaled.size() >= kScaledCopiesMaxCount)) {
    const ScaledCopy &oldest = scaled.front();
    scaledBytes -= size_t(oldest.width) * size_t(oldest.height) * 4;
    cairo_surface_destroy(oldest.surface);
    scaled.erase(scaled.begin());
  }
  scaled.push_back(ScaledCopy{xx, yy, w, h, filter, copy});
  scaledBytes += bytes;
  // One reference stays with the cache, the second goes to the caller.
  return cairo_surface_reference(copy);
}

namespace cginternal {

// Copies the pixels of src, which stays the caller's. Four bytes are read for each pixel, so src
// must be an image surface in a 32-bit format. Returns nullptr for an empty surface or when the
// copy cannot be set up.
CGImageRef MakeImage(cairo_surface_t *src, const cgpixels::Layout &layout, CGColorSpaceRef space,
                     bool isMask) {
  const int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
  if (w <= 0 || h <= 0) return nullptr;
  // Memory of the image's own, not cleared first: every byte is copied over.
  const int dstStride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  auto *pixels = static_cast<uint8_t *>(std::malloc(size_t(dstStride) * size_t(h)));
  if (!pixels) return nullptr;
  cairo_surface_t *copy = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, dstStride);
  // The address of this static is the key. Cairo does not free memory handed to it for a surface,
  // so attaching std::free makes the buffer go with the last reference.
  static cairo_user_data_key_t ownedPixels;
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(copy, &ownedPixels, pixels, std::free) != CAIRO_STATUS_SUCCESS) {
    // The free function did not get attached, so the buffer is freed by hand, after the surface
    // that points into it.
    cairo_surface_destroy(copy);
    std::free(pixels);
    return nullptr;
  }
  // Completes pending drawing before the bytes are read directly; marking the copy dirty
  // afterwards tells cairo that its bytes changed without its help.
  cairo_surface_flush(src);
  const int srcStride = cairo_image_surface_get_stride(src);
  const uint8_t *s = cairo_image_surface_get_data(src);
  uint8_t *d = cairo_image_surface_get_data(copy);
  // Copied row by row because the two strides can differ.
  for (int y = 0; y < h; ++y) std::memcpy(d + y * dstStride, s + y * srcStride, size_t(w) * 4);
  cairo_surface_mark_dirty(copy);
  return AdoptImage(copy, layout, space, isMask);
}

// Takes over the caller's reference to the surface but retains the colour space for itself.
// bytesPerRow describes a packed row in the reported layout, not the surface's stride: a grey
// image 10 pixels wide reports 10, while its surface row holds 40 bytes of pixels.
CGImageRef AdoptImage(cairo_surface_t *surface, const cgpixels::Layout &layout, CGColorSpaceRef space, bool isMask) {
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  auto *image = new CGImage;
  image->surface = surface;
  image->width = size_t(w);
  image->height = size_t(h);
  image->isMask = isMask;
  image->layout = layout;
  image->bytesPerRow = size_t(w) * layout.bytesPerPixel;
  image->space = CGColorSpaceRetain(space);
  return image;
}

// Reduces an image to an 8-bit coverage surface that the caller owns. Masks and layouts with an
// alpha channel give their alpha; opaque images give their brightness.
cairo_surface_t *CoverageOf(CGImageRef image) {
  const int w = int(image->width), h = int(image->height);
  cairo_surface_t *a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_surface_flush(image->surface);
  const int ss = cairo_image_surface_get_stride(image->surface), ds = cairo_image_surface_get_stride(a8);
  const uint8_t *s = cairo_image_surface_get_data(image->surface);
  uint8_t *d = cairo_image_surface_get_data(a8);
  const bool useAlpha = image->isMask || image->layout.a >= 0;
  for (int y = 0; y < h; ++y) {
    const auto *row = reinterpret_cast<const uint32_t *>(s + y * ss);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      if (useAlpha) {
        d[y * ds + x] = uint8_t(p >> 24);
      } else {
        const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // The weights add up to 1000, and the 500 rounds to the nearest value: pure red gives (255
        // * 299 + 500) / 1000 = 76, white gives 255.
        d[y * ds + x] = uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
      }
    }
  }
  cairo_surface_mark_dirty(a8);
  return a8;
}

// The image's own setting wins: without interpolation it is sampled nearest, whatever quality is
// asked for.
cairo_filter_t FilterFor(CGInterpolationQuality quality, bool imageInterpolates) {
  if (!imageInterpolates) return CAIRO_FILTER_NEAREST;
  switch (quality) {
    case kCGInterpolationNone:
      return CAIRO_FILTER_NEAREST;
    case kCGInterpolationLow:
      return CAIRO_FILTER_FAST;
    case kCGInterpolationHigh:
      return CAIRO_FILTER_BEST;
    default:
      return CAIRO_FILTER_GOOD;
  }
}

}

namespace {

// Converts the provider's bytes into a new surface and also retains the provider, so that the
// original bytes can be handed out again.
CGImageRef ImageFromBytes(size_t width, size_t height, size_t bytesPerRow,
                          const cgpixels::Layout &layout, CGColorSpaceRef space,
                          CGDataProviderRef provider, bool isMask, bool interpolate) {
  // 32767 is the largest side cairo accepts for an image surface, and it keeps the casts to int in
  // range.
  if (width == 0 || height == 0 || width > 32767 || height > 32767 || !provider) return nullptr;
  if (bytesPerRow < width * layout.bytesPerPixel) return nullptr;
  // The last row may lack its padding: 10 rows of three 4-byte pixels, 16 bytes apart, need 16 * 9
  // + 12 = 156 bytes, not 160.
  if (provider->size < bytesPerRow * (height - 1) + width * layout.bytesPerPixel) return nullptr;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  const auto *src = static_cast<const uint8_t *>(provider->data);
  uint8_t *dst = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (size_t y = 0; y < height; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(dst + y * stride);
    if (isMask) {
      // Stencil samples: 0 paints, 255 masks out.
      for (size_t x = 0; x < width; ++x)
        row[x] = cgpixels::Pack(uint8_t(255 - src[y * bytesPerRow + x]), 0, 0, 0);
    } else {
      cgpixels::ImportRow(layout, src + y * bytesPerRow, row, width);
    }
  }
  cairo_surface_mark_dirty(surface);
  auto *image = new CGImage;
  image->surface = surface;
  image->width = width;
  image->height = height;
  image->isMask = isMask;
  image->interpolate = interpolate;
  image->layout = layout;
  image->bytesPerRow = bytesPerRow;
  image->space = CGColorSpaceRetain(space);
  image->provider = CGDataProviderRetain(provider);
  // Uses up the once-flag with an empty call, so that CGImageGetDataProvider returns the provider
  // stored above instead of building another over it.
  std::call_once(image->providerOnce, [] {});
  return image;
}

}

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent,
                         size_t bitsPerPixel, size_t bytesPerRow, CGColorSpaceRef space,
                         uint32_t bitmapInfo, CGDataProviderRef provider, const CGFloat *,
                         bool shouldInterpolate, CGColorRenderingIntent) {
  const uint32_t alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
  // Alpha-only pixels carry no colour, so they alone may come without a colour space.
  if (!space && alpha != kCGImageAlphaOnly) return nullptr;
  cgpixels::Layout layout;
  if (!cgpixels::MakeLayout(bitsPerComponent, bitsPerPixel, CGColorSpaceGetNumberOfComponents(space),
                            bitmapInfo, false, layout))
    return nullptr;
  return ImageFromBytes(width, height, bytesPerRow, layout, space, provider, false,
                        shouldInterpolate);
}

CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent,
                             size_t bitsPerPixel, size_t bytesPerRow, CGDataProviderRef provider,
                             const CGFloat *, bool shouldInterpolate) {
  if (bitsPerComponent != 8 || bitsPerPixel != 8) return nullptr;
  cgpixels::Layout layout;
  // One byte per pixel, which is how ImageFromBytes steps through the stencil samples.
  cgpixels::MakeLayout(8, 8, 1, kCGImageAlphaNone, false, layout);
  return ImageFromBytes(width, height, bytesPerRow, layout, nullptr, provider, true,
                        shouldInterpolate);
}

CGImageRef CGImageCreateCopy(CGImageRef image) {
  // Images are immutable: a copy may share the pixels.
  return CGImageRetain(image);
}

CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect) {
  if (!image) return nullptr;
  // Clipping comes before rounding out. The image's edges are whole numbers, so rounding cannot
  // reach past them: in an image 10 pixels wide, x = 8.5 with width 5 is clipped to 8.5 to 10 and
  // rounded to 8 to 10.
  rect = CGRectIntegral(CGRectIntersection(
      CGRectStandardize(rect), CGRectMake(0, 0, CGFloat(image->width), CGFloat(image->height))));
  if (CGRectIsEmpty(rect)) return nullptr;
  cairo_surface_t *part = cairo_surface_create_for_rectangle(
      image->surface, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_surface_t *flat = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(rect.size.width),
                                                     int(rect.size.height));
  cairo_t *cr = cairo_create(flat);
  // Replaces the destination instead of blending over it, so colour and alpha arrive unchanged.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, part, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(part);
  CGImageRef result = cginternal::MakeImage(flat, image->layout, image->space, image->isMask);
  // MakeImage has no parameter for this setting, so it is carried over here.
  if (result) result->interpolate = image->interpolate;
  cairo_surface_destroy(flat);
  return result;
}

CGImageRef CGImageRetain(CGImageRef image) { return CGObjectRetain(image); }
void CGImageRelease(CGImageRef image) { CGObjectRelease(image); }

size_t CGImageGetWidth(CGImageRef image) { return image ? image->width : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? image->height : 0; }
size_t CGImageGetBitsPerComponent(CGImageRef image) { return image ? 8 : 0; }
size_t CGImageGetBitsPerPixel(CGImageRef image) {
  return image ? size_t(image->layout.bytesPerPixel) * 8 : 0;
}
size_t CGImageGetBytesPerRow(CGImageRef image) { return image ? image->bytesPerRow : 0; }
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image) { return image ? image->space : nullptr; }
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image) {
  return image ? image->layout.alphaInfo : kCGImageAlphaNone;
}
uint32_t CGImageGetBitmapInfo(CGImageRef image) { return image ? image->layout.bitmapInfo : 0; }
bool CGImageIsMask(CGImageRef image) { return image && image->isMask; }
bool CGImageGetShouldInterpolate(CGImageRef image) { return image && image->interpolate; }

// The image owns the returned provider. If it has none yet, the first call exports the surface
// into the reported layout; threads arriving meanwhile wait in call_once and then see the finished
// provider.
CGDataProviderRef CGImageGetDataProvider(CGImageRef image) {
  if (!image) return nullptr;
  std::call_once(image->providerOnce, [image] {
    auto *provider = new CGDataProvider;
    provider->owned.resize(image->bytesPerRow * image->height);
    cairo_surface_flush(image->surface);
    const uint8_t *s = cairo_image_surface_get_data(image->surface);
    const int stride = cairo_image_surface_get_stride(image->surface);
    for (size_t y = 0; y < image->height; ++y) {
      const auto *row = reinterpret_cast<const uint32_t *>(s + y * stride);
      uint8_t *out = provider->owned.data() + y * image->bytesPerRow;
      if (image->isMask) {
        // Undoes the inversion made on import: alpha 255 becomes sample 0, which paints.
        for (size_t x = 0; x < image->width; ++x) out[x] = uint8_t(255 - (row[x] >> 24));
      } else {
        cgpixels::ExportRow(image->layout, row, out, image->width);
      }
    }
    // Set after the resize, which fixes where the buffer lies.
    provider->data = provider->owned.data();
    provider->size = provider->owned.size();
    image->provider = provider;
  });
  return image->provider;
}
CFTypeID CGImageGetTypeID() { return CGImage::typeID(); }
