#pragma once

// A borderless, clear, shadowless window that can still become key and main:
// the base of windows that draw over the desktop (the dock's window, rubber
// bands). It floats over a display as an overlay and takes clicks only where
// its input shape says, none until one is set.

#include <AppKit/NSWindow.h>

class NSNotification;

class NSTransparentWindow : public NSWindow {
 public:
  // initWithContentRect: borderless, buffered, not deferred, clear.
  explicit NSTransparentWindow(NSRect contentRect);
  // initWithContentRect:styleMask:backing:defer:, as the platform window.
  NSTransparentWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing, bool defer);

  // Autoreleased windows: an empty one, and one of the size at (0, 0).
  static NSTransparentWindow *fullScreenWindow();
  static NSTransparentWindow *windowOfSize(NSSize size);

  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return true; }

  bool keepFullScreenAlways() const { return keepFullScreenAlways_; }
  // Orders the window front; when set, the window covers the main screen and
  // keeps doing so as the screens change.
  void setKeepFullScreenAlways(bool flag);
  virtual void screenParametersChanged(NSNotification *notification);

 protected:
  ~NSTransparentWindow() override;

 private:
  void coverMainScreen();
  bool keepFullScreenAlways_ = false;
};
