/*
 * Stores paths as lists of elements whose points are transformed as they are added, and answers
 * geometric questions about them. Elements added one at a time go through Append, which keeps the
 * current point and the subpath start in step. Arcs, ellipses and rounded corners become cubic
 * curves in AddArcCurves. The curve-following bounding box and the hit test work on polygons made
 * by Flatten, so their answers for curves are approximations.
 */
#include "Private/CGInternal.h"

#include <algorithm>
#include <cmath>

namespace {

CGPoint Apply(const CGAffineTransform *m, CGFloat x, CGFloat y) {
  const CGPoint p{x, y};
  return m ? CGPointApplyAffineTransform(p, *m) : p;
}

// Takes up to three points: none for a close, at least one for the other types. Unused slots stay
// zero, and CGPathEqualToPath relies on that when it compares all three.
void Append(CGMutablePathRef path, CGPathElementType type, std::initializer_list<CGPoint> points) {
  CGPath::Element e{type, {}};
  std::copy(points.begin(), points.end(), e.points);
  path->elements.push_back(e);
  if (type == kCGPathElementCloseSubpath) {
    // After a close, drawing continues from where the subpath began.
    path->current = path->subpathStart;
  } else {
    // Control points come first, so the last point is where the element ends.
    path->current = *(points.end() - 1);
    if (type == kCGPathElementMoveToPoint) path->subpathStart = path->current;
  }
}

// Adds the arc in untransformed coordinates as cubic curves, each at most a quarter turn.
void AddArcCurves(CGMutablePathRef path, const CGAffineTransform *m, CGFloat cx, CGFloat cy,
                  CGFloat r, CGFloat start, CGFloat end, bool clockwise) {
  // Clockwise means decreasing angles here, so the sweep must be negative for it and positive
  // otherwise. A sweep with the wrong sign is reduced to less than a turn and shifted by a full
  // one: 0 to pi/2 clockwise becomes pi/2 - 2 pi = -3 pi/2. Whole turns with the wrong sign become
  // one full turn the right way, and longer sweeps are cut to one turn.
  CGFloat sweep = end - start;
  const CGFloat twoPi = 2 * M_PI;
  if (clockwise) {
    if (sweep > 0) sweep = std::fmod(sweep, twoPi) == 0 ? -twoPi : std::fmod(sweep, twoPi) - twoPi;
    sweep = std::max(sweep, -twoPi);
  } else {
    if (sweep < 0) sweep = std::fmod(sweep, twoPi) == 0 ? twoPi : std::fmod(sweep, twoPi) + twoPi;
    sweep = std::min(sweep, twoPi);
  }
  // The arc joins what is already there by a line to its start; only an empty path gets a move.
  // Rounded rectangles get their straight sides from this line.
  const CGPoint first = Apply(m, cx + r * std::cos(start), cy + r * std::sin(start));
  if (path->elements.empty())
    Append(path, kCGPathElementMoveToPoint, {first});
  else
    Append(path, kCGPathElementAddLineToPoint, {first});
  // The small subtraction keeps rounding errors from adding a segment: a ratio of 4.0000000001
  // still gives 4. A zero sweep gets one segment.
  const int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
  const CGFloat step = sweep / segments;
  // The distance of the control points along the tangents, as a fraction of the radius. A quarter
  // turn gives 4/3 * tan(pi/8), about 0.5523. A negative step makes k negative, which turns the
  // tangents round for clockwise arcs.
  const CGFloat k = 4.0 / 3.0 * std::tan(step / 4);
  CGFloat a = start;
  for (int i = 0; i < segments; ++i) {
    const CGFloat b = a + step;
    const CGFloat ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // The control points lie on the tangents at both ends of the segment. Transforming just these
    // points is enough, because an affine map of a cubic curve is the cubic of the mapped points.
    Append(path, kCGPathElementAddCurveToPoint,
           {Apply(m, cx + r * (ca - k * sa), cy + r * (sa + k * ca)),
            Apply(m, cx + r * (cb + k * sb), cy + r * (sb - k * cb)),
            Apply(m, cx + r * cb, cy + r * sb)});
    a = b;
  }
}

// Turns the elements into polygons, a new one for each move. The edge from the last point back to
// the first is not stored, so users that need it must wrap round.
void Flatten(CGPathRef path, std::vector<std::vector<CGPoint>> &polygons) {
  CGPoint current{0, 0};
  for (const auto &e : path->elements) {
    switch (e.type) {
      case kCGPathElementMoveToPoint:
        polygons.push_back({e.points[0]});
        current = e.points[0];
        break;
      case kCGPathElementAddLineToPoint:
        if (polygons.empty()) polygons.push_back({current});
        polygons.back().push_back(e.points[0]);
        current = e.points[0];
        break;
      case kCGPathElementAddQuadCurveToPoint:
      case kCGPathElementAddCurveToPoint: {
        if (polygons.empty()) polygons.push_back({current});
        CGPoint c1 = e.points[0], c2 = e.points[1], end = e.points[2];
        // A quadratic curve is rewritten as the same curve in cubic form: each control point lies
        // two thirds of the way from an end to the single control point. From (0,0) by (3,3) to
        // (6,0) this gives (2,2) and (4,2).
        if (e.type == kCGPathElementAddQuadCurveToPoint) {
          end = e.points[1];
          c1 = CGPoint{current.x + 2.0 / 3.0 * (e.points[0].x - current.x),
                       current.y + 2.0 / 3.0 * (e.points[0].y - current.y)};
          c2 = CGPoint{end.x + 2.0 / 3.0 * (e.points[0].x - end.x),
                       end.y + 2.0 / 3.0 * (e.points[0].y - end.y)};
        }
        // Sixteen chords for each curve, whatever its size. The start is already in the polygon,
        // so i begins at 1; at 16, t is exactly 1 and the chord ends on the curve's end.
        for (int i = 1; i <= 16; ++i) {
          const CGFloat t = i / 16.0, u = 1 - t;
          polygons.back().push_back(
              CGPoint{u * u * u * current.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * end.x,
                      u * u * u * current.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y});
        }
        current = end;
        break;
      }
      case kCGPathElementCloseSubpath:
        if (!polygons.empty()) current = polygons.back().front();
        break;
    }
  }
}

}

