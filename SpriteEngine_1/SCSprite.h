#pragma once

// The sprite: a positioned, sized, drawable object of one layer of one
// canvas. It holds views, an optional face, an optional animator, optional
// child sprites, a cached composite image and its display properties; it
// draws itself into the canvas's context when its layer draws, and takes part
// in hit testing, focus, mouse and key events, drags and collisions.
//
// Canvas space is flipped (origin top left, y down). A sprite's frame is in
// canvas coordinates and always in whole points; its local coordinates are
// canvas coordinates minus its location.

#include "CGUtilities.h"
#include "SCGlobals.h"
#include "SCView.h"

class TTimer;

// The display record.
struct SpriteDisplay {
  CGFloat opacity = 1;
  int32_t blendMode = 0;  // a CGBlendMode
  CGSize scale{1, 1};
  CGFloat rotation = 0;         // degrees
  CGPoint rotationAnchor{0, 0};  // offset from the frame's centre
  ATSURGBAlphaColor tint{1, 1, 1, 1};
  bool clipping = true;
  bool visible = true;
  bool localCoordinates = true;
};

typedef enum : uint32_t {
  kSpriteAutoAlignVerticalAxis = 0,
} SpriteOption;
typedef uint32_t SpriteOptions;  // bit number = ordinal
constexpr SpriteOptions SpriteOptionSet(SpriteOption option) { return SpriteOptions(1) << option; }

class TSprite : public TSpriteProtocol {
  TOBJECT_CLASS(TSprite, TSpriteProtocol)
 public:
  // A new sprite of the class in the layer (a warning line and no layer when
  // the layer is nil or has no canvas); owned by the caller.
  static TSprite *Create(TSpriteLayerProtocol *layer) { return CreateIn<TSprite>(layer); }
  template <class T>
  static T *CreateIn(TSpriteLayerProtocol *layer) {
    T *sprite = new T();
    sprite->RequestInitialization();
    sprite->SetLayer(layer);
    return sprite;
  }
  // An autoreleased plain sprite in the same layer with the same frame and image.
  static TSprite *CloneDummy(TSprite *sprite);

  void Initialize() override;
  void Deallocate() override;
  void CopyInstanceVariables(TObject *source) override;

  // ---- Lifecycle and layer membership ----
  void Remove();
  void RemoveAfterDelay(double seconds);
  void HandleRemoveAfterDelay(TTimer *timer);
  bool IsDestroying() override { return destroying_; }
  virtual bool HandleRemoving() { return true; }
  void SetLayer(TSpriteLayerProtocol *layer);
  void UpdateViewTable();
  bool IsWithinViewBounds() override { return withinViewBounds_; }
  // The layer's view table holds the sprite (the layer keeps this in step).
  void SetWithinViewBounds(bool flag) { withinViewBounds_ = flag; }
  TSpriteCanvasProtocol *GetCanvas() override { return canvas_.Get(); }
  TSpriteLayerProtocol *GetLayer() override { return layer_; }
  bool IsCanvasValid() const { return canvas_.Get() != nullptr; }
  // The canvas went away before its sprites; forget it.
  void ForgetCanvas() { canvas_ = nullptr; }
  CGContextRef GetContext();
  NSWindow *GetWindow();
  CGFloat GetBackingScaleFactor() override;
  void Process() { HandleProcess(); }
  virtual void HandleProcess();
  void HandleAction() override;

