// For tests and benches alone, no part of the platform's interface: how
// often a view drew.
#pragma once

#include <AppKit/NSView.h>

class NSViewTestAccess {
 public:
  // How many times drawRect ran since the view was made.
  static NSInteger DrawCount(const NSView *view);
};
