/*
 * Makes colours that pair a colour-space tag with four components and a Quartz colour built once
 * in the constructor. The factories go through make(), which returns an autoreleased object. The
 * set methods hand the Quartz colour to the current graphics context and do nothing when there is
 * none.
 */
#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <CoreGraphics/CGContext.h>
#include <Foundation/NSString.h>

// These are filled in during static initialisation, so a static initialiser in another source file
// cannot count on them being set yet.
NSString *const NSCalibratedWhiteColorSpace = NSString::fromCF(CFSTR("NSCalibratedWhiteColorSpace"));
NSString *const NSCalibratedBlackColorSpace = NSString::fromCF(CFSTR("NSCalibratedBlackColorSpace"));
NSString *const NSCalibratedRGBColorSpace = NSString::fromCF(CFSTR("NSCalibratedRGBColorSpace"));
NSString *const NSDeviceWhiteColorSpace = NSString::fromCF(CFSTR("NSDeviceWhiteColorSpace"));
NSString *const NSDeviceBlackColorSpace = NSString::fromCF(CFSTR("NSDeviceBlackColorSpace"));
NSString *const NSDeviceRGBColorSpace = NSString::fromCF(CFSTR("NSDeviceRGBColorSpace"));
NSString *const NSNamedColorSpace = NSString::fromCF(CFSTR("NSNamedColorSpace"));

NSColor::NSColor(Space space, CGFloat r, CGFloat g, CGFloat b, CGFloat a)
    : space_(space), rgba_{r, g, b, a} {
  // Only white against the rest matters for the Quartz colour. Calibrated and device variants give
  // the same generic colour and differ in the tag alone, and named colours become generic RGB.
  const bool white = space_ == Space::CalibratedWhite || space_ == Space::DeviceWhite;
  cgColor_ = white ? CGColorCreateGenericGray(r, a) : CGColorCreateGenericRGB(r, g, b, a);
}

NSColor::~NSColor() { CGColorRelease(cgColor_); }

NSColor *NSColor::make(Space space, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  return static_cast<NSColor *>((new NSColor(space, r, g, b, a))->autorelease());
}

NSColor *NSColor::colorWithCalibratedRedGreenBlueAlpha(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  return make(Space::CalibratedRGB, r, g, b, a);
}
NSColor *NSColor::colorWithDeviceRedGreenBlueAlpha(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  return make(Space::DeviceRGB, r, g, b, a);
}
NSColor *NSColor::colorWithCalibratedWhiteAlpha(CGFloat white, CGFloat a) {
  // The white value fills all three colour slots, so code that reads red, green and blue gets the
  // right grey: white 0.5 is stored as 0.5, 0.5, 0.5.
  return make(Space::CalibratedWhite, white, white, white, a);
}
NSColor *NSColor::colorWithDeviceWhiteAlpha(CGFloat white, CGFloat a) {
  return make(Space::DeviceWhite, white, white, white, a);
}
NSColor *NSColor::blackColor() { return colorWithCalibratedWhiteAlpha(0, 1); }
NSColor *NSColor::whiteColor() { return colorWithCalibratedWhiteAlpha(1, 1); }
NSColor *NSColor::grayColor() { return colorWithCalibratedWhiteAlpha(0.5, 1); }
NSColor *NSColor::lightGrayColor() { return colorWithCalibratedWhiteAlpha(2.0 / 3.0, 1); }
// Black with alpha 0, so raising its alpha gives black.
NSColor *NSColor::clearColor() { return colorWithCalibratedWhiteAlpha(0, 0); }
NSColor *NSColor::redColor() { return colorWithCalibratedRedGreenBlueAlpha(1, 0, 0, 1); }
NSColor *NSColor::greenColor() { return colorWithCalibratedRedGreenBlueAlpha(0, 1, 0, 1); }
NSColor *NSColor::blueColor() { return colorWithCalibratedRedGreenBlueAlpha(0, 0, 1, 1); }
// The named colours are fixed values under the Named tag; they do not follow the desktop's theme.
NSColor *NSColor::controlTextColor() { return make(Space::Named, 0, 0, 0, 1); }
NSColor *NSColor::textBackgroundColor() { return make(Space::Named, 1, 1, 1, 1); }
NSColor *NSColor::keyboardFocusIndicatorColor() { return make(Space::Named, 0.25, 0.52, 0.88, 0.9); }
NSColor *NSColor::alternateSelectedControlColor() { return make(Space::Named, 0.2, 0.45, 0.84, 1); }
NSColor *NSColor::secondarySelectedControlColor() { return make(Space::Named, 0.82, 0.82, 0.82, 1); }

// The two black space names are never returned, since no tag stands for them.
NSString *NSColor::colorSpaceName() const {
  switch (space_) {
    case Space::CalibratedWhite: return NSCalibratedWhiteColorSpace;
    case Space::DeviceWhite: return NSDeviceWhiteColorSpace;
    case Space::CalibratedRGB: return NSCalibratedRGBColorSpace;
    case Space::DeviceRGB: return NSDeviceRGBColorSpace;
    default: return NSNamedColorSpace;
  }
}

NSColor *NSColor::colorWithAlphaComponent(CGFloat alpha) const {
  // Keeps the tag, so a named colour stays named. The receiver is unchanged: grayColor with alpha
  // 0.3 gives a new 0.5, 0.5, 0.5, 0.3.
  return make(space_, rgba_[0], rgba_[1], rgba_[2], alpha);
}

CGColorRef NSColor::CGColor() const { return cgColor_; }

void NSColor::set() const {
  setFill();
  setStroke();
}

void NSColor::setFill() const {
  if (NSGraphicsContext *current = NSGraphicsContext::currentContext())
    CGContextSetFillColorWithColor(current->CGContext(), CGColor());
}

void NSColor::setStroke() const {
  if (NSGraphicsContext *current = NSGraphicsContext::currentContext())
    CGContextSetStrokeColorWithColor(current->CGContext(), CGColor());
}