  // ---- Geometry ----
  CGRect GetFrame() override { return frame_; }
  CGPoint GetLocation() const { return frame_.origin; }
  CGSize GetSize() const { return frame_.size; }
  CGFloat GetWidth() const { return frame_.size.width; }
  CGFloat GetHeight() const { return frame_.size.height; }
  CGRect GetBounds() override { return CGRectMake(0, 0, frame_.size.width, frame_.size.height); }
  CGPoint GetCenter() const;
  CGSize GetFrameInset() override { return frameInset_; }
  void SetFrameInset(CGSize inset) { frameInset_ = inset; }
  CGRect GetFrameWithInset() override;
  virtual CGRect GetDisplayFrame() { return GetFrameWithInset(); }
  CGFloat GetTopEdge() const { return CGRectGetMinY(frame_); }
  CGFloat GetLeftEdge() const { return CGRectGetMinX(frame_); }
  CGFloat GetRightEdge() const { return CGRectGetMaxX(frame_); }
  CGFloat GetBottomEdge() const { return CGRectGetMaxY(frame_); }
  CGPoint GetTopLeftEdge() const { return CGPointMake(GetLeftEdge(), GetTopEdge()); }
  CGPoint GetTopRightEdge() const { return CGPointMake(GetRightEdge(), GetTopEdge()); }
  CGPoint GetBottomLeftEdge() const { return CGPointMake(GetLeftEdge(), GetBottomEdge()); }
  CGPoint GetBottomRightEdge() const { return CGPointMake(GetRightEdge(), GetBottomEdge()); }
  void SetFrame(CGRect rect);
  void SetLocation(CGPoint point);
  void SetLocation(CGFloat x, CGFloat y) { SetLocation(CGPointMake(x, y)); }
  void SetLocationX(CGFloat x) { SetLocation(x, frame_.origin.y); }
  void SetLocationY(CGFloat y) { SetLocation(frame_.origin.x, y); }
  void SetLocationMidX(CGFloat x) { SetLocation(x - GetWidth() / 2, frame_.origin.y); }
  void SetLocationMidY(CGFloat y) { SetLocation(frame_.origin.x, y - GetHeight() / 2); }
  void SetLocationMidPoint(CGPoint p) { SetLocation(p.x - GetWidth() / 2, p.y - GetHeight() / 2); }
  void SetLocationMaxX(CGFloat x) { SetLocation(x - GetWidth(), frame_.origin.y); }
  void SetLocationMaxY(CGFloat y) { SetLocation(frame_.origin.x, y - GetHeight()); }
  void SetLocationMaxPoint(CGPoint p) { SetLocation(p.x - GetWidth(), p.y - GetHeight()); }
  void MoveBy(CGFloat dx, CGFloat dy) { SetLocation(frame_.origin.x + dx, frame_.origin.y + dy); }
  void MoveBy(CGPoint delta) { MoveBy(delta.x, delta.y); }
  void MoveToCursor(CGFloat dx, CGFloat dy);
  void SetSize(CGSize size);
  void SetSize(CGFloat width, CGFloat height) { SetSize(CGSizeMake(width, height)); }
  void SetWidth(CGFloat width) { SetSize(width, GetHeight()); }
  void SetHeight(CGFloat height) { SetSize(GetWidth(), height); }
  void SetBounds(CGRect rect) { SetSize(rect.size); }
  void SetMinimumSize(CGFloat width, CGFloat height) { minimumSize_ = CGSizeMake(width, height); }
  void SetMaximumSize(CGFloat width, CGFloat height) { maximumSize_ = CGSizeMake(width, height); }
  virtual CGSize GetMinimumSize() { return minimumSize_; }
  virtual CGSize GetMaximumSize() { return maximumSize_; }
  CGRect ConstrainLimits(CGRect rect);
  void ConstrainFrameLimits() { SetFrame(ConstrainLimits(frame_)); }
  void ResizeTo(CGPoint point);
  void ResizeBy(CGSize size);
  virtual CGRect GetConstrainFrame();
  bool ConstrainHorizantally();
  bool ConstrainVertically();
  void ConstrainInRect(CGRect rect);
  bool Constrain();
  bool ContainsPoint(CGPoint point) const { return CGRectContainsPoint(frame_, point); }
  bool ContainsRect(CGRect rect) const { return CGRectContainsRect(frame_, rect); }
  bool IntersectsRect(CGRect rect) const { return CGRectIntersectsRect(frame_, rect); }
  CGRect ConvertRectToCanvas(CGRect rect) override;
  CGRect ConvertRectToLocal(CGRect rect) override;
  CGPoint ConvertPointToCanvas(CGPoint point) override;
  CGPoint ConvertPointToLocal(CGPoint point) override;
  CGRect ConvertRectFromCanvas(CGRect rect) { return ConvertRectToLocal(rect); }
  CGPoint ConvertPointFromCanvas(CGPoint point) { return ConvertPointToLocal(point); }
  CGRect ConvertFrameToBounds(CGRect rect) const { return CGRectMake(0, 0, rect.size.width, rect.size.height); }
  CGRect ConvertBoundsToFrame(CGRect rect) const { return CGRect{frame_.origin, rect.size}; }
  CGRect ConvertRectToSprite(CGRect rect, TSprite *sprite);
  CGRect ConvertRectFromSprite(CGRect rect, TSprite *sprite);
  CGPoint ConvertPointToSprite(CGPoint point, TSprite *sprite);
  CGPoint ConvertPointFromSprite(CGPoint point, TSprite *sprite);
  void SetHotRect(CGSize size) { hotRect_ = CGRectMake(0, 0, size.width, size.height); }
  void SetHotRect(CGFloat left, CGFloat top, CGFloat right, CGFloat bottom) {
    hotRect_ = CGRectMake(left, top, right - left - 1, bottom - top);
  }
  CGRect GetHotRect() const { return CGRectOffset(hotRect_, frame_.origin.x, frame_.origin.y); }
  CGRect GetRelativeFrame() const { return relativeFrame_; }

