/*
 * Tests tasks that run queued invocation methods on a worker thread and hand their completions to
 * the main thread. A test appends items, asks for them with ProcessQueue, starts the task and
 * waits in NSMainThreadWaitUntil, during which completions can run. The worker and the test share
 * a TTaskTarget, whose log is guarded by a mutex and whose flags are atomic. A task made with
 * Create is ended in a fixed order: cancel, release, then wait on a weak reference until the
 * object is gone.
 */
#include "TTaskUnit.h"

#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "StdoutCapture.h"

namespace {

class TTaskTarget : public TObject {
  TOBJECT_CLASS(TTaskTarget, TObject)
 public:
  std::mutex mutex;
  std::vector<std::string> log;
  std::atomic<bool> running{false};
  std::atomic<bool> finished{false};
  // Needed by Single alone, whose argument does not lead back to its task as the invocation method
  // given to Long does.
  TTask *task = nullptr;

  void Note(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  }
  // Returns a copy taken under the lock, so the caller compares a list that a worker can no longer
  // change.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
  }
  // The suffix records the thread: a bare "work" shows that a worker ran the item, and "done on
  // main" that the completion was moved to the main thread.
  void Item(TTaskInvocationMethod *) { Note(std::string("work") + (NSThread::isMainThread() ? " on main" : "")); }
  void Done(void *) { Note(std::string("done") + (NSThread::isMainThread() ? " on main" : "")); }
  // Works until the task is cancelled, as a long item does.
  void Long(TTaskInvocationMethod *item) {
    Note("long started");
    // Set before the signal, since a waiter that wakes and tests its condition first would find it
    // still false and go on waiting.
    running = true;
    NSMainThreadConditionChanged();
    NSMainThreadWaitUntil([&] { return item->GetTask()->IsCanceling(); });
    Note("long finished");
  }
  // Sets finished as its last act, so a test can tell whether Cancel(true) came back before the
  // method had ended.
  void Single(void *) {
    running = true;
    NSMainThreadConditionChanged();
    NSMainThreadWaitUntil([&] { return task->IsCanceling(); });
    finished = true;
  }
};
TOBJECT_IMPLEMENT(TTaskTarget)

class TTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's shared queues may be left running by tests of their users
    // that ran before in this process: these tests make them anew.
    for (const char *name : {"GenerateFileImage", "TFileGridView.GeneratePreview"})
      if (TTask *left = TTask::FindTask(name)) {
        // Cancel(true) waits for the worker to finish, so the name is given up only once nothing
        // runs under it any more.
        left->Cancel(true);
        TTask::RemoveGlobalTask(name);
      }
    target = TTaskTarget::Create();
  }
  void TearDown() override { target->Release(); }
  // The task may live a little past the caller's Release, so a single check of the weak reference
  // could come too early.
  void WaitGone(TWeak<TTask> &weak) { NSMainThreadWaitUntil([&] { return !weak; }); }

  NSAutoreleasePool pool;
  TTaskTarget *target = nullptr;
};

TEST_F(TTaskTest, ItemsRunInOrderWithCompletionsOnTheMainThread) {
  TTask *task = TTask::Create();
  for (int i = 0; i < 3; ++i) {
    task->AppendQueue(TTaskInvocationMethod::InvokeMethod(&TTaskTarget::Item, &TTaskTarget::Done, target));
    // One call for one appended item. The requests are made before Start and are kept until the
    // worker takes them up.
    task->ProcessQueue();
  }
  task->Start();
  NSThread *thread = task->GetTaskID();
  task->Start();
  EXPECT_EQ(task->GetTaskID(), thread) << "a started task ignores Start";
  NSMainThreadWaitUntil([&] { return !task->IsQueueRunning(); });
  // The strict alternation shows that the worker does not begin the next item until the completion
  // of the one before has run on the main thread.
  EXPECT_EQ(target->Log(), (std::vector<std::string>{"work", "done on main", "work", "done on main", "work",
                                                     "done on main"}));
  // Taken while the test still owns the task; after Release the raw pointer may no longer be used.
  TWeak<TTask> weak = task;
  task->Cancel(true);
  task->Release();
  WaitGone(weak);
}

