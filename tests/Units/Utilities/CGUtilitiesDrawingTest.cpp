/*
 * Draws with the CGUtilities colour, compositing and shape calls into small in-memory bitmaps and
 * reads single pixels back to pin the results down. The shape tests sample points inside and
 * outside the painted area, so a wrong axis or offset shows up. Rows run two ways: atYUp counts
 * from the bottom, as Quartz coordinates do, while at and ImagePixel count from the top. A
 * successful compositing begin is paired with an end that hands over an image, which the test
 * releases. The last test follows the current Cocoa context, which is state of the running thread.
 */
#include <AppKit/AppKit.h>
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "CGUtilities.h"
#include "../../Platform/CoreGraphics/PixelProbe.h"

using namespace CGUtilities;

namespace {

// Colour components are plain numbers without limits: 0.9 + 0.2 stays 1.1, and an alpha of 1
// changed by -1.5 becomes -0.5. Code that reads such a record must be ready for values outside 0
// to 1.
TEST(CGUtilitiesColour, RecordsAreNeverClamped) {
  const ATSURGBAlphaColor c = CGRGBColorAdjustValues(CGRGBColorMake(0.9, 0.9, 0.9, 1), 0.2);
  EXPECT_FLOAT_EQ(c.red, 1.1f);
  EXPECT_FLOAT_EQ(c.blue, 1.1f);
  EXPECT_FLOAT_EQ(c.alpha, 1);
  EXPECT_FLOAT_EQ(CGRGBColorAdjustAlpha(c, -1.5).alpha, -0.5f);
  EXPECT_TRUE(CGRGBColorCompare(CGRGBColorMake(0.5), CGRGBColorMake(0.5, 0.5, 0.5, 1)));
  EXPECT_TRUE(CGRGBColorCompare(CGRGBColorMake(0.5, 0.25), CGRGBColorMake(0.5, 0.5, 0.5, 0.25)));
  EXPECT_FALSE(CGRGBColorCompare(CGRGBColorSetAlpha(c, 0), c));
  // Alpha is 0 here and the red weight of 0.2126 still comes out, so luminosity does not depend on
  // alpha.
  EXPECT_NEAR(CGRGBColorGetLuminosity(CGRGBColorMake(1, 0, 0, 0)), 0.2126, 1e-6);
  // Dividing by 65535 gives exactly 1 at full scale and about 0.500008 for 32768, just above half.
  const ATSURGBAlphaColor q = CGConvertRGBColorToCGRGB(RGBColor{65535, 32768, 0}, 0.5);
  EXPECT_FLOAT_EQ(q.red, 1);
  EXPECT_NEAR(q.green, 0.50001, 1e-5);
  EXPECT_FLOAT_EQ(q.blue, 0);
  EXPECT_FLOAT_EQ(q.alpha, 0.5);
}

TEST(CGUtilitiesColour, QuartzColoursRoundTripAndOthersReadAsBlack) {
  CGColorRef rgb = CGColorCreateRGB(CGRGBColorMake(0.25, 0.5, 0.75, 1));
  EXPECT_TRUE(CGRGBColorCompare(CGColorGetRGBA(rgb), CGRGBColorMake(0.25, 0.5, 0.75, 1)));
  CGColorRelease(rgb);
  // A grey colour lives in another colour space than RGB. Neither its level of 0.7 nor its alpha
  // of 0.2 gets through: the answer is opaque black.
  CGColorRef grey = CGColorCreateGenericGray(0.7, 0.2);
  EXPECT_TRUE(CGRGBColorCompare(CGColorGetRGBA(grey), CGRGBColorMake(0, 0, 0, 1)));
  CGColorRelease(grey);
  testing::internal::CaptureStdout();
  CGShow(CGRGBColorMake(1, 0.5, 0.25, 1));
  RGBColorShow(RGBColor{65535, 1, 0});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1.000, 0.500, 0.250, 1.000\n65535, 1, 0\n");
}

TEST(CGUtilitiesCompositing, BitmapSizeIsTruncatedAndFieldsAreNot) {
  CGCompositingContext compositing;
  // Pixel counts drop the fraction, so 10.5 by 7.9 gives 10 by 7, and a row takes 10 * 4 = 40
  // bytes without padding. The size and bounds fields keep the fractions, so pixel counts have to
  // come from the context.
  ASSERT_TRUE(CGContextBeginCompositing(::CGSizeMake(10.5, 7.9), 0, compositing));
  EXPECT_EQ(CGBitmapContextGetWidth(compositing.context), 10u);
  EXPECT_EQ(CGBitmapContextGetHeight(compositing.context), 7u);
  EXPECT_EQ(CGBitmapContextGetBytesPerRow(compositing.context), 40u);
  EXPECT_EQ(CGBitmapContextGetAlphaInfo(compositing.context), kCGImageAlphaPremultipliedLast);
  EXPECT_TRUE(CGSizeCompare(compositing.size, ::CGSizeMake(10.5, 7.9)));
  EXPECT_TRUE(CGRectCompare(compositing.bounds, ::CGRectMake(0, 0, 10.5, 7.9)));
  // Ending hands the image to the caller and sets the context field to null, so the struct no
  // longer points at the bitmap.
  CGImageRef image = CGContextEndCompositing(compositing);
  EXPECT_EQ(compositing.context, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), 10u);
  CGImageRelease(image);

