#pragma once

// The sprite engine's shared vocabulary. A sprite knows its layer and canvas,
// a layer its canvas and sprites, a canvas its layers and the sprites under
// the cursor, a face and an animator their sprite: to break that circle every
// class of the engine refers to the others through the abstract classes
// declared here, and the concrete classes (TSprite, TSpriteCanvas,
// TSpriteLayer, TSpriteFace, TSpriteAnimator) implement them. The unit also
// holds the host-view interface of a canvas, the records shared by the
// engine, a few constants and debug switches, and small routines.

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/NSObjCRuntime.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "ShortString.h"
#include "TArrayUnit.h"
#include "TObjectUnit.h"
#include "TResponderUnit.h"

class NSDraggingInfo;
class NSEvent;
class NSMenu;
class NSView;
class NSWindow;

class TSpriteProtocol;
class TSpriteCanvasProtocol;
class TSpriteLayerProtocol;
class TSpriteFaceProtocol;
class TSpriteAnimatorProtocol;

// Declares the class machinery of an abstract TObject class (TOBJECT_CLASS
// without the constructors, which an abstract class cannot have). Pair it
// with TOBJECT_IMPLEMENT_ABSTRACT.
#define SC_ABSTRACT_CLASS(Self, Parent)                                      \
 public:                                                                     \
  using inherited = Parent;                                                  \
  static const TObjectClass &StaticClass();                                  \
  const TObjectClass &GetClass() const override { return StaticClass(); }    \
                                                                             \
 private:

// Event status, passed by reference along a chain of handlers: it arrives
// not handled; a handler that consumes the event sets 0, which ends the
// chain; a mouse-down handler that sets kSpriteEventEndSequence makes the
// host view ignore the rest of that mouse sequence.
constexpr int32_t kSpriteEventNotHandled = -9874;
constexpr int32_t kSpriteEventHandled = 0;
constexpr int32_t kSpriteEventEndSequence = -128;

// A drag operation of the platform (NSDragOperation); 0 is none.
typedef NSUInteger SpriteDragOperation;
constexpr SpriteDragOperation kSpriteDragOperationNone = 0;
constexpr SpriteDragOperation kSpriteDragOperationEvery = ~SpriteDragOperation(0);

// ---- Canvas options -------------------------------------------------------------

typedef enum : uint32_t {
  kCanvasOptionRunInBackground = 0,
  kCanvasOptionAllReceiveKeyDown = 1,
  kCanvasOptionRedrawCursorSprite = 2,
  kCanvasOptionViewBoundsChangeDestRect = 3,
  kCanvasOptionAllowMouseEventsInBackground = 4,
  kCanvasOptionProcessDirtyRects = 5,
  kCanvasOptionTruncatePoints = 6,
  kCanvasOptionDragScrolling = 7,
  kCanvasOptionRedrawDragTracking = 8,
  kCanvasOptionUseMouseEventsForContextualMenu = 9,
  kCanvasOptionDontObscureContextualMenu = 10,
} CanvasOption;

// A set of CanvasOption, bit number = ordinal.
typedef uint32_t CanvasOptions;
constexpr CanvasOptions CanvasOptionSet(CanvasOption option) { return CanvasOptions(1) << option; }
constexpr bool CanvasOptionsContain(CanvasOptions options, CanvasOption option) {
  return (options & CanvasOptionSet(option)) != 0;
}

// ---- Shared records ---------------------------------------------------------------

// The input state of a canvas, written by its host view on every event and
// returned whole by GetCursor. No field is retained.
struct CanvasCursor {
  TSpriteProtocol *cursorSprite = nullptr;    // follows the mouse
  TSpriteProtocol *selectedSprite = nullptr;  // took the last primary mouse-down
  TSpriteProtocol *hoverSprite = nullptr;     // the mouse is over it
  TSpriteProtocol *focusedSprite = nullptr;   // keyboard focus; receives mouse drags
  TSpriteProtocol *dropTargetSprite = nullptr;
  TSpriteProtocol *draggedSprite = nullptr;   // the focused sprite while it gets mouse drags
  CGPoint location{0, 0};                     // last mouse or drag location, canvas coordinates
  NSEvent *event = nullptr;                   // the event being handled
  uint32_t modifierFlags = 0;
  bool flag = false;                          // not used by the engine
  bool subviewFocusResigned = false;
  bool selectionFlag = false;                 // cleared by every primary mouse-down on a sprite
  CGRect dragPoints{{0, 0}, {0, 0}};          // origin: last drag point; size fields: current point
  bool dragging = false;
  ResponderActionInfo dragEndedAction;
  ResponderActionInfo dragMovedAction;
  TObject *layerUnderMouse = nullptr;
  TSpriteProtocol *spriteUnderMouse = nullptr;
  TSpriteProtocol *spriteUnderDrag = nullptr;
};

