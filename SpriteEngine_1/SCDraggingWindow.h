#pragma once

// Dragging a sprite as itself: while a platform drag with an invisible 1 x 1
// image carries the sprite's token on the drag pasteboard ("sDrg"), the shared
// controller shows the sprite in a frameless, transparent, click-through
// floating window that follows the pointer, and tells the sprite where it is
// dragged in canvas space. The canvas's host view forwards its drag-source
// calls to the controller while it drags.

#include <AppKit/NSView.h>
#include <Foundation/NSObject.h>

#include "SCGlobals.h"

class TSprite;
class TSpriteCanvas;

// Shows one sprite, drawn at the view's top left.
class NSSpriteDraggingView : public NSView {
 public:
  explicit NSSpriteDraggingView(NSRect frame) : NSView(frame) {}
  void setSprite(TSprite *sprite) { sprite_ = sprite; }
  TSprite *sprite() const { return sprite_; }
  bool isFlipped() const override { return true; }
  void drawRect(NSRect dirtyRect) override;

 private:
  TSprite *sprite_ = nullptr;  // the controller holds it for the drag
};

class NSSpriteDraggingController : public NSObject {
 public:
  // The process's controller, made on first use; it lives as long as the process.
  static NSSpriteDraggingController *sharedController();

  // Starts the drag of the sprite from its canvas's input location.
  void dragSprite(TSprite *sprite);
  // Moves the window to the mouse and tells the sprite where it is.
  void updateLocation();
  void updateLocationAt(CGPoint screenMouse);
  // Finishes the drag at the mouse.
  void endDrag();
  void endDragAt(CGPoint screenMouse);

  bool isDragging() const { return sprite_ != nullptr; }
  bool isSpriteDragging(const TSpriteProtocol *sprite) const;
  TSprite *sprite() const { return sprite_; }
  // Where the sprite's top left would be in the canvas for the mouse.
  CGPoint spriteDragLocation();
  CGPoint spriteDragOrigin() const { return spriteDragOrigin_; }
  NSWindow *window() const { return window_; }
  NSSpriteDraggingView *draggingView() const;
  void redraw();

 private:
  NSSpriteDraggingController();
  ~NSSpriteDraggingController() override;
  void moveWindowTo(CGPoint screenMouse);
  // The sprite still belongs to the canvas it was dragged from.
  bool spriteIsLive() const;

  NSWindow *window_ = nullptr;       // owned
  TSprite *sprite_ = nullptr;        // retained for the drag
  TSpriteCanvas *canvas_ = nullptr;  // retained for the drag
  CGPoint spriteDragOrigin_{0, 0};
  CGPoint previousDragPoint_{0, 0};
  unsigned closeGeneration_ = 0;
};

namespace SCDraggingWindow {
// The window level of the dragging window: floating, well above the rest.
NSInteger DraggingWindowLevel();
}  // namespace SCDraggingWindow
