/*
 * Measures and draws strings, then checks the sizes and the painted pixels, and does the same for
 * a colour's components and fill. Attributes are built as a dictionary and handed to
 * NSStringDrawing, which draws into whatever NSGraphicsContext is current. Each drawing test
 * therefore wraps a Bitmap's context, makes it current, draws, and reads the result through InkOf
 * or single pixels. The current context is shared state while the bitmaps are locals, so it is set
 * back to null when the drawing is done. Text sizes depend on the installed fonts, so the checks
 * on them compare measurements or use loose limits.
 */
#include <AppKit/AppKit.h>
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include "../CoreGraphics/PixelProbe.h"

namespace {

// Leaves the paragraph style out when none is given. The dictionary comes from a convenience
// constructor and is not released here, so callers need an autorelease pool in place.
NSDictionary *Attributes(NSFont *font, NSParagraphStyle *style = nullptr) {
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  attributes->setObjectForKey(font, NSFontAttributeName);
  if (style) attributes->setObjectForKey(style, NSParagraphStyleAttributeName);
  return attributes;
}

TEST(NSStringDrawing, MeasurementFollowsTextFontAndWrapping) {
  NSAutoreleasePool pool;
  NSFont *font = NSFont::systemFontOfSize(12);
  NSDictionary *attributes = Attributes(font);
  const CGSize shortSize = NSStringDrawing::sizeWithAttributes(NSSTR("Dock"), attributes);
  const CGSize longSize = NSStringDrawing::sizeWithAttributes(NSSTR("Dock items magnify"), attributes);
  EXPECT_GT(shortSize.width, 0);
  EXPECT_GT(longSize.width, shortSize.width);
  // The height is that of the font's line, so a longer text in the same font doesn't change it.
  EXPECT_DOUBLE_EQ(longSize.height, shortSize.height);
  const CGSize big = NSStringDrawing::sizeWithAttributes(NSSTR("Dock"), Attributes(NSFont::systemFontOfSize(24)));
  // Twice the font size should give about twice the extent; 1.5 leaves room for rounding and for
  // fonts that don't scale evenly.
  EXPECT_GT(big.height, shortSize.height * 1.5);
  EXPECT_GT(big.width, shortSize.width * 1.5);

  // Wrapping adds lines when laid out in lines; one line otherwise.
  NSString *text = NSSTR("one two three four five six seven eight nine ten");
  // The height of 1000 is generous, so only the width of 60 forces line breaks.
  const CGRect wrapped = NSStringDrawing::boundingRectWithSizeOptionsAttributes(
      text, CGSizeMake(60, 1000), NSStringDrawingUsesLineFragmentOrigin, attributes);
  // Without the line fragment option the width of 60 is no limit: the text stays on one line and
  // may be wider.
  const CGRect single =
      NSStringDrawing::boundingRectWithSizeOptionsAttributes(text, CGSizeMake(60, 1000), 0, attributes);
  EXPECT_GE(wrapped.size.height, 3 * shortSize.height);
  EXPECT_LE(wrapped.size.width, 60);
  EXPECT_DOUBLE_EQ(single.size.height, shortSize.height);
  EXPECT_GT(single.size.width, 60);

}

TEST(NSStringDrawing, TextStandsUprightAtTheTopOfTheRectEitherWay) {
  NSAutoreleasePool pool;
  NSDictionary *attributes = Attributes(NSFont::systemFontOfSize(14));
  // "T" has its bar at the top: more ink in its upper rows when upright.
  for (bool flipped : {false, true}) {
    Bitmap b(40, 60);
    if (flipped) {
      // Maps y to 60 - y, so that y 0 is the picture's top row. The flipped flag given to the
      // graphics context below has to agree with this transform.
      CGContextTranslateCTM(b.context(), 0, 60);
      CGContextScaleCTM(b.context(), 1, -1);
    }
    NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(b.context(), flipped));
    // The rect's top falls on picture row 5 both ways: y 5 when flipped, and y 55 of 60 when not.
    // The same limits can thus serve both passes.
    NSStringDrawing::drawInRectWithAttributes(NSSTR("T"), CGRectMake(5, 5, 30, 50), attributes);
    NSGraphicsContext::setCurrentContext(nullptr);
    const Ink ink = InkOf(b);
    // Stops here if there is no valid top row, because the loop below uses it as its first row.
    ASSERT_GE(ink.top, 0) << flipped;
    EXPECT_LT(ink.top, 12) << flipped;  // near the top of the picture (rect top at row 5)
    EXPECT_GE(ink.top, 5) << flipped;
    EXPECT_LT(ink.bottom, 30) << flipped;
    // The row with the most ink (the bar) lies in the upper half of the glyph.
    int widestRow = ink.top, widest = 0;
    // Counts the pixels in each row with alpha above 64, leaving out faint smoothed edges. Of
    // equally wide rows the first wins, so a thick bar is reported by its upper edge.
    for (int y = ink.top; y <= ink.bottom; ++y) {
      int n = 0;
      for (int x = 0; x < b.width(); ++x) n += b.at(x, y).a > 64;
      if (n > widest) widest = n, widestRow = y;
    }
    EXPECT_LT(widestRow, (ink.top + ink.bottom) / 2) << flipped << " (the bar of the T is on top)";
  }

}

