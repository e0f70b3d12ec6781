/*
 * Runs an invocation on a platform thread and ties the lifetimes of the two objects together.
 * Start retains the TThread and starts the platform thread, whose main makes the call, drains this
 * thread's autorelease table and gives that reference back. A caller may therefore drop its own
 * reference right after starting.
 */
#include "UThread.h"

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDate.h>

#include "CocoaUtilities.h"

TOBJECT_IMPLEMENT(TThread)

namespace {

thread_local TThread *tCurrentThread = nullptr;

}  // namespace

void NSDispatchThread::main() {
  TThread *thread = thread_;
  thread_ = nullptr;
  if (!thread->GetInvocation()) CocoaUtilities::Fatal("The thread has no invocation.");
  // Makes CurrentThread work for the code about to run; it is cleared again before the Release
  // below can end the object.
  tCurrentThread = thread;
  {
    NSAutoreleasePool pool;
    thread->GetInvocation()->Invoke();
    // Drained while the pool and the thread object still exist, as objects released here may use
    // either.
    UThread::CleanUpThread();
  }
  tCurrentThread = nullptr;
  // The reference Start took: the thread object may end here, on its thread.
  thread->Release();
}

// Retains both target and argument, so they last until the call has been made on the other thread.
// The argument must be a platform object or null, not a plain pointer.
NSMainThreadDispatcher::NSMainThreadDispatcher(TMethod action, TObject *target, CFTypeRef argument)
    : action_(action), target_(target ? target->Retain() : nullptr), argument_(argument ? CFRetain(argument) : nullptr) {}

NSMainThreadDispatcher::~NSMainThreadDispatcher() {
  if (target_) target_->Release();
  if (argument_) CFRelease(argument_);
}

void NSMainThreadDispatcher::dispatch() {
  if (target_) target_->InvokeMethod(action_, const_cast<void *>(argument_));
}

TThread *TThread::Create(TInvocation *invocation) {
  TThread *thread = Create();
  TObjectUnit::RetainObject(thread->invocation_, invocation);
  return thread;
}

TThread *TThread::Create(TMethod method, TObject *target, void *argument, int32_t kind) {
  TInvocation *invocation = TInvocation::Create(method, target);
  invocation->SetArguments(argument, kind);
  TThread *thread = Create(invocation);
  invocation->Release();
  return thread;
}

TThread *TThread::Invoke(TInvocation *invocation) {
  TThread *thread = Create(invocation);
  thread->Start();
  return static_cast<TThread *>(thread->Autorelease());
}

TThread *TThread::InvokeMethod(TMethod method, TObject *target, void *argument, int32_t kind) {
  TThread *thread = Create(method, target, argument, kind);
  thread->Start();
  return static_cast<TThread *>(thread->Autorelease());
}

void TThread::InvokeMethodOnMainThread(TMethod method, TObject *target, CFTypeRef argument) {
  auto *dispatcher = new NSMainThreadDispatcher(method, target, argument);
  NSPerformOnMainThread([dispatcher] { dispatcher->dispatch(); }, true);
  // The block captures a bare pointer and takes no reference, so this release must not come before
  // the block has run.
  dispatcher->release();
}

void TThread::SleepUntilDate(const NSDate *date) { NSThread::sleepUntilDate(date); }

void TThread::SleepForTimeInterval(double seconds) { NSThread::sleepForTimeInterval(seconds); }

bool TThread::IsMainThread() { return NSThread::isMainThread(); }

// Null on threads not started through TThread, the main thread among them.
TThread *TThread::CurrentThread() { return tCurrentThread; }

void TThread::Initialize() {
  inherited::Initialize();
  if (!platformThread_) platformThread_ = new NSDispatchThread(this);
}

void TThread::Start() {
  // A thread runs once: starting it again while it runs or after it has finished does nothing and
  // takes no reference.
  if (!platformThread_ || platformThread_->isExecuting() || platformThread_->isFinished()) return;
  Retain();  // released by the platform thread when the invocation has returned
  platformThread_->start();
}

void TThread::Cancel() {
  // Only marks the thread as cancelled; the running code has to ask IsCancelled and return by
  // itself.
  if (platformThread_) platformThread_->cancel();
}

bool TThread::IsExecuting() const { return platformThread_ && platformThread_->isExecuting(); }

bool TThread::IsFinished() const { return platformThread_ && platformThread_->isFinished(); }

bool TThread::IsCancelled() const { return platformThread_ && platformThread_->isCancelled(); }

void TThread::WaitUntilFinished() {
  // A thread waiting for its own end would never wake, so that call returns at once.
  if (platformThread_ && this != tCurrentThread) platformThread_->waitUntilFinished();
}

void TThread::Deallocate() {
  if (platformThread_) platformThread_->release();
  platformThread_ = nullptr;
  TObjectUnit::ReleaseObject(invocation_);
  inherited::Deallocate();
}

namespace UThread {

void CleanUpThread() { TObjectUnit::DrainAutoreleaseTable(); }

}  // namespace UThread
