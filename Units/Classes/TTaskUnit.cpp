/*
 * Runs work on a thread per task and passes completions back to the main thread. Start launches
 * Entry, which either performs a single action or stays in QueueLoop, where each ProcessQueue call
 * lets one appended item run. The queue and the request count are shared under the mutex, while
 * the stop flags are atomics read without it. Code that ends or removes work sets its flags first
 * and then signals, so that a thread waiting in Cancel or ClearQueueAndWait tests the new state.
 */
#include "TTaskUnit.h"

#include <Foundation/Diagnostics.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>

#include <cstdio>
#include <system_error>

#include "CocoaUtilities.h"
#include "UThread.h"

TOBJECT_IMPLEMENT(TTaskInvocationMethod)
TOBJECT_IMPLEMENT(TTask)

namespace {

// Read when a task or item is created, so a change leaves existing ones as they are.
bool gRetainTargetOwnership = false;
// Set by Entry for the life of the worker and null on other threads. Cancel and ClearQueueAndWait
// compare against it so that a task never waits for itself.
thread_local TTask *tCurrentTask = nullptr;

// The global tasks by name; the dictionary owns them. Main thread only.
TObjectDictionary *GlobalTasks() {
  static TObjectDictionary *tasks = TObjectDictionary::Create();
  return tasks;
}

}  // namespace

// ---- TTaskInvocationMethod ----

TTaskInvocationMethod *TTaskInvocationMethod::InvokeMethod(TMethod method, TObject *target) {
  TTaskInvocationMethod *item = Create();
  item->SetAction(method);
  item->SetTarget(target, gRetainTargetOwnership);
  return static_cast<TTaskInvocationMethod *>(item->Autorelease());
}

TTaskInvocationMethod *TTaskInvocationMethod::InvokeMethod(TMethod method, TMethod completion, TObject *target) {
  TTaskInvocationMethod *item = InvokeMethod(method, target);
  item->completion_ = TResponder::DefineAction(completion, target);
  return item;
}

// The canceled flag is tested twice on purpose: a cancel that arrives while the action runs still
// suppresses the completion. CallRemote blocks, so the item is not finished before its completion
// has run.
void TTaskInvocationMethod::Run() {
  if (IsActionValid() && !canceled_) InvokeAction(static_cast<void *>(static_cast<TObject *>(this)));
  if (completion_.target && !canceled_) TTask::CallRemote(completion_);
}

// ---- TTask ----

TTask *TTask::Create(TMethod method, TObject *target) { return Create(method, TMethod(), target, nullptr); }

TTask *TTask::Create(TMethod method, TMethod completion, TObject *target) {
  return Create(method, completion, target, nullptr);
}

// The single-action flag must be set before Initialize, which would otherwise create a queue and
// make Entry serve that instead of the action. Initialize also sets the task as the default
// parameter, so passing null here means the action receives the task.
TTask *TTask::Create(TMethod method, TMethod completion, TObject *target, void *parameter) {
  TTask *task = new TTask();
  task->singleAction_ = true;
  task->Initialize();
  task->SetAction(method);
  task->SetTarget(target, gRetainTargetOwnership);
  if (completion) task->completion_ = TResponder::DefineAction(completion, target);
  if (parameter) task->parameter_ = parameter;
  return task;
}

TTask *TTask::InvokeMethod(TMethod method, TObject *target) { return InvokeMethod(method, TMethod(), target, nullptr); }

TTask *TTask::InvokeMethod(TMethod method, TMethod completion, TObject *target) {
  return InvokeMethod(method, completion, target, nullptr);
}

TTask *TTask::InvokeMethod(TMethod method, TMethod completion, TObject *target, void *parameter) {
  TTask *task = Create(method, completion, target, parameter);
  task->Start();
  return static_cast<TTask *>(task->Autorelease());
}

void TTask::Initialize() {
  inherited::Initialize();
  if (!singleAction_ && !queue_) queue_ = TObjectArray::Create();
  if (!parameter_) parameter_ = static_cast<TObject *>(this);
}

void TTask::Deallocate() {
  if (terminated_) diagnostics::Trace("TTask.Deallocate");
  if (thread_) thread_->release();
  thread_ = nullptr;
  TObjectUnit::ReleaseObject(queue_);
  inherited::Deallocate();
}

void TTask::SetRetainTargetOwnership(bool flag) { gRetainTargetOwnership = flag; }

bool TTask::GetRetainTargetOwnership() { return gRetainTargetOwnership; }

