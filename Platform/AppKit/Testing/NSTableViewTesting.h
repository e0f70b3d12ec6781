// For tests alone, no part of the platform's interface: where a table was
// asked to scroll.
#pragma once

#include <AppKit/NSTableView.h>

class NSTableViewTestAccess {
 public:
  // The row scrolled to last (-1 before any).
  static NSInteger LastScrolledRow(const NSTableView *table) { return table->lastScrolled_; }
};
