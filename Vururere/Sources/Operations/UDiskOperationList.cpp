/*
 * Drives the progress window, the size totals and the failure alerts of the lists that move, copy,
 * trash or merge files. Loading starts a delayed window and, for copies, a TTotalsWork that
 * measures the sources on its own thread and hands each size back to the main thread. Status
 * reports then turn the bytes done into a progress bar and a time estimate, and a completed list
 * closes its window before an alert comes up. The worker touches only its own items, so the list's
 * totals need no lock against it.
 */
#include "UDiskOperationList.h"

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreServices/FSFileOperation.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <string>
#include <vector>

#include "FSUtilities.h"
#include "Globals.h"
#include "NSStringUtilities.h"
#include "TProgressWindowController.h"
#include "TTaskUnit.h"
#include "TTimerUnit.h"
#include "TUserNotificationUnit.h"

TOBJECT_IMPLEMENT(TDiskOperationList);
TOBJECT_IMPLEMENT(TMoveFileOperationList);
TOBJECT_IMPLEMENT(TTrashFileOperationList);
TOBJECT_IMPLEMENT(TCopyFileOperationList);
TOBJECT_IMPLEMENT(TMergeDirectoryOperationList);
TOBJECT_REGISTER(TMergeDirectoryOperationList);

namespace {

// The estimate is the mean of the latest samples: none is given below the minimum, and above the
// maximum the oldest is dropped.
constexpr CFIndex kMaximumSamples = 75;
constexpr CFIndex kMinimumSamples = 6;
// An estimate this long shows the window before its delay has passed.
constexpr uint64_t kShowWindowSeconds = 5;

// A null string becomes an empty one, so that callers can join the pieces of a message without
// checking each.
std::string Text(CFStringRef string) { return string ? CFStringToStdString(string) : std::string(); }

// The first `length` characters, followed by "..." when the text is longer.
std::string Truncated(CFStringRef string, NSUInteger length) {
  if (!string) return std::string();
  const NSString *text = NSStringUtilities::stringByTruncatingCharacters(NSString::fromCF(string), length);
  return text ? text->UTF8String() : std::string();
}

// The clock in ticks of 1/60 s.
double Ticks() { return CFClockGetMonotonicTime() * 60.0; }

}  // namespace

// ---- Totals ---------------------------------------------------------------------------------------

// What a totals task measures: the sources of the operations, by reference,
// so that the worker never touches an operation or the list. Held by the
// list and by the running task; the list is reached on the main thread only.
class TTotalsWork : public TObject {
  TOBJECT_CLASS(TTotalsWork, TObject)
 public:
  struct Item {
    // Compared with the queue as a bare pointer and not used otherwise until it is found there,
    // since the operation may be gone by the time its size arrives.
    TFileOperation *operation;  // identity only, main thread
    FSRef source;
    uint64_t bytes;  // written by the worker before it hands the item over
  };

  void Start(TDiskOperationList *owner) {
    list = owner;
    // Two references are held from here on: the creator's, which the list gives up when the task
    // ends or the list goes, and this one, which HandleEnded gives up. Whichever side finishes
    // first, the other still has a valid object.
    Retain();  // the task's hold, given back when it has ended
    task = TTask::Create(TMethod(&TTotalsWork::Measure), this);
    task->Start();
  }
  // On the task's thread.
  void Measure(TTask *) {
    for (size_t i = 0; i < items.size() && !canceled; ++i) {
      // A pointer to this element travels to the main thread, so the vector must not grow or
      // shrink once the task has started. CalculateTotalBytes fills it before calling Start.
      Item &item = items[i];
      // A directory can take long to measure, so Stop is passed along to let a cancellation break
      // off the walk. The partial size that leaves is not handed over.
      item.bytes = FSUtilities::FSIsDirectory(item.source)
                       ? FSUtilities::FSGetDirectorySize(item.source, &TTotalsWork::Stop, this)
                       : FSUtilities::FSGetFileSize(item.source);
      if (!canceled) TTask::CallRemote(TMethod(&TTotalsWork::HandleMeasured), this, &item);
    }
    // Sent after a cancellation too, because HandleEnded is what gives back the task and its hold
    // on this object.
    TTask::CallRemote(TMethod(&TTotalsWork::HandleEnded), this, nullptr);
  }
  void HandleMeasured(void *parameter) {
    auto *item = static_cast<Item *>(parameter);
    // Checked again here, as the list may have gone or canceled between the worker's call and its
    // arrival.
    if (list && !canceled) list->HandleSizedOperation(item->operation, item->source, item->bytes);
  }
  void HandleEnded(void *) {
    // The list drops its reference in this call and may start a new TTotalsWork for operations
    // that came in meanwhile. The task's own hold is released last, since that can destroy this
    // object.
    if (list) list->HandleTotalsTaskEnded(this);
    if (task) task->Release();
    task = nullptr;
    Release();
  }
  static bool Stop(const FSRef &, void *context) { return static_cast<TTotalsWork *>(context)->canceled; }

