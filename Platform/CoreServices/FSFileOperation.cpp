/*
 * Moves, copies or trashes files on a detached thread and reports progress to a callback on the
 * main thread. A caller creates an operation, schedules it in a mode of the main run loop and then
 * starts one transfer on it. The thread writes its progress into FileOperationShared under a lock
 * and posts a wake-up; Wake and Deliver on the main thread take a snapshot and decide whether to
 * call back now, later or not at all. The operation and the thread share that state by shared_ptr,
 * so either may end first.
 */
#include <CoreServices/FSFileOperation.h>
#include <CoreServices/Testing/FSFileOperationTesting.h>

#include <Carbon/Private/FileTable.h>
#include <Carbon/Private/Transfer.h>
#include <Carbon/Private/Trash.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSTimer.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

const CFStringRef kFSOperationTotalBytesKey = CFSTR("kFSOperationTotalBytesKey");
const CFStringRef kFSOperationBytesCompleteKey = CFSTR("kFSOperationBytesCompleteKey");
const CFStringRef kFSOperationBytesRemainingKey = CFSTR("kFSOperationBytesRemainingKey");
const CFStringRef kFSOperationTotalObjectsKey = CFSTR("kFSOperationTotalObjectsKey");
const CFStringRef kFSOperationObjectsCompleteKey = CFSTR("kFSOperationObjectsCompleteKey");
const CFStringRef kFSOperationObjectsRemainingKey = CFSTR("kFSOperationObjectsRemainingKey");
const CFStringRef kFSOperationThroughputKey = CFSTR("kFSOperationThroughputKey");

namespace {

// Written by the transfer's thread and copied whole by Snapshot, so a reader sees counts, item and
// result that belong together.
struct Progress {
  std::string current;
  UInt64 totalBytes = 0;
  UInt64 bytesDone = 0;
  UInt64 totalItems = 0;
  UInt64 itemsDone = 0;
  // Set under the same lock as result, so result is final once this reads true.
  bool finished = false;
  OSStatus result = noErr;
  std::string trashed;  // where a trashed item went
};

// The hook a test set for the operations made next (none in the programs).
std::mutex gItemHookLock;
// Copied into an operation when it is created; a later change leaves existing operations with the
// hook they had.
FSFileOperationItemProcPtr gItemHook = nullptr;
void *gItemHookInfo = nullptr;

}  // namespace

// What the transfer's thread and the main thread share. The thread holds it
// alone once the operation is gone, finishing (or cleaning up after) a
// canceled transfer without calling anyone back.
struct FileOperationShared {
  std::mutex lock;
  Progress progress;  // under lock
  // Atomic because the thread polls it through the observer without taking the lock.
  std::atomic<bool> canceled{false};
  std::atomic<bool> wakePending{false};
  // Set after finished, near the end of the thread; the waiting functions poll this one.
  std::atomic<bool> done{false};
  // Read on the thread without a lock, so it must be set before the transfer starts.
  FSFileOperationItemProcPtr itemHook = nullptr;
  void *itemHookInfo = nullptr;
  __FSFileOperation *owner = nullptr;  // main thread only
};

// Apart from shared, the fields belong to the main thread and need no lock.
struct __FSFileOperation : CFRuntimeBase {
  CFTypeID GetTypeID() const override { return FSFileOperationGetTypeID(); }

  std::shared_ptr<FileOperationShared> shared = std::make_shared<FileOperationShared>();
  // Main thread.
  NSString *mode = nullptr;
  // Stays true once set, so an operation carries one transfer at most.
  bool started = false;
  // Silences the callback, while the flag of the same name in shared stops the thread. Cancel sets
  // both.
  bool canceled = false;
  bool runningDelivered = false;
  bool completeDelivered = false;
  // The counts the last running stage reported; Deliver compares with them to see whether anything
  // moved.
  UInt64 deliveredBytes = 0;
  UInt64 deliveredItems = 0;
  CFAbsoluteTime startTime = 0;
  CFAbsoluteTime lastRunning = 0;
  NSTimer *timer = nullptr;
  FSFileOperationStatusProcPtr callback = nullptr;
  CFTimeInterval interval = 0;
  FSFileOperationClientContext context{};
  // The destination path, or for a trash the wanted name, which is no path. CompletedItem
  // therefore looks at trash first.
  std::string target;
  bool trash = false;

