/*
 * Sends a small image through an archiver, a saved file and a second archiver, and checks that it
 * is stored as PNG data and returns with the same size and pixels. The second archiver is then
 * given values that are no image, which must read as null.
 */
#include <gtest/gtest.h>

#include <string>

#include "../../Platform/CoreGraphics/PixelProbe.h"
#include "CGUtilities.h"
#include "TArchiverUnit.h"
#include "TestFolder.h"

namespace {

CGImageRef MakeImage() {
  Bitmap b(3, 2);
  CGContextSetRGBFillColor(b.context(), 1, 0, 0, 1);
  CGContextFillRect(b.context(), CGRectMake(0, 1, 3, 1));  // top row red
  CGContextSetRGBFillColor(b.context(), 0, 0, 1, 0.5);
  // Quartz counts y from the bottom, so y 0 is the lower row here; the pixel is read back below as
  // column 2, row 1 from the top.
  CGContextFillRect(b.context(), CGRectMake(2, 0, 1, 1));
  return CGBitmapContextCreateImage(b.context());
}

TEST(TArchiverImage, ImagesTravelAsPNGDataThroughTheFile) {
  const std::string path = testsupport::MakeScratchFolder("archiver") + "/images.plist";
  CFStringRef pathString = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  CGImageRef image = MakeImage();
  TArchiver *archive = TArchiver::Create();
  archive->SetImageValue("icon", image);
  archive->SetImageValue("missing", nullptr);  // nothing stored
  EXPECT_FALSE(archive->ContainsKey("missing"));
  ASSERT_TRUE(archive->IsDataValue("icon"));
  // The stored data is a PNG file.
  CFDataRef data = static_cast<CFDataRef>(archive->GetValue("icon"));
  ASSERT_GT(CFDataGetLength(data), 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)) + 1, 3), "PNG");
  ASSERT_EQ(archive->Save(pathString), 0);
  archive->Release();

  TArchiver *read = TArchiver::CreateWithPath(pathString);
  ASSERT_EQ(read->Load(), 0);
  CGImageRef copy = read->CopyImageValue("icon");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(CGImageGetWidth(copy), 3u);
  EXPECT_EQ(CGImageGetHeight(copy), 2u);
  EXPECT_EQ(ImagePixel(copy, 0, 0), kRed);
  const Pixel half = ImagePixel(copy, 2, 1);
  // Half alpha is 0.5 * 255 = 127.5, and blue premultiplied by it gives the same; the margin of 2
  // takes up rounding.
  EXPECT_NEAR(half.b, 128, 2);
  EXPECT_NEAR(half.a, 128, 2);
  EXPECT_EQ(ImagePixel(copy, 0, 1), kClear);
  CGImageRelease(copy);
  // Missing keys and values of another kind read nil.
  read->SetStringValue("text", "not an image");
  EXPECT_EQ(read->CopyImageValue("text"), nullptr);
  EXPECT_EQ(read->CopyImageValue("nothing"), nullptr);
  static const char junk[] = "junk";
  read->SetDataValue("junk", sizeof junk, junk);
  EXPECT_EQ(read->CopyImageValue("junk"), nullptr);
  read->Release();
  CGImageRelease(image);
  CFRelease(pathString);
}

}
