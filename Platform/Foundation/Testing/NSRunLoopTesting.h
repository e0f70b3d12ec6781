// For tests alone, no part of the platform's interface: the end of the main
// thread's turn on demand.
#pragma once

// Ends the turn now (drains the main thread's outermost pool and runs the
// observers), whatever loop is running.
void NSRunLoopEndTurnForTesting(void);
// Whether an end of turn is pending (something was autoreleased or requested).
bool NSRunLoopIsEndOfTurnPendingForTesting(void);