  void Wake();
  void Arm(CFTimeInterval delay);
  void Disarm();
  void Deliver();
  void Call(FSFileOperationStage stage, const Progress &progress, const std::string &item);
  // The item a finished transfer made: the new one (for a trash, the one in
  // the trash, even when the original could not be removed entirely).
  std::string CompletedItem(const Progress &progress) const;
  enum class Kind { kMove, kCopy, kTrash };
  void Start(const std::string &from, const std::string &to, OptionBits options, Kind kind);

 protected:
  void Deallocate() const override;
};

namespace {

// The transfers whose threads still run, for a program that ends.
std::mutex gRunningLock;
// Holds the state and not the operation, so a transfer whose operation is gone can still be found
// and waited for.
std::vector<std::shared_ptr<FileOperationShared>> gRunning;

void NoteRunning(const std::shared_ptr<FileOperationShared> &state, bool running) {
  std::lock_guard guard(gRunningLock);
  if (running)
    gRunning.push_back(state);
  else
    gRunning.erase(std::remove(gRunning.begin(), gRunning.end(), state), gRunning.end());
}

// Hands the transfer's progress to the main thread: one wake-up waits there
// at a time, and it reads whatever the transfer has reached by then.
void PostWake(const std::shared_ptr<FileOperationShared> &shared) {
  // Copying reports every chunk and item; while a wake-up is queued, further calls return here
  // instead of filling the main thread's queue.
  if (shared->wakePending.exchange(true)) return;
  NSPerformOnMainThread(
      [shared] {
        // Cleared before Wake reads the progress, so a change made during Wake queues another
        // call. Cleared afterwards, that change could go unreported.
        shared->wakePending = false;
        // The owner is null once the operation was deallocated or FSFileOperationStopAll cut it
        // off.
        if (shared->owner) shared->owner->Wake();
      },
      false);
  NSMainThreadConditionChanged();
}

// Runs on the transfer's thread. Each report changes the progress under the lock and posts the
// wake-up after letting go of it.
class Observer : public carbon::TransferObserver {
 public:
  explicit Observer(std::shared_ptr<FileOperationShared> shared) : shared_(std::move(shared)) {}
  bool Canceled() override { return shared_->canceled; }
  void WillCopyItem(const std::string &path) override {
    {
      std::lock_guard guard(shared_->lock);
      shared_->progress.current = path;
      // A copy of the path for the thread alone, so DidCopyItem can hand it to the hook without
      // the lock.
      item_ = path;
    }
    PostWake(shared_);
  }
  void DidCopyBytes(UInt64 count) override {
    {
      std::lock_guard guard(shared_->lock);
      shared_->progress.bytesDone += count;
    }
    PostWake(shared_);
  }
  void DidCopyItem() override {
    {
      std::lock_guard guard(shared_->lock);
      ++shared_->progress.itemsDone;
    }
    // Called outside the lock, since a hook that asks for the operation's status would need that
    // lock itself.
    if (shared_->itemHook) shared_->itemHook(item_.c_str(), shared_->itemHookInfo);
    PostWake(shared_);
  }

 private:
  std::shared_ptr<FileOperationShared> shared_;
  std::string item_;
};

void SetNumber(CFMutableDictionaryRef dictionary, CFStringRef key, UInt64 value) {
  CFNumberRef number = CFNumberCreateWithUInt64(nullptr, value);
  CFDictionarySetValue(dictionary, key, number);
  // The dictionary's value callbacks retained the number, so only the creation reference goes.
  CFRelease(number);
}

CFDictionaryRef CreateStatusDictionary(const Progress &progress, CFTimeInterval elapsed) {
  CFMutableDictionaryRef status =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The totals can lag behind what was done, for instance before measuring ends. Taking the larger
  // keeps the unsigned remainder from wrapping: a total of 100 with 120 done reports 120 and 0
  // remaining.
  const UInt64 totalBytes = std::max(progress.totalBytes, progress.bytesDone);
  const UInt64 totalItems = std::max(progress.totalItems, progress.itemsDone);
  SetNumber(status, kFSOperationTotalBytesKey, totalBytes);
  SetNumber(status, kFSOperationBytesCompleteKey, progress.bytesDone);
  SetNumber(status, kFSOperationBytesRemainingKey, totalBytes - progress.bytesDone);
  SetNumber(status, kFSOperationTotalObjectsKey, totalItems);
  SetNumber(status, kFSOperationObjectsCompleteKey, progress.itemsDone);
  SetNumber(status, kFSOperationObjectsRemainingKey, totalItems - progress.itemsDone);
  // Average bytes per second since the start: 1000 bytes in 4 seconds give 250. The key is absent
  // when no time has passed.
  if (elapsed > 0) SetNumber(status, kFSOperationThroughputKey, UInt64(double(progress.bytesDone) / elapsed));
  return status;
}

Progress Snapshot(FileOperationShared &shared) {
  std::lock_guard guard(shared.lock);
  return shared.progress;
}

}

