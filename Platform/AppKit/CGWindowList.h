// Images of windows on screen, as Quartz's window list gives them. Window
// ids are the windows' numbers (NSWindow::windowNumber).
#pragma once

#include <CoreGraphics/CGImage.h>

#include <cstdint>

typedef uint32_t CGWindowID;
typedef uint32_t CGWindowListOption;
typedef uint32_t CGWindowImageOption;

constexpr CGWindowListOption kCGWindowListOptionIncludingWindow = 1 << 3;
constexpr CGWindowImageOption kCGWindowImageDefault = 0;
constexpr CGWindowID kCGNullWindowID = 0;

// With kCGWindowListOptionIncludingWindow: what the window shows inside the
// screen rect (y up from the bottom of the primary screen), transparent where
// the window does not reach, at the window's backing scale; a new image owned
// by the caller. nullptr for other options, an unknown window or an empty rect.
CGImageRef CGWindowListCreateImage(CGRect screenBounds, CGWindowListOption listOption, CGWindowID windowID,
                                   CGWindowImageOption imageOption);

// Window levels by key, as Quartz numbers them (NSWindow's levels are the same numbers).
typedef int32_t CGWindowLevel;
typedef int32_t CGWindowLevelKey;
enum : CGWindowLevelKey {
  kCGNormalWindowLevelKey = 4,
  kCGFloatingWindowLevelKey = 5,
  kCGUtilityWindowLevelKey = 19,
};
// The level of the key; the normal level for a key this layer does not know.
CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key);