CGMutablePathRef CGPathCreateMutable() { return new CGPath; }

// Copies the current point and subpath start too, so that adding to the copy continues where the
// source stood. A null source gives an empty path.
CGMutablePathRef CGPathCreateMutableCopy(CGPathRef path) {
  auto *copy = new CGPath;
  if (path) {
    copy->elements = path->elements;
    copy->current = path->current;
    copy->subpathStart = path->subpathStart;
  }
  return copy;
}

// Unlike the mutable copy, null stays null here.
CGPathRef CGPathCreateCopy(CGPathRef path) { return path ? CGPathCreateMutableCopy(path) : nullptr; }

CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform *m) {
  CGMutablePathRef path = CGPathCreateMutable();
  CGPathAddRect(path, m, rect);
  return path;
}

CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform *m) {
  CGMutablePathRef path = CGPathCreateMutable();
  CGPathAddEllipseInRect(path, m, rect);
  return path;
}

CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cw, CGFloat ch,
                                      const CGAffineTransform *m) {
  CGMutablePathRef path = CGPathCreateMutable();
  CGPathAddRoundedRect(path, m, rect, cw, ch);
  return path;
}

CGPathRef CGPathRetain(CGPathRef path) { return CGObjectRetain(path); }
void CGPathRelease(CGPathRef path) { CGObjectRelease(path); }

void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y) {
  if (path) Append(path, kCGPathElementMoveToPoint, {Apply(m, x, y)});
}

void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y) {
  if (path) Append(path, kCGPathElementAddLineToPoint, {Apply(m, x, y)});
}

void CGPathAddQuadCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat cpx,
                               CGFloat cpy, CGFloat x, CGFloat y) {
  if (path) Append(path, kCGPathElementAddQuadCurveToPoint, {Apply(m, cpx, cpy), Apply(m, x, y)});
}

void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat cp1x,
                           CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) {
  if (path)
    Append(path, kCGPathElementAddCurveToPoint,
           {Apply(m, cp1x, cp1y), Apply(m, cp2x, cp2y), Apply(m, x, y)});
}

void CGPathCloseSubpath(CGMutablePathRef path) {
  // An empty path has nothing to close and stays empty. So the first element is never a close,
  // which the bounding boxes depend on.
  if (path && !path->elements.empty()) Append(path, kCGPathElementCloseSubpath, {});
}

void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect r) {
  if (!path) return;
  // Makes the corners run in the same direction for a negative size as for a positive one, which
  // matters to the winding rule.
  r = CGRectStandardize(r);
  const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
  CGPathMoveToPoint(path, m, x0, y0);
  CGPathAddLineToPoint(path, m, x1, y0);
  CGPathAddLineToPoint(path, m, x1, y1);
  CGPathAddLineToPoint(path, m, x0, y1);
  CGPathCloseSubpath(path);
}

void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect r) {
  if (!path) return;
  r = CGRectStandardize(r);
  // Maps the unit circle onto the rectangle: origin (10,20) with size 40 by 20 gives scales 20 and
  // 10 around (30,30). The caller's transform is applied after it.
  CGAffineTransform t = CGAffineTransformMake(r.size.width / 2, 0, 0, r.size.height / 2,
                                              r.origin.x + r.size.width / 2,
                                              r.origin.y + r.size.height / 2);
  if (m) t = CGAffineTransformConcat(t, *m);
  // Starts a subpath of its own; otherwise AddArcCurves would join the ellipse to earlier elements
  // with a line.
  CGPathMoveToPoint(path, &t, 1, 0);
  AddArcCurves(path, &t, 0, 0, 1, 0, 2 * M_PI, false);
  CGPathCloseSubpath(path);
}

void CGPathAddRoundedRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect r,
                          CGFloat cw, CGFloat ch) {
  if (!path) return;
  r = CGRectStandardize(r);
  // Radii stop at half the side, so neighbouring corners can meet but not overlap: in a width of
  // 100, cw = 80 becomes 50.
  cw = std::clamp(cw, CGFloat(0), r.size.width / 2);
  ch = std::clamp(ch, CGFloat(0), r.size.height / 2);
  if (cw == 0 || ch == 0) {
    CGPathAddRect(path, m, r);
    return;
  }
  const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
  // Each corner is a quarter of the unit circle, stretched to cw by ch around its own centre.
  auto corner = [&](CGFloat cx, CGFloat cy, CGFloat a0) {
    CGAffineTransform t = CGAffineTransformMake(cw, 0, 0, ch, cx, cy);
    if (m) t = CGAffineTransformConcat(t, *m);
    AddArcCurves(path, &t, 0, 0, 1, a0, a0 + M_PI / 2, false);
  };
  // Starts where the last corner ends. The corners follow in order of increasing angle from -pi/2,
  // so that each joining line runs along one side; another order would draw lines across the
  // shape.
  CGPathMoveToPoint(path, m, x0 + cw, y0);
  corner(x1 - cw, y0 + ch, -M_PI / 2);
  corner(x1 - cw, y1 - ch, 0);
  corner(x0 + cw, y1 - ch, M_PI / 2);
  corner(x0 + cw, y0 + ch, M_PI);
  CGPathCloseSubpath(path);
}

void CGPathAddArc(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y,
                  CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
  if (path) AddArcCurves(path, m, x, y, radius, startAngle, endAngle, clockwise);
}

void CGPathAddArcToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x1,
                         CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
  if (!path) return;
  CGPoint p0 = path->current;
  // The stored current point is already transformed while the arguments are not, so it is taken
  // back through the inverse before the two are combined.
  if (m) p0 = CGPointApplyAffineTransform(p0, CGAffineTransformInvert(*m));
  const CGFloat ax = p0.x - x1, ay = p0.y - y1, bx = x2 - x1, by = y2 - y1;
  const CGFloat la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  // Both vectors start at the corner, so the sign is the reverse of the turn's: (0,0), (10,0),
  // (10,10) turns left and gives -10 * 10 - 0 * 0 = -100, hence increasing angles below.
  const CGFloat cross = ax * by - ay * bx;
  if (path->elements.empty()) {
    CGPathMoveToPoint(path, m, x1, y1);
    return;
  }
  // Without a radius, with coinciding points or with all three on one line there is no corner to
  // round, and the path just runs to the corner point. This also keeps zero divisors out of the
  // steps below.
  if (radius <= 0 || la == 0 || lb == 0 || std::fabs(cross) < 1e-12) {
    CGPathAddLineToPoint(path, m, x1, y1);
    return;
  }
  // Rounding can push the cosine slightly past 1 or -1, where acos gives NaN.
  const CGFloat angle = std::acos(std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0));
  // The distance from the corner to the points where the circle touches the two lines. For a right
  // angle and radius 10 it is 10 / tan(45 degrees) = 10, and the centre lies 10 / sin(45 degrees),
  // about 14.14, from the corner.
  const CGFloat dist = radius / std::tan(angle / 2);
  const CGPoint t1{x1 + ax / la * dist, y1 + ay / la * dist};
  const CGPoint t2{x1 + bx / lb * dist, y1 + by / lb * dist};
  // The centre lies on the bisector, radius away from both tangent points.
  const CGFloat bisx = ax / la + bx / lb, bisy = ay / la + by / lb;
  const CGFloat bl = std::hypot(bisx, bisy);
  const CGFloat cd = radius / std::sin(angle / 2);
  const CGPoint c{x1 + bisx / bl * cd, y1 + bisy / bl * cd};
  const CGFloat start = std::atan2(t1.y - c.y, t1.x - c.x);
  const CGFloat end = std::atan2(t2.y - c.y, t2.x - c.x);
  // Turning from (p0 -> p1) to (p1 -> p2): a left turn walks increasing angles.
  const bool clockwise = cross > 0;
  // Also draws the line from the current point to the first tangent point, and corrects the sweep
  // where atan2 jumps by a full turn.
  AddArcCurves(path, m, c.x, c.y, radius, start, end, clockwise);
}

// Replays the other path's elements through the public functions, which apply m and keep the
// current point and subpath start right.
void CGPathAddPath(CGMutablePathRef path, const CGAffineTransform *m, CGPathRef other) {
  if (!path || !other) return;
  for (const auto &e : other->elements) {
    switch (e.type) {
      case kCGPathElementMoveToPoint:
        CGPathMoveToPoint(path, m, e.points[0].x, e.points[0].y);
        break;
      case kCGPathElementAddLineToPoint:
        CGPathAddLineToPoint(path, m, e.points[0].x, e.points[0].y);
        break;
      case kCGPathElementAddQuadCurveToPoint:
        CGPathAddQuadCurveToPoint(path, m, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y);
        break;
      case kCGPathElementAddCurveToPoint:
        CGPathAddCurveToPoint(path, m, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                              e.points[2].x, e.points[2].y);
        break;
      case kCGPathElementCloseSubpath:
        CGPathCloseSubpath(path);
        break;
    }
  }
}

bool CGPathIsEmpty(CGPathRef path) { return !path || path->elements.empty(); }

