/*
 * Rectangle arithmetic on plain values, with no shared mutable state. Sizes may be negative, so
 * functions first normalise a rectangle or work from its smaller and larger edges. A null
 * rectangle, marked by an infinite origin, means "no rectangle" and is tested before any
 * arithmetic, since infinite coordinates would spoil the results.
 */
#include <CoreGraphics/CGGeometry.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr CGFloat kInfinity = std::numeric_limits<CGFloat>::infinity();
constexpr CGFloat kHuge = std::numeric_limits<CGFloat>::max();
}

const CGPoint CGPointZero = {0, 0};
const CGSize CGSizeZero = {0, 0};
const CGRect CGRectZero = {{0, 0}, {0, 0}};
const CGRect CGRectNull = {{kInfinity, kInfinity}, {0, 0}};
// Half the maximum on each side keeps both edges finite, so this rectangle is not mistaken for
// null.
const CGRect CGRectInfinite = {{-kHuge / 2, -kHuge / 2}, {kHuge, kHuge}};

// Moves the origin before flipping the sign: x 10 with width -4 becomes x 6 with width 4, covering
// the same span.
CGRect CGRectStandardize(CGRect r) {
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

CGFloat CGRectGetMinX(CGRect r) { return r.size.width < 0 ? r.origin.x + r.size.width : r.origin.x; }
CGFloat CGRectGetMinY(CGRect r) { return r.size.height < 0 ? r.origin.y + r.size.height : r.origin.y; }
CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }
CGFloat CGRectGetMidX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r) / 2; }
CGFloat CGRectGetMidY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r) / 2; }
CGFloat CGRectGetMaxX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r); }
CGFloat CGRectGetMaxY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r); }

bool CGPointEqualToPoint(CGPoint a, CGPoint b) { return a.x == b.x && a.y == b.y; }
bool CGSizeEqualToSize(CGSize a, CGSize b) { return a.width == b.width && a.height == b.height; }

// One infinite coordinate of either sign is enough; the size is ignored.
bool CGRectIsNull(CGRect r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

bool CGRectEqualToRect(CGRect a, CGRect b) {
  // Null rectangles equal one another whatever their remaining fields hold.
  if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectIsNull(a) && CGRectIsNull(b);
  a = CGRectStandardize(a);
  b = CGRectStandardize(b);
  return CGPointEqualToPoint(a.origin, b.origin) && CGSizeEqualToSize(a.size, b.size);
}

bool CGRectIsEmpty(CGRect r) {
  // A negative size is not empty, because it still covers an area once standardized.
  return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0;
}

bool CGRectIsInfinite(CGRect r) { return CGRectEqualToRect(r, CGRectInfinite); }

CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
  if (CGRectIsNull(r)) return CGRectNull;
  r = CGRectStandardize(r);
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  // With width 10, a dx of 5 leaves a valid zero-width rectangle, while 6 gives -2 and so null.
  // Negative insets grow the rectangle.
  if (r.size.width < 0 || r.size.height < 0) return CGRectNull;
  return r;
}

CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
  if (CGRectIsNull(r)) return CGRectNull;
  r = CGRectStandardize(r);
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}

