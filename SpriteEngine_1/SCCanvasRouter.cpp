/*
 * Routes a host view's mouse, key, drag and scroll events to a canvas, its layers and its sprites.
 * A typical mouse entry point converts the view point, finds the sprite under it, records both in
 * the canvas's cursor state, posts a notification, and then offers the event to layer, canvas and
 * sprite in that order until one changes the status. The press sets up what later events read: the
 * selected sprite for the release, the focused sprite and drag origin for drags, and a flag that
 * can mute the rest of the sequence. Dragging near the edge of a scroll view starts a timer whose
 * steps scroll the view and feed made-up drags back through the same path. Handlers may remove
 * sprites at any point, so the entry points that call them keep what they use in a Dispatch.
 */
#include "SCCanvasRouter.h"

#include <Foundation/NSTimer.h>

#include <cmath>

#include "CGUtilities.h"
#include "CocoaScreenUtilities.h"
#include "SCCanvas.h"
#include "SCDraggingWindow.h"
#include "SCLayer.h"
#include "SCSprite.h"

namespace SCCanvasNotifications {
const char *const kMouseDown = "TSpriteCanvas.MouseDown";
const char *const kMouseUp = "TSpriteCanvas.MouseUp";
const char *const kMouseMoved = "TSpriteCanvas.MouseMoved";
const char *const kMouseDragged = "TSpriteCanvas.MouseDragged";
const char *const kContextualClick = "TSpriteCanvas.ContextualClick";
const char *const kDraggingEntered = "TSpriteCanvas.DraggingEntered";
const char *const kDraggingUpdated = "TSpriteCanvas.DraggingUpdated";
const char *const kDraggingExited = "TSpriteCanvas.DraggingExited";
const char *const kDraggingEnded = "TSpriteCanvas.DraggingEnded";
const char *const kDraggingPerformedOperation = "TSpriteCanvas.DraggingPerformedOperation";
// Posted by scrollTo before the target is clamped, so it can go out for a scroll that ends where
// it began. kScrolled comes from scrollViewBoundsChanged instead, whoever moved the view, so the
// two need not pair up.
const char *const kWillScroll = "TSpriteCanvas.WillScroll";
const char *const kScrolled = "TSpriteCanvas.Scrolled";
}  // namespace SCCanvasNotifications

namespace SCDragScrolling {

// Gives a signed push per axis that grows with depth into the edge band: positive near the start,
// negative near the end, zero between. If the band were 20 in a length of 200, a point at 5 would
// give 15 and one at 190 would give -10. A point outside the view lies deeper still, so -10 would
// give 30.
CGPoint DirectionAt(CGPoint q, CGSize size) {
  auto component = [](CGFloat at, CGFloat length) {
    CGFloat d = 0;
    if (at <= kEdgeBand) d += kEdgeBand - at;
    // Not an else: in a view shorter than two bands both terms apply and offset each other. With a
    // band of 20 and a length of 30, the middle at 15 gives 5 - 5 = 0.
    if (at >= length - kEdgeBand) d += length - kEdgeBand - at;
    return d;
  };
  return CGPointMake(component(q.x, size.width), component(q.y, size.height));
}

// Adds the delay away from zero, so -10 with a delay of 3 becomes -13. A zero component stays
// zero; otherwise a pointer at the left edge would start to scroll vertically as well.
CGPoint Accelerate(CGPoint direction, CGFloat delay) {
  auto away = [delay](CGFloat v) { return v > 0 ? v + delay : v < 0 ? v - delay : v; };
  return CGPointMake(away(direction.x), away(direction.y));
}

}  // namespace SCDragScrolling

namespace {

// The router built last or made key last. It is a plain pointer without ownership, and the
// destructor resets it just when it still names the dying router.
TSpriteCanvasRouter *gSharedRouter = nullptr;

void Post(const char *name) { TResponder::PostNotification(ShortString(name)); }

// An unchecked downcast: the object must really be a TSprite. Null stays null, so it can wrap an
// Add whose result may be null.
TSprite *AsSprite(TSpriteProtocol *sprite) { return static_cast<TSprite *>(sprite); }

}  // namespace

TSpriteCanvasRouter::TSpriteCanvasRouter() { gSharedRouter = this; }

TSpriteCanvasRouter::~TSpriteCanvasRouter() {
  if (gSharedRouter == this) gSharedRouter = nullptr;
  if (canvas_) canvas_->SetView(nullptr);
  // The timer's block captures this router, so a timer left running would fire into a destroyed
  // object.
  NSTimerUtilities::invalidateAndRelease(&dragScrollingTimer_);
}

TSpriteCanvasRouter *TSpriteCanvasRouter::SharedRouter() { return gSharedRouter; }

void TSpriteCanvasRouter::setCanvas(TSpriteCanvasProtocol *canvas) {
  // Plain pointer assignment with an unchecked downcast; null detaches the router, and the entry
  // points then do nothing or answer with a neutral value.
  canvas_ = static_cast<TSpriteCanvas *>(canvas);
  if (canvas_) updateTrackingAreas();
}

