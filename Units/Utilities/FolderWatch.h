// A watch of one folder by a file-system event stream on the current run
// loop, made and ended the same way by every item and dock that keeps one.
#pragma once

#include <FSEvents/FSEvents.h>

namespace FolderWatch {

// A started stream of the folder's changes that calls the callback with the
// info, scheduled on the current run loop in the default mode; nullptr when
// none can be made.
FSEventStreamRef Start(CFStringRef folder, FSEventStreamCallback callback, void *info, CFTimeInterval latency,
                       FSEventStreamCreateFlags flags);
// Stops and releases the stream, if there is one, and forgets it.
void Stop(FSEventStreamRef &stream);

}  // namespace FolderWatch
