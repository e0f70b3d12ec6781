#pragma once

// Moving the virtual clock in display frames and letting the main run loop
// serve the timers that became due at each: animations and rests run as they
// would in real time, and no test sleeps.

#include <CoreFoundation/CFClock.h>
#include <Foundation/NSRunLoop.h>

#include <algorithm>

namespace testsupport {

inline void ServeRunLoop() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }

inline void AdvanceInFrames(CFTimeInterval seconds) {
  const CFTimeInterval step = 1.0 / 60.0;
  for (CFTimeInterval done = 0; done + 1e-9 < seconds; done += step) {
    CFClockAdvance(std::min(step, seconds - done));
    ServeRunLoop();
  }
}

}  // namespace testsupport