  std::vector<Item> items;
  std::atomic<bool> canceled{false};
  TDiskOperationList *list = nullptr;  // not retained; cleared when the list goes or the task ends
  TTask *task = nullptr;               // owned
};
TOBJECT_IMPLEMENT(TTotalsWork);

// ---- TDiskOperationList ---------------------------------------------------------------------------

void TDiskOperationList::Initialize() {
  inherited::Initialize();
  sized = TObjectArray::Create();
  progressWindow = TProgressWindowController::CreateWithWindowNibName("Progress");
  progressWindow->setCancelAction(TResponder::DefineAction(TMethod(&TDiskOperationList::HandleCancelAction), this));
}

void TDiskOperationList::Deallocate() {
  CloseProgressWindow();
  if (TTotalsWork *work = totalsWork) {
    // The task ends on its own; what it still hands back goes nowhere.
    totalsWork = nullptr;
    // The worker polls the flag and stops early. Clearing the back pointer keeps calls already
    // under way from reaching a list that no longer exists; the task's hold keeps the work itself
    // alive until HandleEnded.
    work->canceled = true;
    work->list = nullptr;
    work->Release();
  }
  if (destination) CFRelease(destination);
  destination = nullptr;
  TObjectUnit::ReleaseObject(sized);
  inherited::Deallocate();
}

NSString *TDiskOperationList::GetDestinationDisplayName() const {
  if (!destination) return NSString::stringWithUTF8String("");
  return NSStringPathUtilities::displayName(NSString::fromCF(destination));
}

void TDiskOperationList::ReloadDestination() {
  // Taken once, from the first operation, and kept for the life of the list, so the messages keep
  // their destination after that operation has left the queue.
  if (destination || OperationCount() == 0) return;
  CFStringRef folder = FSUtilities::FSCopyPath(GetOperationAtIndex(0)->GetDestination());
  if (!folder) return;
  // Only the last component is kept: a folder at /Volumes/Data/Photos gives "Photos". The
  // component is not owned by this method and is retained before the full path is released.
  destination = static_cast<CFStringRef>(NSString::fromCF(folder)->lastPathComponent()->cf());
  CFRetain(destination);
  CFRelease(folder);
}

void TDiskOperationList::SetProgressTitle(const char *title) {
  if (progressWindow) progressWindow->setTitle(NSString::stringWithUTF8String(title));
}

void TDiskOperationList::SetProgressMessage(const char *message) {
  if (progressWindow) progressWindow->setMessage(NSString::stringWithUTF8String(message));
}

void TDiskOperationList::SetProgressCaption(const char *caption) {
  if (progressWindow) progressWindow->setCaption(NSString::stringWithUTF8String(caption));
}

void TDiskOperationList::ShowProgressWindowAfterDelay() {
  // A list can load more operations while it runs; a timer already pending or a window already up
  // makes a further call do nothing.
  if (!progressWindow || progressTimer || progressWindow->isShown()) return;
  TTimer::InvokeOnce(progressTimer, kProgressWindowDelay, TMethod(&TDiskOperationList::HandleShowProgressWindow), this);
}

void TDiskOperationList::HandleShowProgressWindow(TTimer *) {
  // The timer fires once and is spent. Left in the field, it would make
  // ShowProgressWindowAfterDelay believe that one is still pending.
  progressTimer = nullptr;
  if (progressWindow) progressWindow->showWindow(nullptr);
}

void TDiskOperationList::StopShowingProgressWindow() { TTimer::Invalidate(progressTimer); }

void TDiskOperationList::CloseProgressWindow() {
  if (progressWindow) {
    TProgressWindowController *window = progressWindow;
    // The field is cleared before the window closes, so whatever closing sets off finds no window.
    // No other is made afterwards, which is why the setters and handlers check for null.
    progressWindow = nullptr;
    window->close();
    // The stop button that got us here may still be on the stack.
    window->autorelease();
  }
  StopShowingProgressWindow();
}

