/*
 * Checks NSTimer and the run loop modes without real waiting. A test schedules timers, moves the
 * virtual clock forward and then makes a pass over the main run loop, which fires what has become
 * due. Moving the clock alone fires nothing, so each advance needs a pass after it. Two tests go
 * further and run nested Qt event loops or a worker's own run loop.
 */
#include <Foundation/Foundation.h>

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every test runs on the virtual clock: it moves time by hand, then lets the
// main run loop pass (limitDateForMode fires what is due).
class NSTimerTest : public ::testing::Test {
protected:
  void SetUp() override { CFClockSetVirtual(true); }
  void TearDown() override {
    // The blocks refer to locals of a test body that has already returned, so no timer may fire
    // after this point. The fixture's pool has not drained yet, since members are destroyed only
    // after TearDown. Invalidating a timer that has already ended is harmless.
    for (NSTimer *timer : made) timer->invalidate();
    CFClockSetVirtual(false);
  }
  void pass() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }
  // Timers made here are recorded for TearDown. A test that calls NSTimer directly has to see to
  // the timer's end itself.
  NSTimer *schedule(NSTimeInterval interval, bool repeats, NSTimer::Block block) {
    NSTimer *timer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(interval, repeats, std::move(block));
    made.push_back(timer);
    return timer;
  }

  NSAutoreleasePool pool;
  std::vector<NSTimer *> made;
};

TEST_F(NSTimerTest, AOneShotFiresOnceAtItsDate) {
  int fired = 0;
  NSTimer *timer = schedule(1.0, false, [&](NSTimer *) { ++fired; });
  // A one-shot is let go once it has fired, and the test still asks it for isValid afterwards.
  timer->retain();
  // The two steps add up to the interval: nothing fires just before the date, and the timer fires
  // once the date is reached.
  CFClockAdvance(0.999);
  pass();
  EXPECT_EQ(fired, 0);
  CFClockAdvance(0.001);
  pass();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer->isValid());
  CFClockAdvance(5);
  pass();
  EXPECT_EQ(fired, 1);
  timer->release();
}

TEST_F(NSTimerTest, ARepeatingTimerKeepsItsRhythmAfterFallingBehind) {
  std::vector<double> firedAt;
  // Times are taken relative to the start, so the expected values do not depend on where the
  // virtual clock stands.
  const double start = CFClockGetAbsoluteTime();
  NSTimer *timer = schedule(1.0, true, [&](NSTimer *) { firedAt.push_back(CFClockGetAbsoluteTime() - start); });
  CFClockAdvance(1);
  pass();
  CFClockAdvance(3.5);  // missed the dates 2, 3 and 4
  pass();
  EXPECT_EQ(firedAt, (std::vector<double>{1.0, 4.5})) << "a late timer fires once";
  // The next date is the first one after 4.5 on the original grid 1, 2, 3, 4, 5. Counting from the
  // late firing would give 5.5.
  EXPECT_DOUBLE_EQ(timer->fireDate()->timeIntervalSinceReferenceDate() - start, 5.0) << "back on its schedule";
  EXPECT_DOUBLE_EQ(timer->timeInterval(), 1.0);
}

TEST_F(NSTimerTest, ATimerRescheduledToAPastDateFiresAtTheNextPass) {
  int fired = 0;
  NSTimer *timer = schedule(10.0, true, [&](NSTimer *) { ++fired; });
  CFClockAdvance(2);
  // The clock stands at 2, so the new date is 1. The timer fires once, and its next date is 1 + 10
  // = 11, which is 9 seconds from now.
  timer->setFireDate(NSDate::dateWithTimeIntervalSinceNow(-1));
  pass();
  EXPECT_EQ(fired, 1);
  EXPECT_NEAR(timer->fireDate()->timeIntervalSinceNow(), 9.0, 1e-9) << "then goes on at its interval";
  // A date equal to the present moment already counts as due.
  timer->setFireDate(NSDate::dateWithTimeIntervalSinceNow(0));
  pass();
  EXPECT_EQ(fired, 2);
}

TEST_F(NSTimerTest, AnActionCanInvalidateTimersOfTheSamePass) {
  std::vector<std::string> fired;
  // Declared before the first timer because that timer's block captures it by reference; it is
  // assigned before any pass can run the block.
  NSTimer *second = nullptr;
  schedule(1.0, false, [&](NSTimer *) {
    fired.push_back("first");
    second->invalidate();
  });
  second = schedule(1.0, false, [&](NSTimer *) { fired.push_back("second"); });
  NSTimer *self = schedule(1.0, true, [&](NSTimer *t) {
    fired.push_back("self");
    t->invalidate();
  });
  // All three timers are due in this one pass and run in the order they were scheduled. The second
  // is invalidated before its turn and is skipped. The repeating one ends itself, so it appears
  // once although three intervals have passed.
  CFClockAdvance(3);
  pass();
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "self"}));
  EXPECT_FALSE(self->isValid());
}

TEST_F(NSTimerTest, FireRunsTheActionNowAndEndsOnlyAOneShot) {
  int oneShot = 0, repeating = 0;
  NSTimer *once = schedule(5, false, [&](NSTimer *) { ++oneShot; });
  NSTimer *again = schedule(5, true, [&](NSTimer *) { ++repeating; });
  once->retain();
  once->fire();
  // Firing by hand does not move a repeating timer's schedule: the next date is still 5 seconds
  // away.
  again->fire();
  EXPECT_EQ(oneShot, 1);
  EXPECT_EQ(repeating, 1);
  EXPECT_FALSE(once->isValid());
  EXPECT_TRUE(again->isValid());
  EXPECT_NEAR(again->fireDate()->timeIntervalSinceNow(), 5, 1e-9);
  once->release();
}

