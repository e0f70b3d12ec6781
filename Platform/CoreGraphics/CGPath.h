#pragma once

// Paths as values: moves, lines, quadratic and cubic curves and closes. Arcs
// and ellipses are stored as cubic curves. Each adding routine takes an optional
// transform applied to the points it adds.

#include <CoreGraphics/CGAffineTransform.h>

typedef struct CGPath *CGMutablePathRef;
typedef const struct CGPath *CGPathRef;

CFTypeID CGPathGetTypeID();

typedef enum : int32_t {
  kCGPathElementMoveToPoint,
  kCGPathElementAddLineToPoint,
  kCGPathElementAddQuadCurveToPoint,
  kCGPathElementAddCurveToPoint,
  kCGPathElementCloseSubpath,
} CGPathElementType;

struct CGPathElement {
  CGPathElementType type;
  CGPoint *points;
};

typedef void (*CGPathApplierFunction)(void *info, const CGPathElement *element);

CGMutablePathRef CGPathCreateMutable();
CGPathRef CGPathCreateCopy(CGPathRef path);
CGMutablePathRef CGPathCreateMutableCopy(CGPathRef path);
CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform *transform);
CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform *transform);
CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight,
                                      const CGAffineTransform *transform);
CGPathRef CGPathRetain(CGPathRef path);
void CGPathRelease(CGPathRef path);

void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y);
void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y);
void CGPathAddQuadCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat cpx,
                               CGFloat cpy, CGFloat x, CGFloat y);
void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat cp1x,
                           CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
void CGPathCloseSubpath(CGMutablePathRef path);
void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect rect);
void CGPathAddRoundedRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect rect,
                          CGFloat cornerWidth, CGFloat cornerHeight);
void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect rect);
// An arc around (x, y) from startAngle to endAngle (radians, growing from +x
// towards +y), in decreasing angles when clockwise is true. A line joins the
// current point to the arc's start.
void CGPathAddArc(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y,
                  CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
// A line towards (x1, y1) ending in an arc of the radius tangent to the lines
// current point-(x1, y1) and (x1, y1)-(x2, y2).
void CGPathAddArcToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x1,
                         CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
void CGPathAddPath(CGMutablePathRef path, const CGAffineTransform *m, CGPathRef other);

bool CGPathIsEmpty(CGPathRef path);
bool CGPathEqualToPath(CGPathRef a, CGPathRef b);
CGPoint CGPathGetCurrentPoint(CGPathRef path);
// The smallest rectangle holding every point, control points included.
CGRect CGPathGetBoundingBox(CGPathRef path);
// The smallest rectangle holding the path's outline (curves flattened).
CGRect CGPathGetPathBoundingBox(CGPathRef path);
bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform *m, CGPoint point, bool eoFill);
void CGPathApply(CGPathRef path, void *info, CGPathApplierFunction function);