TTask *TTask::CurrentTaskID() { return tCurrentTask; }

// Ticks are sixtieths of a second: 30 ticks sleep for 0.5 seconds.
void TTask::DelayUntil(uint32_t ticks) { NSThread::sleepForTimeInterval(ticks / 60.0); }

// The exchange lets a single call through. The reference is taken before the thread starts because
// the worker may finish before this method returns. If the thread can't be created, the stopped
// flag releases any waiter, and the task can't be started again.
void TTask::Start() {
  if (started_.exchange(true)) return;
  Retain();
  holdsStartReference_ = true;
  thread_ = new NSThread([this] { Entry(this); });
  try {
    thread_->start();
  } catch (const std::system_error &error) {
    diagnostics::OutputFormat("MPCreateTask: %d", error.code().value());
    stopped_ = true;
    ReleaseStartReference();
  }
}

// The extra reference keeps the members usable to the last line, after the start reference has
// gone. For a single action, canceling is looked at just before the completion, so it doesn't
// prevent the action itself.
void TTask::Entry(TTask *task) {
  task->Retain();
  tCurrentTask = task;
  if (task->queue_) {
    task->QueueLoop();
  } else {
    if (task->IsActionValid()) task->InvokeAction(task->parameter_);
    task->Run();
    if (task->completion_.target && !task->canceling_) CallRemote(task->completion_);
  }
  UThread::CleanUpThread();
  tCurrentTask = nullptr;
  task->terminated_ = true;
  task->stopped_ = true;
  NSMainThreadConditionChanged();
  // The reference Start took goes on the main thread, as the task's owners
  // expect; the main thread serves this call even while it waits for us.
  NSPerformOnMainThread([task] { task->ReleaseStartReference(); }, true);
  task->Release();
}

// Each pass spends one request and runs at most one item: with three items and one request, two
// stay queued. A request that finds the queue empty is spent too, so append before calling
// ProcessQueue. Cancellation is tested before the requests, leaving the remaining items unrun.
void TTask::QueueLoop() {
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      requested_.wait(lock, [this] { return requests_ > 0 || canceling_; });
      if (canceling_) return;
      --requests_;
    }
    TTaskInvocationMethod *item = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_->Count() > 0) {
        item = static_cast<TTaskInvocationMethod *>(queue_->GetFirstValue());
        item->Retain();
      }
    }
    // The item runs without the lock, since it may call AppendQueue or QueueCount and the mutex is
    // not recursive. It stays in the queue meanwhile, so a count of zero means that the last item
    // has finished, not merely been taken.
    if (item) {
      {
        NSAutoreleasePool pool;
        if (!item->IsCanceling()) item->Run();
        TObjectUnit::DrainAutoreleaseTable();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      const CFIndex index = queue_->GetFirstIndex(item);
      if (index >= 0) queue_->RemoveValueAtIndex(index);
    }
    if (item) item->Release();
    NSMainThreadConditionChanged();
  }
}

// Callers set the canceling flag first. Taking the mutex here closes the gap between the worker's
// test of that flag and its sleep, in which a notification would be lost.
void TTask::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_.notify_all();
  }
  // Work items may wait for the task's flags through the main-thread wait.
  NSMainThreadConditionChanged();
}

// Both Stop and the end of Entry come here; the exchange makes sure the reference is dropped once.
void TTask::ReleaseStartReference() {
  if (holdsStartReference_.exchange(false)) Release();
}

void TTask::Terminate() {
  if (terminated_.exchange(true)) return;
  canceling_ = true;
  Wake();
}

void TTask::Stop() {
  Terminate();
  ReleaseStartReference();
}

// Does nothing for a single-action task, which has no queue. Appending doesn't wake the worker;
// that takes a ProcessQueue call.
void TTask::AppendQueue(TTaskInvocationMethod *item) {
  if (!item || !queue_) return;
  if (canceling_) {
    diagnostics::Warning("the task has been canceled so additional invocation methods can't be added.");
    return;
  }
  item->task_ = this;
  std::lock_guard<std::mutex> lock(mutex_);
  queue_->AppendValue(item);
}

// Requests are counted, so calls made while the worker is busy are not lost.
void TTask::ProcessQueue() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++requests_;
  requested_.notify_all();
}

bool TTask::IsQueueRunning() { return QueueCount() > 0; }

CFIndex TTask::QueueCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_ ? queue_->Count() : 0;
}

