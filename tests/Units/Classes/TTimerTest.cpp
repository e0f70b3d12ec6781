/*
 * Tests timers on a virtual clock that is moved by hand, so firing times can be checked without
 * real waiting. The fixture's advance moves the clock and then makes a pass of the main run loop,
 * in which due timers call TTimerTarget; it records the time and the argument of each call. The
 * helper times turns the recorded moments into seconds since the start of the test. Whoever calls
 * Create owns the timer and releases it, while timers from InvokeMethod and InvokeOnce are not
 * released by the tests.
 */
#include "TTimerUnit.h"

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/Foundation.h>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolboxAll.h"

namespace {

class TTimerTarget : public TObject {
  TOBJECT_CLASS(TTimerTarget, TObject)
 public:
  std::vector<double> firedAt;
  std::vector<void *> arguments;
  TTimer *pending = nullptr;  // the debounce variable

  void Tick(void *argument) {
    firedAt.push_back(CFClockGetAbsoluteTime());
    arguments.push_back(argument);
  }
  // Leaves pending null, so that a later InvokeOnce makes a new timer and does not touch one that
  // has already fired and been freed.
  void Save(void *argument) {
    pending = nullptr;  // the action clears the variable first
    Tick(argument);
  }
};
TOBJECT_IMPLEMENT(TTimerTarget)

// Timers run on the virtual clock: a test moves time, then lets the main
// run loop pass in the default mode.
class TTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Switched on before start is read, so that start and the firing times come from the same
    // clock.
    CFClockSetVirtual(true);
    start = CFClockGetAbsoluteTime();
    target = TTimerTarget::Create();
  }
  void TearDown() override {
    target->Release();
    // The clock setting is shared by the whole process and has to be put back for the tests that
    // follow.
    CFClockSetVirtual(false);
  }
  // With 0 the clock stands still and the pass fires only what is already due.
  void advance(double seconds) {
    CFClockAdvance(seconds);
    NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
  }
  std::vector<double> times() const {
    std::vector<double> out;
    for (double t : target->firedAt) out.push_back(t - start);
    return out;
  }

  NSAutoreleasePool pool;
  double start = 0;
  TTimerTarget *target = nullptr;
};

TEST_F(TTimerTest, InvokeOnceFiresOnceAfterTheLastRequest) {
  for (int call = 0; call < 3; ++call) {
    // Requests come at 0, 0.4 and 0.8, and each one puts the firing off to a second later, at last
    // to 1.8. After the loop the clock reads 1.2; 0.5 more makes 1.7, still too early, and another
    // 0.1 reaches 1.8.
    TTimer::InvokeOnce(target->pending, 1.0, &TTimerTarget::Save, target);
    advance(0.4);
  }
  EXPECT_TRUE(target->firedAt.empty());
  advance(0.5);
  EXPECT_TRUE(target->firedAt.empty());
  advance(0.1);
  ASSERT_EQ(times().size(), 1u);
  EXPECT_NEAR(times()[0], 1.8, 1e-6) << "one second after the third request";
  EXPECT_EQ(target->pending, nullptr);
  advance(5);
  EXPECT_EQ(times().size(), 1u);
}

TEST_F(TTimerTest, AOneShotIsFreedAfterItFiresAndPassesItself) {
  TTimer *timer = TTimer::InvokeMethod(0.5, &TTimerTarget::Tick, target);
  TWeak<TTimer> weak = timer;
  advance(0.5);
  ASSERT_EQ(target->arguments.size(), 1u);
  EXPECT_EQ(target->arguments[0], static_cast<TObject *>(timer)) << "nil parameters: the timer passes itself";
  EXPECT_EQ(weak.Get(), nullptr) << "removed and freed";

  int parameter = 0;
  TTimer::InvokeMethod(0.5, &TTimerTarget::Tick, target, &parameter);
  advance(0.5);
  EXPECT_EQ(target->arguments.back(), &parameter);
}

TEST_F(TTimerTest, ACreatedTimerSurvivesItsOneShotAndCanBeInstalledAgain) {
  // The start delay is 1.0, and the interval of 0.0 makes it a one-shot. The test holds its own
  // reference, so the timer outlives its firing and must be released at the end.
  TTimer *timer = TTimer::Create(1.0, 0.0, TMethod(&TTimerTarget::Tick), target, nullptr);
  timer->Install();
  testing::internal::CaptureStdout();
  timer->Install();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Attempted to re-install timer.\n");
  advance(1);
  EXPECT_EQ(times().size(), 1u);
  // Firing has already uninstalled the one-shot, which is why Remove only warns and Install is
  // accepted again.
  EXPECT_FALSE(timer->IsValid());
  EXPECT_EQ(timer->GetRetainCount(), 1);
  testing::internal::CaptureStdout();
  timer->Remove();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Attempted to remove an uninstalled timer.\n");
  timer->Install();
  advance(1);
  EXPECT_EQ(times().size(), 2u);
  timer->Release();
}

