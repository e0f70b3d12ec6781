/*
 * Builds two-frame fade animators, steps groups of animators on one clock, and lets a controller
 * hand its animator over to a run. The fade factories fill a start and an end key frame; the
 * Animate forms also start the animator and autorelease it. A group sets its members up in Start,
 * then Process steps them from a timer or an inline loop until the array is empty, and Finish
 * undoes what Start took. Reference counts carry the design: a group or controller may disappear
 * while its callbacks run, so the order of retain, hand-over and release matters.
 */
#include "SCAnimators.h"

#include "SCCanvas.h"
#include "SCSprite.h"
#include "TTimerUnit.h"

#include <algorithm>
#include <functional>

TOBJECT_IMPLEMENT(TSpriteFadeAnimator)
TOBJECT_IMPLEMENT(TSpriteVisibilityAnimator)
TOBJECT_IMPLEMENT(TSpriteAnimatorGroup)
TOBJECT_IMPLEMENT(TSpriteAnimationController)

namespace {

// The frame is filled before it is appended. The array retains it, so dropping the creation
// reference leaves the array as its owner.
void AppendNewFrame(TSpriteAnimator *animator, const std::function<void(TSpriteAnimationFrame *)> &fill) {
  TSpriteAnimationFrame *frame = TSpriteAnimationFrame::Create();
  fill(frame);
  animator->AppendFrame(frame);
  frame->Release();
}

}  // namespace

// ---- Fades -----------------------------------------------------------------------------

TSpriteFadeAnimator *TSpriteFadeAnimator::Create(TSprite *sprite, double opacity, double duration,
                                                 int32_t repeatMode) {
  // With no sprite the fade starts from opacity 0.
  return Create(sprite ? sprite->GetOpacity() : 0, opacity, duration, repeatMode);
}

TSpriteFadeAnimator *TSpriteFadeAnimator::Create(double fromOpacity, double toOpacity, double duration,
                                                 int32_t repeatMode) {
  TSpriteFadeAnimator *animator = Create();
  AppendNewFrame(animator, [&](TSpriteAnimationFrame *frame) { frame->SetOpacity(fromOpacity); });
  AppendNewFrame(animator, [&](TSpriteAnimationFrame *frame) { frame->SetOpacity(toOpacity); });
  animator->SetDuration(duration);
  animator->SetRepeatMode(repeatMode);
  return animator;
}

TSpriteFadeAnimator *TSpriteFadeAnimator::Animate(TSprite *sprite, double opacity, double duration,
                                                  int32_t repeatMode) {
  TSpriteFadeAnimator *animator = Create(sprite, opacity, duration, repeatMode);
  animator->Start(sprite);
  return static_cast<TSpriteFadeAnimator *>(animator->Autorelease());
}

TSpriteFadeAnimator *TSpriteFadeAnimator::Animate(TSprite *sprite, double fromOpacity, double toOpacity,
                                                  double duration, int32_t repeatMode) {
  TSpriteFadeAnimator *animator = Create(fromOpacity, toOpacity, duration, repeatMode);
  animator->Start(sprite);
  return static_cast<TSpriteFadeAnimator *>(animator->Autorelease());
}

TSpriteVisibilityAnimator *TSpriteVisibilityAnimator::Create(TSprite *sprite, bool visible, double duration,
                                                             int32_t repeatMode) {
  TSpriteVisibilityAnimator *animator = Create();
  if (sprite) {
    // Creating the animator already changes the sprite. Opacity goes to 0 before SetVisible(true),
    // so a hidden sprite does not show at its old opacity before the fade starts.
    if (sprite->IsHidden()) sprite->SetOpacity(0);
    // Must be read before the next line makes the sprite visible, or the start frame would lose
    // the earlier state.
    const bool wasVisible = sprite->IsVisible();
    sprite->SetVisible(true);
    AppendNewFrame(animator, [&](TSpriteAnimationFrame *frame) {
      frame->SetVisible(wasVisible);
      // Must follow SetVisible, which sets the frame's opacity to 1 or 0. For a visible sprite at
      // 0.4 the frame gets 1, then 0.4, and the fade starts from there.
      frame->SetOpacity(sprite->GetOpacity());
    });
  }
  AppendNewFrame(animator, [&](TSpriteAnimationFrame *frame) { frame->SetVisible(visible); });
  animator->SetDuration(duration);
  animator->SetRepeatMode(repeatMode);
  return animator;
}

