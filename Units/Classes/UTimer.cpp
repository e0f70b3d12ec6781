/*
 * Runs an invocation once or repeatedly on the run loop of the thread that calls Install. Install
 * links the platform timer, which carries a wrapper of the TTimer as its user info, to the
 * dispatcher kept for that run loop. When the timer fires, dispatch gets the TTimer back from the
 * wrapper, invokes it and drops the install reference once the timer has ended. Threads share the
 * list of dispatchers under its own mutex, and each dispatcher guards its timers with another;
 * neither is held by dispatch while an invocation runs.
 */
#include "UTimer.h"

#include <Foundation/Diagnostics.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "CocoaUtilities.h"
#include "NSObjectWrapper.h"

namespace UTimer {

TOBJECT_IMPLEMENT(TTimer)

namespace {

// Every dispatcher; the list holds the only reference to each.
struct Dispatchers {
  std::mutex mutex;
  std::vector<TRunLoopDispatcher *> all;
};

Dispatchers &GlobalRunLoopDispatchers() {
  // Allocated once and not deleted, so the list outlives static destruction for threads that still
  // run at exit.
  static Dispatchers *dispatchers = new Dispatchers;
  return *dispatchers;
}

}  // namespace

// ---- TTimer ----

TTimer *TTimer::Create(double delay, TInvocation *invocation, bool repeats) {
  TTimer *timer = Create();
  timer->delay_ = delay;
  timer->repeats_ = repeats;
  TObjectUnit::RetainObject(timer->invocation_, invocation);
  return timer;
}

TTimer *TTimer::Create(double delay, TMethod method, TObject *target, void *arguments, bool repeats) {
  TInvocation *invocation = TInvocation::Create(method, target);
  invocation->SetArguments(arguments);
  TTimer *timer = Create(delay, invocation, repeats);
  // The timer retained the invocation in Create, so this drops only the creator's reference.
  invocation->Release();
  return timer;
}

TTimer *TTimer::Create(double delay, const ShortString &methodName, TObject *target, void *arguments, bool repeats) {
  TInvocation *invocation = TInvocation::Create(methodName, target);
  invocation->SetArguments(arguments);
  TTimer *timer = Create(delay, invocation, repeats);
  invocation->Release();
  return timer;
}

TTimer *TTimer::InvokeMethod(double delay, TInvocation *invocation, bool repeats) {
  TTimer *timer = Create(delay, invocation, repeats);
  timer->Install();
  return static_cast<TTimer *>(timer->Autorelease());
}

TTimer *TTimer::InvokeMethod(double delay, TMethod method, TObject *target, void *arguments, bool repeats) {
  TTimer *timer = Create(delay, method, target, arguments, repeats);
  timer->Install();
  return static_cast<TTimer *>(timer->Autorelease());
}

TTimer *TTimer::InvokeMethod(double delay, const ShortString &methodName, TObject *target, void *arguments,
                             bool repeats) {
  TTimer *timer = Create(delay, methodName, target, arguments, repeats);
  timer->Install();
  return static_cast<TTimer *>(timer->Autorelease());
}

void TTimer::Initialize() {
  inherited::Initialize();
  SetMaintainCocoaObject(true);
}

void TTimer::Install() {
  // platformTimer_ stays set until Deallocate, so a timer that was invalidated cannot be installed
  // again.
  if (platformTimer_) return;
  NSRunLoop *runLoop = NSRunLoop::currentRunLoop();
  dispatcher_ = TRunLoopDispatcher::dispatcherForRunLoop(runLoop);
  // The delay serves both as first wait and as interval: a repeating timer with delay 2 fires
  // about 2, 4 and 6 seconds from now.
  platformTimer_ = new NSTimer(NSDate::dateWithTimeIntervalSinceNow(delay_), delay_, dispatcher_,
                               &TRunLoopDispatcher::dispatch, GetCocoaObject(), repeats_);
  dispatcher_->addTimer(this);
  // In the default mode alone the timer waits while the run loop runs in another mode, such as
  // event tracking.
  runLoop->addTimerForMode(platformTimer_, NSDefaultRunLoopMode);
  Retain();  // the install reference
}

void TTimer::Invalidate() {
  if (platformTimer_) platformTimer_->invalidate();
  TRunLoopDispatcher *dispatcher = dispatcher_;
  if (!dispatcher) return;
  dispatcher->removeTimer(this);
  // The main run loop's dispatcher stays even without timers, because removeDispatcherForRunLoop
  // treats its removal as fatal.
  if (dispatcher->runloop != NSRunLoop::mainRunLoop() && dispatcher->timerCount() == 0)
    TRunLoopDispatcher::removeDispatcherForRunLoop(dispatcher->runloop);
}

bool TTimer::IsValid() const { return platformTimer_ && platformTimer_->isValid(); }

void TTimer::Fire() {
  if (platformTimer_) platformTimer_->fire();
}

void TTimer::RepeatOnce() {
  // Counts a full interval from now: with an interval of 5 seconds, a call 3 seconds after the
  // last firing puts the next one 5 seconds away instead of 2.
  if (platformTimer_) platformTimer_->setFireDate(NSDate::dateWithTimeIntervalSinceNow(platformTimer_->timeInterval()));
}

void TTimer::CancelPreviousInvocationsWithTarget(TObject *target) {
  // Works on a retained copy of the list, because Invalidate may remove a dispatcher and so take
  // the same non-recursive mutex. The retain keeps each dispatcher alive until its turn is over.
  std::vector<TRunLoopDispatcher *> dispatchers;
  {
    std::lock_guard<std::mutex> lock(GlobalRunLoopDispatchers().mutex);
    dispatchers = GlobalRunLoopDispatchers().all;
    for (TRunLoopDispatcher *d : dispatchers) d->retain();
  }
  for (TRunLoopDispatcher *d : dispatchers) {
    if (TTimer *timer = d->timerForTarget(target); timer && timer->IsValid()) {
      timer->Invalidate();
      // Drops the install reference, which Invalidate leaves in place.
      timer->Release();
    }
    d->release();
  }
}

TTimer *TTimer::CurrentTimer() {
  // Looks up without creating, so asking on a thread that has no timers leaves no dispatcher
  // behind.
  TRunLoopDispatcher *dispatcher = TRunLoopDispatcher::existingDispatcherForRunLoop(NSRunLoop::currentRunLoop());
  return dispatcher ? dispatcher->currentTimer : nullptr;
}

void TTimer::Deallocate() {
  if (platformTimer_) {
    platformTimer_->invalidate();
    platformTimer_->release();
    platformTimer_ = nullptr;
  }
  TObjectUnit::ReleaseObject(invocation_);
  inherited::Deallocate();
}

// ---- TRunLoopDispatcher ----

TRunLoopDispatcher::TRunLoopDispatcher(NSRunLoop *runLoop) : runloop(runLoop), timers_(TObjectArray::Create()) {}

TRunLoopDispatcher::~TRunLoopDispatcher() { timers_->Release(); }

TRunLoopDispatcher *TRunLoopDispatcher::existingDispatcherForRunLoop(NSRunLoop *runLoop) {
  Dispatchers &dispatchers = GlobalRunLoopDispatchers();
  std::lock_guard<std::mutex> lock(dispatchers.mutex);
  for (TRunLoopDispatcher *d : dispatchers.all)
    if (d->runloop == runLoop) return d;
  return nullptr;
}

TRunLoopDispatcher *TRunLoopDispatcher::dispatcherForRunLoop(NSRunLoop *runLoop) {
  // The lookup locks and unlocks the mutex itself, so it has to finish before the lock below is
  // taken. Install passes the calling thread's own run loop, so two threads do not add a
  // dispatcher for the same one.
  if (TRunLoopDispatcher *existing = existingDispatcherForRunLoop(runLoop)) return existing;
  Dispatchers &dispatchers = GlobalRunLoopDispatchers();
  std::lock_guard<std::mutex> lock(dispatchers.mutex);
  auto *dispatcher = new TRunLoopDispatcher(runLoop);
  dispatchers.all.push_back(dispatcher);
  return dispatcher;
}

void TRunLoopDispatcher::removeDispatcherForRunLoop(NSRunLoop *runLoop) {
  if (runLoop == NSRunLoop::mainRunLoop())
    CocoaUtilities::Fatal("Invocation dispatcher for main runloop can not be removed.");
  Dispatchers &dispatchers = GlobalRunLoopDispatchers();
  // Taken out of the list under the lock but released after it, so a destructor that runs here
  // does not hold up the list.
  TRunLoopDispatcher *removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(dispatchers.mutex);
    auto found = std::find_if(dispatchers.all.begin(), dispatchers.all.end(),
                              [&](TRunLoopDispatcher *d) { return d->runloop == runLoop; });
    if (found == dispatchers.all.end()) return;
    removed = *found;
    dispatchers.all.erase(found);
  }
  diagnostics::Trace("removed dispatcher for thread");
  removed->release();
}