void TSpriteCanvasRouter::makeKeyCanvas() {
  if (canvas_) canvas_->MakeKey();
  // Happens even without a canvas, so an event sent to an empty router still makes it the shared
  // one.
  gSharedRouter = this;
}

// False without a canvas, which is why handlers that begin with this test use canvas_ afterwards
// without another null check.
bool TSpriteCanvasRouter::allowsInput() { return canvas_ && canvas_->IsInputEnabled() && canvas_->IsVisible(); }

CGPoint TSpriteCanvasRouter::canvasPointFromView(CGPoint viewPoint) {
  if (!canvas_) return viewPoint;
  CGPoint p = canvas_->ConvertPointToCanvas(viewPoint);
  if (CanvasOptionsContain(canvas_->GetOptions(), kCanvasOptionTruncatePoints)) p = CGUtilities::CGPointTruncate(p);
  return p;
}

// ---- Dispatch -----------------------------------------------------------------------------------

// What an entry point holds while it dispatches one event: the canvas, and
// the layer and sprites it is about to reach. Any handler on the way may
// remove a sprite (a dock item dragged out, a button that closes its
// popover) or let go of the canvas. When the dispatch ends, a sprite that
// left the canvas meanwhile is cleared from the input state before the hold
// lets it go, so that no field of the cursor outlives its sprite.
class TSpriteCanvasRouter::Dispatch {
 public:
  // The canvas must not be null, since Present and the destructor rely on it. Entry points test
  // canvas_ or allowsInput before they build a Dispatch.
  explicit Dispatch(TSpriteCanvas *canvas) : canvas_(canvas) { hold_.Add(canvas); }
  // This body runs before the members are destroyed, so the sprites are still held while they are
  // asked for their canvas.
  ~Dispatch() {
    for (TSpriteProtocol *sprite : sprites_)
      if (sprite->GetCanvas() != canvas_) canvas_->ClearSprite(sprite);
  }
  Dispatch(const Dispatch &) = delete;
  Dispatch &operator=(const Dispatch &) = delete;
  // Returns its argument so that a lookup can be wrapped in place; null passes through unrecorded.
  // Add a sprite before calling a handler that could remove it, because a later Add cannot bring
  // it back.
  TSpriteProtocol *Add(TSpriteProtocol *sprite) {
    if (sprite) {
      hold_.Add(sprite);
      sprites_.push_back(sprite);
    }
    return sprite;
  }
  // Layers are kept alive but not checked again at the end; the destructor looks at sprites alone.
  void Add(TSpriteLayer *layer) { hold_.Add(layer); }
  // The sprite, or nil when it has left the canvas during the dispatch.
  TSprite *Present(TSprite *sprite) const { return sprite && sprite->GetCanvas() == canvas_ ? sprite : nullptr; }

 private:
  TSpriteCanvas *canvas_;
  std::vector<TSpriteProtocol *> sprites_;
  SCGlobals::DispatchHold hold_;  // released after the cursor was cleared
};

// ---- Mouse --------------------------------------------------------------------------------------

// Writes the input state for the event, holds what it found and answers the
// sprite point; the canvas point is the input state's location.
CGPoint TSpriteCanvasRouter::prepareMouseEvent(const CanvasMouseInput &input, TSprite *&sprite,
                                               TSpriteLayer *&layer, Dispatch &dispatch) {
  // Needs a canvas, so callers test for one first. All cursor fields are written here before a
  // handler or observer runs, so both can read the current event from the cursor state.
  makeKeyCanvas();
  const CGPoint point = canvasPointFromView(input.viewPoint);
  sprite = canvas_->FindSpriteForUserEvent(point, layer);
  dispatch.Add(sprite);
  dispatch.Add(layer);
  CanvasCursor &cursor = canvas_->CursorState();
  cursor.spriteUnderMouse = sprite;
  cursor.layerUnderMouse = layer;
  cursor.location = point;
  cursor.event = input.event;
  cursor.modifierFlags = input.modifierFlags;
  return pointForSprite(sprite, point);
}

// A canvas point as the sprite takes it: in its own coordinates when it uses them.
CGPoint TSpriteCanvasRouter::pointForSprite(TSpriteProtocol *sprite, CGPoint point) {
  // A null sprite gives the canvas point back, so callers need not tell a hit from a miss.
  auto *concrete = static_cast<TSprite *>(sprite);
  CGPoint p = concrete && concrete->UsesLocalCoordinates() ? concrete->ConvertPointToLocal(point) : point;
  // Truncated again because the conversion to local coordinates can bring fractions back, for
  // example a whole canvas coordinate that lands on 3.5 and becomes 3.
  if (CanvasOptionsContain(canvas_->GetOptions(), kCanvasOptionTruncatePoints)) p = CGUtilities::CGPointTruncate(p);
  return p;
}

void TSpriteCanvasRouter::mouseDown(const CanvasMouseInput &input) {
  makeKeyCanvas();
  if (!canvas_) return;
  // Comes before the allowsInput test, so a press on a canvas that takes no input still moves
  // focus away from a subview.
  const bool resigned = ResignSubviewFocus(input);
  canvas_->CursorState().subviewFocusResigned = resigned;
  if (resigned) SimulateHostMouseMoved();
  if (!allowsInput()) return;
  // A control-click counts as a right click. That path leaves the selection, the focus and
  // mouseDownResult_ as the last primary press set them.
  if ((input.modifierFlags & kCanvasControlKeyMask) || input.rightButton)
    rightMouseDown(input);
  else
    primaryMouseDown(input);
}

