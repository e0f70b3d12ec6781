// Large reductions made in two passes: the pixels cairo's own filtered
// sampling gives, at a part of the cost; small reductions, enlargements and
// other filters are left to cairo.

#include <gtest/gtest.h>

#include <CoreGraphics/Private/CGResample.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PixelProbe.h"

namespace cgresampletest {

// Translucent noise with hard stripes: every channel differs from its
// neighbours, so a kernel placed one phase off or weighted wrongly shows.
// A clear band across and a clear block inside, as a canvas of objects has,
// with noise on both sides of their edges.
cairo_surface_t *NoisyImage(int width, int height) {
  cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  auto *words = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(image));
  const int stride = cairo_image_surface_get_stride(image) / 4;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t a = (x / 7 + y / 5) % 3 == 0 ? 255 : next(256);
      const uint32_t r = next(a + 1), g = ((x ^ y) & 8) ? a : 0, b = next(a + 1);
      const bool clear = (y >= height / 3 && y < height / 2) || (x >= width / 3 && x < width / 2 && y > height * 2 / 3);
      words[y * stride + x] = clear ? 0 : a << 24 | r << 16 | g << 8 | b;
    }
  cairo_surface_mark_dirty(image);
  return image;
}

// cairo drawing the image into the box itself, edges padded.
cairo_surface_t *CairoReduction(cairo_surface_t *image, double xx, double yy, int width, int height,
                                cairo_filter_t filter) {
  cairo_surface_t *box = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t *cr = cairo_create(box);
  cairo_matrix_t m;
  cairo_matrix_init(&m, xx, 0, 0, yy, xx < 0 ? width : 0, yy < 0 ? height : 0);
  cairo_set_matrix(cr, &m);
  cairo_pattern_t *pattern = cairo_pattern_create_for_surface(image);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, filter);
  cairo_set_source(cr, pattern);
  cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
  cairo_destroy(cr);
  cairo_surface_flush(box);
  return box;
}

// The largest difference of one channel between two surfaces of one size,
// and where it is.
struct Difference {
  int most = 0;
  std::string where;
};

Difference Compare(cairo_surface_t *a, cairo_surface_t *b) {
  Difference d;
  const int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(a) +
                                                            y * cairo_image_surface_get_stride(a))[x];
      const uint32_t q = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(b) +
                                                            y * cairo_image_surface_get_stride(b))[x];
      for (int c = 0; c < 32; c += 8) {
        const int delta = std::abs(int((p >> c) & 0xff) - int((q >> c) & 0xff));
        if (delta > d.most) d = {delta, std::to_string(x) + ", " + std::to_string(y)};
      }
    }
  return d;
}

TEST(CGResample, LargeReductionsGiveCairosPixels) {
  cairo_surface_t *image = NoisyImage(320, 200);
  struct Case {
    double xx, yy;
    cairo_filter_t filter;
  } cases[] = {
      {0.2, -0.2, CAIRO_FILTER_BEST},     // a fifth, drawn upright into a y-up context
      {0.2, 0.2, CAIRO_FILTER_BEST},      // not mirrored
      {-0.25, 0.25, CAIRO_FILTER_BEST},   // mirrored across
      {0.3, -0.3, CAIRO_FILTER_BEST},     // a scale between whole reductions
      {0.1, 0.5, CAIRO_FILTER_BEST},      // each axis its own
      {0.07, -0.07, CAIRO_FILTER_BEST},   // near the kernel's largest size
      {0.2, -0.2, CAIRO_FILTER_GOOD},     // the box kernel
      {0.05, -0.05, CAIRO_FILTER_GOOD},   // beyond the box's largest size, which cairo keeps
  };
  for (const Case &c : cases) {
    const int width = int(std::lround(std::fabs(c.xx) * 320)), height = int(std::lround(std::fabs(c.yy) * 200));
    SCOPED_TRACE(std::to_string(c.xx) + " by " + std::to_string(c.yy) + " filter " + std::to_string(c.filter));
    cairo_surface_t *reduced = cginternal::ReduceInTwoPasses(image, c.xx, c.yy, width, height, c.filter);
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(reduced), width);
    EXPECT_EQ(cairo_image_surface_get_height(reduced), height);
    cairo_surface_t *expected = CairoReduction(image, c.xx, c.yy, width, height, c.filter);
    const Difference d = Compare(expected, reduced);
    EXPECT_LE(d.most, 2) << "at " << d.where;
    cairo_surface_destroy(expected);
    cairo_surface_destroy(reduced);
  }
  cairo_surface_destroy(image);
}

TEST(CGResample, WhatCairoSamplesCheaplyOrDifferentlyIsLeftToIt) {
  cairo_surface_t *image = NoisyImage(64, 64);
  struct Case {
    const char *what;
    double xx, yy;
    cairo_filter_t filter;
  } cases[] = {
      {"a small reduction", 0.5, -0.5, CAIRO_FILTER_GOOD},
      {"an enlargement on one axis", 0.1, 2, CAIRO_FILTER_BEST},
      {"beyond the smooth kernel's size", 0.05, -0.05, CAIRO_FILTER_BEST},
      {"bilinear", 0.1, -0.1, CAIRO_FILTER_BILINEAR},
      {"nearest", 0.1, -0.1, CAIRO_FILTER_NEAREST},
      {"no scale", 0, 0.1, CAIRO_FILTER_BEST},
  };
  for (const Case &c : cases) EXPECT_EQ(cginternal::ReduceInTwoPasses(image, c.xx, c.yy, 8, 8, c.filter), nullptr) << c.what;
  cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A8, 64, 64);
  EXPECT_EQ(cginternal::ReduceInTwoPasses(mask, 0.1, 0.1, 6, 6, CAIRO_FILTER_BEST), nullptr) << "not ARGB words";
  cairo_surface_destroy(mask);
  cairo_surface_destroy(image);
}

// Drawn through a context, once (nothing kept) and again (the copy kept):
// the same pixels both times, and those of the image's colours.
TEST(CGResample, AnImageReducedInAContextDrawsTheSameEachTime) {
  Bitmap source(200, 100);
  CGContextSetRGBFillColor(source.context(), 1, 0, 0, 1);
  CGContextFillRect(source.context(), CGRectMake(0, 0, 100, 100));
  CGContextSetRGBFillColor(source.context(), 0, 0, 1, 1);
  CGContextFillRect(source.context(), CGRectMake(100, 0, 100, 100));
  CGImageRef image = CGBitmapContextCreateImage(source.context());
  Bitmap once(40, 20), again(40, 20);
  for (Bitmap *b : {&once, &again}) {
    CGContextSetInterpolationQuality(b->context(), kCGInterpolationHigh);
    CGContextScaleCTM(b->context(), 0.2, 0.2);
    CGContextDrawImage(b->context(), CGRectMake(0, 0, 200, 100), image);
  }
  EXPECT_EQ(0, std::memcmp(once.bytes(), again.bytes(), 40 * 20 * 4));
  EXPECT_EQ(once.at(5, 10), kRed);
  EXPECT_EQ(once.at(35, 10), kBlue);
  EXPECT_EQ(once.at(0, 0), kRed) << "the edges padded, not faded";
  EXPECT_EQ(once.at(39, 19), kBlue);
  CGImageRelease(image);
}

}  // namespace cgresampletest
