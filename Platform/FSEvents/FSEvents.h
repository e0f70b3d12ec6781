// File-system event streams over inotify. A stream watches folders (and
// everything below them), gathers the changes on a thread of its own and
// hands them to its callback on the main thread, coalesced over the stream's
// latency: one event per changed folder (or per item with the file-events
// flag). The latency runs on the one clock, so tests can move it by hand.
#pragma once

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFString.h>
#include <Foundation/NSRunLoop.h>

#include <cstddef>

typedef UInt64 FSEventStreamEventId;
typedef UInt32 FSEventStreamCreateFlags;
typedef UInt32 FSEventStreamEventFlags;

enum : FSEventStreamEventId { kFSEventStreamEventIdSinceNow = 0xFFFFFFFFFFFFFFFFULL };

enum : FSEventStreamCreateFlags {
  kFSEventStreamCreateFlagNone = 0x00000000,
  kFSEventStreamCreateFlagUseCFTypes = 0x00000001,
  kFSEventStreamCreateFlagNoDefer = 0x00000002,
  kFSEventStreamCreateFlagWatchRoot = 0x00000004,
  kFSEventStreamCreateFlagIgnoreSelf = 0x00000008,
  kFSEventStreamCreateFlagFileEvents = 0x00000010,
  // Ours: the roots' own entries only, not the folders below them (a stream
  // that shows one folder need not watch a whole tree under it).
  kFSEventStreamCreateFlagRootsOnly = 0x01000000,
};

enum : FSEventStreamEventFlags {
  kFSEventStreamEventFlagNone = 0x00000000,
  kFSEventStreamEventFlagMustScanSubDirs = 0x00000001,
  kFSEventStreamEventFlagUserDropped = 0x00000002,
  kFSEventStreamEventFlagKernelDropped = 0x00000004,
  kFSEventStreamEventFlagEventIdsWrapped = 0x00000008,
  kFSEventStreamEventFlagHistoryDone = 0x00000010,
  kFSEventStreamEventFlagRootChanged = 0x00000020,
  kFSEventStreamEventFlagMount = 0x00000040,
  kFSEventStreamEventFlagUnmount = 0x00000080,
  kFSEventStreamEventFlagItemCreated = 0x00000100,
  kFSEventStreamEventFlagItemRemoved = 0x00000200,
  kFSEventStreamEventFlagItemInodeMetaMod = 0x00000400,
  kFSEventStreamEventFlagItemRenamed = 0x00000800,
  kFSEventStreamEventFlagItemModified = 0x00001000,
  kFSEventStreamEventFlagItemFinderInfoMod = 0x00002000,
  kFSEventStreamEventFlagItemChangeOwner = 0x00004000,
  kFSEventStreamEventFlagItemXattrMod = 0x00008000,
  kFSEventStreamEventFlagItemIsFile = 0x00010000,
  kFSEventStreamEventFlagItemIsDir = 0x00020000,
  kFSEventStreamEventFlagItemIsSymlink = 0x00040000,
};

struct OpaqueFSEventStream;
typedef OpaqueFSEventStream *FSEventStreamRef;
typedef const OpaqueFSEventStream *ConstFSEventStreamRef;

struct FSEventStreamContext {
  CFIndex version;
  void *info;
  const void *(*retain)(const void *info);
  void (*release)(const void *info);
  CFStringRef (*copyDescription)(const void *info);
};

// eventPaths is a CFArrayRef of CFStrings with kFSEventStreamCreateFlagUseCFTypes,
// otherwise a char ** of paths.
typedef void (*FSEventStreamCallback)(ConstFSEventStreamRef streamRef, void *clientCallBackInfo, size_t numEvents,
                                      void *eventPaths, const FSEventStreamEventFlags eventFlags[],
                                      const FSEventStreamEventId eventIds[]);

#ifndef kCFRunLoopDefaultMode
#define kCFRunLoopDefaultMode CFSTR("kCFRunLoopDefaultMode")
#endif

// A new stream (owned); NULL when no path is given. Only events from now on
// are reported (there is no history).
FSEventStreamRef FSEventStreamCreate(CFAllocatorRef allocator, FSEventStreamCallback callback,
                                     FSEventStreamContext *context, CFArrayRef pathsToWatch,
                                     FSEventStreamEventId sinceWhen, CFTimeInterval latency,
                                     FSEventStreamCreateFlags flags);
void FSEventStreamRetain(FSEventStreamRef streamRef);
void FSEventStreamRelease(FSEventStreamRef streamRef);
void FSEventStreamScheduleWithRunLoop(FSEventStreamRef streamRef, CFRunLoopRef runLoop, CFStringRef runLoopMode);
void FSEventStreamUnscheduleFromRunLoop(FSEventStreamRef streamRef, CFRunLoopRef runLoop, CFStringRef runLoopMode);
// Watches the folders below the roots from now on; false when they cannot be
// watched. The roots are watched before this returns; the folders below them
// are walked on the stream's own thread, so this returns at once even over a
// large tree; a change made during that walk is reported once, with the
// changes after it.
Boolean FSEventStreamStart(FSEventStreamRef streamRef);
void FSEventStreamStop(FSEventStreamRef streamRef);
void FSEventStreamInvalidate(FSEventStreamRef streamRef);
// Hands the callback now (main thread) every change made before the call:
// the stream's thread reads what the kernel has queued first (waiting for it
// a moment at most while it still walks a large tree after the start).
void FSEventStreamFlushSync(FSEventStreamRef streamRef);
CFArrayRef FSEventStreamCopyPathsBeingWatched(ConstFSEventStreamRef streamRef);
FSEventStreamEventId FSEventStreamGetLatestEventId(ConstFSEventStreamRef streamRef);
FSEventStreamEventId FSEventsGetCurrentEventId(void);
