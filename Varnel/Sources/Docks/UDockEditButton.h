#pragma once

// The small button in a dock that opens the dock's settings: drawn faintly,
// it asks its dock to edit itself at the button's place on the canvas.

#include "SCControl.h"

class NSImage;

class TDockEditButton : public TSpriteButton {
  TOBJECT_CLASS(TDockEditButton, TSpriteButton)
 public:
  // The button's pictures, loaded from the bundle on first use and kept:
  // for vertical docks "more-detail" and "more-detail-pressed", for
  // horizontal docks the "-vertical" pair. nil when the bundle lacks one.
  static NSImage *MoreDetailImage();
  static NSImage *MoreDetailPressedImage();
  static NSImage *MoreDetailVerticalImage();
  static NSImage *MoreDetailVerticalPressedImage();

  void HandleMouseEntered(CGPoint point) override;
  void HandleMouseExited(CGPoint point) override;
  void HandleMouseClicked(CGPoint point, int32_t &ioResult) override;
  void HandleDrawImage(CGContextRef context) override;
};