void TRunLoopDispatcher::addTimer(TTimer *timer) {
  std::lock_guard<std::mutex> lock(mutex_);
  timers_->AppendValue(timer);
}

void TRunLoopDispatcher::removeTimer(TTimer *timer) {
  std::lock_guard<std::mutex> lock(mutex_);
  const CFIndex index = timers_->GetFirstIndex(timer);
  // A timer that is no longer listed gives a negative index and is passed over, so removing it
  // twice does no harm.
  if (index >= 0) timers_->RemoveValueAtIndex(index);
}

// Answers the first match in list order, valid or not and without a retain; the caller checks
// IsValid.
TTimer *TRunLoopDispatcher::timerForTarget(TObject *target) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (void *value : *timers_) {
    auto *timer = static_cast<TTimer *>(value);
    if (timer->GetInvocation() && timer->GetInvocation()->GetTarget() == target) return timer;
  }
  return nullptr;
}

CFIndex TRunLoopDispatcher::timerCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_->Count();
}

void TRunLoopDispatcher::dispatch(NSTimer *platformTimer) {
  auto *wrapper = static_cast<NSObjectWrapper *>(platformTimer->userInfo());
  auto *timer = wrapper ? dynamic_cast<TTimer *>(wrapper->wrappedObject()) : nullptr;
  if (!timer || !timer->GetInvocation()) return;
  retain();  // the invocation may cancel the last timer of this dispatcher
  // Keeps the timer alive to the end of this method even if its invocation invalidates and
  // releases it.
  timer->Retain();
  // An invocation may run the run loop itself and let a second timer fire inside the first. Saving
  // the outer timer makes CurrentTimer answer the first one again when the inner call returns.
  TTimer *outer = currentTimer;
  currentTimer = timer;
  timer->GetInvocation()->Invoke();
  currentTimer = outer;
  // The platform reports interval 0 for a one-shot. A repeating timer of 0.5 seconds that is still
  // valid skips this block and keeps its install reference for the next firing.
  if (!platformTimer->timeInterval() || !platformTimer->isValid()) {
    // A one-shot that still runs ends here; one that the invocation stopped
    // with Invalidate has only its install reference left to drop.
    if (platformTimer->isValid()) timer->Invalidate();
    timer->Release();
  }
  timer->Release();
  release();
}

// ---- TTimerInvocations ----

TTimer *InvokeMethodAfterDelay(TObject *self, double delay, TMethod method, bool repeats) {
  return TTimer::InvokeMethod(delay, method, self, nullptr, repeats);
}

}  // namespace UTimer
