/*
 * Moves a sprite's properties step by step from one key frame to the next. Start copies the start
 * frame's values into current_, then a timer or a blocking loop calls Process; each step has the
 * start frame move current_ toward the end frame, applies it to the target and checks for arrival.
 * A finished pair leads to the next pair, a repeat or Stop, which sends the ended notices.
 * Callbacks may release the animator in the middle of a step, so Start, Process and Stop hold
 * references around them.
 */
#include "SCAnimator.h"

#include <CoreFoundation/CFClock.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "SCSprite.h"
#include "TTimerUnit.h"
#include "ToolboxAll.h"

TOBJECT_IMPLEMENT(TSpriteAnimationFrame)
TOBJECT_IMPLEMENT(TSpriteAnimator)

namespace {

// Counts the animators between Setup and Stop, paused ones included. It is a plain integer without
// a lock, and Setup and Stop must change it in pairs for IsCanvasAnimating to be right.
int32_t RunningAnimators = 0;

double NowMicroseconds() { return CFClockGetMonotonicTime() * 1000000.0; }

bool IsNumber(const NSObject *value) { return value && NSNumber::isBridgedInstance(value); }

// Anything that is not a number counts as 0, a missing value included.
double NumberValue(const NSObject *value) {
  return IsNumber(value) ? static_cast<const NSNumber *>(value)->doubleValue() : 0;
}

// Sums of fractional steps miss the end by a rounding error (thirty steps of
// 1/30 make 0.99999...): such a value has arrived, and completion is exact.
double Arrive(double value, double end) {
  // The tolerance grows with the end value: 5e-7 for an end of 500, but never under 1e-9, so that
  // ends near 0 can be reached too.
  return std::fabs(end - value) <= 1e-9 * std::max(1.0, std::fabs(end)) ? end : value;
}

// One step of a value from start toward end. The step is a fraction of the
// larger end point, as the animations were tuned with; where that would not
// move toward the end (a step rounded to no whole degree, or values below
// zero), the step is the distance over the step count instead, so that every
// segment arrives.
double StepToward(double current, double start, double end, double steps, bool wholeDegrees) {
  // Written as a negation so that a NaN count also lands on the end.
  if (!(steps > 0)) return end;
  const bool up = end > start;
  // From 50 to 100 in 10 steps the step is 100 / 10 = 10, so the end is reached after 5 steps, not
  // 10. From 0 to 1 in 30 steps it is 1/30 and takes all 30.
  double step = (up ? end : start) / steps;
  if (wholeDegrees) step = std::round(step);
  // A turn from 0 to 10 degrees in 30 steps rounds to 0 in both formulas; the floor of 1 degree
  // then brings it home in 10 steps.
  if (!(step > 0)) {
    step = std::fabs(end - start) / steps;
    if (wholeDegrees) step = std::max(1.0, std::round(step));
    // Start and end are both 0 here, or too close to give a step, so there is no way left to go.
    if (!(step > 0)) return end;
  }
  // The clamp stops a last step that is larger than the remaining distance from passing the end.
  return Arrive(up ? std::min(current + step, end) : std::max(current - step, end), end);
}

// Locations move by the distance over the step count, so the speed does not depend on where the
// origin lies: 100 to 160 in 30 steps moves 2 a step.
double StepLocation(double current, double start, double end, double steps) {
  if (!(steps > 0)) return end;
  if (end > start) return Arrive(std::min(current + (end - start) / steps, end), end);
  return Arrive(std::max(current - (start - end) / steps, end), end);
}

}  // namespace

// ---- TSpriteAnimationFrame -------------------------------------------------------------

void TSpriteAnimationFrame::Deallocate() {
  if (filter_) filter_->release();
  if (filterValues_) filterValues_->release();
  if (interpolated_) interpolated_->release();
  filter_ = nullptr;
  filterValues_ = nullptr;
  interpolated_ = nullptr;
  inherited::Deallocate();
}

// Here and in the setters below, storing a value also raises its flag. The start frame's flags
// decide what InterpolateProperties moves; copied into current_, they also decide what is applied
// to the target and what must arrive before the pair is complete.
void TSpriteAnimationFrame::SetOpacity(double value) {
  properties_.opacity = value;
  properties_.opacityAnimated = true;
}