TSpriteVisibilityAnimator *TSpriteVisibilityAnimator::Animate(TSprite *sprite, bool visible, double duration,
                                                              int32_t repeatMode) {
  TSpriteVisibilityAnimator *animator = Create(sprite, visible, duration, repeatMode);
  animator->Start(sprite);
  return static_cast<TSpriteVisibilityAnimator *>(animator->Autorelease());
}

// ---- Groups ----------------------------------------------------------------------------

void TSpriteAnimatorGroup::Initialize() {
  inherited::Initialize();
  frameRate_ = 60;
  if (!animators_) animators_ = TObjectArray::Create();
}

void TSpriteAnimatorGroup::Deallocate() {
  if (timer_) TTimer::Invalidate(timer_);
  TObjectUnit::ReleaseObject(animators_);
  // A group released before it ran still holds what it took.
  ReleaseHeldAnimators();
  inherited::Deallocate();
}

void TSpriteAnimatorGroup::AppendAnimator(TSpriteAnimator *animator) {
  if (!animator) return;
  // This reference is separate from the array's. It is the one a self-releasing animator gives up
  // when it stops.
  animator->Retain();
  held_.push_back(animator);
  animators_->AppendValue(animator);
}

void TSpriteAnimatorGroup::RemoveAnimator(TSpriteAnimator *animator) {
  animators_->RemoveValue(animator);
  // An animator already handed over is not in held_, so its reference is left for its own stop to
  // release.
  if (auto it = std::find(held_.begin(), held_.end(), animator); it != held_.end()) {
    held_.erase(it);
    animator->Release();
  }
}

void TSpriteAnimatorGroup::ReleaseHeldAnimators() {
  std::vector<TSpriteAnimator *> held;
  // Emptying held_ before the releases means a nested or repeated call finds nothing to release
  // twice.
  held.swap(held_);
  for (TSpriteAnimator *animator : held) animator->Release();
}

void TSpriteAnimatorGroup::Start() {
  // A repeated Start takes no second reference, because Finish gives back just one.
  if (!started_) {
    Retain();
    started_ = true;
  }
  for (void *animator : *animators_) static_cast<TSpriteAnimator *>(animator)->Setup();
  // A running animator that lets go of itself at its end takes the group's reference over.
  std::erase_if(held_, [](TSpriteAnimator *animator) {
    // Keeping such an animator here would release the same reference twice, at its stop and in
    // Finish. One that Setup did not set running stays held.
    return animator->IsRunning() && animator->ReleasesItselfAtStop();
  });
  if (blockingMode_ == TSpriteAnimator::kBlockingModeTimer) {
    if (!timer_) {
      // A rate of zero or less falls back to 60, so the interval is then 1/60 s, about 0.0167 s.
      const double interval = double(1.0f / float(frameRate_ > 0 ? frameRate_ : 60));
      timer_ = TTimer::InvokeMethod(0, interval, TMethod(&TSpriteAnimatorGroup::HandleTimerFired), this);
    }
  } else if (blockingMode_ == TSpriteAnimator::kBlockingModeInline) {
    // The last pass runs Finish, which drops Start's reference, yet the loop condition still reads
    // animators_ afterwards.
    Retain();
    TSpriteAnimator::RunPaced(
        frameRate_, [this] { return animators_->Count() > 0; }, [this] { Process(); });
    Release();
  }
}

void TSpriteAnimatorGroup::HandleTimerFired(TTimer *) { Process(); }

