/*
 * Carries out moves, copies, duplicates, trashings and folder merges, one object for each item, on
 * the platform's asynchronous FSFileOperation calls. Initialize creates the platform operation and
 * schedules it on the current run loop, Run starts it, and FileOperationCallback turns the
 * platform's stages into a call to the delegate first and a notification second. A started
 * operation holds a reference on itself until Complete or Cancel drops it. Subclasses change the
 * start call, the options, the new item's name and what a running stage posts. A merge instead
 * gives copies to a list of its own and completes when that list reports back.
 */
#include "UFileOperation.h"

#include <CoreFoundation/CFNumber.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>

#include <cstdio>
#include <cstring>

#include "FSUtilities.h"
#include "FileCreationUtilities.h"
#include "NSCollectionUtilities.h"
#include "TObjectUnit.h"
#include "UDiskOperationList.h"
#include "UFileOperationList.h"

namespace FileOperationNotifications {
const char *const kQueued = "TFileOperation.Queued";
const char *const kMoving = "TFileOperation.Moving";
const char *const kCopying = "TFileOperation.Copying";
const char *const kCompleted = "TFileOperation.Completed";
const char *const kCanceled = "TFileOperation.Canceled";
const char *const kError = "TFileOperation.Error";
const char *const kDequeue = "TFileOperation.Dequeue";
}

using namespace FileOperationNotifications;

TOBJECT_IMPLEMENT(TFileOperation);
TOBJECT_IMPLEMENT(TMoveFileOperation);
TOBJECT_IMPLEMENT(TTrashFileOperation);
TOBJECT_IMPLEMENT(TCopyFileOperation);
TOBJECT_IMPLEMENT(TDuplicateFileOperation);
TOBJECT_IMPLEMENT(TMergeFileOperation);

namespace {

// Goes up in Initialize and down in Deallocate, so it counts live operation objects, whether or
// not they have started.
std::atomic<int32_t> GlobalOperationCount{0};

CFStringRef Autoreleased(CFStringRef string) {
  return string ? static_cast<CFStringRef>(TObjectUnit::CFAutorelease(string)) : nullptr;
}

// folder + "/" + name, autoreleased.
CFStringRef PathInFolder(const FSRef &folder, CFStringRef name) {
  CFStringRef folderPath = FSUtilities::FSCopyPath(folder);
  // The copied path is owned here, so it has to be released on this early way out too, when only
  // the name is missing.
  if (!folderPath || !name) {
    if (folderPath) CFRelease(folderPath);
    return nullptr;
  }
  // Folder "/Users/me/Desktop" and name "a.txt" give "/Users/me/Desktop/a.txt".
  CFStringRef path = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@/%@"), folderPath, name);
  CFRelease(folderPath);
  return Autoreleased(path);
}

}

// ---- TFileOperation ----