// Marks the items but leaves them in the queue for the worker to skip and remove. The running item
// is still queued, so its completion is suppressed as well. The task itself isn't canceled and
// accepts new items.
void TTask::CancelQueue(bool wait) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_)
      for (void *value : *queue_) static_cast<TTaskInvocationMethod *>(value)->Cancel();
  }
  if (wait) ClearQueueAndWait();
}

void TTask::Cancel(bool wait) {
  canceling_ = true;
  Wake();
  if (!wait) return;
  if (queue_)
    ClearQueueAndWait();
  else if (this != tCurrentTask)
    NSMainThreadWaitUntil([this] { return WorkerStopped(); });
}

void TTask::ClearQueueAndWait() {
  if (!queue_ || this == tCurrentTask) return;
  {
    // Every queued item gets its turn (canceled ones are skipped quickly).
    std::lock_guard<std::mutex> lock(mutex_);
    // The count is raised, not added to: two requests with five items become five, while seven
    // stay seven.
    requests_ = std::max<int>(requests_, static_cast<int>(queue_->Count()));
    requested_.notify_all();
  }
  NSMainThreadWaitUntil([this] { return QueueCount() == 0 || WorkerStopped(); });
  std::lock_guard<std::mutex> lock(mutex_);
  // A task that was never started also counts as stopped, so its items are dropped here without a
  // wait.
  if (WorkerStopped()) queue_->RemoveAllValues();
}

// The record is captured by value, but its target is a plain pointer that must stay alive until
// the call has run.
void TTask::CallRemote(const ResponderActionInfo &info) {
  NSPerformOnMainThread([info] { TResponder::InvokeAction(info); }, true);
}

void TTask::CallRemote(const ShortString &methodName, TObject *target, void *parameter) {
  CallRemote(TResponder::DefineAction(methodName, target, parameter));
}

void TTask::CallRemote(TMethod method, TObject *target, void *parameter) {
  CallRemote(TResponder::DefineAction(method, target, parameter));
}

TTask *TTask::AddGlobalTask(const ShortString &name) {
  TTask *task = Create();
  AddGlobalTask(name, task);
  // Drops the creation reference, leaving the dictionary as owner. The returned pointer is
  // borrowed and may dangle after RemoveGlobalTask.
  task->Release();
  return task;
}

TTask *TTask::AddGlobalTask(const ShortString &name, TTask *task) {
  if (GlobalTasks()->ContainsKey(name))
    throw TObjectException("The global task " + name.str() + " already exists.");
  GlobalTasks()->SetValue(name, task);
  return task;
}

void TTask::RemoveGlobalTask(const ShortString &name) {
  if (GlobalTasks()->ContainsKey(name)) GlobalTasks()->Remove(name);
}

TTask *TTask::FindTask(const ShortString &name) {
  return static_cast<TTask *>(GlobalTasks()->GetObjectValue(name));
}

// A task already registered is returned as it is, without being started here.
TTask *TTask::StartedGlobalTask(const ShortString &name) {
  TTask *task = FindTask(name);
  if (!task) {
    task = AddGlobalTask(name);
    task->Start();
  }
  return task;
}

// Items still waiting for a request count as running too, because the test is the queue length.
bool TTask::IsTaskRunning() {
  bool running = false;
  for (void *value : *GlobalTasks()->GetValues()) running = running || static_cast<TTask *>(value)->IsQueueRunning();
  return running;
}

void TTask::CancelGlobalQueues() {
  for (void *value : *GlobalTasks()->GetValues()) static_cast<TTask *>(value)->CancelQueue(true);
}

void TTask::ThreadSafeMessage(const ShortString &message) { TThreadSafeMessage::messageAfterDelay(message, 0); }

// A worker doesn't wait for the release, so the object may outlive this call.
void ReleaseObjectOnMainThread(TObject *object) {
  if (!object) return;
  if (NSThread::isMainThread())
    object->Release();
  else
    NSPerformOnMainThread([object] { object->Release(); }, false);
}

namespace TThreadSafeMessage {

void messageAfterDelay(const ShortString &message, double) {
  NSPerformOnMainThread([message] { showMessage(message); }, true);
}

void showMessage(const ShortString &message) {
  NSAutoreleasePool pool;
  CocoaUtilities::NSShow(NSString::stringWithBytesLengthEncoding(message.data(), message.length(),
                                                                 NSUTF8StringEncoding));
}

}  // namespace TThreadSafeMessage
