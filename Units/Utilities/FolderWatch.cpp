/*
 * Creates, schedules and starts an event stream for one folder, and takes it down again.
 */
#include "FolderWatch.h"

#include <CoreFoundation/CFArray.h>
#include <Foundation/NSRunLoop.h>

namespace FolderWatch {

FSEventStreamRef Start(CFStringRef folder, FSEventStreamCallback callback, void *info, CFTimeInterval latency,
                       FSEventStreamCreateFlags flags) {
  const void *values[] = {folder};
  CFArrayRef paths = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  // Without retain and release callbacks the stream does not own the info, which has to outlive
  // it.
  FSEventStreamContext context{0, info, nullptr, nullptr, nullptr};
  FSEventStreamRef stream =
      FSEventStreamCreate(nullptr, callback, &context, paths, kFSEventStreamEventIdSinceNow, latency, flags);
  CFRelease(paths);
  if (!stream) return nullptr;
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  FSEventStreamStart(stream);
  return stream;
}

void Stop(FSEventStreamRef &stream) {
  if (!stream) return;
  // Invalidating takes the stream off its run loop and has to come before the release.
  FSEventStreamStop(stream);
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
  // Clearing the caller's reference makes a second Stop harmless.
  stream = nullptr;
}

}  // namespace FolderWatch
