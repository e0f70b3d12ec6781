#pragma once

// Where input enters the sprite engine. The host view of a canvas turns each
// mouse, wheel, key and drag event into canvas coordinates, writes the
// canvas's input state, posts the canvas notification for the event (before
// any handler runs, so observers read the event through the input state) and
// offers the event along a fixed chain: the layer under the mouse, the
// canvas, the sprite. The first member that consumes the event (the status
// leaves kSpriteEventNotHandled) ends the chain; a mouse-down that ends with
// kSpriteEventEndSequence makes the rest of that mouse sequence reach nobody.
//
// The router holds all of that without a toolkit: the platform view
// (TSpriteCanvasView) derives from it and only translates its events into the
// records below and answers the few questions the router asks of it (the
// enclosing scroll view, the mouse location, subview focus). Tests derive a
// host of their own and feed it records.

#include <vector>

#include "SCGlobals.h"

class NSTimer;
class TSprite;
class TSpriteCanvas;
class TSpriteLayer;

// One mouse or wheel event as the router needs it.
struct CanvasMouseInput {
  CGPoint viewPoint{0, 0};    // in the host view's flipped coordinates
  CGPoint windowPoint{0, 0};  // the event's location in its window (y up)
  CGPoint screenPoint{0, 0};  // the mouse in screen coordinates (y up)
  uint32_t modifierFlags = 0;
  uint32_t clickCount = 1;
  uint16_t buttonNumber = 0;
  bool rightButton = false;   // a right mouse-down (event type 3)
  CGFloat deltaY = 0;         // scroll wheel
  NSEvent *event = nullptr;   // stored in the input state; may be nil
};

// One incoming drag as the router needs it.
struct CanvasDragInput {
  NSDraggingInfo *info = nullptr;  // handed to the hooks unchanged
  CGPoint viewPoint{0, 0};         // the dragging location in the host view
  // The "sDrg" data of the drag pasteboard, given only when the drag began in
  // one of this process's own views; nil otherwise.
  CFDataRef spriteToken = nullptr;
};

// The key codes and flags the router reads.
constexpr uint32_t kCanvasControlKeyMask = 0x40000;

// The canvas notifications.
namespace SCCanvasNotifications {
extern const char *const kMouseDown;
extern const char *const kMouseUp;
extern const char *const kMouseMoved;
extern const char *const kMouseDragged;
extern const char *const kContextualClick;
extern const char *const kDraggingEntered;
extern const char *const kDraggingUpdated;
extern const char *const kDraggingExited;
extern const char *const kDraggingEnded;
extern const char *const kDraggingPerformedOperation;
extern const char *const kWillScroll;
extern const char *const kScrolled;
}  // namespace SCCanvasNotifications

// Drag scrolling near the edges of the enclosing scroll view.
namespace SCDragScrolling {
constexpr CGFloat kEdgeBand = 10;
constexpr double kInterval = 0.01;
constexpr CGFloat kAcceleration = 1.5;
// The direction for a point of the scroll view given from its top left
// corner (y down): positive near the left or top edge, negative near the
// right or bottom edge, (0, 0) elsewhere; each component is the depth into
// its band.
CGPoint DirectionAt(CGPoint fromTopLeft, CGSize scrollViewSize);
// One step's amount: the direction with each non-zero component moved away
// from zero by the delay.
CGPoint Accelerate(CGPoint direction, CGFloat delay);
}  // namespace SCDragScrolling

class TSpriteCanvasRouter : public TSpriteCanvasViewProtocol {
 public:
  TSpriteCanvasRouter();
  ~TSpriteCanvasRouter() override;
  TSpriteCanvasRouter(const TSpriteCanvasRouter &) = delete;
  TSpriteCanvasRouter &operator=(const TSpriteCanvasRouter &) = delete;

  // The hosted canvas; not retained (the canvas retains its host).
  TSpriteCanvas *canvas() const { return canvas_; }
  void setCanvas(TSpriteCanvasProtocol *canvas) override;
  // The host that most recently handled an event.
  static TSpriteCanvasRouter *SharedRouter();
  void makeKeyCanvas();

  bool allowsInput();
  // A host-view point in canvas space, truncated with kCanvasOptionTruncatePoints.
  CGPoint canvasPointFromView(CGPoint viewPoint);

