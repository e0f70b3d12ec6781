#include "Private/CGResample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The four channels of a pixel, in the order of its word's bytes.
typedef float Channels __attribute__((vector_size(16)));

// Below this many taps for a pixel cairo's own sampling is cheap enough.
constexpr int kWorthTaps = 36;

// cairo's kernels, as functions of the distance from the sampled point in
// image pixels, for a reduction of r image pixels to one.
double CatmullRom(double x, double r) {
  const double ax = std::fabs(x / r);
  constexpr double B = 0, C = 0.5;
  if (ax < 1) return (((12 - 9 * B - 6 * C) * ax + (-18 + 12 * B + 6 * C)) * ax * ax + (6 - 2 * B)) / 6;
  if (ax < 2) return ((((-B - 6 * C) * ax + (6 * B + 30 * C)) * ax + (-12 * B - 48 * C)) * ax + (8 * B + 24 * C)) / 6;
  return 0;
}

double Box(double x, double r) {
  return std::max(0.0, std::min(std::min(r, 1.0), std::min((r + 1) / 2 - x, (r + 1) / 2 + x)));
}

// One axis of the kernel: its weights for each of 2^bits phases between two
// pixels, as cairo hands them to pixman (16.16 fixed point, each phase adding
// up to one).
struct AxisKernel {
  int width = 1, bits = 0;
  std::vector<int32_t> weights;
};

AxisKernel MakeKernel(double (*kernel)(double, double), double r, double support) {
  AxisKernel k;
  k.width = std::max(1, int(support * r + 1));
  if (k.width > 1)
    while (r * double(1 << k.bits) <= 128.0) ++k.bits;
  const int phases = 1 << k.bits;
  k.weights.resize(size_t(phases) * size_t(k.width));
  for (int phase = 0; phase < phases; ++phase) {
    int32_t *w = &k.weights[size_t(phase) * size_t(k.width)];
    if (k.width == 1) {
      w[0] = 65536;
      continue;
    }
    const double frac = (phase + 0.5) / phases;
    const double left = std::ceil(frac - k.width / 2.0 - 0.5) - frac + 0.5;  // the leftmost tap's centre
    double total = 0;
    for (int j = 0; j < k.width; ++j) {
      const double v = kernel(left + j, r);
      total += v;
      w[j] = int32_t(v * 65536.0 + 0.5);
    }
    int32_t sum = 0;
    for (int j = 0; j < k.width; ++j) sum += (w[j] = int32_t(double(w[j]) * (1 / total)));
    w[k.width / 2] += 65536 - sum;  // what rounding lost goes to the middle
  }
  return k;
}

// The kernel cairo samples a reduction with, for a reduction of r image
// pixels to one; false where this file does not reproduce it.
bool KernelFor(cairo_filter_t filter, double r, AxisKernel &out) {
  if (!(r >= 1)) return false;
  if (filter == CAIRO_FILTER_BEST) {
    if (r > 16) return false;
    out = MakeKernel(CatmullRom, r, 4);
    return true;
  }
  if (filter == CAIRO_FILTER_GOOD) {
    r = r > 16 ? 16 : r < 1 / 0.75 ? 1 : r;
    out = MakeKernel(Box, r, 1);
    return true;
  }
  return false;
}

// Where each of the box's pixels along one axis reads the image: its first
// pixel and its weights (as pixman places them: the sampled point rounded to
// the middle of its phase).
struct Taps {
  int width = 1;
  std::vector<int> first;
  std::vector<float> weights;  // width for each pixel of the box
  const float *WeightsOf(int i) const { return &weights[size_t(i) * size_t(width)]; }
};

Taps PlaceTaps(const AxisKernel &k, double scale, int count) {
  Taps taps;
  taps.width = k.width;
  taps.first.resize(size_t(count));
  taps.weights.resize(size_t(count) * size_t(k.width));
  const int shift = 16 - k.bits;
  const int64_t offset = ((int64_t(k.width) << 16) - 65536) >> 1;
  const double origin = scale < 0 ? count : 0;
  for (int i = 0; i < count; ++i) {
    const int64_t at = std::llround((i + 0.5 - origin) / scale * 65536.0);
    const int64_t x = ((at >> shift) << shift) + ((int64_t(1) << shift) >> 1);
    taps.first[size_t(i)] = int((x - 1 - offset) >> 16);
    const int32_t *phase = &k.weights[size_t((x & 0xffff) >> shift) * size_t(k.width)];
    std::copy(phase, phase + k.width, taps.weights.begin() + long(i) * k.width);
  }
  return taps;
}

typedef int32_t Words __attribute__((vector_size(16)));

Channels Unpack(uint32_t p) {
  const Words bytes = Words{int32_t(p), int32_t(p >> 8), int32_t(p >> 16), int32_t(p >> 24)} & 0xff;
  return __builtin_convertvector(bytes, Channels);
}

