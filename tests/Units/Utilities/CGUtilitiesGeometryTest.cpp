/*
 * Checks the geometry calls of CGUtilities by value, mostly as tables of input and expected result
 * run through one loop. No drawing context is needed; rectangles, points and sizes go in and come
 * out as plain structs. The tables fix details that callers can come to rely on: truncation toward
 * zero, which edge wins a tie, which argument supplies the origin, and what happens to empty, NaN
 * and oversized input. SameRect carries the rectangle comparisons, so a mismatch prints both
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CGUtilities.h"

using namespace CGUtilities;

namespace {

::testing::AssertionResult SameRect(CGRect actual, CGRect expected) {
  // Giving back an AssertionResult instead of a bool lets a failure show both rectangles, and
  // callers can still append a case name.
  if (CGRectCompare(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << CGRectString(actual).str() << " instead of "
                                       << CGRectString(expected).str();
}

TEST(CGUtilitiesGeometry, MakersTestsAndArithmetic) {
  EXPECT_TRUE(SameRect(CGRectMake(), ::CGRectMake(0, 0, 0, 0)));
  EXPECT_TRUE(SameRect(CGRectMake(CGPointMake(1, 2), CGSizeMake(3, 4)), ::CGRectMake(1, 2, 3, 4)));
  EXPECT_TRUE(SameRect(CGRectMake(CGSizeMake(3, 4)), ::CGRectMake(0, 0, 3, 4)));
  EXPECT_TRUE(SameRect(CGRectMake(CGPointMake(5, 6)), ::CGRectMake(5, 6, 0, 0)));
  EXPECT_TRUE(CGSizeCompare(CGSizeMake(7), ::CGSizeMake(7, 7)));
  // A size counts as empty when neither side is above 0. {0, 5} and {5, 0} are therefore not
  // empty, although they have no area.
  struct {
    CGSize size;
    bool empty;
  } empties[] = {{{0, 5}, false}, {{0, 0}, true}, {{-1, -1}, true}, {{5, 0}, false}};
  for (const auto &e : empties) EXPECT_EQ(CGSizeIsEmpty(e.size), e.empty);
  EXPECT_TRUE(CGPointIsZero(CGPointMake(0, 0)));
  EXPECT_FALSE(CGPointIsZero(CGPointMake(0, 1)));
  EXPECT_TRUE(CGPointCompare(CGPointAdd(CGPointMake(1, 2), 3), CGPointMake(4, 5)));
  EXPECT_TRUE(CGPointCompare(CGPointSubtract(CGPointMake(1, 2), 1, 1), CGPointMake(0, 1)));
  EXPECT_TRUE(CGPointCompare(CGPointInvert(CGPointMake(1, 2)), CGPointMake(2, 1)));
  // Each amount is taken off once, not at both ends: 10 - 2 = 8 and 10 - 3 = 7.
  EXPECT_TRUE(CGSizeCompare(CGSizeInset(CGSizeMake(10, 10), 2, 3), ::CGSizeMake(8, 7)));
  EXPECT_TRUE(CGSizeCompare(CGSizeInvert(::CGSizeMake(1, 2)), ::CGSizeMake(2, 1)));
  EXPECT_DOUBLE_EQ(RadiansToDegrees(DegreesToRadians(90)), 90);
  // The distance is not the straight line. The results fit the truncated horizontal and vertical
  // differences added up, less 1: 3 + 4 - 1 = 6, 2 + 0 - 1 = 1, and -1 for equal points. Callers
  // must be ready for that negative value.
  struct {
    CGPoint a, b;
    int32_t distance;
  } distances[] = {{{0, 0}, {3.9, -4.2}, 6}, {{1, 1}, {1, 1}, -1}, {{0, 0}, {-2.5, 0}, 1}};
  for (const auto &d : distances) EXPECT_EQ(CGPointDistanceBetweenPoints(d.a, d.b), d.distance);
}

TEST(CGUtilitiesGeometry, TruncationIsTowardZero) {
  EXPECT_TRUE(SameRect(CGRectTruncate(::CGRectMake(-0.5, 2.9, 10.99, -3.5)), ::CGRectMake(0, 2, 10, -3)));
  // Origin and size are cut separately. The right edge moves from 0.5 + 10.7 = 11.2 to 10, not to
  // 11.
  EXPECT_TRUE(SameRect(CGRectTruncate(::CGRectMake(0.5, 0.5, 10.7, 10.7)), ::CGRectMake(0, 0, 10, 10)));
  EXPECT_TRUE(CGPointCompare(CGPointTruncate(CGPointMake(-2.7, 2.7)), CGPointMake(-2, 2)));
}

TEST(CGUtilitiesGeometry, PartsAndSettersKeepTheirContracts) {
  CGRect r = ::CGRectMake(10, 20, 30, 40);
  EXPECT_TRUE(CGPointCompare(CGRectCenter(r), CGPointMake(25, 40)));
  // The point passed in has no influence on the result, which is the rect's centre.
  EXPECT_TRUE(CGPointCompare(CGPointCenter(CGPointMake(99, 99), r), CGPointMake(25, 40)));
  // Here the point does count: half the rect's width is added to it, 1 + 15 = 16, and the rect's
  // origin of 10 plays no part.
  EXPECT_TRUE(CGPointCompare(CGPointCenterX(CGPointMake(1, 1), r), CGPointMake(16, 1)));
  // With negative sides the origin is the far corner, so it is itself the maximum.
  EXPECT_TRUE(CGPointCompare(CGRectGetMaxPoint(::CGRectMake(10, 20, -4, -6)), CGPointMake(10, 20)));
  CGRect s = r;
  // The origin becomes 100 + 30 / 2 = 115. The next setters build on this value.
  CGRectSetMidX(s, 100);  // adds the half width
  EXPECT_EQ(s.origin.x, 115);
  CGRectSetMidY(s, 0);
  EXPECT_EQ(s.origin.y, 20);
  // The width becomes 200 - 115 = 85. CGRectSetMaxY works the same way: 30 - 20 = 10.
  CGRectSetMaxX(s, 200);  // resizes, does not move
  EXPECT_EQ(s.origin.x, 115);
  EXPECT_EQ(s.size.width, 85);
  CGRectSetMaxY(s, 30);
  EXPECT_EQ(s.size.height, 10);
  // Only x is tested: 40 is the right edge, 10 + 30, and the y of -100 lies far outside the rect.
  EXPECT_TRUE(CGRectContainsPointX(r, CGPointMake(40, -100)));  // both edges inclusive
  EXPECT_FALSE(CGRectContainsPointX(r, CGPointMake(40.1, 0)));
  EXPECT_TRUE(CGRectContainsPointY(r, CGPointMake(0, 20)));
  // The amount is a fraction of each side, taken off at both ends: 10 and 5 at the origin, 20 and
  // 10 off the size.
  EXPECT_TRUE(SameRect(CGRectInset(::CGRectMake(0, 0, 100, 50), 0.1), ::CGRectMake(10, 5, 80, 40)));
  EXPECT_TRUE(SameRect(CGRectExpand(r, ::CGRectMake(1, 2, 3, 4)), ::CGRectMake(1, 2, 3, 4)));
  EXPECT_TRUE(SameRect(CGRectZeroOrigin(r), ::CGRectMake(0, 0, 30, 40)));
}

TEST(CGUtilitiesGeometry, EdgeAtPointLaterTestsWin) {
  const CGRect r = ::CGRectMake(0, 0, 100, 100);
  // Edge codes are 0 for none, 1 for min x, 2 for max x, 3 for min y and 4 for max y. At a corner
  // the y edges win because they are tested later, so (98, 98) gives 4. A distance equal to the
  // margin does not count, which is why (5, 50) gives 0.
  struct {
    CGPoint p;
    int32_t margin, edge;
  } cases[] = {
      {{50, 50}, 5, 0}, {{2, 50}, 5, 1}, {{98, 50}, 5, 2}, {{50, 2}, 5, 3},
      {{50, 98}, 5, 4}, {{98, 98}, 5, 4}, {{2, 2}, 5, 3}, {{5, 50}, 5, 0},  // strict
  };
  for (const auto &c : cases) EXPECT_EQ(CGRectGetEdgeAtPoint(r, c.p, c.margin), c.edge) << c.p.x << "," << c.p.y;
  // Within the margin of both sides of a thin rectangle: the max side.
  EXPECT_EQ(CGRectGetEdgeAtPoint(::CGRectMake(0, 0, 4, 100), CGPointMake(2, 50), 5), 2);
}

TEST(CGUtilitiesGeometry, Centring) {
  // For a rect narrower than its container the offset is added to the rect's own origin: 5 + (50 -
  // 10) / 2 = 25. CGRectCenter below starts from the container instead: 100 + 20 = 120.
  EXPECT_EQ(CGRectCenterX(::CGRectMake(5, 0, 10, 10), ::CGRectMake(100, 0, 50, 50)).origin.x, 25);
  EXPECT_TRUE(SameRect(CGRectCenter(::CGRectMake(5, 0, 10, 10), ::CGRectMake(100, 0, 50, 50)),
                       ::CGRectMake(120, 20, 10, 10)));
  // A rect wider than its container is placed from the container, 100 + (50 - 60) / 2 = 95,
  // whatever its own x was.
  for (CGFloat x : {0.0, 17.0, -300.0})
    EXPECT_EQ(CGRectCenterX(::CGRectMake(x, 0, 60, 10), ::CGRectMake(100, 0, 50, 50)).origin.x, 95);
  EXPECT_EQ(CGRectCenterY(::CGRectMake(0, 999, 10, 10), ::CGRectMake(0, 100, 50, 50)).origin.y, 120);
  // A larger rectangle overhangs equally.
  EXPECT_TRUE(SameRect(CGRectCenter(::CGRectMake(0, 0, 70, 70), ::CGRectMake(0, 0, 50, 50)),
                       ::CGRectMake(-10, -10, 70, 70)));
}

TEST(CGUtilitiesGeometry, ScalingTable) {
  // In the fit rows the longer source side is scaled to the target's height, and the other side
  // follows: 200 by 100 against 100 by 50 gives 50 by 25. Fractions are cut at the end. In "scale
  // down truncates", 20 * 10.9 / 30 = 7.27 becomes 7, whereas cutting 10.9 to 10 first would give
  // 6. Equal sizes are returned untouched, fractions included.
  struct {
    const char *name;
    CGRect result, expected;
  } cases[] = {
      {"fit wide", CGRectScaleToFit(::CGSizeMake(64, 32), ::CGSizeMake(48, 48), CGRectMake()), ::CGRectMake(0, 0, 48, 24)},
      {"fit tall", CGRectScaleToFit(::CGSizeMake(32, 64), ::CGSizeMake(48, 48), CGRectMake()), ::CGRectMake(0, 0, 24, 48)},
      {"fit enlarges", CGRectScaleToFit(::CGSizeMake(16, 16), ::CGSizeMake(48, 48), CGRectMake()), ::CGRectMake(0, 0, 48, 48)},
      {"fit wide target", CGRectScaleToFit(::CGSizeMake(200, 100), ::CGSizeMake(100, 50), CGRectMake()), ::CGRectMake(0, 0, 50, 25)},
      {"fit tall target", CGRectScaleToFit(::CGSizeMake(200, 100), ::CGSizeMake(50, 100), CGRectMake()), ::CGRectMake(0, 0, 100, 50)},
      {"fit keeps origin", CGRectScaleToFit(::CGRectMake(3, 4, 10, 10), ::CGRectMake(0, 0, 100, 100)), ::CGRectMake(3, 4, 100, 100)},
      {"fit truncates", CGRectScaleToFit(::CGSizeMake(3, 2), ::CGSizeMake(10, 10), CGRectMake()), ::CGRectMake(0, 0, 10, 6)},
      {"to height", CGRectScaleToHeight(::CGSizeMake(40, 20), ::CGSizeMake(0, 10), ::CGRectMake(1, 1, 0, 0)), ::CGRectMake(1, 1, 20, 10)},
      {"to height never enlarges", CGRectScaleToHeight(::CGSizeMake(40, 20), ::CGSizeMake(0, 50), CGRectMake()), ::CGRectMake(0, 0, 40, 20)},
      {"to width", CGRectScaleToWidth(::CGSizeMake(40, 20), ::CGSizeMake(10, 0), CGRectMake()), ::CGRectMake(0, 0, 10, 5)},
      {"fill square", CGRectScaleToFill(::CGSizeMake(40, 20), ::CGSizeMake(10, 10)), ::CGRectMake(0, 0, 10, 10)},
      {"fill wide target", CGRectScaleToFill(::CGSizeMake(40, 20), ::CGSizeMake(20, 10)), ::CGRectMake(0, 0, 20, 40)},
      {"fill tall target", CGRectScaleToFill(::CGSizeMake(40, 20), ::CGSizeMake(10, 20)), ::CGRectMake(0, 0, 10, 20)},
      {"fill in rect", CGRectScaleToFill(::CGSizeMake(40, 20), ::CGRectMake(5, 5, 20, 10)), ::CGRectMake(5, 5, 20, 40)},
      {"scale equal keeps fractions", CGRectScale(::CGSizeMake(10.5, 3.5), ::CGSizeMake(10.5, 3.5)), ::CGRectMake(0, 0, 10.5, 3.5)},
      {"scale up wide", CGRectScale(::CGSizeMake(10, 10), ::CGSizeMake(30, 20)), ::CGRectMake(0, 0, 20, 20)},
      {"scale up tall", CGRectScale(::CGSizeMake(10, 20), ::CGSizeMake(20, 30)), ::CGRectMake(0, 0, 20, 40)},
      {"scale up square", CGRectScale(::CGSizeMake(10, 20), ::CGSizeMake(30, 30)), ::CGRectMake(0, 0, 30, 30)},
      {"scale down wide", CGRectScale(::CGSizeMake(40, 20), ::CGSizeMake(10, 10)), ::CGRectMake(0, 0, 10, 5)},
      {"scale down truncates", CGRectScale(::CGSizeMake(30, 20), ::CGSizeMake(10.9, 10)), ::CGRectMake(0, 0, 10, 7)},
      {"scale rects", CGRectScale(::CGRectMake(0, 0, 40, 20), ::CGRectMake(7, 8, 10, 10)), ::CGRectMake(7, 8, 10, 5)},
  };
  for (const auto &c : cases) EXPECT_TRUE(SameRect(c.result, c.expected)) << c.name;
  // The size forms give the same figures as the rows "fit wide" and "scale down wide", without an
  // origin.
  EXPECT_TRUE(CGSizeCompare(CGSizeScaleToFit(::CGSizeMake(64, 32), ::CGSizeMake(48, 48)), ::CGSizeMake(48, 24)));
  EXPECT_TRUE(CGSizeCompare(CGSizeScale(::CGSizeMake(40, 20), ::CGSizeMake(10, 10)), ::CGSizeMake(10, 5)));
  // Zero and NaN sizes pass through without a fault.
  const CGFloat nan = std::numeric_limits<CGFloat>::quiet_NaN();
  const CGRect withNaN = CGRectScaleToFit(::CGSizeMake(nan, 10), ::CGSizeMake(10, 10), CGRectMake());
  EXPECT_TRUE(std::isnan(withNaN.size.width));
  EXPECT_EQ(withNaN.size.height, 10);  // a comparison with NaN divides by 1
  (void)CGRectScaleToFit(::CGSizeMake(0, 0), ::CGSizeMake(0, 0), CGRectMake());
  (void)CGRectScale(::CGSizeMake(0, 10), ::CGSizeMake(5, 5));
  (void)CGRectScaleToFill(::CGSizeMake(0, 0), ::CGSizeMake(5, 10));
}

TEST(CGUtilitiesGeometry, FlipClipAndConstrain) {
  // The new y is the bounds' far edge less the rect's far edge: 100 - (10 + 30) = 60. The form
  // without bounds gives 0, as if the rect were its own bounds.
  EXPECT_EQ(CGRectFlipVertically(::CGRectMake(0, 10, 20, 30), ::CGRectMake(0, 0, 100, 100)).origin.y, 60);
  EXPECT_EQ(CGRectFlipVertically(::CGRectMake(3, 10, 20, 30)).origin.y, 0);
  // Where nothing overlaps the result is the zero rect, not an empty one at the old place. An
  // empty input comes back as it is, even outside the bounds.
  struct {
    CGRect r, bounds, expected;
  } clips[] = {
      {::CGRectMake(90, 90, 20, 20), ::CGRectMake(0, 0, 100, 100), ::CGRectMake(90, 90, 10, 10)},
      {::CGRectMake(-10, 0, 5, 5), ::CGRectMake(0, 0, 100, 100), ::CGRectMake(0, 0, 0, 0)},
      {::CGRectMake(-10, -10, 30, 30), ::CGRectMake(0, 0, 100, 100), ::CGRectMake(0, 0, 20, 20)},
      {::CGRectMake(10, 200, 5, 5), ::CGRectMake(0, 0, 100, 100), ::CGRectMake(0, 0, 0, 0)},
      {::CGRectMake(10, 10, 0, 5), ::CGRectMake(20, 20, 100, 100), ::CGRectMake(10, 10, 0, 5)},  // empty: untouched
  };
  for (const auto &c : clips) EXPECT_TRUE(SameRect(CGRectClipRect(c.r, c.bounds), c.expected));
  const CGRect bounds = ::CGRectMake(0, 0, 100, 100);
  // The flag says whether the far side may be cut. At x 80 a width of 50 is cut to 20 with true,
  // and moved back to x 50 at full width with false. Past the near side the rect is moved and
  // keeps its width, as in this line.
  EXPECT_TRUE(SameRect(CGRectConstrainX(true, ::CGRectMake(-5, 0, 50, 10), bounds), ::CGRectMake(0, 0, 50, 10)));
  EXPECT_TRUE(SameRect(CGRectConstrainX(true, ::CGRectMake(80, 0, 50, 10), bounds), ::CGRectMake(80, 0, 20, 10)));
  EXPECT_TRUE(SameRect(CGRectConstrainX(false, ::CGRectMake(80, 0, 50, 10), bounds), ::CGRectMake(50, 0, 50, 10)));
  // Wider than the bounds and moved: the left edge ends outside.
  EXPECT_TRUE(SameRect(CGRectConstrainX(false, ::CGRectMake(0, 0, 150, 10), bounds), ::CGRectMake(-50, 0, 150, 10)));
  EXPECT_TRUE(SameRect(CGRectConstrainY(false, ::CGRectMake(0, 95, 10, 10), bounds), ::CGRectMake(0, 90, 10, 10)));
  // Both axes at once, with the far side cut: x moves from -5 to 0, and the height shrinks to 100
  // - 95 = 5.
  EXPECT_TRUE(SameRect(CGRectConstrain(::CGRectMake(-5, 95, 10, 10), bounds), ::CGRectMake(0, 95, 10, 5)));
}

TEST(CGUtilitiesGeometry, QuickDrawConversionsKeepTheLow16Bits) {
  // Origin and size are truncated before they are added, so bottom is -2 + 20 = 18, while the
  // untruncated sum of 17.6 would give 17. Right is 1 + 10 = 11 for the same reason.
  const Rect q = CGRectToQD(::CGRectMake(1.9, -2.9, 10.5, 20.5));
  EXPECT_EQ(q.top, -2);
  EXPECT_EQ(q.left, 1);
  EXPECT_EQ(q.bottom, 18);
  EXPECT_EQ(q.right, 11);
  // Values too large for 16 bits wrap instead of sticking at the limit: 70000 - 65536 = 4464. The
  // sum for bottom is formed in 64 bits and cut afterwards.
  const Rect big = CGRectToQD(::CGRectMake(70000, -70000, 1, 1e12));
  EXPECT_EQ(big.left, int16_t(70000 & 0xFFFF));
  EXPECT_EQ(big.top, int16_t(uint16_t(-70000 & 0xFFFF)));
  EXPECT_EQ(big.bottom, int16_t(uint16_t((int64_t(-70000) + int64_t(1e12)) & 0xFFFF)));
  // Far out of range or NaN: no fault, some 16-bit value.
  (void)CGRectToQD(::CGRectMake(1e300, -1e300, std::numeric_limits<CGFloat>::quiet_NaN(), 1e300));
  const Point p = CGPointToQD(CGPointMake(65536 + 5.5, -1.5));
  EXPECT_EQ(p.h, 5);
  EXPECT_EQ(p.v, -1);
  // A QuickDraw Rect lists top, left, bottom, right, and a Point lists v before h. The first two
  // values therefore change places on the way to x and y.
  EXPECT_TRUE(SameRect(QDRectToCG(Rect{10, 20, 30, 60}), ::CGRectMake(20, 10, 40, 20)));
  EXPECT_TRUE(CGPointCompare(QDPointToCG(Point{3, 4}), CGPointMake(4, 3)));
}

TEST(CGUtilitiesGeometry, DebugText) {
  EXPECT_EQ(CGRectString(::CGRectMake(0, 0, 100, 50)), "{{0, 0}, {100, 50}}");
  EXPECT_EQ(CGStr(CGPointMake(0.5, -12.25)), "{0.5, -12.25}");
  // Numbers are written with up to 15 significant digits and without trailing zeros; very large
  // ones switch to exponent form.
  EXPECT_EQ(CGStr(::CGSizeMake(1.0 / 3.0, 1e20)), "{0.333333333333333, 1e+20}");
  testing::internal::CaptureStdout();
  CGShow(::CGRectMake(1, 2, 3, 4));
  QDRectShow(Rect{1, 2, 3, 4});
  CFRangeShow(CFRangeMake(7, -1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "{{1, 2}, {3, 4}}\ntop: 1, left: 2, bottom: 3, right: 4\n{7, -1}\n");
}

}