  // ---- Events ----
  void mouseDown(const CanvasMouseInput &input);
  void rightMouseDown(const CanvasMouseInput &input);
  void mouseUp(const CanvasMouseInput &input);
  void mouseMoved(const CanvasMouseInput &input);
  // The pointer left the host view: the hovered sprite is left, and the canvas told.
  void mouseExited(const CanvasMouseInput &input);
  void mouseDragged(const CanvasMouseInput &input);
  void scrollWheel(const CanvasMouseInput &input);
  // The character is the first byte of the key's text without modifiers;
  // empty for keys without text (dead keys).
  void keyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character, NSEvent *event);

  // ---- Drop target ----
  SpriteDragOperation draggingEntered(const CanvasDragInput &input);
  SpriteDragOperation draggingUpdated(const CanvasDragInput &input);
  void draggingExited(const CanvasDragInput &input);
  void draggingEnded(const CanvasDragInput &input);
  bool prepareForDragOperation(const CanvasDragInput &input);
  bool performDragOperation(const CanvasDragInput &input);
  // The sprite of this canvas that the drag carries and that is moving; nil
  // for any other drag.
  TSprite *movingSpriteForDrag(const CanvasDragInput &input);
  TSprite *findSpriteForDrag(const CanvasDragInput &input);

  // ---- Drag source (the canvas's own drags) ----
  // Screen points, y up.
  void draggedImageBeganAt(CGPoint screenPoint);
  void draggedImageMovedTo(CGPoint screenPoint);
  void draggedImageEndedAt(CGPoint screenPoint, SpriteDragOperation operation);

  // ---- Scrolling ----
  bool isScrollable() override { return HasScrollView(); }
  CGPoint scrollOrigin() override;
  CGSize scrollSize() override { return HasScrollView() ? ScrollViewSize() : CGSizeZero; }
  CGFloat scrollerWidth() override { return HasScrollView() ? ScrollViewScrollerWidth() : 0; }
  void scrollTo(CGPoint point) override;
  void scrollBy(CGPoint delta) override;
  // The clip view's bounds changed (a user's scroll bar, our own scroll).
  void scrollViewBoundsChanged();
  // The view's own frame changed.
  void viewFrameChanged();
  bool isScrolling() const { return scrolling_; }
  // Drag scrolling: starts the timer when the event is inside an edge band.
  void dragScrolled(const CanvasMouseInput &input);
  // The direction at a window point (y up).
  CGPoint findDragScrollDirection(CGPoint windowPoint);
  // One timer step.
  void dragScrollStep();
  bool isDragScrolling() const { return dragScrollingTimer_ != nullptr; }
  CGFloat dragDelay() const { return dragDelay_; }

  // ---- Tracking areas ----
  // The rects to track: none without kCanvasOptionAllowMouseEventsInBackground,
  // else the canvas's areas of positive width and height.
  std::vector<CGRect> trackingRects();
  // Replaces the host's tracking areas with trackingRects().
  void updateTrackingAreas() override;

  // State, for the platform view and tests.
  int32_t mouseDownResult() const { return mouseDownResult_; }
  bool blocksMouseEventsForLoop() const { return blockMouseEventsForLoop_; }
  bool movingSpriteExited() const { return movingSpriteExited_; }
  CGPoint previousDragPoint() const { return previousDragPoint_; }

 protected:
  // ---- What the platform view answers ----
  // Asks subviews not under the event to resign their focus; true when one was asked.
  virtual bool ResignSubviewFocus(const CanvasMouseInput &input) { (void)input; return false; }
  // The enclosing scroll view: whether there is one, its frame size, the
  // width its shown vertical scroller covers, the origin of its visible
  // document rect, a window point in its coordinates from its top left (y
  // down).
  virtual bool HasScrollView() { return false; }
  virtual CGSize ScrollViewSize() { return CGSizeZero; }
  virtual CGFloat ScrollViewScrollerWidth() { return 0; }
  virtual CGPoint ScrollViewVisibleOrigin() { return CGPointZero; }
  virtual CGPoint ScrollViewPointFromWindow(CGPoint windowPoint) { return windowPoint; }
  // Makes the clip view show the point and the scroll view follow it.
  virtual void ScrollClipViewTo(CGPoint point) { (void)point; }
  // Passes a wheel event on to the enclosing scroll view.
  virtual void ProcessScrollEvent(const CanvasMouseInput &input) { (void)input; }
  // The host view's frame size.
  virtual CGSize ViewFrameSize() { return GetHostBounds().size; }
  // The mouse now: in the window (y up), in the host view, on the screen (y up).
  virtual CGPoint CurrentMouseInWindow() { return GetHostMouseLocationInWindow(); }
  virtual CGPoint CurrentMouseInView() { return CGPointZero; }
  virtual CGPoint CurrentMouseOnScreen() { return CGPointZero; }
  // Replaces the tracking areas installed on the view.
  virtual void InstallTrackingAreas(const std::vector<CGRect> &rects) { (void)rects; }
  // The drag-scrolling timer's event: a left-mouse-dragged event at the
  // window's mouse location with no modifiers.
  virtual NSEvent *MakeDragScrollEvent(CGPoint windowPoint) { (void)windowPoint; return nullptr; }

 private:
  class Dispatch;
  CGPoint pointForSprite(TSpriteProtocol *sprite, CGPoint canvasPoint);
  CGPoint prepareMouseEvent(const CanvasMouseInput &input, TSprite *&sprite, TSpriteLayer *&layer,
                            Dispatch &dispatch);
  void primaryMouseDown(const CanvasMouseInput &input);
  void stopDragScrolling();
  void forgetDropTarget(TSprite *sprite);

  TSpriteCanvas *canvas_ = nullptr;  // not retained
  CGPoint previousDragPoint_{0, 0};
  bool movingSpriteExited_ = false;
  int32_t mouseDownResult_ = kSpriteEventNotHandled;
  bool scrolling_ = false;
  bool savedDirtyRectState_ = false;
  NSTimer *dragScrollingTimer_ = nullptr;  // retained
  CGFloat dragDelay_ = 0;
  CGPoint previousDragScrollDirection_{0, 0};
  CGPoint previousScrollOrigin_{0, 0};
  bool blockMouseEventsForLoop_ = false;
};
