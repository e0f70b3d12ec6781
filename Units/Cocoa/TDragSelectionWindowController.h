#pragma once

// The rubber band of a selection drag: a transparent overlay one level above
// the window of the drag, spanning the point where the drag began and the
// pointer, clamped to the container view. One runs at a time; the shared
// controller is the one in progress.

#include "NSFadeWindowController.h"

class NSColor;
class NSEvent;
class NSView;

class TDragSelectionWindowController : public NSFadeWindowController {
 public:
  // Opens the band for a mouse-down event and answers its controller, which
  // gives itself up when its window closes (see endDrag).
  static TDragSelectionWindowController *startDrag(NSEvent *event);
  static TDragSelectionWindowController *sharedDragController();
  static bool isTracking();

  // No fading; white fill at 0.25 and stroke at 0.75.
  explicit TDragSelectionWindowController(NSWindow *window);

  NSPoint screenPointFromEvent(NSEvent *event) const;
  // Spans the band to the event's location clamped to the container, and
  // answers it in the container's coordinates.
  NSRect trackDrag(NSEvent *event, NSView *container);
  // Closes the band. A controller that still watches its window then gives
  // itself up; a caller that stopped it watching releases it.
  void endDrag();

  NSPoint dragOrigin() const { return dragOrigin_; }
  NSColor *selectionFillColor() const { return fillColor_; }
  void setSelectionFillColor(NSColor *color);
  NSColor *selectionStrokeColor() const { return strokeColor_; }
  void setSelectionStrokeColor(NSColor *color);
  void convertFrameToView() {}

 protected:
  ~TDragSelectionWindowController() override;

 private:
  NSColor *fillColor_ = nullptr;    // retained
  NSColor *strokeColor_ = nullptr;  // retained
  NSPoint dragOrigin_{};
};
