/*
 * Draws paths into small bitmaps and reads single pixels back to check filling, stroking, clipping
 * and measuring. A path draws into whatever context is current, so the tests that look at pixels
 * first create a bitmap that makes itself current and steps down when it goes out of scope. Points
 * are probed with y counted upwards, matching the unflipped context.
 */
#include <gtest/gtest.h>

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>

#include "../CoreGraphics/PixelProbe.h"

namespace {

// A bitmap that is the current Cocoa context while the fixture lives.
struct CurrentBitmap : Bitmap {
  CurrentBitmap(int width, int height) : Bitmap(width, height) {
    NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(context(), false));
  }
  // This body runs before the Bitmap base is destroyed, so the context stops being current while
  // it still exists.
  ~CurrentBitmap() { NSGraphicsContext::setCurrentContext(nullptr); }
};

TEST(NSBezierPath, FillsByItsWindingRule) {
  struct {
    NSWindingRule rule;
    Pixel hole;
  } cases[] = {{NSNonZeroWindingRule, kRed}, {NSEvenOddWindingRule, kClear}};
  for (const auto &c : cases) {
    // A new bitmap for each rule keeps the red of the first case out of the second.
    CurrentBitmap bitmap(20, 20);
    NSBezierPath *path = NSBezierPath::bezierPathWithRect(CGRectMake(0, 0, 20, 20));
    // Both rectangles wind the same way, so (10, 10) has winding number 2: non-zero fills it,
    // even-odd leaves a hole.
    path->appendBezierPathWithRect(CGRectMake(5, 5, 10, 10));
    path->setWindingRule(c.rule);
    NSColor::redColor()->setFill();
    path->fill();
    EXPECT_EQ(bitmap.atYUp(10, 10), c.hole) << c.rule;
    EXPECT_EQ(bitmap.atYUp(2, 2), kRed);
    EXPECT_EQ(path->containsPoint(CGPointMake(10, 10)), c.hole == kRed);
  }
}

TEST(NSBezierPath, StrokesWithItsOwnWidthAndLeavesTheContextAlone) {
  CurrentBitmap bitmap(20, 20);
  CGContextSetLineWidth(bitmap.context(), 1);
  NSBezierPath *path = NSBezierPath::bezierPath();
  path->moveToPoint(CGPointMake(0, 10));
  path->lineToPoint(CGPointMake(20, 10));
  path->setLineWidth(4);
  EXPECT_EQ(NSBezierPath::bezierPath()->lineWidth(), 1);
  NSColor::blueColor()->setStroke();
  path->stroke();
  // Width 4 centred on y 10 covers 8 to 12, so rows 8 to 11 are painted and row 12 stays clear.
  EXPECT_EQ(bitmap.atYUp(10, 8), kBlue);
  EXPECT_EQ(bitmap.atYUp(10, 11), kBlue);
  EXPECT_EQ(bitmap.atYUp(10, 12), kClear);
  // The context's own line width is untouched.
  CGContextBeginPath(bitmap.context());
  CGContextMoveToPoint(bitmap.context(), 10, 0);
  CGContextAddLineToPoint(bitmap.context(), 10, 20);
  CGContextSetRGBStrokeColor(bitmap.context(), 0, 1, 0, 1);
  CGContextStrokePath(bitmap.context());
  // A line of width 1 at x 10 covers 9.5 to 10.5, half of column 9, hence alpha 128. Had the
  // path's width of 4 stayed in the context, columns 8 and 9 would be solid.
  EXPECT_EQ(bitmap.atYUp(9, 2).a, 128);
  EXPECT_EQ(bitmap.atYUp(8, 2), kClear);
}

TEST(NSBezierPath, ClipsTransformsAndMeasures) {
  CurrentBitmap bitmap(20, 20);
  NSBezierPath *oval = NSBezierPath::bezierPathWithOvalInRect(CGRectMake(0, 0, 20, 20));
  EXPECT_TRUE(CGRectEqualToRect(oval->bounds(), CGRectMake(0, 0, 20, 20)));
  oval->addClip();
  CGContextSetRGBFillColor(bitmap.context(), 0, 1, 0, 1);
  CGContextFillRect(bitmap.context(), CGRectMake(0, 0, 20, 20));
  EXPECT_EQ(bitmap.atYUp(10, 10), kGreen);
  EXPECT_EQ(bitmap.atYUp(0, 0), kClear);

  // The copy must own its points, or moving it would shift the oval checked two lines on.
  NSBezierPath *moved = oval->copy();
  moved->transformUsingAffineTransform(CGAffineTransformMakeTranslation(-5, 3));
  EXPECT_TRUE(CGRectEqualToRect(moved->bounds(), CGRectMake(-5, 3, 20, 20)));
  EXPECT_TRUE(CGRectEqualToRect(oval->bounds(), CGRectMake(0, 0, 20, 20)));
  moved->release();

  // Radii beyond half the rect are cut to it: a 10 x 4 rect with radius 10 is a pill.
  NSBezierPath *pill = NSBezierPath::bezierPathWithRoundedRectXRadiusYRadius(CGRectMake(0, 0, 10, 4), 10, 10);
  EXPECT_TRUE(CGRectEqualToRect(pill->bounds(), CGRectMake(0, 0, 10, 4)));
  EXPECT_TRUE(pill->containsPoint(CGPointMake(5, 2)));
  // Even with a corner radius of just 2 around (2, 2), 0.9² + 0.9² = 1.62 is more than 1, so the
  // point lies outside the curve.
  EXPECT_FALSE(pill->containsPoint(CGPointMake(0.2, 0.2)));
  EXPECT_TRUE(NSBezierPath::bezierPath()->isEmpty());
  EXPECT_TRUE(CGRectEqualToRect(NSBezierPath::bezierPath()->bounds(), CGRectZero));
}

TEST(NSBezierPath, WithoutACurrentContextNothingHappens) {
  NSGraphicsContext::setCurrentContext(nullptr);
  NSBezierPath *path = NSBezierPath::bezierPathWithRect(CGRectMake(0, 0, 5, 5));
  // There is no result to compare; getting through the three calls without a context is the check.
  path->fill();
  path->stroke();
  path->addClip();
  SUCCEED();
}

}
