// The system's up time, read from the one clock (CoreFoundation/CFClock.h),
// so that tests on the virtual clock see it move only when they move it.
#pragma once

#include <cstdint>

// Nanoseconds since an arbitrary origin; never goes back.
typedef uint64_t AbsoluteTime;
typedef uint64_t Nanoseconds;

AbsoluteTime UpTime(void);
inline Nanoseconds AbsoluteToNanoseconds(AbsoluteTime time) { return time; }
