// Shadows and blend modes: cairo has no shadows, so a shadow is the drawing's
// coverage blurred (three box passes approximating a Gaussian) and painted in
// the shadow colour.
#include "Private/CGInternal.h"

#include <algorithm>
#include <cmath>

namespace {

// Box widths whose three passes approximate a Gaussian of the deviation.
void BoxesForGauss(double sigma, int boxes[3]) {
  // Three passes of a width w add up to a variance of 3 × (w² − 1) / 12. This is the w for which
  // that equals sigma²; for sigma 2 it is sqrt(17), about 4.12.
  const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int wl = int(std::floor(ideal));
  // Both widths must be odd, so that a box is centred on its pixel and (box - 1) / 2 is a whole
  // radius.
  if (wl % 2 == 0) --wl;
  const int wu = wl + 2;
  // How many passes take the narrower width so that the variances still add up to sigma². For
  // sigma 2, wl is 3 and wu is 5, this gives 1.5, rounded to 2, and the boxes are 3, 3 and 5.
  const double mIdeal = (12 * sigma * sigma - 3 * wl * wl - 4 * 3 * wl - 3 * 3) / (-4 * wl - 4);
  const int m = int(std::lround(mIdeal));
  for (int i = 0; i < 3; ++i) boxes[i] = i < m ? wl : wu;
}

// One box pass along rows (horizontal) or down columns; the column pass keeps
// a running sum per column and walks the rows in memory order.
void BoxPass(const std::vector<float> &src, std::vector<float> &dst, int w, int h, int radius,
             bool horizontal) {
  // The divisor stays the full box width at the edges too: what lies outside counts as zero, so
  // coverage fades there. src and dst must be different buffers, because the running sum later
  // subtracts source values at positions already written.
  const float scale = 1.0f / float(2 * radius + 1);
  if (horizontal) {
    for (int y = 0; y < h; ++y) {
      const float *in = src.data() + size_t(y) * w;
      float *out = dst.data() + size_t(y) * w;
      float sum = 0;
      // Starts with the window of pixel 0, whose left half lies outside the row.
      for (int i = 0; i <= radius && i < w; ++i) sum += in[i];
      for (int x = 0; x < w; ++x) {
        out[x] = sum * scale;
        // Slides the window by one: with radius 1 at x = 2 the sum held pixels 1 to 3, so pixel 4
        // comes in and pixel 1 goes out.
        const int add = x + radius + 1, drop = x - radius;
        if (add < w) sum += in[add];
        if (drop >= 0) sum -= in[drop];
      }
    }
    return;
  }
  std::vector<float> sums(size_t(w), 0.0f);
  for (int i = 0; i <= radius && i < h; ++i) {
    const float *row = src.data() + size_t(i) * w;
    for (int x = 0; x < w; ++x) sums[x] += row[x];
  }
  for (int y = 0; y < h; ++y) {
    float *out = dst.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) out[x] = sums[x] * scale;
    const int add = y + radius + 1, drop = y - radius;
    if (add < h) {
      const float *row = src.data() + size_t(add) * w;
      for (int x = 0; x < w; ++x) sums[x] += row[x];
    }
    if (drop >= 0) {
      const float *row = src.data() + size_t(drop) * w;
      for (int x = 0; x < w; ++x) sums[x] -= row[x];
    }
  }
}

