// The one clock that every timer and date reads. Tests switch it to a virtual
// clock and move it by hand, so that no test sleeps.
#pragma once

#include <CoreFoundation/CFDate.h>

// Seconds since 2001-01-01 UTC (also CFAbsoluteTimeGetCurrent).
CFAbsoluteTime CFClockGetAbsoluteTime(void);
// Seconds on a monotonic clock with an arbitrary origin; never goes back.
CFTimeInterval CFClockGetMonotonicTime(void);

// Whether the clock is the virtual one that tests move by hand.
bool CFClockIsVirtual(void);

// Called (on the thread that moved the clock) after every change of the
// virtual clock, so that timers can fire what became due. Answers a token for
// CFClockRemoveObserver.
typedef void (*CFClockObserverCallBack)(void *info);
CFIndex CFClockAddObserver(CFClockObserverCallBack callback, void *info);
void CFClockRemoveObserver(CFIndex token);