void TSpriteAnimationFrame::SetLocation(CGPoint point) {
  properties_.frame.origin = point;
  properties_.locationAnimated = true;
}

void TSpriteAnimationFrame::SetSize(CGSize size) {
  properties_.frame.size = size;
  properties_.sizeAnimated = true;
}

void TSpriteAnimationFrame::SetRotation(int32_t degrees) {
  // Limits the angle to one full turn either way: 450 becomes 360.
  properties_.rotation = std::clamp(degrees, -360, 360);
  properties_.rotationAnimated = true;
}

void TSpriteAnimationFrame::SetAnchor(CGPoint point) {
  properties_.anchor = point;
  properties_.anchorAnimated = true;
}

void TSpriteAnimationFrame::SetAcceleration(double value) {
  properties_.acceleration = value;
  properties_.accelerationEnabled = true;
}

void TSpriteAnimationFrame::SetFilterTime(double value) {
  properties_.filterTime = value;
  properties_.filterTimeAnimated = true;
}

// Visibility is animated through opacity, so both flags are raised; ApplyProperties switches the
// sprite's own visibility only at exactly 0 or 1.
void TSpriteAnimationFrame::SetVisible(bool flag) {
  SetOpacity(flag ? 1 : 0);
  properties_.visibilityAnimated = true;
}

void TSpriteAnimationFrame::SetFilter(CIFilter *filter) {
  // Retaining before releasing keeps the filter alive when the same one is set again. The pointer
  // is repeated in properties_ so that it travels with the other values into current_.
  if (filter) filter->retain();
  if (filter_) filter_->release();
  filter_ = filter;
  properties_.filter = filter;
}

void TSpriteAnimationFrame::SetFilterProperties(NSDictionary *values) {
  if (values) values->retain();
  if (filterValues_) filterValues_->release();
  filterValues_ = values;
  properties_.filterValues = values;
}

NSObject *TSpriteAnimationFrame::GetFilterProperty(NSObject *key) const {
  return filterValues_ ? filterValues_->objectForKey(key) : nullptr;
}

NSObject *TSpriteAnimationFrame::GetInterpolatedFilterProperty(NSObject *key) const {
  return interpolated_ ? interpolated_->objectForKey(key) : nullptr;
}

// Steps the numbers among the filter values into interpolated_, leaving the start frame's own
// values untouched. The keys come from the start frame alone; a key the end frame lacks heads for
// 0.
void TSpriteAnimationFrame::InterpolateNumericalProperties(TSpriteAnimationFrame *end, double steps) {
  if (!filterValues_) return;
  if (!interpolated_) interpolated_ = NSMutableDictionary::dictionary()->retain();
  NSArray *keys = filterValues_->allKeys();
  for (NSUInteger i = 0; i < keys->count(); ++i) {
    NSObject *key = keys->objectAtIndex(i);
    NSObject *startValue = filterValues_->objectForKey(key);
    if (!IsNumber(startValue)) continue;  // vectors stay as they are
    const double from = NumberValue(startValue);
    const double to = NumberValue(end->GetFilterProperty(key));
    const double current = NumberValue(interpolated_->objectForKey(key));
    const double next = StepToward(current, from, to, steps, false);
    // Stored with float precision, which is why CompareFilterProperties narrows both sides before
    // comparing.
    interpolated_->setObjectForKey(NSNumber::numberWithFloat(float(next)), key);
  }
}

