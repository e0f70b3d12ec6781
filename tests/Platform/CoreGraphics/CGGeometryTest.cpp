/*
 * Checks rectangle, affine transform and path functions of Core Graphics against hand-computed
 * results, with edge cases such as negative sizes, null rectangles and shared edges. Rectangle
 * results go through one helper that compares raw fields, while results involving trigonometry or
 * curves mostly use a small tolerance. The tests share no state, and the path tests release each
 * path they create.
 */
#include <CoreGraphics/CoreGraphics.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Reads the stored fields rather than the CGRectGet functions, which standardise first, so a
// result with a negative size fails even if it covers the right area.
void ExpectRect(CGRect r, CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
  EXPECT_DOUBLE_EQ(r.origin.x, x);
  EXPECT_DOUBLE_EQ(r.origin.y, y);
  EXPECT_DOUBLE_EQ(r.size.width, w);
  EXPECT_DOUBLE_EQ(r.size.height, h);
}

TEST(CGGeometry, StandardisingGettersTreatNegativeSizesAsTheSameArea) {
  // The size extends backwards from the origin: x spans 10 - 4 = 6 to 10, and y spans 20 - 6 = 14
  // to 20.
  const CGRect r = CGRectMake(10, 20, -4, -6);
  EXPECT_EQ(CGRectGetMinX(r), 6);
  EXPECT_EQ(CGRectGetMaxX(r), 10);
  EXPECT_EQ(CGRectGetMidX(r), 8);
  EXPECT_EQ(CGRectGetMinY(r), 14);
  EXPECT_EQ(CGRectGetMaxY(r), 20);
  EXPECT_EQ(CGRectGetWidth(r), 4);
  EXPECT_EQ(CGRectGetHeight(r), 6);
  ExpectRect(CGRectStandardize(r), 6, 14, 4, 6);
}

TEST(CGGeometry, EmptinessNullAndInset) {
  struct Case {
    CGRect rect;
    bool empty;
  } cases[] = {
      {CGRectMake(0, 0, 0, 10), true},   {CGRectMake(0, 0, 10, 0), true},
      {CGRectMake(0, 0, -5, 3), false},  {CGRectNull, true},
      {CGRectMake(1, 1, 1, 1), false},
  };
  // Only a zero width or height, or the null rectangle, counts as empty; a width of -5 still
  // covers area once standardised.
  for (const Case &c : cases) EXPECT_EQ(CGRectIsEmpty(c.rect), c.empty);
  // Insetting by 6 on both sides leaves a width of 10 - 12 = -2, which yields the null rectangle
  // instead of a negative size.
  EXPECT_TRUE(CGRectIsNull(CGRectInset(CGRectMake(0, 0, 10, 10), 6, 0)));
  ExpectRect(CGRectInset(CGRectMake(0, 0, 10, 10), 2, -1), 2, -1, 6, 12);
}

TEST(CGGeometry, IntersectionUnionAndContainment) {
  const CGRect a = CGRectMake(0, 0, 10, 10), b = CGRectMake(5, 5, 10, 10);
  ExpectRect(CGRectIntersection(a, b), 5, 5, 5, 5);
  ExpectRect(CGRectUnion(a, b), 0, 0, 15, 15);
  EXPECT_TRUE(CGRectIsNull(CGRectIntersection(a, CGRectMake(20, 20, 1, 1))));
  // The null rectangle is the identity for union, so it adds no point at the origin.
  ExpectRect(CGRectUnion(CGRectNull, b), 5, 5, 10, 10);
  // Touching rectangles share no area.
  EXPECT_FALSE(CGRectIntersectsRect(a, CGRectMake(10, 0, 5, 5)));
  // Points on the minimum edges are inside and points on the maximum edges are outside, whereas a
  // contained rectangle may share the maximum edges.
  EXPECT_TRUE(CGRectContainsPoint(a, CGPointMake(0, 0)));
  EXPECT_FALSE(CGRectContainsPoint(a, CGPointMake(10, 5)));
  EXPECT_TRUE(CGRectContainsRect(a, CGRectMake(2, 2, 8, 8)));
  // Edges round outwards: x 0.5 to 2.6 becomes 0 to 3, and y 1.2 to 4.1 becomes 1 to 5, giving a
  // height of 4.
  ExpectRect(CGRectIntegral(CGRectMake(0.5, 1.2, 2.1, 2.9)), 0, 1, 3, 4);
  CGRect slice, rest;
  CGRectDivide(a, &slice, &rest, 3, CGRectMaxYEdge);
  ExpectRect(slice, 0, 7, 10, 3);
  ExpectRect(rest, 0, 0, 10, 7);
}