void TSpriteCanvasRouter::primaryMouseDown(const CanvasMouseInput &input) {
  Dispatch dispatch(canvas_);
  TSprite *sprite = nullptr;
  TSpriteLayer *layer = nullptr;
  const CGPoint spritePoint = prepareMouseEvent(input, sprite, layer, dispatch);
  CanvasCursor &cursor = canvas_->CursorState();
  const CGPoint point = cursor.location;
  cursor.dragging = false;
  // Reset before any handler runs, so a drag that arrives while the press is still being handled
  // does not see the result of an earlier press.
  mouseDownResult_ = kSpriteEventNotHandled;
  Post(SCCanvasNotifications::kMouseDown);

  int32_t status = kSpriteEventNotHandled;
  if (layer) layer->HandleMouseDown(point, sprite, input.clickCount, input.buttonNumber, status);
  // Visibility is asked again although allowsInput tested it, because the layer's handler may have
  // hidden the canvas.
  if (status == kSpriteEventNotHandled && canvas_->IsVisible())
    canvas_->HandleMouseDown(point, layer, sprite, input.clickCount, input.buttonNumber, status);
  if (status == kSpriteEventNotHandled) {
    // A hook may have removed the sprite: the press then lands on nothing.
    sprite = dispatch.Present(sprite);
    if (!sprite) {
      canvas_->ClearFocus();
      // Held before the call, since a sprite told that it lost the selection may remove itself.
      if (TSpriteProtocol *selected = dispatch.Add(cursor.selectedSprite))
        selected->HandleSelectionChanged(false, spritePoint);
      cursor.selectedSprite = nullptr;
      // mouseDragged sends drags to the focused sprite, so after a press on nothing a drag reaches
      // the layer and canvas hooks but no sprite.
      cursor.focusedSprite = nullptr;
    } else {
      // The start for the first drag's delta, in canvas coordinates even when the sprite uses
      // local ones.
      cursor.dragPoints.origin = point;
      if (cursor.selectedSprite != sprite) sprite->HandleSelectionChanged(true, spritePoint);
      cursor.selectedSprite = sprite;
      cursor.selectionFlag = false;
      // Focus comes before the press, so the sprite's press handler already runs with focus given.
      // The Dispatch keeps the sprite alive even if one of these calls takes it off the canvas.
      sprite->GiveFocus();
      sprite->HandleMouseDown(spritePoint, input.clickCount, status);
    }
  }
  // Mutes moves and drags until the next mouse up, which is swallowed and lifts the block.
  if (status == kSpriteEventEndSequence) blockMouseEventsForLoop_ = true;
  // Kept for mouseDragged, which passes it to the focused sprite as the starting status.
  mouseDownResult_ = status;
}

void TSpriteCanvasRouter::rightMouseDown(const CanvasMouseInput &input) {
  // mouseDown has made this test already; it is repeated for calls that do not come through there.
  if (!allowsInput()) return;
  Dispatch dispatch(canvas_);
  TSprite *sprite = nullptr;
  TSpriteLayer *layer = nullptr;
  const CGPoint spritePoint = prepareMouseEvent(input, sprite, layer, dispatch);
  canvas_->CursorState().dragging = false;
  Post(SCCanvasNotifications::kContextualClick);
  int32_t status = kSpriteEventNotHandled;
  // The canvas comes first here and the layer is not asked. The canvas gets the screen point, the
  // sprite its own point.
  canvas_->HandleContextualClick(input.screenPoint, sprite, status);
  // The sprite may have gone with a menu the canvas showed.
  sprite = dispatch.Present(sprite);
  if (sprite && status == kSpriteEventNotHandled) sprite->HandleContextualClick(spritePoint, status);
}

void TSpriteCanvasRouter::mouseUp(const CanvasMouseInput &input) {
  if (!allowsInput()) return;
  // The mouse up that closes a blocked sequence is used up whole: no notification, no handler and
  // no change of selection.
  if (blockMouseEventsForLoop_) {
    blockMouseEventsForLoop_ = false;
    return;
  }
  Dispatch dispatch(canvas_);
  TSprite *sprite = nullptr;
  TSpriteLayer *layer = nullptr;
  prepareMouseEvent(input, sprite, layer, dispatch);
  CanvasCursor &cursor = canvas_->CursorState();
  const CGPoint point = cursor.location;
  cursor.dragging = false;
  if (scrolling_) {
    canvas_->SetUseViewDirtyRects(savedDirtyRectState_);
    stopDragScrolling();
    scrolling_ = false;
  }
  Post(SCCanvasNotifications::kMouseUp);
  int32_t status = kSpriteEventNotHandled;
  if (layer) layer->HandleMouseUp(point, sprite, status);
  if (status == kSpriteEventNotHandled && canvas_->IsVisible()) canvas_->HandleMouseUp(point, layer, sprite, status);
  // The release goes to the sprite that took the press, not to the one now under the pointer; the
  // layer and canvas hooks above were given the latter.
  if (TSpriteProtocol *selected = dispatch.Add(cursor.selectedSprite); selected && status == kSpriteEventNotHandled) {
    // In the selected sprite's own coordinates: the pointer may have left it
    // for another sprite, whose local point would read as a click here.
    const CGPoint selectedPoint = pointForSprite(selected, point);
    selected->HandleMouseUp(selectedPoint, status);
    // The release handler may have changed the selection itself, so the sprite is told it lost it
    // just when it is still the selected one.
    if (cursor.selectedSprite == selected) selected->HandleSelectionChanged(false, selectedPoint);
    cursor.selectedSprite = nullptr;
  }
}

