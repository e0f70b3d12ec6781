#pragma once

// Key-frame animation of one sprite: opacity, location, size, rotation,
// growth about a centre, visibility and the numeric inputs of a Core Image
// filter. Key frames are taken in pairs (start, end); each segment steps on a
// repeating timer of the main run loop in the default mode (or, in blocking
// mode, inside a loop of its own) until the current values reach the end
// frame's.

#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>
#include <functional>

#include "SCGlobals.h"

class CIFilter;
class NSObject;
class NSString;
class NSDictionary;
class NSMutableDictionary;
class TSprite;
class TSpriteAnimator;
class TTimer;

// The animated values, with a flag per value; shared by key frames and animators.
struct SpriteAnimationProperties {
  double opacity = 0;
  CGRect frame{{0, 0}, {0, 0}};  // origin = location
  double rotation = 0;           // degrees
  CGPoint anchor{0, 0};          // stored only; the flag keeps the frame centred
  double acceleration = 0;       // change of the step count per step
  bool opacityAnimated = false;
  bool sizeAnimated = false;
  bool locationAnimated = false;
  bool rotationAnimated = false;
  bool anchorAnimated = false;
  bool accelerationEnabled = false;
  bool visibilityAnimated = false;
  double stepCount = 0;  // steps of a segment; 0 until first computed
  CGImageRef image = nullptr;
  CIFilter *filter = nullptr;  // not retained by the record
  double filterTime = 0;
  bool filterTimeAnimated = false;
  NSDictionary *filterValues = nullptr;  // not retained by the record
};

struct SpriteAnimationBenchmarks {
  double startTime = 0;    // microseconds
  double secondStart = 0;  // microseconds
  int32_t stepsInSecond = 0;
};

// Told of an animator's steps, start and stop; looked up on the animator's
// object delegate.
class ISpriteAnimationDelegate {
 public:
  virtual ~ISpriteAnimationDelegate() = default;
  virtual void AnimatorDidStep(TSpriteAnimator *animator) = 0;
  virtual void AnimatorDidStart(TSpriteAnimator *animator) = 0;
  virtual void AnimatorDidStop(TSpriteAnimator *animator) = 0;
};

class TSpriteAnimationFrame : public TObject {
  TOBJECT_CLASS(TSpriteAnimationFrame, TObject)
 public:
  void Deallocate() override;

  void SetOpacity(double value);
  void SetLocation(CGPoint point);
  void SetSize(CGSize size);
  void SetFrame(CGRect rect) {
    SetLocation(rect.origin);
    SetSize(rect.size);
  }
  // Clamped to -360 to 360 whole degrees.
  void SetRotation(int32_t degrees);
  void SetAnchor(CGPoint point);
  void SetAcceleration(double value);
  void SetFilterTime(double value);
  // Opacity 1 or 0, and the sprite's visibility follows it.
  void SetVisible(bool flag);
  void SetFilter(CIFilter *filter);
  void SetFilterProperties(NSDictionary *values);
  void SetAnimator(TSpriteAnimator *animator) { animator_ = animator; }

  SpriteAnimationProperties &GetProperties() { return properties_; }
  // Nil when the dictionary or the key is missing.
  NSObject *GetFilterProperty(NSObject *key) const;
  NSObject *GetInterpolatedFilterProperty(NSObject *key) const;
  NSMutableDictionary *GetInterpolatedFilterProperties() const { return interpolated_; }

  // Steps the current values from this frame toward the end frame.
  void InterpolateProperties(TSpriteAnimationFrame *end, SpriteAnimationProperties &current);
  // Every numeric filter value interpolated so far equals the end frame's.
  bool CompareFilterProperties(TSpriteAnimationFrame *end) const;

  void Show() override;

 private:
  void InterpolateNumericalProperties(TSpriteAnimationFrame *end, double steps);

  TSpriteAnimator *animator_ = nullptr;  // not retained
  SpriteAnimationProperties properties_;
  CIFilter *filter_ = nullptr;            // retained
  NSDictionary *filterValues_ = nullptr;  // retained
  NSMutableDictionary *interpolated_ = nullptr;  // owned, made on first use
};

class TSpriteAnimator : public TSpriteAnimatorProtocol {
  TOBJECT_CLASS(TSpriteAnimator, TSpriteAnimatorProtocol)
 public:
  enum : int32_t { kRepeatOnce = 0, kRepeatLoop = 1, kRepeatPingPong = 2 };
  enum : int32_t { kBlockingModeTimer = 0, kBlockingModeInline = 1 };

  void Initialize() override;
  void Deallocate() override;

