/*
 * Draws small shapes, images, gradients, shadows and layers into bitmaps and compares pixels, raw
 * bytes and object properties with the expected values. Bitmap supplies a context together with
 * the bytes it draws into; at counts rows from the top and atYUp from the bottom, so row y of one
 * is row height - 1 - y of the other. Graphics state builds up within a context, which is why
 * cases that must not affect each other get a new bitmap. Objects from Create calls are released
 * by hand once the context or image that uses them has its own hold on them.
 */
#include <CoreGraphics/CoreGraphics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "PixelProbe.h"

namespace {

// A 2x2 image: red, green on the top row; blue, white on the bottom row.
CGImageRef MakeQuadrantImage() {
  // The provider is given a pointer and no release callback, so the pixels must outlive any image
  // made from them; static storage sees to that.
  static const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels, sizeof pixels, nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // 8 bits a component, 32 a pixel and 8 bytes a row, which is two pixels of four bytes. The first
  // row in memory is the top of the image.
  CGImageRef image = CGImageCreate(2, 2, 8, 32, 8, space, kCGImageAlphaPremultipliedLast, provider,
                                   nullptr, false, kCGRenderingIntentDefault);
  // The image keeps its own references, so these two can be dropped here. The caller has to
  // release the image.
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  return image;
}

// User space has y = 0 at the lower edge, but memory starts with the top row, so a 4 x 1 rect at
// the origin lands in row 3 and paints four pixels.
TEST(CGBitmapContext, BaseSpaceIsYUpFromTheBottomLeft) {
  Bitmap b(4, 4);
  CGContextSetRGBFillColor(b.context(), 1, 0, 0, 1);
  CGContextFillRect(b.context(), CGRectMake(0, 0, 4, 1));
  EXPECT_EQ(b.at(0, 3), kRed);  // bottom row
  EXPECT_EQ(b.at(0, 0), kClear);
  EXPECT_EQ(b.paintedCount(), 4);
}

TEST(CGBitmapContext, CallerBufferHoldsPremultipliedRGBAWithAlphaLast) {
  Bitmap b(2, 1);
  CGContextSetRGBFillColor(b.context(), 1, 0, 0, 0.5);
  CGContextFillRect(b.context(), CGRectMake(0, 0, 1, 1));
  const Pixel p = b.at(0, 0);
  // Premultiplied red is 1 x 0.5 x 255 = 127.5, the same as alpha; the tolerance of 1 accepts
  // rounding either way.
  EXPECT_NEAR(p.r, 128, 1);
  EXPECT_EQ(p.g, 0);
  EXPECT_EQ(p.b, 0);
  EXPECT_NEAR(p.a, 128, 1);
  // What the caller writes into the buffer is what the next drawing starts from.
  uint8_t *second = b.bytes() + 4;
  // Opaque blue, written past the context into the pixel at byte offset 4.
  second[0] = 0, second[1] = 0, second[2] = 255, second[3] = 255;
  CGContextSetRGBFillColor(b.context(), 0, 1, 0, 1);
  CGContextSetBlendMode(b.context(), kCGBlendModeMultiply);
  CGContextFillRect(b.context(), CGRectMake(0, 0, 2, 1));
  // Blue times green is 0 in all three colours at full alpha. If the context had missed the
  // hand-written blue, multiplying over an empty pixel would have left green.
  EXPECT_EQ(b.at(1, 0), kBlack);  // blue times green
}

TEST(CGBitmapContext, CallerWritesSurviveDrawingElsewhereAndReachImages) {
  Bitmap b(4, 4);
  CGContextSetRGBFillColor(b.context(), 1, 0, 0, 1);
  CGContextFillRect(b.context(), CGRectMake(0, 3, 4, 1));  // top row
  // A row is 4 pixels x 4 bytes = 16 bytes, and x = 2 begins at byte 8 of it.
  uint8_t *row1 = b.bytes() + 1 * 16;
  row1[8] = 0, row1[9] = 255, row1[10] = 0, row1[11] = 255;  // (2, 1) green by hand
  CGContextFillRect(b.context(), CGRectMake(0, 0, 1, 1));    // bottom-left red
  EXPECT_EQ(b.at(2, 1), kGreen);
  EXPECT_EQ(b.at(0, 3), kRed);
  // The image must hold both what was drawn and what the caller wrote into the buffer.
  CGImageRef image = CGBitmapContextCreateImage(b.context());
  EXPECT_EQ(ImagePixel(image, 2, 1), kGreen);
  EXPECT_EQ(ImagePixel(image, 1, 0), kRed);
  CGImageRelease(image);
  // A buffer that arrives with content is drawn over, not cleared.
  std::vector<uint8_t> data(4, 0);
  data[2] = 255, data[3] = 255;  // blue
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // The context draws into data without owning it, so the vector has to stay alive and must not
  // reallocate until the release below.
  CGContextRef c = CGBitmapContextCreate(data.data(), 1, 1, 8, 4, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextSetBlendMode(c, kCGBlendModeScreen);
  CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
  // Screening red over blue keeps both channels at 255. Had the buffer been cleared on creation,
  // byte 2 would now be 0.
  EXPECT_EQ(data[0], 255);
  EXPECT_EQ(data[2], 255);
  CGContextRelease(c);
}

TEST(CGBitmapContext, OtherLayoutsConvertAtTheBoundary) {
  struct Case {
    // Alpha position and byte order together fix the memory layout: alpha-first in a little-endian
    // word is B, G, R, A, so opaque red is 0, 0, 255, 255. The last two rows expect equal bytes
    // for different reasons: with skip-last byte 0 is red, with little-endian alpha-last byte 0 is
    // alpha and byte 3 red.
    uint32_t info;
    uint8_t expected[4];  // red at alpha 1 in memory order
  } cases[] = {
      {kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {0, 0, 255, 255}},
      {kCGImageAlphaPremultipliedFirst, {255, 255, 0, 0}},
      {kCGImageAlphaNoneSkipLast, {255, 0, 0, 255}},
      {kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, {255, 0, 0, 255}},
  };
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  for (const Case &c : cases) {
    uint8_t data[4] = {};
    CGContextRef context = CGBitmapContextCreate(data, 1, 1, 8, 4, space, c.info);
    ASSERT_NE(context, nullptr) << c.info;
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(0, std::memcmp(data, c.expected, 4)) << "layout " << c.info << ": " << int(data[0])
                                                     << "," << int(data[1]) << "," << int(data[2])
                                                     << "," << int(data[3]);
    CGContextRelease(context);
  }
  // Non-premultiplied alpha cannot be drawn into.
  uint8_t data[4];
  // Both calls must return null, the second for its width of 0, so there is no context to release.
  EXPECT_EQ(CGBitmapContextCreate(data, 1, 1, 8, 4, space, kCGImageAlphaLast), nullptr);
  EXPECT_EQ(CGBitmapContextCreate(data, 0, 1, 8, 4, space, kCGImageAlphaPremultipliedLast), nullptr);
  CGColorSpaceRelease(space);

  CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray();
  uint8_t g[2] = {};
  // Grey without alpha takes one byte a pixel, so two pixels fill the row of 2 bytes and only the
  // second is painted.
  CGContextRef context = CGBitmapContextCreate(g, 2, 1, 8, 2, gray, kCGImageAlphaNone);
  ASSERT_NE(context, nullptr);
  CGContextSetGrayFillColor(context, 1, 1);
  CGContextFillRect(context, CGRectMake(1, 0, 1, 1));
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[1], 255);
  CGContextRelease(context);
  CGColorSpaceRelease(gray);
}

// A context made without a buffer hands one out when asked: what was drawn
// before is in it, later drawings reach it after a flush, and what the caller
// writes there is drawn over and reaches images. In the drawing surface's own
// layout the buffer is the surface's; in another it is kept in step.
TEST(CGBitmapContext, ABufferAskedForLaterHoldsEveryDrawing) {
  struct Case {
    uint32_t info;
    uint8_t red[4], green[4];  // at alpha 1, in memory order
  } cases[] = {
      {kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {0, 0, 255, 255}, {0, 255, 0, 255}},
      {kCGImageAlphaPremultipliedLast, {255, 0, 0, 255}, {0, 255, 0, 255}},
  };
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  for (const Case &c : cases) {
    // With no buffer and 0 bytes per row, the context picks its own storage and row length. The
    // bitmap is one row high, so the offsets 4 and 8 used below hold whatever that row length is.
    CGContextRef context = CGBitmapContextCreate(nullptr, 3, 1, 8, 0, space, c.info);
    ASSERT_NE(context, nullptr) << c.info;
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 1, 1));
    auto *data = static_cast<uint8_t *>(CGBitmapContextGetData(context));
    ASSERT_NE(data, nullptr) << c.info;
    EXPECT_EQ(0, std::memcmp(data, c.red, 4)) << c.info;
    // Asking again must return the same address, since the test goes on reading and writing
    // through the first pointer.
    EXPECT_EQ(CGBitmapContextGetData(context), data) << c.info;
    // Drawn after the buffer was handed out: there once flushed.
    CGContextSetRGBFillColor(context, 0, 1, 0, 1);
    CGContextFillRect(context, CGRectMake(1, 0, 1, 1));
    // The flush is what brings later drawing into the buffer; without it the bytes compared next
    // need not be up to date.
    CGContextFlush(context);
    EXPECT_EQ(0, std::memcmp(data + 4, c.green, 4)) << c.info;
    // Cleared: the buffer is clear there.
    CGContextClearRect(context, CGRectMake(0, 0, 1, 1));
    CGContextFlush(context);
    EXPECT_EQ(0, std::memcmp(data, "\0\0\0\0", 4)) << c.info;
    // Written by the caller: kept under a later drawing beside it and in images.
    std::memcpy(data + 8, c.red, 4);
    // The fill colour is still green, so pixel 0 is painted anew while the hand-written red in
    // pixel 2 must stay.
    CGContextFillRect(context, CGRectMake(0, 0, 1, 1));
    CGContextFlush(context);
    EXPECT_EQ(0, std::memcmp(data + 8, c.red, 4)) << c.info;
    CGImageRef image = CGBitmapContextCreateImage(context);
    EXPECT_EQ(ImagePixel(image, 2, 0), kRed) << c.info;
    EXPECT_EQ(ImagePixel(image, 0, 0), kGreen) << c.info;
    CGImageRelease(image);
    CGContextRelease(context);
  }
  CGColorSpaceRelease(space);
}