void TSpriteCanvasRouter::mouseMoved(const CanvasMouseInput &input) {
  if (!allowsInput() || blockMouseEventsForLoop_) return;
  Dispatch dispatch(canvas_);
  TSprite *sprite = nullptr;
  TSpriteLayer *layer = nullptr;
  const CGPoint spritePoint = prepareMouseEvent(input, sprite, layer, dispatch);
  CanvasCursor &cursor = canvas_->CursorState();
  const CGPoint point = cursor.location;
  Post(SCCanvasNotifications::kMouseMoved);
  int32_t status = kSpriteEventNotHandled;
  if (layer) layer->HandleMouseMoved(point, sprite, status);
  if (status == kSpriteEventNotHandled && canvas_->IsVisible()) canvas_->HandleMouseMoved(point, layer, sprite, status);
  // A move that a hook handled ends here, so hoverSprite keeps its value and the change is noticed
  // on the next unhandled move.
  if (status != kSpriteEventNotHandled) return;

  const bool redraw = CanvasOptionsContain(canvas_->GetOptions(), kCanvasOptionRedrawCursorSprite);
  // spriteUnderMouse is rewritten by each mouse event that is prepared, while hoverSprite changes
  // just on enter and exit, so a difference marks a crossing. Going from A to B, A is told of the
  // exit, then B of the entry; going from A to empty canvas, hoverSprite ends up null.
  if (cursor.hoverSprite != sprite) {
    if (TSpriteProtocol *old = dispatch.Add(cursor.hoverSprite)) {
      old->HandleMouseExited(point);
      if (redraw) old->SetNeedsDisplay();
      cursor.hoverSprite = nullptr;
    }
    // The exit handler may have removed the new sprite. It then becomes null, gets no entry, and
    // the hover call below is skipped too.
    if ((sprite = dispatch.Present(sprite))) {
      sprite->HandleMouseEntered(spritePoint);
      // If the entry handler removed the sprite, it is still recorded here and cleared again when
      // the Dispatch ends.
      cursor.hoverSprite = sprite;
      if (redraw) sprite->SetNeedsDisplay();
    }
  }
  // This sprite gets its action on each unhandled move, whether or not the pointer is over it.
  if (TSpriteProtocol *cursorSprite = dispatch.Add(cursor.cursorSprite)) {
    cursorSprite->HandleAction();
    if (redraw) cursorSprite->SetNeedsDisplay();
  }
  if ((sprite = dispatch.Present(sprite))) sprite->HandleMouseHover(spritePoint, status);
}

void TSpriteCanvasRouter::mouseExited(const CanvasMouseInput &input) {
  // Asks for a canvas but not for allowsInput, so a sprite still learns that the pointer left
  // after input was switched off or the canvas hidden.
  if (!canvas_) return;
  Dispatch dispatch(canvas_);
  CanvasCursor &cursor = canvas_->CursorState();
  const CGPoint point = canvasPointFromView(input.viewPoint);
  cursor.spriteUnderMouse = nullptr;
  cursor.layerUnderMouse = nullptr;
  if (TSpriteProtocol *old = dispatch.Add(cursor.hoverSprite)) {
    // Cleared before the call, so the exit handler already sees a canvas without a hovered sprite.
    cursor.hoverSprite = nullptr;
    old->HandleMouseExited(point);
  }
  if (canvas_->IsVisible()) canvas_->HandleMouseExited(point);
}