void TFileOperation::Initialize() {
  inherited::Initialize();
  ++GlobalOperationCount;
  options = 0;
  operation = FSFileOperationCreate(nullptr);
  context = FSFileOperationClientContext{};
  // The context has no retain callback, so the platform holds a bare pointer to this object; the
  // Retain in OperationReady is what keeps that pointer valid during a transfer.
  context.info = this;
  const OSStatus status = FSFileOperationScheduleWithRunLoop(operation, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  if (status != noErr) {
    // With the platform operation gone IsOperationValid answers false, and a later Run or Cancel
    // returns without doing anything.
    ReleaseOperation();
    TriggerError(status);
  }
}

void TFileOperation::Deallocate() {
  --GlobalOperationCount;
  if (loadedDestination) CFRelease(loadedDestination);
  loadedDestination = nullptr;
  if (loadedSource) CFRelease(loadedSource);
  loadedSource = nullptr;
  ReleaseOperation();
  inherited::Deallocate();
}

int32_t TFileOperation::CurrentOperationCount() { return GlobalOperationCount; }

// Resolves the promised path anew at each call. Without a path the answer is a zeroed FSRef, so
// callers need to check that it exists.
FSRef TFileOperation::GetPromisedDestination() {
  FSRef ref{};
  CFStringRef path = GetPromisedDestinationPath();
  if (path) FSUtilities::FSGetPathRef(path, ref);
  return ref;
}

CFStringRef TFileOperation::GetPromisedDestinationPath() {
  // The path recorded by HandleLoaded wins, even if the source or the folder has gone since;
  // before loading, the path is worked out from the present state of both.
  if (loadedDestination) return loadedDestination;
  if (!FSUtilities::FSRefExists(destinationRef)) return nullptr;
  return PathInFolder(destinationRef, GetSourceName());
}

uint32_t TFileOperation::GetOptions() { return options; }

void TFileOperation::Run() {}

void TFileOperation::HandleRunning(CFDictionaryRef) {}

void TFileOperation::HandleCompleted() {
  // Cleared before the notification goes out, so observers already see the operation as not
  // running. Complete has to read the flag before it calls this.
  running = false;
  TResponder::PostNotification(kCompleted, NotificationForOperation());
}

void TFileOperation::HandleCanceled() { TResponder::PostNotification(kCanceled, NotificationForOperation()); }

void TFileOperation::HandleError(int32_t code) {
  // Set before posting; from here on RequestStarted no longer calls HandleDidStart.
  hasError = true;
  TNotification *notification = NotificationForOperation();
  notification->SetIntegerValue("error", code);
  TResponder::PostNotification(kError, notification);
}

void TFileOperation::HandleDidStart() {}

void TFileOperation::HandleWillStart() {}

void TFileOperation::HandleLoaded() {
  // The first load fixes the source's path; loading again does not replace it.
  if (!loadedSource)
    if (CFStringRef path = GetSourcePath()) loadedSource = CFStringCreateCopy(nullptr, path);
  // What was promised stays promised: an operation whose source vanishes
  // meanwhile can still be matched with the stand-in made for it.
  if (loadedDestination) return;
  // The call is virtual: a trash operation answers null and records nothing, while a duplicate
  // chooses its unique name at this point.
  if (CFStringRef path = GetPromisedDestinationPath()) loadedDestination = CFStringCreateCopy(nullptr, path);
}

CFStringRef TFileOperation::GetSourcePath() { return Autoreleased(FSUtilities::FSCopyPath(sourceRef)); }

CFStringRef TFileOperation::GetSourceName() {
  CFStringRef path = GetSourcePath();
  return path ? NSString::fromCF(path)->lastPathComponent()->cf() : nullptr;
}

bool TFileOperation::IsSourceAndDestinationValid() {
  return FSUtilities::FSRefExists(sourceRef) && FSUtilities::FSRefExists(destinationRef);
}

bool TFileOperation::IsSourceAndPromisedDestinationValid() {
  return FSUtilities::FSRefExists(sourceRef) && FSUtilities::FSRefExists(GetPromisedDestination());
}

// A path that cannot be had is left out of the dictionary, so observers must expect "path" or
// "destination" to be absent.
TNotification *TFileOperation::NotificationForOperation() {
  TNotification *notification = TNotification::Create();
  notification->Autorelease();
  if (CFStringRef path = GetSourcePath()) notification->SetValue("path", path);
  if (CFStringRef destination = GetPromisedDestinationPath()) notification->SetValue("destination", destination);
  notification->SetPointerValue("operation", this);
  return notification;
}

IFileOperationDelegate *TFileOperation::GetOperationDelegate() const {
  // Null both when there is no delegate and when the delegate does not implement the interface, so
  // one null check covers the two cases.
  return dynamic_cast<IFileOperationDelegate *>(ObjectDelegate());
}

// A null name makes the platform keep the source's name. The interval is the number of seconds
// between running callbacks.
void TFileOperation::StartPlatformOperation(bool copy, CFStringRef name, uint32_t optionBits, double interval) {
  if (!IsOperationValid()) return;
  const OSStatus status =
      copy ? FSCopyObjectAsync(operation, &sourceRef, &destinationRef, name, optionBits, FileOperationCallback,
                               interval, &context)
           : FSMoveObjectAsync(operation, &sourceRef, &destinationRef, name, optionBits, FileOperationCallback,
                               interval, &context);
  StartedPlatformOperation(status);
}

// Shared by every start that goes to the platform. A refused start drops the platform operation
// before the error is told, and running stays false, so there is no self-reference to give back.
void TFileOperation::StartedPlatformOperation(OSStatus status) {
  if (status != noErr) {
    ReleaseOperation();
    TriggerError(status);
    return;
  }
  OperationReady();
}

// The running flag and the extra reference go together: whoever clears the flag must release once,
// as Complete and Cancel do.
void TFileOperation::OperationReady() {
  running = true;
  HandleWillStart();
  Retain();  // the platform calls back until the operation completes
}

void TFileOperation::TriggerError(int32_t code) {
  if (IFileOperationDelegate *delegate = GetOperationDelegate()) {
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &code);
    delegate->HandleFileOperationDelegateError(this, number);
    CFRelease(number);
  }
  HandleError(code);
}

