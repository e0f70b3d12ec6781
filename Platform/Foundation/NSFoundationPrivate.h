// Internal to the Foundation library: shared between its sources, not part
// of the layer's interface.
#pragma once

#include <cstddef>
#include <string>

// Whether the calling thread is the main thread (the application's thread,
// or the thread that started the program while no application exists).
bool NSFoundationIsMainThread();

// Releases everything in the calling thread's outermost pool (the one that
// collects objects autoreleased while no pool is open).
void NSFoundationDrainOutermostPool();

// Writes bytes to a file through a temporary file in the same folder renamed
// over the path, so readers never see a partial file; a symbolic link at the
// path is replaced, never followed.
bool NSFoundationWriteFile(const std::string &path, const void *bytes, size_t length);

// Connects the main thread's end-of-turn work (due timers, then the drain of
// the outermost pool) to the main event dispatcher, once one exists.
void NSFoundationHookMainDispatcher();

// Fires the main run loop's due timers for its current mode (main thread).
void NSFoundationFireMainTimers();