void TSpriteCanvasRouter::mouseDragged(const CanvasMouseInput &input) {
  if (!allowsInput() || blockMouseEventsForLoop_) return;
  Dispatch dispatch(canvas_);
  TSprite *sprite = nullptr;
  TSpriteLayer *layer = nullptr;
  prepareMouseEvent(input, sprite, layer, dispatch);
  CanvasCursor &cursor = canvas_->CursorState();
  const CGPoint point = cursor.location;
  // May start the scroll timer. Its steps call mouseDragged again, and dragScrolled then returns
  // at once because the timer exists.
  if (CanvasOptionsContain(canvas_->GetOptions(), kCanvasOptionDragScrolling)) dragScrolled(input);
  Post(SCCanvasNotifications::kMouseDragged);
  // Measured from the origin, which moves up to the pointer below each time a focused sprite gets
  // the drag. A press at x 10 with drags to 15 and 18 gives 5, then 3. If a hook handles the drags
  // the origin stays, and the same drags give 5, then 8.
  const CGPoint delta = CGPointMake(point.x - cursor.dragPoints.origin.x, point.y - cursor.dragPoints.origin.y);
  // Despite the field's name this holds the current point, not a width and height.
  cursor.dragPoints.size = CGSizeMake(point.x, point.y);
  cursor.dragging = true;
  int32_t status = kSpriteEventNotHandled;
  if (layer) layer->HandleMouseDragged(delta, point, sprite, status);
  if (status == kSpriteEventNotHandled && canvas_->IsVisible())
    canvas_->HandleMouseDragged(delta, point, layer, sprite, status);
  if (TSpriteProtocol *focused = dispatch.Add(cursor.focusedSprite); focused && status == kSpriteEventNotHandled) {
    cursor.dragPoints.origin = point;
    cursor.draggedSprite = focused;
    // The sprite's drag handler starts from the result of the press, not from "not handled", so it
    // can tell how the press ended.
    status = mouseDownResult_;
    focused->HandleMouseDragged(delta, pointForSprite(focused, point), status);
  }
}

void TSpriteCanvasRouter::scrollWheel(const CanvasMouseInput &input) {
  if (!allowsInput()) return;
  Dispatch dispatch(canvas_);
  TSprite *sprite = nullptr;
  TSpriteLayer *layer = nullptr;
  const CGPoint spritePoint = prepareMouseEvent(input, sprite, layer, dispatch);
  // A purely horizontal scroll updates the cursor state and goes no further.
  if (input.deltaY == 0) return;
  // The view scrolls before the handlers are asked, so a handled status does not hold it back.
  // spritePoint was worked out before the scroll.
  if (isScrollable()) ProcessScrollEvent(input);
  const CGPoint point = canvas_->CursorState().location;
  // In the default rounding mode 1.5 becomes 2 while 0.5 and 0.4 become 0, so handlers can receive
  // a delta of 0 for a small scroll.
  const int32_t delta = int32_t(std::nearbyint(input.deltaY));  // halves to even
  const uint16_t axis = 1;
  int32_t status = kSpriteEventNotHandled;
  if (layer) layer->HandleMouseWheelScroll(point, sprite, axis, delta, status);
  if (status == kSpriteEventNotHandled && canvas_->IsVisible())
    canvas_->HandleMouseWheelScroll(point, layer, sprite, axis, delta, status);
  sprite = dispatch.Present(sprite);
  if (sprite && status == kSpriteEventNotHandled) sprite->HandleMouseWheelScroll(spritePoint, axis, delta, status);
}

// ---- Keys ---------------------------------------------------------------------------------------

void TSpriteCanvasRouter::keyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character,
                                  NSEvent *event) {
  makeKeyCanvas();
  if (!canvas_) return;
  Dispatch dispatch(canvas_);
  canvas_->CursorState().event = event;
  int32_t status = kSpriteEventNotHandled;
  // Walks a copy, last layer first, so handlers may change the canvas's own list. Only the handled
  // status stops this loop: after any other status the next layer is still asked and may overwrite
  // it.
  TObjectArray *layers = TObjectArray::Create(canvas_->GetLayers());
  for (CFIndex i = layers->Count() - 1; i >= 0 && status != kSpriteEventHandled; --i) {
    auto *layer = static_cast<TSpriteLayer *>(static_cast<TSpriteLayerProtocol *>(layers->GetValue(i)));
    layer->HandleKeyDown(modifiers, keyCode, character, status);
  }
  layers->Release();
  if (status == kSpriteEventNotHandled) canvas_->HandleKeyDown(modifiers, keyCode, character, status);
  if (status != kSpriteEventNotHandled) return;
  if (!CanvasOptionsContain(canvas_->GetOptions(), kCanvasOptionAllReceiveKeyDown)) {
    // By default one sprite, the focused one, gets the key. With the option set, the sprites are
    // asked in list order until one changes the status.
    TSprite *focused = AsSprite(dispatch.Add(canvas_->CursorState().focusedSprite));
    if (focused && !focused->IsDestroying()) focused->HandleKeyDown(modifiers, keyCode, character, status);
    return;
  }
  // An owned copy, released after the loop, so key handlers may add or remove sprites while it is
  // walked.
  TObjectArray *sprites = canvas_->CopySprites();
  for (CFIndex i = 0; i < sprites->Count() && status == kSpriteEventNotHandled; ++i) {
    TSprite *sprite = static_cast<TSprite *>(sprites->GetObjectValue(i));
    if (!sprite->IsDestroying()) sprite->HandleKeyDown(modifiers, keyCode, character, status);
  }
  sprites->Release();
}

// ---- Drop target ----------------------------------------------------------------------------------

TSprite *TSpriteCanvasRouter::movingSpriteForDrag(const CanvasDragInput &input) {
  // Non-null just for a sprite of this very canvas that is in the middle of a move. Drags without
  // a token, and sprites of another canvas, take the ordinary drop-target path.
  if (!canvas_ || !input.spriteToken) return nullptr;
  TSprite *sprite = dynamic_cast<TSprite *>(SCGlobals::SpriteFromDragData(input.spriteToken));
  if (!sprite || sprite->GetCanvas() != canvas_ || !sprite->IsMoving()) return nullptr;
  return sprite;
}

