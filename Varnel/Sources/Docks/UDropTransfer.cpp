/*
 * Moves dropped files into a folder or to the Trash, one asynchronous file operation at a time on
 * the main run loop. Start filters the paths and calls StartNext, which begins one operation and
 * returns; the completed status comes back through TookStatus, which calls StartNext again until
 * the list runs out and Finish reports the result. Since next_ is advanced before a file is tried,
 * the file under way is paths_[next_ - 1]. An empty folder stands for the Trash throughout. A
 * transfer holds itself alive from Start until Finish, whether it ran through or was stopped.
 */
#include "Docks/UDropTransfer.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Carbon/Files.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "App/Globals.h"
#include "FSUtilities.h"
#include "TUserNotificationUnit.h"
#include "NSFormRows.h"

namespace {

// Transfers that have started and not finished: Start adds each one and Finish takes it out. The
// pointers carry no reference of their own.
std::vector<TDropTransfer *> &Transfers() {
  static std::vector<TDropTransfer *> transfers;
  return transfers;
}

// Trailing slashes go, so that the same folder compares the same.
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "/Docs//" comes back as "/Docs", while a lone "/" stays as it is.
  return path;
}

// The description goes in as an argument, not as the format, because a file name may contain
// percent signs.
void Log(NSError *error) { NSLog("%s", error->localizedDescription()->UTF8String()); }

// Why the file at the path cannot move into the folder (an errno), or 0; the
// Trash (an empty folder) takes any file there is.
int Refusal(const std::string &path, const std::string &folder, std::string &about) {
  struct stat st;
  about = path;
  if (const int error = CFFileGetLinkStatus(path, st)) return error;
  if (folder.empty()) return 0;
  // The slash is part of the comparison so that only real subfolders match: "/a/b" is refused for
  // "/a/b/c" but not for "/a/bc".
  if (folder == path || folder.compare(0, path.size() + 1, path + "/") == 0) return EINVAL;  // into itself
  // If the name is taken, the log should point at the entry in the way, so `about` names the
  // destination for this one check.
  about = NSFileSystemPathByJoining(folder, NSFileSystemPathLastComponent(path));
  // Nothing is ever moved over a file of the same name.
  if (CFFileEntryExists(about)) return EEXIST;
  about = path;
  return 0;
}

// Gives 0 when there is no status dictionary or the key is absent, so callers can test the total
// before dividing by it.
double Number(CFDictionaryRef status, CFStringRef key) {
  auto value = static_cast<CFNumberRef>(status ? CFDictionaryGetValue(status, key) : nullptr);
  double number = 0;
  if (value) CFNumberGetValue(value, kCFNumberDoubleType, &number);
  return number;
}


// What a failed move is about: the name already taken in the destination,
// else the file moved.
std::string FailedPath(OSStatus error, const std::string &folder, const std::string &path) {
  // Refusal checks names before anything moves, so two dropped files can still collide: with
  // "/a/x" and "/b/x" going to "/c", both pass, and the second then fails because the first has
  // become "/c/x".
  return error == dupFNErr ? NSFileSystemPathByJoining(folder, NSFileSystemPathLastComponent(path)) : path;
}
}  // namespace

bool TDropTransfer::MoveIntoFolder(const std::vector<std::string> &paths, NSString *folder, Finished finished) {
  if (!folder) return false;
  const std::string target = Trimmed(folder->fileSystemRepresentation());
  // The empty check matters: passed on to Start, an empty target would mean the Trash.
  return !target.empty() && Start(paths, target, std::move(finished));
}

bool TDropTransfer::MoveToTrash(const std::vector<std::string> &paths, Finished finished) {
  return Start(paths, std::string(), std::move(finished));
}