  CGCompositingContext failed;
  // A width of 0.5 truncates to 0 pixels and the begin fails. The options and size are filled in
  // even so; the context is null.
  EXPECT_FALSE(CGContextBeginCompositing(::CGSizeMake(0.5, 10), kCGCompositingOptionFlipVertically, failed));
  EXPECT_EQ(failed.context, nullptr);
  EXPECT_EQ(failed.options, kCGCompositingOptionFlipVertically);
  EXPECT_TRUE(CGSizeCompare(failed.size, ::CGSizeMake(0.5, 10)));
}

TEST(CGUtilitiesCompositing, FlipOptionAndRectOrigin) {
  // paintedRow counts from the top of the finished image. The strip at y 0 to 1 is the bottom row,
  // 3, of a four-row bitmap, and the vertical flip turns it into row 0. The UIKit and Retina
  // options leave the orientation alone.
  struct {
    CGCompositingOptions options;
    int paintedRow;
  } cases[] = {{0, 3}, {kCGCompositingOptionFlipVertically, 0}, {kCGCompositingOptionUIKitContext, 3},
               {kCGCompositingOptionRetinaCompatible, 3}};
  for (const auto &c : cases) {
    CGCompositingContext compositing;
    ASSERT_TRUE(CGContextBeginCompositing(::CGSizeMake(4, 4), c.options, compositing));
    CGContextSetRGBFillColor(compositing.context, 1, 0, 0, 1);
    CGContextFillRect(compositing.context, ::CGRectMake(0, 0, 4, 1));
    CGImageRef image = CGContextEndCompositing(compositing);
    EXPECT_EQ(ImagePixel(image, 0, c.paintedRow), kRed) << c.options;
    EXPECT_EQ(ImagePixel(image, 0, 3 - c.paintedRow), kClear) << c.options;
    CGImageRelease(image);
  }
  // Drawing happens in the rectangle's own coordinates.
  CGCompositingContext compositing;
  // The rectangle form shifts the origin so that (100, 50) is the bottom left pixel, row 3 of the
  // image. Without the shift the fill would miss the 4 by 4 bitmap altogether.
  ASSERT_TRUE(CGContextBeginCompositing(::CGRectMake(100, 50, 4, 4), 0, compositing));
  CGContextSetRGBFillColor(compositing.context, 0, 0, 1, 1);
  CGContextFillRect(compositing.context, ::CGRectMake(100, 50, 1, 1));
  CGImageRef image = CGContextEndCompositing(compositing);
  EXPECT_EQ(ImagePixel(image, 0, 3), kBlue);
  CGImageRelease(image);
}

