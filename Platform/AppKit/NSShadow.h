#pragma once

// A shadow for drawing: offset and blur radius in base space (positive height
// moves it up), and a colour, by default black at one third alpha.

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSObject.h>

class NSColor;

class NSShadow : public NSObject {
 public:
  // A new shadow owned by the caller (alloc/init).
  static NSShadow *create();

  CGSize shadowOffset() const { return offset_; }
  void setShadowOffset(CGSize offset) { offset_ = offset; }
  CGFloat shadowBlurRadius() const { return blurRadius_; }
  void setShadowBlurRadius(CGFloat radius) { blurRadius_ = radius; }
  NSColor *shadowColor() const;
  void setShadowColor(NSColor *color);
  // Applies the shadow to the current graphics context.
  void set() const;

 protected:
  NSShadow() = default;
  ~NSShadow() override;

 private:
  CGSize offset_{0, 0};
  CGFloat blurRadius_ = 0;
  NSColor *color_ = nullptr;  // nullptr: the default colour
};