// The zoom and scroll state of a canvas or layer.
struct CanvasTransform {
  CGAffineTransform matrix{1, 0, 0, 1, 0, 0};
  CGPoint origin{0, 0};
  int32_t whole = 0;  // read by no operation of the engine
  float zoom = 0;
};

// The point tables of the Bezier routines.
typedef CGPoint *BezierCurveArrayPtr;

constexpr CGPoint kEmptyPoint{0, 0};
constexpr CGPoint kEmptyOffset{0, 0};
constexpr CGSize kEmptySize{0, 0};
constexpr CGSize kEmptyInset{0, 0};
constexpr CGRect kEmptyRect{{0, 0}, {0, 0}};
constexpr CGSize k12x12{12, 12};
constexpr CGSize k32x32{32, 32};
constexpr CGSize k64x64{64, 64};
constexpr CGSize k128x128{128, 128};

// Debug outlines; off in every build we ship.
constexpr bool kDebugShowDirtyRects = false;
constexpr bool kDebugShowSpriteFrames = false;
constexpr bool kDebugShowSpriteHotRects = false;
constexpr bool kDebugShowViewRect = false;
constexpr bool kDebugShowDestRect = false;

// ---- The host view of a canvas ------------------------------------------------------

// What a canvas needs of the view that shows it. The platform view class
// (TSpriteCanvasView, a platform view) implements it and only translates;
// the canvas's routing and bookkeeping stay in plain classes, so tests drive
// them through a host of their own. The defaults answer for a host without a
// window: nothing to convert, a backing scale of 1, no drags.
class TSpriteCanvasViewProtocol {
 public:
  virtual ~TSpriteCanvasViewProtocol() = default;

  // Scrolling and binding (the five of the platform view's base class).
  virtual void setCanvas(TSpriteCanvasProtocol *canvas) { (void)canvas; }
  virtual void scrollTo(CGPoint point) { (void)point; }
  virtual void scrollBy(CGPoint delta) { (void)delta; }
  virtual bool isScrollable() { return false; }
  virtual CGPoint scrollOrigin() { return CGPointZero; }
  // The size of the part shown by the enclosing scroll view; zero without one.
  virtual CGSize scrollSize() { return CGSizeZero; }
  // How wide a strip at the right of the part shown the scroll view's
  // vertical scroller covers while it shows; zero otherwise.
  virtual CGFloat scrollerWidth() { return 0; }
  // Rebuilds the tracking areas from the canvas's UpdateTrackingAreas.
  virtual void updateTrackingAreas() {}

  // Ownership: the canvas retains its host.
  virtual void RetainHost() = 0;
  virtual void ReleaseHost() = 0;

  // The view itself: bounds (flipped, in points), hidden flag, invalidation.
  virtual CGRect GetHostBounds() = 0;
  virtual bool IsHostHidden() = 0;
  virtual void SetHostHidden(bool hidden) = 0;
  // setNeedsDisplayInRect: with a rect in view coordinates.
  virtual void InvalidateHostRect(CGRect rect) = 0;

