/*
 * Exercises the parts of CGUtilities that lean on Cocoa, text layout, image files and icons. Test
 * pictures usually come from MakeImage, with one colour above another so that an upside-down
 * result is visible, and go through a save, load, filter or icon call before pixels are read back.
 * Text is judged by the extent of its ink and by comparing measurements, since exact glyph shapes
 * depend on the installed fonts. File tests work in scratch folders and also check what remains on
 * disk. Created images, strings and data are released by the test, and pointer blocks go back
 * through DisposePtr.
 */
#include <AppKit/AppKit.h>
#include <CoreImage/CoreImage.h>
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "CGUtilities.h"
#include "Testing/CGUtilitiesTesting.h"
#include "FSUtilities.h"
#include "ToolboxAll.h"
#include "../../Platform/CoreGraphics/PixelProbe.h"
#include "FaultInjection.h"
#include "TestFolder.h"

using namespace CGUtilities;

namespace {

// Paints the upper part in one colour and the lower part in the other; the context's y points up,
// so the first fill starts at h / 2. With an odd height the extra row goes to the top: for h = 3
// the bottom gets one row and the top two. The caller owns the image.
CGImageRef MakeImage(int w, int h, Pixel top, Pixel bottom) {
  Bitmap b(w, h);
  CGContextSetRGBFillColor(b.context(), top.r / 255.0, top.g / 255.0, top.b / 255.0, top.a / 255.0);
  CGContextFillRect(b.context(), ::CGRectMake(0, h / 2, w, h - h / 2));
  CGContextSetRGBFillColor(b.context(), bottom.r / 255.0, bottom.g / 255.0, bottom.b / 255.0, bottom.a / 255.0);
  CGContextFillRect(b.context(), ::CGRectMake(0, 0, w, h / 2));
  return CGBitmapContextCreateImage(b.context());
}

// Returns a new string that the caller has to release.
CFStringRef Path(const std::string &path) {
  return CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
}

TEST(CGUtilitiesCocoaBridge, NestedOpensRestoreTheOuterContext) {
  NSAutoreleasePool pool;
  // The test has to start without a current context, otherwise the final check for null would not
  // show that the last close cleaned up.
  ASSERT_EQ(NSGraphicsContext::currentContext(), nullptr);
  Bitmap outer(2, 2), inner(2, 2);
  // Opened without a flipped argument, the context reports itself as flipped; the inner one below
  // passes false and does not.
  NSGraphicsContextOpenCGContext(outer.context());
  NSGraphicsContext *outerCocoa = NSGraphicsContext::currentContext();
  ASSERT_NE(outerCocoa, nullptr);
  EXPECT_EQ(outerCocoa->CGContext(), outer.context());
  EXPECT_TRUE(outerCocoa->isFlipped());
  CGContextOpenCocoaContext(inner.context(), false);
  EXPECT_EQ(NSGraphicsContext::currentContext()->CGContext(), inner.context());
  EXPECT_FALSE(NSGraphicsContext::currentContext()->isFlipped());
  // Closing brings back the very object that was current before, which the pointer comparison
  // proves. Opens and closes have to be paired in reverse order for this to work.
  CGContextCloseCocoaContext(inner.context());
  EXPECT_EQ(NSGraphicsContext::currentContext(), outerCocoa);
  // The outermost close leaves no context current, as before the open.
  NSGraphicsContextCloseCGContext(outer.context());
  EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);
}

TEST(CGUtilitiesCocoaBridge, CocoaCompositingDrawsThroughColourObjectsAndCleansUp) {
  NSAutoreleasePool pool;
  CGCompositingContext compositing;
  ASSERT_TRUE(CGContextBeginCompositing(::CGSizeMake(2, 2), kCGCompositingOptionCocoaContext, compositing));
  ASSERT_NE(NSGraphicsContext::currentContext(), nullptr);
  EXPECT_EQ(NSGraphicsContext::currentContext()->CGContext(), compositing.context);
  // setFill acts on whichever Cocoa context is current. The plain Quartz fill below then uses
  // green because both share the compositing bitmap.
  NSColor::greenColor()->setFill();
  CGContextFillRect(compositing.context, ::CGRectMake(0, 0, 2, 2));
  // The end has to close the Cocoa context as well as release the bitmap, or the thread would be
  // left with a current context that points to freed memory.
  CGImageRef image = CGContextEndCompositing(compositing);
  EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);  // not the released bitmap's
  EXPECT_EQ(ImagePixel(image, 1, 1), kGreen);
  CGImageRelease(image);
}

