#pragma once

// Sprite views: lightweight rectangles inside a sprite with a frame, display
// flags, size limits, autoresizing options, subviews and event handlers. A
// view is not a sprite: the sprite that holds it draws it and passes events
// on to it, and a view does the same for its subviews.

#include "SCGlobals.h"

class NSView;

typedef enum : uint32_t {
  kSpriteViewMinXMargin = 0,
  kSpriteViewWidthSizable = 1,
  kSpriteViewMaxXMargin = 2,
  kSpriteViewMinYMargin = 3,
  kSpriteViewHeightSizable = 4,
  kSpriteViewMaxYMargin = 5,
} SpriteViewAutoresizingOption;

// A set of SpriteViewAutoresizingOption, bit number = ordinal.
typedef uint32_t SpriteViewAutoresizingOptions;
constexpr SpriteViewAutoresizingOptions SpriteViewOptionSet(SpriteViewAutoresizingOption option) {
  return SpriteViewAutoresizingOptions(1) << option;
}

struct SpriteViewDisplay {
  bool hidden = false;
  bool clipping = false;
  bool localCoordinates = false;
  CGSize inset{0, 0};
};

class TSpriteView : public TResponder {
  TOBJECT_CLASS(TSpriteView, TResponder)
 public:
  // A view for the sprite; the caller adds it (TSprite::AppendView and kin).
  static TSpriteView *Create(TSpriteProtocol *sprite) { return CreateFor<TSpriteView>(sprite); }
  template <class T>
  static T *CreateFor(TSpriteProtocol *sprite) {
    T *view = new T();
    view->SetParent(sprite);
    view->Initialize();
    return view;
  }

  void Initialize() override;
  void Deallocate() override;
  void CopyInstanceVariables(TObject *source) override;

  // Geometry (no redraw is requested).
  CGRect GetFrame() const { return frame_; }
  CGFloat GetWidth() const { return frame_.size.width; }
  CGFloat GetHeight() const { return frame_.size.height; }
  CGRect GetBounds() const { return CGRectMake(0, 0, frame_.size.width, frame_.size.height); }
  void SetFrame(CGRect rect);
  void SetSize(CGSize size);
  void SetMinimumSize(CGSize size);
  void SetMaximumSize(CGSize size);
  CGSize GetMinimumSize() const { return minimumSize_; }
  CGSize GetMaximumSize() const { return maximumSize_; }
  SpriteViewAutoresizingOptions GetAutoresizingOptions() const { return autoresizing_; }
  void SetAutoresizingOptions(SpriteViewAutoresizingOptions options) { autoresizing_ = options; }
  void ChangeAutoresizingOptions(SpriteViewAutoresizingOptions options, bool flag);
  virtual CGSize GetDisplayInset() { return display_.inset; }
  void SetDisplayInset(CGSize inset) { display_.inset = inset; }
  SpriteViewDisplay GetDisplay() const { return display_; }
  void SetDisplay(const SpriteViewDisplay &display) { display_ = display; }
  virtual bool IsHidden() { return display_.hidden; }
  void SetHidden(bool flag) { display_.hidden = flag; }
  void SetClippingEnabled(bool flag) { display_.clipping = flag; }
  void SetUsesLocalCoordinates(bool flag) { display_.localCoordinates = flag; }
  void SetRenderDirectly(bool flag) { renderDirectly_ = flag; }
  bool IsRenderingDirectly() const { return renderDirectly_; }
  bool IsFocused() const { return focused_; }
  void SetFocused(bool flag) { focused_ = flag; }
  void SetDestinationView(NSView *view) { destinationView_ = view; }
  NSView *GetDestinationView() const { return destinationView_; }
  bool IsFrameSpriteRelative() const { return !destinationView_ && parent_.Get(); }

  // Tree.
  void InsertView(CFIndex index, TSpriteView *view);
  void AppendView(TSpriteView *view);
  void PrependView(TSpriteView *view) { InsertView(0, view); }
  void ReplaceView(CFIndex index, TSpriteView *view);
  void SetView(TSpriteView *view);
  void SetViews(TObjectArray *views);
  void RemoveView(TSpriteView *view);
  void RemoveView(CFIndex index);
  void RemoveViews();
  void RemoveViewsOfClass(const TObjectClass &cls);
  TObjectArray *GetViews() const { return views_; }
  TSpriteView *GetView(CFIndex index) const;
  TSpriteView *GetSuperview() const { return superview_.Get(); }
  TSpriteProtocol *GetParent() const { return parent_.Get(); }
  void SetSuperview(TSpriteView *view);
  void SetParent(TSpriteProtocol *sprite) { parent_ = sprite; }
  TSpriteCanvasProtocol *GetCanvas() const;
  TSpriteLayerProtocol *GetLayer() const;
  TSpriteView *GetHoverView() const { return hoverView_; }
  TSpriteView *GetMouseDownView() const { return mouseDownView_; }

