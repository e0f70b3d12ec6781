#include <AppKit/NSGeometry.h>

const NSPoint NSZeroPoint = {0, 0};
const NSSize NSZeroSize = {0, 0};
const NSRect NSZeroRect = {{0, 0}, {0, 0}};

bool NSMouseInRect(NSPoint point, NSRect rect, bool flipped) {
  const NSRect r = CGRectStandardize(rect);
  if (r.size.width <= 0 || r.size.height <= 0) return false;
  if (point.x < r.origin.x || point.x >= r.origin.x + r.size.width) return false;
  if (flipped) return point.y >= r.origin.y && point.y < r.origin.y + r.size.height;
  return point.y > r.origin.y && point.y <= r.origin.y + r.size.height;
}