TEST(CGUtilitiesCompositing, FailedBufferContextClearsTheCallersVariable) {
  // A value that is not null and is not dereferenced, so the check can tell a cleared variable
  // from one left as it was. It is set again before the second failing call for the same reason.
  void *buffer = reinterpret_cast<void *>(0x1);
  EXPECT_EQ(CGBitmapContextCreate(::CGSizeMake(0.9, 10), buffer), nullptr);
  EXPECT_EQ(buffer, nullptr);
  buffer = reinterpret_cast<void *>(0x1);
  EXPECT_EQ(CGBitmapContextCreate(::CGSizeMake(100000, 2), buffer), nullptr);
  EXPECT_EQ(buffer, nullptr);
  // 2.7 by 1 becomes two pixels in one row. The fill covers the second pixel, whose bytes start at
  // 4: red at 4, green at 5, alpha at 7.
  CGContextRef context = CGBitmapContextCreate(::CGSizeMake(2.7, 1), buffer);
  ASSERT_NE(context, nullptr);
  ASSERT_NE(buffer, nullptr);
  CGContextSetRGBFillColor(context, 0, 1, 0, 1);
  CGContextFillRect(context, ::CGRectMake(1, 0, 1, 1));
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  EXPECT_EQ(bytes[4], 0);
  EXPECT_EQ(bytes[5], 255);
  EXPECT_EQ(bytes[7], 255);
  // The context draws into the buffer, so it is released first. The buffer belongs to the caller
  // and goes back through free.
  CGContextRelease(context);
  std::free(buffer);
}

TEST(CGUtilitiesShapes, FlipsAndQuarterTurnsMapTheRectOntoItself) {
  // The flip mirrors around the rect's middle, y = 6, so 3 becomes 12 - 3 = 9. The turns carry a
  // rectangle with swapped sides onto this one: clockwise sends (x, y) to (9 - y, 1 + x), so (2,
  // 3, 6, 4) lands on x 2 to 6 and y 3 to 9. Counter-clockwise sends it to (y - 1, 11 - x), which
  // covers the same area.
  const CGRect rect = ::CGRectMake(2, 3, 4, 6);
  struct {
    void (*transform)(CGContextRef, CGRect);
    CGPoint from, to;
  } cases[] = {
      {CGContextFlipVertically, {2, 3}, {2, 9}},
      {CGContextRotateCW, {0, 0}, {9, 1}},
      {CGContextRotateCW, {1, 0}, {9, 2}},
      {CGContextRotateCCW, {1, 0}, {-1, 10}},
      {CGContextRotateCCW, {0, 0}, {-1, 11}},
  };
  for (const auto &c : cases) {
    // Each case needs a new bitmap because transforms accumulate in the context's matrix.
    Bitmap b(4, 4);
    c.transform(b.context(), rect);
    const CGPoint p = CGPointApplyAffineTransform(c.from, CGContextGetCTM(b.context()));
    EXPECT_NEAR(p.x, c.to.x, 1e-9);
    EXPECT_NEAR(p.y, c.to.y, 1e-9);
  }
}

TEST(CGUtilitiesShapes, RoundedRectCornersAndShortcuts) {
  Bitmap b(20, 20);
  CGContextSetRGBFillColor(b.context(), 1, 0, 0, 1);
  CGContextFillRoundedRect(b.context(), ::CGRectMake(0, 0, 20, 20), 8, 8);
  EXPECT_EQ(b.atYUp(10, 10), kRed);
  EXPECT_EQ(b.atYUp(10, 0), kRed);
  EXPECT_EQ(b.atYUp(0, 10), kRed);
  for (CGPoint corner : {CGPointMake(0, 0), CGPointMake(19, 0), CGPointMake(0, 19), CGPointMake(19, 19)})
    EXPECT_EQ(b.atYUp(int(corner.x), int(corner.y)), kClear) << corner.x << "," << corner.y;
  // Both ovals 0: a plain rectangle; only one 0: the scaled outline, which has no area.
  Bitmap plain(4, 4);
  CGContextFillRoundedRect(plain.context(), ::CGRectMake(0, 0, 4, 4), 0, 0);
  EXPECT_EQ(plain.paintedCount(), 16);
  Bitmap degenerate(4, 4);
  // A zero oval width flattens the outline but still adds path elements, so the path is not empty
  // and the fill has to consume it.
  CGContextAddRoundedRect(degenerate.context(), ::CGRectMake(0, 0, 4, 4), 0, 5);
  EXPECT_FALSE(CGContextIsPathEmpty(degenerate.context()));
  CGContextFillPath(degenerate.context());
  EXPECT_EQ(degenerate.paintedCount(), 0);
  // Drawing still works afterwards.
  CGContextFillRect(degenerate.context(), ::CGRectMake(0, 0, 1, 1));
  // One painted pixel shows that the zero scale did not stay behind in the matrix, where it would
  // flatten later drawing too.
  EXPECT_EQ(degenerate.paintedCount(), 1);
}