TEST(CGUtilitiesCocoaBridge, FillColoursFromColourObjectsBySpace) {
  NSAutoreleasePool pool;
  // Each colour is set on a context that already holds green. Grey and RGB colours, calibrated or
  // device, replace it; a named colour has no such components to read, so green remains.
  struct {
    NSColor *color;
    Pixel expected;
  } cases[] = {
      {NSColor::colorWithCalibratedWhiteAlpha(1, 1), kWhite},
      {NSColor::colorWithDeviceWhiteAlpha(0, 1), kBlack},
      {NSColor::colorWithDeviceRedGreenBlueAlpha(0, 0, 1, 1), kBlue},
      {NSColor::colorWithCalibratedRedGreenBlueAlpha(1, 0, 0, 1), kRed},
      {NSColor::controlTextColor(), kGreen},  // named colour: the context keeps its colour
  };
  for (const auto &c : cases) {
    Bitmap b(1, 1);
    ::CGContextSetRGBFillColor(b.context(), 0, 1, 0, 1);
    CGContextSetRGBFillColor(b.context(), c.color);
    CGContextFillRect(b.context(), ::CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(b.at(0, 0), c.expected);
    Bitmap s(3, 3);
    ::CGContextSetRGBStrokeColor(s.context(), 0, 1, 0, 1);
    CGContextSetRGBStrokeColor(s.context(), c.color);
    // A line of width 2 centred on the border reaches one pixel inward. The corner pixel is fully
    // covered and can be compared exactly.
    CGContextStrokeRectWithWidth(s.context(), ::CGRectMake(0, 0, 3, 3), 2);
    EXPECT_EQ(s.at(0, 0), c.expected);
  }
}

// Fonts differ between machines, so widths are compared with one another and not with fixed
// numbers.
TEST(CGUtilitiesText, MeasuringIsRelational) {
  NSAutoreleasePool pool;
  NSFont *font = NSFont::systemFontOfSize(12);
  const CGFloat shortWidth = CGContextGetTextWidth(CFSTR("Trash"), font);
  const CGFloat longWidth = CGContextGetTextWidth(CFSTR("Trash can full"), font);
  EXPECT_GT(shortWidth, 0);
  EXPECT_GT(longWidth, shortWidth);
  EXPECT_GT(CGContextGetTextWidth(CFSTR("Trash"), NSFont::systemFontOfSize(20)), shortWidth);
  // Without drawing options the text is measured on one line whatever the width.
  const CGSize narrow = CGContextGetTextSize(CFSTR("Trash can full"), 10, font, false);
  // The limit of 10 points neither wraps nor shortens the text: the width equals that of the
  // unlimited measurement.
  EXPECT_DOUBLE_EQ(narrow.width, longWidth);
  EXPECT_DOUBLE_EQ(CGContextGetTextSize(CFSTR("Trash"), font, true).height,
                   CGContextGetTextSize(CFSTR("Trash"), font, false).height);
  // A nil font measures with the system font of 12 points.
  EXPECT_GT(CGContextGetTextSize(CFSTR("Trash"), nullptr, false).width, 0);
}

TEST(CGUtilitiesText, CentringAndFlipOptions) {
  NSAutoreleasePool pool;
  NSFont *font = NSFont::systemFontOfSize(12);
  // Unflipped bitmap with the flip option: upright, centred both ways.
  Bitmap centred(100, 60);
  // No colour is given, so the text comes out black, as the check on the red component confirms.
  CGContextDrawText(centred.context(), ::CGRectMake(0, 0, 100, 60), CFSTR("Dock"), font, nullptr,
                    kCGTextOptionCenter | kCGTextOptionFlipVertically);
  Ink ink = InkOf(centred);
  // Stops here if no ink was found, since the positions below would mean nothing.
  ASSERT_GE(ink.top, 0);
  // The tolerances allow for the space that glyphs leave at their sides and for the line box being
  // taller than the visible letters.
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 50, 4);
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 30, 6);
  EXPECT_EQ(centred.at(ink.left, ink.top).r, 0);  // black by default

  // Horizontal centring alone: centred at the rect's top in a flipped space.
  Bitmap top(100, 60);
  CGContextTranslateCTM(top.context(), 0, 60);
  // Together with the move by 60 this makes y grow downward from the top edge, so the text needs
  // no flip option here.
  CGContextScaleCTM(top.context(), 1, -1);
  CGContextDrawText(top.context(), ::CGRectMake(0, 0, 100, 60), CFSTR("Dock"), font,
                    NSColor::redColor(), kCGTextOptionCenterHorizontally);
  ink = InkOf(top);
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 50, 4);
  EXPECT_LT(ink.bottom, 20);

  // The three-argument form draws on one line at the rect's origin.
  Bitmap plain(100, 30);
  CGContextTranslateCTM(plain.context(), 0, 30);
  CGContextScaleCTM(plain.context(), 1, -1);
  CGContextDrawText(plain.context(), ::CGRectMake(2, 2, 96, 26), CFSTR("Dock"));
  ink = InkOf(plain);
  EXPECT_LT(ink.left, 6);
  EXPECT_LT(ink.top, 10);
  // Drawing text goes through a Cocoa context; none may be left current afterwards.
  EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);
}

