#pragma once

// Tracing, for finding where the time goes: time marks of a program's way
// from its start to what it first shows. Off unless VARNEL_TRACE_FILE names a file:
// then each mark appends "<monotonic ms> <what> (cpu <ms>, thread <ms>,
// faults <n>)" to it, with the process's CPU time so far, the marking
// thread's, and the process's minor page faults (the popover bench sets it
// and reads the marks back against its own clock).

namespace StartupTrace {

bool Enabled();
void Mark(const char *what);
// Marks only the first time this label is given (a pointer compare: pass a
// literal).
void MarkOnce(const char *what);
// The once-marks mark again (a new request starts a new way to its first icon).
void Rearm();

}  // namespace StartupTrace
