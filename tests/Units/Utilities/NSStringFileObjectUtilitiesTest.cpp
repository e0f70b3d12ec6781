/*
 * Checks functions that treat a path string as a file: its type, its kind, its links, its
 * references and its icon. Type questions look at the extension alone, while kind, alias and
 * reference questions go to the disk, so those tests first build a scratch folder with a package,
 * a working link and a broken one. The icon test draws the returned image into a bitmap of its own
 * and reads single pixels, then replaces the icon file to see that a kept image is not served in
 * its place.
 */
#include "NSStringFileObjectUtilities.h"

#include <AppKit/NSImage.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <vector>

#include "TestFolder.h"

namespace fs = std::filesystem;
using namespace NSStringFileObjectUtilities;

namespace {
NSString *P(const std::string &path) { return NSString::stringWithUTF8String(path.c_str()); }
}

TEST(PathsAsFiles, TypesByExtensionOnly) {
  EXPECT_TRUE(conformsToUTIdentifier(NSSTR("/nowhere/picture.png"), NSSTR("public.image")));
  // The folder exists on disk, yet it has no extension and so does not count as public.folder.
  EXPECT_FALSE(conformsToUTIdentifier(P(testsupport::MakeScratchFolder("noext")), NSSTR("public.folder")));
  NSArray *none = NSArray::array();
  // With an empty list "match all" is true, since nothing fails to match, and "match any" is
  // false, since nothing matches.
  EXPECT_TRUE(conformsToUTIdentifiersMatchAll(NSSTR("a.png"), none, true));
  EXPECT_FALSE(conformsToUTIdentifiersMatchAll(NSSTR("a.png"), none, false));
  NSArray *two = NSArray::arrayWithObjects({NSSTR("public.image"), NSSTR("public.text")});
  EXPECT_FALSE(conformsToUTIdentifiersMatchAll(NSSTR("a.png"), two, true));
  EXPECT_TRUE(conformsToUTIdentifiersMatchAll(NSSTR("a.png"), two, false));
}

TEST(PathsAsFiles, KindsAliasesAndReferences) {
  const std::string root = testsupport::MakeScratchFolder("pathfiles");
  fs::create_directories(root + "/Tool.app/Contents");
  fs::create_symlink(root + "/gone", root + "/broken");
  fs::create_symlink(root + "/Tool.app", root + "/link");
  EXPECT_TRUE(isDirectory(P(root + "/Tool.app")));
  // A package is a directory on disk but not a folder, so a caller that wants both must ask
  // isDirectory.
  EXPECT_FALSE(isFolder(P(root + "/Tool.app")));
  EXPECT_TRUE(isPackage(P(root + "/Tool.app")));
  // A link whose target does not exist resolves to its own path, not to null or to the missing
  // target.
  EXPECT_EQ(std::string(pathWithResolvedAlias(P(root + "/broken"))->UTF8String()), root + "/broken");
  EXPECT_EQ(std::string(pathWithResolvedAlias(P(root + "/link"))->UTF8String()), root + "/Tool.app");
  EXPECT_TRUE(isAlias(P(root + "/link")));

  const FSRef missing = fsRef(P(root + "/missing"));
  const FSRef zero{};
  // A missing path gives an all-zero reference, and further down that reference turns into a null
  // string.
  EXPECT_EQ(std::memcmp(&missing, &zero, sizeof zero), 0);
  EXPECT_FALSE(isAlias(P(root + "/missing")));
  EXPECT_FALSE(isFound(P(root + "/missing")));
  EXPECT_EQ(fileImagePath(P(root + "/missing"), 32), nullptr);
  EXPECT_EQ(fileImage(P(root + "/missing"), 32), nullptr);
  EXPECT_EQ(stringWithFSRef(missing), nullptr);
  EXPECT_EQ(std::string(stringWithFSObjectName(fsRef(P(root + "/Tool.app")))->UTF8String()), "Tool.app");

  // Hiding the extension of an item that does not exist yet does nothing.
  setExtensionHidden(P(root + "/later.txt"), true);
  testsupport::WriteFile(root + "/later.txt", "");
  EXPECT_FALSE(isExtensionHidden(P(root + "/later.txt")));
}

