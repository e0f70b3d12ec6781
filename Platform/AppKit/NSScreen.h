// Screens from Qt's, in the original coordinate space: y up from the bottom
// of the primary screen. Each screen has a display number that stays the same
// for the same monitor across restarts (made from its connector name and its
// EDID identity), and a product name from its EDID.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <cstdint>
#include <memory>

class NSArray;
class NSDictionary;
class NSString;
struct NSScreenPrivate;

class NSScreen : public NSObject {
public:
  // Autoreleased array; the primary screen first, then Qt's order.
  static NSArray *screens();
  // The screen of the key window, else the primary screen.
  static NSScreen *mainScreen();
  static NSScreen *deepestScreen() { return mainScreen(); }
  // The screen with that display number, nullptr when none.
  static NSScreen *screenWithDisplayNumber(uint32_t number);
  // The screen the point lies on, nullptr when none. Of screens laid over
  // one another (one over the whole screen, others over its parts) the
  // smallest, whatever their order: what shows there is on it, and goes
  // when it goes.
  static NSScreen *screenAtPoint(NSPoint point);
  // The space reserved at the top of the primary screen (its geometry minus
  // its available geometry), 0 where nothing is reserved.
  static CGFloat menuBarHeight();

  NSRect frame() const;
  // The frame without the space panels and docks reserve.
  NSRect visibleFrame() const;
  CGFloat backingScaleFactor() const;
  // "NSScreenNumber" (the display number, unsigned) and "NSDeviceIsScreen".
  NSDictionary *deviceDescription() const;
  uint32_t displayNumber() const;
  // The monitor's product name from its EDID; nullptr when it gives none.
  NSString *productName() const;
  // The product name, else the connector name.
  NSString *localizedName() const;
  bool isPrimary() const;

  // The display number of a monitor: the same inputs give the same number in
  // every run; never 0.
  static uint32_t displayNumberFor(const char *connectorName, const char *manufacturer, const char *model,
                                   const char *serialNumber);

  // Whether the environment entry ("NAME=value") sets how a program scales
  // the screens into points: a program started with the same entries counts
  // screen coordinates as this one does.
  static bool isScalingEnvironmentEntry(const char *entry);

  // The Qt screen behind it (a QScreen *); nullptr once it is gone.
  void *platformScreen() const;

protected:
  explicit NSScreen(void *qscreen);
  ~NSScreen() override;

private:
  std::unique_ptr<NSScreenPrivate> d_;
  friend struct NSScreenPrivate;
};