void TSpriteAnimationFrame::InterpolateProperties(TSpriteAnimationFrame *end, SpriteAnimationProperties &current) {
  const double duration = animator_ ? animator_->GetDuration() : 0;
  const bool reversed = animator_ && animator_->IsAccelerationReversed();
  SpriteAnimationProperties &p = properties_;
  const SpriteAnimationProperties &e = end->GetProperties();

  // A count of 0 means not worked out yet. Half a second at 60 frames gives 30 steps, or 15 with
  // reversed acceleration; the result stays in this start frame for the following calls.
  if (p.stepCount == 0) {
    const double rate = animator_ ? animator_->GetFrameRate() : 0;
    int64_t steps = std::llround(duration * rate);
    if (reversed) steps /= 2;
    p.stepCount = double(steps);
  }
  // The count changes on each call, and with it the step size. With 30 steps and an acceleration
  // of 2, the calls use 28, 26, 24 and so on, so the motion speeds up; reversed, 15 becomes 16,
  // 17, 18 and it slows down. The floor of 2 keeps the count from reaching 0, which would mean a
  // jump to the end.
  if (p.accelerationEnabled) {
    p.stepCount = reversed ? p.stepCount + p.acceleration * 0.5 : p.stepCount - p.acceleration;
    p.stepCount = std::max(p.stepCount, 2.0);
  }
  // A step count of 0 (no duration) lands on the end values at once.
  const double steps = duration == 0 ? 0 : p.stepCount;

  if (p.filterTimeAnimated) current.filterTime = StepToward(current.filterTime, p.filterTime, e.filterTime, steps, false);
  InterpolateNumericalProperties(end, steps);
  if (p.sizeAnimated) {
    current.frame.size.width =
        StepToward(current.frame.size.width, p.frame.size.width, e.frame.size.width, steps, false);
    current.frame.size.height =
        StepToward(current.frame.size.height, p.frame.size.height, e.frame.size.height, steps, false);
  }
  if (p.rotationAnimated) current.rotation = StepToward(current.rotation, p.rotation, e.rotation, steps, true);
  if (p.locationAnimated) {
    current.frame.origin.x = StepLocation(current.frame.origin.x, p.frame.origin.x, e.frame.origin.x, steps);
    current.frame.origin.y = StepLocation(current.frame.origin.y, p.frame.origin.y, e.frame.origin.y, steps);
  }
  // Keeps the frame centred on the start frame's centre while its size changes, replacing what the
  // location step gave. A start frame at x 10 with width 100 has its middle at 60; at a width of
  // 80 the origin becomes 60 - 40 = 20. This must follow the size step, whose result it uses.
  if (p.anchorAnimated) {
    current.frame.origin.x = CGRectGetMidX(p.frame) - std::round(current.frame.size.width * 0.5);
    current.frame.origin.y = CGRectGetMidY(p.frame) - std::round(current.frame.size.height * 0.5);
    current.frame = CGRectMake(std::trunc(current.frame.origin.x), std::trunc(current.frame.origin.y),
                               std::trunc(current.frame.size.width), std::trunc(current.frame.size.height));
  }
  if (p.opacityAnimated) current.opacity = StepToward(current.opacity, p.opacity, e.opacity, steps, false);
}

bool TSpriteAnimationFrame::CompareFilterProperties(TSpriteAnimationFrame *end) const {
  if (!filterValues_) return true;
  NSArray *keys = filterValues_->allKeys();
  for (NSUInteger i = 0; i < keys->count(); ++i) {
    NSObject *key = keys->objectAtIndex(i);
    // Values that are not numbers are never stepped, so waiting for them to match would keep the
    // segment from ending.
    if (!IsNumber(filterValues_->objectForKey(key))) continue;
    // In double precision a value such as 0.1 would never equal its stored float, and the segment
    // would not complete.
    if (float(NumberValue(GetInterpolatedFilterProperty(key))) != float(NumberValue(end->GetFilterProperty(key))))
      return false;
  }
  return true;
}

void TSpriteAnimationFrame::Show() {
  const SpriteAnimationProperties &p = properties_;
  diagnostics::OutputFormat("Opacity: %g", p.opacity);
  diagnostics::OutputFormat("Size: %g, %g", p.frame.size.width, p.frame.size.height);
  diagnostics::OutputFormat("Origin: %g, %g", p.frame.origin.x, p.frame.origin.y);
}

// ---- TSpriteAnimator -------------------------------------------------------------------

void TSpriteAnimator::Initialize() {
  inherited::Initialize();
  releaseAfterAnimation_ = true;
  frameRate_ = 60;
  if (!keyFrames_) keyFrames_ = TObjectArray::Create();
}

