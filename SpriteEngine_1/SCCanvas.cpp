/*
 * Runs a stack of sprite layers against one host view. Each timer turn goes through
 * CanvasEventLoop, which hands the layers' dirty rectangles to the host and then processes the
 * layers; the host later calls DrawHostRect, which draws the layers and clears those rectangles.
 * CopyImage sends the same Draw path into a bitmap, with flags that keep the screen's pending
 * redraws intact. Initialize has to run before the rest, since it creates the layer list the other
 * methods walk and the timer that drives the loop. Dirty-rectangle locks, timer pauses and open
 * menus are counted, so their calls must come in pairs.
 */
#include "SCCanvas.h"

#include "SCCanvasOverlay.h"

#include <AppKit/NSScreen.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSTimer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "CGUtilities.h"
#include "SCLayer.h"
#include "SCSprite.h"
#include "StartupTrace.h"
#include "Testing/SCCanvasTesting.h"
#include "ToolboxAll.h"

TOBJECT_IMPLEMENT(TSpriteCanvas)

namespace {

// Not retained: MakeKey sets it, and Deallocate clears it when it still points to the canvas going
// away.
TSpriteCanvas *gSharedCanvas = nullptr;

// The %g format keeps six significant digits and drops trailing zeros: 12.50 gives "12.5" and
// 100.0 gives "100".
ShortString FloatText(CGFloat value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", double(value));
  return ShortString(text);
}

// The image redrawn into itself at half opacity, as the drag shows it; owned
// by the caller.
CGImageRef CreateHalfTransparentImage(CGImageRef image, CGSize size) {
  void *buffer = nullptr;
  CGContextRef context = CGUtilities::CGBitmapContextCreate(size, buffer);
  // Without a context the original image is handed back with an extra reference, so the caller
  // releases the result in either case.
  if (!context) return CGImageRetain(image);
  const CGRect bounds = CGRectMake(0, 0, size.width, size.height);
  CGContextClearRect(context, bounds);
  CGContextSetAlpha(context, 0.5);
  CGContextDrawImage(context, bounds, image);
  CGImageRef result = CGBitmapContextCreateImage(context);
  // The context draws into the buffer, so it has to go before the buffer is freed.
  CGContextRelease(context);
  std::free(buffer);
  return result;
}

}  // namespace

// ---- TCanvasTimer ----------------------------------------------------------------------

TCanvasTimer::TCanvasTimer(TSpriteCanvas *canvas, double speed) : canvas_(canvas) {
  timer_ = NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(speed, this, &TCanvasTimer::processEvent,
                                                                                nullptr, true);
  timer_->retain();
}

TCanvasTimer::~TCanvasTimer() {
  if (timer_) timer_->release();
}

void TCanvasTimer::processEvent(NSTimer *) {
  if (canvas_) canvas_->CanvasEventLoop();
}

// The order matters: the timer stops first, then the link to the canvas is cut so that a late
// processEvent does nothing. The release comes last because it may destroy this object, so callers
// must drop their pointer after the call.
void TCanvasTimer::invalidateAndRelease() {
  timer_->invalidate();
  canvas_ = nullptr;
  release();
}

// ---- Creation and lifecycle ----------------------------------------------------------------

TSpriteCanvas *TSpriteCanvas::Create(CanvasOptions options) { return Create(MainScreenFrame().size, options); }

// CreateWith has already stored the options, the host and the rectangles, so this must not reset
// them. The new canvas also becomes the shared one.
void TSpriteCanvas::Initialize() {
  inherited::Initialize();
  MakeKey();
  benchmarks_ = CanvasBenchmarks();
  benchmarks_.secondsTick = int32_t(ToolboxAll::Ticks());
  transform_.whole = 32;
  transform_.zoom = 1.0f;
  if (!layers_) layers_ = TObjectArray::Create();
  frameRate_ = 60;
  inputEnabled_ = true;
  paused_ = false;
  redrawMode_ = 1;
  lastFrameTick_ = ToolboxAll::Ticks();
  timerInterval_ = 1.0 / 60.0;
  useViewDirtyRects_ = false;
  drawingEnabled_ = true;
  // Both stacks start with one false entry, the root state. It is never popped, so back() has a
  // value to return to after the last unlock.
  dirtyRectLockStack_.assign(1, false);
  dirtyRectsLocked_ = false;
  quartzGLStack_.assign(1, false);
  if (hostView_) hostView_->setCanvas(this);
  frameTimer_ = new TCanvasTimer(this, timerInterval_);
  frameLoopAsleep_ = false;
  RegisterMethod("SimulateMouseHover", TMethod(&TSpriteCanvas::SimulateMouseHover));
}

// Stops the two timers before anything else, because their callbacks use the layers and the host
// that are taken apart below. The inherited call comes last.
void TSpriteCanvas::Deallocate() {
  if (frameTimer_) {
    frameTimer_->invalidateAndRelease();
    frameTimer_ = nullptr;
  }
  if (pendingProcessLoopTimer_) {
    pendingProcessLoopTimer_->invalidate();
    pendingProcessLoopTimer_->release();
    pendingProcessLoopTimer_ = nullptr;
  }
  // Layers and sprites may outlive the canvas (others can hold them): none of
  // them may keep a link to it.
  for (CFIndex i = 0; layers_ && i < layers_->Count(); ++i) {
    TSpriteLayer *layer = LayerAt(i);
    TArray *table = layer->GetTable();
    for (CFIndex j = 0; table && j < table->Count(); ++j)
      static_cast<TSprite *>(static_cast<TSpriteProtocol *>(table->GetValue(j)))->ForgetCanvas();
    layer->SetCanvas(nullptr);
  }
  // The host is told to forget the canvas before it is released, since others may keep the host
  // alive.
  if (hostView_) {
    hostView_->setCanvas(nullptr);
    hostView_->ReleaseHost();
    hostView_ = nullptr;
  }
  SCCanvasOverlay::ReleaseOverlayWindow(overlayWindow_);
  TObjectUnit::ReleaseObject(layers_);
  if (gSharedCanvas == this) gSharedCanvas = nullptr;
  inherited::Deallocate();
}

