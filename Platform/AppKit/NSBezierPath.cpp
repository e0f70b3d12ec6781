/*
 * Wraps a mutable Core Graphics path and adds the drawing style that such a path doesn't hold:
 * line width, cap, join and winding rule. Building calls go straight to the path, while fill,
 * stroke and addClip replay it into the current graphics context and do nothing when there is
 * none. The winding rule decides what counts as inside for filling, clipping and hit testing
 * alike; stroking ignores it.
 */
#include <AppKit/NSBezierPath.h>
#include <AppKit/NSGraphicsContext.h>
#include <CoreGraphics/CGContext.h>

#include <algorithm>
#include <atomic>

namespace {

// Atomic, so threads may read and set the default at once. A path takes the value when it is made,
// so a later change leaves existing paths alone.
std::atomic<CGFloat> &DefaultLineWidth() {
  static std::atomic<CGFloat> width{1.0};
  return width;
}

CGContextRef CurrentCGContext() {
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  return current ? current->CGContext() : nullptr;
}

// Cocoa cuts the radii to the rect; zero or negative radii give a plain rect.
void AddRoundedRect(CGMutablePathRef path, CGRect rect, CGFloat xRadius, CGFloat yRadius) {
  // Standardizing makes negative sizes positive, so the half-sides below are valid limits. A 10 by
  // 40 rectangle with radii of 8 gets 5 across and 8 down.
  rect = CGRectStandardize(rect);
  xRadius = std::min(xRadius, rect.size.width / 2);
  yRadius = std::min(yRadius, rect.size.height / 2);
  if (xRadius <= 0 || yRadius <= 0)
    CGPathAddRect(path, nullptr, rect);
  else
    CGPathAddRoundedRect(path, nullptr, rect, xRadius, yRadius);
}

}

NSBezierPath::NSBezierPath() : path_(CGPathCreateMutable()), lineWidth_(DefaultLineWidth()) {}

NSBezierPath::~NSBezierPath() { CGPathRelease(path_); }

NSBezierPath *NSBezierPath::make() { return static_cast<NSBezierPath *>((new NSBezierPath())->autorelease()); }

NSBezierPath *NSBezierPath::bezierPath() { return make(); }

NSBezierPath *NSBezierPath::bezierPathWithRect(CGRect rect) {
  NSBezierPath *path = make();
  path->appendBezierPathWithRect(rect);
  return path;
}

NSBezierPath *NSBezierPath::bezierPathWithOvalInRect(CGRect rect) {
  NSBezierPath *path = make();
  path->appendBezierPathWithOvalInRect(rect);
  return path;
}

NSBezierPath *NSBezierPath::bezierPathWithRoundedRectXRadiusYRadius(CGRect rect, CGFloat xRadius,
                                                                    CGFloat yRadius) {
  NSBezierPath *path = make();
  path->appendBezierPathWithRoundedRectXRadiusYRadius(rect, xRadius, yRadius);
  return path;
}

CGFloat NSBezierPath::defaultLineWidth() { return DefaultLineWidth(); }
void NSBezierPath::setDefaultLineWidth(CGFloat width) { DefaultLineWidth() = width; }

// The caller owns the result, unlike the autoreleased paths of the factory methods. The points go
// into the new object's own path, so either can be changed without the other.
NSBezierPath *NSBezierPath::copy() const {
  NSBezierPath *other = new NSBezierPath();
  CGPathAddPath(other->path_, nullptr, path_);
  other->lineWidth_ = lineWidth_;
  other->windingRule_ = windingRule_;
  other->lineCap_ = lineCap_;
  other->lineJoin_ = lineJoin_;
  return other;
}

void NSBezierPath::moveToPoint(CGPoint p) { CGPathMoveToPoint(path_, nullptr, p.x, p.y); }
void NSBezierPath::lineToPoint(CGPoint p) { CGPathAddLineToPoint(path_, nullptr, p.x, p.y); }
// The end point comes first here but last in the Core Graphics call.
void NSBezierPath::curveToPointControlPoint1ControlPoint2(CGPoint p, CGPoint c1, CGPoint c2) {
  CGPathAddCurveToPoint(path_, nullptr, c1.x, c1.y, c2.x, c2.y, p.x, p.y);
}
void NSBezierPath::closePath() { CGPathCloseSubpath(path_); }

