// For tests alone, no part of the platform's interface: event targets of a
// test's own, apart from the application's.
#pragma once

#include <Carbon/CarbonEvents.h>

// A target of its own; owned, and given back with DisposeEventTarget.
EventTargetRef CreateEventTarget(void);
void DisposeEventTarget(EventTargetRef target);