void TSpriteCanvas::Show() {
  diagnostics::OutputFormat("%s:", ClassName().str().c_str());
  for (CFIndex i = 0; layers_ && i < layers_->Count(); ++i) {
    TSpriteLayer *layer = LayerAt(i);
    diagnostics::OutputFormat("  %ld: %s = %ld", long(i + 1), layer->ClassName().str().c_str(),
                              long(layer->GetSpriteCount()));
  }
}

void TSpriteCanvas::SetView(TSpriteCanvasViewProtocol *view) {
  // The new host is retained before the old one is released, so setting the same view again cannot
  // drop its last reference in between.
  if (view) view->RetainHost();
  if (hostView_) hostView_->ReleaseHost();
  hostView_ = view;
  WakeFrameLoop();
}

void TSpriteCanvas::MakeKey() { gSharedCanvas = this; }

// ---- Layers -------------------------------------------------------------------------------------

TSpriteLayer *TSpriteCanvas::LayerAt(CFIndex index) const {
  // The array holds untyped pointers that were stored as TSpriteLayerProtocol pointers. They must
  // be cast back to that type first and only then down to the layer class, or the address could be
  // off where the base is not at the start of the object.
  return static_cast<TSpriteLayer *>(static_cast<TSpriteLayerProtocol *>(layers_->GetValue(index)));
}

void TSpriteCanvas::AppendLayer(TSpriteLayerProtocol *layer) {
  layer->SetCanvas(this);
  layers_->AppendValue(layer);
  WakeFrameLoop();
}

void TSpriteCanvas::RemoveLayer(TSpriteLayerProtocol *layer) {
  // A layer that is not in the list is left untouched, so one that belongs to another canvas keeps
  // its link to that canvas.
  if (!layers_->ContainsValue(layer)) return;
  // The layer leaves: it must not reach this canvas any more.
  layer->SetCanvas(nullptr);
  layers_->RemoveValue(static_cast<const void *>(layer));
}

TSpriteLayer *TSpriteCanvas::GetBottomLayer() const { return layers_->Count() ? LayerAt(0) : nullptr; }

TSpriteLayer *TSpriteCanvas::GetTopLayer() const { return layers_->Count() ? LayerAt(layers_->Count() - 1) : nullptr; }

TSpriteLayer *TSpriteCanvas::GetLayerAtIndex(CFIndex index) const {
  return index >= 0 && index < layers_->Count() ? LayerAt(index) : nullptr;
}

void TSpriteCanvas::AddSubview(NSView *view) {
  if (hostView_) hostView_->AddHostSubview(view, nullptr);
}

void TSpriteCanvas::AddSubview(NSView *view, CGRect rect) {
  if (hostView_) hostView_->AddHostSubview(view, &rect);
}

// ---- Redrawing ---------------------------------------------------------------------------------

void TSpriteCanvas::AppendDirtyRect(CGRect rect) {
  for (CFIndex i = 0; i < layers_->Count(); ++i) LayerAt(i)->AppendDirtyRect(rect);
}

void TSpriteCanvas::ClearDirtyRects() {
  for (CFIndex i = 0; i < layers_->Count(); ++i) LayerAt(i)->ClearDirtyRects();
}

void TSpriteCanvas::SetNeedsDisplay() { SetNeedsDisplayInRect(viewRect_); }

void TSpriteCanvas::SetNeedsDisplayInRect(CGRect rect) {
  AppendDirtyRect(rect);
  SetNeedsDisplayInDirtyRects();
}

void TSpriteCanvas::SetNeedsDisplayInDirtyRects() {
  for (CFIndex i = 0; i < layers_->Count(); ++i) LayerAt(i)->SetNeedsDisplayInDirtyRects();
}

void TSpriteCanvas::FlushUpdates(CGRect rect) {
  if (hostView_) hostView_->InvalidateHostRect(rect);
}

void TSpriteCanvas::FlushWindow() {
  if (hostView_ && GetWindow()) hostView_->DisplayHostIfNeeded();
}

bool TSpriteCanvas::IsDirty() {
  for (CFIndex i = 0; i < layers_->Count(); ++i)
    if (LayerAt(i)->IsDirty()) return true;
  return false;
}

void TSpriteCanvas::SetDirty(bool) { SCGlobals::AbstractError("TSpriteCanvas.SetDirty"); }

// While locked, any rectangle counts as dirty, even with no layers. Otherwise a layer that is not
// hidden must exist: with view dirty rects the test is against the rectangle of the current
// drawing pass, without them against the layer's own rectangles.
bool TSpriteCanvas::IsRectDirty(CGRect rect) {
  if (dirtyRectsLocked_) return true;
  for (CFIndex i = 0; i < layers_->Count(); ++i) {
    TSpriteLayer *layer = LayerAt(i);
    if (layer->IsHidden()) continue;
    if (useViewDirtyRects_ ? CGRectIntersectsRect(rect, drawingRect_) : layer->IsRectDirty(rect)) return true;
  }
  return false;
}

