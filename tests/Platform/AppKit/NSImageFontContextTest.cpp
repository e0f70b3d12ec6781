// Images: named images from the bundle with their double-resolution
// companions, sizes in points, drawing and drawing into an image; the
// graphics-context stack; font names.

#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../CoreGraphics/PixelProbe.h"
#include "TestFolder.h"
#include "TestStrings.h"

namespace {


// Fills a bitmap with one opaque colour and saves it as a PNG of exactly w by h pixels, giving the
// bundle test files whose size and colour tell them apart.
void WriteSolidPNG(const std::string &path, int w, int h, CGFloat r, CGFloat g, CGFloat b) {
  Bitmap bitmap(w, h);
  CGContextSetRGBFillColor(bitmap.context(), r, g, b, 1);
  CGContextFillRect(bitmap.context(), CGRectMake(0, 0, w, h));
  CGImageRef image = CGBitmapContextCreateImage(bitmap.context());
  auto *rep = new NSBitmapImageRep(image);
  NSData *png = rep->representationUsingType(NSBitmapImageFileTypePNG, nullptr);
  // A failure here leaves only this function, which has to return void for the assertion to
  // compile; the calling test goes on.
  ASSERT_NE(png, nullptr);
  png->writeToFileAtomically(S(path), true);
  rep->release();
  CGImageRelease(image);
}

// Lays out a small bundle on disk and makes it the main one, then looks images up by name. The
// plain file has 4 pixels a side and its @2x companion 8, and both must end up as representations
// of one image.
TEST(Images, NamedImagesComeFromTheBundleWithTheirCompanions) {
  const std::string root = testsupport::MakeScratchFolder("bundle") + "/Images.app";
  std::filesystem::create_directories(root + "/Contents/Resources");
  testsupport::WriteFile(root + "/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>invalid.varnel.images</string></dict></plist>");
  WriteSolidPNG(root + "/Contents/Resources/dot.png", 4, 4, 1, 0, 0);
  WriteSolidPNG(root + "/Contents/Resources/dot@2x.png", 8, 8, 0, 0, 1);
  // Lookups by name depend on this setting, so it comes before the first of them and is undone at
  // the end of the test.
  CFBundleSetMainBundlePath(root.c_str());

  NSImage *dot = NSImage::imageNamed(S("dot"));
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(NSImage::imageNamed(S("dot.png")) != nullptr, true);
  EXPECT_EQ(NSImage::imageNamed(S("dot")), dot);  // shared
  // Size is in points: the 8 pixel companion covers the same 4 points as the plain file.
  EXPECT_TRUE(NSEqualSizes(dot->size(), NSMakeSize(4, 4)));
  ASSERT_EQ(dot->representations()->count(), 2u);
  EXPECT_EQ(CGImageGetWidth(dot->CGImageForProposedRect(nullptr, nullptr, nullptr)), 4u);
  // Without a proposed rectangle the 4 pixel version is chosen; a rectangle of 8 by 8 needs more
  // pixels and gets the companion.
  NSRect big = NSMakeRect(0, 0, 8, 8);
  EXPECT_EQ(CGImageGetWidth(dot->CGImageForProposedRect(&big, nullptr, nullptr)), 8u);
  EXPECT_EQ(NSImage::imageNamed(S("missing")), nullptr);
  // From Resources this path leads to a file that does exist, so the null comes from refusing the
  // name or the file as an image, not from a missing file.
  EXPECT_EQ(NSImage::imageNamed(S("../Info.plist")), nullptr);
  CFBundleSetMainBundlePath(nullptr);
}

// Draws a two-coloured image, then copies parts of it into a bitmap whose pixels show which half
// landed where.
TEST(Images, DrawingAPartAndDrawingIntoAnImage) {
  auto *image = new NSImage(NSMakeSize(10, 10));
  image->lockFocus();
  CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 10, 5));  // bottom half red
  CGContextSetRGBFillColor(c, 0, 0, 1, 1);
  CGContextFillRect(c, CGRectMake(0, 5, 10, 5));  // top half blue
  image->unlockFocus();
  EXPECT_EQ(image->representations()->count(), 1u);
  // Unlocking puts back the context that was current before the lock, which was none.
  EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);

  Bitmap bitmap(10, 10);
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(bitmap.context(), false));
  // Only the image's bottom half, stretched over the whole bitmap.
  image->drawInRect(NSMakeRect(0, 0, 10, 10), NSMakeRect(0, 0, 10, 5), NSCompositingOperationSourceOver, 1);
  // Red near both ends shows that the source rectangle was honoured; drawing the whole image would
  // have left one of them blue.
  EXPECT_TRUE(Near(bitmap.at(5, 1), kRed));
  EXPECT_TRUE(Near(bitmap.at(5, 8), kRed));
  // Copy with a fraction replaces what is there.
  image->drawInRect(NSMakeRect(0, 0, 10, 10), NSZeroRect, NSCompositingOperationCopy, 1);
  // An empty source rectangle means the whole image. Blue is the upper half, so the probe's rows
  // count from the top.
  EXPECT_TRUE(Near(bitmap.at(5, 1), kBlue));
  EXPECT_TRUE(Near(bitmap.at(5, 8), kRed));
  NSGraphicsContext::setCurrentContext(nullptr);

  NSData *tiff = image->TIFFRepresentation();
  ASSERT_NE(tiff, nullptr);
  // The create function hands over a reference, which the test releases below.
  NSImage *back = NSImage::createWithData(tiff);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(NSEqualSizes(back->size(), NSMakeSize(10, 10)));
  back->release();
  image->release();
}

}  // namespace

