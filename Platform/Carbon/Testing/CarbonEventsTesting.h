// For tests alone, no part of the platform's interface: event targets of a
// test's own, apart from the application's, and the display of hot keys.
#pragma once

#include <Carbon/CarbonEvents.h>

// A target of its own; owned, and given back with DisposeEventTarget.
EventTargetRef CreateEventTarget(void);
void DisposeEventTarget(EventTargetRef target);

// The X11 display that hot keys use from now on (NULL: $DISPLAY). Registered
// hot keys are dropped.
void CarbonEventsSetX11Display(const char *displayName);