void TFileOperation::RequestStarted() {
  // HandleDidStart is called at most once, and not at all if an error came first.
  if (started || hasError) return;
  HandleDidStart();
  started = true;
}

void TFileOperation::Complete() {
  // The holder may drop its reference while it hears of the completion.
  Retain();
  // A short transfer can complete without a running stage; this makes sure HandleDidStart still
  // comes before the completion.
  RequestStarted();
  if (IFileOperationDelegate *delegate = GetOperationDelegate()) delegate->HandleFileOperationDelegateCompleted(this);
  // Read after the delegate call: if the delegate canceled the operation there, Cancel has already
  // cleared the flag and dropped the self-reference, and a second release would be one too many.
  const bool held = running;
  HandleCompleted();
  if (held) Release();
  Release();
}

void TFileOperation::FileOperationCallback(FSFileOperationRef, const FSRef *, FSFileOperationStage stage,
                                           OSStatus error, CFDictionaryRef status, void *info) {
  auto *self = static_cast<TFileOperation *>(info);
  // The delegate may let go of the operation during any of the calls below.
  self->Retain();
  // An error does not end the callback: when it arrives with the complete stage, the holder hears
  // of the error and then of the completion.
  if (error != noErr) {
    diagnostics::OutputFormat("FileOperationCallback: %d", int(error));
    self->TriggerError(error);
  }
  if (stage == kFSOperationStageRunning) {
    self->RequestStarted();
    if (IFileOperationDelegate *delegate = self->GetOperationDelegate())
      delegate->HandleFileOperationDelegateRunning(self, status);
    self->HandleRunning(status);
  } else if (stage == kFSOperationStageComplete) {
    self->Complete();
  }
  self->Release();
}

void TFileOperation::Cancel() {
  if (!IsOperationValid() || canceled) return;
  // Set before the waiting starts, so that a nested Cancel returns at once and a size calculation
  // on another thread can stop.
  canceled = true;
  Retain();  // the calls served while waiting may drop the caller's reference
  // Whoever canceled acts on the destination next: the transfer's thread is
  // done with it first.
  FSFileOperationCancel(operation);
  FSFileOperationWaitUntilStopped(operation);
  // Called while the platform operation and the delegate are still in place; both are taken away
  // just after.
  HandleCanceled();
  ReleaseOperation();
  SetDelegate(nullptr);
  // A completion served during the wait has already cleared the flag and released, so the
  // reference is dropped here only if that did not happen.
  if (running) {
    running = false;
    Release();
  }
  Release();
}

