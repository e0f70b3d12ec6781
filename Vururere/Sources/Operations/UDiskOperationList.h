#pragma once

// The operation lists the user sees. A disk list owns a progress window that
// shows only when the list takes a while (3 s after its operations were
// loaded, or at once when a copy's estimate says 5 s or more), fills it with
// a title, a message, a caption, the current file's icon and a bar, sizes a
// copy's sources on a background task, estimates the time left, stops
// everything on the window's stop button and reports failed operations in
// one alert when the list ends.
//
//   TDiskOperationList            window, delay, drop point, destination, totals
//   TMoveFileOperationList        "Moving" texts and counts, failure alert
//   TCopyFileOperationList        byte totals and the time estimate
//   TMergeDirectoryOperationList  the copies a merge makes; tells the merge

#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>
#include <string>

#include "UFileOperationList.h"

class NSString;
class TProgressWindowController;
class TTimer;
class TDiskOperationListTestAccess;
class TTotalsWork;

class TDiskOperationList : public TFileOperationList {
  TOBJECT_CLASS(TDiskOperationList, TFileOperationList)
 public:
  static constexpr double kProgressWindowDelay = 3.0;

  void Initialize() override;
  void Deallocate() override;
  void HandleListCompleted(bool canceled) override;
  void HandleListChanged() override;

  // Main thread: the operation's size (its byte count) was just worked out.
  virtual void HandleOperationCalculatedSourceSize(TFileOperation *operation) { (void)operation; }
  virtual void UpdateStatusMessage() {}

  // Where the items were dropped, canvas coordinates; (0, 0): no drop point.
  void SetDropLocation(CGPoint point) { dropLocation = point; }
  CGPoint GetDropLocation() const { return dropLocation; }
  // The last path component of the first operation's destination folder.
  CFStringRef GetDestination() const { return destination; }
  NSString *GetDestinationDisplayName() const;
  void ReloadDestination();

  TProgressWindowController *GetProgressWindow() const { return progressWindow; }
  void ShowProgressWindowAfterDelay();
  void HandleShowProgressWindow(TTimer *timer);
  void StopShowingProgressWindow();
  void CloseProgressWindow();

  // Sizes the queued operations not sized yet on a background task; each
  // size is handed to the main thread (HandleOperationCalculatedSourceSize).
  void CalculateTotalBytes();
  // The stop button.
  void HandleCancelAction(void *parameter);

 protected:
  // The one alert of a completion when operations failed: header "Error",
  // the message key with the number failed and the destination's name.
  void ShowFailureAlert(const char *messageKey);
  void SetProgressTitle(const char *title);
  void SetProgressMessage(const char *message);
  void SetProgressCaption(const char *caption);
  // Whether the operation's size was handed over (and so counted).
  bool IsSourceSizeCounted(TFileOperation *operation) const;

 private:
  friend class TTotalsWork;
  friend class TDiskOperationListTestAccess;
  // Main thread, called by the totals task: the operation's source measured
  // that many bytes; then the task ended.
  void HandleSizedOperation(TFileOperation *operation, const FSRef &source, uint64_t bytes);
  void HandleTotalsTaskEnded(TTotalsWork *work);
  void CancelTotalsTask();

  TProgressWindowController *progressWindow = nullptr;
  CGPoint dropLocation{0, 0};
  TTimer *progressTimer = nullptr;
  TTotalsWork *totalsWork = nullptr;  // the running totals task's work (retained)
  TObjectArray *sized = nullptr;     // operations whose size was handed over; main thread
  CFStringRef destination = nullptr;
};

class TMoveFileOperationList : public TDiskOperationList {
  TOBJECT_CLASS(TMoveFileOperationList, TDiskOperationList)
 public:
  void HandleListCompleted(bool canceled) override;
  void HandleLoadedOperations(TObjectArray *operations) override;
  void HandleOperationChanged(TFileOperation *operation) override;
  void UpdateStatusMessage() override;

  int32_t GetCurrentIndex() const { return currentIndex; }
  int32_t GetTotalCount() const { return totalCount; }