void TSpriteAnimator::Deallocate() {
  TObjectUnit::ReleaseObject(target_);
  if (filterImage_) CGImageRelease(filterImage_);
  filterImage_ = nullptr;
  if (timer_) TTimer::Invalidate(timer_);
  TObjectUnit::ReleaseObject(keyFrames_);
  inherited::Deallocate();
}

void TSpriteAnimator::AppendFrame(TSpriteAnimationFrame *frame) {
  if (!frame) return;
  // The frame reads duration, frame rate and acceleration direction through this link; without it
  // the duration counts as 0 and the frame jumps to its end values.
  frame->SetAnimator(this);
  keyFrames_->AppendValue(frame);
}

void TSpriteAnimator::RemoveFrames() {
  keyFrames_->RemoveAllValues();
  // Goes back to the first pair. With the list empty, current_ keeps its last values and the next
  // step finds no pair and stops.
  ResetFrame();
}

void TSpriteAnimator::ReverseFrames() { keyFrames_->Reverse(); }

TSpriteAnimationFrame *TSpriteAnimator::GetFirstFrame() const {
  return static_cast<TSpriteAnimationFrame *>(keyFrames_->GetFirstValue());
}

TSpriteAnimationFrame *TSpriteAnimator::GetLastFrame() const {
  return static_cast<TSpriteAnimationFrame *>(keyFrames_->GetLastValue());
}

TSpriteAnimationFrame *TSpriteAnimator::GetKeyFrameStart() const {
  return static_cast<TSpriteAnimationFrame *>(keyFrames_->GetValue(CFIndex(keyFrameIndex_)));
}

TSpriteAnimationFrame *TSpriteAnimator::GetKeyFrameEnd() const {
  return static_cast<TSpriteAnimationFrame *>(keyFrames_->GetValue(CFIndex(keyFrameIndex_ + 1)));
}

// Counts from the first step, not from Start, and includes pauses. The start time is 0 before that
// step and after Stop, so the result has meaning only in between.
double TSpriteAnimator::GetElapsedTime() const { return (NowMicroseconds() - benchmarks_.startTime) / 1000000.0; }

void TSpriteAnimator::SetTarget(TSprite *sprite) {
  // Retained before the old target is released, so that setting the same sprite again cannot free
  // it.
  if (sprite) sprite->Retain();
  TObjectUnit::ReleaseObject(target_);
  target_ = sprite;
  canvas_ = sprite ? sprite->GetCanvas() : nullptr;
}

ISpriteAnimationDelegate *TSpriteAnimator::Delegate() const {
  // A delegate that does not implement the animation interface gives nullptr here, and the callers
  // then skip their notices.
  return dynamic_cast<ISpriteAnimationDelegate *>(ObjectDelegate());
}

bool TSpriteAnimator::IsCanvasAnimating() { return RunningAnimators > 0; }

void TSpriteAnimator::Setup() {
  const bool wasRunning = running_;
  running_ = true;
  // Without a target the animation runs but applies nothing.
  if (!target_) {
    diagnostics::Warning("sprite animator has invalid target!");
  } else {
    target_->SetAnimator(this);
    saved_ = SpriteAnimationProperties();
    saved_.rotation = target_->GetRotation();
    saved_.opacity = target_->GetOpacity();
    saved_.frame = target_->GetFrame();
  }
  // Takes the flags as well as the values, from the pair keyFrameIndex_ points at; ResetFrame is
  // what goes back to the first one.
  if (TSpriteAnimationFrame *start = GetKeyFrameStart()) current_ = start->GetProperties();
  // A second Setup during a run must not count the animator twice, as Stop takes it off once.
  if (!wasRunning) ++RunningAnimators;
}

void TSpriteAnimator::Start(TSprite *sprite) {
  SetTarget(sprite);
  Start();
}