  // The platform objects behind the host; nil for a host without them.
  virtual NSView *GetHostNSView() { return nullptr; }
  virtual NSWindow *GetHostWindow() { return nullptr; }
  // Makes the host's window draw what is pending (displayIfNeeded).
  virtual void DisplayHostIfNeeded() {}
  // Adds a platform subview; with a frame, sets it and shows the view.
  virtual void AddHostSubview(NSView *view, const CGRect *frame) { (void)view, (void)frame; }
  virtual CGFloat GetHostBackingScaleFactor() { return 1.0; }
  // The window is key and the host view is its first responder.
  virtual bool IsHostActivated() { return false; }
  // The window's mouse location (window base coordinates, y up).
  virtual CGPoint GetHostMouseLocationInWindow() { return CGPointZero; }
  // The window's convertScreenToBase: of a screen point.
  virtual CGPoint ConvertHostScreenToBase(CGPoint point) { return point; }
  // Height of the window's screen without the reserved top space.
  virtual CGFloat GetHostScreenHeightExcludingMenuBar() { return 0; }
  // maxY of the window's screen frame and of the window frame.
  virtual CGFloat GetHostScreenMaxY() { return 0; }
  virtual CGFloat GetHostWindowMaxY() { return 0; }
  // convertRect:toView: of a rect of the host view to another view.
  virtual CGRect ConvertHostRectToView(CGRect rect, NSView *view) { (void)view; return rect; }
  // The dragging location of a drag converted by the host view (window to view).
  virtual CGPoint ConvertDraggingLocation(NSDraggingInfo *info) { (void)info; return CGPointZero; }
  // dragImage:at:offset:event:pasteboard:source:slideBack: with the image
  // already made half transparent, at a point in view coordinates. The
  // pasteboard holds one item: type -> data; nil drags the drag pasteboard as
  // the caller wrote it.
  virtual void DragHostImage(CGImageRef image, CGSize size, CGPoint at, NSEvent *event,
                             CFDictionaryRef pasteboard, bool slideBack) {
    (void)image, (void)size, (void)at, (void)event, (void)pasteboard, (void)slideBack;
  }
  // Shows the menu as a contextual menu for the current event and returns at
  // once; calls closed once the menu has closed and its chosen item acted.
  // A host that shows no menu calls it right away.
  virtual void PopUpHostContextMenu(NSMenu *menu, std::function<void()> closed) {
    (void)menu;
    closed();
  }
  // Sends a synthesized mouse-moved event at the window's mouse location.
  virtual void SimulateHostMouseMoved() {}
  // Video-memory backing and optimized drawing of the window; no effect here.
  virtual void SetHostQuartzGL(bool enabled) { (void)enabled; }
};

// ---- The abstract classes ------------------------------------------------------------

class TSpriteProtocol : public TResponder {
  SC_ABSTRACT_CLASS(TSpriteProtocol, TResponder)
 public:
  virtual TSpriteCanvasProtocol *GetCanvas() = 0;
  virtual TSpriteLayerProtocol *GetLayer() = 0;
  virtual CGRect GetBounds() = 0;
  virtual CGRect GetFrame() = 0;
  virtual CGRect GetFrameWithInset() = 0;
  virtual CGSize GetFrameInset() = 0;
  virtual CGFloat GetBackingScaleFactor() = 0;
  virtual void SetNeedsDisplay() = 0;
  virtual void SetNeedsDisplayInRect(CGRect rect) = 0;
  virtual bool IsDestroying() = 0;
  virtual bool IsCompositing() = 0;
  virtual bool IsWithinViewBounds() = 0;
  virtual void CompositeImage() = 0;
  virtual void SetRenderDirectly(bool flag) = 0;
  virtual CGRect ConvertRectToCanvas(CGRect rect) = 0;
  virtual CGRect ConvertRectToLocal(CGRect rect) = 0;
  virtual CGPoint ConvertPointToCanvas(CGPoint point) = 0;
  virtual CGPoint ConvertPointToLocal(CGPoint point) = 0;
  virtual void ApplyTextureProperties() = 0;
  virtual void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) = 0;
  virtual void HandleMouseUp(CGPoint point, int32_t &ioResult) = 0;
  virtual void HandleMouseHover(CGPoint point, int32_t &ioResult) = 0;
  virtual void HandleMouseEntered(CGPoint point) = 0;
  virtual void HandleMouseExited(CGPoint point) = 0;
  virtual void HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) = 0;
  virtual void HandleMouseWheelScroll(CGPoint point, uint16_t axis, int32_t delta, int32_t &ioResult) = 0;
  virtual void HandleMouseClicked(CGPoint point, int32_t &ioResult) = 0;
  virtual void HandleContextualClick(CGPoint point, int32_t &ioResult) = 0;
  virtual void HandleFocusChanged(bool focused) = 0;
  virtual void HandleSelectionChanged(bool selected, CGPoint point) = 0;
  virtual void HandleVisibilityChanged(bool visible) = 0;
  virtual void HandleFrameChanged(CGRect oldFrame) = 0;
  virtual void HandleAction() = 0;
  virtual bool HandleShouldComposite() = 0;
  virtual bool HandleAcceptFocus() = 0;
  virtual void HandleAnimationStarted(TSpriteAnimatorProtocol *animator) = 0;
  virtual void HandleAnimationEnded(TSpriteAnimatorProtocol *animator) = 0;
  virtual void HandleCanvasSizeChanged() = 0;
  virtual void HandleViewsChanged() = 0;
  virtual void HandleLayerChanged() = 0;
  virtual void HandleWillAddToLayer(TSpriteLayerProtocol *layer) = 0;
  virtual void HandleWillRemoveFromLayer(TSpriteLayerProtocol *layer) = 0;
  virtual void HandleDidAddToLayer(TSpriteLayerProtocol *layer) = 0;
  virtual void HandleDidRemoveFromLayer(TSpriteLayerProtocol *layer) = 0;
  virtual void HandleDraw(CGContextRef context) = 0;
  virtual void HandleDraw() = 0;
};

