#pragma once

// The main thread's turns as a bench sees them: each event its loop
// delivers at the outermost level, timed from its delivery to its return,
// with the thread's processor time over it and, when asked, what the
// machine did to the thread meanwhile (waits, preemptions, page faults).
// A bench's QApplication::notify hands each delivery to a TurnTimer.

#include <QEvent>
#include <QObject>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace benchsupport {

using TurnClock = std::chrono::steady_clock;

// The calling thread's processor time so far, ms.
inline double ThreadMillis() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// With the environment variable naming the control pipe of a profiler
// started disabled (perf record -D -1 --control fifo:PIPE), only what the
// bench measures is profiled: it turns the profiler on and off.
inline void Profile(const char *variable, bool on) {
  const char *pipe = std::getenv(variable);
  if (!pipe || !*pipe) return;
  std::ofstream control(pipe);
  control << (on ? "enable\n" : "disable\n") << std::flush;
}

// One turn: when it began, what it delivered, how long it took (ms) and
// how much of it the thread was on the processor; with the usage asked
// for, what happened to the thread over it.
struct Turn {
  TurnClock::time_point start;
  int type = 0;
  const char *receiver = "";  // the class's name outlives the object, which may go with the event
  double took = 0;
  double processor = 0;
  long waits = 0, takenOff = 0, pageFaults = 0, pagesRead = 0;
};

class TurnTimer {
 public:
  // Delivers the event through `deliver` (which answers what notify does).
  // An outermost delivery that is `timed` is measured, and `turned` gets
  // the turn after it; those inside it (a nested loop's) are not.
  template <typename DeliverFn, typename TurnedFn>
  bool Deliver(QObject *object, QEvent *event, bool timed, bool withUsage, DeliverFn &&deliver, TurnedFn &&turned) {
    if (depth_ > 0 || !timed) {
      ++depth_;
      const bool done = deliver();
      --depth_;
      return done;
    }
    ++depth_;
    Turn turn;
    turn.start = TurnClock::now();
    const double startCpu = ThreadMillis();
    rusage startUsage{};
    if (withUsage) getrusage(RUSAGE_THREAD, &startUsage);
    turn.receiver = object->metaObject()->className();
    turn.type = int(event->type());
    const bool done = deliver();
    turn.took = std::chrono::duration<double, std::milli>(TurnClock::now() - turn.start).count();
    --depth_;
    turn.processor = ThreadMillis() - startCpu;
    if (withUsage) {
      rusage usage{};
      getrusage(RUSAGE_THREAD, &usage);
      turn.waits = usage.ru_nvcsw - startUsage.ru_nvcsw;
      turn.takenOff = usage.ru_nivcsw - startUsage.ru_nivcsw;
      turn.pageFaults = usage.ru_minflt - startUsage.ru_minflt;
      turn.pagesRead = usage.ru_majflt - startUsage.ru_majflt;
    }
    turned(turn);
    return done;
  }

 private:
  int depth_ = 0;
};

}  // namespace benchsupport