TEST(CGImage, DrawnUprightInYUpSpaceAndUpsideDownWhenFlipped) {
  CGImageRef image = MakeQuadrantImage();
  ASSERT_NE(image, nullptr);
  {
    Bitmap b(2, 2);
    CGContextDrawImage(b.context(), CGRectMake(0, 0, 2, 2), image);
    EXPECT_EQ(b.at(0, 0), kRed);
    EXPECT_EQ(b.at(1, 0), kGreen);
    EXPECT_EQ(b.at(0, 1), kBlue);
    EXPECT_EQ(b.at(1, 1), kWhite);
  }
  {
    Bitmap b(2, 2);
    // Moving up by the height and scaling y by -1 maps y to 2 - y. The image's top row then lands
    // at the bottom, so blue shows in row 0.
    CGContextTranslateCTM(b.context(), 0, 2);
    CGContextScaleCTM(b.context(), 1, -1);
    CGContextDrawImage(b.context(), CGRectMake(0, 0, 2, 2), image);
    EXPECT_EQ(b.at(0, 0), kBlue);
    EXPECT_EQ(b.at(0, 1), kRed);
  }
  CGImageRelease(image);
}

TEST(CGImage, ImmutableSnapshotOfTheContextWithItsOwnReference) {
  Bitmap b(2, 2);
  CGContextSetRGBFillColor(b.context(), 1, 0, 0, 1);
  CGContextFillRect(b.context(), CGRectMake(0, 0, 2, 2));
  CGImageRef image = CGBitmapContextCreateImage(b.context());
  // Painting the context blue afterwards must not reach the image, which has to keep the red from
  // the moment it was made.
  CGContextSetRGBFillColor(b.context(), 0, 0, 1, 1);
  CGContextFillRect(b.context(), CGRectMake(0, 0, 2, 2));
  EXPECT_EQ(ImagePixel(image, 0, 0), kRed);
  EXPECT_EQ(CGImageGetWidth(image), 2u);
  EXPECT_EQ(CGImageGetAlphaInfo(image), kCGImageAlphaPremultipliedLast);
  // The provider and its bytes are borrowed from the image, so they are read before the image's
  // references are released.
  const auto *bytes = static_cast<const uint8_t *>(CGDataProviderGetBytePointer(CGImageGetDataProvider(image)));
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[3], 255);
  // The release gives up the creating reference; the retained one alone must keep the pixels
  // readable.
  CGImageRef retained = CGImageRetain(image);
  CGImageRelease(image);
  EXPECT_EQ(ImagePixel(retained, 1, 1), kRed);
  CGImageRelease(retained);

  CGImageRef quad = MakeQuadrantImage();
  // The rect counts image pixels from the top left, so (1, 0) is the green one. A rect that misses
  // the image altogether, as at (5, 5), gives null and not an empty image.
  CGImageRef part = CGImageCreateWithImageInRect(quad, CGRectMake(1, 0, 1, 1));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(ImagePixel(part, 0, 0), kGreen);
  EXPECT_EQ(CGImageCreateWithImageInRect(quad, CGRectMake(5, 5, 1, 1)), nullptr);
  CGImageRelease(part);
  CGImageRelease(quad);
}

