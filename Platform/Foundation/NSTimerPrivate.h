// Internal to the Foundation library: the state that NSTimer and NSRunLoop
// share.
#pragma once

#include <Foundation/NSTimer.h>

#include <atomic>
#include <mutex>

struct NSTimer::Private {
  std::mutex mutex;  // guards everything below but valid
  double fireDate = 0;  // absolute time on the one clock
  double interval = 0;
  bool repeats = false;
  std::atomic<bool> valid{true};
  Block block;
  NSObject *userInfo = nullptr;  // retained
  NSObject *target = nullptr;    // retained
  NSRunLoop *runLoop = nullptr;  // the loop it is scheduled in (which holds it)

  double nextFireDate() {
    std::lock_guard<std::mutex> lock(mutex);
    return fireDate;
  }
};

struct NSTimerAccess {
  static NSTimer::Private &of(const NSTimer *timer) { return *timer->d_; }
};