TSprite *TSpriteCanvasRouter::findSpriteForDrag(const CanvasDragInput &input) {
  const CGPoint point = canvasPointFromView(input.viewPoint);
  TSpriteLayer *layer = nullptr;
  TSprite *sprite = canvas_->FindSpriteForUserEvent(point, layer, true);
  // A sprite that refuses the drag counts as no sprite, and nothing beneath it is tried; the
  // canvas then acts as the target. The question is put again on each lookup, so the answer may
  // change during a drag.
  if (sprite && !sprite->HandleAcceptDropTarget(input.info)) sprite = nullptr;
  CanvasCursor &cursor = canvas_->CursorState();
  cursor.location = point;
  cursor.spriteUnderDrag = sprite;
  return sprite;
}

SpriteDragOperation TSpriteCanvasRouter::draggingEntered(const CanvasDragInput &input) {
  makeKeyCanvas();
  if (!canvas_) return kSpriteDragOperationNone;
  Dispatch dispatch(canvas_);
  Post(SCCanvasNotifications::kDraggingEntered);
  // A moving sprite of this canvas is not its own drop target. It is told of the entry once
  // movingSpriteExited_ is set; before that the answer is no operation.
  if (TSprite *moving = AsSprite(dispatch.Add(movingSpriteForDrag(input))))
    return movingSpriteExited_ ? moving->HandleDraggingEntered(input.info) : kSpriteDragOperationNone;
  TSprite *target = AsSprite(dispatch.Add(findSpriteForDrag(input)));
  CanvasCursor &cursor = canvas_->CursorState();
  // draggingExited can leave a target recorded. A different one is told of its exit before the new
  // target hears of the entry.
  if (TSpriteProtocol *recorded = dispatch.Add(cursor.dropTargetSprite); recorded && recorded != target)
    AsSprite(recorded)->HandleDraggingExited(input.info);
  target = dispatch.Present(target);
  cursor.dropTargetSprite = target;
  return target ? target->HandleDraggingEntered(input.info) : canvas_->HandleDraggingEntered(input.info);
}

SpriteDragOperation TSpriteCanvasRouter::draggingUpdated(const CanvasDragInput &input) {
  makeKeyCanvas();
  if (!canvas_) return kSpriteDragOperationNone;
  Dispatch dispatch(canvas_);
  Post(SCCanvasNotifications::kDraggingUpdated);
  TSprite *target = AsSprite(dispatch.Add(findSpriteForDrag(input)));
  CanvasCursor &cursor = canvas_->CursorState();
  // Moving from A to B within one update sends A an exit, B an entry and then B the update. The
  // entry's own answer is dropped and the update's is returned. With no sprite on either side the
  // canvas gets the update directly.
  if (TSpriteProtocol *recorded = dispatch.Add(cursor.dropTargetSprite); recorded != target) {
    if (recorded) AsSprite(recorded)->HandleDraggingExited(input.info);
    target = dispatch.Present(target);
    cursor.dropTargetSprite = target;
    if (target) target->HandleDraggingEntered(input.info);
  }
  // Checked again because the entry handler may have removed the sprite; the canvas then answers
  // in its place.
  target = dispatch.Present(target);
  return target ? target->HandleDraggingUpdated(input.info) : canvas_->HandleDraggingUpdated(input.info);
}

void TSpriteCanvasRouter::draggingExited(const CanvasDragInput &input) {
  if (!canvas_) return;
  Dispatch dispatch(canvas_);
  Post(SCCanvasNotifications::kDraggingExited);
  if (TSprite *moving = AsSprite(dispatch.Add(movingSpriteForDrag(input)))) {
    movingSpriteExited_ = true;
    moving->HandleDraggingExited(input.info);
    return;
  }
  // When a sprite still accepts the drag at the exit point, no exit is sent and dropTargetSprite
  // stays recorded for the next draggingEntered to settle.
  if (dispatch.Add(findSpriteForDrag(input))) return;
  CanvasCursor &cursor = canvas_->CursorState();
  if (TSpriteProtocol *recorded = dispatch.Add(cursor.dropTargetSprite)) {
    cursor.dropTargetSprite = nullptr;
    AsSprite(recorded)->HandleDraggingExited(input.info);
  } else {
    canvas_->HandleDraggingExited(input.info);
  }
}

void TSpriteCanvasRouter::draggingEnded(const CanvasDragInput &input) {
  if (!canvas_) return;
  Dispatch dispatch(canvas_);
  Post(SCCanvasNotifications::kDraggingEnded);
  movingSpriteExited_ = true;
  if (TSpriteProtocol *target = dispatch.Add(canvas_->CursorState().dropTargetSprite))
    AsSprite(target)->HandleDraggingEnded(input.info);
  else
    canvas_->HandleDraggingEnded(input.info);
}