  // Coordinates.
  CGRect ConvertRectToParent(CGRect rect) const;
  CGPoint ConvertPointToParent(CGPoint point) const;
  CGRect ConvertRectToLocal(CGRect rect);
  CGPoint ConvertPointToLocal(CGPoint point);
  CGRect ConvertRectToCanvas(CGRect rect);
  CGPoint ConvertPointToCanvas(CGPoint point);
  CGRect GetCanvasFrame() { return ConvertRectToCanvas(GetFrame()); }

  // Hit testing; the point is in the holder's coordinates.
  virtual bool ContainsPoint(CGPoint point);
  virtual bool HitTest(CGPoint point);

  // Redrawing.
  void SetNeedsDisplay();
  void SetNeedsDisplayInRect(CGRect rect);
  void SetNeedsComposite();

  // Drawing.
  void ApplyDisplayProperties(CGContextRef context);
  virtual void HandleDraw(CGContextRef context);
  virtual void HandleDraw();
  // A new image of the view alone at the size, owned by the caller; nil for
  // an empty size or when no bitmap can be made.
  virtual CGImageRef CopyImageFromComposite(CGSize size);

  // Events.
  virtual void HandleMouseUp(CGPoint point, int32_t &ioResult);
  virtual void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult);
  virtual void HandleMouseHover(CGPoint point, int32_t &ioResult);
  virtual void HandleMouseEntered(CGPoint point) { (void)point; }
  virtual void HandleMouseExited(CGPoint point);
  // Whether the view looks different while the pointer is over it: entering
  // and leaving it redraw it only then.
  virtual bool DrawsHover() { return true; }
  virtual void HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult);
  virtual void HandleMouseWheelScroll(CGPoint point, uint16_t axis, int32_t delta, int32_t &ioResult);
  virtual void HandleMouseClicked(CGPoint point, int32_t &ioResult) { (void)point, (void)ioResult; }
  virtual void HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character,
                             int32_t &ioResult);
  virtual void HandleContextualClick(CGPoint point, int32_t &ioResult);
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

  // Hooks.
  virtual void HandleAddedToParent() {}
  virtual void HandleWillComposite() {}
  virtual void HandleDidComposite() {}
  virtual void HandleWillDraw() {}
  virtual void HandleViewsChanged();
  virtual void HandleSuperviewFrameChanged(CGRect oldFrame) { (void)oldFrame; }
  virtual void HandleMouseWillEnterFromView(TSpriteView *view) { (void)view; }

 protected:
  // Applies the size limits; the origin never moves.
  void ConstrainLimits();
  // Forgets the hover and mouse-down subviews that are no longer subviews.
  void ForgetDepartedSubviews();

 private:
  TSpriteView *ViewAt(CFIndex index) const { return static_cast<TSpriteView *>(views_->GetValue(index)); }
  void MakeViews();
  void Adopt(TSpriteView *view);

  bool IsSubview(TSpriteView *view) const { return views_ && views_->ContainsValue(view); }
  // Tells the hover subview that the mouse left it and forgets it.
  void ExitHoverView(CGPoint point);

  TObjectArray *views_ = nullptr;
  // Back-links, not retained: a view may outlive the sprite or view that held it.
  TWeak<TSpriteView> superview_;
  TWeak<TSpriteProtocol> parent_;
  SpriteViewDisplay display_;
  NSView *destinationView_ = nullptr;  // not retained
  CGRect frame_{{0, 0}, {0, 0}};
  bool focused_ = false;
  SpriteViewAutoresizingOptions autoresizing_ = 0;
  CGSize minimumSize_{0, 0};
  CGSize maximumSize_{0, 0};
  bool renderDirectly_ = false;
  TSpriteView *hoverView_ = nullptr;      // not retained
  TSpriteView *mouseDownView_ = nullptr;  // not retained
};
