/*
 * Turns firings of a platform timer on the main run loop into responder actions. Install creates
 * the platform timer with a controller as its target, and each firing passes through the
 * controller to TimerCallback, which runs the action. Install takes a reference to the timer and
 * Remove gives it back, so an installed timer keeps itself alive. One-shot timers have an interval
 * of zero and are removed after their action.
 */
#include "TTimerUnit.h"

#include <Foundation/Diagnostics.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>

#include <cstdio>

#include "ToolboxAll.h"

TOBJECT_IMPLEMENT(TTimer)

namespace {

bool GlobalRetainTargetOwnership = false;

}  // namespace

void TTimerController::run(NSTimer *) {
  // The pointer is null once the timer has let go of this controller, so a late firing is ignored.
  if (timer) timer->TimerCallback();
}

TTimer *TTimer::Create(double startDelay, double interval, const ShortString &methodName, TObject *target,
                       void *parameters) {
  TTimer *timer = Create();
  timer->startDelay_ = startDelay;
  timer->fireInterval_ = interval;
  timer->parameters_ = parameters;
  timer->SetAction(methodName);
  timer->SetTarget(target, GlobalRetainTargetOwnership);
  return timer;
}

TTimer *TTimer::Create(double startDelay, double interval, TMethod method, TObject *target, void *parameters) {
  TTimer *timer = Create();
  timer->startDelay_ = startDelay;
  timer->fireInterval_ = interval;
  timer->parameters_ = parameters;
  timer->SetAction(method);
  timer->SetTarget(target, GlobalRetainTargetOwnership);
  return timer;
}

// After the release, the reference taken by Install remains. The returned pointer is therefore
// borrowed: a one-shot timer may be gone once it has fired.
TTimer *TTimer::InvokeMethod(double startDelay, double interval, TMethod method, TObject *target, void *parameters) {
  TTimer *timer = Create(startDelay, interval, method, target, parameters);
  timer->Install();
  timer->Release();
  return timer;
}

TTimer *TTimer::InvokeMethod(double startDelay, double interval, const ShortString &methodName, TObject *target,
                             void *parameters) {
  TTimer *timer = Create(startDelay, interval, methodName, target, parameters);
  timer->Install();
  timer->Release();
  return timer;
}

// The method takes precedence; the name is used when the record has no method.
TTimer *TTimer::InvokeAction(double startDelay, double interval, const ResponderActionInfo &info) {
  if (info.method) return InvokeMethod(startDelay, interval, info.method, info.target, info.parameter);
  return InvokeMethod(startDelay, interval, info.name, info.target, info.parameter);
}

TTimer *TTimer::InvokeAction(double delay, const ResponderActionInfo &info) {
  if (!info.target) return nullptr;
  return InvokeAction(delay, 0.0, info);
}

void TTimer::InvokeOnce(TTimer *&timer, double delay, TMethod method, TObject *target, void *parameters) {
  if (timer) {
    timer->Reset();
    return;
  }
  timer = Create(delay, 0.0, method, target, parameters);
  timer->Install();
  timer->Release();
}

// The variable is cleared before Remove, which may destroy the timer. If the timer isn't
// installed, the variable is left unchanged.
void TTimer::Invalidate(TTimer *&timer) {
  if (!timer || !timer->IsValid()) return;
  TTimer *held = timer;
  timer = nullptr;
  held->Remove();
}

void TTimer::SetRetainTargetOwnership(bool flag) { GlobalRetainTargetOwnership = flag; }

void TTimer::Install() {
  if (IsValid()) {
    diagnostics::Warning("Attempted to re-install timer.");
    return;
  }
  // Remove leaves the controller behind, so a reinstalled timer first detaches the old one.
  if (controller_) {
    controller_->timer = nullptr;
    controller_->release();
  }
  controller_ = new TTimerController(this);
  // The platform timer repeats even for a one-shot timer, which removes
  // itself after its first firing.
  platformTimer_ = new NSTimer(NSDate::dateWithTimeIntervalSinceNow(startDelay_), fireInterval_, controller_,
                               &TTimerController::run, nullptr, true);
  NSRunLoop::mainRunLoop()->addTimerForMode(platformTimer_, NSDefaultRunLoopMode);
  Retain();
}

// The field is cleared first, so IsValid is already false while the platform timer is torn down.
// The release comes last because it may destroy this object, and it is skipped during
// deallocation.
void TTimer::Remove() {
  if (!IsValid()) {
    diagnostics::Warning("Attempted to remove an uninstalled timer.");
    return;
  }
  NSTimer *platformTimer = platformTimer_;
  platformTimer_ = nullptr;
  platformTimer->invalidate();
  platformTimer->release();
  if (!deallocating_) Release();
}

// Zeroing the start time makes the next firing the new origin of GetElapsedTime. Without a start
// delay the countdown uses the interval: delay 0 and interval 2 fire in 2 seconds.
void TTimer::Reset() {
  startTime_ = 0;
  if (!IsValid()) return;
  const double next = startDelay_ > 0 ? startDelay_ : fireInterval_;
  platformTimer_->setFireDate(NSDate::dateWithTimeIntervalSinceNow(next));
}

void TTimer::SetNextFireTime(double seconds) {
  if (IsValid()) platformTimer_->setFireDate(NSDate::dateWithTimeIntervalSinceNow(seconds));
}

void TTimer::SetFireTime(double seconds) {
  fireInterval_ = seconds;
  if (IsValid()) SetNextFireTime(seconds);
}

double TTimer::GetElapsedTime() const {
  return ToolboxAll::ElapsedMicroseconds(startTime_, ToolboxAll::Microseconds()) / 1000000.0;
}

// The state goes from 0 to 1 to 2 and stays there, so GetFiredFirstTime holds from the first
// firing until the second.
void TTimer::TimerCallback() {
  fireState_ = fireState_ != 0 ? 2 : 1;
  if (startTime_ == 0) startTime_ = ToolboxAll::Microseconds();
  Retain();  // the action may remove or release the timer
  InvokeAction(parameters_ ? parameters_ : static_cast<void *>(static_cast<TObject *>(this)));
  Invoked();
  // The interval is read after the action, which may have changed it through SetFireTime, and
  // validity is checked because the action may already have removed the timer.
  if (fireInterval_ == 0 && IsValid()) Remove();
  Release();
}

// The flag must be set before Remove, which would otherwise release an object already being
// destroyed.
void TTimer::Deallocate() {
  deallocating_ = true;
  if (IsValid()) Remove();
  if (controller_) {
    controller_->timer = nullptr;
    controller_->release();
    controller_ = nullptr;
  }
  inherited::Deallocate();
}