// Returns false, and never calls `finished`, when no path is acceptable. Refused paths are only
// logged; they appear neither in the failure notice nor in the count given to `finished`. When
// every accepted file fails to start, `finished` has already run by the time this returns true.
bool TDropTransfer::Start(const std::vector<std::string> &paths, const std::string &target, Finished finished) {
  std::vector<std::string> taken;
  for (const std::string &given : paths) {
    const std::string path = Trimmed(given);
    std::string about;
    if (const int refusal = Refusal(path, target, about)) {
      Log(NSError::errorWithPOSIXCodePath(refusal, NSFileSystemPathString(about)));
      continue;
    }
    taken.push_back(path);
  }
  if (taken.empty()) return false;
  auto *transfer = new TDropTransfer(std::move(taken), target, std::move(finished));
  Transfers().push_back(transfer);
  transfer->StartNext();
  if (!transfer->ended_) {
    // A transfer that takes a while shows its progress.
    const uint64_t generation = transfer->generation_;
    // The pending block needs its own reference, because the transfer may finish and drop its
    // first one before the delay is over.
    transfer->retain();
    NSPerformAfterDelay(
        [transfer, generation] {
          if (!transfer->ended_ && generation == transfer->generation_) transfer->ShowWindow();
          transfer->release();
        },
        kProgressDelay);
  }
  return true;
}

void TDropTransfer::StopAll() {
  // A copy left half made in a folder, or half in the Trash, would stay
  // there hidden for good once the process is gone.
  std::vector<TDropTransfer *> running = Transfers();
  // Walks a copy, since Stop leads to Finish, which erases the transfer from the shared list.
  // Being quiet drops the sound and the failure notice, but `finished` is still called.
  for (TDropTransfer *transfer : running) {
    transfer->quiet_ = true;
    if (transfer->next_ > 0 && transfer->operation_)
      diagnostics::Warning("the program ends: " + transfer->paths_[transfer->next_ - 1] +
                           " stays where it was and the rest of its drop is not moved");
    transfer->Stop();
  }
  if (!FSFileOperationStopAll(kStopWait)) diagnostics::Warning("a transfer still cleans up as the program ends");
}

size_t TDropTransfer::RunningCount() { return Transfers().size(); }

TDropTransfer *TDropTransfer::Shown() {
  for (TDropTransfer *transfer : Transfers())
    if (transfer->window_ && transfer->window_->isVisible()) return transfer;
  return nullptr;
}

TDropTransfer::TDropTransfer(std::vector<std::string> paths, std::string folder, Finished finished)
    : paths_(std::move(paths)), folder_(std::move(folder)), finished_(std::move(finished)) {}

TDropTransfer::~TDropTransfer() {
  // A transfer still under way when the program ends stops (its copy goes).
  if (operation_) CFRelease(operation_);
  // The views exist only if the window was ever shown, hence the null check.
  for (NSObject *view : {static_cast<NSObject *>(message_), static_cast<NSObject *>(bar_),
                         static_cast<NSObject *>(stopButton_), static_cast<NSObject *>(window_)})
    if (view) view->release();
}

void TDropTransfer::StartNext() {
  // A file that cannot be started is recorded and the loop goes on to the next, so one bad path
  // does not end the drop. The loop is left by return once an operation is under way, and falls
  // through to Finish when the paths are used up or the transfer was stopped.
  while (!stopped_ && next_ < paths_.size()) {
    const std::string &path = paths_[next_++];
    FSRef source, destination;
    OSStatus err = FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &source, nullptr);
    if (err == noErr && !IsToTrash())
      err = FSPathMakeRef(reinterpret_cast<const UInt8 *>(folder_.c_str()), &destination, nullptr);
    if (err == noErr) {
      operation_ = FSFileOperationCreate(nullptr);
      FSFileOperationScheduleWithRunLoop(operation_, CFRunLoopGetMain(), kCFRunLoopDefaultMode);
      // The context has no retain or release callbacks, so the operation does not keep the
      // transfer alive; the transfer's own first reference does that until Finish.
      FSFileOperationClientContext context{0, this, nullptr, nullptr, nullptr};
      err = IsToTrash() ? FSMoveObjectToTrashAsync(operation_, &source, kFSFileOperationDefaultOptions,
                                                   &TDropTransfer::StatusCallback, 0.2, &context)
                        : FSMoveObjectAsync(operation_, &source, &destination, nullptr, kFSFileOperationDefaultOptions,
                                            &TDropTransfer::StatusCallback, 0.2, &context);
      if (err == noErr) {
        currentDone_ = 0;
        UpdateWindow();
        return;
      }
      // The operation never began, so no completion will come to release it. Clearing the pointer
      // also keeps Stop from cancelling it.
      CFRelease(operation_);
      operation_ = nullptr;
    }
    Failed(path, err);
  }
  Finish();
}