  // ---- Stacking keys ----
  CGFloat GetVerticalAxis() const { return verticalAxis_; }
  void SetVerticalAxis(CGFloat value);
  virtual void AlignVerticalAxis();
  CGFloat GetElevation() const { return elevation_; }
  void SetElevation(CGFloat value);

  // ---- Display properties ----
  CGFloat GetOpacity() const { return display_.opacity; }
  int32_t GetBlendMode() const { return display_.blendMode; }
  CGSize GetScale() const { return display_.scale; }
  CGFloat GetRotation() const { return display_.rotation; }
  CGPoint GetRotationAnchor() const { return display_.rotationAnchor; }
  ATSURGBAlphaColor GetTint() const { return display_.tint; }
  bool IsClippingEnabled() const { return display_.clipping; }
  bool IsVisible() const { return display_.visible; }
  bool IsHidden() const { return !display_.visible; }
  bool UsesLocalCoordinates() const { return display_.localCoordinates; }
  void SetVisible(bool value);
  void SetHidden(bool hidden) { SetVisible(!hidden); }
  void SetOpacity(CGFloat value) { display_.opacity = value; }
  void SetBlendMode(int32_t mode) { display_.blendMode = mode; }
  void SetScale(CGSize scale) { display_.scale = scale; }
  void SetRotation(CGFloat degrees) { display_.rotation = degrees; }
  void SetRotationAnchor(CGPoint anchor) { display_.rotationAnchor = anchor; }
  void SetTint(ATSURGBAlphaColor tint) { display_.tint = tint; }
  void SetClippingEnabled(bool flag) { display_.clipping = flag; }
  const SpriteDisplay &GetDisplay() const { return display_; }

  // ---- Options and flags ----
  SpriteOptions GetOptions() const { return options_; }
  void SetOptions(SpriteOptions options) { options_ = options; }
  void AddOptions(SpriteOptions options) { options_ |= options; }
  void RemoveOptions(SpriteOptions options) { options_ &= ~options; }
  int32_t GetTag() const { return tag_; }
  void SetTag(int32_t tag) { tag_ = tag; }
  void SetIgnoresHits(bool flag) { ignoresHits_ = flag; }
  bool IgnoresHits() const { return ignoresHits_; }
  void SetAccessorRedrawsEnabled(bool flag) { accessorRedrawsEnabled_ = flag; }
  void SetRenderDirectly(bool flag) override { renderDirectly_ = flag; }
  virtual bool IsRenderingDirectly() { return renderDirectly_; }
  void SetCompositingEnabled(bool flag) { compositingEnabled_ = flag; }
  virtual bool IsCompositingEnabled() { return compositingEnabled_; }
  void SetCompositing(bool flag) { compositing_ = flag; }
  bool IsCompositing() override { return compositing_; }
  bool IsCopyingImage() const { return copyingImage_; }
  void SetSupportsArchiving(bool flag) { supportsArchiving_ = flag; }
  virtual bool GetSupportsArchiving() { return supportsArchiving_; }
  void SetDrawnElsewhere(bool flag) { drawnElsewhere_ = flag; }
  bool IsDrawnElsewhere() const { return drawnElsewhere_; }
  bool NeedsComposite() const { return needsComposite_; }
  bool NeedsCompositeOffscreen() const { return needsCompositeOffscreen_; }
  CGRect GetLastDrawnFrame() const { return lastDrawnFrame_; }
  CGPoint GetMouseDownPoint() const { return mouseDownPoint_; }

