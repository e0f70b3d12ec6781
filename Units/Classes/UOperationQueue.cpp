/*
 * Runs queued operations on a fixed set of worker threads. Initialize creates the workers, Start
 * sets them going, and each runs HandleProcessQueue, taking operations from the front until the
 * queue is empty and told to finish. One lock guards the arrays and the finish flag, and one
 * condition variable serves every kind of waiting. Each running worker holds a reference to the
 * queue, so the queue outlives its loops.
 */
#include "UOperationQueue.h"

#include <Foundation/Diagnostics.h>
#include <Foundation/NSProcessInfo.h>
#include <Foundation/NSThread.h>

#include <cstdio>

TOBJECT_IMPLEMENT(TOperation)
TOBJECT_IMPLEMENT(TOperationThread)
TOBJECT_IMPLEMENT(TOperationQueue)

TOperation *TOperation::Create(TMethod method, TObject *target) {
  TOperation *operation = Create();
  operation->SetCall(method, target);
  return operation;
}

// The wait gives up the lock while it sleeps. AddOperation also clears the flag of one paused
// worker, so this can return without a Resume.
void TOperationThread::Pause() {
  if (!queue_) return;
  std::unique_lock<std::mutex> lock(queue_->lock_);
  paused_ = true;
  queue_->wake_.wait(lock, [this] { return !paused_; });
}

void TOperationThread::Resume() {
  if (!queue_) return;
  std::lock_guard<std::mutex> lock(queue_->lock_);
  paused_ = false;
  // All workers wait on the same condition, so all are woken and each tests its own flag; waking
  // just one might reach the wrong worker.
  queue_->wake_.notify_all();
}

void TOperationQueue::Initialize() {
  inherited::Initialize();
  operations_ = TObjectArray::Create();
  threads_ = TObjectArray::Create();
  const NSUInteger count = NSProcessInfo::processInfo()->processorCount();
  for (NSUInteger i = 0; i < count; ++i) {
    auto *thread = TOperationThread::Create();
    TInvocation *work = TInvocation::Create(TMethod(&TOperationQueue::HandleProcessQueue), this);
    thread->SetInvocation(work);
    work->Release();
    thread->queue_ = this;
    threads_->AppendValue(thread);
    thread->Release();
  }
  diagnostics::TraceFormat("threads %ld", static_cast<long>(threads_->Count()));
}

void TOperationQueue::Start() {
  TObjectArray *threads = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    diagnostics::TraceFormat("operations %ld", static_cast<long>(operations_->Count()));
    // The loop below runs over a copy, since a worker that has started may already remove itself
    // from threads_.
    threads = TObjectArray::Create(threads_);
  }
  for (void *value : *threads) {
    Retain();  // released by the worker when its loop ends
    static_cast<TOperationThread *>(value)->Start();
  }
  threads->Release();
}

void TOperationQueue::AddOperation(TOperation *operation) {
  if (!operation) return;
  std::lock_guard<std::mutex> lock(lock_);
  operations_->AppendValue(operation);
  for (void *value : *threads_) {
    auto *thread = static_cast<TOperationThread *>(value);
    if (thread->paused_) {
      thread->paused_ = false;
      break;
    }
  }
  wake_.notify_all();
}

// Waiting operations are still run: a worker looks at this flag only when it finds the queue
// empty.
void TOperationQueue::SetReleaseWhenFinished(bool flag) {
  std::lock_guard<std::mutex> lock(lock_);
  releaseWhenFinished_ = flag;
  wake_.notify_all();
}

TObjectArray *TOperationQueue::GetOperations() {
  std::lock_guard<std::mutex> lock(lock_);
  return TObjectArray::ArrayWithArray(operations_);
}

CFIndex TOperationQueue::GetThreadCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return threads_->Count();
}

void TOperationQueue::HandleProcessQueue() {
  auto *thread = static_cast<TOperationThread *>(TThread::CurrentThread());
  if (!thread) return;
  bool done = false;
  while (!done) {
    TOperation *operation = nullptr;
    {
      std::unique_lock<std::mutex> lock(lock_);
      if (operations_->Count() > 0) {
        operation = static_cast<TOperation *>(operations_->GetFirstValue());
        // Retained before it leaves the array, so that the removal cannot end it.
        operation->Retain();
        operations_->RemoveFirstValue();
      } else if (releaseWhenFinished_) {
        done = true;
      } else {
        // Idle: wait until an operation arrives or the queue may finish.
        thread->paused_ = true;
        wake_.wait(lock, [&] { return !thread->paused_ || operations_->Count() > 0 || releaseWhenFinished_; });
        thread->paused_ = false;
      }
    }
    if (!operation) continue;
    currentOperation_ = operation;
    operation->executing_ = true;
    // Runs outside the lock, so workers can execute at the same time and an operation may add
    // others. It receives the queue as its argument, not one stored with SetArguments.
    operation->Invoke(this);
    // Set before executing_ is cleared, so an operation that has run never reads as neither
    // executing nor finished.
    operation->finished_ = true;
    operation->executing_ = false;
    operation->Release();
    currentOperation_ = nullptr;
    NSMainThreadConditionChanged();
  }
  diagnostics::Trace("* thread is finished");
  {
    std::lock_guard<std::mutex> lock(lock_);
    thread->Retain();  // it is running this loop: it outlives its place in the array
    threads_->RemoveValue(static_cast<const void *>(thread));
  }
  thread->Autorelease();
  // May end the queue, so no member can be used after it.
  Release();  // balances the Retain of Start
}

void TOperationQueue::Deallocate() {
  diagnostics::Trace("dealloc queue");
  TObjectUnit::ReleaseObject(operations_);
  // A thread can outlive the queue; with a null pointer its Pause and Resume return at once.
  for (void *value : *threads_) static_cast<TOperationThread *>(value)->queue_ = nullptr;
  TObjectUnit::ReleaseObject(threads_);
  inherited::Deallocate();
}