// Returns at once. The caller has checked that the operation may start, as nothing is checked
// here.
void __FSFileOperation::Start(const std::string &from, const std::string &to, OptionBits options, Kind kind) {
  started = true;
  target = to;
  startTime = CFClockGetMonotonicTime();
  // The thread captures this state and not the operation, which may be deallocated while the
  // transfer runs.
  std::shared_ptr<FileOperationShared> state = shared;
  NoteRunning(state, true);
  std::thread([state, from, to, options, kind] {
    Observer observer(state);
    Progress &progress = state->progress;
    const bool copy = kind == Kind::kCopy;
    // A move within one file system is a rename: nothing to measure.
    const bool copies = kind == Kind::kTrash ? carbon::TrashCopies(from) : copy || !carbon::OnSameVolume(from, to);
    if (copies) {
      UInt64 bytes = 0, items = 0;
      // Counts into locals without the lock, so the main thread can take snapshots during a long
      // measurement.
      carbon::MeasureTree(from, bytes, items, &observer);
      std::lock_guard guard(state->lock);
      progress.totalBytes = bytes;
      progress.totalItems = items;
    } else {
      std::lock_guard guard(state->lock);
      progress.totalItems = 1;
    }
    std::string trashed;
    // A cancel that arrived during measuring ends here, before the transfer itself is begun. The
    // trash call takes the volume flag inverted, as permission to cross volumes.
    OSStatus err = state->canceled          ? OSStatus(userCanceledErr)
                   : kind == Kind::kTrash ? carbon::TrashItem(from, trashed,
                                                              !(options & kFSFileOperationDoNotMoveAcrossVolumes),
                                                              &observer, to)
                   : copy                  ? carbon::CopyPath(from, to, options, &observer)
                                           : carbon::MovePath(from, to, options, &observer);
    {
      std::lock_guard guard(state->lock);
      if (kind == Kind::kTrash) progress.trashed = trashed;
      // A rename may report no items, so a move or trash that succeeded is raised to its total,
      // here from 0 to 1. A copy keeps the count its observer made.
      if (err == noErr && !copy) progress.itemsDone = std::max(progress.itemsDone, progress.totalItems);
      progress.finished = true;
      progress.result = err;
    }
    NoteRunning(state, false);
    // Follows finished and result, so whoever sees done can read the final outcome. The wake-up
    // after it lets Deliver send the complete stage.
    state->done = true;
    PostWake(state);
    NSMainThreadConditionChanged();  // for a wait on the thread's end
  }).detach();
}

// Entered from a posted wake-up or from scheduling a started operation. Without a mode it does
// nothing; scheduling again catches up.
void __FSFileOperation::Wake() {
  if (!mode || canceled || completeDelivered) return;
  // Outside the scheduled mode (a menu or a modal panel runs its own loop)
  // the status waits for a timer of that mode.
  if (!NSRunLoop::mainRunLoop()->currentMode()->isEqualToString(mode)) {
    Arm(0);
    return;
  }
  Deliver();
}

// A timer already waiting keeps its time, so repeated wake-ups cannot push a report back. Callers
// make sure that mode is set.
void __FSFileOperation::Arm(CFTimeInterval delay) {
  if (timer) return;
  // The timer holds a plain pointer and does not keep the operation alive; Deallocate disarms it
  // for that reason.
  __FSFileOperation *self = this;
  timer = NSTimer::timerWithTimeIntervalRepeatsBlock(delay, false, [self](NSTimer *) {
    // Disarmed first, because Deliver may need Arm, which refuses while a timer is set.
    self->Disarm();
    self->Deliver();
  });
  timer->retain();
  NSRunLoop::mainRunLoop()->addTimerForMode(timer, mode);
}

// May be called with no timer set, so callers need not check.
void __FSFileOperation::Disarm() {
  if (!timer) return;
  timer->invalidate();
  timer->release();
  timer = nullptr;
}

