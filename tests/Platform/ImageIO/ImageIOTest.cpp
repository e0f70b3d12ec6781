#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>
#include <gtest/gtest.h>

#include <string>

#include "../CoreGraphics/PixelProbe.h"

namespace {

// A 3x2 image: red, green, transparent on top; blue, white, half-transparent black below.
CGImageRef MakeSample() {
  Bitmap b(3, 2);
  CGContextRef c = b.context();
  auto fill = [&](int x, int rowFromTop, CGFloat r, CGFloat g, CGFloat bl, CGFloat a) {
    CGContextSetRGBFillColor(c, r, g, bl, a);
    CGContextFillRect(c, CGRectMake(x, 1 - rowFromTop, 1, 1));
  };
  fill(0, 0, 1, 0, 0, 1);
  fill(1, 0, 0, 1, 0, 1);
  fill(0, 1, 0, 0, 1, 1);
  fill(1, 1, 1, 1, 1, 1);
  fill(2, 1, 0, 0, 0, 0.5);
  return CGBitmapContextCreateImage(c);
}

CFDataRef Encode(CGImageRef image, const char *type) {
  CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
  CFStringRef t = CFStringCreateWithCString(nullptr, type, kCFStringEncodingUTF8);
  CGImageDestinationRef destination = CGImageDestinationCreateWithData(data, t, 1, nullptr);
  CFRelease(t);
  bool ok = false;
  if (destination) {
    CGImageDestinationAddImage(destination, image, nullptr);
    ok = CGImageDestinationFinalize(destination);
    CFRelease(destination);
  }
  if (!ok) {
    CFRelease(data);
    return nullptr;
  }
  return data;
}

CGImageRef Decode(CFDataRef data, std::string *type = nullptr) {
  CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
  if (!source) return nullptr;
  if (type && CGImageSourceGetType(source)) {
    char text[64];
    CFStringGetCString(CGImageSourceGetType(source), text, sizeof text, kCFStringEncodingUTF8);
    *type = text;
  }
  CGImageRef image = CGImageSourceGetCount(source) > 0 ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
  CFRelease(source);
  return image;
}

TEST(ImageIO, LosslessFormatsRoundTripPixelsAndAlpha) {
  CGImageRef sample = MakeSample();
  for (const char *type : {"public.png", "public.tiff"}) {
    CFDataRef data = Encode(sample, type);
    ASSERT_NE(data, nullptr) << type;
    std::string decodedType;
    CGImageRef image = Decode(data, &decodedType);
    ASSERT_NE(image, nullptr) << type;
    EXPECT_EQ(decodedType, type);
    EXPECT_EQ(CGImageGetWidth(image), 3u) << type;
    EXPECT_EQ(ImagePixel(image, 0, 0), kRed) << type;
    EXPECT_EQ(ImagePixel(image, 1, 0), kGreen) << type;
    EXPECT_EQ(ImagePixel(image, 0, 1), kBlue) << type;
    EXPECT_EQ(ImagePixel(image, 2, 0), kClear) << type;
    EXPECT_NEAR(ImagePixel(image, 2, 1).a, 128, 2) << type;
    EXPECT_EQ(CGImageGetAlphaInfo(image), kCGImageAlphaPremultipliedLast) << type;
    CGImageRelease(image);
    CFRelease(data);
  }
  CGImageRelease(sample);
}

TEST(ImageIO, IconFilesHoldTheImageAtAnIconSize) {
  Bitmap b(32, 32);
  CGContextSetRGBFillColor(b.context(), 1, 0, 0, 1);
  CGContextFillRect(b.context(), CGRectMake(0, 16, 32, 16));  // top half red, bottom clear
  CGImageRef image = CGBitmapContextCreateImage(b.context());
  CFDataRef data = Encode(image, "com.apple.icns");
  ASSERT_NE(data, nullptr);
  std::string type;
  CGImageRef decoded = Decode(data, &type);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(type, "com.apple.icns");
  EXPECT_EQ(CGImageGetWidth(decoded), 32u);
  EXPECT_EQ(ImagePixel(decoded, 16, 4), kRed);
  EXPECT_EQ(ImagePixel(decoded, 16, 28).a, 0);
  CGImageRelease(decoded);
  CFRelease(data);
  CGImageRelease(image);
}

TEST(ImageIO, JpegAndBmpKeepTheColoursWithoutAlpha) {
  Bitmap b(16, 16);
  CGContextSetRGBFillColor(b.context(), 1, 0, 0, 1);
  CGContextFillRect(b.context(), CGRectMake(0, 8, 16, 8));  // top half red
  CGContextSetRGBFillColor(b.context(), 0, 0, 1, 1);
  CGContextFillRect(b.context(), CGRectMake(0, 0, 16, 8));
  CGImageRef image = CGBitmapContextCreateImage(b.context());
  for (const char *type : {"public.jpeg", "com.microsoft.bmp"}) {
    CFDataRef data = Encode(image, type);
    ASSERT_NE(data, nullptr) << type;
    CGImageRef decoded = Decode(data);
    ASSERT_NE(decoded, nullptr) << type;
    EXPECT_TRUE(Near(ImagePixel(decoded, 4, 2), kRed, 12)) << type << ImagePixel(decoded, 4, 2);
    EXPECT_TRUE(Near(ImagePixel(decoded, 4, 13), kBlue, 12)) << type;
    EXPECT_EQ(CGImageGetAlphaInfo(decoded), kCGImageAlphaNoneSkipLast) << type;
    CGImageRelease(decoded);
    CFRelease(data);
  }
  CGImageRelease(image);
}

TEST(ImageIO, GifIsReadAndUnknownDataOrTypesAreRefused) {
  // A 1x1 GIF whose only pixel is colour 0 of its table (red).
  static const UInt8 gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
                              0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
  CFDataRef data = CFDataCreate(nullptr, gif, sizeof gif);
  std::string type;
  CGImageRef image = Decode(data, &type);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(type, "com.compuserve.gif");
  EXPECT_EQ(ImagePixel(image, 0, 0), kRed);
  CGImageRelease(image);
  CFRelease(data);

  static const UInt8 junk[] = {1, 2, 3, 4, 5};
  data = CFDataCreate(nullptr, junk, sizeof junk);
  CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(CGImageSourceGetCount(source), 0u);
  EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 0, nullptr), nullptr);
  EXPECT_EQ(CGImageSourceGetType(source), nullptr);
  CFRelease(source);
  CFRelease(data);

  CGImageRef sample = MakeSample();
  EXPECT_EQ(Encode(sample, "com.compuserve.gif"), nullptr);  // no GIF writer
  EXPECT_EQ(Encode(sample, "public.text"), nullptr);
  CGImageRelease(sample);
  CFArrayRef types = CGImageDestinationCopyTypeIdentifiers();
  EXPECT_GE(CFArrayGetCount(types), 5);
  CFRelease(types);
}

}