// Points are transformed by the CTM in force when they are added. The unit rect is added under a
// scale of 4 and so covers 4 x 4 = 16 pixels; transformed at fill time, after the restore, it
// would cover one.
TEST(CGContext, TransformAppliesWhenThePointIsAdded) {
  Bitmap b(8, 8);
  CGContextRef c = b.context();
  CGContextSaveGState(c);
  CGContextScaleCTM(c, 4, 4);
  CGContextAddRect(c, CGRectMake(0, 0, 1, 1));
  CGContextRestoreGState(c);
  // The path keeps the scaled geometry after the transform is gone.
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextFillPath(c);
  EXPECT_EQ(b.paintedCount(), 16);
  EXPECT_EQ(b.atYUp(3, 3), kRed);
  // Filling uses up the current path, so the next shape starts from an empty one.
  EXPECT_TRUE(CGContextIsPathEmpty(c));
  const CGAffineTransform ctm = CGContextGetCTM(c);
  EXPECT_TRUE(CGAffineTransformIsIdentity(ctm));
}

// A transform with no inverse must neither paint nor harm the state beneath it. Drawing after each
// restore shows that the context still works.
TEST(CGContext, CollapsedTransformsDrawNothingAndLeaveTheContextWorking) {
  Bitmap b(8, 8);
  CGContextRef c = b.context();
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextSaveGState(c);
  CGContextScaleCTM(c, 0, 1);  // a sprite animated down to nothing
  EXPECT_EQ(CGContextGetCTM(c).a, 0);
  CGContextFillRect(c, CGRectMake(0, 0, 8, 8));
  CGContextFillEllipseInRect(c, CGRectMake(0, 0, 8, 8));
  // Under the collapsed transform this clip has no area; unless the restore removes it, the fill
  // after it would paint nothing.
  CGContextClipToRect(c, CGRectMake(0, 0, 8, 8));
  // Scaling further cannot bring the width back, as 0 x 2 is still 0.
  CGContextScaleCTM(c, 2, 2);
  EXPECT_EQ(b.paintedCount(), 0);
  CGContextRestoreGState(c);
  EXPECT_TRUE(CGAffineTransformIsIdentity(CGContextGetCTM(c)));
  CGContextFillRect(c, CGRectMake(0, 0, 2, 2));
  EXPECT_EQ(b.paintedCount(), 4);
  // None of the four scaling entries is 0, yet the determinant is 1 x 4 - 2 x 2 = 0, so the plane
  // collapses onto a line.
  CGAffineTransform singular = CGAffineTransformMake(1, 2, 2, 4, 0, 0);
  CGContextSaveGState(c);
  CGContextConcatCTM(c, singular);
  CGContextFillRect(c, CGRectMake(4, 4, 4, 4));
  CGContextRestoreGState(c);
  CGContextFillRect(c, CGRectMake(6, 6, 2, 2));
  // Four pixels from before and four from this fill: the singular transform has added none.
  EXPECT_EQ(b.paintedCount(), 8);
}

TEST(CGContext, InvalidArgumentsLeaveTheContextWorking) {
  Bitmap b(8, 8);
  CGContextRef c = b.context();
  const CGFloat negative[] = {2, -1};
  // A dash with a negative length must be ignored; the stroke near the end shows that the line has
  // stayed solid.
  CGContextSetLineDash(c, 0, negative, 2);
  CGImageRef image = MakeQuadrantImage();
  // NaN, zero width and an infinite tile each have to draw nothing, which the count of 0 further
  // down confirms.
  CGContextDrawImage(c, CGRectMake(NAN, 0, 2, 2), image);
  CGContextDrawImage(c, CGRectMake(0, 0, 0, 2), image);
  CGContextDrawTiledImage(c, CGRectMake(0, 0, INFINITY, 2), image);
  CGImageRelease(image);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  const CGFloat components[] = {1, 0, 0, 1, 0, 0, 1, 1};
  CGGradientRef gradient = CGGradientCreateWithColorComponents(space, components, nullptr, 2);
  CGColorSpaceRelease(space);
  // Both radii are negative, so there is no circle to shade between.
  CGContextDrawRadialGradient(c, gradient, CGPointMake(4, 4), -3, CGPointMake(4, 4), -1, 0);
  CGGradientRelease(gradient);
  EXPECT_EQ(b.paintedCount(), 0);
  CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
  CGContextStrokeRect(c, CGRectMake(0.5, 0.5, 7, 7));  // a solid line
  EXPECT_EQ(b.atYUp(0, 4), kBlack);
  // No fill colour has been set in this test, so this checks the default, opaque black.
  CGContextFillRect(c, CGRectMake(3, 3, 2, 2));
  EXPECT_EQ(b.atYUp(3, 3), kBlack);
}

// Ending a layer restores the state from its beginning, including saves left open inside it. Blue
// is set within the layer and the default black is expected after it, so a state that leaks out
// would show as colour.
TEST(CGContext, UnbalancedStateCallsAroundLayersAreContained) {
  Bitmap b(4, 4);
  CGContextRef c = b.context();
  CGContextEndTransparencyLayer(c);  // none open: nothing
  CGContextRestoreGState(c);         // nothing saved: nothing
  CGContextBeginTransparencyLayer(c, nullptr);
  CGContextRestoreGState(c);  // cannot reach past the layer's beginning
  CGContextSaveGState(c);     // left open inside the layer
  CGContextSetRGBFillColor(c, 0, 0, 1, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 2, 2));
  CGContextEndTransparencyLayer(c);
  EXPECT_EQ(b.atYUp(0, 0), kBlue);
  CGContextFillRect(c, CGRectMake(2, 2, 2, 2));  // black again: the layer's saves ended with it
  EXPECT_EQ(b.atYUp(3, 3), kBlack);
}

TEST(CGContext, SaveAndRestoreCoverTheDrawingState) {
  Bitmap b(10, 10);
  CGContextRef c = b.context();
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextSaveGState(c);
  // The settings are picked to show if they outlive the restore: the 1 x 1 clip would hide the
  // next fill, the shadow would raise its pixel count and the line width would thicken the stroke.
  CGContextSetAlpha(c, 0.2);
  CGContextSetBlendMode(c, kCGBlendModeCopy);
  CGContextClipToRect(c, CGRectMake(0, 0, 1, 1));
  CGContextSetShadow(c, CGSizeMake(3, -3), 0);
  CGContextSetShouldAntialias(c, false);
  CGContextSetLineWidth(c, 5);
  CGContextSetRGBFillColor(c, 0, 0, 1, 1);
  CGContextRestoreGState(c);
  CGContextFillRect(c, CGRectMake(2, 2, 2, 2));
  EXPECT_EQ(b.atYUp(3, 3), kRed);   // colour, alpha, blend mode and clip restored
  EXPECT_EQ(b.paintedCount(), 4);   // no shadow
  CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
  // At width 1 the outline covers 6 to 7 on its near sides. With the width of 5 it would reach out
  // to 4 and paint the pixel at (5, 5).
  CGContextStrokeRect(c, CGRectMake(6.5, 6.5, 2, 2));
  EXPECT_EQ(b.atYUp(6, 6), kBlack);  // a 1-wide line on the half pixel: exact
  EXPECT_EQ(b.atYUp(5, 5), kClear);
}