// Shadows of shapes drawn again and again (a background, a title, a badge)
// are blurred once: the ink's alpha with the blur and colour finds the
// shadow made last time. Per thread, as contexts are.
class ShadowCache {
 public:
  ~ShadowCache() {
    for (Entry &e : entries_) cairo_surface_destroy(e.shade);
  }
  // A new reference to the shadow of this ink, or nullptr.
  cairo_surface_t *find(const std::vector<uint8_t> &ink, int w, int h, double blur, const CGFloat rgba[4]) {
    // Searches from the newest entry, comparing the ink bytes last since they cost most. The size
    // is part of the key because the same bytes could form another shape at another width.
    for (size_t i = entries_.size(); i-- > 0;) {
      Entry &e = entries_[i];
      if (e.w != w || e.h != h || e.blur != blur || !std::equal(rgba, rgba + 4, e.rgba) || e.ink != ink)
        continue;
      // A hit moves to the back, which keeps the entries ordered by last use for the eviction in
      // add(). The returned surface is shared with the cache, so callers must not draw into it.
      Entry found = std::move(e);
      entries_.erase(entries_.begin() + long(i));
      entries_.push_back(std::move(found));
      return cairo_surface_reference(entries_.back().shade);
    }
    return nullptr;
  }
  void add(std::vector<uint8_t> ink, int w, int h, double blur, const CGFloat rgba[4], cairo_surface_t *shade) {
    // Counted before ink is moved into the entry, when its size would be lost.
    const size_t bytes = Bytes(ink, shade);
    // Turned away before anything is evicted; otherwise one oversized shadow would empty the cache
    // and still not fit.
    if (bytes > kMaxBytes) return;
    while (!entries_.empty() && (bytes_ + bytes > kMaxBytes || entries_.size() >= kMaxEntries)) {
      bytes_ -= Bytes(entries_.front().ink, entries_.front().shade);
      cairo_surface_destroy(entries_.front().shade);
      entries_.erase(entries_.begin());
    }
    // The cache takes a reference of its own, and the caller keeps the one it had.
    Entry e{std::move(ink), w, h, blur, {rgba[0], rgba[1], rgba[2], rgba[3]}, cairo_surface_reference(shade)};
    entries_.push_back(std::move(e));
    bytes_ += bytes;
  }

 private:
  // An entry owns one reference to shade but has no destructor: moving it just copies the pointer,
  // and whoever erases it for good must destroy the surface first.
  struct Entry {
    std::vector<uint8_t> ink;
    int w, h;
    double blur;
    CGFloat rgba[4];
    cairo_surface_t *shade;
  };
  static size_t Bytes(const std::vector<uint8_t> &ink, cairo_surface_t *shade) {
    return ink.size() + size_t(cairo_image_surface_get_stride(shade)) * size_t(cairo_image_surface_get_height(shade));
  }
  static constexpr size_t kMaxBytes = 16 << 20;
  static constexpr size_t kMaxEntries = 32;
  std::vector<Entry> entries_;
  size_t bytes_ = 0;
};

// No lock is needed, but the limits apply to each thread separately, and the surfaces are released
// when the thread ends.
thread_local ShadowCache shadowCache;

}