  // ---- Views ----
  void InsertView(CFIndex index, TSpriteView *view);
  void AppendView(TSpriteView *view);
  void PrependView(TSpriteView *view) { InsertView(0, view); }
  void ReplaceView(CFIndex index, TSpriteView *view);
  void SetView(TSpriteView *view);
  void RemoveView(TSpriteView *view);
  void RemoveView(CFIndex index);
  void RemoveViews();
  void RemoveViewsOfClass(const TObjectClass &cls);
  void SetViews(TObjectArray *views);
  TObjectArray *GetViews() const { return views_; }
  TSpriteView *GetView(CFIndex index) const;
  TSpriteView *GetMouseDownView() const { return mouseDownView_; }
  TSpriteView *GetHoverView() const { return hoverView_; }
  void HandleViewsChanged() override;
  void ArrangeViews(CGRect newFrame);

  // ---- Children ----
  void AppendChild(TSprite *child);
  void RemoveChild(TSprite *child);
  void SetParent(TSprite *sprite) { parent_ = sprite; }
  TSprite *GetParent() const { return parent_.Get(); }
  TObjectArray *GetChildren() const { return children_; }
  void ArrangeChildren();
  virtual void HandleParentChanged() {}
  virtual void HandleChildrenChanged() {}
  virtual void HandleWillAddChild(TSprite *child) { (void)child; }
  virtual void HandleWillRemoveChild(TSprite *child) { (void)child; }
  virtual void HandleWillArrangeChild(TSprite *child) { (void)child; }
  virtual void HandleWillArrangeWithinParent() {}

  // ---- Face and image ----
  void SetFace(TSpriteFaceProtocol *face);
  TSpriteFaceProtocol *GetFace();
  void LoadDefaultFace();
  void SetDefaultFace(const TObjectClass *cls) { defaultFaceClass_ = cls; }
  CGRect GetFaceBounds();
  virtual void UpdateFace() { SetNeedsDisplay(); }
  void SetImage(CGImageRef image);
  CGImageRef GetImage() const { return image_; }

  // ---- Animation ----
  void SetAnimator(TSpriteAnimatorProtocol *animator);
  TSpriteAnimatorProtocol *GetAnimator() const { return animator_; }
  virtual bool IsAnimating() { return animator_ != nullptr; }
  void StopAnimation();
  // Ends the animation without its animator touching the sprite again (no
  // last step, no removal at its end): for a sprite whose layer went.
  void LeaveAnimation();
  void PauseAnimation();
  void ResumeAnimation();
  void HandleAnimationStarted(TSpriteAnimatorProtocol *animator) override;
  void HandleAnimationEnded(TSpriteAnimatorProtocol *animator) override { (void)animator; }

  // ---- Moving by the user ----
  void SetMoving(bool flag);
  void StartMoving();
  bool IsMoving() const { return moving_; }

  // ---- Redrawing (rects in local coordinates unless said otherwise) ----
  void SetNeedsDisplay() override;
  void SetNeedsDisplayInRect(CGRect rect) override;
  virtual void HandleNeedsDisplayInRect(CGRect rect) { (void)rect; }
  void AppendDirtyRect();
  void AppendDirtyRect(CGRect canvasRect);
  CGRect GetDirtyRect(CGRect rect);
  bool ForceCanvasChanges();