TEST(NSStringDrawing, ColourAlignmentClippingAndShadow) {
  NSAutoreleasePool pool;
  Bitmap b(100, 30);
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(b.context(), false));
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  attributes->setObjectForKey(NSFont::boldSystemFontOfSize(12), NSFontAttributeName);
  attributes->setObjectForKey(NSColor::redColor(), NSForegroundColorAttributeName);
  NSMutableParagraphStyle *style = NSMutableParagraphStyle::create();
  style->setAlignment(NSTextAlignmentRight);
  attributes->setObjectForKey(style, NSParagraphStyleAttributeName);
  // The dictionary retains what is put into it, so the test can give up its own reference at once.
  style->release();
  NSStringDrawing::drawInRectWithAttributes(NSSTR("Hi"), CGRectMake(0, 0, 100, 30), attributes);
  const Ink ink = InkOf(b);
  EXPECT_GT(ink.left, 70);  // right aligned
  // One pixel of pure red is enough, since the edges of the glyphs are blended and never all match
  // exactly.
  bool red = false;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) red = red || b.at(x, y) == kRed;
  EXPECT_TRUE(red);
  // Text outside the rect is clipped away.
  Bitmap clipped(100, 30);
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(clipped.context(), false));
  // Ten wide letters at 12 points need far more than the 20 points given, so ink further right
  // would mean that the rect doesn't clip.
  NSStringDrawing::drawInRectWithAttributes(NSSTR("WWWWWWWWWW"), CGRectMake(0, 0, 20, 30),
                                            Attributes(NSFont::systemFontOfSize(12)));
  EXPECT_LE(InkOf(clipped).right, 20);
  // A shadow spreads ink beyond the glyphs.
  Bitmap plain(60, 30), shadowed(60, 30);
  NSShadow *shadow = NSShadow::create();
  // The context is not flipped, so a negative height moves the shadow down, which is towards
  // larger row numbers in the bitmap.
  shadow->setShadowOffset(CGSizeMake(0, -6));
  shadow->setShadowColor(NSColor::blackColor());
  // Starts from the same font attributes as the plain drawing, so the shadow is the only
  // difference between the two pictures.
  NSMutableDictionary *withShadow = NSMutableDictionary::dictionaryWithDictionary(Attributes(NSFont::systemFontOfSize(12)));
  withShadow->setObjectForKey(shadow, NSShadowAttributeName);
  shadow->release();
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(plain.context(), false));
  NSStringDrawing::drawInRectWithAttributes(NSSTR("Ab"), CGRectMake(0, 0, 60, 30), Attributes(NSFont::systemFontOfSize(12)));
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(shadowed.context(), false));
  NSStringDrawing::drawInRectWithAttributes(NSSTR("Ab"), CGRectMake(0, 0, 60, 30), withShadow);
  NSGraphicsContext::setCurrentContext(nullptr);
  EXPECT_GT(shadowed.paintedCount(), plain.paintedCount());
  EXPECT_GT(InkOf(shadowed).bottom, InkOf(plain).bottom);  // offset down in the picture

}

TEST(NSColor, SpacesComponentsAndCGColor) {
  NSAutoreleasePool pool;
  NSColor *white = NSColor::colorWithDeviceWhiteAlpha(0.25, 0.5);
  EXPECT_TRUE(white->colorSpaceName()->isEqualToString(NSDeviceWhiteColorSpace));
  EXPECT_EQ(white->whiteComponent(), 0.25);
  // A grey colour has two components, the white value and the alpha.
  EXPECT_EQ(CGColorGetNumberOfComponents(white->CGColor()), 2u);
  // Replacing the alpha must keep the colour space: the result is still calibrated RGB, with 0.2
  // in place of 1.
  NSColor *rgb = NSColor::colorWithCalibratedRedGreenBlueAlpha(1, 0.5, 0, 1)->colorWithAlphaComponent(0.2);
  EXPECT_TRUE(rgb->colorSpaceName()->isEqualToString(NSCalibratedRGBColorSpace));
  EXPECT_EQ(rgb->alphaComponent(), 0.2);
  EXPECT_TRUE(NSColor::controlTextColor()->colorSpaceName()->isEqualToString(NSNamedColorSpace));
  Bitmap b(1, 1);
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(b.context(), false));
  // Sets the fill colour in the current context's CGContext, where it stays after the current
  // context is cleared. The plain CGContextFillRect below then paints blue.
  NSColor::blueColor()->setFill();
  NSGraphicsContext::setCurrentContext(nullptr);
  CGContextFillRect(b.context(), CGRectMake(0, 0, 1, 1));
  EXPECT_EQ(b.at(0, 0), kBlue);

}

}