bool TSpriteCanvasRouter::prepareForDragOperation(const CanvasDragInput &input) {
  makeKeyCanvas();
  if (!canvas_) return false;
  Dispatch dispatch(canvas_);
  // No new lookup: the target is the one recorded by the last entry or update, so those must run
  // first.
  if (TSpriteProtocol *target = dispatch.Add(canvas_->CursorState().dropTargetSprite))
    return AsSprite(target)->HandlePrepareForDragOperation(input.info);
  return canvas_->HandlePrepareForDragOperation(input.info);
}

bool TSpriteCanvasRouter::performDragOperation(const CanvasDragInput &input) {
  if (!canvas_) return false;
  Dispatch dispatch(canvas_);
  Post(SCCanvasNotifications::kDraggingPerformedOperation);
  // The sprite drag itself finishes the move of the canvas's own sprite.
  if (movingSpriteForDrag(input)) return true;
  if (TSpriteProtocol *target = dispatch.Add(canvas_->CursorState().dropTargetSprite))
    return AsSprite(target)->HandlePerformDragOperation(input.info);
  return canvas_->HandlePerformDragOperation(input.info);
}

// ---- Drag source ----------------------------------------------------------------------------------

void TSpriteCanvasRouter::draggedImageBeganAt(CGPoint) {
  // The point passed in is not used; the drag origin is read from the current mouse position and
  // converted to canvas coordinates.
  if (!canvas_) return;
  NSSpriteDraggingController *controller = NSSpriteDraggingController::sharedController();
  if (controller->isDragging()) controller->updateLocation();
  const CGPoint point = canvasPointFromView(CurrentMouseInView());
  canvas_->CursorState().dragPoints.origin = point;
  previousDragPoint_ = point;
}

namespace {

// Builds the record a drag action receives and invokes the action with it.
void InvokeDragAction(TSpriteCanvas *canvas, const ResponderActionInfo &action, CGPoint screenPoint,
                      SpriteDragOperation operation) {
  // The record lives on the stack, so the action's receiver must not keep the pointer after the
  // call. The action's own parameter travels inside it.
  CanvasDragInfo info;
  info.location = screenPoint;
  info.operation = operation;
  info.parameter = action.parameter;
  info.sprite = canvas->FindSpriteForUserEvent(canvas->ConvertPointFromScreen(screenPoint), info.layer);
  // A copy, so that the stored action keeps its own parameter and not a pointer to this local
  // record.
  ResponderActionInfo call = action;
  call.parameter = &info;
  TResponder::InvokeAction(call);
}

}  // namespace

// The drag tells where the pointer is: while it runs the pointer's events go
// to the drag, so the last event's location is where the drag began.
void TSpriteCanvasRouter::draggedImageMovedTo(CGPoint screenPoint) {
  if (!canvas_) return;
  InvokeDragAction(canvas_, canvas_->CursorState().dragMovedAction, screenPoint, kSpriteDragOperationEvery);
  NSSpriteDraggingController *controller = NSSpriteDraggingController::sharedController();
  if (controller->isDragging()) controller->updateLocation();
}

void TSpriteCanvasRouter::draggedImageEndedAt(CGPoint screenPoint, SpriteDragOperation operation) {
  if (!canvas_) return;
  // The action may detach the canvas from this router; the local pointer and the Dispatch keep it
  // usable to the end of the method.
  TSpriteCanvas *canvas = canvas_;
  Dispatch dispatch(canvas);
  InvokeDragAction(canvas, canvas->CursorState().dragEndedAction, screenPoint, operation);
  TSpriteLayer *layer = nullptr;
  // Looked up after the action has run, because the action may have added, moved or removed
  // sprites.
  TSprite *sprite = canvas->FindSpriteForUserEvent(canvas->ConvertPointFromScreen(screenPoint), layer);
  dispatch.Add(sprite);
  canvas->HandleDraggingSourceEnded(sprite, screenPoint, operation);
  NSSpriteDraggingController *controller = NSSpriteDraggingController::sharedController();
  if (controller->isDragging()) controller->endDrag();
}

// ---- Scrolling ------------------------------------------------------------------------------------

CGPoint TSpriteCanvasRouter::scrollOrigin() { return HasScrollView() ? ScrollViewVisibleOrigin() : CGPointZero; }

void TSpriteCanvasRouter::scrollTo(CGPoint point) {
  if (!HasScrollView() || !canvas_) return;
  point = CGUtilities::CGPointTruncate(point);
  // Compared before clamping: at an end position of 300, a request for 320 passes this test and is
  // clamped to 300 below.
  if (CGPointEqualToPoint(point, scrollOrigin())) return;
  Post(SCCanvasNotifications::kWillScroll);
  savedDirtyRectState_ = canvas_->IsUsingViewDirtyRects();
  canvas_->SetUseViewDirtyRects(true);
  const CGSize view = ViewFrameSize(), scroll = ScrollViewSize();
  // The outer max matters when the content is smaller than the scroll view. Widths of 800 and 500
  // allow 0 to 300; widths of 400 and 500 give a limit of -100, which becomes 0.
  point.x = std::max<CGFloat>(0, std::min(point.x, view.width - scroll.width));
  point.y = std::max<CGFloat>(0, std::min(point.y, view.height - scroll.height));
  ScrollClipViewTo(point);
  scrolling_ = true;
}