// A queue cancelled while an item runs: the item ends, its completion reaches
// the main thread even though the main thread is waiting, and the items left
// never run.
TEST_F(TTaskTest, CancellingMidItemStopsAfterTheItemWithoutDeadlock) {
  TTask *task = TTask::Create();
  task->AppendQueue(TTaskInvocationMethod::InvokeMethod(&TTaskTarget::Long, &TTaskTarget::Done, target));
  task->AppendQueue(TTaskInvocationMethod::InvokeMethod(&TTaskTarget::Item, &TTaskTarget::Done, target));
  task->AppendQueue(TTaskInvocationMethod::InvokeMethod(&TTaskTarget::Item, &TTaskTarget::Done, target));
  for (int i = 0; i < 3; ++i) task->ProcessQueue();
  task->Start();
  // Makes sure that the cancel meets an item already running and not a queue that has yet to
  // begin.
  NSMainThreadWaitUntil([&] { return target->running.load(); });
  // Blocks the main thread while Done needs that same thread, so the wait inside has to serve main
  // thread calls, or the two threads would wait for each other.
  task->Cancel(true);
  // Can be read without a further wait: Cancel(true) returned after the completion of the running
  // item. No "work" line appears, so neither of the two later items ran.
  EXPECT_EQ(target->Log(), (std::vector<std::string>{"long started", "long finished", "done on main"}));
  EXPECT_EQ(task->QueueCount(), 0) << "the items left are dropped";
  testing::internal::CaptureStdout();
  task->AppendQueue(TTaskInvocationMethod::InvokeMethod(&TTaskTarget::Item, target));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: the task has been canceled so additional invocation methods can't be added.\n");
  EXPECT_EQ(task->QueueCount(), 0);
  TWeak<TTask> weak = task;
  task->Release();
  // Begins after Release, yet still catches the Deallocate line: the task was alive at this point
  // and was freed once, during the wait.
  TraceCapture trace;
  WaitGone(weak);
  EXPECT_EQ(trace.Text(), "TTask.Deallocate\n");
}

TEST_F(TTaskTest, CancelledItemsAreSkippedWithTheirCompletions) {
  TTask *task = TTask::Create();
  TTaskInvocationMethod *skipped = TTaskInvocationMethod::InvokeMethod(&TTaskTarget::Item, &TTaskTarget::Done, target);
  task->AppendQueue(skipped);
  task->AppendQueue(TTaskInvocationMethod::InvokeMethod(&TTaskTarget::Item, &TTaskTarget::Done, target));
  // Cancels the two items queued so far but not the task, which still accepts and runs the third.
  task->CancelQueue(false);
  task->AppendQueue(TTaskInvocationMethod::InvokeMethod(&TTaskTarget::Item, &TTaskTarget::Done, target));
  // Three requests for three items, although only one of them leaves "work" and "done on main" in
  // the log.
  for (int i = 0; i < 3; ++i) task->ProcessQueue();
  task->Start();
  NSMainThreadWaitUntil([&] { return !task->IsQueueRunning(); });
  EXPECT_TRUE(skipped->IsCanceling());
  EXPECT_EQ(target->Log(), (std::vector<std::string>{"work", "done on main"}));
  TWeak<TTask> weak = task;
  task->Cancel(true);
  task->Release();
  WaitGone(weak);
}

