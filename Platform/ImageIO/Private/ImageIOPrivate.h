#pragma once

// Shared between the image source and destination sources of this folder.

#include <ImageIO/ImageIO.h>
#include <CoreGraphics/Private/CGObject.h>

#include <QByteArray>

#include <string>

namespace imageio {

struct FormatName {
  const char *type;  // uniform type identifier
  const char *qt;    // Qt's format name
  bool writable;
};

CGImageSourceRef SourceWithBytes(QByteArray bytes);
// The format for a type that can be written; nullptr otherwise.
const FormatName *WritableFormat(CFStringRef type);

}

struct CGImageSource : CGObjectBase {
  CG_OBJECT_TYPE(CGImageSource)

 public:
  QByteArray bytes;
  CFStringRef type = nullptr;

  ~CGImageSource() override {
    if (type) CFRelease(type);
  }
};

struct CGImageDestination : CGObjectBase {
  CG_OBJECT_TYPE(CGImageDestination)

 public:
  CFMutableDataRef data = nullptr;
  std::string path;
  const imageio::FormatName *format = nullptr;
  CGImageRef image = nullptr;

  ~CGImageDestination() override {
    if (data) CFRelease(data);
    CGImageRelease(image);
  }
};

