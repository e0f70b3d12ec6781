#pragma once

// Paths with their own painting attributes (line width, cap, join, winding
// rule), painted into the current graphics context. Points are in the user
// space of that context at the time of painting.

#include <CoreGraphics/CGAffineTransform.h>
#include <CoreGraphics/CGPath.h>
#include <Foundation/NSObject.h>

typedef enum : NSUInteger { NSNonZeroWindingRule = 0, NSEvenOddWindingRule = 1 } NSWindingRule;
typedef enum : NSUInteger {
  NSButtLineCapStyle = 0,
  NSRoundLineCapStyle = 1,
  NSSquareLineCapStyle = 2
} NSLineCapStyle;
typedef enum : NSUInteger {
  NSMiterLineJoinStyle = 0,
  NSRoundLineJoinStyle = 1,
  NSBevelLineJoinStyle = 2
} NSLineJoinStyle;

class NSBezierPath : public NSObject {
 public:
  // Autoreleased.
  static NSBezierPath *bezierPath();
  static NSBezierPath *bezierPathWithRect(CGRect rect);
  static NSBezierPath *bezierPathWithOvalInRect(CGRect rect);
  // Radii larger than half the rect's width or height are cut to that half.
  static NSBezierPath *bezierPathWithRoundedRectXRadiusYRadius(CGRect rect, CGFloat xRadius,
                                                               CGFloat yRadius);
  // The attributes new paths start with (line width 1 unless changed).
  static CGFloat defaultLineWidth();
  static void setDefaultLineWidth(CGFloat width);

  // A new path owned by the caller: same elements and attributes.
  NSBezierPath *copy() const;

  void moveToPoint(CGPoint point);
  void lineToPoint(CGPoint point);
  void curveToPointControlPoint1ControlPoint2(CGPoint point, CGPoint control1, CGPoint control2);
  void closePath();
  void removeAllPoints();
  void appendBezierPath(const NSBezierPath *path);
  void appendBezierPathWithRect(CGRect rect);
  void appendBezierPathWithOvalInRect(CGRect rect);
  void appendBezierPathWithRoundedRectXRadiusYRadius(CGRect rect, CGFloat xRadius, CGFloat yRadius);
  // Moves every point of the path through the transform.
  void transformUsingAffineTransform(CGAffineTransform transform);

  bool isEmpty() const;
  // The outline's bounds (curves flattened, control points left out); the
  // zero rect for an empty path.
  CGRect bounds() const;
  // Every point, control points included.
  CGRect controlPointBounds() const;
  CGPoint currentPoint() const;
  // Inside by the path's winding rule.
  bool containsPoint(CGPoint point) const;
  // The elements as a Quartz path, owned by the receiver.
  CGPathRef CGPath() const { return path_; }

  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat width) { lineWidth_ = width; }
  NSWindingRule windingRule() const { return windingRule_; }
  void setWindingRule(NSWindingRule rule) { windingRule_ = rule; }
  NSLineCapStyle lineCapStyle() const { return lineCap_; }
  void setLineCapStyle(NSLineCapStyle style) { lineCap_ = style; }
  NSLineJoinStyle lineJoinStyle() const { return lineJoin_; }
  void setLineJoinStyle(NSLineJoinStyle style) { lineJoin_ = style; }

  // Painting in the current graphics context with its fill or stroke colour;
  // nothing without a current context. Neither changes the context's state.
  void fill() const;
  void stroke() const;
  // Intersects the current context's clip with the path's inside.
  void addClip() const;

 protected:
  NSBezierPath();
  ~NSBezierPath() override;

 private:
  static NSBezierPath *make();

  CGMutablePathRef path_;
  CGFloat lineWidth_;
  NSWindingRule windingRule_ = NSNonZeroWindingRule;
  NSLineCapStyle lineCap_ = NSButtLineCapStyle;
  NSLineJoinStyle lineJoin_ = NSMiterLineJoinStyle;
};