TEST(CGUtilitiesText, QuarterTurnsRunTheTextAlongTheRect) {
  NSAutoreleasePool pool;
  NSFont *font = NSFont::systemFontOfSize(12);
  // Both directions have to fit the same tall rect. Ink more than three times as high as it is
  // wide shows that the line was turned, and the limits of 10 and 30 are the rect's own sides.
  for (CGTextOptions turn : {CGTextOptions(kCGTextOptionRotateClockwise),
                             CGTextOptions(kCGTextOptionRotateCounterClockwise)}) {
    Bitmap b(40, 120);
    CGContextDrawText(b.context(), ::CGRectMake(10, 10, 20, 100), CFSTR("Vertical title"), font, nullptr, turn);
    const Ink ink = InkOf(b);
    ASSERT_GE(ink.top, 0) << turn;
    EXPECT_GT(ink.bottom - ink.top, 3 * (ink.right - ink.left)) << turn;
    EXPECT_GE(ink.left, 10) << turn;
    EXPECT_LE(ink.right, 30) << turn;
  }
}

TEST(CGUtilitiesImages, SaveAndLoadByExtension) {
  const std::string folder = testsupport::MakeScratchFolder("images");
  CGImageRef image = MakeImage(4, 4, kRed, kBlue);
  // The extension picks the format, and its case matters: "a.png" is written, "b.PNG" is not.
  // "jpg" is known while "jpeg" is not. The result -1 means that nothing was encoded, and then no
  // file may appear.
  struct {
    const char *name;
    int32_t result;
  } cases[] = {{"a.png", 0}, {"a.tiff", 0}, {"a.jpg", 0}, {"b.PNG", -1}, {"b.jpeg", -1}, {"b", -1}, {"b.gif", -1}};
  for (const auto &c : cases) {
    CFStringRef path = Path(folder + "/" + c.name);
    EXPECT_EQ(CGImageSaveToFile(image, path), c.result) << c.name;
    EXPECT_EQ(std::filesystem::exists(folder + "/" + c.name), c.result == 0) << c.name;
    if (c.result == 0) {
      CGImageRef loaded = CGImageCreateWithPath(path);
      ASSERT_NE(loaded, nullptr) << c.name;
      // JPEG is lossy, so the loaded colours are allowed to differ by up to 10.
      EXPECT_TRUE(Near(ImagePixel(loaded, 1, 0), kRed, 10)) << c.name;
      EXPECT_TRUE(Near(ImagePixel(loaded, 1, 3), kBlue, 10)) << c.name;
      CGImageRelease(loaded);
    }
    CFRelease(path);
  }
  // Only the saved files remain: writes go through a temporary that is renamed.
  int files = 0;
  // Counts whatever is in the folder, so a temporary file left behind would raise the total above
  // 3.
  for (const auto &entry : std::filesystem::directory_iterator(folder)) (void)entry, ++files;
  EXPECT_EQ(files, 3);
  CGImageRelease(image);
}

