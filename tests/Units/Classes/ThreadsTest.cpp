/*
 * Exercises invocations, threads and operation queues through one target object whose methods
 * write to a log and set atomic marks. A test starts work, waits on the main thread, then compares
 * the log, the state flags and the retain counts, which show who still holds what. The queue is
 * followed to its end through a weak pointer and the text it prints. The fixture makes a fresh
 * target for each test and releases it afterwards, so work that uses it has to end before the test
 * body returns.
 */
#include "UInvocation.h"
#include "UOperationQueue.h"
#include "UThread.h"

#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "StdoutCapture.h"

namespace {

class TWorkTarget : public TObject {
  TOBJECT_CLASS(TWorkTarget, TObject)
 public:
  std::mutex mutex;
  // Guarded by mutex while work runs; the tests compare it without the lock, after the calls have
  // returned or their thread was waited for.
  std::vector<std::string> log;
  std::atomic<int> done{0};
  std::atomic<bool> sawMainThread{false};

  void Note(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  }
  void *Work(void *argument) {
    // A null argument is logged as "nil", because building a std::string from a null pointer is
    // undefined.
    Note(argument ? static_cast<const char *>(argument) : "nil");
    return reinterpret_cast<void *>(intptr_t(7));
  }
  // Runs on a worker: hands its result to the main thread and waits for it.
  void Produce(void *) {
    Note("produce");
    TThread::InvokeMethodOnMainThread(&TWorkTarget::Consume, this, CFSTR("result"));
    // Its place behind the consume line in the log proves that the main-thread call blocked until
    // Consume had returned.
    Note("after consume");
    done = 1;
    // Sent after done is set: a main-thread wait that wakes and looks again has to find the new
    // value.
    NSMainThreadConditionChanged();
  }
  void Consume(void *argument) {
    sawMainThread = TThread::IsMainThread();
    Note(std::string("consume ") + NSString::fromCF(static_cast<CFStringRef>(argument))->UTF8String());
  }
  void Operation(TOperationQueue *) {
    Note("operation");
    ++done;
    NSMainThreadConditionChanged();
  }
};
TOBJECT_IMPLEMENT(TWorkTarget)

void Callback(void *argument) { ++*static_cast<int *>(argument); }

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { target = TWorkTarget::Create(); }
  void TearDown() override { target->Release(); }
  NSAutoreleasePool pool;
  TWorkTarget *target = nullptr;
};

TEST_F(ThreadsTest, InvocationsCallMethodsNamesAndCallbacks) {
  TInvocation *byMethod = TInvocation::Instance(&TWorkTarget::Work, target, const_cast<char *>("stored"));
  EXPECT_EQ(byMethod->Invoke(), reinterpret_cast<void *>(intptr_t(7)));
  EXPECT_EQ(byMethod->GetTarget(), target);
  target->RegisterMethod("work", &TWorkTarget::Work);
  TInvocation::Instance("work", target, nullptr)->Invoke();
  // Nothing is registered under this name, so three invocations leave two log entries.
  TInvocation::Instance("missing", target, nullptr)->Invoke();
  EXPECT_EQ(target->log, (std::vector<std::string>{"stored", "nil"}));
  int calls = 0;
  TInvocation::Instance(Callback, &calls)->Invoke();
  EXPECT_EQ(calls, 1);
}

TEST_F(ThreadsTest, InvocationsHoldTheirArgumentsAsTheirKindSays) {
  TObject *argument = TObject::Create();
  TInvocation *invocation = TInvocation::Create(&TWorkTarget::Work, target);
  invocation->SetArguments(argument, TInvocation::kObjectArgument);
  // One reference from Create and one taken by the invocation; a plain argument would have stayed
  // at 1.
  EXPECT_EQ(argument->GetRetainCount(), 2);
  // Replacing an owned argument lets go of it.
  TObject *next = TObject::Create();
  invocation->SetArguments(next, TInvocation::kObjectArgument);
  EXPECT_EQ(argument->GetRetainCount(), 1);
  // An unknown kind is stored, and the argument stays (still held).
  invocation->SetArguments(argument, 3);
  EXPECT_EQ(invocation->GetArgumentKind(), 3);
  EXPECT_EQ(invocation->GetArguments(), next);
  EXPECT_EQ(next->GetRetainCount(), 2);
  invocation->Release();
  EXPECT_EQ(next->GetRetainCount(), 1);

  CFStringRef text = CFStringCreateWithCString(nullptr, "platform", kCFStringEncodingUTF8);
  invocation = TInvocation::Create(&TWorkTarget::Work, target);
  invocation->SetArguments(const_cast<void *>(static_cast<const void *>(text)), TInvocation::kPlatformObjectArgument);
  EXPECT_EQ(CFGetRetainCount(text), 2);
  invocation->SetArguments(argument);  // plain: not touched
  EXPECT_EQ(CFGetRetainCount(text), 1);
  invocation->Release();
  EXPECT_EQ(argument->GetRetainCount(), 1);
  CFRelease(text);
  argument->Release();
  next->Release();
}

