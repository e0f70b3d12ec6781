#pragma once

// A small RGBA bitmap context (premultiplied alpha last) over a caller buffer,
// with pixel probes addressed the way a person reads the picture: x from the
// left, row from the top.

#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

struct Pixel {
  int r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Pixel &, const Pixel &) = default;
  friend std::ostream &operator<<(std::ostream &os, const Pixel &p) {
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
  }
};

inline bool Near(const Pixel &p, const Pixel &q, int tolerance = 2) {
  return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
         std::abs(p.b - q.b) <= tolerance && std::abs(p.a - q.a) <= tolerance;
}

constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kWhite{255, 255, 255, 255};

class Bitmap {
 public:
  Bitmap(int width, int height) : width_(width), height_(height), data_(size_t(width) * height * 4) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    context_ = CGBitmapContextCreate(data_.data(), size_t(width), size_t(height), 8,
                                     size_t(width) * 4, space, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(space);
  }
  ~Bitmap() { CGContextRelease(context_); }
  Bitmap(const Bitmap &) = delete;
  Bitmap &operator=(const Bitmap &) = delete;

  CGContextRef context() const { return context_; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint8_t *bytes() { return data_.data(); }

  Pixel at(int x, int rowFromTop) const {
    const uint8_t *p = data_.data() + (size_t(rowFromTop) * width_ + x) * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
  }
  // The same addressed in the context's y-up base space.
  Pixel atYUp(int x, int y) const { return at(x, height_ - 1 - y); }

  // Pixels in the row (from the top) that are not fully transparent.
  int paintedInRow(int rowFromTop) const {
    int n = 0;
    for (int x = 0; x < width_; ++x) n += at(x, rowFromTop).a > 0;
    return n;
  }
  int paintedCount() const {
    int n = 0;
    for (int y = 0; y < height_; ++y) n += paintedInRow(y);
    return n;
  }

 private:
  int width_, height_;
  std::vector<uint8_t> data_;
  CGContextRef context_ = nullptr;
};

// Pixels of an image, row from the top.
inline Pixel ImagePixel(CGImageRef image, int x, int rowFromTop) {
  CGImageRef probe = image;
  const size_t w = CGImageGetWidth(probe), h = CGImageGetHeight(probe);
  Bitmap b{int(w), int(h)};
  CGContextDrawImage(b.context(), CGRectMake(0, 0, CGFloat(w), CGFloat(h)), probe);
  return b.at(x, rowFromTop);
}

// Where a bitmap holds ink (pixels more opaque than the threshold) between
// the columns x0 and x1: the rows from the top and the columns; -1 where none.
struct Ink {
  int top = -1, bottom = -1, left = -1, right = -1;
};

inline Ink InkIn(const Bitmap &b, int x0, int x1, int alphaAbove = 64) {
  Ink ink;
  for (int y = 0; y < b.height(); ++y)
    for (int x = x0; x < x1; ++x)
      if (b.at(x, y).a > alphaAbove) {
        if (ink.top < 0) ink.top = y;
        ink.bottom = y;
        if (ink.left < 0 || x < ink.left) ink.left = x;
        if (x > ink.right) ink.right = x;
      }
  return ink;
}

// The same over the whole bitmap.
inline Ink InkOf(const Bitmap &b) { return InkIn(b, 0, b.width()); }