void TDiskOperationList::HandleListCompleted(bool canceled) {
  inherited::HandleListCompleted(canceled);
  // A canceled list is not tidied up here: HandleCancelAction has closed the window and stopped
  // the totals before it calls Cancel.
  if (!canceled) {
    CloseProgressWindow();
    CancelTotalsTask();
  }
}

void TDiskOperationList::HandleListChanged() {
  inherited::HandleListChanged();
  UpdateStatusMessage();
}

bool TDiskOperationList::IsSourceSizeCounted(TFileOperation *operation) const {
  return sized->GetIndex(operation) >= 0;
}

void TDiskOperationList::CalculateTotalBytes() {
  // One task runs at a time. Operations loaded meanwhile are picked up when it ends, by the call
  // in HandleTotalsTaskEnded.
  if (totalsWork) return;
  TTotalsWork *work = TTotalsWork::Create();
  for (CFIndex i = 0; i < OperationCount(); ++i) {
    TFileOperation *operation = GetOperationAtIndex(i);
    // A byte count of 0 can mean not measured or truly empty. The sized array tells the two apart;
    // without it an empty file would be measured again after each task.
    if (operation->IsLoaded() && operation->GetByteCount() == 0 && !IsSourceSizeCounted(operation))
      work->items.push_back({operation, operation->GetSource(), 0});
  }
  if (work->items.empty()) {
    work->Release();
    return;
  }
  totalsWork = work;
  work->Start(this);
}

void TDiskOperationList::HandleSizedOperation(TFileOperation *operation, const FSRef &source, uint64_t bytes) {
  // Operations that left the queue meanwhile no longer count.
  if (GetOperations()->GetIndex(operation) < 0 || IsSourceSizeCounted(operation)) return;
  // A new operation can have the address of one that is gone. Comparing the source as well keeps
  // the size of the old item from being given to the new one.
  const FSRef queued = operation->GetSource();
  if (std::memcmp(&queued, &source, sizeof source) != 0) return;
  operation->SetByteCount(bytes);
  // Recorded before the handler runs, so that the size enters a total once and
  // HandleOperationWillDequeue can tell whether to take it out again.
  sized->AppendValue(operation);
  HandleOperationCalculatedSourceSize(operation);
}

void TDiskOperationList::HandleTotalsTaskEnded(TTotalsWork *work) {
  // Just the current task may clear the field or start a successor.
  if (work != totalsWork) return;
  const bool canceled = work->canceled;
  // Must be null before CalculateTotalBytes, which returns at once while a task is set. The chain
  // of tasks ends when no loaded operation is left to measure.
  totalsWork = nullptr;
  work->list = nullptr;
  work->Release();
  // Operations loaded while the task ran are sized by the next one.
  if (!canceled && IsRunning()) CalculateTotalBytes();
}

void TDiskOperationList::CancelTotalsTask() {
  // The flag is only raised here; the work stays in its field until the task reports its end, and
  // no new task starts before that.
  if (totalsWork) totalsWork->canceled = true;
}

void TDiskOperationList::HandleCancelAction(void *) {
  if (OperationCount() > 0) {
    // The caption has to be set while the window still exists. Cancel comes last, as it may end
    // the list, and nothing here uses the list after it.
    SetProgressCaption("Canceling...");
    CancelTotalsTask();
    CloseProgressWindow();
    Cancel();
  } else {
    CloseProgressWindow();
  }
}

void TDiskOperationList::ShowFailureAlert(const char *messageKey) {
  const int32_t failed = GetErrorCount();
  if (failed <= 0) return;
  CFStringRef count = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), int(failed));
  // The order matters to the localized message, which receives the count first and the
  // destination's name second.
  const void *values[] = {count, GetDestinationDisplayName()->cf()};
  CFArrayRef arguments = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
  TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel, "Error", messageKey, arguments)
      ->ShowUntilAnswered();
  CFRelease(arguments);
  CFRelease(count);
  // Counted once: without this a later run of the same list would report these failures again.
  ClearErrors();
}

// ---- TMoveFileOperationList -----------------------------------------------------------------------

