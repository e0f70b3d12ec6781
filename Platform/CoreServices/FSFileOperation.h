// Asynchronous file operations: one item moved or copied into a folder on a
// thread of its own, its status handed to a callback on the main run loop.
//
// An operation is created, scheduled on the main run loop in a mode, then
// started once with FSMoveObjectAsync or FSCopyObjectAsync. The callback
// hears the running stage (with the bytes and items done so far) at most
// once per status interval, and the complete stage exactly once, with the
// error of the transfer (noErr on success). A canceled operation stops
// between two pieces of a file, removes what it had copied and calls back no
// more. The transfers keep the File Manager's rules: an existing item is
// replaced only with kFSFileOperationOverwrite (and only once the new one is
// complete), symbolic links are copied as links, a copy grows under a hidden
// name and takes its own only when complete, a failed copy leaves the source
// as it was and no partial item at the destination.
#pragma once

#include <Carbon/Files.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>
#include <Foundation/NSRunLoop.h>

#ifndef kCFRunLoopDefaultMode
#define kCFRunLoopDefaultMode CFSTR("kCFRunLoopDefaultMode")
#endif

struct __FSFileOperation;
typedef struct __FSFileOperation *FSFileOperationRef;

typedef UInt32 FSFileOperationStage;
enum {
  kFSOperationStageUndefined = 0,
  kFSOperationStagePreflighting = 1,
  kFSOperationStageRunning = 2,
  kFSOperationStageComplete = 3,
};

struct FSFileOperationClientContext {
  CFIndex version;
  void *info;
  const void *(*retain)(const void *info);
  void (*release)(const void *info);
  CFStringRef (*copyDescription)(const void *info);
};

// currentItem is the item being copied (the new item at the complete stage
// of a successful transfer; NULL when there is none).
typedef void (*FSFileOperationStatusProcPtr)(FSFileOperationRef fileOp, const FSRef *currentItem,
                                             FSFileOperationStage stage, OSStatus error,
                                             CFDictionaryRef statusDictionary, void *info);

// Keys of the status dictionary (CFNumbers, 64-bit).
extern const CFStringRef kFSOperationTotalBytesKey;
extern const CFStringRef kFSOperationBytesCompleteKey;
extern const CFStringRef kFSOperationBytesRemainingKey;
extern const CFStringRef kFSOperationTotalObjectsKey;
extern const CFStringRef kFSOperationObjectsCompleteKey;
extern const CFStringRef kFSOperationObjectsRemainingKey;
extern const CFStringRef kFSOperationThroughputKey;  // bytes per second

CFTypeID FSFileOperationGetTypeID(void);
// A new operation (owned; CFRelease). Releasing a running operation cancels it.
FSFileOperationRef FSFileOperationCreate(CFAllocatorRef alloc);
// Only the main run loop takes operations (paramErr for another).
OSStatus FSFileOperationScheduleWithRunLoop(FSFileOperationRef fileOp, CFRunLoopRef runLoop, CFStringRef runLoopMode);
OSStatus FSFileOperationUnscheduleFromRunLoop(FSFileOperationRef fileOp, CFRunLoopRef runLoop,
                                              CFStringRef runLoopMode);

// Start the transfer of source into destDir under destName (NULL keeps the
// source's name). An error here (paramErr for an operation not scheduled or
// already started, fnfErr, dirNFErr, dupFNErr for a name taken without the
// overwrite option) means the operation never runs and never calls back.
OSStatus FSMoveObjectAsync(FSFileOperationRef fileOp, const FSRef *source, const FSRef *destDir, CFStringRef destName,
                           OptionBits flags, FSFileOperationStatusProcPtr callback,
                           CFTimeInterval statusChangeInterval, FSFileOperationClientContext *clientContext);
OSStatus FSCopyObjectAsync(FSFileOperationRef fileOp, const FSRef *source, const FSRef *destDir, CFStringRef destName,
                           OptionBits flags, FSFileOperationStatusProcPtr callback,
                           CFTimeInterval statusChangeInterval, FSFileOperationClientContext *clientContext);
// Moves source into the user's trash (that of its own volume where it can
// have one) on the operation's thread. An item the trash takes only by a
// copy is first checked to be deletable whole, then copied with running
// stages and removed once the copy is in the trash; with
// kFSFileOperationDoNotMoveAcrossVolumes it is refused with diffVolErr at the
// complete stage. The complete stage names the item in the trash. An error
// that comes with an item is a trash that went through but whose original
// could not be removed entirely: the item is whole in the trash and what is
// left of the original stays where it was.
OSStatus FSMoveObjectToTrashAsync(FSFileOperationRef fileOp, const FSRef *source, OptionBits flags,
                                  FSFileOperationStatusProcPtr callback, CFTimeInterval statusChangeInterval,
                                  FSFileOperationClientContext *clientContext);
// The same with the name the item takes in the trash (numbered on a clash)
// in place of its own (NULL: its own); the trash's record still names where
// it was. paramErr for a name of more than one component.
OSStatus FSMoveObjectToTrashNamedAsync(FSFileOperationRef fileOp, const FSRef *source, CFStringRef trashName,
                                       OptionBits flags, FSFileOperationStatusProcPtr callback,
                                       CFTimeInterval statusChangeInterval,
                                       FSFileOperationClientContext *clientContext);
OSStatus FSFileOperationCancel(FSFileOperationRef fileOp);
// The latest status; statusDictionary is owned by the caller.
OSStatus FSFileOperationCopyStatus(FSFileOperationRef fileOp, FSRef *currentItem, FSFileOperationStage *stage,
                                   OSStatus *error, CFDictionaryRef *statusDictionary, void **info);

// Blocks until the operation's thread has ended, serving the main thread's
// call queue meanwhile: a canceled transfer has then removed what it had
// copied, and whatever stands at its destination stays. True when the
// operation had been started.
bool FSFileOperationWaitUntilStopped(FSFileOperationRef fileOp);
// The same for at most that many seconds: true once the thread has ended (or
// never started), false when it still runs at the end of the wait.
bool FSFileOperationWaitUntilStoppedWithin(FSFileOperationRef fileOp, CFTimeInterval seconds);

// For a program that ends (main thread): every transfer of the process still
// under way stops, its owner hears nothing more, and the call waits at most
// that many seconds for their threads to end, each having removed what it
// had copied (a move whose copy was already whole finishes removing its
// original). True when all ended in time.
bool FSFileOperationStopAll(CFTimeInterval seconds);