// With view dirty rects this is stricter than IsRectDirty: the rectangle must lie wholly inside
// the drawing rectangle. With a drawing rectangle from (5, 5) to (25, 25), a rectangle from (0, 0)
// to (10, 10) is dirty but does not count as drawn.
bool TSpriteCanvas::WillRectBeDrawn(CGRect rect) {
  if (dirtyRectsLocked_) return true;
  for (CFIndex i = 0; i < layers_->Count(); ++i) {
    TSpriteLayer *layer = LayerAt(i);
    if (layer->IsHidden()) continue;
    if (useViewDirtyRects_ ? (CGRectContainsRect(drawingRect_, rect) || CGRectEqualToRect(drawingRect_, rect))
                           : layer->WillRectBeDrawn(rect))
      return true;
  }
  return false;
}

// Locks nest. Two locks turn the stack from {false} into {false, true, true}; the first unlock
// leaves true on top, so the rectangles stay locked, and the second brings back false.
void TSpriteCanvas::LockDirtyRects() {
  dirtyRectLockStack_.push_back(true);
  dirtyRectsLocked_ = true;
}

void TSpriteCanvas::UnlockDirtyRects() {
  if (dirtyRectLockStack_.size() <= 1) {
    diagnostics::Warning("attempted to remove the root dirty rect stack.");
    return;
  }
  dirtyRectLockStack_.pop_back();
  dirtyRectsLocked_ = dirtyRectLockStack_.back();
}

void TSpriteCanvas::EnableQuartzGL() {
  quartzGLStack_.push_back(true);
  SetEnableQuartzGL(true);
}

// Returns to the state before the matching EnableQuartzGL. A call without a match leaves the root
// entry and the host alone.
void TSpriteCanvas::DisableQuartzGL() {
  if (quartzGLStack_.size() <= 1) return;
  quartzGLStack_.pop_back();
  SetEnableQuartzGL(quartzGLStack_.back());
}

void TSpriteCanvas::SetEnableQuartzGL(bool flag) {
  if (hostView_) hostView_->SetHostQuartzGL(flag);
}

void TSpriteCanvas::SetVisible(bool flag) {
  if (hostView_) hostView_->SetHostHidden(!flag);
  SetNeedsDisplay();
}

bool TSpriteCanvas::IsVisible() { return hostView_ && !hostView_->IsHostHidden(); }

// Only the factor is stored here; HandleDraw builds the matrix from it at the next drawing pass,
// and the Convert methods read it at once.
void TSpriteCanvas::Zoom(float zoom) {
  transform_.zoom = zoom;
  SetNeedsDisplay();
}

// An unchanged rectangle returns early, so layers are not told and nothing is redrawn. The new
// rectangle is stored before SetNeedsDisplay, which marks viewRect_ as a whole, and the size hook
// runs once the canvas is consistent.
void TSpriteCanvas::UpdateViewRect(CGRect rect) {
  if (CGUtilities::CGRectCompare(rect, viewRect_)) return;
  viewRect_ = rect;
  if (CanvasOptionsContain(options_, kCanvasOptionViewBoundsChangeDestRect)) destRect_ = rect;
  for (CFIndex i = 0; i < layers_->Count(); ++i) LayerAt(i)->CanvasChangedSize();
  SetNeedsDisplay();
  HandleViewSizeChanged();
}

// ---- The frame loop ---------------------------------------------------------------------------

// The gate counts ticks of about 1/30 s, so at 60 frames per second a frame
// passes whenever the tick advanced: the loop processes at most half the
// nominal rate unless something is dirty. A rate of 0 lets every firing through.
bool TSpriteCanvas::FrameIsDue(uint32_t now) {
  if (frameRate_ == 0) return true;
  // The unsigned difference read as signed survives a wrap of the tick counter: from 0xFFFFFFFF to
  // 5 it gives 6.
  const double elapsed = double(int32_t(now - lastFrameTick_));
  // At a rate of 60 the threshold is 60/60 - 1 = 0, so one elapsed tick is enough; at 30 it is 1,
  // so two are needed. Above 60 the threshold is negative and zero elapsed ticks pass as well.
  if (60.0 / frameRate_ - 1 < elapsed) return true;
  return IsDirty();
}

