// For tests alone, no part of the platform's interface: what a stream holds
// back, and a hook into its walk of the folders.
#pragma once

#include <FSEvents/FSEvents.h>

// The events that reached the main thread and wait for the latency.
CFIndex FSEventStreamCountPendingEventsForTesting(ConstFSEventStreamRef streamRef);
// Called on the stream's thread with each folder the walk is about to watch,
// before FSEventStreamStart's walk or a new folder's.
void FSEventStreamSetWalkHookForTesting(FSEventStreamRef streamRef, void (*hook)(const char *folder, void *info),
                                        void *info);