// The offset is measured in base space, y up and unscaled, so (5, -5) means five pixels right and
// five down under any CTM.
TEST(CGContext, ShadowOffsetLivesInBaseSpaceWhateverTheTransform) {
  for (bool flipped : {false, true}) {
    Bitmap b(20, 20);
    CGContextRef c = b.context();
    if (flipped) {
      CGContextTranslateCTM(c, 0, 20);
      CGContextScaleCTM(c, 1, -1);
    }
    CGContextScaleCTM(c, 2, 2);  // nor does a scale change the offset
    CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
    CGContextSetShadowWithColor(c, CGSizeMake(5, -5), 0, black);
    CGColorRelease(black);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    // Device rect (4, 4)-(8, 8) in y-up space, whichever way the CTM points.
    const CGRect r = flipped ? CGRectMake(2, 6, 2, 2) : CGRectMake(2, 2, 2, 2);
    // When flipped, y maps to 20 - 2y, so 6 to 8 becomes 8 to 4 and both cases paint the same
    // device square.
    CGContextFillRect(c, r);
    EXPECT_EQ(b.atYUp(5, 5), kRed) << flipped;
    // Five pixels right and five down in the picture.
    EXPECT_EQ(b.atYUp(11, 0), kBlack) << flipped;
    // The shadow spans x 9 to 13. If the scale of 2 also applied to the offset, it would start at
    // x = 14 and this pixel would be empty.
    EXPECT_EQ(b.atYUp(9, 1), kBlack) << flipped;
    EXPECT_EQ(b.atYUp(5, 9), kClear) << flipped;
  }
}

TEST(CGContext, BlurredShadowSpreadsAndFades) {
  Bitmap b(40, 40);
  CGContextRef c = b.context();
  CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
  CGContextSetShadowWithColor(c, CGSizeMake(0, 0), 6, black);
  CGColorRelease(black);
  CGContextSetRGBFillColor(c, 1, 1, 1, 1);
  CGContextFillRect(c, CGRectMake(10, 10, 20, 20));
  EXPECT_EQ(b.atYUp(20, 20), kWhite);
  // The square ends at x = 30, so both probes see shadow alone. Its alpha must drop with distance
  // yet still be above 0 at x = 36.
  const Pixel near = b.atYUp(31, 20), far = b.atYUp(36, 20);
  EXPECT_GT(near.a, far.a);
  EXPECT_GT(far.a, 0);
  EXPECT_EQ(b.atYUp(39, 20).a < near.a, true);
}

TEST(CGContext, ShadowBlurIsNotScaledByTheTransform) {
  // The same device rectangle drawn under two scales casts the same shadow.
  std::vector<int> spreads;
  for (CGFloat scale : {1.0, 4.0}) {
    Bitmap b(40, 10);
    CGContextScaleCTM(b.context(), scale, scale);
    CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
    CGContextSetShadowWithColor(b.context(), CGSizeMake(0, 0), 4, black);
    CGColorRelease(black);
    // Dividing by the scale cancels the CTM, so both passes fill x 16 to 24 on the device.
    CGContextFillRect(b.context(), CGRectMake(16 / scale, 0, 8 / scale, 10 / scale));
    int painted = 0;
    // Counts the columns of one row that hold any ink. The shape accounts for 8, so more than 8
    // means the blur has spread, and equal counts mean the scale did not change it.
    for (int x = 0; x < 40; ++x) painted += b.at(x, 5).a > 0;
    spreads.push_back(painted);
  }
  EXPECT_GT(spreads[0], 8);
  EXPECT_EQ(spreads[0], spreads[1]);
}

TEST(CGContext, TransparencyLayerCompositesAsOne) {
  Bitmap b(10, 4);
  CGContextRef c = b.context();
  CGContextSetAlpha(c, 0.5);
  // The layer takes the alpha of 0.5 for itself: fills inside go down at full strength, and the
  // finished group is drawn once at half.
  CGContextBeginTransparencyLayer(c, nullptr);
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 6, 4));
  CGContextFillRect(c, CGRectMake(4, 0, 6, 4));
  CGContextEndTransparencyLayer(c);
  // The overlap is no darker than the rest: the layer went down once at alpha 0.5.
  EXPECT_NEAR(b.at(5, 0).a, 128, 1);
  EXPECT_NEAR(b.at(1, 0).a, 128, 1);
  // Without a layer the two fills add up.
  Bitmap plain(10, 4);
  CGContextSetAlpha(plain.context(), 0.5);
  CGContextSetRGBFillColor(plain.context(), 1, 0, 0, 1);
  CGContextFillRect(plain.context(), CGRectMake(0, 0, 6, 4));
  CGContextFillRect(plain.context(), CGRectMake(4, 0, 6, 4));
  // In the overlap, half over half covers 1 - 0.5 x 0.5 = 0.75, and 0.75 x 255 is about 191.
  EXPECT_NEAR(plain.at(5, 0).a, 191, 1);
}

TEST(CGContext, LayerCastsTheOuterShadowOnce) {
  Bitmap b(20, 10);
  CGContextRef c = b.context();
  CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
  CGContextSetShadowWithColor(c, CGSizeMake(0, -4), 0, black);
  CGColorRelease(black);
  // The shadow is held back for the layer as a whole, so the shapes inside cast none of their own.
  CGContextBeginTransparencyLayer(c, nullptr);
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 6, 4, 4));
  CGContextFillRect(c, CGRectMake(0, 2, 4, 4));  // would be hidden by a per-shape shadow
  CGContextEndTransparencyLayer(c);
  EXPECT_EQ(b.atYUp(1, 3), kRed);
  // The layer's ink spans y 2 to 10 and its shadow, four lower, -2 to 6. At y = 0 the shadow lies
  // bare, while at y = 3 the ink covers it.
  EXPECT_EQ(b.atYUp(1, 0), kBlack);
}