void TSpriteCanvasRouter::scrollBy(CGPoint delta) {
  const CGPoint origin = scrollOrigin();
  // Subtracted, to match the sign of DirectionAt: a push of 15 near the left edge takes an origin
  // of 100 to 85 and brings earlier content into view.
  scrollTo(CGPointMake(origin.x - delta.x, origin.y - delta.y));
}

void TSpriteCanvasRouter::scrollViewBoundsChanged() {
  if (!canvas_ || !HasScrollView()) return;
  const CGPoint origin = ScrollViewVisibleOrigin();
  // A bounds change that leaves the origin in place, such as a pure resize, is not a scroll.
  if (CGPointEqualToPoint(origin, previousScrollOrigin_)) return;
  const CGSize size = ScrollViewSize();
  canvas_->AppendDirtyRect(CGRect{origin, size});
  canvas_->HandleScrolledTo(origin);
  // Stored before the notification, so an observer that leads back here without moving the view
  // stops at the comparison above.
  previousScrollOrigin_ = origin;
  Post(SCCanvasNotifications::kScrolled);
}

void TSpriteCanvasRouter::viewFrameChanged() {
  if (canvas_) canvas_->UpdateViewRect(GetHostBounds());
}

CGPoint TSpriteCanvasRouter::findDragScrollDirection(CGPoint windowPoint) {
  // Without a scroll view the direction is zero, so dragScrolled does not start a timer.
  if (!HasScrollView()) return CGPointZero;
  return SCDragScrolling::DirectionAt(ScrollViewPointFromWindow(windowPoint), ScrollViewSize());
}

void TSpriteCanvasRouter::dragScrolled(const CanvasMouseInput &input) {
  const CGPoint direction = findDragScrollDirection(input.windowPoint);
  // One timer at a time; while it runs, dragScrollStep follows the pointer by itself.
  if (dragScrollingTimer_ || CGPointEqualToPoint(direction, CGPointZero)) return;
  dragDelay_ = 0;
  // Starting from zero makes the first step with a real direction count as a change, so it scrolls
  // without acceleration.
  previousDragScrollDirection_ = CGPointZero;
  dragScrollingTimer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(
      SCDragScrolling::kInterval, true, [this](NSTimer *) { dragScrollStep(); });
  // Balanced by invalidateAndRelease, in stopDragScrolling or the destructor.
  dragScrollingTimer_->retain();
}

void TSpriteCanvasRouter::dragScrollStep() {
  const CGPoint mouse = CurrentMouseInWindow();
  CGPoint direction = findDragScrollDirection(mouse);
  // The direction includes the depth in the band, so even a small pointer move there usually
  // resets the speed. With the pointer still at 10, successive steps scroll by 10, 10 plus one
  // acceleration step, 10 plus two, and so on.
  if (CGPointEqualToPoint(direction, previousDragScrollDirection_))
    dragDelay_ += SCDragScrolling::kAcceleration;
  else
    dragDelay_ = 0;
  // The unaccelerated direction is stored; with the boosted one, the next comparison would fail
  // and the speed could not build up.
  previousDragScrollDirection_ = direction;
  if (dragDelay_ > 0) direction = SCDragScrolling::Accelerate(direction, dragDelay_);
  // The pointer has left the edge bands, so the timer stops itself.
  if (CGPointEqualToPoint(direction, CGPointZero)) {
    stopDragScrolling();
    return;
  }
  scrollBy(direction);
  // The dragged sprite follows the content that moved under the pointer.
  CanvasMouseInput input;
  input.windowPoint = mouse;
  input.viewPoint = CurrentMouseInView();
  input.screenPoint = CurrentMouseOnScreen();
  input.event = MakeDragScrollEvent(mouse);
  // The pointer may be still, but the content beneath it moved, so its canvas point is new and the
  // sprite gets a real delta.
  mouseDragged(input);
}

void TSpriteCanvasRouter::stopDragScrolling() { NSTimerUtilities::invalidateAndRelease(&dragScrollingTimer_); }

// ---- Tracking areas ---------------------------------------------------------------------------

std::vector<CGRect> TSpriteCanvasRouter::trackingRects() {
  std::vector<CGRect> rects;
  if (!canvas_ || !CanvasOptionsContain(canvas_->GetOptions(), kCanvasOptionAllowMouseEventsInBackground))
    return rects;
  std::vector<CGRect> areas;
  canvas_->UpdateTrackingAreas(areas);
  // Areas without width or height are dropped before installation.
  for (const CGRect &r : areas)
    if (r.size.width > 0 && r.size.height > 0) rects.push_back(r);
  return rects;
}

void TSpriteCanvasRouter::updateTrackingAreas() {
  // The same test as in trackingRects, made here so that without the option the installer is not
  // called with an empty list.
  if (!canvas_ || !CanvasOptionsContain(canvas_->GetOptions(), kCanvasOptionAllowMouseEventsInBackground)) return;
  InstallTrackingAreas(trackingRects());
}