TEST(CGUtilitiesImages, FailedWritesAnswerAnErrorAndKeepTheOldFile) {
  const std::string folder = testsupport::MakeScratchFolder("images");
  CGImageRef image = MakeImage(2, 2, kRed, kRed);
  CFStringRef missing = Path(folder + "/no such folder/a.png");
  // A write error is negative but differs from -1, which lets callers tell a bad path from an
  // unknown extension.
  EXPECT_LT(CGImageSaveToFile(image, missing), 0);
  EXPECT_NE(CGImageSaveToFile(image, missing), -1);  // not "nothing to encode"
  CFRelease(missing);

  const std::string existing = folder + "/keep.png";
  testsupport::WriteFile(existing, "old contents");
  CFStringRef path = Path(existing);
  {
    // A folder the user may not write in (an unprivileged user under root).
    testsupport::ClosedToOthers closed(folder);
    // Declared after the folder guard and so destroyed before it. Both end with this block, and
    // the save further down runs with the usual rights again.
    testsupport::AsUnprivilegedUser user;
    ASSERT_TRUE(user.Applies());
    EXPECT_LT(CGImageSaveToFile(image, path), 0);
  }
  // The failed save must not have touched the file. The same call succeeds right after, so the
  // rights were the one obstacle.
  EXPECT_EQ(testsupport::ReadFile(existing), "old contents");
  EXPECT_EQ(CGImageSaveToFile(image, path), 0);
  EXPECT_NE(testsupport::ReadFile(existing), "old contents");
  CFRelease(path);

  FSRef folderRef, fileRef;
  ASSERT_EQ(FSPathMakeRefFromString(folder, &folderRef), noErr);
  // The form with a folder and a name creates a file and refuses a name that is taken. The form
  // with a file reference, used below, overwrites.
  EXPECT_EQ(CGImageSaveToFile(image, folderRef, CFSTR("made.tiff")), 0);
  EXPECT_TRUE(std::filesystem::exists(folder + "/made.tiff"));
  EXPECT_NE(CGImageSaveToFile(image, folderRef, CFSTR("made.tiff")), 0);  // already there
  ASSERT_EQ(FSPathMakeRefFromString(folder + "/made.tiff", &fileRef), noErr);
  EXPECT_EQ(CGImageSaveToFile(image, fileRef), 0);
  // The save replaced the file: its path names the new one.
  ASSERT_EQ(FSPathMakeRefFromString(folder + "/made.tiff", &fileRef), noErr);
  CGImageRef loaded = CGImageCreateWithFSRef(fileRef);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(ImagePixel(loaded, 0, 0), kRed);
  CGImageRelease(loaded);
  CGImageRelease(image);
}

