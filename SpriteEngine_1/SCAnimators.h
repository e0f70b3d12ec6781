#pragma once

// Ready-made animators: fades, showing and hiding with a fade, groups of
// animators driven on one clock, and controllers that own the animator of
// one sprite so that subclasses can rebuild and restart it.

#include <vector>

#include "SCAnimator.h"
#include "SCSprite.h"

class TSpriteFadeAnimator : public TSpriteAnimator {
  TOBJECT_CLASS(TSpriteFadeAnimator, TSpriteAnimator)
 public:
  using TObject::Create;
  // From the sprite's current opacity; owned by the caller.
  static TSpriteFadeAnimator *Create(TSprite *sprite, double opacity, double duration, int32_t repeatMode);
  static TSpriteFadeAnimator *Create(double fromOpacity, double toOpacity, double duration, int32_t repeatMode);
  // Started on the sprite, autoreleased (it keeps itself alive while it runs).
  static TSpriteFadeAnimator *Animate(TSprite *sprite, double opacity, double duration, int32_t repeatMode);
  static TSpriteFadeAnimator *Animate(TSprite *sprite, double fromOpacity, double toOpacity, double duration,
                                      int32_t repeatMode);
};

class TSpriteVisibilityAnimator : public TSpriteAnimator {
  TOBJECT_CLASS(TSpriteVisibilityAnimator, TSpriteAnimator)
 public:
  using TObject::Create;
  // Makes the sprite visible (at opacity 0 when it was hidden) and fades it
  // to 1, or to 0 and hidden. Owned by the caller.
  static TSpriteVisibilityAnimator *Create(TSprite *sprite, bool visible, double duration, int32_t repeatMode);
  static TSpriteVisibilityAnimator *Animate(TSprite *sprite, bool visible, double duration, int32_t repeatMode);
};

class TSpriteAnimatorGroup : public TResponder {
  TOBJECT_CLASS(TSpriteAnimatorGroup, TResponder)
 public:
  void Initialize() override;
  void Deallocate() override;

  void AppendAnimator(TSpriteAnimator *animator);
  void RemoveAnimator(TSpriteAnimator *animator);
  TObjectArray *GetAnimators() const { return animators_; }
  void SetEndedAction(const ResponderActionInfo &action) { endedAction_ = action; }
  void SetAnimatingAction(const ResponderActionInfo &action) { animatingAction_ = action; }
  void SetBlockingMode(int32_t mode) { blockingMode_ = mode; }
  void SetFrameRate(int32_t rate) { frameRate_ = rate; }
  bool IsRunning() const { return animators_->Count() > 0; }

  void Start();
  void Process();
  void Stop();
  void HandleTimerFired(TTimer *timer);

 private:
  void Finish();
  // Lets go of the references the group still holds for animators it has
  // not handed over.
  void ReleaseHeldAnimators();

  TObjectArray *animators_ = nullptr;
  // The animators whose reference from AppendAnimator the group still holds:
  // those it has not started, and those that do not let go of themselves at
  // their end. A started animator that does takes the reference over.
  std::vector<TSpriteAnimator *> held_;
  ResponderActionInfo endedAction_;
  ResponderActionInfo animatingAction_;
  int32_t blockingMode_ = TSpriteAnimator::kBlockingModeTimer;
  TTimer *timer_ = nullptr;  // installed; the run loop holds it
  int32_t frameRate_ = 0;
  bool started_ = false;     // holds its own reference from Start
};

class TSpriteAnimationController : public TObject {
  TOBJECT_CLASS(TSpriteAnimationController, TObject)
 public:
  using TObject::Create;
  // Owned by the caller.
  static TSpriteAnimationController *Create(TSprite *sprite) { return CreateFor<TSpriteAnimationController>(sprite); }
  template <class T>
  static T *CreateFor(TSprite *sprite) {
    T *controller = new T();
    controller->sprite_ = sprite;
    controller->Initialize();
    return controller;
  }

  void Initialize() override;
  void Deallocate() override;

  virtual void Start();
  virtual void Stop();
  virtual void ReloadAnimator();
  virtual void ReleaseAnimator();

  void SetReleaseAfterAnimation(bool flag) { releaseAfterAnimation_ = flag; }
  void SetAnimationDuration(double seconds);
  TSprite *GetSprite() const { return sprite_.Get(); }
  TSpriteAnimator *GetAnimator() const { return animator_; }
  bool IsAnimating();
  void RemoveSprite();

 protected:
  // Replaces the animator (the controller owns one reference to it).
  void SetAnimator(TSpriteAnimator *animator);
  // The sprite the animators run on, for controllers that make it later.
  void SetSprite(TSprite *sprite) { sprite_ = sprite; }

 private:
  TWeak<TSprite> sprite_;  // not retained
  TSpriteAnimator *animator_ = nullptr;
  // The animator last started, which the controller no longer owns: Stop
  // still reaches it while it runs.
  TWeak<TSpriteAnimator> started_;
  bool releaseAfterAnimation_ = false;
};
