#pragma once

// Core Image images: a finished bitmap (filters here compute eagerly). The
// extent is in y-up pixel coordinates with the origin at the bottom left.

#include <CoreGraphics/CGImage.h>
#include <Foundation/NSObject.h>

class CIImage : public NSObject {
 public:
  // Autoreleased; nullptr for a nullptr image.
  static CIImage *imageWithCGImage(CGImageRef image);
  CGRect extent() const;
  // The bitmap, owned by the receiver.
  CGImageRef CGImage() const { return image_; }

 protected:
  explicit CIImage(CGImageRef image);
  ~CIImage() override;

 private:
  CGImageRef image_;
};
