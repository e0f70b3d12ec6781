#pragma once

// A thread that runs one invocation on a platform thread of its own, and a
// synchronous call on the main thread through which it hands results back.

#include <Foundation/NSThread.h>

#include <cstdint>

#include "TObjectUnit.h"
#include "UInvocation.h"

class NSDate;
class TThread;

// The platform thread of a TThread: runs its invocation inside an autorelease
// pool and an object table of its own.
class NSDispatchThread : public NSThread {
 public:
  explicit NSDispatchThread(TThread *thread) : thread_(thread) {}
  void main() override;

 private:
  TThread *thread_;  // held (one Retain from Start) while main runs
};

// A call of a method on the main thread, holding its target and argument.
class NSMainThreadDispatcher : public NSObject {
 public:
  NSMainThreadDispatcher(TMethod action, TObject *target, CFTypeRef argument);
  void dispatch();

 protected:
  ~NSMainThreadDispatcher() override;

 private:
  TMethod action_;
  TObject *target_;      // retained
  CFTypeRef argument_;   // retained
};

class TThread : public TObject {
  TOBJECT_CLASS(TThread, TObject)
 public:
  // Owned, not started; the invocation is retained.
  static TThread *Create(TInvocation *invocation);
  static TThread *Create(TMethod method, TObject *target, void *argument = nullptr,
                         int32_t kind = TInvocation::kPlainArgument);
  using TObject::Create;
  // Started and autoreleased.
  static TThread *Invoke(TInvocation *invocation);
  static TThread *InvokeMethod(TMethod method, TObject *target, void *argument = nullptr,
                               int32_t kind = TInvocation::kPlainArgument);
  // Blocks the caller until the method has returned on the main thread (on the
  // main thread it runs at once). The argument is a platform object or nil.
  static void InvokeMethodOnMainThread(TMethod method, TObject *target, CFTypeRef argument);

  static void SleepUntilDate(const NSDate *date);
  static void SleepForTimeInterval(double seconds);
  static bool IsMainThread();
  // The TThread running the caller, nil on a thread that no TThread runs.
  static TThread *CurrentThread();

  // Starts the platform thread; the thread holds this object until its
  // invocation has returned. A second Start does nothing.
  void Start();
  void Cancel();
  bool IsExecuting() const;
  bool IsFinished() const;
  bool IsCancelled() const;
  // Blocks until the invocation has returned; on the main thread it serves
  // main-thread calls meanwhile, so a worker waiting on one cannot deadlock it.
  void WaitUntilFinished();
  TInvocation *GetInvocation() const { return invocation_; }

  void Initialize() override;
  void Deallocate() override;

 protected:
  void SetInvocation(TInvocation *invocation) { TObjectUnit::RetainObject(invocation_, invocation); }

 private:
  friend class NSDispatchThread;
  NSDispatchThread *platformThread_ = nullptr;  // owned
  TInvocation *invocation_ = nullptr;           // owned
};

namespace UThread {
// Lets go of the per-thread state the calling thread keeps (its object table).
void CleanUpThread();
}  // namespace UThread
