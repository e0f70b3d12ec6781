#pragma once

// Moving the virtual clock in display frames and letting the main run loop
// serve the timers that became due at each: animations and rests run as they
// would in real time, and no test sleeps.

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSRunLoop.h>

#include <Foundation/NSThread.h>

#include "WaitUntil.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline void ServeRunLoop() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }

inline void AdvanceInFrames(CFTimeInterval seconds) {
  const CFTimeInterval step = 1.0 / 60.0;
  for (CFTimeInterval done = 0; done + 1e-9 < seconds; done += step) {
    CFClockAdvance(std::min(step, seconds - done));
    ServeRunLoop();
  }
}

// Serves the main thread's calls and its run loop until the condition holds,
// for what comes from outside in real time (the kernel's file events, another
// process); false after ten seconds.
inline bool ServeMainThreadUntil(const std::function<bool()> &done) {
  return WaitUntil(done, 10000, [] {
    NSMainThreadServeCalls();
    ServeRunLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
}

// Serves the toolkit's events and the run loop's timers until the condition
// holds, for a reader or a page that answers through both; false after the
// time (twenty seconds unless given).
inline bool ServeEventsAndRunLoopUntil(const std::function<bool()> &done, int milliseconds = 20000) {
  return WaitUntil(done, milliseconds, [] {
    ServeToolkitEvents();
    ServeRunLoop();
  });
}

}  // namespace testsupport
