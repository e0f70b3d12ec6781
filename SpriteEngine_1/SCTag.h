#pragma once

// Contextual tags: one tool-tip-like sprite at a time in the whole process
// (the shared tag), placed beside a target sprite, fading in and out, hidden
// when the mouse leaves its canvas's view and, on request, when the
// application deactivates. The arrow tag leaves room for an arrow toward the
// target; the text tag shows one line of text cut to a maximum width.

#include "SCSprite.h"

class NSDictionary;
class NSFont;
class NSColor;
class NSShadow;
class NSString;
class TSpriteAnimator;
class TTimer;

class TContextualTag : public TSprite {
  TOBJECT_CLASS(TContextualTag, TSprite)
 public:
  enum : int32_t { kEdgeAbove = 0, kEdgeLeft = 1, kEdgeRight = 2, kEdgeBelow = 3 };

  // A new tag of the class for the target, in the target's layer or the
  // given one; owned by the caller (the layer holds it too).
  template <class T = TContextualTag>
  static T *CreateFor(TSprite *target) {
    return CreateFor<T>(target, kEmptyRect, target ? target->GetLayer() : nullptr);
  }
  template <class T = TContextualTag>
  static T *CreateFor(TSprite *target, CGRect rect, TSpriteLayerProtocol *layer) {
    T *tag = new T();
    tag->target_ = target;
    tag->targetRect_ = rect;
    tag->RequestInitialization();
    if (layer) tag->SetLayer(layer);
    return tag;
  }

  // Replaces the shared tag (at once, without a fade-out) by a new tag of
  // the class T; the first one shown fades in when animated. Autoreleased:
  // its layer keeps it. AlignWithTarget places it.
  template <class T = TContextualTag>
  static T *Show(TSprite *target, CGRect rect, bool animated, TSpriteLayerProtocol *layer) {
    const bool existed = sharedTag_ != nullptr;
    Hide(false);
    T *tag = CreateFor<T>(target, rect, layer);
    tag->FinishShow(existed, animated);
    return static_cast<T *>(tag->Autorelease());
  }
  template <class T = TContextualTag>
  static T *Show(TSprite *target, CGRect rect, TSpriteLayerProtocol *layer) {
    return Show<T>(target, rect, true, layer);
  }
  template <class T = TContextualTag>
  static T *Show(TSprite *target, CGRect rect) {
    return Show<T>(target, rect, true, target ? target->GetLayer() : nullptr);
  }
  template <class T = TContextualTag>
  static T *Show(TSprite *target) {
    return Show<T>(target, kEmptyRect);
  }
  // Hides the shared tag when it is of the class (subclasses included).
  static void Hide(bool animated, const TObjectClass &cls);
  static void Hide(bool animated) { Hide(animated, TContextualTag::StaticClass()); }
  static TContextualTag *SharedTag() { return sharedTag_; }
  static bool IsTagOfClass(const TObjectClass &cls) { return sharedTag_ && sharedTag_->IsMember(cls); }
  static bool IsTarget(TSprite *sprite) { return sprite && sprite == sharedTag_; }

  void Initialize() override;
  void Deallocate() override;
  bool HandleAcceptFocus() override { return false; }

  virtual CGSize GetContentSize() { return contentSize_; }
  virtual CGFloat GetTargetOffset() { return 0; }
  virtual CGFloat GetMaximumOpacity() { return 1; }
  virtual void HandleWillShow() {}

  void AlignWithTarget();
  void AlignWithTarget(CGRect rect);
  void AlignWithTarget(TSprite *target, CGRect rect);
  void AlignWithTarget(CGPoint point);

  void SetContentSize(CGSize size) { contentSize_ = size; }
  void SetEdge(int32_t edge) { edge_ = edge; }
  int32_t GetEdge() const { return edge_; }
  TSprite *GetTarget() const { return target_.Get(); }
  CGRect GetTargetRect() const { return targetRect_; }
  void SetAnimationDuration(double seconds) { animationDuration_ = seconds; }
  void SetHideWhenAppDeactivates(bool flag) { hideWhenAppDeactivates_ = flag; }
  bool IsHiding() const { return hiding_; }
  bool IsShowing() const { return showing_; }
  bool IsTracking() const { return trackingTimer_ != nullptr; }

  void Fade(bool show);
  void HandleShowingEnded(TSpriteAnimator *animator);
  void HandleHidingEnded(TSpriteAnimator *animator);
  void HandleApplicationDeactivated(TNotification *notification);
  void HandleMouseTracking(TTimer *timer);

 private:
  void FinishShow(bool existed, bool animated);

  static TContextualTag *sharedTag_;  // not retained; cleared when it goes

  TWeak<TSprite> target_;  // not retained
  CGRect targetRect_{{0, 0}, {0, 0}};
  CGSize contentSize_{0, 0};
  int32_t edge_ = kEdgeAbove;
  TTimer *trackingTimer_ = nullptr;  // installed; the run loop holds it
  bool hiding_ = false;
  bool showing_ = false;
  bool hideWhenAppDeactivates_ = false;
  double animationDuration_ = 0;
  bool animated_ = false;
};

class TContextualArrowTag : public TContextualTag {
  TOBJECT_CLASS(TContextualArrowTag, TContextualTag)
 public:
  void Initialize() override;

  virtual CGRect GetBackgroundFrame();
  virtual void HandleDrawArrow(CGContextRef context, CGRect rect) { (void)context, (void)rect; }
  virtual void HandleDrawBackground(CGContextRef context, CGRect rect);
  virtual bool HandleArrowForEdge(int32_t edge) { (void)edge; return true; }
  using TSprite::HandleDraw;
  void HandleDraw(CGContextRef context) override;

  void SetDrawArrows(bool flag) { drawArrows_ = flag; }
  CGSize AdjustContentSize(CGSize size);
  // The arrow artwork for the tag's edge, nil where it is missing.
  CGImageRef GetArrowImage();
  // Loads the four arrows from the bundle's "Images/ContextualTagArrows";
  // the first tag that needs them does this once.
  static void LoadArrowImages();

 private:
  bool ArrowIsOn() { return HandleArrowForEdge(GetEdge()); }

  bool drawArrows_ = false;
};

class TTextTag : public TContextualArrowTag {
  TOBJECT_CLASS(TTextTag, TContextualArrowTag)
 public:
  void Initialize() override;
  void Deallocate() override;

  void SetText(CFStringRef text);
  void SetFont(NSFont *font);
  void SetHasShadow(bool flag) { hasShadow_ = flag; }
  virtual CFStringRef GetText() { return text_; }
  virtual NSDictionary *GetTextAttributes();
  virtual CGFloat GetMaximumWidth() { return 300; }
  virtual NSFont *GetFont() { return font_; }
  virtual NSColor *GetColor();
  virtual NSShadow *GetShadow();
  NSString *GetTruncatedText();
  CGFloat GetTextWidth();
  CGFloat GetTextHeight();
  virtual void HandleDrawText(CGContextRef context, CGRect rect);

  CGSize GetContentSize() override;
  CGFloat GetMaximumOpacity() override { return 0.5; }
  bool HandleArrowForEdge(int32_t edge) override { return edge == kEdgeAbove || edge == kEdgeBelow; }
  using TSprite::HandleDraw;
  void HandleDraw(CGContextRef context) override;

 private:
  CFStringRef text_ = nullptr;  // retained
  NSFont *font_ = nullptr;      // retained
  bool hasShadow_ = false;
};