// The icon as an image of the asked size, fitted on a clear background.
TEST(PathsAsFiles, FileImageIsTheIconAtTheSize) {
  const std::string root = testsupport::MakeScratchFolder("fileimage");
  fs::create_directories(root + "/Wide.app/Contents/Resources");
  testsupport::WriteFile(root + "/Wide.app/Contents/Info.plist",
                         "<plist><dict><key>CFBundleIconFile</key><string>wide.png</string></dict></plist>");
  // The icon is twice as wide as it is high. Fitted into a 16 by 16 square it covers 16 by 8,
  // which leaves 4 clear rows above it and 4 below.
  QImage wide(64, 32, QImage::Format_ARGB32);
  wide.fill(Qt::red);
  ASSERT_TRUE(wide.save(QString::fromStdString(root + "/Wide.app/Contents/Resources/wide.png")));
  NSImage *image = fileImage(P(root + "/Wide.app"), 16);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size().width, 16);
  EXPECT_EQ(image->size().height, 16);
  CGImageRef bitmap = image->CGImageForProposedRect(nullptr, nullptr, nullptr);
  ASSERT_NE(bitmap, nullptr);
  // The bitmap's own size is used from here on, because an image of 16 points may hold a different
  // number of pixels.
  const size_t width = CGImageGetWidth(bitmap), height = CGImageGetHeight(bitmap);
  // The vector starts out zeroed, so a pixel that the image does not cover keeps alpha 0.
  std::vector<uint8_t> pixels(width * height * 4);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), width, height, 8, width * 4, space,
                                               kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(width), CGFloat(height)), bitmap);
  CGContextRelease(context);
  // Pixels are stored as red, green, blue, alpha, hence the offset of 3. The lambda refers to the
  // buffer and does not copy it.
  auto alpha = [&](size_t x, size_t y) { return pixels[(y * width + x) * 4 + 3]; };
  EXPECT_EQ(alpha(width / 2, height / 2), 255) << "the icon in the middle";
  EXPECT_EQ(alpha(width / 2, 0), 0) << "clear above and below the wide icon";
  EXPECT_EQ(pixels[(height / 2 * width + width / 2) * 4], 255) << "red";

  // Decoded icons are kept: the same image at another size is another
  // image, and a changed image file is read again.
  EXPECT_EQ(fileImage(P(root + "/Wide.app"), 32)->size().width, 32);
  wide.fill(Qt::blue);
  ASSERT_TRUE(wide.save(QString::fromStdString(root + "/Wide.app/Contents/Resources/wide.png")));
  // Leaves the access time alone and sets the modification time 10 seconds ahead, since both saves
  // may fall so close together that their times would not differ.
  const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root + "/Wide.app/Contents/Resources/wide.png").c_str(), later, 0), 0);
  CGImageRef blue = fileImage(P(root + "/Wide.app"), 16)->CGImageForProposedRect(nullptr, nullptr, nullptr);
  ASSERT_NE(blue, nullptr);
  // The buffer was sized for the first bitmap, so the second must have the same width before it is
  // drawn into it.
  ASSERT_EQ(CGImageGetWidth(blue), width);
  space = CGColorSpaceCreateDeviceRGB();
  context = CGBitmapContextCreate(pixels.data(), width, height, 8, width * 4, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  // The buffer still holds the red icon; without clearing it, old pixels could pass for newly
  // drawn ones.
  CGContextClearRect(context, CGRectMake(0, 0, CGFloat(width), CGFloat(height)));
  CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(width), CGFloat(height)), blue);
  CGContextRelease(context);
  EXPECT_EQ(pixels[(height / 2 * width + width / 2) * 4], 0) << "no longer red";
  EXPECT_EQ(pixels[(height / 2 * width + width / 2) * 4 + 2], 255) << "blue";
}