uint32_t Pack(Channels sum) {
  uint32_t p = 0;
  for (int c = 0; c < 4; ++c) {
    const float v = std::floor(sum[c] + 0.5f);
    p |= uint32_t(v < 0 ? 0 : v > 255 ? 255 : v) << (8 * c);
  }
  return p;
}

// Σ weight × value over the taps from first, reading values[clamp(index)].
inline Channels Filter(const Channels *values, int count, int first, const float *weights, int width) {
  Channels sum{0, 0, 0, 0};
  if (first >= 0 && first + width <= count) {
    for (int j = 0; j < width; ++j) sum += weights[j] * values[first + j];
  } else {
    for (int j = 0; j < width; ++j) sum += weights[j] * values[std::clamp(first + j, 0, count - 1)];
  }
  return sum;
}

}  // namespace

namespace cginternal {

cairo_surface_t *ReduceInTwoPasses(cairo_surface_t *image, double xx, double yy, int width, int height,
                                   cairo_filter_t filter) {
  if (!image || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32 || width < 1 || height < 1 ||
      xx == 0 || yy == 0)
    return nullptr;
  AxisKernel kx, ky;
  if (!KernelFor(filter, 1 / std::fabs(xx), kx) || !KernelFor(filter, 1 / std::fabs(yy), ky)) return nullptr;
  if (kx.width * ky.width < kWorthTaps) return nullptr;
  cairo_surface_flush(image);
  const int sourceWidth = cairo_image_surface_get_width(image), sourceHeight = cairo_image_surface_get_height(image);
  cairo_surface_t *reduced = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(reduced) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(reduced);
    return nullptr;
  }
  const Taps across = PlaceTaps(kx, xx, width), down = PlaceTaps(ky, yy, height);

  // The image rows filtered across into the box's width, each once, kept in
  // a ring while the rows of the box below still read them. Clear pixels
  // (most of a canvas of objects) add nothing and are skipped: a count of
  // the pixels that are not clear tells a clear stretch at once.
  const unsigned char *pixels = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const size_t ringRows = size_t(ky.width) + 1;
  std::unique_ptr<Channels[]> ring(new Channels[ringRows * size_t(width)]);
  std::vector<int> ringHolds(ringRows, -1);
  std::vector<bool> ringClear(ringRows, false);
  std::unique_ptr<Channels[]> row(new Channels[size_t(sourceWidth)]);
  std::vector<int> painted(size_t(sourceWidth) + 1, 0);  // pixels not clear before each x
  auto filteredRow = [&](int y) -> const Channels * {
    const size_t slot = size_t(y) % ringRows;
    Channels *out = &ring[slot * size_t(width)];
    if (ringHolds[slot] == y) return ringClear[slot] ? nullptr : out;
    ringHolds[slot] = y;
    const auto *words = reinterpret_cast<const uint32_t *>(pixels + size_t(y) * size_t(stride));
    for (int x = 0; x < sourceWidth; ++x) {
      row[size_t(x)] = Unpack(words[x]);
      painted[size_t(x) + 1] = painted[size_t(x)] + (words[x] != 0);
    }
    ringClear[slot] = painted[size_t(sourceWidth)] == 0;
    if (ringClear[slot]) return nullptr;
    for (int i = 0; i < width; ++i) {
      const int first = across.first[size_t(i)];
      const int from = std::clamp(first, 0, sourceWidth - 1), to = std::clamp(first + kx.width - 1, 0, sourceWidth - 1);
      out[i] = painted[size_t(to) + 1] == painted[size_t(from)]
                   ? Channels{0, 0, 0, 0}
                   : Filter(row.get(), sourceWidth, first, across.WeightsOf(i), kx.width);
    }
    return out;
  };

  // Each row of the box: the filtered rows under it filtered down.
  unsigned char *target = cairo_image_surface_get_data(reduced);
  const int targetStride = cairo_image_surface_get_stride(reduced);
  constexpr float kUnit = 1.0f / (65536.0f * 65536.0f);
  std::unique_ptr<Channels[]> sums(new Channels[size_t(width)]);
  for (int o = 0; o < height; ++o) {
    std::fill(sums.get(), sums.get() + width, Channels{0, 0, 0, 0});
    const float *weights = down.WeightsOf(o);
    for (int j = 0; j < ky.width; ++j) {
      if (weights[j] == 0) continue;
      const float weight = weights[j];
      const Channels *in = filteredRow(std::clamp(down.first[size_t(o)] + j, 0, sourceHeight - 1));
      if (!in) continue;
      for (int i = 0; i < width; ++i) sums[size_t(i)] += weight * in[i];
    }
    auto *out = reinterpret_cast<uint32_t *>(target + size_t(o) * size_t(targetStride));
    for (int i = 0; i < width; ++i) out[i] = Pack(sums[size_t(i)] * kUnit);
  }
  cairo_surface_mark_dirty(reduced);
  return reduced;
}

}  // namespace cginternal
