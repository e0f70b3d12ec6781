/*
 * Defines the zero values, the pointer hit test and the reading of rects, sizes and points from
 * text. The three readers share one scanner that fills a fixed number of slots in order, so "10
 * 20" reads as the same point as "{10, 20}".
 */
#include <AppKit/NSGeometry.h>

#include <Foundation/NSString.h>

#include <charconv>
#include <cmath>
#include <cstring>

const NSPoint NSZeroPoint = {0, 0};
const NSSize NSZeroSize = {0, 0};
const NSRect NSZeroRect = {{0, 0}, {0, 0}};

// Each axis takes one edge and leaves out the other, so rects that share an edge do not both claim
// a point. For y from 0 to 10, flipped takes 0 and not 10; unflipped takes 10 and not 0.
bool NSMouseInRect(NSPoint point, NSRect rect, bool flipped) {
  const NSRect r = CGRectStandardize(rect);
  if (r.size.width <= 0 || r.size.height <= 0) return false;
  if (point.x < r.origin.x || point.x >= r.origin.x + r.size.width) return false;
  if (flipped) return point.y >= r.origin.y && point.y < r.origin.y + r.size.height;
  return point.y > r.origin.y && point.y <= r.origin.y + r.size.height;
}

namespace {

// Scans up to count numbers out of the text, skipping anything between them.
void ScanNumbers(const NSString *text, CGFloat *values, int count) {
  for (int i = 0; i < count; ++i) values[i] = 0;
  const char *p = text ? text->UTF8String() : nullptr;
  if (!p) return;
  const char *end = p + std::strlen(p);
  int found = 0;
  while (p < end && found < count) {
    const bool sign = (*p == '-' || *p == '+') && p + 1 < end &&
                      ((p[1] >= '0' && p[1] <= '9') || p[1] == '.');
    if (!sign && !(*p >= '0' && *p <= '9') && *p != '.') {
      ++p;
      continue;
    }
    // from_chars reads a minus sign but refuses a plus, so the plus is stepped over.
    const char *start = *p == '+' ? p + 1 : p;
    double value = 0;
    const auto [next, error] = std::from_chars(start, end, value);
    if (error != std::errc() || next == start) {
      // A lone sign or point, or a number out of range: skip past it.
      p = next > start ? next : p + 1;
      // A number out of range still fills its slot, so the ones after it do not move up.
      if (error == std::errc::result_out_of_range) values[found++] = 0;
      continue;
    }
    values[found++] = std::isfinite(value) ? value : 0;
    p = next;
  }
}

}

NSRect NSRectFromString(const NSString *text) {
  CGFloat v[4];
  ScanNumbers(text, v, 4);
  return NSMakeRect(v[0], v[1], v[2], v[3]);
}

NSSize NSSizeFromString(const NSString *text) {
  CGFloat v[2];
  ScanNumbers(text, v, 2);
  return NSMakeSize(v[0], v[1]);
}

NSPoint NSPointFromString(const NSString *text) {
  CGFloat v[2];
  ScanNumbers(text, v, 2);
  return NSMakePoint(v[0], v[1]);
}