void TMoveFileOperationList::HandleLoadedOperations(TObjectArray *) {
  ReloadDestination();
  // Set afresh from the queue, where the copy list adds to its total.
  totalCount = int32_t(OperationCount());
  if (GetProgressWindow()) {
    UpdateStatusMessage();
    SetProgressTitle("Moving");
  }
  ShowProgressWindowAfterDelay();
}

void TMoveFileOperationList::UpdateStatusMessage() {
  if (OperationCount() == 0) return;
  std::string message;
  // A single item is named, with both names cut to 16 characters; for several, only the
  // destination is shown and may have 32.
  if (OperationCount() == 1)
    message = "Moving \"" + Truncated(GetCurrentOperation()->GetSourceName(), 16) + "\" to \"" +
              Truncated(GetDestination(), 16) + "\"...";
  else
    message = "Moving " + std::to_string(totalCount) + " files to \"" + Truncated(GetDestination(), 32) + "\"...";
  SetProgressMessage(message.c_str());
}

void TMoveFileOperationList::HandleOperationChanged(TFileOperation *operation) {
  // Raised before it is shown, so the first of three operations reads "1 of 3 files".
  ++currentIndex;
  if (TProgressWindowController *window = GetProgressWindow()) {
    window->setFile(NSString::fromCF(operation->GetSourcePath()));
    window->setProgress(float(currentIndex), float(totalCount));
    SetProgressCaption((std::to_string(currentIndex) + " of " + std::to_string(totalCount) + " files").c_str());
  }
}

void TMoveFileOperationList::HandleListCompleted(bool canceled) {
  // Completion may let the owner go; the alert still needs the list.
  Retain();
  inherited::HandleListCompleted(canceled);
  ShowFailureAlert(FailureMessageKey());
  Release();
}

// ---- TTrashFileOperationList ----------------------------------------------------------------------

namespace {

// The trash lists that run, for the items already on their way.
std::vector<TTrashFileOperationList *> &RunningTrashLists() {
  // Bare pointers, not references: a list enters in HandleListStarted and must leave through
  // Forget before it is destroyed. Both HandleListCompleted and Deallocate call Forget, and for a
  // list no longer present it does nothing.
  static std::vector<TTrashFileOperationList *> lists;
  return lists;
}

void Forget(TTrashFileOperationList *list) {
  auto &lists = RunningTrashLists();
  lists.erase(std::remove(lists.begin(), lists.end(), list), lists.end());
}

}  // namespace

CFIndex TTrashFileOperationList::AppendPaths(TArray *paths) {
  CFIndex taken = 0;
  for (CFIndex i = 0; paths && i < paths->Count(); ++i) {
    auto path = static_cast<CFStringRef>(paths->GetValue(i));
    FSRef source;
    // An item that cannot be found, or that a running list is already taking, is skipped and not
    // counted. Duplicates within the same array are not caught here, as this list is not among the
    // running ones until it starts.
    if (!FSUtilities::FSGetPathRef(path, source) || IsTrashingItem(path, source)) continue;
    TTrashFileOperation *operation = TTrashFileOperation::Create(source);
    if (AppendOperation(operation)) ++taken;
    operation->Release();
  }
  return taken;
}

bool TTrashFileOperationList::IsTrashing(CFStringRef path) {
  if (!path) return false;
  for (TTrashFileOperationList *list : RunningTrashLists())
    for (CFIndex i = 0; i < list->OperationCount(); ++i) {
      // The path recorded at loading is compared, exactly and with regard to case. An operation
      // without one never matches.
      CFStringRef source = list->GetOperationAtIndex(i)->GetLoadedSourcePath();
      if (source && CFStringCompare(source, path, 0) == kCFCompareEqualTo) return true;
    }
  return false;
}

bool TTrashFileOperationList::IsTrashingItem(CFStringRef path, const FSRef &item) {
  // The item itself, not its path: a file made at the path of one that
  // went meanwhile is another, which its list, still ending, never takes.
  for (TTrashFileOperationList *list : RunningTrashLists())
    for (CFIndex i = 0; i < list->OperationCount(); ++i) {
      TFileOperation *operation = list->GetOperationAtIndex(i);
      CFStringRef source = operation->GetLoadedSourcePath();
      const FSRef moved = operation->GetSource();
      if (source && CFStringCompare(source, path, 0) == kCFCompareEqualTo && FSCompareFSRefs(&moved, &item) == noErr)
        return true;
    }
  return false;
}

void TTrashFileOperationList::Initialize() {
  inherited::Initialize();
  failedPaths = TTypeArray::Create();
}