// Decides what the callback hears: running stages when something moved and the interval has
// passed, then one complete stage. Without a callback it does nothing, and the status can still be
// asked for.
void __FSFileOperation::Deliver() {
  if (!mode || canceled || completeDelivered || !callback) return;
  const Progress progress = Snapshot(*shared);
  const CFAbsoluteTime now = CFClockGetMonotonicTime();
  // The callback may cancel or release the operation.
  CFRetain(this);
  if (!progress.finished) {
    // The first running stage goes out even if nothing has moved yet; later ones need a change in
    // bytes or items.
    const bool moved = progress.bytesDone != deliveredBytes || progress.itemsDone != deliveredItems;
    if (runningDelivered && !moved) {
      CFRelease(this);
      return;
    }
    // With an interval of 1 second, a last report at 10.0 and the time now 10.4, the timer waits
    // 0.6 seconds. The report then carries the progress of that moment, not of this one.
    const CFTimeInterval wait = runningDelivered ? lastRunning + interval - now : 0;
    if (wait > 0) {
      Arm(wait);
    } else {
      Call(kFSOperationStageRunning, progress, progress.current);
    }
    CFRelease(this);
    return;
  }
  // Every transfer that went through shows a running stage before it completes.
  if (!runningDelivered && progress.result == noErr) Call(kFSOperationStageRunning, progress, progress.current);
  // Asked again because the running callback just above may have canceled or unscheduled the
  // operation.
  if (!canceled && mode && !completeDelivered) {
    // Set before the call, so a callback that runs the run loop cannot receive the complete stage
    // twice.
    completeDelivered = true;
    Disarm();
    Call(kFSOperationStageComplete, progress, CompletedItem(progress));
  }
  CFRelease(this);
}

// Empty when there is no item to name, as after a failed move or copy; the callback then gets a
// null reference.
std::string __FSFileOperation::CompletedItem(const Progress &progress) const {
  if (trash) return progress.trashed;
  return progress.result == noErr ? target : std::string();
}

void __FSFileOperation::Call(FSFileOperationStage stage, const Progress &progress, const std::string &item) {
  const CFAbsoluteTime now = CFClockGetMonotonicTime();
  // Noted before the callback runs, so a nested Deliver already measures its interval and changes
  // from this report.
  if (stage == kFSOperationStageRunning) {
    runningDelivered = true;
    lastRunning = now;
    deliveredBytes = progress.bytesDone;
    deliveredItems = progress.itemsDone;
  }
  FSRef ref;
  // The item may be gone or not yet there, in which case the callback gets null instead of a
  // reference.
  const bool hasItem = !item.empty() && carbon::MakeRef(item, &ref) == noErr;
  CFDictionaryRef status = CreateStatusDictionary(progress, now - startTime);
  // A running stage reports noErr; the result goes out with the complete stage.
  callback(this, hasItem ? &ref : nullptr, stage, stage == kFSOperationStageComplete ? progress.result : noErr, status,
           context.info);
  // The dictionary is released after the call, so a callback that keeps it must retain it.
  CFRelease(status);
}

void __FSFileOperation::Deallocate() const {
  auto *self = const_cast<__FSFileOperation *>(this);
  // A transfer still under way stops and removes what it had copied.
  self->shared->canceled = true;
  // Wake-ups still queued on the main thread find no owner and leave the deleted operation alone.
  self->shared->owner = nullptr;
  self->Disarm();
  if (mode) mode->release();
  // Balances the retain made in Begin.
  if (context.release && context.info) context.release(context.info);
  CFRuntimeBase::Deallocate();
}

CFTypeID FSFileOperationGetTypeID(void) {
  static const CFTypeID type = CFRuntimeRegisterClass("FSFileOperation");
  return type;
}

FSFileOperationRef FSFileOperationCreate(CFAllocatorRef) {
  auto *operation = new __FSFileOperation;
  // A plain pointer back, not a reference: counting it would keep the operation alive for good.
  operation->shared->owner = operation;
  std::lock_guard lock(gItemHookLock);
  operation->shared->itemHook = gItemHook;
  operation->shared->itemHookInfo = gItemHookInfo;
  return operation;
}

void FSFileOperationSetItemHookForTesting(FSFileOperationItemProcPtr hook, void *info) {
  std::lock_guard lock(gItemHookLock);
  gItemHook = hook;
  gItemHookInfo = info;
}

