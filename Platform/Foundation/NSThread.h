// Threads on std::thread, and the main-thread call queue through which
// workers hand work back to the main thread.
#pragma once

#include <Foundation/NSObject.h>

#include <atomic>
#include <functional>
#include <memory>

class NSDate;
class NSString;

class NSThread : public NSObject {
public:
  // A thread that runs the body (or, in a subclass, its own main) when started.
  explicit NSThread(std::function<void()> body = {});

  // detachNewThreadSelector:toTarget:withObject: as a callable; the thread
  // starts at once.
  static void detachNewThreadWithBlock(std::function<void()> body);

  static NSThread *currentThread();
  static NSThread *mainThread();
  static bool isMainThread();
  static void sleepForTimeInterval(NSTimeInterval seconds);
  // The calling thread's priority, 0 to 1, 0.5 the default. Below 0.5 the
  // thread does background work: it keeps its share of the processor but
  // never takes it from a thread that is running when it wakes, so a worker
  // that the user interface starts cannot hold up the interface's own
  // drawing. Answers whether the system took the change.
  static bool setThreadPriority(double priority);
  static double threadPriority();
  static void sleepUntilDate(const NSDate *date);

  // Runs main on a new platform thread inside an autorelease pool of its own.
  // The thread holds itself (one retain) until main returns. A second start
  // does nothing. Throws std::system_error when no thread can be made.
  void start();
  // The thread's work; the default runs the body.
  virtual void main();
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }
  bool isExecuting() const { return executing_; }
  bool isFinished() const { return finished_; }
  bool isMainThreadObject() const;

  // Waits until main has returned (at once for a thread never started). On
  // the main thread the main-thread call queue is served meanwhile, so a
  // worker that waits on a main-thread call cannot deadlock the wait.
  void waitUntilFinished();

protected:
  ~NSThread() override;

private:
  static void Trampoline(NSThread *thread);

  std::function<void()> body_;
  std::atomic<bool> started_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancelled_{false};
};

// performSelectorOnMainThread:withObject:waitUntilDone: as a callable. From
// the main thread with wait set, the call runs at once; otherwise it runs in
// a later turn of the main event loop (or while the main thread waits in
// NSMainThreadWaitUntil). With wait set the caller blocks until it has run.
void NSPerformOnMainThread(std::function<void()> call, bool waitUntilDone);

// Blocks until done() answers true. On the main thread it serves the
// main-thread call queue while it waits. Whoever changes what done() reads
// from another thread calls NSMainThreadConditionChanged afterwards.
void NSMainThreadWaitUntil(const std::function<bool()> &done);
// The same for at most that many seconds of real time (whatever clock the
// run loop reads): whether done() answered true.
bool NSMainThreadWaitUntilWithin(const std::function<bool()> &done, double seconds);
void NSMainThreadConditionChanged();

// Runs the calls queued for the main thread now (main thread only). The event
// loop does this by itself; tests that run no loop call it.
void NSMainThreadServeCalls();
