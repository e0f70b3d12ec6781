#pragma once

// Screens. For now only what drawing needs: the main screen's backing scale
// factor (device pixels per point).

#include <CoreGraphics/CGBase.h>
#include <Foundation/NSObject.h>

class NSScreen : public NSObject {
 public:
  // The screen with the keyboard focus (shared, never freed).
  static NSScreen *mainScreen();
  CGFloat backingScaleFactor() const;

 protected:
  NSScreen() = default;
};