void TDropTransfer::StatusCallback(FSFileOperationRef, const FSRef *item, FSFileOperationStage stage, OSStatus error,
                                   CFDictionaryRef status, void *info) {
  static_cast<TDropTransfer *>(info)->TookStatus(item, stage, error, status);
}

void TDropTransfer::TookStatus(const FSRef *item, FSFileOperationStage stage, OSStatus error, CFDictionaryRef status) {
  if (stage == kFSOperationStageRunning) {
    const double total = Number(status, kFSOperationTotalBytesKey);
    // A fraction of the current file: 3 MB done of 12 MB gives 0.25. While the total is still
    // unknown or zero it stays 0.
    currentDone_ = total > 0 ? Number(status, kFSOperationBytesCompleteKey) / total : 0;
    UpdateWindow();
    return;
  }
  if (stage != kFSOperationStageComplete) return;
  // Released before StartNext, which stores the next file's operation in the same field.
  CFRelease(operation_);
  operation_ = nullptr;
  // A trash that went through although part of the original stayed counts
  // as moved, and is told all the same.
  const bool leftover = IsToTrash() && item && error != noErr;
  // A leftover is counted in moved_ and also listed among the failures, so the two together can
  // exceed the number of files.
  if (error == noErr || leftover) ++moved_;
  if (error != noErr) Failed(paths_[next_ - 1], error, leftover);
  StartNext();
}

void TDropTransfer::Failed(const std::string &path, OSStatus error, bool leftover) {
  Log(NSError::errorWithOSStatusPath(error, NSFileSystemPathString(FailedPath(error, folder_, path))));
  // Keeps the path of the file itself, even where the log line above names the taken destination.
  // The list is shown once, by Finish.
  failures_.push_back({path, error, leftover});
}

void TDropTransfer::Stop(NSObject *) {
  if (ended_) return;
  // Files already moved stay moved and still count; those not yet begun are left alone and are not
  // listed as failures.
  stopped_ = true;
  // The file under way goes back as it was: what was copied of it goes.
  if (operation_) {
    FSFileOperationCancel(operation_);
    CFRelease(operation_);
    operation_ = nullptr;
  }
  Finish();
}

void TDropTransfer::Finish() {
  // Both the end of the list and Stop lead here, and the guard makes the sound, the notice and the
  // callback happen once.
  if (ended_) return;
  ended_ = true;
  ++generation_;
  if (window_) window_->close();
  if (!quiet_) {
    if (moved_ > 0) Globals::PlaySound(IsToTrash() ? "trash" : "copy");
    ShowFailures();
  }
  // Told last, and let go after this turn: the caller may be one of ours.
  Transfers().erase(std::remove(Transfers().begin(), Transfers().end(), this), Transfers().end());
  // By now the transfer is off the list, so a callback that asks RunningCount no longer finds it
  // counted.
  if (Finished finished = std::move(finished_)) finished(moved_);
  // Balances the `new` in Start. A plain release could destroy the object while Start, StartNext
  // or TookStatus is still on the stack; Start reads ended_ right after StartNext returns.
  autorelease();
}

// ---- What did not go ----

namespace {

std::string DisplayName(const std::string &path) {
  return NSFileManager::defaultManager()->displayNameAtPath(NSFileSystemPathString(path))->UTF8String();
}

}  // namespace

