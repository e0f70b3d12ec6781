// For tests and benches alone, no part of the platform's interface: the
// virtual clock, moved by hand.
#pragma once

#include <CoreFoundation/CFClock.h>

// Turning the virtual clock on freezes both readings at their current
// values; CFClockAdvance moves both forward together.
void CFClockSetVirtual(bool on);
void CFClockAdvance(CFTimeInterval seconds);
void CFClockSetVirtualAbsoluteTime(CFAbsoluteTime at);
