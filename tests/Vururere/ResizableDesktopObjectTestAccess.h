#pragma once

// A resizable object's resize handle and state, which its own code alone
// uses otherwise.

#include "UResizableDesktopObject.h"

class TResizableDesktopObjectTestAccess {
 public:
  // The grip's place: the image's size at the frame's bottom right corner,
  // in canvas coordinates.
  static CGRect GetResizeFrame(TResizableDesktopObject *o) { return o->GetResizeFrame(); }
  // The grip's image ("button.resize"), loaded once for the class; nil when
  // the bundle has none.
  static CGImageRef GetResizeImage() { return TResizableDesktopObject::GetResizeImage(); }
  static bool IsResizing(const TResizableDesktopObject *o) { return o->resizing_; }
};
