#pragma once

// The shapes of a screenshot inside a window: on a dark popover, file icons
// are pale paper, while its outline, arrow and titles are thin; on a light
// one they stand out from its plate, while the names under them are thin.

#include <QImage>
#include <QRect>

#include <algorithm>
#include <utility>
#include <vector>

#include "XProbe.h"

// The bounds of the shapes of touching pixels that `inShape` takes (it is
// given the pixel's colour), at least minimumSide points on both sides, in
// screen coordinates, in reading order of their first pixel.
template <typename Predicate>
std::vector<QRect> Shapes(const QImage &screen, const MappedWindow &area, Predicate inShape, int minimumSide = 24) {
  const int width = area.width, height = area.height;
  std::vector<char> seen(size_t(width) * height, 0);
  auto light = [&](int x, int y) {
    const int sx = area.x + x, sy = area.y + y;
    return sx >= 0 && sy >= 0 && sx < screen.width() && sy < screen.height() && inShape(screen.pixel(sx, sy));
  };
  std::vector<QRect> shapes;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (seen[size_t(y) * width + x] || !light(x, y)) continue;
      int left = x, right = x, top = y, bottom = y;
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[size_t(y) * width + x] = 1;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        left = std::min(left, px), right = std::max(right, px), top = std::min(top, py), bottom = std::max(bottom, py);
        for (const auto &[nx, ny] : {std::pair{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}}) {
          if (nx < 0 || ny < 0 || nx >= width || ny >= height || seen[size_t(ny) * width + nx] || !light(nx, ny))
            continue;
          seen[size_t(ny) * width + nx] = 1;
          stack.push_back({nx, ny});
        }
      }
      if (right - left >= minimumSide && bottom - top >= minimumSide)
        shapes.push_back(QRect(QPoint(area.x + left, area.y + top), QPoint(area.x + right, area.y + bottom)));
    }
  return shapes;
}

// The light shapes (file icons on a dark popover).
inline std::vector<QRect> LightShapes(const QImage &screen, const MappedWindow &area, int minimumSide = 24) {
  return Shapes(screen, area, [](QRgb pixel) { return qGray(pixel) > 180; }, minimumSide);
}