// A worker hands its result back with a blocking main-thread call while the
// main thread is waiting for that worker.
TEST_F(ThreadsTest, AWorkerHandsItsResultToTheWaitingMainThread) {
  EXPECT_EQ(TThread::CurrentThread(), nullptr);
  TThread *thread = TThread::Create(&TWorkTarget::Produce, target);
  thread->Start();
  thread->Start();  // a started thread ignores it
  // Cancelling sets a flag and does not break off the work: Produce never looks at it, the log is
  // complete, and the thread ends both finished and cancelled.
  thread->Cancel();
  // This wait has to serve main-thread calls. If it merely slept, Consume would not run and both
  // threads would wait for each other for good.
  thread->WaitUntilFinished();
  EXPECT_TRUE(thread->IsFinished());
  EXPECT_TRUE(thread->IsCancelled());
  EXPECT_FALSE(thread->IsExecuting());
  EXPECT_TRUE(target->sawMainThread);
  EXPECT_EQ(target->log, (std::vector<std::string>{"produce", "consume result", "after consume"}));
  EXPECT_EQ(thread->GetRetainCount(), 1) << "the running thread let go of it";
  thread->Release();
}

TEST_F(ThreadsTest, TheCurrentThreadIsTheRunningTThread) {
  struct TProbe : TObject {
    std::atomic<TThread *> seen{nullptr};
    void Look(void *) { seen = TThread::CurrentThread(); }
  };
  auto *probe = new TProbe();
  // Made with new instead of Create, so Initialize is called by hand.
  probe->Initialize();
  TThread *thread = TThread::InvokeMethod(&TProbe::Look, probe);
  // Keeps the thread object alive past its end, so that the pointer can still be compared and
  // released.
  thread->Retain();
  thread->WaitUntilFinished();
  EXPECT_EQ(probe->seen.load(), thread);
  thread->Release();
  probe->Release();
}

TEST_F(ThreadsTest, AnOperationQueueServesItsOperationsAndEnds) {
  TraceCapture trace;
  TOperationQueue *queue = TOperationQueue::Create();
  // Read now, because the queue is gone when the output is compared.
  const CFIndex workers = queue->GetThreadCount();
  for (int i = 0; i < 3; ++i) {
    TOperation *operation = TOperation::Create(&TWorkTarget::Operation, target);
    queue->AddOperation(operation);
    operation->Release();
  }
  queue->Start();
  NSMainThreadWaitUntil([&] { return target->done.load() == 3; });
  // Idle workers wait; a new operation wakes one at once.
  TOperation *late = TOperation::Create(&TWorkTarget::Operation, target);
  queue->AddOperation(late);
  NSMainThreadWaitUntil([&] { return late->IsFinished(); });
  EXPECT_EQ(target->done.load(), 4);
  late->Release();
  queue->SetReleaseWhenFinished(true);
  // Taken while the queue is still held; it turns null when the last worker lets go.
  TWeak<TOperationQueue> weakQueue = queue;
  queue->Release();
  // Each worker holds the queue until its loop has ended.
  NSMainThreadWaitUntil([&] { return !weakQueue; });
  const std::string out = trace.Text();
  // A search with rfind from position 0 tests for a prefix. The 3 counts the operations queued
  // before Start, not the late one.
  EXPECT_EQ(out.rfind("threads " + std::to_string(workers) + "\noperations 3\n", 0), 0u) << out;
  size_t finished = 0;
  for (size_t at = out.find("* thread is finished"); at != std::string::npos;
       at = out.find("* thread is finished", at + 1))
    ++finished;
  EXPECT_EQ(finished, static_cast<size_t>(workers));
}

}  // namespace