void TSpriteAnimator::Start() {
  if (running_) {
    diagnostics::Warning("starting an already running animator.");
    return;
  }
  Setup();
  // The animator holds itself while it runs. Inline, RunBlocking gives this reference back after
  // its loop; in timer mode that is left to Stop, which asks ReleasesItselfAtStop.
  Retain();
  if (ISpriteAnimationDelegate *delegate = Delegate()) delegate->AnimatorDidStart(this);
  if (target_) target_->HandleAnimationStarted(this);
  // With a single pair played once, this one step lands on the end values, finds no further pair
  // and stops, so no timer or loop is needed.
  if (duration_ == 0) {
    // The one step may end the animation, and its ended action may let go of
    // the last outside reference: hold the animator until this call is done
    // with it.
    Retain();
    Process();
    // A segment without duration ends in its one step; further pairs, or a
    // repeating animation, go on stepping rather than hang half-started.
    const bool ended = !running_;
    // Gives back the running reference that RunBlocking would have released, since the loop is not
    // entered after an early end.
    if (ended && blockingMode_ != kBlockingModeTimer) Release();
    Release();
    if (ended) return;
  }
  if (blockingMode_ == kBlockingModeTimer)
    InstallTimer(0);
  else if (blockingMode_ == kBlockingModeInline)
    RunBlocking();
}

void TSpriteAnimator::InstallTimer(double delay) {
  // An existing timer is kept, so there are never two stepping the same animation.
  if (timer_) return;
  const double interval = double(1.0f / float(frameRate_ > 0 ? frameRate_ : 60));
  timer_ = TTimer::InvokeMethod(delay, interval, TMethod(&TSpriteAnimator::HandleTimerFired), this);
}