void TTrashFileOperationList::Deallocate() {
  Forget(this);
  TObjectUnit::ReleaseObject(failedPaths);
  inherited::Deallocate();
}

void TTrashFileOperationList::HandleListStarted() {
  inherited::HandleListStarted();
  RunningTrashLists().push_back(this);
}

void TTrashFileOperationList::HandleOperationCompleted(TFileOperation *operation) {
  inherited::HandleOperationCompleted(operation);
  auto *trash = dynamic_cast<TTrashFileOperation *>(operation);
  // An operation with an error still counts when its item reached the Trash, as happens when only
  // a part stayed behind. The desktop's list plays its sound by this count.
  if (!operation->HasError() || (trash && trash->IsInTrash())) ++trashedCount;
}

void TTrashFileOperationList::HandleLoadedOperations(TObjectArray *operations) {
  inherited::HandleLoadedOperations(operations);
  // After the base handler, which has just set the title "Moving".
  SetProgressTitle("Moving to the Trash");
}

void TTrashFileOperationList::UpdateStatusMessage() {
  if (OperationCount() == 0) return;
  const std::string message =
      OperationCount() == 1
          ? "Moving \"" + Truncated(GetCurrentOperation()->GetSourceName(), 16) + "\" to the Trash..."
          : "Moving " + std::to_string(totalCount) + " files to the Trash...";
  SetProgressMessage(message.c_str());
}

void TTrashFileOperationList::HandleOperationError(TFileOperation *operation, int32_t code) {
  inherited::HandleOperationError(operation, code);
  // The source as it was queued: after a trash that went through in part a
  // reference to it finds the item in the Trash.
  CFStringRef path = operation->GetLoadedSourcePath();
  if (!path) return;
  // Kept for subclasses that show what stayed; the desktop's trash list finds its objects by these
  // paths.
  failedPaths->AppendValue(path);
  const std::string name = "\u201c" + Text(NSString::fromCF(path)->lastPathComponent()->cf()) + "\u201d";
  auto *trashed = dynamic_cast<TTrashFileOperation *>(operation);
  // One line is added for each failed item, with the break put before all but the first, so the
  // alert's text has no empty line at its end.
  if (!failures.empty()) failures += "\n";
  failures += trashed && trashed->IsInTrash()
                  ? name + " is in the Trash, but part of it stays where it was: " + FSUtilities::FSFailureReason(code) + "."
                  : name + ": " + FSUtilities::FSFailureReason(code) + ".";
}

void TTrashFileOperationList::HandleListCompleted(bool canceled) {
  Retain();
  // Done before the alert, so that items of a list that has ended do not count as on their way
  // while it is up.
  Forget(this);
  // One alert names every item that did not go, instead of the move list's
  // count.
  TDiskOperationList::HandleListCompleted(canceled);
  if (!failures.empty()) {
    CFStringRef list = CFStringCreateWithStdString(failures);
    const void *values[] = {list};
    CFArrayRef arguments = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
    TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel, "Error", "TrashListFailed", arguments)
        ->ShowUntilAnswered();
    CFRelease(arguments);
    CFRelease(list);
    failures.clear();
  }
  ClearErrors();
  Release();
}

// ---- TCopyFileOperationList -----------------------------------------------------------------------

void TCopyFileOperationList::Initialize() {
  inherited::Initialize();
  samples = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  SetTimeText(CFSTR("Estimating time remaining..."));
}

void TCopyFileOperationList::Deallocate() {
  if (samples) CFRelease(samples);
  samples = nullptr;
  SetTimeText(nullptr);
  inherited::Deallocate();
}

void TCopyFileOperationList::SetTimeText(CFStringRef text) {
  // Retained before the old text is released, so that setting the string already held does not
  // destroy it. Deallocate passes null to let go of the last one.
  if (text) CFRetain(text);
  if (timeText) CFRelease(timeText);
  timeText = text;
}

CFIndex TCopyFileOperationList::GetSampleCount() const { return samples ? CFArrayGetCount(samples) : 0; }

uint64_t TCopyFileOperationList::GetTotalByteCount() const {
  uint64_t total = 0;
  for (CFIndex i = 0; i < OperationCount(); ++i) total += GetOperationAtIndex(i)->GetByteCount();
  return total;
}

