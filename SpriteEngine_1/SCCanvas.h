#pragma once

// The canvas: the scene of the sprite engine. It is attached to one host
// view, owns an ordered list of layers (the first drawn first), runs the
// frame loop that processes the sprites, decides what is redrawn and draws
// its layers into the host view's context when the view asks. It keeps the
// input state, converts between canvas, view, window and screen coordinates
// and starts sprite drags.
//
// Redrawing: a change marks a dirty rectangle in its sprite's layer, the
// layer hands its rectangles to the host view, and the host view's drawing
// pass draws the layers in order, each sprite only where it is dirty. The
// frame timer only paces processing and animation: it sleeps while nothing
// is dirty and wakes when something is marked; a paused canvas still redraws
// on invalidation.

#include <Foundation/NSObject.h>

#include <vector>

#include "SCGlobals.h"

class NSTimer;
class TSprite;
class TSpriteCanvas;
class TSpriteLayer;

// Timing of the frame loop.
struct CanvasBenchmarks {
  int32_t secondsTick = 0;    // tick of the last rate measurement
  uint16_t frames = 0;        // frames since then
  int32_t processTime = 0;    // microseconds of the last frame's layer processing
  int32_t drawTime = 0;       // microseconds of the last drawing pass
  uint32_t processStart = 0;  // microseconds at the start of the layer processing
  uint16_t frameRate = 0;     // frames counted in the last measuring window
};

// The argument of the two drag actions (a drag action finds its own
// parameter in the record).
struct CanvasDragInfo {
  CGPoint location{0, 0};  // screen coordinates
  uint64_t operation = 0;  // all bits set while the drag moves
  void *parameter = nullptr;
  TSprite *sprite = nullptr;
  TSpriteLayer *layer = nullptr;
};
typedef CanvasDragInfo *CanvasDragInfoPtr;

// Owns the repeating timer of a canvas's frame loop.
class TCanvasTimer : public NSObject {
 public:
  // initWithCanvas:speed: (owned by the caller); the timer runs at once.
  TCanvasTimer(TSpriteCanvas *canvas, double speed);
  void processEvent(NSTimer *timer);
  // Invalidates the timer, forgets the canvas and lets go of itself.
  void invalidateAndRelease();
  NSTimer *timer() const { return timer_; }

 protected:
  ~TCanvasTimer() override;

 private:
  NSTimer *timer_ = nullptr;        // retained
  TSpriteCanvas *canvas_ = nullptr;  // not retained
};

class TSpriteCanvas : public TSpriteCanvasProtocol {
  TOBJECT_CLASS(TSpriteCanvas, TSpriteCanvasProtocol)
 public:
  // A canvas hosted by the view; the view's bounds are the view rect.
  static TSpriteCanvas *Create(TSpriteCanvasViewProtocol *view, CanvasOptions options) {
    return CreateWith<TSpriteCanvas>(view, options);
  }
  // A canvas without a host view: its frame loop does nothing until one is set.
  static TSpriteCanvas *Create(CGSize size, CanvasOptions options) { return CreateWith<TSpriteCanvas>(size, options); }
  static TSpriteCanvas *Create(CanvasOptions options);
  template <class T>
  static T *CreateWith(TSpriteCanvasViewProtocol *view, CanvasOptions options) {
    T *canvas = new T();
    canvas->options_ = options;
    canvas->SetView(view);
    const CGRect bounds = view ? view->GetHostBounds() : CGRectZero;
    canvas->viewRect_ = canvas->destRect_ = CGRectMake(0, 0, bounds.size.width, bounds.size.height);
    canvas->Initialize();
    return canvas;
  }
  template <class T>
  static T *CreateWith(CGSize size, CanvasOptions options) {
    T *canvas = new T();
    canvas->options_ = options;
    canvas->viewRect_ = canvas->destRect_ = CGRectMake(0, 0, size.width, size.height);
    canvas->Initialize();
    return canvas;
  }

  void Initialize() override;
  void Deallocate() override;
  void Show() override;