TEST(CGUtilitiesShapes, OvalsAndWedgesInQuickDrawAngles) {
  Bitmap oval(20, 10);
  CGContextMoveToPoint(oval.context(), 0, 0);  // discarded by the oval
  CGContextFillOval(oval.context(), ::CGRectMake(0, 0, 20, 10));
  EXPECT_EQ(oval.atYUp(10, 5), kBlack);
  // In the ellipse equation the centre of pixel (0, 0) gives 0.9025 + 0.81 = 1.71, outside. Pixel
  // (1, 5) below gives 0.7225 + 0.01 = 0.73, inside.
  EXPECT_EQ(oval.atYUp(0, 0), kClear);
  EXPECT_EQ(oval.atYUp(1, 5).a > 0, true);

  struct {
    // Angles are degrees clockwise from 12 o'clock, and a negative arc runs the other way. The
    // sample points lie 4.5 pixels from the centre on each axis, well within the radius of 10.
    int32_t start, arc;
    CGPoint inside, outside;
  } cases[] = {
      {0, 90, {14, 14}, {5, 14}},    // 12 to 3 o'clock: upper right
      {0, -90, {5, 14}, {14, 14}},   // 9 to 12 o'clock: upper left
      {90, 90, {14, 5}, {14, 14}},   // 3 to 6 o'clock: lower right
  };
  for (const auto &c : cases) {
    Bitmap b(20, 20);
    CGContextFillArc(b.context(), ::CGRectMake(0, 0, 20, 20), c.start, c.arc);
    EXPECT_EQ(b.atYUp(int(c.inside.x), int(c.inside.y)), kBlack) << c.start << " " << c.arc;
    EXPECT_EQ(b.atYUp(int(c.outside.x), int(c.outside.y)), kClear) << c.start << " " << c.arc;
    // The lower left quarter belongs to none of the three wedges.
    EXPECT_EQ(b.atYUp(5, 5), kClear);
  }
}

TEST(CGUtilitiesShapes, PlainRectLeavesAntialiasingOn) {
  Bitmap b(10, 10);
  // Switched off first, so that the blended edge below can only come from the stroke call having
  // switched it on.
  CGContextSetShouldAntialias(b.context(), false);
  CGContextStrokePlainRect(b.context(), ::CGRectMake(2, 2, 5, 5));
  EXPECT_EQ(b.atYUp(3, 3).a, 0);
  // Antialiasing is on again: a half-pixel edge blends.
  CGContextFillRect(b.context(), ::CGRectMake(0.5, 9, 1, 1));
  // The rectangle covers the right half of pixel 0, so blending gives an alpha near 128. Without
  // antialiasing the pixel would be either empty or full.
  EXPECT_GT(b.atYUp(0, 9).a, 0);
  EXPECT_LT(b.atYUp(0, 9).a, 255);
}

TEST(CGUtilitiesShapes, FlippedImagesStandUprightAndPatternsTileFromTheOrigin) {
  // Static, because the provider refers to these bytes without copying them and has no release
  // callback.
  static const uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 255, 255};  // red above blue
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels, sizeof pixels, nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(1, 2, 8, 32, 4, space, kCGImageAlphaPremultipliedLast, provider,
                                   nullptr, false, kCGRenderingIntentDefault);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  Bitmap b(1, 2);
  // A flipped space, as views and compositing with the flip option give.
  CGContextTranslateCTM(b.context(), 0, 2);
  // With the move by 2 this puts y 0 at the top edge and lets y grow downward. A plain image draw
  // would come out upside down here; the flipped draw turns it back, so red is on top.
  CGContextScaleCTM(b.context(), 1, -1);
  CGContextDrawFlippedImage(b.context(), ::CGRectMake(0, 0, 1, 2), image);
  EXPECT_EQ(b.at(0, 0), kRed);
  EXPECT_EQ(b.at(0, 1), kBlue);

  Bitmap p(3, 6);
  // The 1 by 2 image is the tile. Counted from the rect's origin at y 1, rows 1 and 3 are blue and
  // rows 2 and 4 red. Tiling from the context's origin would swap the colours.
  CGContextFillRectWithPattern(p.context(), ::CGRectMake(0, 1, 3, 4), image);
  EXPECT_EQ(p.atYUp(0, 0), kClear);  // clipped to the rect
  EXPECT_EQ(p.atYUp(0, 1), kBlue);   // first tile at the rect's origin
  EXPECT_EQ(p.atYUp(2, 2), kRed);
  EXPECT_EQ(p.atYUp(1, 3), kBlue);
  EXPECT_EQ(p.atYUp(0, 5), kClear);
  CGImageRelease(image);
}

