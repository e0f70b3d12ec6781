/*
 * Turns the shared clock's seconds into nanoseconds: 1.5 gives 1500000000.
 */
#include <Carbon/DriverServices.h>

#include <CoreFoundation/CFClock.h>

#include <cmath>

AbsoluteTime UpTime(void) { return AbsoluteTime(std::llround(CFClockGetMonotonicTime() * 1e9)); }