// Drops the points by starting a fresh path; the width, cap, join and winding rule stay.
void NSBezierPath::removeAllPoints() {
  CGPathRelease(path_);
  path_ = CGPathCreateMutable();
}

void NSBezierPath::appendBezierPath(const NSBezierPath *path) {
  if (path) CGPathAddPath(path_, nullptr, path->path_);
}
void NSBezierPath::appendBezierPathWithRect(CGRect rect) { CGPathAddRect(path_, nullptr, rect); }
void NSBezierPath::appendBezierPathWithOvalInRect(CGRect rect) {
  CGPathAddEllipseInRect(path_, nullptr, rect);
}
void NSBezierPath::appendBezierPathWithRoundedRectXRadiusYRadius(CGRect rect, CGFloat xRadius,
                                                                 CGFloat yRadius) {
  AddRoundedRect(path_, rect, xRadius, yRadius);
}

void NSBezierPath::transformUsingAffineTransform(CGAffineTransform transform) {
  CGMutablePathRef moved = CGPathCreateMutable();
  // The matrix is applied while the points are added to a second path, so the old one must live
  // until this is done.
  CGPathAddPath(moved, &transform, path_);
  CGPathRelease(path_);
  path_ = moved;
}

bool NSBezierPath::isEmpty() const { return CGPathIsEmpty(path_); }

CGRect NSBezierPath::bounds() const {
  // Core Graphics answers the null rectangle, with its infinite origin, for an empty path; callers
  // get a zero rectangle instead. This box fits the curve itself, whereas controlPointBounds also
  // takes in the control points and can be larger.
  return CGPathIsEmpty(path_) ? CGRectZero : CGPathGetPathBoundingBox(path_);
}

CGRect NSBezierPath::controlPointBounds() const {
  return CGPathIsEmpty(path_) ? CGRectZero : CGPathGetBoundingBox(path_);
}

CGPoint NSBezierPath::currentPoint() const { return CGPathGetCurrentPoint(path_); }

bool NSBezierPath::containsPoint(CGPoint point) const {
  return CGPathContainsPoint(path_, nullptr, point, windingRule_ == NSEvenOddWindingRule);
}

void NSBezierPath::fill() const {
  CGContextRef context = CurrentCGContext();
  if (!context) return;
  // Clears whatever path the context was still building, which would otherwise be filled along
  // with this one.
  CGContextBeginPath(context);
  CGContextAddPath(context, path_);
  if (windingRule_ == NSEvenOddWindingRule)
    CGContextEOFillPath(context);
  else
    CGContextFillPath(context);
}

void NSBezierPath::stroke() const {
  CGContextRef context = CurrentCGContext();
  if (!context) return;
  // Width, cap and join are part of the context's state; saving and restoring it keeps them from
  // affecting later drawing.
  CGContextSaveGState(context);
  CGContextSetLineWidth(context, lineWidth_);
  CGContextSetLineCap(context, CGLineCap(lineCap_));
  CGContextSetLineJoin(context, CGLineJoin(lineJoin_));
  CGContextBeginPath(context);
  CGContextAddPath(context, path_);
  CGContextStrokePath(context);
  CGContextRestoreGState(context);
}

// Narrows the clip already in force. The state isn't saved here, because the clip has to outlast
// the call; the caller brackets it with a save and restore of the graphics state to undo it.
void NSBezierPath::addClip() const {
  CGContextRef context = CurrentCGContext();
  if (!context) return;
  CGContextBeginPath(context);
  CGContextAddPath(context, path_);
  if (windingRule_ == NSEvenOddWindingRule)
    CGContextEOClip(context);
  else
    CGContextClip(context);
}
