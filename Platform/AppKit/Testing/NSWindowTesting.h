// For tests alone, no part of the platform's interface: what a window shows.
#pragma once

#include <AppKit/NSWindow.h>

class NSWindowTestAccess {
 public:
  // A new image of the window's content as Qt shows it (all views
  // composited), owned by the caller.
  static CGImageRef CopyWindowImage(NSWindow *window);
};
