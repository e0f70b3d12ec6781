// The Cocoa unit's image, font and context extensions: Quartz images in and
// out, double-resolution companions, colour-space conversion, the engraved
// drawing and the font information form.

#include <AppKit/NSGraphicsContext.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <gtest/gtest.h>

#include <string>

#include "CocoaImageUtilities.h"
#include "PixelProbe.h"
#include "TestFolder.h"

namespace {

using namespace NSImageUtilities;

// A solid image of w × h pixels, or with a transparent border of `inset`.
CGImageRef CreateSolid(int w, int h, CGFloat r, CGFloat g, CGFloat b, int inset = 0) {
  // The inset is taken off on both sides, so a width of 20 with an inset of 3 fills 14 pixels.
  Bitmap bitmap(w, h);
  CGContextSetRGBFillColor(bitmap.context(), r, g, b, 1);
  CGContextFillRect(bitmap.context(), CGRectMake(inset, inset, w - 2 * inset, h - 2 * inset));
  // The image outlives the local bitmap. The caller owns it and has to release it.
  return CGBitmapContextCreateImage(bitmap.context());
}

// Makes a bitmap the current graphics context while it lives.
class CurrentBitmap {
 public:
  // The bitmap is a member and so is constructed before the body runs, which needs its context.
  CurrentBitmap(int w, int h, bool flipped = false) : bitmap(w, h) {
    NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(bitmap.context(), flipped));
  }
  // The current context is cleared before the bitmap member is destroyed, so it never refers to a
  // dead bitmap. The previous context is not restored: after a nested instance ends, the outer one
  // is no longer current.
  ~CurrentBitmap() { NSGraphicsContext::setCurrentContext(nullptr); }
  Bitmap bitmap;
};

// Encodes a solid image and returns the path it was given, even if encoding fails.
std::string WritePNG(const std::string &path, int w, int h, CGFloat r, CGFloat g, CGFloat b) {
  CGImageRef image = CreateSolid(w, h, r, g, b);
  NSData *data = dataForType(imageWithCGImage(image), CFSTR("public.png"));
  CGImageRelease(image);
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded here and the write is guarded separately.
  EXPECT_NE(data, nullptr);
  if (data) data->writeToFileAtomically(NSString::stringWithUTF8String(path.c_str()), true);
  return path;
}

TEST(NSImageUtilitiesTest, QuartzImagesBecomeImagesOfTheirPixelSize) {
  CGImageRef picture = CreateSolid(100, 50, 1, 0, 0);
  // One pixel becomes one point, so 100 × 50 pixels give a size of 100 × 50.
  NSImage *image = imageWithCGImage(picture);
  EXPECT_TRUE(NSEqualSizes(image->size(), NSMakeSize(100, 50)));
  EXPECT_DOUBLE_EQ(width(image), 100);
  EXPECT_DOUBLE_EQ(height(image), 50);
  EXPECT_EQ(CGImageGetWidth(NSImageUtilities::CGImage(image)), 100u);
  EXPECT_EQ(imageWithCGImage(nullptr), nullptr);

  NSImage *half = imageByScalingToSize(image, NSMakeSize(50, 25));
  ASSERT_NE(half, nullptr);
  EXPECT_TRUE(NSEqualSizes(half->size(), NSMakeSize(50, 25)));
  CGImageRelease(picture);
}

TEST(NSImageUtilitiesTest, ADoubleResolutionCompanionBecomesASecondRepresentation) {
  const std::string folder = testsupport::MakeScratchFolder("retina");
  // The pair differs in colour, so a drawn pixel reveals which file it came from: red for the
  // plain one, blue for the companion with "@2x" before the extension.
  WritePNG(folder + "/icon.png", 8, 8, 1, 0, 0);
  WritePNG(folder + "/icon@2x.png", 16, 16, 0, 0, 1);
  WritePNG(folder + "/alone.png", 8, 8, 0, 1, 0);

  NSImage *image = initRetinaImageWithContentsOfURL(
      NSURL::fileURLWithPath(NSString::stringWithUTF8String((folder + "/icon.png").c_str())));
  ASSERT_NE(image, nullptr);
  NSArray *reps = image->representations();
  ASSERT_EQ(reps->count(), 2u);
  // Both representations measure 8 × 8 points although the companion has 16 × 16 pixels. Equal
  // sizes with different pixel counts are what let drawing choose by resolution.
  for (NSObject *rep : *reps) EXPECT_TRUE(NSEqualSizes(static_cast<NSImageRep *>(rep)->size(), NSMakeSize(8, 8)));

  // A context at twice the scale draws the companion.
  {
    CurrentBitmap current(16, 16);
    // Scaling by 2 makes the 8-point rectangle cover all 16 pixels, which matches the companion
    // pixel for pixel.
    CGContextScaleCTM(current.bitmap.context(), 2, 2);
    image->drawInRect(NSMakeRect(0, 0, 8, 8));
    EXPECT_TRUE(Near(current.bitmap.at(8, 8), kBlue));
  }
  {
    CurrentBitmap current(8, 8);
    image->drawInRect(NSMakeRect(0, 0, 8, 8));
    EXPECT_TRUE(Near(current.bitmap.at(4, 4), kRed));
  }
  // The init function hands ownership to the caller, unlike imageWithCGImage, whose results these
  // tests do not release.
  image->release();

  NSImage *alone = initRetinaImageWithContentsOfURL(
      NSURL::fileURLWithPath(NSString::stringWithUTF8String((folder + "/alone.png").c_str())));
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(alone->representations()->count(), 1u);
  alone->release();
  EXPECT_EQ(initRetinaImageWithContentsOfURL(
                NSURL::fileURLWithPath(NSString::stringWithUTF8String((folder + "/missing.png").c_str()))),
            nullptr);
}

