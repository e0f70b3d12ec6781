#pragma once

// The one way a test waits for what happens in real time (another process,
// the X server, a thread, the kernel's file events): it asks until the
// condition holds or the deadline passes. The deadline is time, never a
// count of tries: on a loaded machine each try takes longer. Between tries
// it does what the waiting side must do meanwhile: a test whose own process
// takes part (its windows, its bus, its run loop) serves those events, one
// that only watches another process sleeps briefly.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Between tries: nothing of this process is waited for.
inline void SleepBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Between tries: the toolkit's events of this process (its windows, its X
// connection, its timers) are served, for up to 20 ms at a time.
inline void ServeToolkitEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

// True once done() holds; false when it still does not after the time
// (fifteen seconds unless given).
inline bool WaitUntil(const std::function<bool()> &done, int milliseconds = 15000,
                      const std::function<void()> &between = SleepBriefly) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    between();
  }
  return true;
}

// The same, serving this process's toolkit events between tries (twenty
// seconds unless given: a window manager and a compositor on a busy machine
// can take several seconds to show a window).
inline bool ServeEventsUntil(const std::function<bool()> &done, int milliseconds = 20000) {
  return WaitUntil(done, milliseconds, ServeToolkitEvents);
}

// The same from inside an event loop of its own, as the program serves its
// events (deferred deletions and nested loops behave there as in the
// program), looking every 10 ms.
inline bool RunLoopUntil(const std::function<bool()> &done, int milliseconds = 20000) {
  if (done()) return true;
  QEventLoop loop;
  const QDeadlineTimer deadline(milliseconds);
  bool held = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    held = done();
    if (held || deadline.hasExpired()) loop.quit();
  });
  look.start(10);
  loop.exec();
  return held;
}

}  // namespace testsupport