  // ---- The protocol ----
  void AppendLayer(TSpriteLayerProtocol *layer) override;
  void RemoveLayer(TSpriteLayerProtocol *layer) override;
  void AddSubview(NSView *view) override;
  void AddSubview(NSView *view, CGRect rect) override;
  void SetNeedsDisplay() override;
  void SetNeedsDisplayInRect(CGRect rect) override;
  void SetNeedsDisplayInDirtyRects() override;
  void SetVisible(bool flag) override;
  void FlushUpdates(CGRect rect) override;
  void FlushWindow() override;
  void ProcessLoop() override;
  void SetNeedsProcessLoop() override;
  void ForceUpdate() override;
  void Draw() override;
  void ClearFocus() override;
  CGImageRef CopyImage(CGRect rect, float zoom) override;
  bool IsRectDirty(CGRect rect) override;
  bool WillRectBeDrawn(CGRect rect) override;
  void SimulateMouseHover() override;
  void PauseTimer() override;
  void ResumeTimer() override;
  void StartDrag(CGImageRef image, CGRect rect, CGPoint offset, bool slideBack, CFDictionaryRef pasteboard) override;
  void StartDrag(CGImageRef image, CGRect rect, CGPoint offset, bool slideBack, CFDictionaryRef pasteboard,
                 const ResponderActionInfo &endedAction, const ResponderActionInfo &movedAction) override;
  void HandleRemoveSprite(TSpriteProtocol *sprite) override { ClearSprite(sprite); }
  void ClearSprite(TSpriteProtocol *sprite) override;
  CGPoint MouseLocationOutsideOfEventStream() override;
  NSWindow *GetWindow() override;
  NSView *GetView() override;
  CGRect GetViewRect() override { return viewRect_; }
  CGRect GetDestRect() override { return destRect_; }
  CGContextRef GetContext() override { return context_; }
  void SetDirty(bool flag) override;
  CanvasCursor GetCursor() override { return cursor_; }
  TArray *GetLayers() override { return layers_; }
  CGFloat GetZoomFactor() override { return transform_.zoom; }
  CGPoint GetTransformOrigin() override { return transform_.origin; }
  CanvasOptions GetOptions() override { return options_; }
  int32_t GetRedrawMode() override { return redrawMode_; }
  NSView *GetContentView() override { return GetView(); }
  CGFloat GetBackingScaleFactor() override;
  void SetStatus(const ShortString &status) override { status_ = status; }
  void SetStatus(CFStringRef status) override;
  void SetStatus(CGPoint point) override;
  void SetStatus(CGRect rect) override;
  void SetStatus(CFRange range) override;
  void SetContext(CGContextRef context) override { context_ = context; }
  void SetCursorSprite(TSpriteProtocol *sprite) override { cursor_.cursorSprite = sprite; }
  void SetPaused(bool flag) override;
  void SetInputEnabled(bool flag) override { inputEnabled_ = flag; }
  void SetTrackDrags(bool flag) override { trackDrags_ = flag; }
  bool AreDirtyRectsLocked() override { return dirtyRectsLocked_; }
  void LockDirtyRects() override;
  void UnlockDirtyRects() override;
  void EnableQuartzGL() override;
  void DisableQuartzGL() override;
  bool IsPaused() override { return paused_; }
  bool IsInputEnabled() override { return inputEnabled_; }
  bool IsCopyingImage() override { return copyingImage_; }
  bool IsVisible() override;
  bool IsRunning() override { return timerInterval_ != 0 && !paused_; }
  bool IsDirty() override;
  bool IsUsingViewDirtyRects() override { return useViewDirtyRects_; }
  bool IsActivated() override;
  bool IsContextOpenGL() override { return false; }
  bool IsContextQuartz() override { return !IsContextOpenGL(); }
  bool IsContextOpenGLES() override { return false; }
  bool IsScrollable() override;
  CGPoint GetScrollOrigin() override;
  // The part of the canvas in sight: in a scroll view the part it shows
  // less the strip its scroller covers, otherwise the whole view. What the
  // canvas places for the user to see stands inside it.
  CGRect GetVisibleRect();
  CGRect TransformRect(CGRect rect) override { return ConvertRectToView(rect); }
  CGRect ConvertRectToView(CGRect rect) override;
  CGPoint ConvertPointToView(CGPoint point) override;
  CGRect ConvertRectToView(CGRect rect, NSView *view) override;
  CGPoint ConvertPointToCanvas(CGPoint point) override;
  CGRect ConvertRectToCanvas(CGRect rect) override;
  CGRect ConvertRectToWindow(CGRect rect) override { return ConvertRectToView(rect); }
  CGPoint ConvertPointToWindow(CGPoint point) override { return ConvertPointToView(point); }
  CGPoint ConvertPointFromWindow(CGPoint point) override { return ConvertPointToView(point); }
  CGRect ConvertRectFromWindow(CGRect rect) override { return ConvertRectToView(rect); }
  CGPoint ConvertPointFromScreen(CGPoint point) override;
  CGRect ConvertRectFromScreen(CGRect rect) override;
  CGPoint ConvertPointToScreen(CGPoint point) override;
  CGRect ConvertRectToScreen(CGRect rect) override;
  void HandleLayerDirtied() override { WakeFrameLoop(); }

