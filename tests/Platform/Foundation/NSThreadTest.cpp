/*
 * Checks NSThread and the calls that pass work to the main thread, along with the process
 * information. The tests start a worker, wait for it and then compare what it recorded. Values
 * shared with a worker are either atomic or read only after waitUntilFinished, and that wait keeps
 * serving calls meant for the main thread.
 */
#include <Foundation/Foundation.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

class NSThreadTest : public ::testing::Test {
protected:
  NSAutoreleasePool pool;
};

TEST_F(NSThreadTest, AWorkerIsItsOwnCurrentThreadAndHoldsItself) {
  // The worker writes these while the main thread may be running, hence the atomics. The initial
  // values are the opposite of what is expected, so a block that never ran fails the test.
  std::atomic<NSThread *> seen{nullptr};
  std::atomic<bool> onMain{true};
  NSThread *thread = new NSThread([&] {
    seen = NSThread::currentThread();
    onMain = NSThread::isMainThread();
  });
  // This second reference keeps the object usable for the checks below, after the first one is
  // given up and the thread has ended.
  thread->retain();
  thread->start();
  thread->release();  // the running thread still holds it
  thread->waitUntilFinished();
  EXPECT_EQ(seen.load(), thread);
  EXPECT_FALSE(onMain);
  EXPECT_TRUE(thread->isFinished());
  EXPECT_FALSE(thread->isExecuting());
  EXPECT_TRUE(NSThread::isMainThread());
  EXPECT_EQ(NSThread::currentThread(), NSThread::mainThread());
  thread->release();
}

// A worker below the default priority runs as a batch thread, which never
// preempts the interface's thread at wake-up; the change is its own, and it
// can go back.
TEST_F(NSThreadTest, ALowerPriorityMakesOnlyTheCallingThreadABatchThread) {
  // The initial -1 differs from each expected value, so a field that was never filled in is
  // noticed.
  struct Seen {
    int policy = -1;
    double priority = -1;
  };
  // Plain structs are enough here, because the main thread reads them only after the worker has
  // finished.
  Seen lowered, restored;
  std::atomic<bool> tookLow{false}, tookDefault{false};
  NSThread *thread = new NSThread([&] {
    tookLow = NSThread::setThreadPriority(0.25);
    // Passing 0 asks for the policy of the calling thread, so the same call describes the worker
    // here and the main thread in the last checks.
    lowered = {sched_getscheduler(0), NSThread::threadPriority()};
    tookDefault = NSThread::setThreadPriority(0.5);
    restored = {sched_getscheduler(0), NSThread::threadPriority()};
    NSThread::setThreadPriority(0.1);  // left low: the thread ends so
  });
  thread->retain();
  thread->start();
  thread->waitUntilFinished();
  thread->release();
  EXPECT_TRUE(tookLow);
  EXPECT_EQ(lowered.policy, SCHED_BATCH);
  EXPECT_DOUBLE_EQ(lowered.priority, 0.25);
  EXPECT_TRUE(tookDefault);
  EXPECT_EQ(restored.policy, SCHED_OTHER);
  EXPECT_DOUBLE_EQ(restored.priority, 0.5);
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the main thread keeps its policy";
  EXPECT_DOUBLE_EQ(NSThread::threadPriority(), 0.5);
}

TEST_F(NSThreadTest, AWorkerAutoreleasesIntoItsOwnPool) {
  std::atomic<bool> died{false};
  // The destructor raises a flag outside the object, which can still be read after the object is
  // gone.
  struct Mortal : NSObject {
    std::atomic<bool> *died;
    explicit Mortal(std::atomic<bool> *d) : died(d) {}
    ~Mortal() override { *died = true; }
  };
  const NSUInteger before = NSAutoreleasePool::pendingObjectCount();
  // The pool takes over the only reference, so the object dies exactly when the worker's pool
  // drains.
  NSThread *thread = new NSThread([&] { (new Mortal(&died))->autorelease(); });
  thread->start();
  thread->waitUntilFinished();
  thread->release();
  EXPECT_TRUE(died) << "the thread's pool drained when its work ended";
  // An unchanged count shows that the object was never put into the main thread's pool.
  EXPECT_EQ(NSAutoreleasePool::pendingObjectCount(), before);
}

// The worker hands its result back with a blocking main-thread call while the
// main thread is itself waiting for the worker: the wait serves the call.
TEST_F(NSThreadTest, ABlockingMainThreadCallIsServedWhileTheMainThreadWaits) {
  // Two threads append to this vector without a lock. That works because the blocking call returns
  // only after its block has run, so the worker's own entry comes strictly second.
  std::vector<std::string> log;
  std::atomic<bool> ranOnMain{false};
  NSThread *worker = new NSThread([&] {
    NSPerformOnMainThread(
        [&] {
          ranOnMain = NSThread::isMainThread();
          log.push_back("result");
        },
        true);
    log.push_back("worker done");
  });
  worker->start();
  // Cancelling only marks the thread. The block never asks for the mark, and the log shows that it
  // runs to its end.
  worker->cancel();
  worker->waitUntilFinished();
  EXPECT_TRUE(worker->isCancelled());
  worker->release();
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(log, (std::vector<std::string>{"result", "worker done"}));
}

TEST_F(NSThreadTest, QueuedCallsRunInALaterTurnInOrder) {
  std::vector<int> order;
  NSPerformOnMainThread([&] { order.push_back(1); }, false);
  NSPerformOnMainThread([&] { order.push_back(2); }, false);
  EXPECT_TRUE(order.empty()) << "not waiting: queued even on the main thread";
  // This call is made last but does its work first, because it does not queue behind the two
  // waiting calls. That is why 0 leads the final order.
  NSPerformOnMainThread([&] { order.push_back(0); }, true);
  EXPECT_EQ(order, std::vector<int>{0}) << "waiting on the main thread: runs at once";
  QEventLoop loop;
  // The zero timer ends the loop again, so the test gives the queued calls a short run of the
  // event loop and does not hang.
  QTimer::singleShot(0, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(NSThreadTest, WaitingForConditionsWakesOnChange) {
  std::atomic<int> stage{0};
  NSThread::detachNewThreadWithBlock([&] {
    stage = 1;
    // The change must be stored before it is announced; otherwise the waiting thread could test
    // the old value and go back to sleep.
    NSMainThreadConditionChanged();
  });
  NSMainThreadWaitUntil([&] { return stage.load() == 1; });
  EXPECT_EQ(stage.load(), 1);
}

// This test does not use the fixture, so it brings its own pool.
TEST(NSProcessInfo, DescribesThisProcess) {
  NSAutoreleasePool pool;
  NSProcessInfo *info = NSProcessInfo::processInfo();
  EXPECT_EQ(info->processIdentifier(), static_cast<int>(getpid()));
  EXPECT_GE(info->arguments()->count(), 1u);
  // The first argument is the program's path, so the check depends on the test binary's name.
  EXPECT_TRUE(static_cast<NSString *>(info->arguments()->firstObject())->hasSuffix(NSSTR("PlatformTests")));
  EXPECT_TRUE(static_cast<NSString *>(info->environment()->objectForKey(NSSTR("HOME")))
                  ->isEqualToString(NSString::stringWithUTF8String(getenv("HOME"))));
  EXPECT_GE(info->processorCount(), 1u);
  // Each call makes a new string, so a caller that needs the same one twice has to keep it.
  EXPECT_FALSE(info->globallyUniqueString()->isEqualToString(info->globallyUniqueString()));
}

}  // namespace
