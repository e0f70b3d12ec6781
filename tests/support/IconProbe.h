#pragma once

// What Icon Services draws an item's icon from, for the tests of custom
// icons: the image file, and that image's width in pixels.

#include <AppKit/NSImage.h>
#include <Foundation/NSString.h>
#include <LaunchServices/IconServices.h>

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

}  // namespace testsupport
