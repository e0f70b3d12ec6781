#pragma once

// The platform view that hosts a canvas: an NSView that draws by handing its
// drawing pass to the canvas, turns the window's mouse, wheel and key events
// and the drags passing over it into the router's records, and starts the
// drags the canvas asks for. The routing itself is TSpriteCanvasRouter's.

#include <AppKit/NSDragging.h>
#include <AppKit/NSView.h>

#include "SCCanvasRouter.h"

class NSNotification;

class TSpriteCanvasView : public NSView,
                          public TSpriteCanvasRouter,
                          public NSDraggingDestination,
                          public NSDraggingSource {
 public:
  // initWithFrame: (owned by the caller). Registers the drop types and
  // becomes the shared canvas view; the canvas is made afterwards for the view.
  explicit TSpriteCanvasView(NSRect frame);

  static TSpriteCanvasView *sharedCanvasView();

  bool isFlipped() const override { return true; }
  bool acceptsFirstResponder() override { return true; }
  // A click into a window that is not key reaches the canvas at once.
  bool acceptsFirstMouse(NSEvent *) override { return true; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void setFrame(NSRect frame) override;
  void drawRect(NSRect dirtyRect) override;
  void viewDidMoveToWindow() override;
  void viewDidMoveToSuperview() override;
  void updateTrackingAreas() override;

  // ---- Events ----
  void mouseDown(NSEvent *event) override;
  void rightMouseDown(NSEvent *event) override;
  void mouseUp(NSEvent *event) override;
  void mouseMoved(NSEvent *event) override;
  void mouseExited(NSEvent *event) override;
  void mouseDragged(NSEvent *event) override;
  void scrollWheel(NSEvent *event) override;
  void keyDown(NSEvent *event) override;
  // A record of the event: its points in the view, the window and on the screen.
  CanvasMouseInput inputFromEvent(NSEvent *event);
  // The point of a window location in canvas space.
  CGPoint canvasPointFromWindow(CGPoint windowPoint);

  // ---- Drop target ----
  NSDragOperation draggingEntered(NSDraggingInfo *info) override;
  NSDragOperation draggingUpdated(NSDraggingInfo *info) override;
  void draggingExited(NSDraggingInfo *info) override;
  void draggingEnded(NSDraggingInfo *info) override;
  bool prepareForDragOperation(NSDraggingInfo *info) override;
  bool performDragOperation(NSDraggingInfo *info) override;
  CanvasDragInput inputFromDrag(NSDraggingInfo *info);

  // ---- Drag source ----
  NSDragOperation draggingSourceOperationMaskForLocal(bool local) override;
  void draggedImageBeganAt(NSPoint point) override;
  void draggedImageMovedTo(NSPoint point) override;
  void draggedImageEndedAt(NSPoint point, NSDragOperation operation) override;

  // ---- The canvas's host ----
  void RetainHost() override { retain(); }
  void ReleaseHost() override { release(); }
  CGRect GetHostBounds() override { return bounds(); }
  bool IsHostHidden() override { return isHidden(); }
  void SetHostHidden(bool hidden) override { setHidden(hidden); }
  void InvalidateHostRect(CGRect rect) override { setNeedsDisplayInRect(rect); }
  NSView *GetHostNSView() override { return this; }
  NSWindow *GetHostWindow() override { return window(); }
  void DisplayHostIfNeeded() override;
  void AddHostSubview(NSView *view, const CGRect *frame) override;
  CGFloat GetHostBackingScaleFactor() override;
  bool IsHostActivated() override;
  CGPoint GetHostMouseLocationInWindow() override;
  CGPoint ConvertHostScreenToBase(CGPoint point) override;
  CGFloat GetHostScreenHeightExcludingMenuBar() override;
  CGFloat GetHostScreenMaxY() override;
  CGFloat GetHostWindowMaxY() override;
  CGRect ConvertHostRectToView(CGRect rect, NSView *view) override;
  CGPoint ConvertDraggingLocation(NSDraggingInfo *info) override;
  void DragHostImage(CGImageRef image, CGSize size, CGPoint at, NSEvent *event, CFDictionaryRef pasteboard,
                     bool slideBack) override;
  void SimulateHostMouseMoved() override;
  void PopUpHostContextMenu(NSMenu *menu, std::function<void()> closed) override;

 protected:
  ~TSpriteCanvasView() override;
  CGPoint CurrentMouseInWindow() override { return GetHostMouseLocationInWindow(); }
  CGPoint CurrentMouseInView() override;
  CGPoint CurrentMouseOnScreen() override;
  void InstallTrackingAreas(const std::vector<CGRect> &rects) override;
  NSEvent *MakeDragScrollEvent(CGPoint windowPoint) override;
  bool ResignSubviewFocus(const CanvasMouseInput &input) override;
  bool HasScrollView() override { return enclosingScrollView() != nullptr; }
  CGSize ScrollViewSize() override;
  CGFloat ScrollViewScrollerWidth() override;
  CGPoint ScrollViewVisibleOrigin() override;
  CGPoint ScrollViewPointFromWindow(CGPoint windowPoint) override;
  void ScrollClipViewTo(CGPoint point) override;
  void ProcessScrollEvent(const CanvasMouseInput &input) override;

 private:
  void windowKeyChanged(NSNotification *notification);
  void clipBoundsChanged(NSNotification *notification);
  NSView *observedClip_ = nullptr;  // not retained
  std::vector<NSTrackingArea *> trackingAreas_;  // retained
  // The move routed last (not retained: only compared).
  const NSEvent *lastMoved_ = nullptr;
  double lastMovedTime_ = 0;
};