TEST(CGUtilitiesImages, DataBytesAndConversion) {
  CGImageRef image = MakeImage(4, 4, kGreen, kClear);
  // An unknown type and a null type both give null instead of some default encoding.
  EXPECT_EQ(CGImageCopyData(image, CFSTR("public.text")), nullptr);
  EXPECT_EQ(CGImageCopyData(image, nullptr), nullptr);
  EXPECT_EQ(CGImageCopyBytes(image, CFSTR("public.text")), nullptr);
  // The result is a pointer block that carries its own length, so decoding needs no size argument.
  // It has to be freed with DisposePtr, not with free.
  void *png = CGImageCopyBytes(image, CFSTR("public.png"));
  ASSERT_NE(png, nullptr);
  CGImageRef decoded = CGImageCreateWithBytes(png);  // the block knows its length
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(ImagePixel(decoded, 0, 0), kGreen);
  EXPECT_EQ(ImagePixel(decoded, 0, 3), kClear);
  CGImageRelease(decoded);
  ToolboxAll::DisposePtr(png);

  // Without a type the block holds raw pixels, four bytes each from the top row on, and no encoded
  // file.
  void *raw = CGImageCopyBytes(image);
  ASSERT_NE(raw, nullptr);
  const auto *bytes = static_cast<const uint8_t *>(raw);
  EXPECT_EQ(bytes[1], 255);  // RGBA, top row green
  EXPECT_EQ(bytes[3], 255);
  ToolboxAll::DisposePtr(raw);

  CGImageRef jpeg = CGImageConvertType(image, CFSTR("public.jpeg"));
  ASSERT_NE(jpeg, nullptr);
  // JPEG stores no alpha. The converted image therefore has a fourth byte that is skipped, and the
  // clear lower half of the source cannot survive.
  EXPECT_EQ(CGImageGetAlphaInfo(jpeg), kCGImageAlphaNoneSkipLast);
  CGImageRelease(jpeg);
  EXPECT_EQ(CGImageConvertType(image, CFSTR("public.text")), nullptr);
  CGImageRelease(image);
}

TEST(CGUtilitiesImages, ResizedCopies) {
  CGImageRef image = MakeImage(4, 4, kRed, kBlue);
  // 8.9 is cut to 8, so each source pixel becomes two by two. Row 0 stays red and row 7 blue,
  // which shows that the copy is not turned over.
  CGImageRef big = CGImageCreateCopyWithSize(image, ::CGSizeMake(8.9, 8));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(CGImageGetWidth(big), 8u);
  EXPECT_EQ(ImagePixel(big, 4, 0), kRed);
  EXPECT_EQ(ImagePixel(big, 4, 7), kBlue);
  CGImageRelease(big);
  // A zero side or a null source gives null, unlike the size below that is merely too large.
  EXPECT_EQ(CGImageCreateCopyWithSize(image, ::CGSizeMake(10, 0)), nullptr);
  EXPECT_EQ(CGImageCreateCopyWithSize(nullptr, ::CGSizeMake(10, 10)), nullptr);
  // No bitmap of that size: the source comes back with a reference of its own.
  const CFIndex before = CFGetRetainCount(image);
  // The source itself is returned with one more reference. Callers can release the result in
  // either case; without the extra reference that release would free the image under its owner.
  CGImageRef same = CGImageCreateCopyWithSize(image, ::CGSizeMake(100000, 2));
  EXPECT_EQ(same, image);
  EXPECT_EQ(CFGetRetainCount(image), before + 1);
  CGImageRelease(same);
  EXPECT_EQ(ImagePixel(image, 0, 0), kRed);  // still alive after the caller's release
  CGImageRelease(image);
}

TEST(CGUtilitiesImages, ColourInvertFilter) {
  NSAutoreleasePool pool;
  CGImageRef image = MakeImage(2, 2, kRed, kClear);
  CIFilter *filter = CIFilter::filterWithName(NSSTR("CIColorInvert"));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(CIFilter::filterWithName(NSSTR("CINoSuchFilter")), nullptr);
  // The filtered image is drawn through a flip of its own: with flip the
  // result stands upright, without it upside down.
  CGImageRef upright = CGImageCopyWithFilter(image, filter, true);
  ASSERT_NE(upright, nullptr);
  EXPECT_EQ(ImagePixel(upright, 0, 0), (Pixel{0, 255, 255, 255}));
  EXPECT_EQ(ImagePixel(upright, 0, 1), kClear);
  CGImageRelease(upright);
  CGImageRef mirrored = CGImageCopyWithFilter(image, filter);
  EXPECT_EQ(ImagePixel(mirrored, 0, 1), (Pixel{0, 255, 255, 255}));
  CGImageRelease(mirrored);
  CGImageRelease(image);
}

}