TEST_F(TTimerTest, RepeatingTimersPauseResumeAndReset) {
  TTimer *timer = TTimer::InvokeMethod(2.0, 1.0, TMethod(&TTimerTarget::Tick), target);
  advance(2);
  EXPECT_TRUE(timer->GetFiredFirstTime());
  advance(1);
  // The flag is set by the first firing and cleared by the second, so it can tell the two apart.
  EXPECT_FALSE(timer->GetFiredFirstTime()) << "fired twice";
  EXPECT_EQ(times(), (std::vector<double>{2, 3}));
  advance(0.25);
  timer->Pause();  // due at the next pass, then at its interval
  advance(0);
  EXPECT_EQ(times().size(), 3u);
  advance(1);
  EXPECT_EQ(times().size(), 4u);
  // Makes the timer due at once: the count goes from 4 to 5 although the clock has not moved.
  timer->Resume();
  advance(0);
  EXPECT_EQ(times().size(), 5u);
  TTimer *variable = timer;
  TTimer::Invalidate(variable);
  EXPECT_EQ(variable, nullptr);
  advance(10);
  EXPECT_EQ(times().size(), 5u);
}

TEST_F(TTimerTest, ResetWithoutStartDelayWaitsTheInterval) {
  TTimer *timer = TTimer::Create(0.0, 3.0, TMethod(&TTimerTarget::Tick), target, nullptr);
  timer->Install();
  advance(0);
  EXPECT_EQ(times().size(), 1u) << "no start delay: the first firing is at once";
  advance(2);
  // The firing at 0 left the next one due at 3. Reset at 2 starts the interval again and moves it
  // to 5, so nothing happens at 4.5 and the second firing comes at 5.
  timer->Reset();
  advance(2.5);
  EXPECT_EQ(times().size(), 1u);
  advance(0.5);
  EXPECT_EQ(times().size(), 2u);
  timer->Remove();
  timer->Release();
}

TEST_F(TTimerTest, InvalidateLeavesNilAndUninstalledVariablesAlone) {
  TTimer *none = nullptr;
  TTimer::Invalidate(none);
  EXPECT_EQ(none, nullptr);
  TTimer *idle = TTimer::Create(1.0, 0.0, TMethod(&TTimerTarget::Tick), target, nullptr);
  TTimer *variable = idle;
  // The timer was never installed, so the variable is not cleared and the test must still release
  // what it made.
  TTimer::Invalidate(variable);
  EXPECT_EQ(variable, idle);
  idle->Release();
  ResponderActionInfo none2 = TResponder::DefaultAction();
  EXPECT_EQ(TTimer::InvokeAction(1.0, none2), nullptr);
}

TEST_F(TTimerTest, ElapsedTimeSurvivesTheClockWrap) {
  // Start just before the 32-bit microsecond clock wraps.
  CFClockAdvance((4294967296.0 - ToolboxAll::Microseconds()) / 1e6 - 0.5);
  TTimer *timer = TTimer::InvokeMethod(0.0, 1.0, TMethod(&TTimerTarget::Tick), target);
  advance(0);
  // The clock stands half a second before the wrap, so two seconds carry the counter past
  // 4294967296 to about 1500000; subtracting the raw readings would give a negative time. The
  // clock is moved without a run loop pass, so the timer does not fire again before it is read.
  CFClockAdvance(2.0);
  EXPECT_NEAR(timer->GetElapsedTime(), 2.0, 1e-5);
  TTimer::Invalidate(timer);
}

TEST_F(TTimerTest, TimersHoldWhileAMenuRunsItsOwnLoop) {
  TTimer::InvokeMethod(1.0, &TTimerTarget::Tick, target);
  QEventLoop outer;
  // A value no count here can reach: if the menu's loop never gets to the check, the comparison
  // with 0 fails.
  size_t firedDuringMenu = 99;
  QTimer::singleShot(0, [&] {
    QEventLoop menu;
    CFClockAdvance(2);
    auto connection = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                       [&] {
                                         // Passes over the outer loop at level 1. In the menu's
                                         // loop this signal comes when no events are left to
                                         // handle, so a timer allowed to run there would have
                                         // fired by now.
                                         if (QThread::currentThread()->loopLevel() < 2) return;
                                         firedDuringMenu = target->firedAt.size();
                                         menu.quit();
                                       });
    menu.exec();
    // The dispatcher outlives this lambda, and the connected function refers to menu, which is
    // about to go out of scope.
    QObject::disconnect(connection);
    QTimer::singleShot(0, &outer, &QEventLoop::quit);
  });
  outer.exec();
  // The menu already moved the clock by 2, past the firing due at 1, so a pass without more time
  // is enough.
  advance(0);
  EXPECT_EQ(firedDuringMenu, 0u);
  EXPECT_EQ(target->firedAt.size(), 1u) << "fires once the menu has closed";
}

}  // namespace