#include <filesystem>

#include "TestFolder.h"

namespace {

TEST(ImageIO, FilesAreWrittenWholeOrNotAtAll) {
  const std::string folder = testsupport::MakeScratchFolder("imageio");
  const std::string path = folder + "/out.png";
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                         CFIndex(path.size()), false);
  CGImageRef sample = MakeSample();
  CGImageDestinationRef destination = CGImageDestinationCreateWithURL(url, CFSTR("public.png"), 1, nullptr);
  ASSERT_NE(destination, nullptr);
  CGImageDestinationAddImage(destination, sample, nullptr);
  EXPECT_TRUE(CGImageDestinationFinalize(destination));
  CFRelease(destination);
  CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
  ASSERT_NE(source, nullptr);
  CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ImagePixel(image, 1, 0), kGreen);
  CGImageRelease(image);
  CFRelease(source);
  // Nothing added: nothing written, the old file stays.
  destination = CGImageDestinationCreateWithURL(url, CFSTR("public.png"), 1, nullptr);
  EXPECT_FALSE(CGImageDestinationFinalize(destination));
  CFRelease(destination);
  EXPECT_TRUE(std::filesystem::exists(path));
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) (void)entry, ++files;
  EXPECT_EQ(files, 1);
  // A folder that does not exist refuses the write.
  const std::string missing = folder + "/none/out.png";
  CFURLRef bad = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(missing.c_str()),
                                                         CFIndex(missing.size()), false);
  destination = CGImageDestinationCreateWithURL(bad, CFSTR("public.png"), 1, nullptr);
  ASSERT_NE(destination, nullptr);
  CGImageDestinationAddImage(destination, sample, nullptr);
  EXPECT_FALSE(CGImageDestinationFinalize(destination));
  CFRelease(destination);
  EXPECT_EQ(CGImageSourceCreateWithURL(bad, nullptr), nullptr);
  CFRelease(bad);
  CFRelease(url);
  CGImageRelease(sample);
}

}