void TSpriteAnimator::RunPaced(int32_t frameRate, const std::function<bool()> &condition,
                               const std::function<void()> &pass) {
  // The interval is in ticks of a sixtieth of a second, in whole numbers: 30 frames give 2 ticks
  // and 45 give 1. A rate above 60 gives 0, and then every turn of the loop makes a pass.
  const uint32_t interval = uint32_t(60 / (frameRate > 0 ? frameRate : 60));
  bool first = true;
  uint32_t last = 0;
  while (condition()) {
    const uint32_t now = ToolboxAll::Ticks();
    // The first pass runs without waiting. The unsigned difference stays right when the tick
    // counter wraps around.
    if (first || now - last >= interval) {
      first = false;
      pass();
      last = now;
    } else {
      // Two milliseconds is well under a tick of about 17, so the wait costs little processor time
      // without missing the next pass by much.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

// Holds the main thread until the animation stops.
void TSpriteAnimator::RunBlocking() {
  RunPaced(
      frameRate_, [this] { return running_; },
      [this] {
        // The main run loop gets no turn during the blocking loop, so the window is flushed here
        // before the next step.
        if (TSpriteCanvasProtocol *canvas = canvas_.Get()) canvas->FlushWindow();
        Process();
      });
  // The reference from Start keeps the animator alive through the loop's last look at running_. It
  // may be gone after this line, so no member may be used below.
  Release();
}

void TSpriteAnimator::HandleTimerFired(TTimer *) {
  // A firing that arrives after a stop or during a pause takes no step.
  if (running_ && !paused_) Process();
}

void TSpriteAnimator::Process() {
  const double now = NowMicroseconds();
  // A start time of 0 marks the first step of a run; Stop sets it back so that the next run is
  // timed afresh.
  if (benchmarks_.startTime == 0) {
    benchmarks_.startTime = now;
    benchmarks_.secondStart = now;
    benchmarks_.stepsInSecond = 0;
  }
  if (now - benchmarks_.secondStart >= 1000000.0) {
    benchmarks_.stepsInSecond = 0;
    benchmarks_.secondStart = now;
  }
  ++benchmarks_.stepsInSecond;

  // The step can end in Stop, whose callbacks may drop the other references, and members are still
  // read after it.
  Retain();
  HandleProcessFrame();
  // Skipped when the step has just stopped the animation: its listeners have had the ended notices
  // by then, and a step notice must not follow them.
  if (running_) {
    animatingAction_.parameter = this;
    TResponder::InvokeAction(animatingAction_);
    if (ISpriteAnimationDelegate *delegate = Delegate()) delegate->AnimatorDidStep(this);
    if (target_) target_->SetNeedsDisplay();
  }
  Release();
}

void TSpriteAnimator::HandleProcessFrame() {
  TSpriteAnimationFrame *start = GetKeyFrameStart();
  TSpriteAnimationFrame *end = GetKeyFrameEnd();
  // Without a pair of key frames there is nothing to animate.
  if (!start || !end) {
    // Set before Stop so that those notified by it can tell an animation that ran out from one
    // that was stopped from outside.
    terminatedNaturally_ = true;
    Stop();
    return;
  }
  start->InterpolateProperties(end, current_);
  // Applied before the completion check, so that the exact end values reach the target even when
  // this step is the last.
  ApplyProperties(current_);
  if (IsFrameComplete(end)) {
    // TerminateFrame may stop the animation, and Process then sends no step notice; without a
    // duration this may be the only step, so it is announced here first.
    if (duration_ == 0) {
      animatingAction_.parameter = this;
      TResponder::InvokeAction(animatingAction_);
      if (ISpriteAnimationDelegate *delegate = Delegate()) delegate->AnimatorDidStep(this);
    }
    TerminateFrame();
  }
}

void TSpriteAnimator::ApplyProperties(const SpriteAnimationProperties &p) {
  if (!target_) return;
  if (p.opacityAnimated) target_->SetOpacity(p.opacity);
  if (p.visibilityAnimated) {
    if (p.opacity == 1)
      target_->SetVisible(true);
    else if (p.opacity == 0)
      target_->SetVisible(false);
  }
  if (p.rotationAnimated) target_->SetRotation(p.rotation);
  if (p.locationAnimated) target_->SetLocation(p.frame.origin);
  if (p.sizeAnimated) target_->SetSize(p.frame.size);
  // Comes last because the filter's result replaces the target's image and takes its size from the
  // image there.
  if (p.filter) ApplyFilter(p);
}

void TSpriteAnimator::ApplyFilter(const SpriteAnimationProperties &p) {
  if (p.filterTimeAnimated) p.filter->setValueForKey(NSNumber::numberWithDouble(p.filterTime), kCIInputTimeKey);
  if (TSpriteAnimationFrame *start = GetKeyFrameStart()) {
    // Holds only the numbers that were stepped; vectors are not among them and are not set on the
    // filter here.
    if (NSMutableDictionary *values = start->GetInterpolatedFilterProperties()) {
      values->enumerateKeysAndObjectsUsingBlock([&](NSObject *key, NSObject *value, bool *) {
        p.filter->setValueForKey(value, static_cast<const NSString *>(key));
      });
    }
  }
  CIImage *output = p.filter->outputImage();
  if (!output || !output->CGImage()) return;
  // The output is cut to the size of the image the target shows, so a filter with a larger output
  // does not enlarge the picture. A target without an image takes the full output.
  CGImageRef current = target_->GetImage();
  const CGSize size = current ? CGSizeMake(CGImageGetWidth(current), CGImageGetHeight(current))
                              : CGSizeMake(CGImageGetWidth(output->CGImage()), CGImageGetHeight(output->CGImage()));
  CGImageRef image = CGImageCreateWithImageInRect(output->CGImage(), CGRectMake(0, 0, size.width, size.height));
  if (!image) return;
  if (filterImage_) CGImageRelease(filterImage_);
  // The created image is owned by the animator until the next filtered one replaces it or
  // Deallocate releases it.
  filterImage_ = image;
  target_->SetImage(image);
}

bool TSpriteAnimator::IsFrameComplete(TSpriteAnimationFrame *end) {
  const SpriteAnimationProperties &e = end->GetProperties();
  // A location that stopped moving toward an unchanged end ends the segment.
  if (current_.locationAnimated && CGPointEqualToPoint(current_.frame.origin, previous_.frame.origin) &&
      CGPointEqualToPoint(e.frame.origin, previousEnd_.frame.origin))
    return true;
  // Exact comparison works because the step functions return the end value itself on arrival.
  // Properties without their flag are left out, so a pair that animates nothing is complete after
  // one step.
  bool complete = true;
  TSpriteAnimationFrame *start = GetKeyFrameStart();
  if (current_.filterValues && start && !start->CompareFilterProperties(end)) complete = false;
  if (current_.filterTimeAnimated && current_.filterTime != e.filterTime) complete = false;
  if (current_.opacityAnimated && current_.opacity != e.opacity) complete = false;
  if (current_.rotationAnimated && current_.rotation != e.rotation) complete = false;
  if (current_.locationAnimated && !CGPointEqualToPoint(current_.frame.origin, e.frame.origin)) complete = false;
  if (current_.sizeAnimated && !CGSizeEqualToSize(current_.frame.size, e.frame.size)) complete = false;
  // Remembered for the standstill check at the top of the next call, so it must come after that
  // check.
  previous_ = current_;
  previousEnd_ = e;
  return complete;
}

void TSpriteAnimator::AdvanceFrame() {
  // Frames are used up in separate pairs: A, B, C, D plays A to B, then C to D, with no movement
  // from B to C.
  keyFrameIndex_ += 2;
  // An odd frame left over has nowhere to go: the animation ends there.
  if (!GetKeyFrameStart() || !GetKeyFrameEnd()) {
    terminatedNaturally_ = true;
    Stop();
    return;
  }
  // The new pair begins at its own start values and flags; nothing carries over from the end of
  // the pair before.
  current_ = GetKeyFrameStart()->GetProperties();
}

void TSpriteAnimator::ResetFrame() {
  keyFrameIndex_ = 0;
  if (TSpriteAnimationFrame *first = GetFirstFrame()) current_ = first->GetProperties();
}

void TSpriteAnimator::TerminateFrame() {
  switch (repeatMode_) {
    case kRepeatOnce:
      if (keyFrames_->Count() > 0) AdvanceFrame();
      break;
    case kRepeatLoop:
      ResetFrame();
      break;
    case kRepeatPingPong:
      // Turning the list around swaps the roles of start and end: A to B is followed by B to A,
      // then A to B again.
      ReverseFrames();
      ResetFrame();
      break;
    default:
      return;
  }
  // AdvanceFrame may have stopped the animation and dropped the timer, so both are checked again.
  if (running_ && timer_) timer_->Reset();
}

void TSpriteAnimator::Stop() {
  // Makes repeated calls harmless; clearing the flag before any callback also turns a Stop made
  // from inside one into a return.
  if (!running_) return;
  running_ = false;
  --RunningAnimators;
  Retain();  // the ended action and the target may let go of the animator
  if (target_) {
    target_->SetNeedsDisplay();
    // Unlinked before it is told of the end, so the sprite no longer refers to this animator while
    // it handles that.
    target_->SetAnimator(nullptr);
    target_->HandleAnimationEnded(this);
    if (removeTargetAfterAnimation_) target_->Remove();
  }
  if (timer_) TTimer::Invalidate(timer_);
  // Cleared before the ended action runs, because an action that starts the animator again needs
  // InstallTimer to make a new timer and not find the old one.
  timer_ = nullptr;
  endedAction_.parameter = this;
  TResponder::InvokeAction(endedAction_);
  if (ISpriteAnimationDelegate *delegate = Delegate()) delegate->AnimatorDidStop(this);
  benchmarks_.startTime = 0;
  paused_ = false;
  resumesTimer_ = false;
  // Asked while the reference taken above still keeps the animator alive. The first release gives
  // that one back, the second the one Start took.
  const bool releaseNow = ReleasesItselfAtStop();
  Release();
  if (releaseNow) Release();
}

// A paused animation takes no steps, so it keeps no timer waking the program
// either: Resume installs a new one.
void TSpriteAnimator::Pause() {
  if (paused_) return;
  paused_ = true;
  if (timer_) {
    TTimer::Invalidate(timer_);
    // Records that a timer was in use, so that Resume does not install one for an animation that
    // never had it.
    resumesTimer_ = true;
  }
}

void TSpriteAnimator::Resume() {
  if (!paused_) return;
  paused_ = false;
  // The next step comes one interval after the resume, as it would have without the pause.
  if (resumesTimer_ && running_) InstallTimer(double(1.0f / float(frameRate_ > 0 ? frameRate_ : 60)));
  resumesTimer_ = false;
}

void TSpriteAnimator::HandleTargetRemoved() {
  // The animation itself goes on: later steps still advance the values and send their notices, but
  // apply nothing to a sprite.
  TObjectUnit::ReleaseObject(target_);
  target_ = nullptr;
}