 protected:
  virtual const char *FailureMessageKey() const { return "MoveListFailed"; }

  int32_t currentIndex = 0;
  int32_t totalCount = 0;
};

// Items moved into the Trash: a move list whose texts say so, which keeps
// what did not go and, when it ends, names every such item in one alert.
class TTrashFileOperationList : public TMoveFileOperationList {
  TOBJECT_CLASS(TTrashFileOperationList, TMoveFileOperationList)
 public:
  // Appends a trash operation for each path, but for those that are gone or
  // on their way to the Trash already; how many it took.
  CFIndex AppendPaths(TArray *paths);
  // Whether a running list moves the file at the path into the Trash.
  static bool IsTrashing(CFStringRef path);

  // The paths of the items that did not go (those that went whole into the
  // Trash although part of their original stayed included), and how many
  // went.
  TTypeArray *GetFailedPaths() const { return failedPaths; }
  int32_t GetTrashedCount() const { return trashedCount; }

  void Initialize() override;
  void Deallocate() override;
  void HandleListStarted() override;
  void HandleListCompleted(bool canceled) override;
  void HandleLoadedOperations(TObjectArray *operations) override;
  void HandleOperationCompleted(TFileOperation *operation) override;
  void HandleOperationError(TFileOperation *operation, int32_t code) override;
  void UpdateStatusMessage() override;

 private:
  TTypeArray *failedPaths = nullptr;
  int32_t trashedCount = 0;
  std::string failures;  // one line for each, in the alert's words

  // Whether a running list moves that very item, found at the path.
  static bool IsTrashingItem(CFStringRef path, const FSRef &item);
};

class TCopyFileOperationList : public TMoveFileOperationList {
  TOBJECT_CLASS(TCopyFileOperationList, TMoveFileOperationList)
 public:
  void Initialize() override;
  void Deallocate() override;
  void HandleLoadedOperations(TObjectArray *operations) override;
  void HandleOperationStatus(TFileOperation *operation, CFDictionaryRef status) override;
  void HandleOperationChanged(TFileOperation *operation) override;
  void HandleOperationWillDequeue(TFileOperation *operation) override;
  void HandleOperationCalculatedSourceSize(TFileOperation *operation) override;
  void UpdateStatusMessage() override;

  // The sum of the queued operations' byte counts.
  uint64_t GetTotalByteCount() const;
  uint64_t GetCompletedBytes() const { return completedBytes; }
  CFIndex GetSampleCount() const;
  void ResetSampleTime();

  // The words for a remaining time of whole seconds (0: still estimating).
  static CFStringRef CopyTimeText(uint64_t seconds);

 protected:
  const char *FailureMessageKey() const override { return "CopyListFailed"; }

 private:
  friend class TDiskOperationListTestAccess;
  void SetTimeText(CFStringRef text);

  uint64_t totalBytes = 0;
  uint64_t completedBytes = 0;
  uint64_t currentBytes = 0;
  CFStringRef timeText = nullptr;
  double sampleTime = 0;  // ticks (1/60 s) of the start of sampling; 0: not started
  CFMutableArrayRef samples = nullptr;
};

// The copies of the entries a merged folder lacks, whose progress,
// cancellation, errors and end go to the merge operation.
class TMergeDirectoryOperationList : public TCopyFileOperationList {
  TOBJECT_CLASS(TMergeDirectoryOperationList, TCopyFileOperationList)
 public:
  static TMergeDirectoryOperationList *Create(TMergeFileOperation *operation);
  using TCopyFileOperationList::Create;

  // Also registered by name as "SetMergeOperation".
  void SetMergeOperation(TMergeFileOperation *operation);
  TMergeFileOperation *GetMergeOperation() const { return mergeOperation; }

  void Initialize() override;
  void Deallocate() override;
  void HandleListCompleted(bool canceled) override;
  void HandleOperationStatus(TFileOperation *operation, CFDictionaryRef status) override;
  void HandleOperationCanceled(TFileOperation *operation) override;
  void HandleOperationError(TFileOperation *operation, int32_t code) override;

 private:
  TMergeFileOperation *mergeOperation = nullptr;
};
