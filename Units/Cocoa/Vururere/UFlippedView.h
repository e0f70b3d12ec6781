#pragma once

// A plain view laid out from its top left corner, for content that reads
// downwards (the in-place editor's text).

#include <AppKit/NSView.h>

class NSFlippedView : public NSView {
 public:
  explicit NSFlippedView(NSRect frame = NSZeroRect) : NSView(frame) {}
  bool isFlipped() const override { return true; }

 protected:
  ~NSFlippedView() override = default;
};
