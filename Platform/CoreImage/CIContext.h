#pragma once

// Rendering Core Image images into a Quartz context.

#include <CoreGraphics/CGContext.h>
#include <Foundation/NSObject.h>

class CIImage;
class NSDictionary;

class CIContext : public NSObject {
 public:
  // Autoreleased; draws into the context (retained).
  static CIContext *contextWithCGContextOptions(CGContextRef context, const NSDictionary *options);
  // Draws the part fromRect of the image (its own y-up coordinates) with its
  // lower-left corner at point, at its size.
  void drawImageAtPointFromRect(const CIImage *image, CGPoint point, CGRect fromRect);
  void drawImageInRectFromRect(const CIImage *image, CGRect inRect, CGRect fromRect);
  // A new image of the part fromRect, owned by the caller.
  CGImageRef createCGImageFromRect(const CIImage *image, CGRect fromRect);

 protected:
  explicit CIContext(CGContextRef context);
  ~CIContext() override;

 private:
  CGContextRef context_;
};