// May be called repeatedly, since the null check makes later calls do nothing. It names the
// current run loop, so it belongs on the thread that ran Initialize.
void TFileOperation::ReleaseOperation() {
  if (!IsOperationValid()) return;
  FSFileOperationUnscheduleFromRunLoop(operation, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  FSFileOperationCancel(operation);
  CFRelease(operation);
  operation = nullptr;
}

bool TFileOperation::CalculateSourceSizeCallback(const FSRef &, void *context) {
  // The flag is atomic because the sizing may run on a background thread while Cancel sets it on
  // another.
  return static_cast<TFileOperation *>(context)->canceled;
}

uint64_t TFileOperation::CalculateSourceSize() {
  const uint64_t size = FSUtilities::FSIsDirectory(sourceRef)
                            ? FSUtilities::FSGetDirectorySize(sourceRef, CalculateSourceSizeCallback, this)
                            : FSUtilities::FSGetFileSize(sourceRef);
  byteCount = size;
  return size;
}

// ---- TMoveFileOperation ----

uint32_t TMoveFileOperation::GetOptions() { return overwrite ? kFSFileOperationOverwrite : 0; }

// No new name, and a running callback about once a second.
void TMoveFileOperation::Run() { StartPlatformOperation(false, nullptr, GetOptions(), 1.0); }

// The status is ignored: a move posts that it is under way, without byte counts.
void TMoveFileOperation::HandleRunning(CFDictionaryRef) {
  TResponder::PostNotification(kMoving, NotificationForOperation());
}

// ---- TTrashFileOperation ----

TTrashFileOperation *TTrashFileOperation::Create(const FSRef &source) {
  // The Trash is found (or made) by the platform's trash as it runs, and a
  // Trash that cannot be had fails there like any other cause: the folder
  // that holds the item stands for the destination meanwhile.
  return Make<TTrashFileOperation>(source, FSUtilities::FSGetParent(source));
}

void TTrashFileOperation::Run() {
  // This start does not pass through StartPlatformOperation, so it needs the validity check
  // itself.
  if (!IsOperationValid()) return;
  const FSRef source = GetSource();
  StartedPlatformOperation(FSMoveObjectToTrashAsync(GetOperation(), &source, kFSFileOperationDefaultOptions,
                                                    FileOperationCallback, 1.0,
                                                    const_cast<FSFileOperationClientContext *>(&GetContext())));
}

// Asks the platform operation for its last status, so it must be called before Cancel or
// ReleaseOperation; afterwards it answers false. The item counts as in the Trash only if the
// complete stage was reached and the status names an item, that is, its FSRef is not all zero.
bool TTrashFileOperation::IsInTrash() const {
  FSRef item{};
  FSFileOperationStage stage = kFSOperationStageUndefined;
  if (!IsOperationValid() || FSFileOperationCopyStatus(GetOperation(), &item, &stage, nullptr, nullptr, nullptr) != noErr)
    return false;
  const FSRef none{};
  return stage == kFSOperationStageComplete && std::memcmp(&item, &none, sizeof item) != 0;
}

// ---- TCopyFileOperation ----

void TCopyFileOperation::Run() {
  // Reports every half second, twice as often as a move. The overwrite choice inherited from the
  // move still applies, with the preflight skipped in addition.
  StartPlatformOperation(true, GetDestinationName(), GetOptions() | kFSFileOperationSkipPreflight, 0.5);
}

void TCopyFileOperation::HandleRunning(CFDictionaryRef status) {
  if (!status) return;
  uint64_t done = 0;
  if (auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(status, kFSOperationBytesCompleteKey)))
    CFNumberGetValue(number, kCFNumberSInt64Type, &done);
  // A status without the byte key reports 0 bytes done. The total is the size measured so far,
  // which is 0 until the source has been sized.
  HandleCopying(done, GetByteCount());
}

CFStringRef TCopyFileOperation::GetDestinationName() { return nullptr; }

void TCopyFileOperation::HandleCopying(uint64_t bytesCompleted, uint64_t totalBytes) {
  TNotification *notification = NotificationForOperation();
  CFNumberRef done = CFNumberCreateWithUInt64(nullptr, bytesCompleted);
  CFNumberRef total = CFNumberCreateWithUInt64(nullptr, totalBytes);
  notification->SetValue("bytesCompleted", done);
  notification->SetValue("totalBytes", total);
  CFRelease(done);
  CFRelease(total);
  TResponder::PostNotification(kCopying, notification);
}

// ---- TDuplicateFileOperation ----

CFStringRef TDuplicateFileOperation::GetPromisedDestinationPath() {
  // Unlike the base class this does not look at the loaded path; the promise stays the same
  // because GetDestinationName keeps the name it chose.
  if (!FSUtilities::FSRefExists(GetDestination())) return nullptr;
  return PathInFolder(GetDestination(), GetDestinationName());
}