namespace {

// An icon registered from an image file: its top half red, bottom half blue.
struct FileIcon {
  FileIcon() {
    const std::string folder = testsupport::MakeScratchFolder("icons");
    const std::string path = folder + "/icon.png";
    CGImageRef image = MakeImage(16, 16, kRed, kBlue);
    CFStringRef text = Path(path);
    // EXPECT is used here because gtest's ASSERT returns from the function, which a constructor
    // does not allow. The file has to exist before a reference to it can be made.
    EXPECT_EQ(CGImageSaveToFile(image, text), 0);
    CFRelease(text);
    CGImageRelease(image);
    FSRef ref;
    EXPECT_EQ(FSPathMakeRefFromString(path, &ref), noErr);
    EXPECT_EQ(RegisterIconRefFromFSRef(0, 0, &ref, &icon), noErr);
  }
  // The struct owns the one reference that registration gave it, so a copy of the struct would
  // release the icon twice.
  ~FileIcon() { ReleaseIconRef(icon); }
  IconRef icon = nullptr;
};

// An icon file that threads ask for at once is decoded once: those that
// come while it is being decoded wait for it and draw the same picture.
TEST(CGUtilitiesIcons, AnIconBeingDecodedIsWaitedForNotDecodedAgain) {
  const std::string folder = testsupport::MakeScratchFolder("busy icon");
  const std::string path = folder + "/large.png";
  // Noise, so that decoding it takes a while.
  const int side = 1024;
  Bitmap noise(side, side);
  uint32_t seed = 12345;
  // A fixed seed makes the noise the same on each run, and the unsigned arithmetic wraps without
  // harm. Every fourth byte is alpha and set to 255, so the picture is opaque and the test can
  // recognise a finished drawing by its alpha.
  for (int i = 0; i < side * side * 4; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.bytes()[i] = uint8_t(i % 4 == 3 ? 255 : seed >> 24);
  }
  CGImageRef image = CGBitmapContextCreateImage(noise.context());
  CFStringRef text = Path(path);
  ASSERT_EQ(CGImageSaveToFile(image, text), 0);
  CFRelease(text);
  CGImageRelease(image);
  FSRef ref;
  ASSERT_EQ(FSPathMakeRefFromString(path, &ref), noErr);
  IconRef icon = nullptr;
  ASSERT_EQ(RegisterIconRefFromFSRef(0, 0, &ref, &icon), noErr);

  // The counter covers more than this test, so only the difference is compared later.
  const size_t before = DecodedIconFilesForTesting();
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  // Each thread writes its own element. With int elements that is free of races, while a vector of
  // bool packs several flags into one byte.
  std::vector<int> drawn(4, 0);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      // Threads report in and then spin until go is set, so the four requests start as close
      // together as possible. Started one by one, the first could finish decoding before the last
      // one asks.
      ++ready;
      while (!go) std::this_thread::yield();
      CGImageRef made = CGImageCreateWithIcon(icon, ::CGSizeMake(64, 64), false);
      drawn[size_t(i)] = made && ImagePixel(made, 32, 32).a == 255;
      CGImageRelease(made);
    });
  while (ready < 4) std::this_thread::yield();
  go = true;
  // The results and the counter are read after all threads have ended.
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(drawn, (std::vector<int>{1, 1, 1, 1}));
  // One decode for four requests. A cache filled only after decoding, without waiting, could give
  // up to four.
  EXPECT_EQ(DecodedIconFilesForTesting() - before, 1u);
  ReleaseIconRef(icon);
}

