#pragma once

// The space the overlay window's view spans, the part its window covers and
// how that part grows, which its own code alone uses otherwise.

#include "DockSupport/USpriteCoreAnimation.h"

class TSpriteCoreAnimationViewTestAccess {
 public:
  // The screen frame (screen coordinates) the view's coordinates span.
  static NSRect space(const TSpriteCoreAnimationView *view) { return view->space_; }
  // In the view's coordinates; empty while nothing has drawn.
  static NSRect coveredRect(const TSpriteCoreAnimationView *view) { return view->covered_; }
  static NSRect GrownCover(NSRect covered, NSRect needed, NSSize space) {
    return TSpriteCoreAnimationView::GrownCover(covered, needed, space);
  }
};