void TSpriteCanvas::CanvasEventLoop() {
  if (paused_) return;
  // A canvas that cannot be seen does no work unless it was created to run in the background.
  if (!hostView_ || (!IsVisible() && !CanvasOptionsContain(options_, kCanvasOptionRunInBackground))) {
    SetFrameTimerDate(false);  // woken again by the next change
    return;
  }
  const uint32_t now = ToolboxAll::Ticks();
  if (!FrameIsDue(now)) {
    // Too early for a frame, and FrameIsDue has also found no layer dirty. The timer keeps firing
    // only if a rectangle still waits to reach the host.
    if (!HasRedrawsToHandOver()) SetFrameTimerDate(false);
    return;
  }
  ++benchmarks_.frames;
  lastFrameTick_ = now;
  // Closes a measuring window after 60 ticks and publishes the frames counted in it. The current
  // frame was counted above, so it belongs to the window being closed.
  if (int32_t(now - uint32_t(benchmarks_.secondsTick)) >= 60) {
    benchmarks_.frameRate = benchmarks_.frames;
    benchmarks_.secondsTick = int32_t(now);
    benchmarks_.frames = 0;
  }
  // While this is set ProcessLoop returns at once, so a hook or a sprite that asks for a pass
  // during processing cannot start a turn inside this one.
  inFrameLoop_ = true;
  HandleProcessLoop();
  // When Draw started this turn, the host is already in its drawing pass, and asking for another
  // redraw from here is skipped. Otherwise mode 2 redraws the whole view each frame, mode 1 only
  // what is dirty, and other modes request nothing.
  if (!inDraw_) {
    if (redrawMode_ == 2)
      FlushUpdates(viewRect_);
    else if (redrawMode_ == 1 && IsDirty())
      SetNeedsDisplayInDirtyRects();
  }
  benchmarks_.processStart = ToolboxAll::Microseconds();
  // Layers are processed after the hand-over above, so rectangles they mark now and do not forward
  // themselves wait for the next turn. The check at the end keeps the timer running for them.
  for (CFIndex i = 0; i < layers_->Count(); ++i) {
    TSpriteLayer *layer = LayerAt(i);
    if (!layer->IsPaused()) layer->Process();
  }
  benchmarks_.processTime = int32_t(ToolboxAll::Microseconds() - benchmarks_.processStart);
  inFrameLoop_ = false;
  // Everything marked is in the host's hands: sleep until something new is
  // marked. The host redraws when it is drawn; one that is not (an unmapped
  // window) keeps the rectangles for its next pass and costs no wake-ups.
  if (!HasRedrawsToHandOver()) SetFrameTimerDate(false);
}

// Differs from IsDirty: a rectangle stays dirty until it is drawn, but counts here only until the
// host has it. Sleeping on IsDirty instead would keep the timer firing for a window that is not
// being drawn.
bool TSpriteCanvas::HasRedrawsToHandOver() {
  for (CFIndex i = 0; i < layers_->Count(); ++i)
    if (LayerAt(i)->HasUnforwardedDirtyRects()) return true;
  return false;
}

// The timer is never stopped here, only its fire date moves: to the present for an immediate turn,
// or to the distant future to park it. Parking for a pause does not set the asleep flag, so that
// flag means lack of work.
void TSpriteCanvas::SetFrameTimerDate(bool now) {
  if (!frameTimer_ || !frameTimer_->timer()) return;
  if (now) {
    frameLoopAsleep_ = false;
    frameTimer_->timer()->setFireDate(NSDate::date());
  } else {
    frameLoopAsleep_ = !paused_;
    frameTimer_->timer()->setFireDate(NSDate::distantFuture());
  }
}

void TSpriteCanvas::WakeFrameLoop() {
  // The pause test is needed besides the flag: ProcessLoop lifts a pause for one turn, and that
  // turn may mark the loop asleep before the pause returns.
  if (frameLoopAsleep_ && !paused_) SetFrameTimerDate(true);
}

// Runs one turn at once, even on a paused canvas, by lifting the pause for its duration. The turn
// still obeys the frame gate and the visibility test. A pending request is cancelled afterwards,
// as this pass has served it.
void TSpriteCanvas::ProcessLoop() {
  if (inFrameLoop_) return;
  const bool wasPaused = paused_;
  paused_ = false;
  CanvasEventLoop();
  paused_ = wasPaused;
  if (pendingProcessLoopTimer_) {
    pendingProcessLoopTimer_->invalidate();
    pendingProcessLoopTimer_->release();
    pendingProcessLoopTimer_ = nullptr;
  }
}

// Requests made while one is pending coalesce into a single pass.
void TSpriteCanvas::SetNeedsProcessLoop() {
  if (pendingProcessLoopTimer_) return;
  // Deallocate invalidates a pending timer, so the call never outlives the canvas.
  pendingProcessLoopTimer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0.001, false, [this](NSTimer *) {
    // The pointer is taken out of the field first, so that ProcessLoop does not invalidate and
    // release the very timer whose block is running. Its reference is dropped at the end instead.
    NSTimer *fired = pendingProcessLoopTimer_;
    pendingProcessLoopTimer_ = nullptr;
    ProcessLoop();
    if (fired) fired->release();
  });
  pendingProcessLoopTimer_->retain();
}

// Processes first and marks the view afterwards, so the redraw shows the state the sprites have
// after the pass.
void TSpriteCanvas::ForceUpdate() {
  ProcessLoop();
  SetNeedsDisplay();
}

void TSpriteCanvas::SetPaused(bool flag) {
  // Must be set before the timer is moved, because SetFrameTimerDate reads it to tell a pause from
  // sleep.
  paused_ = flag;
  if (flag) {
    SetFrameTimerDate(false);
  } else {
    SetFrameTimerDate(true);
  }
}

// Runs a last turn, then pauses. Pauses are counted: after two calls the first ResumeTimer brings
// the count to 1 and the canvas stays paused, and the second brings it to 0 and starts the timer.
void TSpriteCanvas::PauseTimer() {
  ProcessLoop();
  if (pauseCount_ <= 0) SetPaused(true);
  ++pauseCount_;
}

void TSpriteCanvas::ResumeTimer() {
  --pauseCount_;
  if (pauseCount_ == 0) SetPaused(false);
}

void TSpriteCanvas::SetFrameRate(uint16_t rate) {
  frameRate_ = rate;
  WakeFrameLoop();
}

// ---- Drawing -----------------------------------------------------------------------------------

