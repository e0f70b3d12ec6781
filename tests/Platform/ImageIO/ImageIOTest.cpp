/*
 * Checks reading and writing of images by sending small pictures through the ImageIO functions and
 * comparing the pixels that come back. Most tests draw into a Bitmap, turn it into bytes of a
 * named type with Encode, and read it back with Decode, or with ImageAtPath when a file is
 * involved. Two tests use Qt's own conversions as the reference for premultiplied colour. Other
 * tests feed in damaged, oversized or misleading input and expect null instead of an image.
 * References are counted by hand: the caller releases what the helpers return.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "../CoreGraphics/PixelProbe.h"
#include "TestFolder.h"

namespace {

// A 3x2 image: red, green, transparent on top; blue, white, half-transparent black below.
CGImageRef MakeSample() {
  Bitmap b(3, 2);
  CGContextRef c = b.context();
  // CoreGraphics counts y from the bottom, so the row is flipped: in this bitmap two rows high,
  // row 0 from the top is y = 1.
  auto fill = [&](int x, int rowFromTop, CGFloat r, CGFloat g, CGFloat bl, CGFloat a) {
    CGContextSetRGBFillColor(c, r, g, bl, a);
    CGContextFillRect(c, CGRectMake(x, 1 - rowFromTop, 1, 1));
  };
  // The pixel at column 2 of the top row is never filled; it stays transparent as the new bitmap
  // left it.
  fill(0, 0, 1, 0, 0, 1);
  fill(1, 0, 0, 1, 0, 1);
  fill(0, 1, 0, 0, 1, 1);
  fill(1, 1, 1, 1, 1, 1);
  fill(2, 1, 0, 0, 0, 0.5);
  return CGBitmapContextCreateImage(c);
}

// Returns the finished bytes, which the caller releases, or null when the type has no writer or
// finalizing fails.
CFDataRef Encode(CGImageRef image, const char *type) {
  CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
  CFStringRef t = CFStringCreateWithCString(nullptr, type, kCFStringEncodingUTF8);
  CGImageDestinationRef destination = CGImageDestinationCreateWithData(data, t, 1, nullptr);
  CFRelease(t);
  bool ok = false;
  // A type that cannot be written gives no destination; ok then stays false and the empty buffer
  // is released below.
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

// Returns the first image, which the caller releases, or null when there is none. The type is
// written only if the source recognises the data, so otherwise the caller's string keeps its old
// value.
CGImageRef Decode(CFDataRef data, std::string *type = nullptr) {
  CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
  if (!source) return nullptr;
  if (type && CGImageSourceGetType(source)) {
    char text[64];
    CFStringGetCString(CGImageSourceGetType(source), text, sizeof text, kCFStringEncodingUTF8);
    *type = text;
  }
  CGImageRef image = CGImageSourceGetCount(source) > 0 ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
  // The image is used after this point, so it must not depend on the caller keeping the source.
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
    // ImagePixel counts rows from the top, like the fill helper in MakeSample, so (0, 1) is the
    // blue pixel at the lower left.
    EXPECT_EQ(ImagePixel(image, 0, 0), kRed) << type;
    EXPECT_EQ(ImagePixel(image, 1, 0), kGreen) << type;
    EXPECT_EQ(ImagePixel(image, 0, 1), kBlue) << type;
    EXPECT_EQ(ImagePixel(image, 2, 0), kClear) << type;
    // Half of 255 is 127.5, so the stored alpha depends on rounding and gets a small tolerance.
    EXPECT_NEAR(ImagePixel(image, 2, 1).a, 128, 2) << type;
    EXPECT_EQ(CGImageGetAlphaInfo(image), kCGImageAlphaPremultipliedLast) << type;
    CGImageRelease(image);
    CFRelease(data);
  }
  CGImageRelease(sample);
}

// Every colour value at every alpha, and opaque pictures, decode to the
// premultiplied pixels the toolkit's own conversion gives.
TEST(ImageIO, DecodedPicturesArePremultipliedAsTheToolkitDoes) {
  // Alpha is the row number, so row 0 is fully transparent and row 255 opaque, while red and green
  // run in opposite directions along each row.
  QImage all(256, 256, QImage::Format_ARGB32);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) all.setPixel(x, y, qRgba(x, 255 - x, (x * 7 + y) & 255, y));
  // This format has no alpha channel, which covers pictures that need no premultiplying.
  QImage opaque(64, 32, QImage::Format_RGB32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) opaque.setPixel(x, y, qRgb(x * 4, y * 8, 200));
  for (const QImage &picture : {all, opaque}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The file is written by Qt, so a difference found below comes from reading or drawing, not
    // from this library's own writer.
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.constData()), bytes.size());
    CGImageRef image = Decode(data);
    ASSERT_NE(image, nullptr);
    const QImage expected = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Bitmap drawn(picture.width(), picture.height());
    // Drawn at exactly its own size, so no scaling blends neighbouring pixels before the
    // comparison.
    CGContextDrawImage(drawn.context(), CGRectMake(0, 0, picture.width(), picture.height()), image);
    // Counted, not asserted one by one: a systematic error in the larger picture would otherwise
    // print up to 65536 failures.
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const Pixel p = drawn.at(x, y);
        const QRgb e = expected.pixel(x, y);
        if (p.r != qRed(e) || p.g != qGreen(e) || p.b != qBlue(e) || p.a != qAlpha(e)) ++differing;
      }
    EXPECT_EQ(differing, 0) << picture.width() << "x" << picture.height();
    CGImageRelease(image);
    CFRelease(data);
  }
}

// Premultiplied pixels, every colour value at every alpha, are written as
// the straight ones the toolkit's own conversion gives.
TEST(ImageIO, PngFilesHoldTheStraightColoursOfPremultipliedPixels) {
  constexpr int kSide = 256;
  std::vector<UInt8> rgba(size_t(kSide) * kSide * 4);
  QImage premultiplied(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Each colour is scaled by alpha and so never exceeds it, as premultiplied pixels require.
      // For x = 200 and alpha 100, red is 200 * 100 / 255 = 78, green 55 * 100 / 255 = 21 and blue
      // 120 * 100 / 255 = 47.
      const int alpha = y, red = x * alpha / 255, green = (255 - x) * alpha / 255, blue = ((x * 7) & 255) * alpha / 255;
      UInt8 *p = &rgba[(size_t(y) * kSide + x) * 4];
      p[0] = UInt8(red), p[1] = UInt8(green), p[2] = UInt8(blue), p[3] = UInt8(alpha);
      // In this format setPixel stores the value as given, so the Qt image and the byte array hold
      // the same premultiplied pixels.
      premultiplied.setPixel(x, y, qRgba(red, green, blue, alpha));
    }
  CFDataRef pixels = CFDataCreate(nullptr, rgba.data(), CFIndex(rgba.size()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(pixels);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(kSide, kSide, 8, 32, kSide * 4, space, kCGImageAlphaPremultipliedLast, provider,
                                   nullptr, false, kCGRenderingIntentDefault);
  // The image keeps what it needs of the colour space and the provider, and the provider keeps the
  // data, so the local references can go.
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  CFRelease(pixels);
  ASSERT_NE(image, nullptr);
  CFDataRef png = Encode(image, "public.png");
  CGImageRelease(image);
  ASSERT_NE(png, nullptr);
  // fromRawData does not copy the bytes, so png must stay alive until the picture has been
  // decoded; it is released at the end of the test.
  const QImage written = QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char *>(CFDataGetBytePtr(png)),
                                                                  qsizetype(CFDataGetLength(png))))
                             .convertToFormat(QImage::Format_ARGB32);
  // Premultiplying loses precision, so the starting colours are no valid reference. A red of 200
  // at alpha 100 was stored as 78 and comes back as about 199; what counts is that both
  // conversions round alike.
  const QImage expected = premultiplied.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(written.size(), expected.size());
  int differing = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) differing += written.pixel(x, y) != expected.pixel(x, y);
  EXPECT_EQ(differing, 0);
  CFRelease(png);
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
  // Row 4 lies in the red half, rows 0 to 15 from the top, and row 28 in the clear half, so this
  // also catches an image written upside down.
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
  // The lower half is filled as well, so the whole picture is opaque and nothing depends on how a
  // format without alpha treats clear pixels.
  CGContextSetRGBFillColor(b.context(), 0, 0, 1, 1);
  CGContextFillRect(b.context(), CGRectMake(0, 0, 16, 8));
  CGImageRef image = CGBitmapContextCreateImage(b.context());
  for (const char *type : {"public.jpeg", "com.microsoft.bmp"}) {
    CFDataRef data = Encode(image, type);
    ASSERT_NE(data, nullptr) << type;
    CGImageRef decoded = Decode(data);
    ASSERT_NE(decoded, nullptr) << type;
    // JPEG is lossy, hence the tolerance of 12. The rows probed, 2 and 13, keep away from the edge
    // between the colours at row 8, where compression smears most.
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
  // Unrecognised bytes still give a source, but one with no images and no type. This is why Decode
  // and ImageAtPath ask for the count before they ask for an image.
  CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(CGImageSourceGetCount(source), 0u);
  EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 0, nullptr), nullptr);
  EXPECT_EQ(CGImageSourceGetType(source), nullptr);
  CFRelease(source);
  CFRelease(data);

  CGImageRef sample = MakeSample();
  EXPECT_EQ(Encode(sample, "com.compuserve.gif"), nullptr);  // no GIF writer
  // A type that is no image format is refused in the same way as an image format without a writer.
  EXPECT_EQ(Encode(sample, "public.text"), nullptr);
  CGImageRelease(sample);
  CFArrayRef types = CGImageDestinationCopyTypeIdentifiers();
  // The tests here write five types: PNG, TIFF, ICNS, JPEG and BMP. The list must have at least
  // that many entries and may grow.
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
  // The file is written by this call; adding the image alone does not promise anything on disk.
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
  // Exactly one entry may remain: a temporary file left beside the output by either attempt would
  // raise the count.
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) (void)entry, ++files;
  EXPECT_EQ(files, 1);
  // A folder that does not exist refuses the write.
  const std::string missing = folder + "/none/out.png";
  CFURLRef bad = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(missing.c_str()),
                                                         CFIndex(missing.size()), false);
  // Creating the destination succeeds even though the folder is missing; the failure shows only
  // when it is finalized.
  destination = CGImageDestinationCreateWithURL(bad, CFSTR("public.png"), 1, nullptr);
  ASSERT_NE(destination, nullptr);
  CGImageDestinationAddImage(destination, sample, nullptr);
  EXPECT_FALSE(CGImageDestinationFinalize(destination));
  CFRelease(destination);
  // Reading behaves differently from writing here: a file that cannot be opened gives no source at
  // all.
  EXPECT_EQ(CGImageSourceCreateWithURL(bad, nullptr), nullptr);
  CFRelease(bad);
  CFRelease(url);
  CGImageRelease(sample);
}

}

namespace {

// The CRC-32 that PNG chunks carry, computed bit by bit without a table. The start value of all
// ones and the final inversion belong to the definition; without them a decoder would reject the
// chunks as damaged.
uint32_t Crc32(const std::string &bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // Subtracting the low bit from zero gives all ones when it is set and zero otherwise, so the
    // polynomial is mixed in only when the bit shifted out is 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores its integers with the highest byte first: 100000, which is 0x000186A0, becomes the
// bytes 00 01 86 A0.
std::string BigEndian(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Expects the four-letter type followed by the data. The length field counts the data alone, hence
// the minus 4, while the checksum covers the type as well. "IEND" on its own gives a length of 0.
std::string Chunk(const std::string &typeAndData) {
  return BigEndian(uint32_t(typeAndData.size() - 4)) + typeAndData + BigEndian(Crc32(typeAndData));
}

// A well-formed PNG that declares a size of width by height: its few bytes
// of compressed data would inflate to the whole image.
std::string PngDeclaring(uint32_t width, uint32_t height) {
  // The five bytes after the size are bit depth 8, colour type 6 (RGBA), and zero for compression,
  // filter and interlace. Their count is passed explicitly because a zero byte would otherwise end
  // the string.
  const std::string header = "IHDR" + BigEndian(width) + BigEndian(height) + std::string("\x08\x06\0\0\0", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk(header) +
         Chunk("IDAT" + std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + Chunk("IEND");
}

// Gives null both when no source can be made for the path and when the source holds no image, so
// callers cannot tell the two apart. The caller releases the image.
CGImageRef ImageAtPath(const std::string &path) {
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                         CFIndex(path.size()), false);
  CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
  CFRelease(url);
  if (!source) return nullptr;
  CGImageRef image = CGImageSourceGetCount(source) ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
  CFRelease(source);
  return image;
}

}

TEST(ImageIO, HostileFilesAreRefusedWithoutReadingOnOrWaiting) {
  const std::string folder = testsupport::MakeScratchFolder("hostile");
  CGImageRef sample = MakeSample();
  CFDataRef png = Encode(sample, "public.png");
  ASSERT_NE(png, nullptr);
  const std::string good(reinterpret_cast<const char *>(CFDataGetBytePtr(png)), size_t(CFDataGetLength(png)));
  CFRelease(png);
  CGImageRelease(sample);

  testsupport::WriteFile(folder + "/good.png", good);
  // The control case: the unchanged bytes do decode, so the refusals of files derived from them
  // come from what was altered.
  CGImageRef image = ImageAtPath(folder + "/good.png");
  EXPECT_NE(image, nullptr);
  CGImageRelease(image);

  // A gigabyte that claims to be an image: refused by its size, not read.
  const std::string huge = folder + "/huge.png";
  testsupport::WriteFile(huge, good);
  // Extends the file to 2 to the 30th bytes. The valid PNG still stands at its start, so the
  // contents alone give no reason to refuse it.
  ASSERT_EQ(::truncate(huge.c_str(), off_t(1) << 30), 0);
  testsupport::WriteFile(folder + "/text.png", std::string(4096, 'x'));
  testsupport::WriteFile(folder + "/truncated.png", good.substr(0, good.size() / 2));
  // At four bytes a pixel this size would need 40 billion bytes once decoded, though the file
  // itself is tiny.
  testsupport::WriteFile(folder + "/bomb.png", PngDeclaring(100000, 100000));
  std::filesystem::create_directory(folder + "/folder.png");
  for (const char *name : {"huge.png", "text.png", "truncated.png", "bomb.png", "folder.png", "missing.png"})
    EXPECT_EQ(ImageAtPath(folder + "/" + name), nullptr) << name;

  // A pipe named like an image is refused at once, never waited on.
  const std::string fifo = folder + "/pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
  // read therefore runs on its own thread, where a hang can be noticed after 20 seconds.
  auto read = std::async(std::launch::async, [&] { return ImageAtPath(fifo); });
  if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the read waits on the pipe";
    // Opening the writing end and closing it lets a blocked reader go on and meet the end of the
    // data; otherwise the get() below would hang the whole run. Without blocking, the open fails
    // if nobody is reading, hence the check of the descriptor.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  EXPECT_EQ(read.get(), nullptr);

  // The same limits hold for bytes in memory.
  const std::string bomb = PngDeclaring(100000, 100000);
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bomb.data()), CFIndex(bomb.size()));
  CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
  // Data in memory does give a source; the refusal comes when the image is asked for.
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(CGImageSourceCreateImageAtIndex(source, 0, nullptr), nullptr);
  CFRelease(source);
  CFRelease(data);
}

// Application icons drawn as SVG documents are read, at a size fit for the
// largest icons; a document that names a file or page outside itself is
// not drawn (the renderer would load what it names).
TEST(ImageIO, SVGIconsAreDrawnAtIconSizeAndLoadNothingTheyName) {
  const std::string folder = testsupport::MakeScratchFolder("svg");
  const std::string square = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\">"
                             "<rect width=\"48\" height=\"48\" fill=\"#ff0000\"/></svg>\n";
  const std::string wide = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"32\">"
                           "<rect width=\"64\" height=\"32\" fill=\"#0000ff\"/></svg>\n";
  // The reference is written with spaces around the equals sign and in single quotes, so the check
  // must not rest on one spelling of the attribute.
  const std::string linked = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                             "width=\"48\" height=\"48\"><image xlink:href = 'file:///etc/secret.png' width=\"48\" "
                             "height=\"48\"/></svg>\n";
  // This one uses the same attribute but points to an element of the same document, so it must
  // still be drawn: not every link is a reason to refuse.
  const std::string inside = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                             "width=\"48\" height=\"48\"><defs><rect id=\"r\" width=\"48\" height=\"48\" "
                             "fill=\"#ff0000\"/></defs><use xlink:href=\"#r\"/></svg>\n";
  // The longer side is drawn at 256 and the shape is kept: 64 by 32 is scaled by 4 to 256 by 128.
  // A byte order mark, an XML declaration and a comment may come before the root element, but XML
  // with another root is no picture.
  const struct {
    const char *name;
    std::string bytes;
    int width, height;  // 0: not drawn
  } rows[] = {
      {"plain.svg", square, 256, 256},
      {"declared.svg", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- an icon -->\n" + square, 256, 256},
      {"wide.svg", wide, 256, 128},
      {"inside.svg", inside, 256, 256},
      {"linked.svg", linked, 0, 0},
      {"plist.svg", "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict/></plist>\n", 0, 0},
  };
  for (const auto &row : rows) {
    testsupport::WriteFile(folder + "/" + row.name, row.bytes);
    CGImageRef image = ImageAtPath(folder + "/" + row.name);
    if (row.width == 0) {
      EXPECT_EQ(image, nullptr) << row.name;
      // The check above does not end the test, so an image that was returned against expectation
      // still has to be released.
      CGImageRelease(image);
      continue;
    }
    ASSERT_NE(image, nullptr) << row.name;
    EXPECT_EQ(CGImageGetWidth(image), size_t(row.width)) << row.name;
    EXPECT_EQ(CGImageGetHeight(image), size_t(row.height)) << row.name;
    // The centre is covered by the filled rectangle in each drawn row. The name is compared as a
    // std::string because two char pointers would be compared by address.
    EXPECT_EQ(ImagePixel(image, row.width / 2, row.height / 2), row.name == std::string("wide.svg") ? kBlue : kRed)
        << row.name;
    CGImageRelease(image);
  }
}

#include <ImageIO/CGImageSource.h>

#include <memory>

#include "RunLoopSteps.h"

// A picture read for a place comes with a copy stretched to the place only
// when it is at least as wide as asked: one drawn at its own size (tiled)
// costs no stretched copy of the place's size.
TEST(ImageIO, APictureOfAFileIsStretchedOverThePlaceOnlyFromTheWidthAsked) {
  const std::string folder = testsupport::MakeScratchFolder("stretch");
  // The limit is inclusive: a picture 100 wide is stretched when 100 is asked, one 40 wide is not.
  // A stretchFrom of 0 means no stretched copy at all, not one for every width.
  const struct {
    int width, height;
    size_t stretchFrom;
    bool stretched;
  } rows[] = {
      {40, 20, 100, false}, {100, 50, 100, true}, {400, 200, 100, true}, {400, 200, 0, false},
  };
  for (const auto &row : rows) {
    const std::string what = std::to_string(row.width) + " wide, from " + std::to_string(row.stretchFrom);
    Bitmap bitmap(row.width, row.height);
    CGContextSetRGBFillColor(bitmap.context(), 1, 0, 0, 1);
    CGContextFillRect(bitmap.context(), CGRectMake(0, 0, row.width, row.height));
    CGImageRef image = CGBitmapContextCreateImage(bitmap.context());
    CFDataRef png = Encode(image, "public.png");
    CGImageRelease(image);
    ASSERT_NE(png, nullptr);
    // Named by width, so the two rows that are 400 wide write the same file one after the other,
    // with the same picture.
    const std::string path = folder + "/" + std::to_string(row.width) + ".png";
    testsupport::WriteFile(path, std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(png)),
                                             size_t(CFDataGetLength(png))));
    CFRelease(png);
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                           CFIndex(path.size()), false);
    struct Outcome {
      bool answered = false, picture = false;
      size_t stretchedWidth = 0, stretchedHeight = 0;
    };
    // Shared with the callback, not kept on the stack: if the wait below gives up and the test
    // returns, a late answer still writes into a living object.
    auto outcome = std::make_shared<Outcome>();
    // The place is 300 by 150, so a stretched copy has that size whatever the picture's own: the
    // one 100 wide is enlarged, the one 400 wide shrunk.
    CGImageSourceCreatePictureOfFileInBackground(url, 1 << 20, CGSizeMake(300, 150), 1024, row.stretchFrom,
                                                 [outcome](const CGPictureOfFile &result) {
                                                   outcome->answered = true;
                                                   outcome->picture = result.picture != nullptr;
                                                   // Only the sizes are noted, so no image has to be
                                                   // kept past the callback. A missing copy is expected
                                                   // to read as 0 by 0.
                                                   outcome->stretchedWidth = CGImageGetWidth(result.stretched);
                                                   outcome->stretchedHeight = CGImageGetHeight(result.stretched);
                                                 });
    CFRelease(url);
    // The answer arrives later, so events and the run loop must be served while waiting. The
    // assertion is fatal because the values below mean nothing without an answer.
    ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([&] { return outcome->answered; })) << what;
    EXPECT_TRUE(outcome->picture) << what;
    EXPECT_EQ(outcome->stretchedWidth, row.stretched ? 300u : 0u) << what;
    EXPECT_EQ(outcome->stretchedHeight, row.stretched ? 150u : 0u) << what;
  }
}