class TSpriteCanvasProtocol : public TResponder {
  SC_ABSTRACT_CLASS(TSpriteCanvasProtocol, TResponder)
 public:
  virtual void AppendLayer(TSpriteLayerProtocol *layer) = 0;
  virtual void RemoveLayer(TSpriteLayerProtocol *layer) = 0;
  virtual void AddSubview(NSView *view) = 0;
  virtual void AddSubview(NSView *view, CGRect rect) = 0;
  virtual void SetNeedsDisplay() = 0;
  virtual void SetNeedsDisplayInRect(CGRect rect) = 0;
  virtual void SetNeedsDisplayInDirtyRects() = 0;
  virtual void SetVisible(bool flag) = 0;
  virtual void FlushUpdates(CGRect rect) = 0;
  virtual void FlushWindow() = 0;
  virtual void ProcessLoop() = 0;
  virtual void SetNeedsProcessLoop() = 0;
  virtual void ForceUpdate() = 0;
  virtual void Draw() = 0;
  virtual void ClearFocus() = 0;
  virtual CGImageRef CopyImage(CGRect rect, float zoom) = 0;
  virtual bool IsRectDirty(CGRect rect) = 0;
  virtual bool WillRectBeDrawn(CGRect rect) = 0;
  virtual void SimulateMouseHover() = 0;
  virtual void PauseTimer() = 0;
  virtual void ResumeTimer() = 0;
  virtual void StartDrag(CGImageRef image, CGRect rect, CGPoint offset, bool slideBack,
                         CFDictionaryRef pasteboard) = 0;
  virtual void StartDrag(CGImageRef image, CGRect rect, CGPoint offset, bool slideBack,
                         CFDictionaryRef pasteboard, const ResponderActionInfo &endedAction,
                         const ResponderActionInfo &movedAction) = 0;
  virtual void HandleRemoveSprite(TSpriteProtocol *sprite) = 0;
  virtual void ClearSprite(TSpriteProtocol *sprite) = 0;
  virtual CGPoint MouseLocationOutsideOfEventStream() = 0;
  virtual NSWindow *GetWindow() = 0;
  virtual NSView *GetView() = 0;
  virtual CGRect GetViewRect() = 0;
  virtual CGRect GetDestRect() = 0;
  virtual CGContextRef GetContext() = 0;
  virtual void SetDirty(bool flag) = 0;
  virtual CanvasCursor GetCursor() = 0;
  virtual TArray *GetLayers() = 0;
  virtual CGFloat GetZoomFactor() = 0;
  virtual CGPoint GetTransformOrigin() = 0;
  virtual CanvasOptions GetOptions() = 0;
  virtual int32_t GetRedrawMode() = 0;
  virtual NSView *GetContentView() = 0;
  virtual CGFloat GetBackingScaleFactor() = 0;
  virtual void SetStatus(const ShortString &status) = 0;
  virtual void SetStatus(CFStringRef status) = 0;
  virtual void SetStatus(CGPoint point) = 0;
  virtual void SetStatus(CGRect rect) = 0;
  virtual void SetStatus(CFRange range) = 0;
  virtual void SetContext(CGContextRef context) = 0;
  virtual void SetCursorSprite(TSpriteProtocol *sprite) = 0;
  virtual void SetPaused(bool flag) = 0;
  virtual void SetInputEnabled(bool flag) = 0;
  virtual void SetTrackDrags(bool flag) = 0;
  virtual bool AreDirtyRectsLocked() = 0;
  virtual void LockDirtyRects() = 0;
  virtual void UnlockDirtyRects() = 0;
  virtual void EnableQuartzGL() = 0;
  virtual void DisableQuartzGL() = 0;
  virtual bool IsPaused() = 0;
  virtual bool IsInputEnabled() = 0;
  virtual bool IsCopyingImage() = 0;
  virtual bool IsVisible() = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsDirty() = 0;
  virtual bool IsUsingViewDirtyRects() = 0;
  virtual bool IsActivated() = 0;
  virtual bool IsContextOpenGL() = 0;
  virtual bool IsContextQuartz() = 0;
  virtual bool IsContextOpenGLES() = 0;
  virtual bool IsScrollable() = 0;
  virtual CGPoint GetScrollOrigin() = 0;
  virtual CGRect TransformRect(CGRect rect) = 0;
  virtual CGRect ConvertRectToView(CGRect rect) = 0;
  virtual CGPoint ConvertPointToView(CGPoint point) = 0;
  virtual CGRect ConvertRectToView(CGRect rect, NSView *view) = 0;
  virtual CGPoint ConvertPointToCanvas(CGPoint point) = 0;
  virtual CGRect ConvertRectToCanvas(CGRect rect) = 0;
  virtual CGRect ConvertRectToWindow(CGRect rect) = 0;
  virtual CGPoint ConvertPointToWindow(CGPoint point) = 0;
  virtual CGPoint ConvertPointFromWindow(CGPoint point) = 0;
  virtual CGRect ConvertRectFromWindow(CGRect rect) = 0;
  virtual CGPoint ConvertPointFromScreen(CGPoint point) = 0;
  virtual CGRect ConvertRectFromScreen(CGRect rect) = 0;
  virtual CGPoint ConvertPointToScreen(CGPoint point) = 0;
  virtual CGRect ConvertRectToScreen(CGRect rect) = 0;

