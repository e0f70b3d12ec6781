// The main event loop (Qt's) seen as the original's run loop.
#pragma once

#include <Foundation/NSObjCRuntime.h>

// End of turn. A turn of the main event loop ends when the loop is about to
// wait for the next event; a nested loop (a modal dialog, a menu, a drag)
// opened during a turn belongs to that turn, so the turn ends only when the
// loop that began it waits again. The main thread's outermost autorelease pool
// is drained there, and the observers below run right after it.

typedef void (*NSRunLoopEndOfTurnCallback)(void *info);

// Runs callback(info) on the main thread at the end of every turn in which
// NSRunLoopRequestEndOfTurn was called (autoreleasing into the main thread's
// outermost pool counts as such a call). Observers run in the order they were
// added; adding the same pair twice adds it once.
void NSRunLoopAddEndOfTurnObserver(NSRunLoopEndOfTurnCallback callback, void *info);
void NSRunLoopRemoveEndOfTurnObserver(NSRunLoopEndOfTurnCallback callback, void *info);

// Notes on the main thread that work waits for the end of the current turn:
// the turn that ends is the one of the loop running now (or, when no loop runs
// yet, the first turn of the outermost loop). Ignored on other threads.
void NSRunLoopRequestEndOfTurn(void);

// Test seams: end the turn now (drain the main thread's outermost pool and
// run the observers), whatever loop is running.
void NSRunLoopEndTurnForTesting(void);
// Whether an end of turn is pending (something was autoreleased or requested).
bool NSRunLoopIsEndOfTurnPendingForTesting(void);