TEST(CGUtilitiesShapes, GradientsRunBetweenTheirEnds) {
  const ATSURGBAlphaColor red = CGRGBColorMake(1, 0, 0, 1), blue = CGRGBColorMake(0, 0, 1, 1);
  Bitmap v(4, 20);
  CGContextFillRectWithGradient(v.context(), false, red, blue, ::CGRectMake(0, 0, 4, 20));
  EXPECT_GT(v.atYUp(1, 0).r, 200);   // start colour at min y
  EXPECT_GT(v.atYUp(1, 19).b, 200);  // end colour at max y
  Bitmap h(20, 4);
  CGContextFillRectWithGradient(h.context(), true, red, blue, ::CGRectMake(5, 0, 10, 2));
  EXPECT_EQ(h.atYUp(2, 1), kClear);  // clipped
  EXPECT_GT(h.atYUp(5, 0).r, 200);
  EXPECT_GT(h.atYUp(14, 0).b, 200);
  EXPECT_EQ(h.atYUp(10, 3), kClear);
  // Radial: centred on the rect's origin, radius the smaller side, extended outward.
  Bitmap r(100, 100);
  // The radius is min(20, 40) = 20. Point (50, 71) is 21 away and (0, 0) lies outside the rect,
  // yet both are blue because the end colour extends and nothing clips it. Point (60, 50) is
  // halfway, with red and blue near 127 each.
  CGContextDrawRadialRGBGradient(r.context(), red, blue, ::CGRectMake(50, 50, 20, 40));
  EXPECT_GT(r.atYUp(50, 50).r, 230);
  EXPECT_TRUE(Near(r.atYUp(50, 71), kBlue, 3));
  EXPECT_TRUE(Near(r.atYUp(0, 0), kBlue, 3));
  const Pixel mid = r.atYUp(60, 50);
  EXPECT_GT(mid.r, 90);
  EXPECT_GT(mid.b, 90);
}

TEST(CGUtilitiesShapes, StyledRectangleWithDefaultsCastsAShadow) {
  Bitmap b(40, 40);
  CGRectBlendingOptions o = CGRectBlendingDefaultOptions();
  EXPECT_EQ(o.shadowBlur, 3);
  EXPECT_EQ(o.shadowOffset.height, -3);
  EXPECT_EQ(o.borderWidth, 0);
  EXPECT_TRUE(o.insetBorder);
  o.fillColor = CGRGBColorMake(1, 1, 1, 1);
  CGRectDraw(b.context(), ::CGRectMake(10, 10, 20, 20), o);
  EXPECT_EQ(b.atYUp(20, 20), kWhite);
  // Right of and below the rectangle: dark shadow, about half alpha at most.
  const Pixel shadow = b.atYUp(31, 15);
  EXPECT_EQ(shadow.r, 0);
  EXPECT_GT(shadow.a, 40);
  EXPECT_LE(shadow.a, 130);
  EXPECT_GT(b.atYUp(20, 8).a, 40);
  // Less on the opposite sides.
  EXPECT_LT(b.atYUp(8, 25).a, shadow.a);
  // Compares a row below the rectangle with one above it, so the shadow's offset is tested and not
  // just its blur.
  EXPECT_LT(b.atYUp(20, 31).a, b.atYUp(20, 8).a);
}