TEST(CGContext, ClipsToRectPathAndImageMask) {
  Bitmap b(8, 8);
  CGContextRef c = b.context();
  CGContextSaveGState(c);
  CGContextAddEllipseInRect(c, CGRectMake(0, 0, 8, 8));
  CGContextClip(c);
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 8, 8));
  CGContextRestoreGState(c);
  EXPECT_EQ(b.atYUp(4, 4), kRed);
  // The circle has radius 4 about (4, 4). Even the corner pixel's nearest point, (1, 1), is about
  // 4.24 away, so the pixel stays fully clear.
  EXPECT_EQ(b.atYUp(0, 0), kClear);

  // Stencil mask: samples of 0 paint, 255 mask out (left column painted).
  static const uint8_t stencil[] = {0, 255, 0, 255};
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, stencil, 4, nullptr);
  // One byte a sample, two samples a row, and no colour space: a mask holds coverage, not colour.
  CGImageRef mask = CGImageMaskCreate(2, 2, 8, 8, 2, provider, nullptr, false);
  CGDataProviderRelease(provider);
  Bitmap m(4, 4);
  CGContextSaveGState(m.context());
  // The 2 x 2 mask is stretched over the 4 x 4 rect, so its painted left column covers the
  // bitmap's left half.
  CGContextClipToMask(m.context(), CGRectMake(0, 0, 4, 4), mask);
  CGContextSetRGBFillColor(m.context(), 0, 0, 1, 1);
  CGContextFillRect(m.context(), CGRectMake(0, 0, 4, 4));
  CGContextRestoreGState(m.context());
  EXPECT_EQ(m.at(0, 0), kBlue);
  EXPECT_EQ(m.at(3, 3), kClear);
  // The clip is gone after the restore.
  CGContextSetRGBFillColor(m.context(), 0, 0, 1, 1);
  CGContextFillRect(m.context(), CGRectMake(3, 0, 1, 1));
  EXPECT_EQ(m.at(3, 3), kBlue);
  // An image mask drawn as an image paints the fill colour.
  Bitmap d(2, 2);
  CGContextSetRGBFillColor(d.context(), 0, 1, 0, 1);
  CGContextDrawImage(d.context(), CGRectMake(0, 0, 2, 2), mask);
  EXPECT_EQ(d.at(0, 1), kGreen);
  EXPECT_EQ(d.at(1, 1), kClear);
  CGImageRelease(mask);

  // A grey image clips by its grey values.
  static const uint8_t grey[] = {255, 0};
  // The variable is used again for a new provider; the earlier one was released above and is now
  // kept by the mask alone.
  provider = CGDataProviderCreateWithData(nullptr, grey, 2, nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceGray();
  CGImageRef greyImage = CGImageCreate(2, 1, 8, 8, 2, space, kCGImageAlphaNone, provider, nullptr,
                                       false, kCGRenderingIntentDefault);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  Bitmap g(2, 1);
  // A grey image works the other way round from the stencil mask: 255 lets paint through and 0
  // blocks it.
  CGContextClipToMask(g.context(), CGRectMake(0, 0, 2, 1), greyImage);
  CGContextSetRGBFillColor(g.context(), 1, 0, 0, 1);
  CGContextFillRect(g.context(), CGRectMake(0, 0, 2, 1));
  EXPECT_EQ(g.at(0, 0), kRed);
  EXPECT_EQ(g.at(1, 0), kClear);
  CGImageRelease(greyImage);
}

TEST(CGContext, LinearGradientsWithAndWithoutExtension) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // Two RGBA stops, opaque red and opaque blue. With null for the locations they are spread
  // evenly, here at 0 and 1.
  const CGFloat components[] = {1, 0, 0, 1, 0, 0, 1, 1};
  CGGradientRef gradient = CGGradientCreateWithColorComponents(space, components, nullptr, 2);
  CGColorSpaceRelease(space);
  struct Case {
    uint32_t options;
    Pixel before, after;
  } cases[] = {
      {0, kClear, kClear},
      {kCGGradientDrawsBeforeStartLocation, kRed, kClear},
      {kCGGradientDrawsAfterEndLocation, kClear, kBlue},
      {kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation, kRed, kBlue},
  };
  for (const Case &k : cases) {
    Bitmap b(30, 2);
    // The axis runs from x = 10 to 20 on a bitmap 30 wide, so x = 2 lies before the start and x =
    // 27 past the end. Those pixels take the end colours only where the matching option is set.
    CGContextDrawLinearGradient(b.context(), gradient, CGPointMake(10, 0), CGPointMake(20, 0), k.options);
    EXPECT_TRUE(Near(b.at(2, 0), k.before, 3)) << k.options << " " << b.at(2, 0);
    EXPECT_TRUE(Near(b.at(27, 0), k.after, 3)) << k.options << " " << b.at(27, 0);
    // Halfway along, red and blue should be near equal; the low limit of 60 checks for a mixture
    // without fixing its exact values.
    const Pixel mid = b.at(15, 0);
    EXPECT_GT(mid.r, 60);
    EXPECT_GT(mid.b, 60);
    EXPECT_GT(b.at(11, 0).r, b.at(18, 0).r);
  }
  // Radial from the centre outward, extended past the end.
  Bitmap r(21, 21);
  // The circles share a centre and grow from radius 0 to 8. The corner pixel is about 14 away,
  // beyond the outer circle, so only the extension can colour it blue.
  CGContextDrawRadialGradient(r.context(), gradient, CGPointMake(10.5, 10.5), 0, CGPointMake(10.5, 10.5), 8,
                              kCGGradientDrawsAfterEndLocation);
  EXPECT_GT(r.at(10, 10).r, 200);
  EXPECT_TRUE(Near(r.at(0, 0), kBlue, 3));
  Bitmap unextended(21, 21);
  CGContextDrawRadialGradient(unextended.context(), gradient, CGPointMake(10.5, 10.5), 0,
                              CGPointMake(10.5, 10.5), 8, 0);
  EXPECT_GT(unextended.at(10, 10).r, 200);
  EXPECT_EQ(unextended.at(0, 0), kClear);
  CGGradientRelease(gradient);
}

TEST(CGContext, TiledImageAnchoredAtTheRectOrigin) {
  CGImageRef image = MakeQuadrantImage();
  Bitmap b(6, 6);
  // Tiles of 2x2 starting at (1, 1): the tile's bottom-left (blue) at (1, 1).
  CGContextDrawTiledImage(b.context(), CGRectMake(1, 1, 2, 2), image);
  // The first tile spans 1 to 3 on both axes, with blue at its lower left and green at its upper
  // right. The tile before it spans -1 to 1, so its upper right pixel, green, falls on (0, 0).
  EXPECT_EQ(b.atYUp(1, 1), kBlue);
  EXPECT_EQ(b.atYUp(2, 2), kGreen);
  EXPECT_EQ(b.atYUp(3, 3), kBlue);   // the next tile up and right
  EXPECT_EQ(b.atYUp(0, 0), kGreen);  // tiles fill the clip before the origin too
  CGImageRelease(image);
}

