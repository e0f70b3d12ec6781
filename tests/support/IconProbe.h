#pragma once

// What Icon Services draws an item's icon from, for the tests of custom
// icons: the image file, and that image's width in pixels; the per-user store
// of large icon images; and images to set as icons.

#include <AppKit/NSImage.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/NSString.h>
#include <LaunchServices/IconServices.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace testsupport {

// The image file of the item's icon at about 512 pixels; empty when none.
inline std::string IconImageFile(const std::string &path) {
  FSRef ref;
  if (FSPathMakeRefFromString(path, &ref) != noErr) return "";
  IconRef icon = nullptr;
  if (GetIconRefFromFileInfo(&ref, 0, nullptr, 0, nullptr, 0, &icon, nullptr) != noErr) return "";
  std::string file;
  IconRefCopyImagePath(icon, 512, file);
  ReleaseIconRef(icon);
  return file;
}

// The width of that image; 0 when there is none or it does not read.
inline NSInteger IconImageWidth(const std::string &path) {
  const std::string file = IconImageFile(path);
  if (file.empty()) return 0;
  NSBitmapImageRep *rep = NSBitmapImageRep::imageRepWithContentsOfFile(NSString::stringWithUTF8String(file.c_str()));
  return rep ? rep->pixelsWide() : 0;
}

// The store of icon images too large for a file's attribute, in the dock's
// data folder.
inline std::string IconStoreFolder() { return std::string(std::getenv("XDG_DATA_HOME")) + "/Varnel/custom-icons"; }

// The images in that store.
inline size_t StoredIconImages() {
  namespace fs = std::filesystem;
  size_t count = 0;
  if (fs::is_directory(IconStoreFolder()))
    for (const auto &entry : fs::directory_iterator(IconStoreFolder())) count += entry.is_regular_file();
  return count;
}

// A square image of noise (which no compression shrinks below the
// attribute's limit) or of one colour; the first pixel is (red, 0, 0).
// Autoreleased.
inline NSImage *SquareImage(size_t side, bool noise, uint8_t red) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, side, side, 8, side * 4, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  auto *pixels = static_cast<uint8_t *>(CGBitmapContextGetData(context));
  std::mt19937 random(side);
  for (size_t i = 0; i < side * side; ++i) {
    pixels[i * 4 + 0] = noise ? uint8_t(random()) : red;
    pixels[i * 4 + 1] = noise ? uint8_t(random()) : 0;
    pixels[i * 4 + 2] = noise ? uint8_t(random()) : 0;
    pixels[i * 4 + 3] = 255;
  }
  // The bitmap's top row comes first in memory: that is the image's first pixel.
  pixels[0] = red, pixels[1] = 0, pixels[2] = 0;
  CGImageRef cg = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  auto *image = new NSImage(cg, NSMakeSize(CGFloat(side), CGFloat(side)));
  CGImageRelease(cg);
  return static_cast<NSImage *>(image->autorelease());
}

}  // namespace testsupport