TEST(CGAffineTransform, CompositionOrderFollowsThePlatform) {
  // Translate applies the translation first, then the existing transform.
  CGAffineTransform t = CGAffineTransformMakeScale(2, 3);
  t = CGAffineTransformTranslate(t, 1, 1);
  CGPoint p = CGPointApplyAffineTransform(CGPointMake(0, 0), t);
  EXPECT_DOUBLE_EQ(p.x, 2);
  EXPECT_DOUBLE_EQ(p.y, 3);
  // Concat(t1, t2) applies t1 then t2.
  const CGAffineTransform c =
      CGAffineTransformConcat(CGAffineTransformMakeTranslation(1, 0), CGAffineTransformMakeScale(10, 10));
  // (1, 1) moves to (2, 1), then scales to (20, 10); the reverse order would give x = 11.
  p = CGPointApplyAffineTransform(CGPointMake(1, 1), c);
  EXPECT_DOUBLE_EQ(p.x, 20);
  EXPECT_DOUBLE_EQ(p.y, 10);
  const CGAffineTransform r = CGAffineTransformMakeRotation(M_PI / 2);
  p = CGPointApplyAffineTransform(CGPointMake(1, 0), r);
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  const CGAffineTransform inv = CGAffineTransformInvert(c);
  p = CGPointApplyAffineTransform(CGPointApplyAffineTransform(CGPointMake(3, 4), c), inv);
  EXPECT_NEAR(p.x, 3, 1e-12);
  EXPECT_NEAR(p.y, 4, 1e-12);
  // The quarter turn maps (x, y) to (-y, x), and the result is the bounding box of the four turned
  // corners.
  ExpectRect(CGRectApplyAffineTransform(CGRectMake(0, 0, 2, 1), r), -1, 0, 1, 2);
}

TEST(CGPath, ArcsInEitherDirectionAndBoundingBoxes) {
  // Counter-clockwise from 0 to pi/2 covers the first quadrant only.
  CGMutablePathRef ccw = CGPathCreateMutable();
  CGPathAddArc(ccw, nullptr, 0, 0, 10, 0, M_PI / 2, false);
  CGRect box = CGPathGetPathBoundingBox(ccw);
  EXPECT_NEAR(box.origin.x, 0, 1e-9);
  EXPECT_NEAR(box.origin.y, 0, 1e-9);
  EXPECT_NEAR(box.size.width, 10, 1e-9);
  // Clockwise between the same angles goes the long way round.
  CGMutablePathRef cw = CGPathCreateMutable();
  CGPathAddArc(cw, nullptr, 0, 0, 10, 0, M_PI / 2, true);
  box = CGPathGetPathBoundingBox(cw);
  EXPECT_NEAR(box.origin.x, -10, 1e-6);
  EXPECT_NEAR(box.origin.y, -10, 1e-6);
  // A clockwise arc from 0 to 2 pi is a full circle.
  CGMutablePathRef circle = CGPathCreateMutable();
  CGPathAddArc(circle, nullptr, 0, 0, 5, 0, 2 * M_PI, true);
  CGPathCloseSubpath(circle);
  EXPECT_TRUE(CGPathContainsPoint(circle, nullptr, CGPointMake(0, 4), false));
  EXPECT_TRUE(CGPathContainsPoint(circle, nullptr, CGPointMake(-4, 0), false));
  // (4, 4) lies inside the circle's bounding box but about 5.66 from the centre, beyond the radius
  // of 5, so a box-only test would fail here.
  EXPECT_FALSE(CGPathContainsPoint(circle, nullptr, CGPointMake(4, 4), false));
  CGPathRelease(ccw);
  CGPathRelease(cw);
  CGPathRelease(circle);
}

TEST(CGPath, TangentArcRoundsTheCornerAndTransformsApply) {
  CGMutablePathRef path = CGPathCreateMutable();
  CGPathMoveToPoint(path, nullptr, 0, 0);
  // The corner is (10, 0); with radius 4 the arc leaves the first line at (6, 0) and meets the
  // second at (10, 4).
  CGPathAddArcToPoint(path, nullptr, 10, 0, 10, 10, 4);
  const CGPoint end = CGPathGetCurrentPoint(path);
  // The arc ends on the second line, radius away from the corner.
  EXPECT_NEAR(end.x, 10, 1e-9);
  EXPECT_NEAR(end.y, 4, 1e-9);
  const CGRect box = CGPathGetPathBoundingBox(path);
  EXPECT_NEAR(CGRectGetMaxX(box), 10, 1e-6);
  CGPathRelease(path);

  const CGAffineTransform t = CGAffineTransformMakeTranslation(100, 0);
  CGPathRef rect = CGPathCreateWithRect(CGRectMake(0, 0, 10, 10), &t);
  // The transform is applied as the path is built, so the rectangle spans x 100 to 110 and its old
  // position is empty.
  EXPECT_TRUE(CGPathContainsPoint(rect, nullptr, CGPointMake(105, 5), false));
  EXPECT_FALSE(CGPathContainsPoint(rect, nullptr, CGPointMake(5, 5), false));
  CGPathRelease(rect);
}

}