  // ---- Hooks (status arguments: not handled on entry, 0 consumed) ----
  virtual void HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character, int32_t &status) {
    (void)modifiers, (void)keyCode, (void)character, (void)status;
  }
  virtual void HandleMouseDown(CGPoint point, TSpriteLayer *layer, TSprite *sprite, uint32_t clickCount,
                               uint16_t button, int32_t &status) {
    (void)point, (void)layer, (void)sprite, (void)clickCount, (void)button, (void)status;
  }
  virtual void HandleMouseUp(CGPoint point, TSpriteLayer *layer, TSprite *sprite, int32_t &status) {
    (void)point, (void)layer, (void)sprite, (void)status;
  }
  virtual void HandleMouseMoved(CGPoint point, TSpriteLayer *layer, TSprite *sprite, int32_t &status) {
    (void)point, (void)layer, (void)sprite, (void)status;
  }
  virtual void HandleMouseDragged(CGPoint delta, CGPoint point, TSpriteLayer *layer, TSprite *sprite, int32_t &status) {
    (void)delta, (void)point, (void)layer, (void)sprite, (void)status;
  }
  virtual void HandleMouseWheelScroll(CGPoint point, TSpriteLayer *layer, TSprite *sprite, uint16_t axis,
                                      int32_t delta, int32_t &status) {
    (void)point, (void)layer, (void)sprite, (void)axis, (void)delta, (void)status;
  }
  virtual void HandleMouseExited(CGPoint point) { (void)point; }
  virtual SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *info) {
    (void)info;
    return kSpriteDragOperationNone;
  }
  virtual void HandleDraggingExited(NSDraggingInfo *info) { (void)info; }
  virtual void HandleDraggingEnded(NSDraggingInfo *info) { (void)info; }
  virtual SpriteDragOperation HandleDraggingUpdated(NSDraggingInfo *info) {
    (void)info;
    return kSpriteDragOperationNone;
  }
  virtual bool HandlePerformDragOperation(NSDraggingInfo *info) {
    (void)info;
    return false;
  }
  virtual bool HandlePrepareForDragOperation(NSDraggingInfo *info) {
    (void)info;
    return true;
  }
  virtual void HandleDraggingSourceEnded(TSprite *sprite, CGPoint endPoint, SpriteDragOperation operation) {
    (void)sprite, (void)endPoint, (void)operation;
  }
  virtual void HandleContextualClick(CGPoint screenLocation, TSprite *sprite, int32_t &status) {
    (void)screenLocation, (void)sprite, (void)status;
  }
  virtual void HandleScrolledTo(CGPoint origin) { (void)origin; }
  virtual void HandleDraw(CGRect rect, CGContextRef context);
  virtual void HandleDraw() {}
  virtual void HandleBenchmark(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    (void)a, (void)b, (void)c, (void)d, (void)e;
  }
  virtual void HandleProcessLoop() {}
  virtual void HandleActivationChanged() {}
  virtual void HandleViewSizeChanged() {}
  virtual void HandleSuperviewChanged() {}
  // Adds the view rect; the host view makes one tracking area per entry.
  virtual void UpdateTrackingAreas(std::vector<CGRect> &areas) { areas.push_back(viewRect_); }
  virtual void PrepareOpenGL() {}

  // ---- Further operations ----
  void SetView(TSpriteCanvasViewProtocol *view);
  void SetViewRect(CGRect rect) { viewRect_ = rect; }
  void SetDestRect(CGRect rect) { destRect_ = rect; }
  void SetDirtyRect(CGRect rect) { drawingRect_ = rect; }
  CGRect GetDrawingRect() const { return drawingRect_; }
  void SetFrameRate(uint16_t rate);
  // The measured rate once a measuring window has closed, the wanted one before.
  uint16_t GetFrameRate() const { return benchmarks_.frameRate ? benchmarks_.frameRate : frameRate_; }
  void SetOptions(CanvasOptions options) { options_ = options; }
  void AppendOptions(CanvasOptions options) { options_ |= options; }
  void SetRedrawMode(int32_t mode) { redrawMode_ = mode; }
  void SetUseViewDirtyRects(bool flag) { useViewDirtyRects_ = flag; }
  void SetDrawingEnabled(bool flag) { drawingEnabled_ = flag; }
  void SetLockDirtyRects(bool flag) { dirtyRectsLocked_ = flag; }
  void SetEnableQuartzGL(bool flag);
  void AppendDirtyRect(CGRect rect);
  void ClearDirtyRects();
  void UpdateViewRect(CGRect rect);
  void MakeKey();
  void Zoom(float zoom);
  void ZoomBy(float delta) { Zoom(transform_.zoom + delta); }
  void ScrollTo(CGPoint point);
  void ScrollBy(CGPoint delta);
  // Scrolls a scrolling canvas as little as it takes for the rect (canvas
  // coordinates) and the room above and below it to show; of a rect taller
  // than what shows, its top.
  void ScrollRectToVisible(CGRect rect, CGFloat room = 0);
  // Puts a borderless, clear child window above the parent (once); the
  // canvas keeps it until it is deallocated.
  void AddOverlayWindow(NSWindow *parent);
  NSWindow *GetOverlayWindow() const { return overlayWindow_; }
  void ReloadTrackingAreas() {
    if (hostView_) hostView_->updateTrackingAreas();
  }
  bool GetTrackDrags() const { return trackDrags_; }
  // A new array of the pasteboard types the host view accepts; the caller releases it.
  TTypeArray *CopyDraggingTypes();
  // A new array of the sprites of all layers, bottom layer first.
  TObjectArray *CopySprites();
  // Pops the menu up over the canvas, whose sprites take no input until it
  // has closed; then calls closed (if given).
  void PopupContextMenu(NSMenu *menu, std::function<void()> closed = nullptr);
  void PrintStatus();
  const ShortString &GetStatus() const { return status_; }
  TSprite *FindSprite(CGPoint point);
  // The sprite the pointer's event at the point goes to (with `drag`, the
  // one a drag over the point is over), and its layer.
  TSprite *FindSpriteForUserEvent(CGPoint point, TSpriteLayer *&layer, bool drag = false);
  void SetCursorLocation(CGPoint point) { cursor_.location = point; }
  TSpriteLayer *GetBottomLayer() const;
  TSpriteLayer *GetTopLayer() const;
  TSpriteLayer *GetLayerAtIndex(CFIndex index) const;
  const CanvasBenchmarks &GetBenchmarks() const { return benchmarks_; }

  // A canvas just filled with many sprites shows its first frames in steps:
  // in a frame, sprites whose image is still to be made get it while the
  // budget (seconds of the frame) lasts, and the others wait for the next
  // frames, drawn from the images made so far meanwhile. It ends with the
  // first frame that leaves nothing waiting; 0 turns it off. The frames
  // after the first get the later budget (when one is given), so that a
  // transition running meanwhile keeps its pace.
  void SetFirstFramesBudget(double seconds, double laterSeconds = -1) {
    firstFramesBudget_ = seconds;
    laterFramesBudget_ = laterSeconds > 0 ? laterSeconds : seconds;
  }
  // Seconds on the clock the budget is counted on (the platform's monotonic
  // clock), for other drawing that keeps to a frame's budget.
  static double BudgetClockNow();
  bool IsDrawingFirstFrames() const { return firstFramesBudget_ > 0; }
  // Whether the sprite, dirty in the frame being drawn, waits for a later
  // one (it is then dirtied again for the next frame).
  bool DefersSprite(TSprite *sprite);
  void SetDrawTime(int32_t microseconds) { benchmarks_.drawTime = microseconds; }

  // The host view's drawing pass: takes the rect the view was asked to
  // draw (unless already known dirty), sets the context, view rect and
  // drawing rect, draws, and clears the context again: it is valid only
  // during the pass.
  void DrawHostRect(CGRect rect, CGContextRef context);

  // One turn of the frame loop (what each firing of the frame timer runs).
  void CanvasEventLoop();
  // Starts the frame timer again after it went to sleep for want of work.
  void WakeFrameLoop();
  // True while the frame timer sleeps: nothing was dirty after its last turn.
  bool IsFrameLoopAsleep() const { return frameLoopAsleep_; }
  // True while a layer holds dirty rectangles not yet handed to the host.
  bool HasRedrawsToHandOver();

  // ---- Shared canvas (the canvas that most recently called MakeKey) ----
  static TSpriteCanvas *SharedCanvas();
  static NSView *SharedView();
  static CanvasCursor SharedCursor();
  static NSEvent *CurrentEvent() { return SharedCursor().event; }
  static TSpriteProtocol *FocusedSprite() { return SharedCursor().focusedSprite; }
  static CGPoint MouseLocation();
  static CGRect BoundingScreenFrameForDevices();
  static CGRect MainScreenFrame();
  static CGRect ScreenPositioningBounds() { return MainScreenFrame(); }

 private:
  friend class TCanvasTimer;
  TSpriteLayer *LayerAt(CFIndex index) const;
  bool FrameIsDue(uint32_t now);
  void SetFrameTimerDate(bool now);

  CanvasBenchmarks benchmarks_;
  CGContextRef context_ = nullptr;
  CGRect viewRect_{{0, 0}, {0, 0}};
  CGRect destRect_{{0, 0}, {0, 0}};
  TCanvasTimer *frameTimer_ = nullptr;
  NSTimer *pendingProcessLoopTimer_ = nullptr;  // retained
  double timerInterval_ = 0;
  TObjectArray *layers_ = nullptr;
  int32_t redrawMode_ = 0;
  uint16_t frameRate_ = 0;
  uint32_t lastFrameTick_ = 0;
  bool paused_ = false;
  bool copyingImage_ = false;
  bool inputEnabled_ = false;
  int menusShown_ = 0;             // contextual menus popped up and not closed yet
  bool inputBeforeMenus_ = false;  // whether the canvas took input before they showed
  bool trackDrags_ = false;
  ShortString status_;
  CanvasOptions options_ = 0;
  bool inDraw_ = false;
  bool inFrameLoop_ = false;
  bool dirtyRectsLocked_ = false;
  int32_t pauseCount_ = 0;
  std::vector<bool> dirtyRectLockStack_;
  std::vector<bool> quartzGLStack_;
  CGRect drawingRect_{{0, 0}, {0, 0}};
  bool useViewDirtyRects_ = false;
  CanvasTransform transform_;
  bool drawingEnabled_ = false;
  bool frameLoopAsleep_ = false;
  NSWindow *overlayWindow_ = nullptr;  // owned
  double firstFramesBudget_ = 0;
  double laterFramesBudget_ = 0;
  double frameStart_ = 0;
  std::vector<TSprite *> deferredSprites_;  // of the frame being drawn
};
