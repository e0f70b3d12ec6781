// Watching another process end: a process handle that the event loop hears
// when the process is gone, and the 10-second poll only where the kernel has
// no process handles.

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSProcessExitObserver.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/Testing/NSProcessExitObserverTesting.h>

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that lives until its pipe closes.
struct Child {
  Child() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[1]);
      char c;
      while (read(fds[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(fds[0]);
    lifeline = fds[1];
  }
  ~Child() { End(); }
  void End() {
    if (lifeline >= 0) close(lifeline);
    lifeline = -1;
    if (pid > 0) waitpid(pid, nullptr, 0);
    pid = -1;
  }
  pid_t pid = -1;
  int lifeline = -1;
};

// Runs the event loop until done or about 10 seconds have passed.
template <class Condition>
void RunLoopUntil(Condition done) {
  QTimer guard;
  guard.setSingleShot(true);
  guard.start(10000);
  while (!done() && guard.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

TEST(NSProcessExitObserverTest, TheHandleHearsTheEndOnce) {
  NSAutoreleasePool pool;
  Child child;
  int ended = 0;
  auto *observer = new NSProcessExitObserver(child.pid, [&] { ++ended; });
  ASSERT_TRUE(observer->watchesHandle());
  QCoreApplication::processEvents();
  EXPECT_EQ(ended, 0);
  // Reaped at once: the id is free to name another process, the handle still
  // names the one that ended.
  child.End();
  RunLoopUntil([&] { return ended > 0; });
  EXPECT_EQ(ended, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(ended, 1);
  observer->release();
}

TEST(NSProcessExitObserverTest, AProcessGoneAlreadyIsReportedAtTheNextPass) {
  NSAutoreleasePool pool;
  Child child;
  const pid_t gone = child.pid;
  child.End();
  int ended = 0;
  auto *observer = new NSProcessExitObserver(gone, [&] { ++ended; });
  EXPECT_EQ(ended, 0);
  RunLoopUntil([&] { return ended > 0; });
  EXPECT_EQ(ended, 1);
  observer->release();
}

TEST(NSProcessExitObserverTest, ReleasingTheObserverEndsTheWatch) {
  NSAutoreleasePool pool;
  Child child;
  int ended = 0;
  auto *observer = new NSProcessExitObserver(child.pid, [&] { ++ended; });
  observer->release();
  child.End();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(ended, 0);
}

TEST(NSProcessExitObserverTest, WithoutHandlesTheProcessIsAskedForEveryTenSeconds) {
  NSAutoreleasePool pool;
  CFClockSetVirtual(true);
  NSProcessExitObserverSetHandlesUnavailableForTesting(true);
  Child child;
  int ended = 0;
  auto *observer = new NSProcessExitObserver(child.pid, [&] { ++ended; });
  EXPECT_FALSE(observer->watchesHandle());
  auto pass = [] { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); };
  CFClockAdvance(10);
  pass();
  EXPECT_EQ(ended, 0);
  child.End();
  CFClockAdvance(9.9);
  pass();
  EXPECT_EQ(ended, 0);
  CFClockAdvance(0.1);
  pass();
  EXPECT_EQ(ended, 1);
  CFClockAdvance(30);
  pass();
  EXPECT_EQ(ended, 1);
  observer->release();
  NSProcessExitObserverSetHandlesUnavailableForTesting(false);
  CFClockSetVirtual(false);
}

}  // namespace
