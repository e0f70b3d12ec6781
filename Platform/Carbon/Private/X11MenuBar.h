#pragma once

// The menu bar's shown and hidden events on X11: there is no menu bar to
// hide, but a full-screen application covers the desktop as one would. While
// the active window (_NET_ACTIVE_WINDOW) is in full screen
// (_NET_WM_STATE_FULLSCREEN) the menu bar counts as hidden. Changes are sent
// to the application target as events of class 'menu', kind 2001 (hidden) or
// 2000 (shown), with the full-screen window's frame in X root coordinates as
// kEventParamBounds (typeHIRect, a CGRect). Events wake the watcher; it never
// polls.

namespace carbon {

class X11MenuBar {
 public:
  // Starts watching (once) on the display set by UseDisplay, else $DISPLAY.
  static void Start();
  // Stops watching; the next Start opens that display (nullptr: $DISPLAY).
  static void UseDisplay(const char *displayName);
};

}  // namespace carbon