TEST(CGUtilitiesIcons, PlottedUprightScaledAndFlippedOnRequest) {
  FileIcon file;
  ASSERT_NE(file.icon, nullptr);
  Bitmap b(32, 32);
  // The 16 by 16 file is scaled to fill the rect, so the red half covers the upper 16 rows.
  CGContextDrawIcon(b.context(), ::CGRectMake(0, 0, 32, 32), file.icon);
  EXPECT_EQ(b.at(16, 4), kRed);
  EXPECT_EQ(b.at(16, 28), kBlue);
  // In a flipped space, flip keeps the icon upright.
  Bitmap f(32, 32);
  CGContextTranslateCTM(f.context(), 0, 32);
  CGContextScaleCTM(f.context(), 1, -1);
  CGContextDrawIcon(f.context(), ::CGRectMake(0, 0, 32, 32), file.icon, true);
  EXPECT_EQ(f.at(16, 4), kRed);
  // Disabled icons are drawn at half alpha.
  Bitmap d(16, 16);
  // The last argument, 1, asks for the disabled look: an alpha of about 128 instead of 255.
  CGContextDrawIcon(d.context(), ::CGRectMake(0, 0, 16, 16), file.icon, false, 1);
  EXPECT_NEAR(d.at(8, 2).a, 128, 2);

  CGImageRef image = CGImageCreateWithIcon(file.icon, ::CGSizeMake(24, 24), false);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), 24u);
  EXPECT_EQ(ImagePixel(image, 12, 2), kRed);
  CGImageRelease(image);
  // For flipped use the image holds the icon upside down.
  image = CGImageCreateWithIcon(file.icon, ::CGSizeMake(24, 24), true);
  EXPECT_EQ(ImagePixel(image, 12, 2), kBlue);
  CGImageRelease(image);
  // Without an icon the image stays empty.
  image = CGImageCreateWithIcon(nullptr, ::CGSizeMake(24, 24), false);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ImagePixel(image, 12, 12), kClear);
  CGImageRelease(image);
}

}

namespace {

// Takes the length from the string and not from a terminator, so zero bytes inside the content
// survive. The caller releases the result.
CFDataRef DataOf(const std::string &bytes) {
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()));
}

TEST(CGUtilitiesRichText, RTFBoxesStandUprightAndRTFDCarriesItsText) {
  // Colour 1 of the table is blue, and fs32 counts half points, so the letter is 16 points high.
  CFDataRef rtf = DataOf("{\\rtf1\\ansi{\\colortbl;\\red0\\green0\\blue255;}\\cf1\\fs32 T}");
  Bitmap b(40, 40);
  CGContextDrawTextBoxWithRTF(b.context(), ::CGRectMake(0, 0, 40, 40), rtf);
  const Ink ink = InkOf(b);
  ASSERT_GE(ink.top, 0);
  EXPECT_LT(ink.top, 10);  // at the top of the picture
  // Samples one row below the upper edge in the middle of the ink, where the bar of the T is solid
  // enough to show its colour.
  EXPECT_GT(b.at((ink.left + ink.right) / 2, ink.top + 1).b, 150);
  CFRelease(rtf);

  Bitmap none(10, 10);
  // Data that cannot be read as rich text draws nothing in either form.
  CFDataRef notRTF = DataOf("plain words");
  CGContextDrawTextBoxWithRTF(none.context(), ::CGRectMake(0, 0, 10, 10), notRTF);
  CGContextDrawTextBoxWithRTFD(none.context(), ::CGRectMake(0, 0, 10, 10), notRTF);
  EXPECT_EQ(none.paintedCount(), 0);
  CFRelease(notRTF);

  // A flattened package: a header, the text file's name, then its contents.
  std::string package("rtfd\0\0\0\0\3\0\0\0TXT.rtf", 19);
  package += "{\\rtf1 Selected text}";
  // The header string above is built with an explicit length of 19, as its zero bytes would
  // otherwise end it early.
  CFDataRef rtfd = DataOf(package);
  Bitmap plain(120, 30), selected(120, 30);
  CGContextDrawTextBoxWithRTFD(plain.context(), ::CGRectMake(0, 0, 120, 30), rtfd);
  // The range covers the eight letters of "Selected". Their background adds many painted pixels to
  // the same text, hence the margin of 50.
  CGContextDrawTextBoxWithRTFD(selected.context(), ::CGRectMake(0, 0, 120, 30), rtfd, CFRangeMake(0, 8));
  EXPECT_GT(plain.paintedCount(), 10);
  EXPECT_GT(selected.paintedCount(), plain.paintedCount() + 50);  // the selection's background
  CFRelease(rtfd);
}

}