CFStringRef TDuplicateFileOperation::GetDestinationName() {
  // Later calls must give the same name, since the promise, the notifications and the copy itself
  // all ask for it.
  if (destinationName) return destinationName;
  CFStringRef path = GetSourcePath();
  if (!path) return nullptr;
  NSString *source = NSString::fromCF(path);
  NSString *extension = source->pathExtension();
  // For "/tmp/report.txt" the base is "report" and the extension "txt"; a name without an
  // extension passes null below instead of an empty string.
  NSString *base = source->lastPathComponent()->stringByDeletingPathExtension();
  // The list that holds this operation knows the names its other operations promised.
  auto *list = dynamic_cast<TFileOperationList *>(ObjectDelegate());
  NSString *name = FileCreationUtilities::UniqueFileNameForDirectory(
      GetDestination(), base, extension->length() ? extension : nullptr, appendCopySuffix,
      list ? list->GetPromisedDestinations() : nullptr);
  // Retained until Deallocate. If no name was found nothing is kept, and the next call tries
  // again.
  if (name) destinationName = static_cast<CFStringRef>(CFRetain(name->cf()));
  return destinationName;
}

void TDuplicateFileOperation::Deallocate() {
  if (destinationName) CFRelease(destinationName);
  destinationName = nullptr;
  inherited::Deallocate();
}

// ---- TMergeFileOperation ----

namespace {

// Null means there is no path or the folder could not be read; an empty folder gives an empty
// array, which lets the merge go on.
NSArray *FolderNames(CFStringRef path) {
  if (!path) return nullptr;
  NSError *error = nullptr;
  return NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(NSString::fromCF(path), &error);
}

}

void TMergeFileOperation::Run() {
  if (!IsOperationValid()) return;
  // The list may finish at once, and its holder with it: stay alive until done here.
  Retain();
  CFStringRef sourcePath = GetSourcePath();
  CFStringRef destinationPath = GetPromisedDestinationPath();
  NSArray *sourceNames = FolderNames(sourcePath);
  NSArray *destinationNames = FolderNames(destinationPath);
  if (!sourceNames || !destinationNames) {
    TriggerError(-1);
    // OperationReady has not run yet, so there is no self-reference to drop and HandleCompleted is
    // enough.
    HandleCompleted();
    Release();
    return;
  }
  // Only the top-level names are compared. With a, b and c in the source and b in the destination,
  // a and c are copied and b is left as it is, even if it is a folder.
  NSArray *missing = NSArrayUtilities::arrayWithDifferencesFromArray(sourceNames, destinationNames);
  TMergeDirectoryOperationList *list = TMergeDirectoryOperationList::Create(this);
  // A weak reference: it does not keep the list alive, and HandleCanceled finds null once the list
  // has gone.
  mergeList = list;
  const FSRef into = GetPromisedDestination();
  NSString *folder = NSString::fromCF(sourcePath);
  for (NSUInteger i = 0; missing && i < missing->count(); ++i) {
    auto *name = static_cast<NSString *>(missing->objectAtIndex(i));
    FSRef item{};
    // An entry that no longer resolves, for instance one removed since the listing, is skipped
    // without failing the merge.
    if (!FSUtilities::FSGetPathRef(folder->stringByAppendingPathComponent(name)->cf(), item)) continue;
    TCopyFileOperation *copy = TCopyFileOperation::Create(item, into);
    list->AppendOperation(copy);
    copy->Release();
  }
  // Ready before the list runs: a list with nothing to copy completes the
  // merge at once.
  OperationReady();
  list->Run();
  list->Release();
  Release();
}

void TMergeFileOperation::HandleCanceled() {
  // However often this is called, the canceled notification goes out once; the list is told to
  // cancel each time it is still there.
  if (!canceledPosted) {
    canceledPosted = true;
    inherited::HandleCanceled();
  }
  // The copies stop with the merge.
  if (TFileOperationList *list = mergeList.Get()) list->Cancel();
}

// Complete finds running set by OperationReady in Run, and so drops the reference taken there.
void TMergeFileOperation::HandleMergeCompleted() { Complete(); }
