/*
 * Holds a shadow's settings and hands them to the current graphics context; without one, set()
 * does nothing.
 */
#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSShadow.h>

NSShadow *NSShadow::create() { return new NSShadow(); }

NSShadow::~NSShadow() {
  if (color_) color_->release();
}

NSColor *NSShadow::shadowColor() const {
  return color_ ? color_ : NSColor::colorWithCalibratedWhiteAlpha(0, 1.0 / 3.0);
}

void NSShadow::setShadowColor(NSColor *color) {
  // Retained before the release, so that setting the colour already held doesn't free it.
  if (color) color->retain();
  if (color_) color_->release();
  color_ = color;
}

void NSShadow::set() const {
  if (NSGraphicsContext *current = NSGraphicsContext::currentContext())
    CGContextSetShadowWithColor(current->CGContext(), offset_, blurRadius_, shadowColor()->CGColor());
}