TEST(NSImageUtilitiesTest, ColourSpaceConversionKeepsOneComponentSpacesOnly) {
  CGImageRef picture = CreateSolid(6, 4, 1, 0, 0);
  NSImage *image = imageWithCGImage(picture);
  // The flag is set before converting because the converted image must carry it over.
  image->setTemplate(true);
  NSImage *grey = imageByApplyingColorSpace(image, NSString::stringWithUTF8String("kCGColorSpaceGenericGray"));
  ASSERT_NE(grey, nullptr);
  EXPECT_TRUE(grey->isTemplate());
  CGImageRef converted = NSImageUtilities::CGImage(grey);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(converted)), 1u);
  // Equal red, green and blue show that the colour is gone. The grey level is only bounded, above
  // black and below 200, because the exact value depends on the colour conversion.
  const Pixel p = ImagePixel(converted, 2, 2);
  EXPECT_EQ(p.r, p.g);
  EXPECT_EQ(p.g, p.b);
  EXPECT_GT(p.r, 0);
  EXPECT_LT(p.r, 200);
  EXPECT_EQ(p.a, 255);

  // Three components would not fit rows of one byte per pixel.
  EXPECT_EQ(imageByApplyingColorSpace(image, NSString::stringWithUTF8String("kCGColorSpaceGenericRGB")), nullptr);
  // An unknown colour space name gives null as well, not an unconverted image.
  EXPECT_EQ(imageByApplyingColorSpace(image, NSString::stringWithUTF8String("no such space")), nullptr);
  CGImageRelease(picture);
}

TEST(NSImageUtilitiesTest, EtchedDrawingLightEdgeBelowDarkMarkInside) {
  // The two limits are separate and inclusive: the blur grows from 1 to 4 above a width of 32, and
  // the light edge moves from -1 to -2 above 64. Each pair of rows sits on both sides of one
  // limit.
  struct {
    CGFloat width, offset, blur;
  } const table[] = {{32, -1, 1}, {33, -1, 4}, {64, -1, 4}, {65, -2, 4}};
  for (const auto &t : table) {
    EXPECT_EQ(etchedLightOffset(t.width), t.offset) << t.width;
    EXPECT_EQ(etchedInnerBlur(t.width), t.blur) << t.width;
  }

  CGImageRef mark = CreateSolid(20, 20, 0, 0, 0);
  NSImage *image = imageWithCGImage(mark);
  CurrentBitmap current(40, 40);
  // The mark covers 10 to 30 on both axes of a clear 40 × 40 bitmap, which leaves room to see what
  // is drawn outside it. A width of 20 means a light offset of -1 and a blur of 1.
  drawEtchedInRect(image, NSMakeRect(10, 10, 20, 20));
  const Bitmap &b = current.bitmap;
  // Inside: the grey of the gradient, darker towards the top (0.5 at the
  // bottom to 0.25 at the top), shaded further near the top edge.
  const Pixel middle = b.atYUp(20, 20);
  EXPECT_EQ(middle.a, 255);
  // Halfway up, the gradient is 0.375, or about 96 of 255; the bounds leave room for the shading.
  EXPECT_GT(middle.r, 40);
  EXPECT_LT(middle.r, 140);
  // From the gradient alone, row 12 would be about 120 and row 27 about 72, so the order holds
  // even before the shading darkens the top.
  EXPECT_GT(b.atYUp(20, 12).r, b.atYUp(20, 27).r);
  // The light edge one point below the mark, nothing above or beside it.
  EXPECT_TRUE(Near(b.atYUp(20, 9), kWhite, 8));
  EXPECT_EQ(b.atYUp(20, 31).a, 0);
  EXPECT_EQ(b.atYUp(5, 20).a, 0);
  CGImageRelease(mark);
}

TEST(NSImageUtilitiesTest, DrawingWithBlendModeAndFraction) {
  CGImageRef picture = CreateSolid(4, 4, 0, 0, 1);
  CurrentBitmap current(4, 4);
  drawInRect(imageWithCGImage(picture), NSMakeRect(0, 0, 4, 4), kCGBlendModeNormal, 0.5);
  const Pixel p = current.bitmap.at(1, 1);
  // Half of 255 is 127.5. The tolerance of 2 allows for rounding, and blue equals alpha because
  // the colour is stored multiplied by it.
  EXPECT_NEAR(p.a, 128, 2);
  EXPECT_NEAR(p.b, 128, 2);  // premultiplied
  CGImageRelease(picture);

  NSImage *faded = imageWithTransparency(imageWithCGImage(CreateSolid(4, 4, 1, 0, 0)), 0.25);
  // A quarter of 255 is 63.75, hence 64.
  EXPECT_NEAR(ImagePixel(NSImageUtilities::CGImage(faded), 1, 1).a, 64, 2);
}