// (A link at the path is replaced, never written through: the planted-link
// writes test tells.)
TEST(CGUtilitiesImages, SavesKeepTheFilesModeAttributesAndReferences) {
  const std::string folder = testsupport::MakeScratchFolder("images");
  CGImageRef image = MakeImage(2, 2, kGreen, kGreen);
  const std::string file = folder + "/kept.png";
  testsupport::WriteFile(file, "old");
  ::chmod(file.c_str(), 0600);
  // Some file systems take no user attributes. The later checks are skipped there instead of
  // failing.
  const bool attributes = ::setxattr(file.c_str(), "user.label", "7", 1, 0) == 0;
  // The second case captures this variable by reference and reads it when called, so the loop has
  // to fill it before each save.
  FSRef before;

  struct Case {
    const char *name;
    std::function<int32_t()> save;
  } cases[] = {
      {"path", [&] {
         CFStringRef path = Path(file);
         const int32_t result = CGImageSaveToFile(image, path);
         CFRelease(path);
         return result;
       }},
      {"reference", [&] { return CGImageSaveToFile(image, before); }},
  };
  for (const Case &c : cases) {
    // Puts old contents back so that each case replaces a file that was there before.
    testsupport::WriteFile(file, "old");
    ASSERT_EQ(FSPathMakeRefFromString(file, &before), noErr);
    ASSERT_EQ(c.save(), 0) << c.name;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mode of 0600 set above has to survive the save. A new file put in its place would
    // otherwise get the default permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << c.name;
    if (attributes) {
      char value[4] = {};
      EXPECT_EQ(::getxattr(file.c_str(), "user.label", value, sizeof value), 1) << c.name;
      EXPECT_EQ(value[0], '7') << c.name;
    }
    // A save through the reference keeps it naming the file.
    FSRef after;
    // The reference case goes on with the reference it had before the save, which must still lead
    // to the file. The path case looks the file up again.
    if (std::string(c.name) == "reference")
      after = before;
    else
      ASSERT_EQ(FSPathMakeRefFromString(file, &after), noErr);
    CGImageRef loaded = CGImageCreateWithFSRef(after);
    ASSERT_NE(loaded, nullptr) << c.name;
    EXPECT_EQ(ImagePixel(loaded, 1, 1), kGreen) << c.name;
    CGImageRelease(loaded);
  }

  // Nothing to encode: no file is made.
  FSRef folderRef;
  ASSERT_EQ(FSPathMakeRefFromString(folder, &folderRef), noErr);
  // An extension without an encoder answers -1, and the check below makes sure that no empty file
  // was created beforehand.
  EXPECT_EQ(CGImageSaveToFile(image, folderRef, CFSTR("made.gif")), -1);
  EXPECT_FALSE(std::filesystem::exists(folder + "/made.gif"));
  CGImageRelease(image);
}

TEST(CGUtilitiesImages, BlocksReadFromFilesDecodeAndEncodedBlocksWriteBack) {
  const std::string folder = testsupport::MakeScratchFolder("images");
  CGImageRef image = MakeImage(3, 3, kBlue, kRed);
  void *png = CGImageCopyBytes(image, CFSTR("public.png"));
  ASSERT_NE(png, nullptr);
  const std::string file = folder + "/block.png";
  // An empty file is made first, because a reference can only be made to something that exists.
  testsupport::WriteFile(file, "");
  FSRef ref;
  ASSERT_EQ(FSPathMakeRefFromString(file, &ref), noErr);
  // The write takes no length and relies on the size stored with the block, which the comparison
  // with GetPtrSize confirms.
  EXPECT_EQ(FSUtilities::FSWriteDataFork(ref, png), 0);
  EXPECT_EQ(std::filesystem::file_size(file), ToolboxAll::GetPtrSize(png));
  ToolboxAll::DisposePtr(png);
  // The block read from disk carries its length as well, so it can go straight to the decoder.
  void *read = FSUtilities::FSReadDataFork(ref);
  ASSERT_NE(read, nullptr);
  CGImageRef decoded = CGImageCreateWithBytes(read);
  ASSERT_NE(decoded, nullptr);
  // At height 3 the upper two rows are blue, so the first pixel must be blue.
  EXPECT_EQ(ImagePixel(decoded, 0, 0), kBlue);
  CGImageRelease(decoded);
  ToolboxAll::DisposePtr(read);
  CGImageRelease(image);
}
