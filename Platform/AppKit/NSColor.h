#pragma once

// Colours with a colour-space name, as drawing code reads them: white
// (grey) and RGB spaces, calibrated or device, and named catalog colours.

#include <CoreGraphics/CGColor.h>
#include <Foundation/NSObject.h>

class NSString;

extern NSString *const NSCalibratedWhiteColorSpace;
extern NSString *const NSCalibratedBlackColorSpace;
extern NSString *const NSCalibratedRGBColorSpace;
extern NSString *const NSDeviceWhiteColorSpace;
extern NSString *const NSDeviceBlackColorSpace;
extern NSString *const NSDeviceRGBColorSpace;
extern NSString *const NSNamedColorSpace;

class NSColor : public NSObject {
 public:
  // Autoreleased.
  static NSColor *colorWithCalibratedRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  static NSColor *colorWithDeviceRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  static NSColor *colorWithCalibratedWhiteAlpha(CGFloat white, CGFloat alpha);
  static NSColor *colorWithDeviceWhiteAlpha(CGFloat white, CGFloat alpha);
  static NSColor *blackColor();
  static NSColor *whiteColor();
  static NSColor *grayColor();
  static NSColor *lightGrayColor();
  static NSColor *clearColor();
  static NSColor *redColor();
  static NSColor *greenColor();
  static NSColor *blueColor();
  // Catalog colours of the interface (named colour space).
  static NSColor *controlTextColor();
  static NSColor *textBackgroundColor();
  // The ring around the view that takes the keyboard.
  static NSColor *keyboardFocusIndicatorColor();
  // What is selected in the active window, and in an inactive one.
  static NSColor *alternateSelectedControlColor();
  static NSColor *secondarySelectedControlColor();

  NSString *colorSpaceName() const;
  // RGB spaces: the components; white spaces: the white value.
  CGFloat redComponent() const { return rgba_[0]; }
  CGFloat greenComponent() const { return rgba_[1]; }
  CGFloat blueComponent() const { return rgba_[2]; }
  CGFloat whiteComponent() const { return rgba_[0]; }
  CGFloat alphaComponent() const { return rgba_[3]; }
  NSColor *colorWithAlphaComponent(CGFloat alpha) const;
  // The colour as a Quartz colour, owned by the receiver.
  CGColorRef CGColor() const;

  // Set the current graphics context's fill and stroke (set), fill or stroke colour.
  void set() const;
  void setFill() const;
  void setStroke() const;

 protected:
  enum class Space { CalibratedWhite, DeviceWhite, CalibratedRGB, DeviceRGB, Named };
  NSColor(Space space, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
  ~NSColor() override;
  static NSColor *make(Space space, CGFloat r, CGFloat g, CGFloat b, CGFloat a);

 private:
  Space space_;
  CGFloat rgba_[4];
  CGColorRef cgColor_ = nullptr;
};
