/*
 * Describes a caller's pixel format as byte positions and converts rows with that description.
 * MakeLayout runs first, and the Layout it fills drives ImportRow and ExportRow, which index by
 * its fields and check nothing themselves. IsNative tells a caller when both conversions would
 * only copy words. Nothing is shared between calls.
 */
#include "CGPixels.h"

#include <bit>

namespace cgpixels {

namespace {

// Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255, which is 100.
uint8_t Premultiply(uint8_t c, uint8_t a) { return uint8_t((c * a + 127) / 255); }
// Alpha 0 holds no colour to recover and would divide by zero. The round trip can lose a step: 100
// at alpha 128 gives 25564 / 128, which is 199, not 200.
uint8_t Unpremultiply(uint8_t c, uint8_t a) {
  if (a == 0) return 0;
  const unsigned v = (c * 255u + a / 2) / a;
  return uint8_t(v > 255 ? 255 : v);
}

}

// Writes layout only on success, so a refused format leaves the caller's value as it was.
bool MakeLayout(size_t bitsPerComponent, size_t bitsPerPixel, size_t componentsOfSpace,
                uint32_t bitmapInfo, bool forContext, Layout &layout) {
  if (bitsPerComponent != 8 || (bitmapInfo & kCGBitmapFloatComponents)) return false;
  const auto alpha = CGImageAlphaInfo(bitmapInfo & kCGBitmapAlphaInfoMask);
  const uint32_t order = bitmapInfo & kCGBitmapByteOrderMask;
  Layout l;
  l.alphaInfo = alpha;
  l.bitmapInfo = bitmapInfo;
  if (alpha == kCGImageAlphaOnly) {
    if (bitsPerPixel != 8) return false;
    l.model = Model::AlphaOnly;
    l.bytesPerPixel = 1;
    l.r = l.g = l.b = -1;
    l.a = 0;
  } else if (componentsOfSpace == 1) {
    if (bitsPerPixel != 8 || alpha != kCGImageAlphaNone) return false;
    l.model = Model::Gray;
    l.bytesPerPixel = 1;
    l.r = l.g = l.b = 0;
    l.a = -1;
  } else if (componentsOfSpace == 3) {
    if (bitsPerPixel != 32) return false;
    if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big &&
        order != kCGBitmapByteOrder32Little)
      return false;
    // Logical order of the four bytes, then reversed for little-endian words.
    int pos[4];  // r, g, b, a (a may be padding)
    bool alphaFirst;
    switch (alpha) {
      case kCGImageAlphaPremultipliedLast:
      case kCGImageAlphaLast:
      case kCGImageAlphaNoneSkipLast:
        alphaFirst = false;
        break;
      case kCGImageAlphaPremultipliedFirst:
      case kCGImageAlphaFirst:
      case kCGImageAlphaNoneSkipFirst:
        alphaFirst = true;
        break;
      default:
        return false;
    }
    if (forContext && (alpha == kCGImageAlphaLast || alpha == kCGImageAlphaFirst)) return false;
    if (alphaFirst) {
      pos[3] = 0, pos[0] = 1, pos[1] = 2, pos[2] = 3;
    } else {
      pos[0] = 0, pos[1] = 1, pos[2] = 2, pos[3] = 3;
    }
    // Example: alpha first puts a, r, g, b at 0, 1, 2, 3; reversed, they lie at 3, 2, 1, 0, so
    // memory holds b, g, r, a.
    if (order == kCGBitmapByteOrder32Little)
      for (int &p : pos) p = 3 - p;
    l.r = pos[0], l.g = pos[1], l.b = pos[2];
    const bool hasAlpha = alpha != kCGImageAlphaNoneSkipFirst && alpha != kCGImageAlphaNoneSkipLast;
    l.a = hasAlpha ? pos[3] : -1;
    // Skip layouts count as premultiplied with a at -1: import takes alpha as 255 and leaves their
    // colours unchanged.
    l.premultiplied = alpha != kCGImageAlphaLast && alpha != kCGImageAlphaFirst;
  } else {
    return false;
  }
  layout = l;
  return true;
}

// Skip layouts are refused because their padding byte would be read as alpha. The probe gives each
// component its own number, so the test follows the machine's byte order: a little-endian word
// stores 2, 1, 0, 3.
bool IsNative(const Layout &l) {
  if (l.model != Model::RGB || !l.premultiplied || l.a < 0) return false;
  // The working word in memory order.
  const uint32_t probe = Pack(3, 0, 1, 2);
  uint8_t bytes[4];
  static_assert(sizeof(bytes) == sizeof(probe));
  __builtin_memcpy(bytes, &probe, 4);
  return bytes[l.r] == 0 && bytes[l.g] == 1 && bytes[l.b] == 2 && bytes[l.a] == 3;
}

void ImportRow(const Layout &l, const uint8_t *src, uint32_t *dst, size_t width) {
  for (size_t i = 0; i < width; ++i, src += l.bytesPerPixel) {
    switch (l.model) {
      case Model::AlphaOnly:
        dst[i] = Pack(src[0], 0, 0, 0);
        break;
      case Model::Gray:
        dst[i] = Pack(255, src[0], src[0], src[0]);
        break;
      case Model::RGB: {
        uint8_t a = l.a >= 0 ? src[l.a] : 255;
        uint8_t r = src[l.r], g = src[l.g], b = src[l.b];
        if (!l.premultiplied) {
          r = Premultiply(r, a), g = Premultiply(g, a), b = Premultiply(b, a);
        } else if (r > a || g > a || b > a) {
          // Premultiplied components never exceed alpha; clamp bad input.
          r = r > a ? a : r, g = g > a ? a : g, b = b > a ? a : b;
        }
        dst[i] = Pack(a, r, g, b);
        break;
      }
    }
  }
}

void ExportRow(const Layout &l, const uint32_t *src, uint8_t *dst, size_t width) {
  for (size_t i = 0; i < width; ++i, dst += l.bytesPerPixel) {
    const uint32_t p = src[i];
    const uint8_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    switch (l.model) {
      case Model::AlphaOnly:
        dst[0] = a;
        break;
      case Model::Gray:
        // Without alpha the drawing reads as composited over black.
        dst[0] = uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
        break;
      case Model::RGB:
        // Without an alpha byte the premultiplied colour is stored as it is, which equals the
        // drawing over black.
        if (l.premultiplied || l.a < 0) {
          dst[l.r] = r, dst[l.g] = g, dst[l.b] = b;
        } else {
          dst[l.r] = Unpremultiply(r, a), dst[l.g] = Unpremultiply(g, a),
          dst[l.b] = Unpremultiply(b, a);
        }
        if (l.a >= 0) {
          dst[l.a] = a;
        } else {
          // Padding byte of a skip layout.
          const int pad = 6 - l.r - l.g - l.b;
          // Positions 0 to 3 add up to 6, so what r, g and b leave over is the padding: at 2, 1, 0
          // it is 3.
          dst[pad] = 0xFF;
        }
        break;
    }
  }
}

}
