/*
 * Shows a dragged sprite in a borderless window that follows the mouse, alongside a platform drag
 * that is given no image. dragSprite starts both and records where the sprite was grabbed.
 * updateLocation moves the window and passes the movement on to the sprite, and endDrag sends the
 * mouse-up and has the window closed a pass later. The controller holds one sprite and its canvas
 * at a time, both retained until the drag ends or another replaces it.
 */
#include "SCDraggingWindow.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSRunLoop.h>

#include "SCCanvas.h"
#include "SCSprite.h"

namespace SCDraggingWindow {
NSInteger DraggingWindowLevel() { return NSFloatingWindowLevel + 3000; }
}  // namespace SCDraggingWindow

// ---- NSSpriteDraggingView -------------------------------------------------------------------------

void NSSpriteDraggingView::drawRect(NSRect) {
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  CGContextRef context = current ? current->CGContext() : nullptr;
  if (!context || !sprite_) return;
  CGContextSaveGState(context);
  sprite_->Draw(context);
  CGContextRestoreGState(context);
}

// ---- NSSpriteDraggingController --------------------------------------------------------------------

NSSpriteDraggingController *NSSpriteDraggingController::sharedController() {
  static NSSpriteDraggingController *shared = new NSSpriteDraggingController();
  return shared;
}

NSSpriteDraggingController::NSSpriteDraggingController() {
  window_ = new NSWindow(NSZeroRect, NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false);
  // The window is closed after a drag and shown again for the next, so closing must not release
  // it.
  window_->setReleasedWhenClosed(false);
  window_->setBackgroundColor(NSColor::clearColor());
  window_->setLevel(SCDraggingWindow::DraggingWindowLevel());
  window_->setOpaque(false);
  window_->setHasShadow(false);
  // The drop target under the pointer must get the drag, not this window.
  window_->setIgnoresMouseEvents(true);
  NSSpriteDraggingView *view = new NSSpriteDraggingView(window_->contentView()->bounds());
  window_->setContentView(view);
  view->release();
}

NSSpriteDraggingController::~NSSpriteDraggingController() {
  if (sprite_) sprite_->Release();
  if (canvas_) canvas_->Release();
  window_->release();
}

NSSpriteDraggingView *NSSpriteDraggingController::draggingView() const {
  return static_cast<NSSpriteDraggingView *>(window_->contentView());
}

void NSSpriteDraggingController::redraw() { draggingView()->setNeedsDisplay(true); }

bool NSSpriteDraggingController::isSpriteDragging(const TSpriteProtocol *sprite) const {
  // Without the null check, a null sprite would match the empty sprite_ between drags.
  return sprite && sprite == static_cast<const TSpriteProtocol *>(sprite_);
}

bool NSSpriteDraggingController::spriteIsLive() const {
  // The retained sprite may have left its canvas or begun its destruction during the drag; it then
  // gets no more drag events.
  return sprite_ && !sprite_->IsDestroying() && sprite_->GetCanvas() == canvas_ && canvas_;
}

void NSSpriteDraggingController::dragSprite(TSprite *sprite) {
  auto *canvas = static_cast<TSpriteCanvas *>(sprite ? sprite->GetCanvas() : nullptr);
  if (!canvas) return;
  // A drag still running hands over to the new one.
  sprite->Retain();
  canvas->Retain();
  if (sprite_) sprite_->Release();
  if (canvas_) canvas_->Release();
  sprite_ = sprite;
  canvas_ = canvas;
  ++closeGeneration_;
  // The grabbed point in the sprite's own coordinates stays fixed for the whole drag; the window
  // and spriteDragLocation are placed from it.
  spriteDragOrigin_ = sprite->ConvertPointToLocal(canvas->CursorState().location);
  previousDragPoint_ = canvas->CursorState().location;

  redraw();
  draggingView()->setSprite(sprite);
  window_->setContentSize(sprite->GetSize());
  window_->orderFront(nullptr);

  TSpriteCanvasViewProtocol *host = canvas->GetHostView();
  if (!host) return;
  CFMutableDictionaryRef pasteboard =
      CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDataRef token = SCGlobals::CreateSpriteDragData(sprite);
  CFDictionarySetValue(pasteboard, SCGlobals::SpriteDragType(), token);
  CFRelease(token);
  CGPoint at = canvas->ConvertPointToView(sprite->GetLocation());
  // Moves the point from the sprite's top edge to its bottom edge, as y grows downward in the
  // view.
  at.y += sprite->GetSize().height;
  host->DragHostImage(nullptr, CGSizeMake(1, 1), at, canvas->CursorState().event, pasteboard, false);
  CFRelease(pasteboard);
}

CGPoint NSSpriteDraggingController::spriteDragLocation() {
  if (!canvas_) return CGPointZero;
  const CGPoint p = canvas_->ConvertPointFromScreen(NSEvent::mouseLocation());
  return CGPointMake(p.x - spriteDragOrigin_.x, p.y - spriteDragOrigin_.y);
}

void NSSpriteDraggingController::moveWindowTo(CGPoint m) {
  const CGSize size = sprite_->GetSize();
  // Screen y grows upward and sprite y downward, so the grab point is flipped within the height. A
  // sprite 30 high grabbed at (10, 5) with the mouse at (500, 400) puts the origin at (490, 375).
  const NSPoint origin = NSMakePoint(m.x - spriteDragOrigin_.x, m.y - (size.height - spriteDragOrigin_.y));
  if (NSEqualSizes(window_->frame().size, size))
    window_->setFrameOrigin(origin);
  else
    window_->setFrame(NSRect{origin, size}, false);
}

void NSSpriteDraggingController::updateLocation() { updateLocationAt(NSEvent::mouseLocation()); }

void NSSpriteDraggingController::updateLocationAt(CGPoint screenMouse) {
  if (!sprite_) return;
  moveWindowTo(screenMouse);
  if (!spriteIsLive()) return;
  const CGPoint p = canvas_->ConvertPointFromScreen(screenMouse);
  if (CGPointEqualToPoint(p, previousDragPoint_)) return;
  int32_t status = kSpriteEventNotHandled;
  const CGPoint delta = CGPointMake(p.x - previousDragPoint_.x, p.y - previousDragPoint_.y);
  // Stored before the handler runs, so a nested update at the same mouse point sends nothing.
  previousDragPoint_ = p;
  sprite_->HandleMouseDragged(delta, p, status);
  canvas_->CursorState().dragging = true;
}

void NSSpriteDraggingController::endDrag() { endDragAt(NSEvent::mouseLocation()); }

void NSSpriteDraggingController::endDragAt(CGPoint screenMouse) {
  if (!sprite_) return;
  TSprite *sprite = sprite_;
  TSpriteCanvas *canvas = canvas_;
  // Emptied before the mouse-up goes out, so a nested endDrag returns at once and isSpriteDragging
  // answers false. The locals carry the two references to the releases at the end.
  sprite_ = nullptr;
  canvas_ = nullptr;
  if (!sprite->IsDestroying() && sprite->GetCanvas() == canvas) {
    int32_t status = kSpriteEventNotHandled;
    sprite->HandleMouseUp(canvas->ConvertPointFromScreen(screenMouse), status);
    canvas->CursorState().dragging = false;
  }
  draggingView()->setSprite(nullptr);
  // Closed on the next pass, unless another drag has begun by then.
  const unsigned generation = closeGeneration_;
  NSPerformAfterDelay(
      [this, generation] {
        if (generation == closeGeneration_ && !sprite_) window_->close();
      },
      0);
  sprite->Release();
  canvas->Release();
}
