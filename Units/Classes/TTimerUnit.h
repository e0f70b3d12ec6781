#pragma once

// The responder timer: a TResponder whose action runs when a timer of the
// main run loop fires, once or repeatedly, in the default run-loop mode only
// (it holds while a menu, a modal panel or a drag runs its own loop).
// InvokeOnce is the library's debounce: calling it again before the timer
// fires restarts the countdown.

#include <Foundation/NSObject.h>

#include <cstdint>

#include "TResponderUnit.h"

class NSTimer;
class TTimer;

// The platform timer's target: forwards each firing to its timer.
class TTimerController : public NSObject {
 public:
  explicit TTimerController(TTimer *timer) : timer(timer) {}
  void run(NSTimer *platformTimer);
  TTimer *timer;  // not retained; cleared when the timer lets go of it
};

class TTimer : public TResponder {
  TOBJECT_CLASS(TTimer, TResponder)
 public:
  // Not installed; owned by the caller.
  static TTimer *Create(double startDelay, double interval, const ShortString &methodName, TObject *target,
                        void *parameters);
  static TTimer *Create(double startDelay, double interval, TMethod method, TObject *target, void *parameters);
  using TObject::Create;

  // Installed; the caller holds no reference (the timer lives while installed).
  static TTimer *InvokeMethod(double startDelay, double interval, TMethod method, TObject *target,
                              void *parameters = nullptr);
  static TTimer *InvokeMethod(double startDelay, double interval, const ShortString &methodName, TObject *target,
                              void *parameters = nullptr);
  static TTimer *InvokeMethod(double delay, TMethod method, TObject *target, void *parameters = nullptr) {
    return InvokeMethod(delay, 0.0, method, target, parameters);
  }
  static TTimer *InvokeMethod(double delay, const ShortString &methodName, TObject *target,
                              void *parameters = nullptr) {
    return InvokeMethod(delay, 0.0, methodName, target, parameters);
  }
  using TObject::InvokeMethod;
  static TTimer *InvokeAction(double startDelay, double interval, const ResponderActionInfo &info);
  // One-shot; nil (and nothing made) when the record has no target.
  static TTimer *InvokeAction(double delay, const ResponderActionInfo &info);
  using TResponder::InvokeAction;
  // The debounce: restarts the timer in the variable, or makes, stores and
  // installs a one-shot one. The variable does not own the timer and is not
  // cleared by it: the action clears it first thing.
  static void InvokeOnce(TTimer *&timer, double delay, TMethod method, TObject *target, void *parameters = nullptr);
  // Removes an installed timer held in the variable and clears the variable.
  static void Invalidate(TTimer *&timer);
  static void SetRetainTargetOwnership(bool flag);

  void Install();
  void Remove();
  void Reset();
  void SetNextFireTime(double seconds);
  void Fire(double seconds) { SetNextFireTime(seconds); }
  void SetFireTime(double seconds);
  // Makes an installed timer fire at the next pass of the run loop (it does
  // not stop it); Resume does the same.
  void Pause() { SetNextFireTime(-1); }
  void Resume() { SetNextFireTime(0); }
  bool IsValid() const { return platformTimer_ != nullptr; }
  double GetStartDelay() const { return startDelay_; }
  double GetFireInterval() const { return fireInterval_; }
  void *GetParameters() const { return parameters_; }
  void SetParameters(void *parameters) { parameters_ = parameters; }
  bool GetFiredFirstTime() const { return fireState_ == 1; }
  // Seconds since the first firing after creation or Reset, from the 32-bit
  // microsecond clock taken modulo 2^32, so an interval across its wrap stays
  // right.
  double GetElapsedTime() const;

  virtual void Invoked() {}
  void Deallocate() override;

  // The platform timer's callback.
  void TimerCallback();

 private:
  NSTimer *platformTimer_ = nullptr;       // owned
  TTimerController *controller_ = nullptr;  // owned
  double startDelay_ = 0;
  double fireInterval_ = 0;
  uint32_t startTime_ = 0;
  void *parameters_ = nullptr;
  int32_t fireState_ = 0;
  bool deallocating_ = false;
};