namespace {

TEST(GraphicsContexts, TheClassLevelSaveRestoresTheContextAndItsState) {
  Bitmap outer(4, 4), inner(4, 4);
  NSGraphicsContext *first = NSGraphicsContext::graphicsContextWithCGContextFlipped(outer.context(), false);
  NSGraphicsContext::setCurrentContext(first);
  // Remembers both which context is current and that context's drawing state; the restore has to
  // bring back the two together.
  NSGraphicsContext::saveCurrentGraphicsState();
  CGContextSetRGBFillColor(outer.context(), 1, 0, 0, 1);
  // Switching contexts between save and restore shows that the restore returns to the saved
  // context and not merely to the current one's earlier state.
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(inner.context(), true));
  NSGraphicsContext::restoreCurrentGraphicsState();
  EXPECT_EQ(NSGraphicsContext::currentContext(), first);
  // The fill colour set after the save is gone with the restore.
  CGContextFillRect(outer.context(), CGRectMake(0, 0, 4, 4));
  // Black is the fill colour a new context starts with, so the red set after the save has been
  // undone.
  EXPECT_TRUE(Near(outer.at(1, 1), kBlack));
  NSGraphicsContext::restoreCurrentGraphicsState();  // an empty stack: nothing
  EXPECT_EQ(NSGraphicsContext::currentContext(), first);
  // The current context is shared by all tests in the process, so none is left behind.
  NSGraphicsContext::setCurrentContext(nullptr);
}

}  // namespace

namespace {

// Takes the name of a resolved font, asks for a font by that name and expects the same one back,
// judged by both its PostScript and its display name.
TEST(Fonts, PostScriptNamesNameTheResolvedFontAndComeBack) {
  NSFont *bold = NSFont::boldSystemFontOfSize(14);
  ASSERT_NE(bold, nullptr);
  // Copied into a string of its own, so later comparisons do not depend on the font object's text.
  const std::string postScript = bold->fontName()->UTF8String();
  EXPECT_EQ(postScript.find(' '), std::string::npos) << postScript;  // a PostScript name has no spaces
  NSFont *again = NSFont::fontWithNameSize(bold->fontName(), 14);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again->fontName()->UTF8String()), postScript);
  EXPECT_EQ(std::string(again->displayName()->UTF8String()), std::string(bold->displayName()->UTF8String()));
  // The bold and the regular system fonts are different fonts.
  EXPECT_NE(std::string(NSFont::systemFontOfSize(14)->fontName()->UTF8String()), postScript);
}

}  // namespace