TEST(CGContext, BlendModesAndClearRect) {
  struct Case {
    CGBlendMode mode;
    Pixel expected;
  } cases[] = {
      {kCGBlendModeNormal, Pixel{0, 0, 255, 255}},
      {kCGBlendModeMultiply, Pixel{0, 0, 0, 255}},
      {kCGBlendModeScreen, Pixel{255, 0, 255, 255}},
      {kCGBlendModeCopy, Pixel{0, 0, 128, 128}},
      {kCGBlendModeDestinationOver, Pixel{255, 0, 0, 255}},
      {kCGBlendModePlusLighter, Pixel{255, 0, 255, 255}},
  };
  // Each case blends blue over opaque red on a bitmap of its own, so no result becomes the next
  // one's backdrop.
  for (const Case &k : cases) {
    Bitmap b(1, 1);
    CGContextSetRGBFillColor(b.context(), 1, 0, 0, 1);
    CGContextFillRect(b.context(), CGRectMake(0, 0, 1, 1));
    CGContextSetBlendMode(b.context(), k.mode);
    // An opaque source would make Copy look just like Normal. At half alpha, Copy replaces the red
    // entirely and leaves premultiplied (0, 0, 128, 128), where Normal would keep half the red.
    const CGFloat alpha = k.mode == kCGBlendModeCopy ? 0.5 : 1;
    CGContextSetRGBFillColor(b.context(), 0, 0, 1, alpha);
    CGContextFillRect(b.context(), CGRectMake(0, 0, 1, 1));
    EXPECT_TRUE(Near(b.at(0, 0), k.expected)) << k.mode << " " << b.at(0, 0);
  }
  Bitmap b(2, 1);
  CGContextSetRGBFillColor(b.context(), 1, 0, 0, 1);
  CGContextFillRect(b.context(), CGRectMake(0, 0, 2, 1));
  // Clearing writes transparent pixels whatever the fill colour; the neighbour must keep its red.
  CGContextClearRect(b.context(), CGRectMake(1, 0, 1, 1));
  EXPECT_EQ(b.at(0, 0), kRed);
  EXPECT_EQ(b.at(1, 0), kClear);
}

TEST(CGContext, ArcsAndTangentArcs) {
  Bitmap b(20, 20);
  CGContextRef c = b.context();
  // A quarter pie in the first quadrant (counter-clockwise from 0 to pi/2).
  CGContextMoveToPoint(c, 10, 10);
  // The path starts at the centre, so the arc is joined to it by a straight line and closing the
  // path makes a pie. The last argument is the clockwise flag, read in y-up space.
  CGContextAddArc(c, 10, 10, 9, 0, M_PI / 2, 0);
  CGContextClosePath(c);
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextFillPath(c);
  EXPECT_EQ(b.atYUp(14, 14), kRed);
  EXPECT_EQ(b.atYUp(5, 14), kClear);
  EXPECT_EQ(b.atYUp(14, 5), kClear);
  // The same angles clockwise fill the other three quarters.
  Bitmap w(20, 20);
  // The same end angles with the flag set go the long way round. No colour is set on this bitmap,
  // so the quarters come out in the default black.
  CGContextMoveToPoint(w.context(), 10, 10);
  CGContextAddArc(w.context(), 10, 10, 9, 0, M_PI / 2, 1);
  CGContextClosePath(w.context());
  CGContextFillPath(w.context());
  EXPECT_EQ(w.atYUp(14, 14), kClear);
  EXPECT_EQ(w.atYUp(5, 14), kBlack);
  EXPECT_EQ(w.atYUp(14, 5), kBlack);
  // A tangent arc cuts the corner.
  Bitmap t(20, 20);
  CGContextMoveToPoint(t.context(), 0, 0);
  // The sides meet at (19, 0). With radius 10 the arc leaves the bottom edge at (9, 0) and joins
  // the right edge at (19, 10), centred on (9, 10). Pixel (18, 0) lies more than 12 from that
  // centre, so it is cut off.
  CGContextAddArcToPoint(t.context(), 19, 0, 19, 19, 10);
  CGContextAddLineToPoint(t.context(), 19, 19);
  CGContextAddLineToPoint(t.context(), 0, 19);
  CGContextClosePath(t.context());
  CGContextFillPath(t.context());
  EXPECT_EQ(t.atYUp(18, 0).a, 0);
  EXPECT_EQ(t.atYUp(5, 5), kBlack);
}

TEST(CGColor, ComponentsSpacesAndEquality) {
  CGColorRef grey = CGColorCreateGenericGray(0.5, 1);
  // Alpha counts as a component: grey and alpha make 2, and below, three colours and alpha make 4.
  EXPECT_EQ(CGColorGetNumberOfComponents(grey), 2u);
  EXPECT_EQ(CGColorSpaceGetModel(CGColorGetColorSpace(grey)), kCGColorSpaceModelMonochrome);
  CGColorRef rgb = CGColorCreateGenericRGB(1, 0.5, 0, 0.25);
  EXPECT_EQ(CGColorGetNumberOfComponents(rgb), 4u);
  // 0.25 has an exact binary value, so comparing for equality holds without a tolerance.
  EXPECT_EQ(CGColorGetAlpha(rgb), 0.25);
  CGColorRef same = CGColorCreateGenericRGB(1, 0.5, 0, 0.25);
  // rgb and same come from separate create calls, so equality goes by space and components, and
  // CFEqual must agree with it.
  EXPECT_TRUE(CGColorEqualToColor(rgb, same));
  EXPECT_FALSE(CGColorEqualToColor(rgb, grey));
  // Drawing objects are Core Foundation objects.
  EXPECT_TRUE(CFEqual(rgb, same));
  EXPECT_EQ(CFGetTypeID(rgb), CGColorGetTypeID());
  EXPECT_NE(CGColorGetTypeID(), CGImageGetTypeID());
  CFRetain(rgb);
  // One reference from the create call and one from CFRetain. Equal colours must not share an
  // object for this count to hold, as same is still alive.
  EXPECT_EQ(CFGetRetainCount(rgb), 2);
  CFRelease(rgb);
  CGColorRelease(grey);
  CGColorRelease(rgb);
  CGColorRelease(same);
}

}