void TCopyFileOperationList::HandleLoadedOperations(TObjectArray *operations) {
  // Added to, since more operations can be loaded while the list runs: three files and then two
  // more make a message about five.
  totalCount += int32_t(operations ? operations->Count() : 0);
  ReloadDestination();
  CalculateTotalBytes();
  if (TProgressWindowController *window = GetProgressWindow()) {
    UpdateStatusMessage();
    SetProgressTitle("Copying");
    NSString *caption = window->captionString();
    // A caption already there shows progress of operations under way and is left alone when more
    // are loaded.
    if (!caption || caption->length() == 0) SetProgressCaption("Preparing files...");
  }
  ResetSampleTime();
  ShowProgressWindowAfterDelay();
}

void TCopyFileOperationList::UpdateStatusMessage() {
  if (totalCount == 0 || OperationCount() == 0) return;
  std::string message;
  if (totalCount == 1)
    message = "Copying \"" + Truncated(GetCurrentOperation()->GetSourceName(), 16) + "\" to \"" +
              Truncated(GetDestination(), 16) + "\"...";
  else
    message = "Copying " + std::to_string(totalCount) + " files to \"" + Truncated(GetDestination(), 32) + "\"...";
  SetProgressMessage(message.c_str());
}

void TCopyFileOperationList::HandleOperationChanged(TFileOperation *operation) {
  // The operation before this one is over, so its full size moves into the completed bytes. With
  // files of 10 MB and 30 MB, 10 MB is complete when the second begins, and a report of 15 MB then
  // shows 25 of 40 MB.
  completedBytes += currentBytes;
  // Counted once: an operation that never reports must not add it again.
  currentBytes = 0;
  if (TProgressWindowController *window = GetProgressWindow())
    window->setFile(NSString::fromCF(operation->GetSourcePath()));
}

void TCopyFileOperationList::HandleOperationWillDequeue(TFileOperation *operation) {
  // Asked before the base handler runs, so that nothing it does can change the answer. Only a size
  // that was added may be taken out, and the subtraction stops at zero because the totals are
  // unsigned.
  const bool counted = IsSourceSizeCounted(operation);
  inherited::HandleOperationWillDequeue(operation);
  if (counted) totalBytes -= std::min(totalBytes, operation->GetByteCount());
  currentBytes = 0;
  if (totalCount > 0) --totalCount;
  ResetSampleTime();
}

void TCopyFileOperationList::HandleOperationCalculatedSourceSize(TFileOperation *operation) {
  totalBytes += operation->GetByteCount();
}

void TCopyFileOperationList::ResetSampleTime() {
  sampleTime = Ticks();
  // Old samples go together with the start time they were measured from; averaged with new ones
  // they would distort the estimate.
  if (samples) CFRelease(samples);
  samples = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
}