namespace cginternal {

// Finds the bounds of the ink, copies its alpha out as the cache key, and on a miss pads, blurs
// and colours it. The caller owns the returned reference either way.
cairo_surface_t *MakeShadow(cairo_surface_t *src, CGFloat blur, const CGFloat rgba[4],
                            int &originX, int &originY) {
  const double sigma = std::max(0.0, double(blur) / 2);
  // Room for the blur to spread: for a blur of 4, sigma is 2 and the margin 6, while boxes 3, 3
  // and 5 reach 1 + 1 + 2 = 4 pixels.
  const int margin = sigma > 0 ? int(std::ceil(3 * sigma)) : 0;
  const int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
  cairo_surface_flush(src);
  const uint8_t *data = cairo_image_surface_get_data(src);
  const int stride = cairo_image_surface_get_stride(src);
  const cairo_format_t format = cairo_image_surface_get_format(src);
  auto alphaAt = [&](int x, int y) {
    // The words are in native byte order, so the alpha is the top byte on any machine.
    return format == CAIRO_FORMAT_A8 ? data[y * stride + x]
                                     : uint8_t(reinterpret_cast<const uint32_t *>(data + y * stride)[x] >> 24);
  };
  // Only the part that holds ink casts a shadow: blur just that.
  int left = sw, top = sh, right = -1, bottom = -1;
  for (int y = 0; y < sh; ++y) {
    // Premultiplied: a pixel without ink is all zero.
    int first = 0, last = sw - 1;
    if (format == CAIRO_FORMAT_A8) {
      const uint8_t *row = data + size_t(y) * stride;
      while (first < sw && !row[first]) ++first;
      while (last > first && !row[last]) --last;
    } else {
      const auto *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * stride);
      while (first < sw && !row[first]) ++first;
      while (last > first && !row[last]) --last;
    }
    // A row without ink leaves first at sw and must not widen the bounds.
    if (first >= sw) continue;
    left = std::min(left, first), right = std::max(right, last);
    top = std::min(top, y), bottom = y;
  }
  // Without ink the bounds become an empty box: inkW and inkH come out as 0, and the result is
  // just the clear margins.
  if (right < 0) left = top = 0, right = bottom = -1;
  // Set before the cache lookup can return. The position is not in the key, so the same shape
  // drawn elsewhere finds the same shadow.
  originX = left - margin;
  originY = top - margin;
  const int w = right - left + 1 + 2 * margin, h = bottom - top + 1 + 2 * margin;
  const int inkW = right - left + 1, inkH = bottom - top + 1;
  // Packed without row padding, so equal shapes compare equal whatever stride their surfaces had.
  std::vector<uint8_t> ink(size_t(inkW) * size_t(inkH));
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) ink[size_t(y - top) * inkW + (x - left)] = alphaAt(x, y);
  if (cairo_surface_t *known = shadowCache.find(ink, inkW, inkH, sigma, rgba)) return known;
  std::vector<float> a(size_t(w) * h, 0.0f), tmp(size_t(w) * h, 0.0f);
  for (int y = 0; y < inkH; ++y)
    for (int x = 0; x < inkW; ++x)
      a[size_t(y + margin) * w + (x + margin)] = ink[size_t(y) * inkW + x] / 255.0f;
  if (sigma > 0) {
    int boxes[3];
    BoxesForGauss(sigma, boxes);
    // Each round blurs a into tmp along rows and back into a down columns, so the result is in a
    // after every round.
    for (int box : boxes) {
      const int radius = (box - 1) / 2;
      BoxPass(a, tmp, w, h, radius, true);
      BoxPass(tmp, a, w, h, radius, false);
    }
  }
  cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  uint8_t *od = cairo_image_surface_get_data(out);
  const int os = cairo_image_surface_get_stride(out);
  // The colour premultiplied by its alpha, in 1/255 steps.
  const float ca = float(std::clamp(double(rgba[3]), 0.0, 1.0));
  float channel[3];
  for (int i = 0; i < 3; ++i) channel[i] = float(std::clamp(double(rgba[i]), 0.0, 1.0));
  for (int y = 0; y < h; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(od + y * os);
    const float *coverage = a.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      // The clamp catches rounding drift of the running sums, which could otherwise leave the byte
      // range. Full coverage with alpha 0.5 gives 127.5, stored as 128; a channel of 0.5 then
      // gives 63.75, stored as 64. No channel exceeds 1, so none exceeds the alpha, as
      // premultiplied pixels require.
      const float cov = std::clamp(coverage[x], 0.0f, 1.0f) * ca * 255.0f;
      row[x] = cgpixels::Pack(uint8_t(cov + 0.5f), uint8_t(channel[0] * cov + 0.5f),
                              uint8_t(channel[1] * cov + 0.5f), uint8_t(channel[2] * cov + 0.5f));
    }
  }
  // The pixels were written behind cairo's back, so it has to be told before the surface is used.
  cairo_surface_mark_dirty(out);
  // The key must be built from the same values as in find(), sigma rather than blur. ink is given
  // away here and cannot be read afterwards.
  shadowCache.add(std::move(ink), inkW, inkH, sigma, rgba, out);
  return out;
}

cairo_operator_t OperatorForBlendMode(CGBlendMode mode) {
  switch (mode) {
    case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
    case kCGBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
    case kCGBlendModeDarken: return CAIRO_OPERATOR_DARKEN;
    case kCGBlendModeLighten: return CAIRO_OPERATOR_LIGHTEN;
    case kCGBlendModeColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case kCGBlendModeColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case kCGBlendModeSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case kCGBlendModeHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case kCGBlendModeDifference: return CAIRO_OPERATOR_DIFFERENCE;
    case kCGBlendModeExclusion: return CAIRO_OPERATOR_EXCLUSION;
    case kCGBlendModeHue: return CAIRO_OPERATOR_HSL_HUE;
    case kCGBlendModeSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case kCGBlendModeColor: return CAIRO_OPERATOR_HSL_COLOR;
    case kCGBlendModeLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
    case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
    // In cairo IN, OUT, DEST_IN and DEST_ATOP are unbounded: they also change the destination
    // where the source paints nothing, as far as the clip reaches.
    case kCGBlendModeSourceIn: return CAIRO_OPERATOR_IN;
    case kCGBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
    case kCGBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
    case kCGBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case kCGBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case kCGBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case kCGBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case kCGBlendModeXOR: return CAIRO_OPERATOR_XOR;
    case kCGBlendModePlusLighter: return CAIRO_OPERATOR_ADD;
    // cairo has no darkening sum; plain compositing is the nearest safe choice.
    case kCGBlendModePlusDarker:
    case kCGBlendModeNormal:
    default: return CAIRO_OPERATOR_OVER;
  }
}

}
