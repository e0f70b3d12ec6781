#pragma once

// A queue of operations served by one worker thread per processor.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "TArrayUnit.h"
#include "UInvocation.h"
#include "UThread.h"

class TOperation : public TInvocation {
  TOBJECT_CLASS(TOperation, TInvocation)
 public:
  static TOperation *Create(TMethod method, TObject *target);
  using TInvocation::Create;
  // The queue does not test the flag: the operation's own code does.
  void Cancel() { cancelled_ = true; }
  bool IsCancelled() const { return cancelled_; }
  bool IsExecuting() const { return executing_; }
  bool IsFinished() const { return finished_; }

 private:
  friend class TOperationQueue;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
};

class TOperationQueue;

class TOperationThread : public TThread {
  TOBJECT_CLASS(TOperationThread, TThread)
 public:
  // Waits (on the calling thread, which is this worker) until Resume.
  void Pause();
  void Resume();
  bool IsPaused() const { return paused_; }

 private:
  friend class TOperationQueue;
  TOperationQueue *queue_ = nullptr;  // not retained
  std::atomic<bool> paused_{false};
};

class TOperationQueue : public TObject {
  TOBJECT_CLASS(TOperationQueue, TObject)
 public:
  void Start();
  // Appends under the lock and wakes a paused worker.
  void AddOperation(TOperation *operation);
  void SetReleaseWhenFinished(bool flag);
  // Autoreleased snapshot of the waiting operations.
  TObjectArray *GetOperations();
  TOperation *GetCurrentOperation() const { return currentOperation_; }
  CFIndex GetThreadCount();

  // The loop each worker runs (on its TOperationThread).
  void HandleProcessQueue();

  void Initialize() override;
  void Deallocate() override;

 private:
  friend class TOperationThread;
  TObjectArray *operations_ = nullptr;
  TObjectArray *threads_ = nullptr;
  bool releaseWhenFinished_ = false;
  std::atomic<TOperation *> currentOperation_{nullptr};
  std::mutex lock_;
  std::condition_variable wake_;
};