CFStringRef TCopyFileOperationList::CopyTimeText(uint64_t seconds) {
  // Zero stands for no estimate yet, not for no time left. The caller releases the returned
  // string.
  if (seconds == 0) return CFSTR("Estimating time remaining...");
  const uint64_t minutes = seconds / 60;
  const uint64_t hours = minutes / 60;
  std::string text;
  if (minutes == 0)
    text = "Less than a minute";
  else if (minutes == 1)
    text = "About a minute";
  else if (hours == 1)
    text = "About an hour";
  else if (minutes < 60)
    text = "About " + std::to_string(minutes) + " minutes";
  else
    text = "About " + std::to_string(hours) + " hours";
  return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

void TCopyFileOperationList::HandleOperationStatus(TFileOperation *operation, CFDictionaryRef status) {
  uint64_t done = 0;
  if (status)
    if (auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(status, kFSOperationBytesCompleteKey)))
      CFNumberGetValue(number, kCFNumberSInt64Type, &done);
  if (totalBytes > 0) {
    // Reported bytes can exceed the measured total, for instance while sources are still being
    // sized. Clamping keeps the progress terms within it.
    done = std::min(done, totalBytes);
    completedBytes = std::min(completedBytes, totalBytes);
  }
  // Needs both a total and some progress, which also keeps the division below from having a zero
  // divisor.
  if (done > 0 && totalBytes > 0) {
    // From now on the estimate decides when the window shows.
    StopShowingProgressWindow();
    if (sampleTime == 0) ResetSampleTime();
    const double elapsed = Ticks() - sampleTime;
    const uint64_t finished = std::min(completedBytes + done, totalBytes);
    const uint64_t remaining = totalBytes - finished;
    // The time so far is scaled by the bytes left over the bytes done, then turned from ticks into
    // seconds. With 25 MB of 100 MB finished after 600 ticks it is 75 * 600 / 25 / 60 = 30
    // seconds.
    const double sample = double(remaining) * elapsed / double(finished) / 60.0;
    if (sample > 0) {
      CFNumberRef number = CFNumberCreate(nullptr, kCFNumberDoubleType, &sample);
      CFArrayAppendValue(samples, number);
      CFRelease(number);
      if (CFArrayGetCount(samples) > kMaximumSamples) CFArrayRemoveValueAtIndex(samples, 0);
    }
    uint64_t seconds = 0;
    const CFIndex count = CFArrayGetCount(samples);
    // Until there are enough samples the result stays 0, which reads as still estimating. Six
    // samples adding up to 32 average 5.33, which is cut to 5 and is just enough to show the
    // window.
    if (count >= kMinimumSamples) {
      double sum = 0;
      for (CFIndex i = 0; i < count; ++i) {
        double value = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(samples, i)), kCFNumberDoubleType, &value);
        sum += value;
      }
      seconds = uint64_t(std::floor(sum / double(count)));
    }
    if (seconds >= kShowWindowSeconds)
      if (TProgressWindowController *window = GetProgressWindow()) window->showWindow(nullptr);
    CFStringRef text = CopyTimeText(seconds);
    SetTimeText(text);
    CFRelease(text);
  }
  // The whole size and not the bytes done, so that HandleOperationChanged counts the file in full
  // even if its last report came short of the end.
  currentBytes = operation->GetByteCount();
  if (TProgressWindowController *window = GetProgressWindow()) {
    const uint64_t shown = completedBytes + done;
    window->setProgress(float(shown), float(totalBytes));
    const std::string caption = Text(Globals::ConvertBytesToHumanReadable(float(shown))->cf()) + " of " +
                                Text(Globals::ConvertBytesToHumanReadable(float(totalBytes))->cf()) + " - " +
                                Text(timeText);
    SetProgressCaption(caption.c_str());
  }
}

// ---- TMergeDirectoryOperationList -----------------------------------------------------------------

TMergeDirectoryOperationList *TMergeDirectoryOperationList::Create(TMergeFileOperation *operation) {
  TMergeDirectoryOperationList *list = Create();
  list->SetMergeOperation(operation);
  return list;
}

void TMergeDirectoryOperationList::Initialize() {
  inherited::Initialize();
  RegisterMethod("SetMergeOperation", TMethod(&TMergeDirectoryOperationList::SetMergeOperation));
}

void TMergeDirectoryOperationList::Deallocate() {
  TObjectUnit::ReleaseObject(mergeOperation);
  inherited::Deallocate();
}

void TMergeDirectoryOperationList::SetMergeOperation(TMergeFileOperation *operation) {
  // The list holds a reference on the operation it works for, and setting another replaces it;
  // Deallocate gives it back.
  TObjectUnit::RetainObject(mergeOperation, operation);
}

void TMergeDirectoryOperationList::HandleListCompleted(bool canceled) {
  // Telling the merge operation may let go of this list, so it holds itself until the method is
  // through.
  Retain();
  inherited::HandleListCompleted(canceled);
  // Reported only for a list that ran to its end. A cancellation reaches the merge operation
  // through HandleOperationCanceled instead.
  if (!canceled && mergeOperation) mergeOperation->HandleMergeCompleted();
  Release();
}

void TMergeDirectoryOperationList::HandleOperationStatus(TFileOperation *operation, CFDictionaryRef status) {
  inherited::HandleOperationStatus(operation, status);
  // The status goes on unchanged, so the merge operation sees the figures of the single operation
  // now running, not those of the whole list.
  if (mergeOperation) mergeOperation->HandleRunning(status);
}

void TMergeDirectoryOperationList::HandleOperationCanceled(TFileOperation *operation) {
  inherited::HandleOperationCanceled(operation);
  if (mergeOperation) mergeOperation->HandleCanceled();
}

void TMergeDirectoryOperationList::HandleOperationError(TFileOperation *operation, int32_t code) {
  inherited::HandleOperationError(operation, code);
  // Each failing operation is passed on as it occurs, after the base class has dealt with it; the
  // merge operation does not have to wait for the end of the list.
  if (mergeOperation) mergeOperation->HandleError(code);
}
