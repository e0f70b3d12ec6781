// Foundation's geometry names for the drawing layer's values: an NSRect is a
// CGRect, with the same y-up convention unless a view says it is flipped.
#pragma once

#include <CoreGraphics/CGGeometry.h>

class NSString;

typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;

inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return CGPoint{x, y}; }
inline NSSize NSMakeSize(CGFloat width, CGFloat height) { return CGSize{width, height}; }
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  return CGRect{CGPoint{x, y}, CGSize{width, height}};
}

// Distances in from each edge of a rectangle.
struct NSEdgeInsets {
  CGFloat top, left, bottom, right;
};
inline NSEdgeInsets NSEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
  return NSEdgeInsets{top, left, bottom, right};
}

inline CGFloat NSMinX(NSRect r) { return CGRectGetMinX(r); }
inline CGFloat NSMidX(NSRect r) { return CGRectGetMidX(r); }
inline CGFloat NSMaxX(NSRect r) { return CGRectGetMaxX(r); }
inline CGFloat NSMinY(NSRect r) { return CGRectGetMinY(r); }
inline CGFloat NSMidY(NSRect r) { return CGRectGetMidY(r); }
inline CGFloat NSMaxY(NSRect r) { return CGRectGetMaxY(r); }
inline CGFloat NSWidth(NSRect r) { return CGRectGetWidth(r); }
inline CGFloat NSHeight(NSRect r) { return CGRectGetHeight(r); }

inline bool NSEqualPoints(NSPoint a, NSPoint b) { return CGPointEqualToPoint(a, b); }
inline bool NSEqualSizes(NSSize a, NSSize b) { return CGSizeEqualToSize(a, b); }
inline bool NSEqualRects(NSRect a, NSRect b) { return CGRectEqualToRect(a, b); }
inline bool NSIsEmptyRect(NSRect r) { return CGRectIsEmpty(r); }
inline NSRect NSUnionRect(NSRect a, NSRect b) { return CGRectUnion(a, b); }
inline NSRect NSIntersectionRect(NSRect a, NSRect b) { return CGRectIntersection(a, b); }
inline bool NSIntersectsRect(NSRect a, NSRect b) { return CGRectIntersectsRect(a, b); }
inline bool NSContainsRect(NSRect a, NSRect b) { return CGRectContainsRect(a, b); }
inline NSRect NSInsetRect(NSRect r, CGFloat dx, CGFloat dy) { return CGRectInset(r, dx, dy); }
inline NSRect NSOffsetRect(NSRect r, CGFloat dx, CGFloat dy) { return CGRectOffset(r, dx, dy); }
inline NSRect NSIntegralRect(NSRect r) { return CGRectIntegral(r); }

// Whether the point lies in the rect as seen in a flipped (y-down) or
// unflipped space: the edge at the rect's top belongs to it, the bottom does not.
bool NSMouseInRect(NSPoint point, NSRect rect, bool flipped);
inline bool NSPointInRect(NSPoint point, NSRect rect) { return NSMouseInRect(point, rect, true); }

extern const NSPoint NSZeroPoint;
extern const NSSize NSZeroSize;
extern const NSRect NSZeroRect;

// The values of their text forms ("{{x, y}, {w, h}}", "{w, h}", "{x, y}"): the
// numbers are taken in order wherever they stand, so missing ones read as 0,
// as does a nil or number-free string. Numbers read without the locale;
// values that are not finite read as 0.
NSRect NSRectFromString(const NSString *text);
NSSize NSSizeFromString(const NSString *text);
NSPoint NSPointFromString(const NSString *text);