  // The input state in place, for the engine's own bookkeeping (GetCursor
  // answers a copy).
  CanvasCursor &CursorState() { return cursor_; }
  // The host view; nil while the canvas has none.
  TSpriteCanvasViewProtocol *GetHostView() const { return hostView_; }
  // Wakes the frame timer: something became dirty or wants processing.
  virtual void HandleLayerDirtied() {}

 protected:
  TSpriteCanvasViewProtocol *hostView_ = nullptr;  // retained through RetainHost
  CanvasCursor cursor_;
};

class TSpriteLayerProtocol : public TObject {
  SC_ABSTRACT_CLASS(TSpriteLayerProtocol, TObject)
 public:
  virtual void Process() = 0;
  virtual void AppendDirtyRect(CGRect rect) = 0;
  virtual void AppendSprite(TSpriteProtocol *sprite) = 0;
  virtual void RemoveSprite(TSpriteProtocol *sprite) = 0;
  virtual bool UpdateViewTable(TSpriteProtocol *sprite) = 0;
  virtual void SetNeedsDisplay() = 0;
  virtual void SetNeedsDisplayInRect(CGRect rect) = 0;
  virtual void SetNeedsDisplayInDirtyRects() = 0;
  virtual void SetNeedsDisplayInSprites() = 0;
  virtual void SetCanvas(TSpriteCanvasProtocol *canvas) = 0;
  virtual TArray *GetTable() = 0;
  virtual TArray *GetViewTable() = 0;
  virtual TSpriteCanvasProtocol *GetCanvas() = 0;
  virtual CGRect GetFrame() = 0;
  virtual CGRect GetBounds() = 0;
  virtual bool IsPaused() = 0;
  virtual bool IsTransformable() = 0;
  virtual bool IsCoalescingSpriteActions() = 0;
  virtual bool IsPointObscured(CGPoint point, CGFloat verticalAxis) = 0;
  // A new array owned by the caller; nil when no sprite obscures the point.
  virtual TObjectArray *CopySpritesObscuringPoint(CGPoint point, CGFloat verticalAxis) = 0;
};

