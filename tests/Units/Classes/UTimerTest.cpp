/*
 * Checks timers that call a target's method through a run loop: single, repeating, cancelled and
 * on a worker thread. The fixture makes the clock virtual, so a test moves time itself and then
 * gives the main run loop one pass in which due timers can fire. Weak pointers show when a timer
 * has been freed, and the target counts its calls. The worker test stands outside the fixture and
 * uses the worker's own run loop.
 */
#include "UTimer.h"

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "StdoutCapture.h"

namespace {

class TCallTarget : public TObject {
  TOBJECT_CLASS(TCallTarget, TObject)
 public:
  std::atomic<int> calls{0};
  std::atomic<int> repeats{0};
  UTimer::TTimer *seenCurrent = nullptr;

  void Call(void *) {
    ++calls;
    seenCurrent = UTimer::TTimer::CurrentTimer();
  }
  // Stops its own repeating timer after the third call.
  void Repeat(void *) {
    if (++repeats == 3) {
      UTimer::TTimer::CurrentTimer()->Invalidate();
      // Ends the loop as well; the worker test looks for its dispatcher once run() has returned.
      NSRunLoop::currentRunLoop()->stop();
    }
  }
};
TOBJECT_IMPLEMENT(TCallTarget)

class UTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    target = TCallTarget::Create();
  }
  void TearDown() override {
    target->Release();
    // The clock is shared by the whole process, so later tests need it back in real time.
    CFClockSetVirtual(false);
  }
  void advance(double seconds) {
    // The clock moves first: a timer is due in the pass below only if its time has already come.
    CFClockAdvance(seconds);
    NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
  }
  TCallTarget *target = nullptr;
};

TEST_F(UTimerTest, AOneShotRunsItsInvocationOnceAndEnds) {
  TWeak<UTimer::TTimer> weak;
  {
    NSAutoreleasePool pool;
    UTimer::TTimer *timer = UTimer::TTimer::InvokeMethod(0.5, &TCallTarget::Call, target);
    weak = timer;
    TObjectUnit::DrainAutoreleaseTable();  // the creator's reference goes
    EXPECT_TRUE(timer->IsValid());
    advance(0.5);
    EXPECT_EQ(target->calls.load(), 1);
    EXPECT_EQ(target->seenCurrent, timer) << "CurrentTimer inside its own invocation";
  }
  EXPECT_EQ(weak.Get(), nullptr) << "freed after firing";
  EXPECT_EQ(UTimer::TTimer::CurrentTimer(), nullptr);
  advance(5);
  EXPECT_EQ(target->calls.load(), 1);
}

TEST_F(UTimerTest, CancellingAndReschedulingLeavesOnePendingCall) {
  NSAutoreleasePool pool;
  // Each round cancels the call the round before scheduled. Four rounds thus leave one call;
  // without the cancelling there would be four.
  for (int change = 0; change < 4; ++change) {
    UTimer::TTimer::CancelPreviousInvocationsWithTarget(target);
    UTimer::InvokeMethodAfterDelay(target, 0.0, &TCallTarget::Call);
  }
  TObjectUnit::DrainAutoreleaseTable();
  advance(0);
  EXPECT_EQ(target->calls.load(), 1);
}

TEST_F(UTimerTest, ARepeatingTimerStopsItselfThroughCurrentTimer) {
  NSAutoreleasePool pool;
  TWeak<UTimer::TTimer> weak = UTimer::TTimer::InvokeMethod(1.0, &TCallTarget::Repeat, target, nullptr, true);
  TObjectUnit::DrainAutoreleaseTable();
  // The third pass invalidates the timer, so the last two passes find nothing to call and the
  // count stays at 3.
  for (int i = 0; i < 5; ++i) advance(1.0);
  EXPECT_EQ(target->repeats.load(), 3);
  EXPECT_EQ(weak.Get(), nullptr);
}

TEST_F(UTimerTest, TheMainDispatcherCannotBeRemoved) {
  try {
    UTimer::TRunLoopDispatcher::removeDispatcherForRunLoop(NSRunLoop::mainRunLoop());
    FAIL();
  } catch (const TObjectException &e) {
    EXPECT_STREQ(e.what(), "Invocation dispatcher for main runloop can not be removed.");
  }
}

// On a worker's run loop, a timer that ends leaves the dispatcher (and the
// other timers) alone until the last one has gone.
TEST(UTimerWorker, AWorkersDispatcherLastsUntilItsLastTimer) {
  TCallTarget *target = TCallTarget::Create();
  std::atomic<bool> removedAtEnd{false};
  TraceCapture trace;
  // The block refers to locals of this test, which is why the worker is waited for before they are
  // read or go away.
  NSThread *worker = new NSThread([&] {
    UTimer::TTimer::InvokeMethod(0.0, &TCallTarget::Call, target);
    UTimer::TTimer::InvokeMethod(0.001, &TCallTarget::Repeat, target, nullptr, true);
    TObjectUnit::DrainAutoreleaseTable();
    NSRunLoop::currentRunLoop()->run();
    removedAtEnd = UTimer::TRunLoopDispatcher::existingDispatcherForRunLoop(NSRunLoop::currentRunLoop()) == nullptr;
  });
  worker->start();
  worker->waitUntilFinished();
  worker->release();
  // Two timers end, yet the exact text allows the message just once.
  EXPECT_EQ(trace.Text(), "removed dispatcher for thread\n");
  EXPECT_EQ(target->calls.load(), 1);
  EXPECT_EQ(target->repeats.load(), 3) << "the repeating timer outlived the one-shot";
  EXPECT_TRUE(removedAtEnd);
  target->Release();
}

}  // namespace