struct TimerTarget : NSObject {
  int fired = 0;
  void tick(NSTimer *) { ++fired; }
};

TEST_F(NSTimerTest, TheTimerHoldsItsTargetUntilInvalidated) {
  TimerTarget *target = new TimerTarget();
  NSTimer *timer = NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(1.0, target, &TimerTarget::tick,
                                                                                      nullptr, true);
  // One reference is the test's own and one the timer's. Invalidating gives the timer's back, and
  // only then does the count return to 1.
  EXPECT_EQ(target->retainCount(), 2u);
  CFClockAdvance(1);
  pass();
  EXPECT_EQ(target->fired, 1);
  timer->invalidate();
  EXPECT_EQ(target->retainCount(), 1u);
  target->release();
}

TEST_F(NSTimerTest, DefaultModeTimersHoldWhileANestedLoopRuns) {
  std::vector<std::string> fired;
  // Not made with schedule, because that would put the timer into the default mode; this one has
  // to run in the common modes.
  NSTimer *common = NSTimer::timerWithTimeIntervalRepeatsBlock(1.0, false, [&](NSTimer *) {
    fired.push_back(std::string("common in ") + NSRunLoop::mainRunLoop()->currentMode()->UTF8String());
  });
  NSRunLoop::mainRunLoop()->addTimerForMode(common, NSRunLoopCommonModes);
  schedule(1.0, false, [&](NSTimer *) {
    fired.push_back(std::string("default in ") + NSRunLoop::mainRunLoop()->currentMode()->UTF8String());
  });

  QEventLoop outer;
  bool nestedRan = false;
  QTimer::singleShot(0, [&] {
    // A menu's loop: the clock passes both dates while it runs.
    QEventLoop menu;
    CFClockAdvance(2);
    // The dispatcher sends this signal when it has nothing left to do and is about to sleep. By
    // then the menu's loop has had its chance to fire both timers, so the loop can be closed
    // without a real delay.
    auto connection = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                       [&] {
                                         // Level 1 is the outer loop and level 2 the menu's, so a
                                         // signal sent while only the outer loop runs is ignored.
                                         if (QThread::currentThread()->loopLevel() < 2) return;
                                         nestedRan = true;
                                         menu.quit();
                                       });
    menu.exec();
    // The handler refers to the menu's loop, which is destroyed at the end of this block, so the
    // connection must go first.
    QObject::disconnect(connection);
    fired.push_back("menu closed");
    QTimer::singleShot(0, &outer, &QEventLoop::quit);
  });
  outer.exec();
  pass();
  EXPECT_TRUE(nestedRan);
  // The common timer fired while the menu was open. The default one was due just as early but had
  // to wait until the menu had closed.
  EXPECT_EQ(fired, (std::vector<std::string>{"common in NSEventTrackingRunLoopMode", "menu closed",
                                             "default in kCFRunLoopDefaultMode"}));
}

TEST_F(NSTimerTest, APushedModeRunsOnlyItsTimers) {
  int modal = 0, normal = 0;
  NSTimer *panel = NSTimer::timerWithTimeIntervalRepeatsBlock(1.0, false, [&](NSTimer *) { ++modal; });
  NSRunLoop::mainRunLoop()->addTimerForMode(panel, NSModalPanelRunLoopMode);
  schedule(1.0, false, [&](NSTimer *) { ++normal; });
  CFClockAdvance(1);
  // The pushed mode becomes the current one, so the pass below serves only the panel's timer. The
  // other timer is due too, but it stays pending until the mode is popped and a default pass runs.
  NSRunLoop::mainRunLoop()->pushMode(NSModalPanelRunLoopMode);
  NSRunLoop::mainRunLoop()->limitDateForMode(NSRunLoop::mainRunLoop()->currentMode());
  NSRunLoop::mainRunLoop()->popMode();
  EXPECT_EQ(modal, 1);
  EXPECT_EQ(normal, 0);
  pass();
  EXPECT_EQ(normal, 1);
}

TEST_F(NSTimerTest, AWorkerThreadRunsItsOwnLoop) {
  std::atomic<bool> firedOnWorker{false};
  NSThread *worker = new NSThread([&] {
    NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0, false, [&](NSTimer *) {
      firedOnWorker = !NSThread::isMainThread();
      // Stopping the loop lets run return and the worker's block end. Without it,
      // waitUntilFinished would wait forever.
      NSRunLoop::currentRunLoop()->stop();
    });
    NSRunLoop::currentRunLoop()->run();
  });
  worker->start();
  worker->waitUntilFinished();
  worker->release();
  EXPECT_TRUE(firedOnWorker);
}

TEST_F(NSTimerTest, PerformAfterDelayRunsOnce) {
  int calls = 0;
  NSPerformAfterDelay([&] { ++calls; }, 0.5);
  pass();
  EXPECT_EQ(calls, 0);
  CFClockAdvance(0.5);
  pass();
  // The second pass shows that the call is not repeated.
  pass();
  EXPECT_EQ(calls, 1);
}

}  // namespace