namespace {

// The caller's buffer and an image made from the context hold the same bytes.
void ExpectBufferMatchesImage(Bitmap &b) {
  CGImageRef image = CGBitmapContextCreateImage(b.context());
  ASSERT_NE(image, nullptr);
  CGDataProviderRef provider = CGImageGetDataProvider(image);
  // A size of exactly width x height x 4 means the image's rows have no padding, so the whole
  // block can be compared at once.
  ASSERT_EQ(CGDataProviderGetSize(provider), size_t(b.width() * b.height() * 4));
  // The provider and its bytes are borrowed from the image, so the comparison has to come before
  // the release.
  EXPECT_EQ(0, std::memcmp(CGDataProviderGetBytePointer(provider), b.bytes(),
                           size_t(b.width() * b.height() * 4)));
  CGImageRelease(image);
}

void SetBlackShadow(CGContextRef c, CGSize offset, CGFloat blur) {
  CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
  CGContextSetShadowWithColor(c, offset, blur, black);
  // The context holds on to the colour it needs, so the local reference can go at once.
  CGColorRelease(black);
}

}

// By their formulas these modes alter the backdrop even where the source is empty: source-in with
// nothing drawn would erase it. The drawing must therefore be limited to the 2 x 2 shape, or the
// red around it would vanish.
TEST(CGContext, BlendModesThatReadTheDestinationChangeOnlyTheShapesBox) {
  struct Case {
    CGBlendMode mode;
    // The backdrop is opaque, so source-in gives the source, blue, and source-out nothing at all.
    // The source is opaque too, so destination-in and destination-atop both keep red.
    Pixel inside;
  } cases[] = {
      {kCGBlendModeSourceIn, kBlue},
      {kCGBlendModeSourceOut, kClear},
      {kCGBlendModeDestinationIn, kRed},
      {kCGBlendModeDestinationAtop, kRed},
  };
  for (const Case &k : cases) {
    Bitmap b(8, 8);
    CGContextSetRGBFillColor(b.context(), 1, 0, 0, 1);
    CGContextFillRect(b.context(), CGRectMake(0, 0, 8, 8));
    CGContextSetBlendMode(b.context(), k.mode);
    CGContextSetRGBFillColor(b.context(), 0, 0, 1, 1);
    CGContextFillRect(b.context(), CGRectMake(3, 3, 2, 2));
    EXPECT_EQ(b.atYUp(3, 3), k.inside) << k.mode;
    EXPECT_EQ(b.atYUp(0, 0), kRed) << k.mode;
    EXPECT_EQ(b.atYUp(7, 4), kRed) << k.mode;  // same rows as the shape
    // The pixels right around a pixel-aligned shape are outside it too.
    int changed = 0;
    // Goes through the 60 pixels outside the shape, where even a one-pixel fringe would count.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if ((x < 3 || x > 4 || y < 3 || y > 4) && b.atYUp(x, y) != kRed) ++changed;
    EXPECT_EQ(changed, 0) << k.mode << ": pixels outside the shape changed";
    ExpectBufferMatchesImage(b);
  }
}

TEST(CGContext, ClippedShapesCastTheirWholeShadowThroughTheClip) {
  // Clipped away entirely: the shadow still falls inside the clip.
  Bitmap away(20, 10);
  CGContextRef c = away.context();
  CGContextClipToRect(c, CGRectMake(0, 0, 10, 10));
  SetBlackShadow(c, CGSizeMake(-8, 0), 0);
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  // The shape spans x 12 to 18, outside the clip, which ends at 10. Its shadow, moved by -8, spans
  // 4 to 10 and falls fully inside.
  CGContextFillRect(c, CGRectMake(12, 2, 6, 6));
  EXPECT_EQ(away.atYUp(6, 4), kBlack);
  EXPECT_EQ(away.atYUp(13, 4), kClear);  // the shape itself stays clipped
  EXPECT_EQ(away.atYUp(3, 4), kClear);   // beyond the shadow's left edge
  ExpectBufferMatchesImage(away);

  // Half clipped: the shadow of the part outside the clip shows too.
  Bitmap half(20, 10);
  c = half.context();
  CGContextClipToRect(c, CGRectMake(0, 0, 10, 10));
  SetBlackShadow(c, CGSizeMake(-4, -4), 0);
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  // The shape spans x 6 to 14 and shows as far as 10. The shadow, four left and four down, spans x
  // 2 to 10 and y 0 to 4; x = 8 in it comes from x = 12, which the clip hides.
  CGContextFillRect(c, CGRectMake(6, 4, 8, 4));
  EXPECT_EQ(half.atYUp(8, 5), kRed);
  EXPECT_EQ(half.atYUp(8, 1), kBlack);  // cast by the clipped-away part
  EXPECT_EQ(half.atYUp(3, 1), kBlack);
  EXPECT_EQ(half.atYUp(11, 1), kClear);
  EXPECT_EQ(half.atYUp(11, 5), kClear);
  ExpectBufferMatchesImage(half);

  // A blurred shadow through a clip path fades into the clip like an unclipped one.
  Bitmap clipped(40, 20), open(40, 20);
  for (Bitmap *b : {&clipped, &open}) {
    if (b == &clipped) CGContextClipToRect(b->context(), CGRectMake(0, 0, 20, 20));
    SetBlackShadow(b->context(), CGSizeMake(0, 0), 4);
    // The shape starts at x = 18 and the clip cuts it at 20. A shadow blurred from the cut shape
    // alone would be weaker near that edge than the one on the open bitmap.
    CGContextFillRect(b->context(), CGRectMake(18, 5, 10, 10));
  }
  for (int x = 0; x < 20; ++x) EXPECT_EQ(clipped.atYUp(x, 10), open.atYUp(x, 10)) << x;
  EXPECT_EQ(clipped.atYUp(25, 10), kClear);
  ExpectBufferMatchesImage(clipped);

  // Off the bitmap altogether, a shape still casts its shadow onto it: the
  // whole shadow, or what a clip lets through of it.
  for (const bool withClip : {false, true}) {
    Bitmap off(32, 16);
    c = off.context();
    if (withClip) CGContextClipToRect(c, CGRectMake(0, 0, 16, 16));
    SetBlackShadow(c, CGSizeMake(-30, 0), 0);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    // The shape starts at x = 40 on a bitmap 32 wide. Moved by -30, its shadow spans x 10 to 18
    // and y 4 to 12, which is 8 x 8 = 64 pixels; a clip ending at 16 leaves 6 x 8 = 48.
    CGContextFillRect(c, CGRectMake(40, 4, 8, 8));
    int black = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) black += off.atYUp(x, y) == kBlack;
    EXPECT_EQ(black, withClip ? 48 : 64) << (withClip ? "clipped" : "unclipped");
    EXPECT_EQ(off.atYUp(10, 4), kBlack);
    EXPECT_EQ(off.atYUp(9, 4), kClear);
    ExpectBufferMatchesImage(off);
  }
}

