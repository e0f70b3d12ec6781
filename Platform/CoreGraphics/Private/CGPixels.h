#pragma once

// Conversion between the pixel layouts that callers hand to bitmap contexts and
// images and the layer's working format: 32-bit native-endian words holding
// premultiplied alpha, red, green and blue from the high byte down.

#include <CoreGraphics/CGImage.h>

#include <cstdint>

namespace cgpixels {

enum class Model { Gray, RGB, AlphaOnly };

struct Layout {
  Model model = Model::RGB;
  int bytesPerPixel = 4;
  // Byte positions of the components within a pixel; -1 when absent.
  int r = 0, g = 1, b = 2, a = 3;
  bool premultiplied = true;
  CGImageAlphaInfo alphaInfo = kCGImageAlphaPremultipliedLast;
  uint32_t bitmapInfo = kCGImageAlphaPremultipliedLast;
};

// The layout for the arguments, or false when the layer does not support it.
// forContext rejects non-premultiplied alpha, which a context cannot draw into.
bool MakeLayout(size_t bitsPerComponent, size_t bitsPerPixel, size_t componentsOfSpace,
                uint32_t bitmapInfo, bool forContext, Layout &layout);

// Whether rows in this layout are already the working format.
bool IsNative(const Layout &layout);

void ImportRow(const Layout &layout, const uint8_t *src, uint32_t *dst, size_t width);
void ExportRow(const Layout &layout, const uint32_t *src, uint8_t *dst, size_t width);

inline uint32_t Pack(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

}