// Accepts the main run loop from the main thread alone, because the callback fields are used there
// without a lock.
OSStatus FSFileOperationScheduleWithRunLoop(FSFileOperationRef fileOp, CFRunLoopRef runLoop, CFStringRef runLoopMode) {
  if (!fileOp || !runLoop || !runLoopMode || runLoop != CFRunLoopGetMain() || !NSThread::isMainThread())
    return paramErr;
  // Copied before the old mode is released, as the caller may pass that same string.
  NSString *mode = NSString::fromCF(runLoopMode)->copy();
  if (fileOp->mode) fileOp->mode->release();
  fileOp->mode = mode;
  // A waiting timer belongs to the old mode. Wake arms a new one if the transfer has something to
  // report.
  fileOp->Disarm();
  if (fileOp->started) fileOp->Wake();
  return noErr;
}

// The transfer itself goes on. Callbacks stop until the operation is scheduled again, and a
// completion missed meanwhile is delivered then. The mode argument is not looked at.
OSStatus FSFileOperationUnscheduleFromRunLoop(FSFileOperationRef fileOp, CFRunLoopRef runLoop, CFStringRef) {
  if (!fileOp || !runLoop) return paramErr;
  fileOp->Disarm();
  if (fileOp->mode) fileOp->mode->release();
  fileOp->mode = nullptr;
  return noErr;
}

namespace {

// Scheduling must come before starting, and a used or canceled operation cannot start again.
bool CanStart(FSFileOperationRef fileOp) { return fileOp && fileOp->mode && !fileOp->started && !fileOp->canceled; }

// Its callers do every check beforehand, since this reports noErr regardless. Callback and context
// are stored before the thread starts, so the first wake-up finds them.
OSStatus Begin(FSFileOperationRef fileOp, const std::string &from, const std::string &to, OptionBits flags,
               FSFileOperationStatusProcPtr callback, CFTimeInterval statusChangeInterval,
               FSFileOperationClientContext *clientContext, __FSFileOperation::Kind kind) {
  fileOp->callback = callback;
  // A negative interval counts as 0, which reports each change as its wake-up arrives.
  fileOp->interval = std::max(0.0, statusChangeInterval);
  if (clientContext) {
    fileOp->context = *clientContext;
    if (clientContext->retain && clientContext->info) clientContext->retain(clientContext->info);
  }
  fileOp->trash = kind == __FSFileOperation::Kind::kTrash;
  fileOp->Start(from, to, flags, kind);
  return noErr;
}

OSStatus StartTransfer(FSFileOperationRef fileOp, const FSRef *source, const FSRef *destDir, CFStringRef destName,
                       OptionBits flags, FSFileOperationStatusProcPtr callback, CFTimeInterval statusChangeInterval,
                       FSFileOperationClientContext *clientContext, __FSFileOperation::Kind kind) {
  if (!CanStart(fileOp) || !source || !destDir) return paramErr;
  std::string from, to;
  OSStatus err = carbon::PrepareTransfer(source, destDir, destName ? CFStringToStdString(destName) : std::string(),
                                         from, to);
  if (err != noErr) return err;
  struct statx st;
  // An existing destination is refused here, before a thread exists: the callback hears nothing
  // and the operation can still be started with other arguments.
  if (!(flags & kFSFileOperationOverwrite) && carbon::StatPath(to, st)) return dupFNErr;
  return Begin(fileOp, from, to, flags, callback, statusChangeInterval, clientContext, kind);
}

}

OSStatus FSMoveObjectAsync(FSFileOperationRef fileOp, const FSRef *source, const FSRef *destDir, CFStringRef destName,
                           OptionBits flags, FSFileOperationStatusProcPtr callback,
                           CFTimeInterval statusChangeInterval, FSFileOperationClientContext *clientContext) {
  return StartTransfer(fileOp, source, destDir, destName, flags, callback, statusChangeInterval, clientContext,
                       __FSFileOperation::Kind::kMove);
}

OSStatus FSCopyObjectAsync(FSFileOperationRef fileOp, const FSRef *source, const FSRef *destDir, CFStringRef destName,
                           OptionBits flags, FSFileOperationStatusProcPtr callback,
                           CFTimeInterval statusChangeInterval, FSFileOperationClientContext *clientContext) {
  return StartTransfer(fileOp, source, destDir, destName, flags, callback, statusChangeInterval, clientContext,
                       __FSFileOperation::Kind::kCopy);
}

OSStatus FSMoveObjectToTrashAsync(FSFileOperationRef fileOp, const FSRef *source, OptionBits flags,
                                  FSFileOperationStatusProcPtr callback, CFTimeInterval statusChangeInterval,
                                  FSFileOperationClientContext *clientContext) {
  // A null name lets the item keep its own.
  return FSMoveObjectToTrashNamedAsync(fileOp, source, nullptr, flags, callback, statusChangeInterval, clientContext);
}