void TSpriteAnimatorGroup::Process() {
  if (animators_->Count() == 0) return;
  // Keeps the group alive to the end of the pass, since an action or Finish may drop the last
  // other reference.
  Retain();
  animatingAction_.parameter = this;
  TResponder::InvokeAction(animatingAction_);
  // The count is read anew on each turn because the array may change during a step. With A, B and
  // C where B has finished, this pass steps A and removes B; C is stepped again in the next pass.
  for (CFIndex i = 0; i < animators_->Count(); ++i) {
    TSpriteAnimator *animator = static_cast<TSpriteAnimator *>(animators_->GetValue(i));
    // Finished animators leave one per pass.
    if (!animator->IsRunning()) {
      animators_->RemoveValueAtIndex(i);
      break;
    }
    if (blockingMode_ == TSpriteAnimator::kBlockingModeInline)
      if (TSpriteCanvasProtocol *canvas = animator->GetCanvas()) canvas->FlushWindow();
    animator->Process();
  }
  if (animators_->Count() == 0) {
    // Sent before Finish, so the receiver still sees the group with its timer and its own
    // reference in place.
    endedAction_.parameter = this;
    TResponder::InvokeAction(endedAction_);
    Finish();
  }
  Release();
}

// Callers hold a reference of their own, as the release here may be the last. started_ is cleared
// first because members must not be touched after that release.
void TSpriteAnimatorGroup::Finish() {
  if (timer_) TTimer::Invalidate(timer_);
  timer_ = nullptr;
  ReleaseHeldAnimators();
  if (started_) {
    started_ = false;
    Release();
  }
}

void TSpriteAnimatorGroup::Stop() {
  Retain();
  TObjectArray *animators = animators_;
  animators->Retain();
  for (CFIndex i = 0; i < animators->Count(); ++i)
    static_cast<TSpriteAnimator *>(animators->GetValue(i))->Stop();
  // Cleared only after the loop, so the array's reference keeps each animator alive while its Stop
  // lets go of another. The group's ended action is not sent on this path.
  animators->RemoveAllValues();
  animators->Release();
  // A stopped group lets go of itself too, or it would never be freed.
  Finish();
  Release();
}

// ---- Controllers -----------------------------------------------------------------------

void TSpriteAnimationController::Initialize() {
  inherited::Initialize();
  // A virtual call, so a subclass can build its own animator here. CreateFor sets the sprite
  // beforehand, which lets the override read it.
  ReloadAnimator();
  SetReleaseAfterAnimation(true);
}

void TSpriteAnimationController::Deallocate() {
  ReleaseAnimator();
  inherited::Deallocate();
}

void TSpriteAnimationController::SetAnimator(TSpriteAnimator *animator) {
  // Retaining first keeps the animator alive when the one already owned is set again.
  if (animator) animator->Retain();
  TObjectUnit::ReleaseObject(animator_);
  animator_ = animator;
}

void TSpriteAnimationController::ReloadAnimator() {
  TSpriteAnimator *animator = TSpriteAnimator::Create();
  SetAnimator(animator);
  // SetAnimator took its own reference, so the creation reference goes and the controller owns
  // exactly one.
  animator->Release();
}

void TSpriteAnimationController::ReleaseAnimator() {
  if (animator_) TObjectUnit::ReleaseObject(animator_);
}

void TSpriteAnimationController::Start() {
  if (!animator_) return;
  TSpriteAnimator *animator = animator_;
  if (releaseAfterAnimation_) animator->CacheObject(this);
  started_ = animator;
  animator->Start(sprite_.Get());
  // Released only after Start, when the running animator holds its own reference. From here the
  // weak started_ is how Stop reaches it.
  ReleaseAnimator();
}

void TSpriteAnimationController::Stop() {
  if (animator_)
    animator_->Stop();
  else if (TSpriteAnimator *started = started_.Get())
    started->Stop();
}

void TSpriteAnimationController::SetAnimationDuration(double seconds) {
  // Reaches only an animator the controller still owns, so set the duration before Start.
  if (animator_) animator_->SetDuration(seconds);
}

bool TSpriteAnimationController::IsAnimating() {
  TSprite *sprite = sprite_.Get();
  // Asks the sprite rather than the animator, which the controller gives up in Start. A missing
  // sprite counts as not animating.
  return sprite && sprite->IsAnimating();
}

void TSpriteAnimationController::RemoveSprite() {
  if (TSprite *sprite = sprite_.Get()) sprite->Remove();
  sprite_ = nullptr;
}