  // ---- Drawing ----
  void DrawToLayer(CGContextRef context);
  // What the layer invokes by the name "DrawToLayer": the context as a pointer.
  void DrawToLayerMethod(void *context) { DrawToLayer(static_cast<CGContextRef>(context)); }
  void Draw(CGContextRef context);
  void ApplyDisplayProperties(CGContextRef context);
  void Render(CGContextRef context);
  virtual void HandleRender(CGContextRef context);
  virtual void HandleRender();
  void HandleDraw(CGContextRef context) override;
  void HandleDraw() override;
  void DrawViews(CGContextRef context, bool onlyDirty);
  virtual void HandleWillRender() {}
  virtual void HandleDidRender() {}
  virtual void HandleWillDraw() {}
  virtual void HandleInitialState() {}
  void FlipContextVertically();
  // The context the sprite is being drawn into now, else the canvas's
  // context of the drawing pass in progress; nil outside of both.
  CGContextRef GetRenderContext();

  // ---- Compositing ----
  void CompositeImage() override;
  CGImageRef CopyImageFromComposite();
  // Counts the redraws asked of the sprite (its views' included) and its
  // composites: what its views look like can have changed only when it moved.
  uint64_t GetDisplayGeneration() const { return displayGeneration_; }
  void DrawCompositedImage(CGContextRef context) { DrawCompositedImage(context, GetBounds()); }
  void DrawCompositedImage(CGContextRef context, CGRect rect);
  void SetNeedsComposite();
  void SetNeedsCompositeInRect(CGRect canvasRect);
  void SetNeedsCompositeOffscreen() { needsCompositeOffscreen_ = true; }
  virtual void HandleWillComposite();
  virtual void HandleDidComposite();
  CGImageRef CopyImage() { return CopyImage(GetSize()); }
  CGImageRef CopyImage(CGSize size);