OSStatus FSMoveObjectToTrashNamedAsync(FSFileOperationRef fileOp, const FSRef *source, CFStringRef trashName,
                                       OptionBits flags, FSFileOperationStatusProcPtr callback,
                                       CFTimeInterval statusChangeInterval,
                                       FSFileOperationClientContext *clientContext) {
  if (!CanStart(fileOp) || !source) return paramErr;
  // A name is one component, and one the trash's record file can carry.
  const std::string name = trashName ? CFStringToStdString(trashName) : std::string();
  if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return paramErr;
  std::string from;
  if (const OSStatus err = carbon::ResolveRef(source, from); err != noErr) return err;
  // For the trash the destination is the name the item takes there (empty: its own).
  return Begin(fileOp, from, name, flags, callback, statusChangeInterval, clientContext,
               __FSFileOperation::Kind::kTrash);
}

// Returns without waiting for the thread, which stops when it next looks at the flag. The callback
// is not called again, not even for the complete stage; FSFileOperationWaitUntilStopped waits for
// the end.
OSStatus FSFileOperationCancel(FSFileOperationRef fileOp) {
  if (!fileOp) return paramErr;
  fileOp->canceled = true;
  fileOp->shared->canceled = true;
  fileOp->Disarm();
  return noErr;
}

OSStatus FSFileOperationCopyStatus(FSFileOperationRef fileOp, FSRef *currentItem, FSFileOperationStage *stage,
                                   OSStatus *error, CFDictionaryRef *statusDictionary, void **info) {
  if (!fileOp) return paramErr;
  const Progress progress = Snapshot(*fileOp->shared);
  if (currentItem) {
    // Cleared first, so an item that is empty or cannot be referenced leaves zeros and not old
    // contents.
    std::memset(currentItem, 0, sizeof *currentItem);
    const std::string item = progress.finished ? fileOp->CompletedItem(progress) : progress.current;
    if (!item.empty()) carbon::MakeRef(item, currentItem);
  }
  if (stage)
    *stage = !fileOp->started      ? kFSOperationStageUndefined
             : progress.finished   ? kFSOperationStageComplete
                                   : kFSOperationStageRunning;
  if (error) *error = progress.finished ? progress.result : noErr;
  // The caller owns this new dictionary and releases it.
  if (statusDictionary)
    *statusDictionary = CreateStatusDictionary(progress, CFClockGetMonotonicTime() - fileOp->startTime);
  // Handed out as stored, without calling the context's retain.
  if (info) *info = fileOp->context.info;
  return noErr;
}

bool FSFileOperationWaitUntilStopped(FSFileOperationRef fileOp) {
  if (!fileOp || !fileOp->started) return false;
  // Held apart from the operation, so the flag outlives a release of the operation during the
  // wait.
  std::shared_ptr<FileOperationShared> state = fileOp->shared;
  NSMainThreadWaitUntil([state] { return state->done.load(); });
  return true;
}

// An operation that never started counts as stopped and gives true here, where the wait without a
// limit gives false. False means that the time ran out.
bool FSFileOperationWaitUntilStoppedWithin(FSFileOperationRef fileOp, CFTimeInterval seconds) {
  if (!fileOp || !fileOp->started) return true;
  std::shared_ptr<FileOperationShared> state = fileOp->shared;
  return NSMainThreadWaitUntilWithin([state] { return state->done.load(); }, seconds);
}

// Cancels the running transfers and waits for their threads up to the limit. With none running the
// condition holds at once. Call it on the main thread, which owner belongs to.
bool FSFileOperationStopAll(CFTimeInterval seconds) {
  std::vector<std::shared_ptr<FileOperationShared>> running;
  {
    std::lock_guard guard(gRunningLock);
    // Copied so the lock is free during the wait: each ending thread needs it in NoteRunning
    // before it sets done.
    running = gRunning;
  }
  for (const std::shared_ptr<FileOperationShared> &state : running) {
    // Its owner hears nothing more (it would start the next transfer).
    if (state->owner) FSFileOperationCancel(state->owner);
    state->owner = nullptr;
    // Reaches transfers whose operation is already gone, for which no Cancel was called above.
    state->canceled = true;
  }
  return NSMainThreadWaitUntilWithin(
      [&running] {
        return std::all_of(running.begin(), running.end(),
                           [](const std::shared_ptr<FileOperationShared> &state) { return state->done.load(); });
      },
      seconds);
}
