// For tests alone, no part of the platform's interface: the activation
// changes the window system reports.
#pragma once

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>

#include <functional>

class NSApplicationTestAccess {
 public:
  // The activation change that Qt reports when the application gains or
  // loses the focus.
  static void SetActive(NSApplication *application, bool active) { application->setActive(active); }
  // Runs what is given as the handling of the event, as sendEvent does.
  static void WithCurrentEvent(NSApplication *application, NSEvent *event, const std::function<void()> &handle) {
    NSEvent *previous = application->currentEvent_;
    application->currentEvent_ = event;
    handle();
    application->currentEvent_ = previous;
  }
};
