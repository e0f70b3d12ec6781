#pragma once

// Background tasks: work on a thread of its own that hands results back to the
// main thread synchronously. A task runs its action once, or serves a queue of
// work items whose completions run on the main thread in order. Tasks can be
// registered under a name as global tasks.
//
// Stopping is cooperative: a cancelled or terminated task ends after the item
// it is running. A thread that waits for a task serves the main-thread calls
// the task makes meanwhile, so a worker blocked on one never deadlocks it.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "TArrayUnit.h"
#include "TDictionaryUnit.h"
#include "TResponderUnit.h"

class NSThread;
class TTask;

// One piece of work of a task's queue.
class TTaskInvocationMethod : public TResponder {
  TOBJECT_CLASS(TTaskInvocationMethod, TResponder)
 public:
  // Autoreleased; the completion method runs on the same target.
  static TTaskInvocationMethod *InvokeMethod(TMethod method, TObject *target);
  static TTaskInvocationMethod *InvokeMethod(TMethod method, TMethod completion, TObject *target);

  // The action with the item as parameter (unless canceled), then the
  // completion on the main thread (unless canceled meanwhile).
  void Run();
  void Cancel() { canceled_ = true; }
  bool IsCanceling() const { return canceled_; }
  TTask *GetTask() const { return task_; }

 private:
  friend class TTask;
  TTask *task_ = nullptr;  // not owned
  ResponderActionInfo completion_;
  std::atomic<bool> canceled_{false};
};

class TTask : public TResponder {
  TOBJECT_CLASS(TTask, TResponder)
 public:
  // Single-action tasks: the method on the target (retained when retain-target
  // ownership is on); the completion runs on the same target on the main
  // thread; the parameter defaults to the task itself.
  static TTask *Create(TMethod method, TObject *target);
  static TTask *Create(TMethod method, TMethod completion, TObject *target);
  static TTask *Create(TMethod method, TMethod completion, TObject *target, void *parameter);
  // A task that serves a queue.
  using TObject::Create;
  // Created, started and autoreleased.
  static TTask *InvokeMethod(TMethod method, TObject *target);
  static TTask *InvokeMethod(TMethod method, TMethod completion, TObject *target);
  static TTask *InvokeMethod(TMethod method, TMethod completion, TObject *target, void *parameter);

  // Starts the thread (once); the task holds itself until its work has ended.
  virtual void Start();
  // Terminate, then let go of the reference Start took (once, whoever is first).
  virtual void Stop();
  // Work to do after the action, on the task's thread.
  virtual void Run() {}
  // Asks the task to stop after its current item; final.
  void Terminate();
  void ReleaseTask() { Release(); }
  void SetWeight(uint32_t weight) { weight_ = weight; }
  uint32_t GetWeight() const { return weight_; }
  // The task's thread, nil until started.
  NSThread *GetTaskID() const { return thread_; }
  static TTask *CurrentTaskID();
  static void DelayUntil(uint32_t ticks);
  static void SetRetainTargetOwnership(bool flag);
  static bool GetRetainTargetOwnership();

  // Queue.
  void AppendQueue(TTaskInvocationMethod *item);
  // Lets the worker take one more item.
  void ProcessQueue();
  bool IsQueueRunning();
  CFIndex QueueCount();
  void CancelQueue(bool wait);
  void Cancel(bool wait);
  bool IsCanceling() const { return canceling_; }
  bool IsTerminated() const { return terminated_; }
  // Waits until the queue is empty or the worker has stopped (then the items
  // left are dropped without running); see the class comment.
  void ClearQueueAndWait();

  // Runs the action on the main thread and returns when it has run.
  static void CallRemote(const ResponderActionInfo &info);
  static void CallRemote(const ShortString &methodName, TObject *target, void *parameter);
  static void CallRemote(TMethod method, TObject *target, void *parameter);

  // Global tasks (main thread). Adding a taken name throws TObjectException
  // "The global task <name> already exists.".
  static TTask *AddGlobalTask(const ShortString &name);
  static TTask *AddGlobalTask(const ShortString &name, TTask *task);
  static void RemoveGlobalTask(const ShortString &name);
  static TTask *FindTask(const ShortString &name);
  // The global task of the name, added and started on first use: a queue
  // shared by every caller that asks for it by the same name.
  static TTask *StartedGlobalTask(const ShortString &name);
  static bool IsTaskRunning();
  // Cancels what waits in every global task's queue and waits for the items
  // in hand: the image readers they use must be idle when the program ends.
  static void CancelGlobalQueues();

  // Shows a message on the main thread from any thread and waits until it has been shown.
  static void ThreadSafeMessage(const ShortString &message);

  void Initialize() override;
  void Deallocate() override;

 private:
  static void Entry(TTask *task);
  void QueueLoop();
  bool WorkerStopped() const { return !started_ || stopped_; }
  void ReleaseStartReference();
  void Wake();

  NSThread *thread_ = nullptr;  // owned
  uint32_t weight_ = 0;
  ResponderActionInfo completion_;
  std::atomic<bool> terminated_{false};
  TObjectArray *queue_ = nullptr;  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable requested_;
  int requests_ = 0;  // guarded by mutex_
  std::atomic<bool> canceling_{false};
  bool singleAction_ = false;
  void *parameter_ = nullptr;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> holdsStartReference_{false};
};

// A message shown on the main thread.
// Lets go of the object on the main thread: at once when called there, else
// from the main thread's call queue. For work items that hold objects which
// must not die on a worker.
void ReleaseObjectOnMainThread(TObject *object);

namespace TThreadSafeMessage {
void messageAfterDelay(const ShortString &message, double delay);
void showMessage(const ShortString &message);
}  // namespace TThreadSafeMessage