TEST(NSImageUtilitiesTest, FlippedContextTurnsYDownInsideTheRect) {
  CurrentBitmap current(10, 10);
  // The call returns the current context itself with a changed transform, not a new one, so
  // everything drawn into it afterwards is turned as well. In a rectangle of height 10, y now runs
  // down from the top edge, and the fill from 0 to 2 lands in the top two rows.
  CGContextRef context = NSGraphicsContextUtilities::flippedContext(NSMakeRect(0, 0, 10, 10));
  ASSERT_EQ(context, current.bitmap.context());
  CGContextSetRGBFillColor(context, 1, 0, 0, 1);
  CGContextFillRect(context, CGRectMake(0, 0, 10, 2));
  EXPECT_TRUE(Near(current.bitmap.at(5, 0), kRed));  // the top rows
  EXPECT_EQ(current.bitmap.at(5, 9).a, 0);
}

TEST(NSImageUtilitiesTest, EncodingAndWriting) {
  CGImageRef picture = CreateSolid(3, 2, 0, 1, 0);
  NSImage *image = imageWithCGImage(picture);
  NSData *png = dataForType(image, CFSTR("public.png"));
  ASSERT_NE(png, nullptr);
  // Decoding the data again checks that size and colour survive, not just that some bytes were
  // produced. The decoded image belongs to the test and is released.
  NSImage *back = NSImage::createWithData(png);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(NSEqualSizes(back->size(), NSMakeSize(3, 2)));
  EXPECT_TRUE(Near(ImagePixel(NSImageUtilities::CGImage(back), 1, 1), kGreen));
  back->release();
  // A type without an encoder gives null, so callers have to check before they write.
  EXPECT_EQ(dataForType(image, CFSTR("com.example.nothing")), nullptr);

  const std::string path = testsupport::MakeScratchFolder("write") + "/out.png";
  EXPECT_TRUE(writeToFile(image, NSString::stringWithUTF8String(path.c_str()), NSBitmapImageFileTypePNG));
  NSImage *read = NSImage::createWithContentsOfFile(NSString::stringWithUTF8String(path.c_str()));
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(NSEqualSizes(read->size(), NSMakeSize(3, 2)));
  read->release();
  CGImageRelease(picture);

  // The Quartz image has already been released here, so the NSImage must keep its own hold on the
  // pixels.
  NSImage *inverted = invertedImage(image);
  ASSERT_NE(inverted, nullptr);
  // Each colour channel becomes 255 minus its value, turning green into magenta, while alpha stays
  // at 255.
  EXPECT_TRUE(Near(ImagePixel(NSImageUtilities::CGImage(inverted), 1, 1), Pixel{255, 0, 255, 255}));
}

TEST(NSFontUtilitiesTest, FontInformationAndItsText) {
  // Null information gives a usable default font of 12 points, not null.
  NSFont *system = NSFontUtilities::fontWithInfo(nullptr);
  ASSERT_NE(system, nullptr);
  EXPECT_DOUBLE_EQ(system->pointSize(), 12);

  // The dictionary belongs to the caller. It is released only after the font has been rebuilt from
  // it.
  NSMutableDictionary *info = NSFontUtilities::fontInfo(system);
  auto *size = static_cast<NSNumber *>(info->objectForKey(NSString::stringWithUTF8String("size")));
  ASSERT_NE(size, nullptr);
  EXPECT_FLOAT_EQ(size->floatValue(), 12);
  NSFont *again = NSFontUtilities::fontWithInfo(info);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->fontName()->isEqualToString(system->fontName()));
  info->release();

  // Without a size the named font comes at the default size.
  NSDictionary *nameOnly = NSDictionary::dictionaryWithObjectForKey(system->fontName(), NSString::stringWithUTF8String("name"));
  NSFont *defaultSize = NSFontUtilities::fontWithInfo(nameOnly);
  ASSERT_NE(defaultSize, nullptr);
  EXPECT_DOUBLE_EQ(defaultSize->pointSize(), 12);

  auto text = [&](CGFloat points) {
    NSFont *font = NSFont::fontWithNameSize(system->fontName(), points);
    return std::string(NSFontUtilities::nameAndSizeString(font)->UTF8String());
  };
  // The text shows the display name, whereas fonts are looked up by fontName; the two can differ.
  const std::string name = system->displayName()->UTF8String();
  // Halves round to the even number: 12.5 gives 12 and 13.5 gives 14. Rounding halves up would
  // show 13 for the first.
  EXPECT_EQ(text(12.5), name + " 12pt");
  EXPECT_EQ(text(13.5), name + " 14pt");
}

}  // namespace