// Compares element by element, so the same outline built from different elements counts as
// different.
bool CGPathEqualToPath(CGPathRef a, CGPathRef b) {
  if (a == b) return true;
  if (!a || !b || a->elements.size() != b->elements.size()) return false;
  for (size_t i = 0; i < a->elements.size(); ++i) {
    const auto &x = a->elements[i], &y = b->elements[i];
    if (x.type != y.type) return false;
    for (int k = 0; k < 3; ++k)
      if (!CGPointEqualToPoint(x.points[k], y.points[k])) return false;
  }
  return true;
}

CGPoint CGPathGetCurrentPoint(CGPathRef path) {
  return CGPathIsEmpty(path) ? CGPointZero : path->current;
}

// Encloses the control points as well, so the box can exceed the curve: a quadratic from (0,0) by
// (5,10) to (10,0) has height 10 here and 5 in CGPathGetPathBoundingBox.
CGRect CGPathGetBoundingBox(CGPathRef path) {
  if (CGPathIsEmpty(path)) return CGRectNull;
  CGFloat minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const auto &e : path->elements) {
    // Counts only the slots in use; the zeros in the others would pull the origin into the box.
    const int n = e.type == kCGPathElementCloseSubpath ? 0
                  : e.type == kCGPathElementAddCurveToPoint ? 3
                  : e.type == kCGPathElementAddQuadCurveToPoint ? 2 : 1;
    for (int i = 0; i < n; ++i) {
      minX = std::min(minX, e.points[i].x), maxX = std::max(maxX, e.points[i].x);
      minY = std::min(minY, e.points[i].y), maxY = std::max(maxY, e.points[i].y);
    }
  }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

CGRect CGPathGetPathBoundingBox(CGPathRef path) {
  if (CGPathIsEmpty(path)) return CGRectNull;
  std::vector<std::vector<CGPoint>> polygons;
  Flatten(path, polygons);
  CGFloat minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const auto &poly : polygons)
    for (const CGPoint &p : poly) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

// Follows a horizontal ray from the point towards larger x and counts the polygon edges it meets.
// Subpaths left open are treated as closed.
bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform *m, CGPoint point, bool eoFill) {
  if (CGPathIsEmpty(path)) return false;
  // Moving the one point back through the inverse saves transforming the whole path.
  if (m) point = CGPointApplyAffineTransform(point, CGAffineTransformInvert(*m));
  std::vector<std::vector<CGPoint>> polygons;
  Flatten(path, polygons);
  int winding = 0, crossings = 0;
  for (const auto &poly : polygons) {
    for (size_t i = 0; i < poly.size(); ++i) {
      const CGPoint a = poly[i], b = poly[(i + 1) % poly.size()];
      // An end level with the point counts as below it, so a vertex shared by two rising edges is
      // counted once. Horizontal edges never pass, which keeps the divisor below from being zero.
      if ((a.y <= point.y) != (b.y <= point.y)) {
        const CGFloat x = a.x + (point.y - a.y) / (b.y - a.y) * (b.x - a.x);
        // For a square from (0,0) to (10,10) and the point (5,5), the edges at x = 0 and x = 10
        // pass the height test, but only the one at 10 lies to the right. Both counts then have
        // magnitude 1, which is inside under either rule.
        if (x > point.x) {
          ++crossings;
          winding += b.y > a.y ? 1 : -1;
        }
      }
    }
  }
  // Two nested squares drawn in the same direction give 2 for both counts at their centre: inside
  // by winding, outside by even-odd.
  return eoFill ? (crossings % 2) == 1 : winding != 0;
}

void CGPathApply(CGPathRef path, void *info, CGPathApplierFunction function) {
  if (!path || !function) return;
  for (const auto &e : path->elements) {
    // The callback gets a copy, so writing to the points leaves the path unchanged. The element
    // and its points last only for that call.
    CGPoint points[3] = {e.points[0], e.points[1], e.points[2]};
    const CGPathElement element{e.type, points};
    function(info, &element);
  }
}
CFTypeID CGPathGetTypeID() { return CGPath::typeID(); }
