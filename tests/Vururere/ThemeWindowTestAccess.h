#pragma once

// A themed window's own buttons and the view that holds its content, which
// its own code alone uses otherwise.

#include "NSThemeWindow.h"

class NSThemeWindowTestAccess {
 public:
  static NSControl *closeButton(const NSThemeWindow *o) { return o->closeButton_; }
  static bool hasStandardButtons(const NSThemeWindow *o) { return o->hasStandardButtons(); }
  static NSControl *miniaturizeButton(const NSThemeWindow *o) { return o->miniaturizeButton_; }
  static NSTrackingArea *standardButtonTrackingArea(const NSThemeWindow *o) { return o->standardButtonTrackingArea_; }
  // The caller's content view: the theme view's last subview; nil without one.
  static NSView *userContentView(const NSThemeWindow *o) { return o->userContentView(); }
  static NSControl *zoomButton(const NSThemeWindow *o) { return o->zoomButton_; }
};
