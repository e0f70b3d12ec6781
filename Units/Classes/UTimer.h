#pragma once

// The run-loop timer: runs a TInvocation on the run loop of the thread that
// installs it, in the default mode. Its timers are kept per run loop by a
// dispatcher, which can cancel the pending calls of a target.

#include <Foundation/NSObject.h>

#include <mutex>

#include "TArrayUnit.h"
#include "UInvocation.h"

class NSRunLoop;
class NSTimer;

namespace UTimer {

class TRunLoopDispatcher;

class TTimer : public TObject {
  TOBJECT_CLASS(TTimer, TObject)
 public:
  // Owned, not installed.
  static TTimer *Create(double delay, TMethod method, TObject *target, void *arguments, bool repeats);
  static TTimer *Create(double delay, const ShortString &methodName, TObject *target, void *arguments, bool repeats);
  // The invocation is retained.
  static TTimer *Create(double delay, TInvocation *invocation, bool repeats);
  using TObject::Create;
  // Installed and autoreleased (the run loop's dispatcher and the install
  // reference keep it until it ends).
  static TTimer *InvokeMethod(double delay, TMethod method, TObject *target, void *arguments = nullptr,
                              bool repeats = false);
  static TTimer *InvokeMethod(double delay, const ShortString &methodName, TObject *target,
                              void *arguments = nullptr, bool repeats = false);
  static TTimer *InvokeMethod(double delay, TInvocation *invocation, bool repeats = false);
  using TObject::InvokeMethod;

  void Install();
  // Stops the timer and takes it out of its dispatcher; the install reference
  // stays for the caller to release. A worker thread's dispatcher goes when
  // its last timer has gone.
  void Invalidate();
  bool IsValid() const;
  void Fire();
  void RepeatOnce();
  TInvocation *GetInvocation() const { return invocation_; }
  void *GetArguments() const { return invocation_ ? invocation_->GetArguments() : nullptr; }

  // In every dispatcher, the first valid timer whose invocation targets the
  // object is invalidated and released.
  static void CancelPreviousInvocationsWithTarget(TObject *target);
  // The timer being dispatched on the calling thread's run loop, or nil.
  static TTimer *CurrentTimer();

  void Initialize() override;
  void Deallocate() override;

 private:
  NSTimer *platformTimer_ = nullptr;  // owned
  double delay_ = 0;
  bool repeats_ = false;
  TInvocation *invocation_ = nullptr;  // owned
  TRunLoopDispatcher *dispatcher_ = nullptr;
};

class TRunLoopDispatcher : public NSObject {
 public:
  static TRunLoopDispatcher *dispatcherForRunLoop(NSRunLoop *runLoop);
  // The run loop's dispatcher, or nil (none is made).
  static TRunLoopDispatcher *existingDispatcherForRunLoop(NSRunLoop *runLoop);
  // Ends the program through Fatal for the main run loop.
  static void removeDispatcherForRunLoop(NSRunLoop *runLoop);

  void addTimer(TTimer *timer);
  void removeTimer(TTimer *timer);
  TTimer *timerForTarget(TObject *target);
  CFIndex timerCount();
  void dispatch(NSTimer *platformTimer);

  NSRunLoop *runloop;              // not retained
  TTimer *currentTimer = nullptr;  // not retained

 protected:
  explicit TRunLoopDispatcher(NSRunLoop *runLoop);
  ~TRunLoopDispatcher() override;

 private:
  std::mutex mutex_;
  TObjectArray *timers_;
};

// TTimerInvocations: a delayed call of one of the object's own methods.
TTimer *InvokeMethodAfterDelay(TObject *self, double delay, TMethod method, bool repeats = false);

}  // namespace UTimer