void TSpriteCanvas::DrawHostRect(CGRect rect, CGContextRef context) {
  const uint32_t start = ToolboxAll::Microseconds();
  // The host may ask for an area no layer has marked, such as a newly exposed one. Sprites draw
  // only where they are dirty, so without this mark the area would stay empty. With view dirty
  // rects the drawing rectangle set below does that job.
  if (!useViewDirtyRects_ && !WillRectBeDrawn(rect)) AppendDirtyRect(rect);
  context_ = context;
  // The bounds are taken over directly, without the layer notices and the size hook of
  // UpdateViewRect.
  if (hostView_) viewRect_ = hostView_->GetHostBounds();
  drawingRect_ = rect;
  Draw();
  context_ = nullptr;
  benchmarks_.drawTime = int32_t(ToolboxAll::Microseconds() - start);
}

void TSpriteCanvas::Draw() {
  if (CanvasOptionsContain(options_, kCanvasOptionProcessDirtyRects)) {
    // Tells the turn that it runs inside a drawing pass, so that it processes the layers without
    // asking the host for another redraw.
    inDraw_ = true;
    ProcessLoop();
    inDraw_ = false;
  }
  // These outlines are stroked before the layers, so sprites may cover them.
  if (IsContextQuartz() && context_ && (kDebugShowViewRect || kDebugShowDestRect)) {
    CGContextSaveGState(context_);
    CGContextSetLineWidth(context_, 2);
    if (kDebugShowViewRect) {
      CGContextSetRGBStrokeColor(context_, 0, 1, 0, 1);
      CGContextStrokeRect(context_, viewRect_);
    }
    if (kDebugShowDestRect) {
      CGContextSetRGBStrokeColor(context_, 1, 0, 0, 1);
      CGContextStrokeRect(context_, destRect_);
    }
    CGContextRestoreGState(context_);
  }
  if (IsContextQuartz())
    HandleDraw(viewRect_, context_);
  else
    HandleDraw();
  if (!status_.empty()) PrintStatus();
}