class TSpriteFaceProtocol : public TObject {
  SC_ABSTRACT_CLASS(TSpriteFaceProtocol, TObject)
 public:
  virtual void SetSize(CGSize size) = 0;
  virtual void SetNeedsUpdate() = 0;
  virtual void SetAutoResize(bool flag) = 0;
  virtual void SetCompositeUsingSprite(bool flag) = 0;
  virtual void SetFlipped(bool flag) = 0;
  virtual void SetImage(CGImageRef image) = 0;
  virtual CGRect GetBounds() = 0;
  virtual bool IsCompositingUsingSprite() = 0;
  virtual CGSize GetSize() = 0;
  virtual uint16_t GetHeight() = 0;
  virtual uint16_t GetWidth() = 0;
  virtual CGImageRef GetImage() = 0;
  virtual void Draw(TSpriteProtocol *sprite) = 0;
  virtual void Composite(TSpriteProtocol *sprite) = 0;
};

class TSpriteAnimatorProtocol : public TResponder {
  SC_ABSTRACT_CLASS(TSpriteAnimatorProtocol, TResponder)
 public:
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // The animated sprite is being removed.
  virtual void HandleTargetRemoved() = 0;
};

// ---- Routines --------------------------------------------------------------------------

namespace SCGlobals {

// Draws an image upright into a rect of a flipped context: the rect is
// truncated and its band mirrored in place for the draw.
void CanvasDrawImage(CGContextRef context, CGRect rect, CGImageRef image);
// Fills a new table (malloc; the caller frees it) with 999 points of the
// cubic Bezier curve p0..p3 at t = i / 999, and answers 999.
int32_t CopyBezierTable(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, BezierCurveArrayPtr &table);
// Strokes the closed polyline of the table's first count points, moved by origin.
void DrawBezierTable(CGContextRef context, CGPoint origin, const CGPoint *table, int32_t count);
int32_t GetRandomNumber(int32_t low, int32_t high);
// The width and height serve as upper bounds, not origin + size.
CGPoint GetRandomPointInRect(CGRect rect);
CGPoint GridPointMake(uint32_t column, uint32_t row, uint32_t cell, uint32_t offset);
CGSize GridSizeMake(uint32_t column, uint32_t row, uint32_t cell, uint32_t offset);
CGRect GridRectMake(uint32_t column, uint32_t row, uint32_t cell, uint32_t offset);
CGSize SizeDivideGrid(uint32_t width, uint32_t height, uint32_t cell, uint32_t offset);
uint32_t MicrosecondsToTicks(CGFloat value);

// Ends the program for an operation that a class leaves abstract.
[[noreturn]] void AbstractError(const char *operation);

// Keeps the objects an event reaches alive until its dispatch returns. A
// handler may remove its own sprite or view (a dock item dragged out, a
// button that closes its popover), and the code after the handler still
// writes into them. Every entry point of a dispatch takes one hold at its top
// and adds what it is about to call.
class DispatchHold {
 public:
  DispatchHold() = default;
  DispatchHold(std::initializer_list<TObject *> objects) {
    for (TObject *object : objects) Add(object);
  }
  ~DispatchHold() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->Release();
  }
  DispatchHold(const DispatchHold &) = delete;
  DispatchHold &operator=(const DispatchHold &) = delete;
  // Nil is ignored; the object is released when the hold ends.
  void Add(TObject *object) {
    if (!object) return;
    object->Retain();
    held_.push_back(object);
  }

 private:
  std::vector<TObject *> held_;
};

// The in-process reference of a sprite on a drag pasteboard (type "sDrg"):
// an opaque token (process id and serial), never the sprite's address. It
// resolves only in the process that wrote it and only while the sprite lives.
CFStringRef SpriteDragType();
// New data owned by the caller.
CFDataRef CreateSpriteDragData(TSpriteProtocol *sprite);
// The live sprite the data names, nil when it is gone, from another process,
// or not a token at all.
TSpriteProtocol *SpriteFromDragData(CFDataRef data);

}  // namespace SCGlobals
