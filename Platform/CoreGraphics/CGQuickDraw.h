#pragma once

// The classic 16-bit QuickDraw records that older drawing code still passes
// around: a point (v, h), a rectangle (top, left, bottom, right) and a colour
// of three unsigned 16-bit components.

#include <cstdint>

struct Point {
  int16_t v = 0;
  int16_t h = 0;
};

struct Rect {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
};

struct RGBColor {
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
};