namespace {
TSpriteCanvasBudgetClock gBudgetClock = CFClockGetMonotonicTime;
// A frame's start while it has made no image yet.
constexpr double kNoImageYet = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// Replaces the clock for all canvases; null brings the monotonic clock back.
void TSpriteCanvasSetBudgetClock(TSpriteCanvasBudgetClock clock) {
  gBudgetClock = clock ? clock : CFClockGetMonotonicTime;
}

double TSpriteCanvas::BudgetClockNow() { return gBudgetClock(); }

void TSpriteCanvas::HandleDraw(CGRect, CGContextRef context) {
  if (!drawingEnabled_ || !context) return;
  if (!copyingImage_) {
    // The budget runs from the frame's first image: what the frame drew
    // before it (the background, sprites drawn from their images) or a busy
    // machine's pause cannot spend it, or the same sprites would wait again
    // frame after frame and never show.
    frameStart_ = kNoImageYet;
    deferredSprites_.clear();
  }
  const CGFloat zoom = transform_.zoom;
  // Maps a canvas point to zoom * p - origin, the same formula as ConvertPointToView, so drawing
  // and hit testing agree. The origin is in view units and is not scaled.
  transform_.matrix = CGAffineTransformMake(zoom, 0, 0, zoom, -transform_.origin.x, -transform_.origin.y);
  for (CFIndex i = 0; i < layers_->Count(); ++i) {
    TSpriteLayer *layer = LayerAt(i);
    if (layer->IsHidden()) continue;
    // Each layer gets its own saved state, so its transform and clipping do not reach the next
    // one. Layers that are not transformable stay fixed in view coordinates while the rest zooms
    // and scrolls.
    CGContextSaveGState(context);
    if (layer->IsTransformable()) CGContextConcatCTM(context, transform_.matrix);
    layer->Draw(context);
    CGContextRestoreGState(context);
  }
  // A copy of the canvas is not the screen: what waits to be redrawn still waits.
  if (!copyingImage_) ClearDirtyRects();
  if (IsDrawingFirstFrames() && !copyingImage_) {
    StartupTrace::Mark(deferredSprites_.empty() ? "canvas: first frames drawn" : "canvas: a first frame drawn");
    // With nothing deferred the budget becomes 0 and stepwise drawing ends. Otherwise the later
    // budget applies from the next frame on.
    firstFramesBudget_ = deferredSprites_.empty() ? 0 : laterFramesBudget_;
    // The deferred sprites are marked only after ClearDirtyRects has run, which would otherwise
    // wipe their marks and leave them undrawn. The hand-over below then gets them another drawing
    // pass.
    for (TSprite *sprite : deferredSprites_) sprite->AppendDirtyRect();
    deferredSprites_.clear();
    SetNeedsDisplayInDirtyRects();
  }
}

bool TSpriteCanvas::DefersSprite(TSprite *sprite) {
  if (!IsDrawingFirstFrames() || copyingImage_ || !sprite->NeedsComposite() || sprite->GetImage() ||
      !sprite->IsCompositingEnabled())
    return false;
  const double now = gBudgetClock();
  if (std::isnan(frameStart_)) {
    frameStart_ = now;
    return false;
  }
  if (now - frameStart_ < firstFramesBudget_) return false;
  deferredSprites_.push_back(sprite);
  return true;
}

void TSpriteCanvas::PrintStatus() {
  if (context_) CGContextSetRGBFillColor(context_, 1, 1, 1, 1);
}

// The bitmap shows the rect: its origin maps to the bitmap's origin.
CGImageRef TSpriteCanvas::CopyImage(CGRect rect, float zoom) {
  // Returns null for an empty or infinite rectangle, which has no usable bitmap size. Otherwise
  // the caller owns the image returned.
  if (!IsContextQuartz() || CGRectIsEmpty(rect) || CGRectIsInfinite(rect)) return nullptr;
  // While this is set, HandleDraw keeps the dirty rectangles and the first-frame queue, and
  // DefersSprite holds nothing back, so the copy is complete and the screen's pending work
  // survives it.
  copyingImage_ = true;
  CGContextRef keptContext = context_;
  const float keptZoom = transform_.zoom;
  // The bitmap keeps its pixels in the drawing library's own layout: no
  // buffer of ours to keep in step while drawing and copying out.
  CGContextRef bitmap = CGUtilities::CGBitmapContextCreate(rect.size);
  if (!bitmap) {
    copyingImage_ = false;
    context_ = keptContext;
    return nullptr;
  }
  context_ = bitmap;
  CGContextClearRect(bitmap, CGRectMake(0, 0, rect.size.width, rect.size.height));
  transform_.zoom = zoom;
  // Together these three steps turn the canvas's downward y axis into the bitmap's upward one. For
  // a rectangle at (10, 20) of 100 by 50, the point (10, 20) lands at (0, 50), the top edge, and
  // (10, 70) lands at (0, 0).
  CGContextTranslateCTM(bitmap, 0, rect.size.height);
  CGContextScaleCTM(bitmap, 1, -1);
  CGContextTranslateCTM(bitmap, -rect.origin.x, -rect.origin.y);
  CGContextClipToRect(bitmap, viewRect_);
  // The lock makes each dirty test succeed, so sprites that need no redraw on screen still appear
  // in the copy.
  LockDirtyRects();
  Draw();
  UnlockDirtyRects();
  CGImageRef image = CGBitmapContextCreateImage(bitmap);
  CGContextRelease(bitmap);
  copyingImage_ = false;
  context_ = keptContext;
  transform_.zoom = keptZoom;
  return image;
}

// ---- Input state and searches ---------------------------------------------------------------------

void TSpriteCanvas::ClearFocus() {
  TSpriteProtocol *focused = cursor_.focusedSprite;
  if (!focused) return;
  // Cleared before the sprite is told, so a handler that looks at the focus finds none. A sprite
  // being destroyed is not called.
  cursor_.focusedSprite = nullptr;
  if (!focused->IsDestroying()) focused->HandleFocusChanged(false);
}

void TSpriteCanvas::ClearSprite(TSpriteProtocol *sprite) {
  if (!sprite) return;
  // Goes through ClearFocus first, so that a focused sprite still hears that it lost the focus.
  // The loop then empties the remaining slots, since one sprite can fill several at once and none
  // may point to it afterwards.
  if (cursor_.focusedSprite == sprite) ClearFocus();
  CanvasCursor &c = cursor_;
  for (TSpriteProtocol **slot : {&c.spriteUnderMouse, &c.spriteUnderDrag, &c.cursorSprite, &c.selectedSprite,
                                 &c.hoverSprite, &c.focusedSprite, &c.dropTargetSprite, &c.draggedSprite})
    if (*slot == sprite) *slot = nullptr;
}

TSprite *TSpriteCanvas::FindSprite(CGPoint point) {
  // Searches from the top layer down. The index is signed, so an empty list starts at -1 and ends
  // the loop at once.
  for (CFIndex i = layers_->Count() - 1; i >= 0; --i)
    if (TSprite *sprite = LayerAt(i)->FindSprite(point)) return sprite;
  return nullptr;
}

TSprite *TSpriteCanvas::FindSpriteForUserEvent(CGPoint point, TSpriteLayer *&layer, bool drag) {
  TSprite *result = nullptr;
  bool spriteStop = false, layerStop = false;
  layer = nullptr;
  for (CFIndex i = layers_->Count() - 1; i >= 0; --i) {
    TSpriteLayer *candidate = LayerAt(i);
    if (!candidate->GetViewTable() || candidate->IsHidden() || !candidate->HandleMouseHit(point, layerStop)) continue;
    // The topmost layer that accepts the point is remembered, so the caller gets a layer even when
    // no sprite is hit.
    if (!layer) layer = candidate;
    TArray *table = candidate->GetViewTable();
    for (CFIndex j = 0; j < table->Count() && !spriteStop; ++j) {
      auto *sprite = static_cast<TSprite *>(static_cast<TSpriteProtocol *>(table->GetValue(j)));
      if (!sprite->IsVisible() || sprite->IsDestroying()) continue;
      // A hit does not end the search: a later sprite in the table replaces an earlier one, until
      // a sprite sets the stop flag.
      if (drag ? sprite->HandleDragHit(point, spriteStop) : sprite->HandleMouseHit(point, spriteStop)) result = sprite;
    }
    if (layerStop || result) break;
  }
  // The sprite's own layer wins over the one remembered above, which may lie higher and have had
  // no sprite at the point.
  if (result) layer = static_cast<TSpriteLayer *>(result->GetLayer());
  return result;
}

TTypeArray *TSpriteCanvas::CopyDraggingTypes() {
  TTypeArray *types = TTypeArray::Create();
  for (const char *type : {"NSStringPboardType", "NSFilenamesPboardType", "NSTIFFPboardType", "NSHTMLPboardType",
                           "NSURLPboardType", "NSPDFPboardType", "sDrg"})
    types->AppendStringValue(type);
  return types;
}

TObjectArray *TSpriteCanvas::CopySprites() {
  TObjectArray *sprites = TObjectArray::Create();
  for (CFIndex i = 0; i < layers_->Count(); ++i) sprites->AppendArray(LayerAt(i)->GetTable());
  return sprites;
}

void TSpriteCanvas::SimulateMouseHover() {
  if (hostView_) hostView_->SimulateHostMouseMoved();
}

void TSpriteCanvas::PopupContextMenu(NSMenu *menu, std::function<void()> closed) {
  // Menus may overlap (one pops up before the other's close has come
  // through): input comes back as it was once the last has closed.
  if (menusShown_++ == 0) {
    inputBeforeMenus_ = IsInputEnabled();
    SetInputEnabled(false);
  }
  // Keeps the canvas alive until the menu has closed, since the closure uses it. The matching
  // release is the closure's last step.
  Retain();
  auto done = [this, closed = std::move(closed)] {
    // If a second menu opens before the first closes, the count goes 1, 2, 1, 0, and the saved
    // input state returns only at 0.
    if (--menusShown_ == 0) SetInputEnabled(inputBeforeMenus_);
    // The pointer may have moved while the menu was up, so the hover state is brought up to date.
    SimulateMouseHover();
    if (closed) closed();
    Release();
  };
  // Without a host no menu appears and the closure runs at once, so input is restored and the
  // caller's callback still comes.
  if (hostView_)
    hostView_->PopUpHostContextMenu(menu, std::move(done));
  else
    done();
}

void TSpriteCanvas::SetStatus(CFStringRef status) { status_ = ToolboxAll::CFStringToPascal(status); }

void TSpriteCanvas::SetStatus(CGPoint point) {
  status_ = ShortString("x: ") + FloatText(point.x) + ShortString(" y: ") + FloatText(point.y);
}

void TSpriteCanvas::SetStatus(CGRect rect) {
  status_ = ShortString("x: ") + FloatText(rect.origin.x) + ShortString(" y: ") + FloatText(rect.origin.y) +
            ShortString(" width: ") + FloatText(rect.size.width) + ShortString(" height: ") +
            FloatText(rect.size.height);
}

void TSpriteCanvas::SetStatus(CFRange range) {
  status_ = ShortString("location: ") + ToolboxAll::NStr(int32_t(range.location)) + ShortString(" length: ") +
            ToolboxAll::NStr(int32_t(range.length));
}

// ---- Drags --------------------------------------------------------------------------------------

void TSpriteCanvas::StartDrag(CGImageRef image, CGRect rect, CGPoint offset, bool slideBack,
                              CFDictionaryRef pasteboard) {
  StartDrag(image, rect, offset, slideBack, pasteboard, TResponder::DefaultAction(), TResponder::DefaultAction());
}

void TSpriteCanvas::StartDrag(CGImageRef image, CGRect rect, CGPoint offset, bool slideBack,
                              CFDictionaryRef pasteboard, const ResponderActionInfo &endedAction,
                              const ResponderActionInfo &movedAction) {
  CGPoint at = ConvertPointToView(rect.origin);
  // The image is placed by its lower edge, so the height is added to the top: a rectangle at (10,
  // 20), 40 high, with zoom 1 and no scroll or offset, gives (10, 60).
  at.y += rect.size.height;
  at = CGUtilities::CGPointAdd(at, offset);
  cursor_.dragEndedAction = endedAction;
  cursor_.dragMovedAction = movedAction;
  if (!hostView_ || !image) return;
  CGImageRef faded = CreateHalfTransparentImage(image, rect.size);
  hostView_->DragHostImage(faded, rect.size, at, cursor_.event, pasteboard, slideBack);
  // The faded copy belongs to this method, which lets go of it once the host has been given the
  // drag.
  CGImageRelease(faded);
}

// ---- Coordinates ---------------------------------------------------------------------------------

CGPoint TSpriteCanvas::ConvertPointToView(CGPoint p) {
  // With zoom 2 and origin (10, 0), the canvas point (30, 5) becomes the view point (50, 10).
  const CGFloat z = transform_.zoom;
  return CGPointMake(z * p.x - transform_.origin.x, z * p.y - transform_.origin.y);
}

CGRect TSpriteCanvas::ConvertRectToView(CGRect r) {
  const CGFloat z = transform_.zoom;
  return CGRect{ConvertPointToView(r.origin), CGSizeMake(z * r.size.width, z * r.size.height)};
}

CGRect TSpriteCanvas::ConvertRectToView(CGRect rect, NSView *view) {
  return hostView_ ? hostView_->ConvertHostRectToView(rect, view) : rect;
}

CGPoint TSpriteCanvas::ConvertPointToCanvas(CGPoint p) {
  const CGFloat z = transform_.zoom;
  // The inverse of ConvertPointToView: with zoom 2 and origin (10, 0), (50, 10) gives back (30,
  // 5). The zoom must not be 0.
  return CGPointMake(p.x / z + transform_.origin.x / z, p.y / z + transform_.origin.y / z);
}

CGRect TSpriteCanvas::ConvertRectToCanvas(CGRect r) {
  const CGFloat z = transform_.zoom;
  return CGRect{ConvertPointToCanvas(r.origin), CGSizeMake(r.size.width / z, r.size.height / z)};
}

CGPoint TSpriteCanvas::ConvertPointFromScreen(CGPoint p) {
  if (!hostView_) return ConvertPointToCanvas(p);
  const CGPoint q = hostView_->ConvertHostScreenToBase(p);
  return ConvertPointToCanvas(CGPointMake(q.x, hostView_->GetHostScreenHeightExcludingMenuBar() - q.y));
}

CGRect TSpriteCanvas::ConvertRectFromScreen(CGRect r) {
  CGPoint origin = ConvertPointFromScreen(r.origin);
  // A screen rectangle starts at its lower edge. After the flip that edge has the larger y, so the
  // height is taken off to reach the top.
  origin.y -= r.size.height;
  return CGRect{origin, r.size};
}

CGPoint TSpriteCanvas::ConvertPointToScreen(CGPoint p) {
  const CGPoint v = ConvertPointToWindow(p);
  if (!hostView_) return v;
  // Adds the gap between the tops of the screen and the window to a y measured downward: with tops
  // at 1000 and 900, a window y of 30 becomes 130 below the top of the screen.
  return CGPointMake(v.x, hostView_->GetHostScreenMaxY() - hostView_->GetHostWindowMaxY() + v.y);
}

CGRect TSpriteCanvas::ConvertRectToScreen(CGRect r) { return CGRect{ConvertPointToScreen(r.origin), r.size}; }

CGPoint TSpriteCanvas::MouseLocationOutsideOfEventStream() {
  const CGPoint p = hostView_ ? hostView_->GetHostMouseLocationInWindow() : CGPointZero;
  // The window measures y from the bottom and the canvas from the top: in a view 600 high, 100
  // becomes 500.
  return CGPointMake(p.x, viewRect_.size.height - p.y);
}

bool TSpriteCanvas::IsScrollable() { return hostView_ && hostView_->isScrollable(); }

CGPoint TSpriteCanvas::GetScrollOrigin() { return hostView_ ? hostView_->scrollOrigin() : CGPointZero; }

CGRect TSpriteCanvas::GetVisibleRect() {
  const CGRect bounds = hostView_ ? hostView_->GetHostBounds() : viewRect_;
  if (!IsScrollable()) return bounds;
  CGRect shown = CGRectIntersection(bounds, CGRect{hostView_->scrollOrigin(), hostView_->scrollSize()});
  // No overlap gives the null rectangle, whose origin is infinite; a zero rectangle is returned
  // instead so callers can test for empty and do arithmetic.
  if (CGRectIsNull(shown)) return CGRectZero;
  shown.size.width = std::max<CGFloat>(0, shown.size.width - hostView_->scrollerWidth());
  return shown;
}

void TSpriteCanvas::ScrollTo(CGPoint point) {
  if (hostView_) hostView_->scrollTo(point);
}

void TSpriteCanvas::ScrollRectToVisible(CGRect rect, CGFloat room) {
  const CGRect shown = GetVisibleRect();
  if (!IsScrollable() || CGRectIsNull(rect) || CGRectIsEmpty(shown)) return;
  // The negative inset grows the rectangle by the room above and below and leaves its width alone.
  const CGRect wanted = CGRectInset(CGRectStandardize(rect), 0, -room);
  CGPoint origin = shown.origin;
  // The bottom is brought in first and the top is checked afterwards, so the top wins. With 0 to
  // 100 showing, a rectangle from 150 to 180 moves the origin to 80; one from 150 to 300 moves it
  // to 200 and then back to 150.
  if (CGRectGetMaxY(wanted) > CGRectGetMaxY(shown)) origin.y += CGRectGetMaxY(wanted) - CGRectGetMaxY(shown);
  if (CGRectGetMinY(wanted) < origin.y) origin.y = CGRectGetMinY(wanted);
  if (!CGPointEqualToPoint(origin, shown.origin)) ScrollTo(origin);
}

// The opposite sign of the host view's scrollBy: the delta moves the origin.
void TSpriteCanvas::ScrollBy(CGPoint delta) {
  if (!hostView_) return;
  const CGPoint origin = hostView_->scrollOrigin();
  hostView_->scrollTo(CGPointMake(origin.x + delta.x, origin.y + delta.y));
}

NSWindow *TSpriteCanvas::GetWindow() { return hostView_ ? hostView_->GetHostWindow() : nullptr; }

NSView *TSpriteCanvas::GetView() { return hostView_ ? hostView_->GetHostNSView() : nullptr; }

CGFloat TSpriteCanvas::GetBackingScaleFactor() { return hostView_ ? hostView_->GetHostBackingScaleFactor() : 1.0; }

bool TSpriteCanvas::IsActivated() { return hostView_ && hostView_->IsHostActivated(); }

// ---- Shared canvas and screens ------------------------------------------------------------------

TSpriteCanvas *TSpriteCanvas::SharedCanvas() { return gSharedCanvas; }

NSView *TSpriteCanvas::SharedView() { return gSharedCanvas ? gSharedCanvas->GetView() : nullptr; }

CanvasCursor TSpriteCanvas::SharedCursor() { return gSharedCanvas ? gSharedCanvas->GetCursor() : CanvasCursor(); }

CGPoint TSpriteCanvas::MouseLocation() {
  // Without a shared canvas the result is (-1, -1), so callers must be ready for a location
  // outside the canvas.
  return gSharedCanvas ? gSharedCanvas->cursor_.location : CGPointMake(-1, -1);
}

CGRect TSpriteCanvas::MainScreenFrame() {
  NSScreen *screen = NSScreen::mainScreen();
  return screen ? screen->frame() : CGRectZero;
}

CGRect TSpriteCanvas::BoundingScreenFrameForDevices() {
  // The null rectangle adds nothing to a union. Starting from a zero rectangle would pull the
  // point (0, 0) into the result even where no screen covers it.
  CGRect bounds = CGRectNull;
  for (NSObject *object : *NSScreen::screens()) bounds = CGRectUnion(bounds, static_cast<NSScreen *>(object)->frame());
  return CGRectIsNull(bounds) ? CGRectZero : bounds;
}