  // ---- Hit testing, events, focus ----
  virtual bool HitTest(CGPoint point);
  virtual bool HandleMouseHit(CGPoint point, bool &stop);
  // Whether a drag over the point is over the sprite: where the pointer
  // would be, unless the sprite takes drags over more of the canvas.
  virtual bool HandleDragHit(CGPoint point, bool &stop) { return HandleMouseHit(point, stop); }
  bool IsMouseHoveringOutsideOfEventStream();
  void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) override;
  void HandleMouseUp(CGPoint point, int32_t &ioResult) override;
  void HandleMouseClicked(CGPoint point, int32_t &ioResult) override { (void)point, (void)ioResult; }
  void HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) override;
  void HandleMouseHover(CGPoint point, int32_t &ioResult) override;
  void HandleMouseEntered(CGPoint point) override { (void)point; }
  void HandleMouseExited(CGPoint point) override;
  void HandleMouseWheelScroll(CGPoint point, uint16_t axis, int32_t delta, int32_t &ioResult) override;
  void HandleContextualClick(CGPoint point, int32_t &ioResult) override;
  virtual void HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character, int32_t &ioResult);
  virtual void HandleEvent(int32_t kind, uint32_t code, void *event, void *data) {
    (void)kind, (void)code, (void)event, (void)data;
  }
  virtual int32_t HandleInputEvents() { return 0; }
  void GiveFocus();
  void ResignFocus();
  virtual bool IsFocused();
  virtual bool IsSelected();
  virtual bool IsHoverTarget();
  virtual bool IsDropTarget();
  bool HandleAcceptFocus() override { return true; }
  void HandleFocusChanged(bool focused) override { (void)focused; }
  void HandleSelectionChanged(bool selected, CGPoint point) override { (void)selected, (void)point; }
  void HandleVisibilityChanged(bool visible) override { (void)visible; }
  void HandleFrameChanged(CGRect oldFrame) override { (void)oldFrame; }
  void HandleCanvasSizeChanged() override {}
  void HandleLayerChanged() override {}
  void HandleWillAddToLayer(TSpriteLayerProtocol *layer) override;
  void HandleWillRemoveFromLayer(TSpriteLayerProtocol *layer) override;
  void HandleDidAddToLayer(TSpriteLayerProtocol *layer) override;
  void HandleDidRemoveFromLayer(TSpriteLayerProtocol *layer) override;
  // Reserved; abstract in every class of the engine.
  void ApplyTextureProperties() override;
  bool HandleShouldComposite() override;

  // ---- Drag source and drop target ----
  virtual void StartDrag();
  void StartDrag(bool slideBack, const ResponderActionInfo &endedAction, const ResponderActionInfo &movedAction);
  virtual CGImageRef CopyDragImage();
  virtual CGPoint GetDragOffset() { return CGPointZero; }
  // Writes the sprite's drag token under "sDrg" into the pasteboard item.
  virtual void HandleDragPasteboard(CFMutableDictionaryRef pasteboard, TSpriteCanvasViewProtocol *owner);
  virtual SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *info) {
    (void)info;
    return kSpriteDragOperationNone;
  }
  virtual void HandleDraggingExited(NSDraggingInfo *info) { (void)info; }
  virtual SpriteDragOperation HandleDraggingUpdated(NSDraggingInfo *info);
  virtual void HandleDraggingEnded(NSDraggingInfo *info);
  virtual bool HandlePerformDragOperation(NSDraggingInfo *info);
  virtual bool HandlePrepareForDragOperation(NSDraggingInfo *info);
  virtual bool HandleAcceptDropTarget(NSDraggingInfo *info) {
    (void)info;
    return true;
  }

  // ---- Collision ----
  void HitTest(TSprite *other);
  virtual void HandleHitTesting(TSprite *other) { (void)other; }
  virtual void HandleCollision(TSprite *other) { (void)other; }

 private:
  TSpriteView *ViewAt(CFIndex index) const { return static_cast<TSpriteView *>(views_->GetValue(index)); }
  void MakeViews();
  void CancelDelayedRemoval();
  bool IsView(TSpriteView *view) const { return views_ && views_->ContainsValue(view); }
  // Tells the hover view that the mouse left it and forgets it.
  void ExitHoverView(CGPoint point);

  bool drawnElsewhere_ = false;
  TWeak<TSpriteCanvasProtocol> canvas_;  // not retained; clears when the canvas goes
  TSpriteLayerProtocol *layer_ = nullptr;    // not retained
  CGRect frame_{{0, 0}, {0, 0}};
  CGRect hotRect_{{0, 0}, {0, 0}};
  CGSize frameInset_{0, 0};
  TSpriteFaceProtocol *face_ = nullptr;  // retained
  bool destroying_ = false;
  SpriteOptions options_ = 0;
  bool withinViewBounds_ = false;
  bool supportsArchiving_ = false;
  CGRect lastDrawnFrame_{{0, 0}, {0, 0}};
  CGPoint mouseDownPoint_{0, 0};
  bool mouseDownPointValid_ = false;  // no view took the last mouse-down
  TSpriteView *mouseDownView_ = nullptr;  // not retained
  TObjectArray *children_ = nullptr;
  TWeak<TSprite> parent_;  // not retained: a child may outlive its parent
  TObjectArray *views_ = nullptr;
  CGSize minimumSize_{0, 0};
  CGSize maximumSize_{0, 0};
  TSpriteAnimatorProtocol *animator_ = nullptr;  // not retained
  bool moving_ = false;
  SpriteDisplay display_;
  CGFloat verticalAxis_ = 0;
  CGFloat elevation_ = 0;
  bool focusPending_ = false;
  const TObjectClass *defaultFaceClass_ = nullptr;
  TSpriteView *hoverView_ = nullptr;  // not retained
  bool compositingEnabled_ = false;
  bool initialStateDone_ = false;
  bool copyingImage_ = false;
  bool renderDirectly_ = false;
  bool compositing_ = false;
  bool needsComposite_ = false;
  uint64_t displayGeneration_ = 0;
  bool needsCompositeOffscreen_ = false;
  bool accessorRedrawsEnabled_ = false;
  int32_t tag_ = 0;
  CGRect relativeFrame_{{0, 0}, {0, 0}};
  bool arrangingChildren_ = false;
  bool ignoresHits_ = false;
  CGImageRef image_ = nullptr;  // retained
  TSpriteLayerProtocol *copiedLayer_ = nullptr;  // a copy's layer until Initialize
  TTimer *removalTimer_ = nullptr;  // the pending delayed removal, installed
  CGContextRef renderContext_ = nullptr;  // only while Render or HandleDraw of Draw runs
};

namespace SCSprite {
// DrawToLayer for a caller that holds no context: draws into the canvas's
// context of the drawing pass in progress, nothing outside a pass.
void DrawSpriteCallback(TSprite *sprite, void *data);
}  // namespace SCSprite
