// For tests alone, no part of the platform's interface: the activation
// changes the window system reports.
#pragma once

#include <AppKit/NSApplication.h>

class NSApplicationTestAccess {
 public:
  // The activation change that Qt reports when the application gains or
  // loses the focus.
  static void SetActive(NSApplication *application, bool active) { application->setActive(active); }
};
