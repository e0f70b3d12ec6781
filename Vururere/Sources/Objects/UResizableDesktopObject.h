#pragma once

// A desktop object with a resize grip in its bottom right corner: dragging
// the grip resizes the object. Documents may name it; the program makes
// none of its own.

#include "UDesktopObject.h"

// Reaches what only its tests and benches use (defined with them).
class TResizableDesktopObjectTestAccess;

class TResizableDesktopObject : public TDesktopObject {
  TOBJECT_CLASS(TResizableDesktopObject, TDesktopObject)
 public:
  // After a resize: the object lines up again.
  virtual void HandleResized();

  void Initialize() override;
  // A drag that starts on the grip resizes by the pointer's movement.
  void HandleMouseDragged(CGPoint delta, CGPoint point, int32_t &status) override;
  void HandleMouseUp(CGPoint point, int32_t &status) override;
  // The object, with the grip over it at half opacity.
  void HandleDraw(CGContextRef context) override;

 private:
  friend class TResizableDesktopObjectTestAccess;

  // The grip's image ("button.resize"), loaded once for the class; nil when
  // the bundle has none.
  static CGImageRef GetResizeImage();
  // The grip's place: the image's size at the frame's bottom right corner,
  // in canvas coordinates.
  CGRect GetResizeFrame();

  bool resizing_ = false;
};