TEST(CGBitmapContext, DrawingTouchesOnlyTheCallersPixelsItDraws) {
  Bitmap b(64, 64);
  CGContextRef c = b.context();
  // The caller writes anywhere between drawing calls; drawings elsewhere keep it,
  // drawings over it start from it, images see it.
  uint8_t *far = b.bytes() + (60 * 64 + 60) * 4;
  // Sets green and alpha of the pixel at column 60, row 60 from the top. Red and blue stay 0 from
  // the empty bitmap, which makes it opaque green.
  far[1] = 255, far[3] = 255;
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextFillRect(c, CGRectMake(1, 1, 4, 4));
  EXPECT_EQ(b.at(60, 60), kGreen);
  EXPECT_EQ(b.atYUp(2, 2), kRed);
  uint8_t *under = b.bytes() + (62 * 64 + 2) * 4;  // (2, 1) in y-up space
  // Turns the red just drawn into blue; its alpha is already 255 from the fill.
  under[0] = 0, under[2] = 255;
  CGContextSetBlendMode(c, kCGBlendModeScreen);
  CGContextSetRGBFillColor(c, 0, 1, 0, 1);
  CGContextFillRect(c, CGRectMake(2, 1, 1, 1));
  // Screening green over the hand-written blue gives both at 255. Had the drawing started from the
  // earlier red, the result would be yellow.
  EXPECT_EQ(b.atYUp(2, 1), (Pixel{0, 255, 255, 255}));
  ExpectBufferMatchesImage(b);
  // Layers, shadows and clears land in the buffer too.
  CGContextSetBlendMode(c, kCGBlendModeNormal);
  SetBlackShadow(c, CGSizeMake(3, -3), 2);
  // The fill colour is still the green set above, so the layer's ellipse is green and casts the
  // black shadow as a group.
  CGContextBeginTransparencyLayer(c, nullptr);
  CGContextFillEllipseInRect(c, CGRectMake(20, 20, 10, 10));
  CGContextEndTransparencyLayer(c);
  CGContextClearRect(c, CGRectMake(0, 0, 3, 3));
  EXPECT_EQ(b.atYUp(25, 25), kGreen);
  EXPECT_EQ(b.atYUp(1, 1), kClear);
  ExpectBufferMatchesImage(b);
}

TEST(CGImage, ScaledDrawsAtEachSizeAndOrientationKeepTheirOwnPixels) {
  CGImageRef image = MakeQuadrantImage();
  struct Case {
    CGRect rect;
    bool flipped;
    // Rows count from the top, unlike the y-up rect. For the rect at (2, 2) sized 6 x 6, rows 0 to
    // 5 are covered, and (6, 2) falls in its upper right, green, quarter.
    int probeX, probeRowFromTop;
    Pixel expected;
  } cases[] = {
      {CGRectMake(0, 0, 8, 8), false, 1, 1, kRed},      // top-left quadrant
      {CGRectMake(0, 0, 8, 8), true, 1, 1, kBlue},      // upside down
      {CGRectMake(0, 0, 4, 4), false, 3, 7, kWhite},    // another size
      {CGRectMake(2, 2, 6, 6), false, 6, 2, kGreen},    // another place
      {CGRectMake(0, 0, 8, 8), false, 7, 7, kWhite},    // the first size again
  };
  // The second round draws the same sizes after others have come between, so pixels scaled for one
  // size or orientation must not turn up for another.
  for (int round = 0; round < 2; ++round) {
    for (const Case &k : cases) {
      Bitmap b(8, 8);
      // Without interpolation the quadrants keep hard edges, so a probe can be compared with a
      // pure colour.
      CGContextSetInterpolationQuality(b.context(), kCGInterpolationNone);
      if (k.flipped) {
        CGContextTranslateCTM(b.context(), 0, 8);
        CGContextScaleCTM(b.context(), 1, -1);
      }
      CGContextDrawImage(b.context(), k.rect, image);
      EXPECT_EQ(b.at(k.probeX, k.probeRowFromTop), k.expected)
          << "round " << round << " rect " << k.rect.size.width << " flipped " << k.flipped;
    }
  }
  // Smooth scaling: the copy kept for a size draws what a fresh resampling draws.
  Bitmap first(16, 16), again(16, 16);
  CGContextDrawImage(first.context(), CGRectMake(3, 3, 10, 10), image);
  CGContextDrawImage(again.context(), CGRectMake(3, 3, 10, 10), image);
  EXPECT_EQ(0, std::memcmp(first.bytes(), again.bytes(), 16 * 16 * 4));
  // Half a pixel to the right blends the edges differently, so only a pixel well inside the red
  // quadrant is compared with the aligned drawing.
  Bitmap fractional(16, 16);
  CGContextDrawImage(fractional.context(), CGRectMake(3.5, 3, 10, 10), image);
  EXPECT_EQ(fractional.at(5, 5), first.at(5, 5));  // deep inside a quadrant
  CGImageRelease(image);
}

TEST(CGContext, RepeatedShadowsFollowTheirShapeAndColour) {
  // A shadow made once is found again only for the same ink, blur and colour.
  auto shadowAt = [](bool ellipse, CGFloat red, int x, int y) {
    // Each call uses a new bitmap, so anything carried from one shadow to the next lies outside
    // the context. The colour runs from blue at red = 0 to pure red at red = 1.
    Bitmap b(30, 30);
    CGColorRef colour = CGColorCreateGenericRGB(red, 0, 1 - red, 1);
    CGContextSetShadowWithColor(b.context(), CGSizeMake(10, 0), 3, colour);
    CGColorRelease(colour);
    CGContextSetRGBFillColor(b.context(), 1, 1, 1, 1);
    const CGRect shape = CGRectMake(5, 5, 12, 12);
    if (ellipse)
      CGContextFillEllipseInRect(b.context(), shape);
    else
      CGContextFillRect(b.context(), shape);
    return b.atYUp(x, y);
  };
  // The second round asks for the same four shadows after different ones have been drawn, and must
  // find the same relations.
  for (int round = 0; round < 2; ++round) {
    // The rectangle itself covers (16, 6), while the ellipse of radius 6 about (11, 11) leaves
    // that corner free and only faint shadow falls there. An ellipse given the rectangle's shadow
    // would come out too strong.
    const Pixel rectCorner = shadowAt(false, 1, 16, 6), ellipseCorner = shadowAt(true, 1, 16, 6);
    EXPECT_GT(rectCorner.a, ellipseCorner.a + 60) << round;
    // The shape ends at x = 17 and its shadow spans 15 to 27, so x = 24 shows shadow alone.
    // Changing the colour must swap red for blue and leave the alpha as it was.
    const Pixel red = shadowAt(false, 1, 24, 11), blue = shadowAt(false, 0, 24, 11);
    EXPECT_EQ(red.a, blue.a);
    EXPECT_EQ(red.r, blue.b);
    EXPECT_EQ(red.b, 0);
    EXPECT_EQ(blue.r, 0);
  }
}