  // Key frames; the array retains them.
  void AppendFrame(TSpriteAnimationFrame *frame);
  void RemoveFrames();
  void ReverseFrames();
  TSpriteAnimationFrame *GetFirstFrame() const;
  TSpriteAnimationFrame *GetLastFrame() const;
  TSpriteAnimationFrame *GetKeyFrameStart() const;
  TSpriteAnimationFrame *GetKeyFrameEnd() const;
  TObjectArray *GetFrames() const { return keyFrames_; }

  void SetDuration(double seconds) { duration_ = seconds; }
  double GetDuration() const { return duration_; }
  void SetFrameRate(int32_t stepsPerSecond) { frameRate_ = stepsPerSecond; }
  int32_t GetFrameRate() const { return frameRate_; }
  void SetRepeatMode(int32_t mode) { repeatMode_ = mode; }
  void SetBlockingMode(int32_t mode) { blockingMode_ = mode; }
  int32_t GetBlockingMode() const { return blockingMode_; }
  void SetReleaseAfterAnimation(bool flag) { releaseAfterAnimation_ = flag; }
  // Stop lets go of one reference: the one Start took, or for an animator
  // that a group set up, the one the group gave it.
  bool ReleasesItselfAtStop() const { return blockingMode_ == kBlockingModeTimer && releaseAfterAnimation_; }
  void SetRemoveTargetAfterAnimation(bool flag) { removeTargetAfterAnimation_ = flag; }
  void SetReverseAcceleration(bool flag) { reverseAcceleration_ = flag; }
  bool IsAccelerationReversed() const { return reverseAcceleration_; }
  void SetEndedAction(const ResponderActionInfo &action) { endedAction_ = action; }
  void SetAnimatingAction(const ResponderActionInfo &action) { animatingAction_ = action; }
  void SetEnableQuartzGL(bool) {}
  TSprite *GetTarget() const { return target_; }
  TSpriteCanvasProtocol *GetCanvas() const { return canvas_.Get(); }
  bool IsRunning() const { return running_; }
  bool IsPaused() const { return paused_; }
  bool DidTerminateNaturally() const { return terminatedNaturally_; }
  const SpriteAnimationProperties &GetCurrentProperties() const { return current_; }
  double GetElapsedTime() const;

  void SetTarget(TSprite *sprite);
  void Start(TSprite *sprite);
  void Start();
  void Stop() override;
  void Pause() override;
  void Resume() override;
  void HandleTargetRemoved() override;
  void Process();
  virtual void HandleProcessFrame();

  void ApplyProperties(const SpriteAnimationProperties &properties);
  void RestoreProperties() { ApplyProperties(saved_); }
  void Setup();
  void AdvanceFrame();
  void ResetFrame();
  void TerminateFrame();
  bool IsFrameComplete(TSpriteAnimationFrame *end);
  void HandleTimerFired(TTimer *timer);

  static bool IsCanvasAnimating();
  // The blocking mode's loop: a pass at once, then one whenever 60 / rate
  // ticks have passed since the previous one, while the condition holds. It
  // only reads the clock; between passes it sleeps.
  static void RunPaced(int32_t frameRate, const std::function<bool()> &condition, const std::function<void()> &pass);

 private:
  ISpriteAnimationDelegate *Delegate() const;
  // The step timer, first firing after the delay.
  void InstallTimer(double delay);
  void RunBlocking();
  void ApplyFilter(const SpriteAnimationProperties &properties);

  TSprite *target_ = nullptr;  // retained
  TWeak<TSpriteCanvasProtocol> canvas_;
  TTimer *timer_ = nullptr;  // installed; the run loop holds it
  TObjectArray *keyFrames_ = nullptr;
  int64_t keyFrameIndex_ = 0;
  int32_t repeatMode_ = kRepeatOnce;
  int32_t blockingMode_ = kBlockingModeTimer;
  double duration_ = 0;
  bool reverseAcceleration_ = false;
  SpriteAnimationBenchmarks benchmarks_;
  SpriteAnimationProperties current_;
  SpriteAnimationProperties saved_;
  ResponderActionInfo endedAction_;
  ResponderActionInfo animatingAction_;
  bool running_ = false;
  bool terminatedNaturally_ = false;
  bool releaseAfterAnimation_ = false;
  bool removeTargetAfterAnimation_ = false;
  int32_t frameRate_ = 0;
  bool paused_ = false;
  bool resumesTimer_ = false;  // the step timer was removed by Pause
  CGImageRef filterImage_ = nullptr;  // the last filter output; owned
  SpriteAnimationProperties previous_;
  SpriteAnimationProperties previousEnd_;
};