CGRect CGRectIntegral(CGRect r) {
  if (CGRectIsNull(r)) return CGRectNull;
  r = CGRectStandardize(r);
  const CGFloat minX = std::floor(r.origin.x), minY = std::floor(r.origin.y);
  // Rounds the far edge, not the width: x 1.8 with width 2.5 ends at 4.3, so the result spans 1 to
  // 5. Rounding the width to 3 would stop at 4 and cut off part of it.
  const CGFloat maxX = std::ceil(r.origin.x + r.size.width);
  const CGFloat maxY = std::ceil(r.origin.y + r.size.height);
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

CGRect CGRectUnion(CGRect a, CGRect b) {
  // Null adds nothing to a union, but an empty rectangle still counts: a zero-size one at the
  // origin stretches the result to reach it.
  if (CGRectIsNull(a)) return CGRectStandardize(b);
  if (CGRectIsNull(b)) return CGRectStandardize(a);
  const CGFloat minX = std::min(CGRectGetMinX(a), CGRectGetMinX(b));
  const CGFloat minY = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
  const CGFloat maxX = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
  const CGFloat maxY = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

namespace {

// A rectangle's edges, each worked out once: placing objects tests
// thousands of cells against every object's frame.
struct Edges {
  // Members initialise in declaration order, so the minimums must stay ahead of the maximums
  // computed from them.
  CGFloat minX, minY, maxX, maxY;
  explicit Edges(CGRect r)
      : minX(r.size.width < 0 ? r.origin.x + r.size.width : r.origin.x),
        minY(r.size.height < 0 ? r.origin.y + r.size.height : r.origin.y),
        maxX(minX + std::fabs(r.size.width)),
        maxY(minY + std::fabs(r.size.height)) {}
};

}  // namespace

CGRect CGRectIntersection(CGRect a, CGRect b) {
  if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull;
  const Edges ea(a), eb(b);
  const CGFloat minX = std::max(ea.minX, eb.minX);
  const CGFloat minY = std::max(ea.minY, eb.minY);
  const CGFloat maxX = std::min(ea.maxX, eb.maxX);
  const CGFloat maxY = std::min(ea.maxY, eb.maxY);
  // Only a real gap gives null. Spans 0 to 10 and 10 to 20 meet in a zero-width rectangle at x 10,
  // which is empty but not null.
  if (maxX < minX || maxY < minY) return CGRectNull;
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

void CGRectDivide(CGRect r, CGRect *slice, CGRect *remainder, CGFloat amount, CGRectEdge edge) {
  CGRect s = CGRectNull, rest = CGRectNull;
  if (!CGRectIsNull(r)) {
    r = CGRectStandardize(r);
    s = rest = r;
    const bool horizontal = edge == CGRectMinXEdge || edge == CGRectMaxXEdge;
    const CGFloat length = horizontal ? r.size.width : r.size.height;
    // Clamping keeps both parts non-negative: asking for 150 of a width of 100 gives the whole as
    // slice and a zero-width remainder.
    amount = std::clamp(amount, CGFloat(0), length);
    if (horizontal) {
      s.size.width = amount;
      rest.size.width = length - amount;
      // The part away from the chosen edge keeps the original origin. Cutting 30 from the max x
      // edge of 0 to 100 gives a slice from 70 to 100 and a remainder from 0 to 70.
      if (edge == CGRectMinXEdge)
        rest.origin.x += amount;
      else
        s.origin.x += length - amount;
    } else {
      s.size.height = amount;
      rest.size.height = length - amount;
      if (edge == CGRectMinYEdge)
        rest.origin.y += amount;
      else
        s.origin.y += length - amount;
    }
  }
  // Either output may be null when the caller doesn't need it.
  if (slice) *slice = s;
  if (remainder) *remainder = rest;
}

bool CGRectContainsPoint(CGRect r, CGPoint p) {
  if (CGRectIsNull(r)) return false;
  const Edges e(r);
  // Minimum edges are inside and maximum edges outside, so a point on the border shared by two
  // neighbours belongs to one of them, and an empty rectangle contains no point.
  return p.x >= e.minX && p.x < e.maxX && p.y >= e.minY && p.y < e.maxY;
}

bool CGRectContainsRect(CGRect r, CGRect other) {
  if (CGRectIsNull(r) || CGRectIsNull(other)) return false;
  const Edges e(r), o(other);
  // Here all the edges are inclusive, so a rectangle contains itself.
  return o.minX >= e.minX && o.minY >= e.minY && o.maxX <= e.maxX && o.maxY <= e.maxY;
}

bool CGRectIntersectsRect(CGRect a, CGRect b) {
  if (CGRectIsNull(a) || CGRectIsNull(b)) return false;
  const Edges ea(a), eb(b);
  const CGFloat minX = std::max(ea.minX, eb.minX), maxX = std::min(ea.maxX, eb.maxX);
  const CGFloat minY = std::max(ea.minY, eb.minY), maxY = std::min(ea.maxY, eb.maxY);
  // Requires a positive overlap on both axes, so touching rectangles don't intersect here although
  // CGRectIntersection returns a non-null result for them.
  return maxX - minX > 0 && maxY - minY > 0;
}