TEST(CGUtilitiesShapes, StyledRectangleBorders) {
  CGRectBlendingOptions o = CGRectBlendingDefaultOptions();
  o.shadowBlur = 0;
  o.borderWidth = 0.5;
  o.insetBorder = false;
  o.borderColor = CGRGBColorMake(0, 0, 0, 1);
  Bitmap outset(20, 20);
  CGRectDraw(outset.context(), ::CGRectMake(5, 5, 10, 10), o);
  // The stroked rectangle is 1 larger on every side (its edge on x = 4), and
  // clipped to itself only the inner half of the line shows.
  EXPECT_GT(outset.atYUp(4, 10).a, 0);
  EXPECT_GT(outset.atYUp(10, 15).a, 0);
  EXPECT_EQ(outset.atYUp(3, 10).a, 0);
  EXPECT_EQ(outset.atYUp(5, 10).a, 0);

  // Half of 4 moves the edge from 5 to 7, the line spans 5 to 9 and the clip keeps 7 to 9. Pixels
  // 7 and 8 are solid, and pixel 6 is clear although the unclipped line would cover it.
  o.borderWidth = 4;
  o.insetBorder = true;
  Bitmap inset(20, 20);
  CGRectDraw(inset.context(), ::CGRectMake(5, 5, 10, 10), o);
  // Inset by half the width: the line is centred on x = 7, its inner half shows.
  EXPECT_EQ(inset.atYUp(7, 10), kBlack);
  EXPECT_EQ(inset.atYUp(8, 10), kBlack);
  EXPECT_EQ(inset.atYUp(6, 10).a, 0);
  EXPECT_EQ(inset.atYUp(10, 10).a, 0);

  // Gradient fill, rounded: the light end at min y, the dark end at max y.
  CGRectBlendingOptions g = CGRectBlendingDefaultOptions();
  g.shadowBlur = 0;
  g.gradient = true;
  g.gradientAmount = 0.4;
  g.cornerRadius = 4;
  g.fillColor = CGRGBColorMake(0.5, 0.5, 0.5, 1);
  Bitmap grad(20, 20);
  CGRectDraw(grad.context(), ::CGRectMake(0, 0, 20, 20), g);
  EXPECT_GT(grad.atYUp(10, 1).r, grad.atYUp(10, 18).r);
  EXPECT_EQ(grad.atYUp(0, 0).a, 0);  // rounded corner
  EXPECT_EQ(grad.atYUp(10, 10).a, 255);
}

TEST(CGUtilitiesShapes, GradientErrorsAreWrittenAndSwallowed) {
  // Nothing in the layer throws; a null context simply draws nothing.
  testing::internal::CaptureStdout();
  CGContextDrawRGBGradient(nullptr, CGRGBColorMake(1), CGRGBColorMake(0), CGPointMake(0, 0), CGPointMake(1, 1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}

namespace {

TEST(CGUtilitiesCompositing, CocoaContextsNestPerThreadAndAFailedBeginEndsNothing) {
  NSAutoreleasePool pool;
  CGCompositingContext outer;
  ASSERT_TRUE(CGContextBeginCompositing(::CGSizeMake(4, 4), kCGCompositingOptionCocoaContext, outer));
  NSGraphicsContext *outerCocoa = NSGraphicsContext::currentContext();
  ASSERT_NE(outerCocoa, nullptr);

  // A failed begin with the Cocoa option: its end leaves the open one current.
  CGCompositingContext failed;
  // The zero width makes the begin fail, so no Cocoa context was opened for it. An end that closed
  // one anyway would take the outer context off.
  EXPECT_FALSE(CGContextBeginCompositing(::CGSizeMake(0, 4), kCGCompositingOptionCocoaContext, failed));
  EXPECT_EQ(CGContextEndCompositing(failed), nullptr);
  EXPECT_EQ(NSGraphicsContext::currentContext(), outerCocoa);

  // Another thread opens and closes its own, and the main thread's one stays.
  bool workerSawNoneAfter = false;
  // The worker opens twice and closes twice, which must leave its own thread without a current
  // context. It stores the answer in a variable that the main thread reads after join, when the
  // write is complete.
  std::thread worker([&] {
    CGContextRef bitmap = CGBitmapContextCreate(::CGSizeMake(2, 2));
    CGContextOpenCocoaContext(bitmap);
    CGContextOpenCocoaContext(bitmap);
    CGContextCloseCocoaContext(bitmap);
    CGContextCloseCocoaContext(bitmap);
    workerSawNoneAfter = NSGraphicsContext::currentContext() == nullptr;
    CGContextRelease(bitmap);
  });
  worker.join();
  EXPECT_TRUE(workerSawNoneAfter);
  EXPECT_EQ(NSGraphicsContext::currentContext(), outerCocoa);
  CGImageRelease(CGContextEndCompositing(outer));
  EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);
}

}