void TDropTransfer::ShowFailures() {
  // All failures of a drop go into a single notice, one line per file.
  if (failures_.empty()) return;
  std::string lines;
  for (const Failure &failure : failures_) {
    if (!lines.empty()) lines += "\n";
    const std::string name = "\u201c" + DisplayName(failure.path) + "\u201d";
    lines += failure.leftover
                 ? name + " is in the Trash, but part of it stays where it was: " + FSUtilities::FSFailureReason(failure.error) + "."
                 : name + ": " + FSUtilities::FSFailureReason(failure.error) + ".";
  }
  CFStringRef into = CFStringCreateWithStdString(IsToTrash() ? std::string("Trash") : DisplayName(folder_));
  CFStringRef list = CFStringCreateWithStdString(lines);
  const void *values[] = {into, list};
  // The array retains both strings, so each is released here once for its creation and the array's
  // hold ends with the array.
  CFArrayRef arguments = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
  TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel,
                                         IsToTrash() ? "TrashFailed" : "MoveFailed", arguments)
      ->ShowUntilAnswered();
  CFRelease(arguments);
  CFRelease(list);
  CFRelease(into);
}

// ---- The window ----

void TDropTransfer::ShowWindow() {
  if (window_) return;
  // The message across the window; below it the bar and, at its right, the
  // button.
  constexpr CGFloat kWidth = 440, kMargin = 16, kMessageHeight = 22, kRowHeight = 24, kSpacing = 8;
  constexpr CGFloat kBarHeight = 20, kButtonWidth = 80, kButtonGap = 10;
  constexpr CGFloat kHeight = kMargin + kMessageHeight + kSpacing + kRowHeight + kMargin;
  window_ = new NSWindow(NSMakeRect(0, 0, kWidth, kHeight), NSWindowStyleMaskTitled);
  // Closing must not release the window, since the destructor releases it.
  window_->setReleasedWhenClosed(false);
  window_->setTitle(NSString::stringWithUTF8String(IsToTrash() ? "Moving to the Trash" : "Moving Files"));
  NSFormRows rows(window_->contentView(), kHeight - kMargin,
                  {.left = kMargin, .width = kWidth - 2 * kMargin, .rowHeight = kRowHeight, .spacing = kSpacing});
  // The transfer keeps a reference of its own to each view.
  message_ = rows.wide(NSFormRows::Kept(NSFormRows::Label("")), kMessageHeight);
  bar_ = NSFormRows::Kept(new NSProgressIndicator(NSZeroRect));
  bar_->setIndeterminate(false);
  bar_->setMinValue(0);
  // One unit per file, so files count equally whatever their size.
  bar_->setMaxValue(double(paths_.size()));
  // The row is 440 - 32 = 408 wide. The bar gets 408 - 80 - 10 = 318 and the button starts at 328,
  // which leaves the gap of 10 between them.
  const NSRect barRow = rows.frame(0, kWidth - 2 * kMargin - kButtonWidth - kButtonGap);
  rows.add(bar_, NSInsetRect(barRow, 0, (kRowHeight - kBarHeight) / 2));
  stopButton_ = rows.add(NSFormRows::Kept(NSFormRows::Button("Stop", SEL(&TDropTransfer::Stop, "stop:"), this)),
                         rows.frame(kWidth - 2 * kMargin - kButtonWidth, kButtonWidth));
  rows.next();
  // Earlier updates did nothing for want of a window, so the text and bar are filled in before it
  // appears.
  UpdateWindow();
  window_->center();
  window_->makeKeyAndOrderFront(nullptr);
}

void TDropTransfer::UpdateWindow() {
  // Called for each file and status whether or not the window exists; next_ of 0 would make the
  // index below wrap around.
  if (!window_ || next_ == 0) return;
  NSString *name = NSFileManager::defaultManager()->displayNameAtPath(NSFileSystemPathString(paths_[next_ - 1]));
  NSString *into = IsToTrash() ? NSString::stringWithUTF8String("the Trash")
                               : NSString::stringWithFormat("\u201c%s\u201d", DisplayName(folder_).c_str());
  NSString *text =
      paths_.size() > 1
          ? NSString::stringWithFormat("Moving \u201c%s\u201d to %s (%d of %d)", name->UTF8String(),
                                       into->UTF8String(), int(next_), int(paths_.size()))
          : NSString::stringWithFormat("Moving \u201c%s\u201d to %s", name->UTF8String(), into->UTF8String());
  message_->setStringValue(text);
  // Finished files plus the fraction of the current one: a quarter through the second of four
  // files sets 1.25 out of 4.
  bar_->setDoubleValue(double(next_ - 1) + currentDone_);
}
