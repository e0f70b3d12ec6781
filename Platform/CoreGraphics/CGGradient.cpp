/*
 * Builds gradients as lists of stops, each a location with four RGBA values, kept in ascending
 * order of location. Creation does the checking, conversion and sorting; the functions after it
 * count references or report the type.
 */
#include "Private/CGInternal.h"

#include <algorithm>

CGGradientRef CGGradientCreateWithColorComponents(CGColorSpaceRef space,
                                                  const CGFloat *components,
                                                  const CGFloat *locations, size_t count) {
  if (!space || !components || count == 0) return nullptr;
  if (space->model != kCGColorSpaceModelRGB && space->model != kCGColorSpaceModelMonochrome)
    return nullptr;
  const size_t n = space->components + 1;
  auto *gradient = new CGGradient;
  for (size_t i = 0; i < count; ++i) {
    CGGradient::Stop stop;
    // Three colours without locations land at 0, 0.5 and 1. A single one sits at 0, which avoids
    // dividing by zero.
    stop.location = locations ? locations[i] : (count == 1 ? 0 : CGFloat(i) / (count - 1));
    const CGFloat *c = components + i * n;
    if (n == 2) {
      stop.rgba[0] = stop.rgba[1] = stop.rgba[2] = c[0];
      stop.rgba[3] = c[1];
    } else {
      std::copy_n(c, 4, stop.rgba);
    }
    gradient->stops.push_back(stop);
  }
  // Stable, so stops that share a location keep the caller's order.
  std::stable_sort(gradient->stops.begin(), gradient->stops.end(),
                   [](const auto &a, const auto &b) { return a.location < b.location; });
  return gradient;
}

CGGradientRef CGGradientRetain(CGGradientRef gradient) { return CGObjectRetain(gradient); }
void CGGradientRelease(CGGradientRef gradient) { CGObjectRelease(gradient); }
CFTypeID CGGradientGetTypeID() { return CGGradient::typeID(); }