TEST_F(TTaskTest, ASingleActionTaskEndsOnItsOwnAndCancelWaitsForIt) {
  TWeak<TTask> weak;
  {
    // The test does not own this task. The inner pool and the drain after it drop temporary
    // references, which could otherwise keep the task alive and WaitGone waiting.
    NSAutoreleasePool inner;
    weak = TTask::InvokeMethod(&TTaskTarget::Done, target);
  }
  TObjectUnit::DrainAutoreleaseTable();
  WaitGone(weak);  // released on the main thread after its action
  // Done is the action itself here and not a completion, so it runs on the worker and logs no "on
  // main".
  EXPECT_EQ(target->Log(), std::vector<std::string>{"done"});

  TTask *task = TTask::Create(&TTaskTarget::Single, target);
  // Must be set before Start, because Single reads it from the worker.
  target->task = task;
  task->Start();
  NSMainThreadWaitUntil([&] { return target->running.load(); });
  task->Cancel(true);
  EXPECT_TRUE(target->finished) << "Cancel(wait) returns once the worker has finished";
  weak = task;
  task->Release();
  WaitGone(weak);
}

TEST_F(TTaskTest, GlobalTasksAreUniqueByName) {
  TTask *task = TTask::AddGlobalTask("TFileGridView.GeneratePreview");
  EXPECT_EQ(TTask::FindTask("TFileGridView.GeneratePreview"), task);
  try {
    TTask::AddGlobalTask("TFileGridView.GeneratePreview");
    // Reached only if the second registration went through, which would otherwise pass unnoticed.
    FAIL();
  } catch (const TObjectException &e) {
    EXPECT_STREQ(e.what(), "The global task TFileGridView.GeneratePreview already exists.");
  }
  task->AppendQueue(TTaskInvocationMethod::InvokeMethod(&TTaskTarget::Item, target));
  // Start is not called in this test, yet with an item queued the task counts as running. Taking
  // it off the list of global tasks turns the answer back to false.
  EXPECT_TRUE(TTask::IsTaskRunning());
  TTask::RemoveGlobalTask("TFileGridView.GeneratePreview");
  EXPECT_EQ(TTask::FindTask("TFileGridView.GeneratePreview"), nullptr);
  EXPECT_FALSE(TTask::IsTaskRunning());
}

// The thumbnail queues of the grid and of the desktop are asked for by name
// on every request: the first request makes and starts the task, the later
// ones share it.
TEST_F(TTaskTest, AStartedGlobalTaskIsMadeOnFirstUseAndSharedByName) {
  TTask *task = TTask::StartedGlobalTask("GenerateFileImage");
  ASSERT_NE(task, nullptr);
  EXPECT_NE(task->GetTaskID(), nullptr) << "started";
  EXPECT_EQ(TTask::FindTask("GenerateFileImage"), task);
  EXPECT_EQ(TTask::StartedGlobalTask("GenerateFileImage"), task);
  TTask *other = TTask::StartedGlobalTask("TFileGridView.GeneratePreview");
  EXPECT_NE(other, task);

  task->AppendQueue(TTaskInvocationMethod::InvokeMethod(&TTaskTarget::Item, &TTaskTarget::Done, target));
  task->ProcessQueue();
  NSMainThreadWaitUntil([&] { return !task->IsQueueRunning(); });
  EXPECT_EQ(target->Log(), (std::vector<std::string>{"work", "done on main"}));

  for (const char *name : {"GenerateFileImage", "TFileGridView.GeneratePreview"}) {
    // FindTask gives the test no reference to release: RemoveGlobalTask lets the task go, so the
    // weak reference is taken before that call.
    TWeak<TTask> weak = TTask::FindTask(name);
    weak->Cancel(true);
    TTask::RemoveGlobalTask(name);
    testing::internal::CaptureStdout();
    WaitGone(weak);
    testing::internal::GetCapturedStdout();
  }
}

TEST_F(TTaskTest, MessagesFromWorkersAreShownOnTheMainThread) {
  testing::internal::CaptureStderr();
  NSThread *worker = new NSThread([] { TTask::ThreadSafeMessage("from a worker"); });
  worker->start();
  // Without this wait the captured text could be read before the worker has sent its message.
  worker->waitUntilFinished();
  worker->release();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("from a worker"), std::string::npos);
}

}  // namespace
