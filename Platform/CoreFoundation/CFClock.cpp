/*
 * Answers the time from the system clocks or, once switched to virtual, from two stored values
 * that move only by explicit calls. The atomic flag picks the source without a lock; the mutex
 * guards the values, the observer list and the token counter. Calls that change the virtual clock
 * release the mutex before they notify.
 */
#include "CFClock.h"
#include "Testing/CFClockTesting.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

struct Observer {
  CFIndex token;
  CFClockObserverCallBack callback;
  void *info;
};

struct ClockState {
  std::mutex mutex;
  std::atomic<bool> isVirtual{false};
  CFAbsoluteTime absolute = 0;
  CFTimeInterval monotonic = 0;
  std::vector<Observer> observers;
  CFIndex nextToken = 1;
};

ClockState &State() {
  static ClockState state;
  return state;
}

double Read(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

CFAbsoluteTime RealAbsolute() {
  return Read(CLOCK_REALTIME) - kCFAbsoluteTimeIntervalSince1970;
}

// Calls the observers from a copy with the mutex released: it is not recursive, and a callback
// that reads the virtual time or adds an observer locks it again. An observer added by a callback
// waits for the next round.
void Notify() {
  ClockState &state = State();
  std::vector<Observer> observers;
  {
    std::lock_guard lock(state.mutex);
    observers = state.observers;
  }
  for (const Observer &observer : observers) observer.callback(observer.info);
}

}  // namespace

CFAbsoluteTime CFClockGetAbsoluteTime(void) {
  ClockState &state = State();
  if (!state.isVirtual.load(std::memory_order_acquire)) return RealAbsolute();
  std::lock_guard lock(state.mutex);
  return state.absolute;
}

CFTimeInterval CFClockGetMonotonicTime(void) {
  ClockState &state = State();
  if (!state.isVirtual.load(std::memory_order_acquire)) return Read(CLOCK_MONOTONIC);
  std::lock_guard lock(state.mutex);
  return state.monotonic;
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
  return CFClockGetAbsoluteTime();
}

void CFClockSetVirtual(bool on) {
  ClockState &state = State();
  {
    std::lock_guard lock(state.mutex);
    // Switching on twice keeps the virtual time already reached and notifies nobody.
    if (on == state.isVirtual.load()) return;
    if (on) {
      state.absolute = RealAbsolute();
      state.monotonic = Read(CLOCK_MONOTONIC);
    }
    state.isVirtual.store(on, std::memory_order_release);
  }
  Notify();
}

bool CFClockIsVirtual(void) {
  return State().isVirtual.load(std::memory_order_acquire);
}

// From the real clock this notifies twice, once for the switch and once for the step. A zero or
// negative step moves nothing but still notifies.
void CFClockAdvance(CFTimeInterval seconds) {
  CFClockSetVirtual(true);
  ClockState &state = State();
  {
    std::lock_guard lock(state.mutex);
    if (seconds > 0) {
      state.absolute += seconds;
      state.monotonic += seconds;
    }
  }
  Notify();
}

// Only the absolute time jumps, forwards or back; the monotonic time stays, so that it never goes
// back.
void CFClockSetVirtualAbsoluteTime(CFAbsoluteTime at) {
  CFClockSetVirtual(true);
  ClockState &state = State();
  {
    std::lock_guard lock(state.mutex);
    state.absolute = at;
  }
  Notify();
}

CFIndex CFClockAddObserver(CFClockObserverCallBack callback, void *info) {
  ClockState &state = State();
  std::lock_guard lock(state.mutex);
  CFIndex token = state.nextToken++;
  state.observers.push_back(Observer{token, callback, info});
  return token;
}

void CFClockRemoveObserver(CFIndex token) {
  ClockState &state = State();
  std::lock_guard lock(state.mutex);
  std::erase_if(state.observers, [token](const Observer &o) { return o.token == token; });
}
