#pragma once

// One file-system item moved or copied into a folder, asynchronously on the
// main run loop. An operation reports to its holder (a file operation list)
// through IFileOperationDelegate and to everyone else through the named
// notifications "TFileOperation.Moving", "TFileOperation.Copying",
// "TFileOperation.Completed", "TFileOperation.Canceled" and
// "TFileOperation.Error", whose dictionaries hold "path" (the source),
// "destination" (the promised destination) and "operation".

#include <CoreServices/FSFileOperation.h>

#include <atomic>
#include <cstdint>

#include "TResponderUnit.h"
#include "UProtocols.h"

class TFileOperation;
class TFileOperationList;

// The names of the notifications the operations post and observe.
namespace FileOperationNotifications {
extern const char *const kQueued;     // "TFileOperation.Queued"
extern const char *const kMoving;     // "TFileOperation.Moving"
extern const char *const kCopying;    // "TFileOperation.Copying"
extern const char *const kCompleted;  // "TFileOperation.Completed"
extern const char *const kCanceled;   // "TFileOperation.Canceled"
extern const char *const kError;      // "TFileOperation.Error"
extern const char *const kDequeue;    // "TFileOperation.Dequeue"
}

// What the holder of an operation hears; an operation whose delegate does not
// implement it tells nobody.
class IFileOperationDelegate {
 public:
  virtual ~IFileOperationDelegate() = default;
  virtual void HandleFileOperationDelegateRunning(TFileOperation *operation, CFDictionaryRef status) = 0;
  virtual void HandleFileOperationDelegateCompleted(TFileOperation *operation) = 0;
  virtual void HandleFileOperationDelegateError(TFileOperation *operation, CFNumberRef code) = 0;
};

class TFileOperation : public TFileOperationProtocol {
  TOBJECT_CLASS(TFileOperation, TFileOperationProtocol)
 public:
  // A new operation of source (the item) into destination (the folder),
  // owned by the caller.
  static TFileOperation *Create(const FSRef &source, const FSRef &destination) {
    return Make<TFileOperation>(source, destination);
  }

  // Answered autoreleased; nil when the destination folder is gone.
  FSRef GetPromisedDestination() override;
  CFStringRef GetPromisedDestinationPath() override;
  virtual uint32_t GetOptions();
  virtual void Run();
  virtual void HandleRunning(CFDictionaryRef status);
  virtual void HandleCompleted();
  virtual void HandleCanceled();
  virtual void HandleError(int32_t code);
  virtual void HandleDidStart();
  virtual void HandleWillStart();
  virtual void HandleLoaded();

  // Stops the operation; returns once its transfer has stopped (a copy has
  // then removed what it had made), so that the caller may act on the
  // destination.
  void Cancel();
  // The size of the source in bytes (a folder's contents summed); may run on
  // a background thread, and stops early once the operation is canceled.
  uint64_t CalculateSourceSize();

  FSRef GetSource() const { return sourceRef; }
  FSRef GetDestination() const { return destinationRef; }
  // Autoreleased; nil when the source is gone.
  CFStringRef GetSourcePath();
  // The source's path when a list loaded the operation (nil before): where
  // the item was, wherever a reference to it finds it since.
  CFStringRef GetLoadedSourcePath() const { return loadedSource; }
  CFStringRef GetSourceName();
  uint64_t GetByteCount() const { return byteCount; }
  // The size measured elsewhere (a list's totals task).
  void SetByteCount(uint64_t bytes) { byteCount = bytes; }
  FSFileOperationRef GetOperation() const { return operation; }
  const FSFileOperationClientContext &GetContext() const { return context; }
  bool IsLoaded() const { return loaded; }
  void SetLoaded(bool flag) { loaded = flag; }
  bool IsRunning() const { return running; }
  bool IsCanceled() const { return canceled; }
  bool HasError() const { return hasError; }
  bool IsOperationValid() const { return operation != nullptr; }
  bool IsSourceAndDestinationValid();
  bool IsSourceAndPromisedDestinationValid();

  static int32_t CurrentOperationCount();
  // A new autoreleased notification dictionary for this operation.
  TNotification *NotificationForOperation();

  void Initialize() override;
  void Deallocate() override;

 protected:
  template <class T>
  static T *Make(const FSRef &source, const FSRef &destination) {
    T *object = new T();
    static_cast<TFileOperation *>(object)->sourceRef = source;
    static_cast<TFileOperation *>(object)->destinationRef = destination;
    object->Initialize();
    return object;
  }

  // The holder told, if it listens.
  IFileOperationDelegate *GetOperationDelegate() const;
  // Starts the platform's move or copy; false (the error reported) when it
  // cannot start.
  void StartPlatformOperation(bool copy, CFStringRef name, uint32_t options, double interval);
  // The platform call made, its status handled as StartPlatformOperation does.
  void StartedPlatformOperation(OSStatus status);
  void OperationReady();
  void TriggerError(int32_t code);
  // The complete stage: the holder told, "TFileOperation.Completed" posted,
  // the operation's hold on itself dropped.
  void Complete();
  void ReleaseOperation();

  // The platform's status of an operation whose context is this one.
  static void FileOperationCallback(FSFileOperationRef fileOp, const FSRef *currentItem, FSFileOperationStage stage,
                                    OSStatus error, CFDictionaryRef status, void *info);

 private:
  static bool CalculateSourceSizeCallback(const FSRef &directory, void *context);
  void RequestStarted();

  FSFileOperationRef operation = nullptr;
  FSFileOperationClientContext context{};
  uint32_t options = 0;
  FSRef sourceRef{};
  FSRef destinationRef{};
  CFStringRef loadedDestination = nullptr;  // the promise made when the operation was loaded
  CFStringRef loadedSource = nullptr;       // the source's path then
  std::atomic<uint64_t> byteCount{0};
  bool hasError = false;
  bool started = false;
  std::atomic<bool> canceled{false};
  bool running = false;
  bool loaded = false;
};

class TMoveFileOperation : public TFileOperation {
  TOBJECT_CLASS(TMoveFileOperation, TFileOperation)
 public:
  static TMoveFileOperation *Create(const FSRef &source, const FSRef &destination) {
    return Make<TMoveFileOperation>(source, destination);
  }
  void SetOverwrite(bool flag) { overwrite = flag; }
  uint32_t GetOptions() override;
  void Run() override;
  void HandleRunning(CFDictionaryRef status) override;

 private:
  bool overwrite = false;
};

// An item moved into the user's Trash (that of its own volume where it can
// have one) by the platform's trash operation: a rename, or across volumes a
// copy on the operation's thread, with running stages, checked first to be
// deletable whole and removed once whole in the Trash. It promises no item
// of the desktop's: its notifications carry no "destination".
class TTrashFileOperation : public TMoveFileOperation {
  TOBJECT_CLASS(TTrashFileOperation, TMoveFileOperation)
 public:
  static TTrashFileOperation *Create(const FSRef &source);
  CFStringRef GetPromisedDestinationPath() override { return nullptr; }
  void Run() override;
  // After an error: whether the item went whole into the Trash all the same
  // (what was left of its original could not be removed).
  bool IsInTrash() const;
};

class TCopyFileOperation : public TMoveFileOperation {
  TOBJECT_CLASS(TCopyFileOperation, TMoveFileOperation)
 public:
  static TCopyFileOperation *Create(const FSRef &source, const FSRef &destination) {
    return Make<TCopyFileOperation>(source, destination);
  }
  void Run() override;
  void HandleRunning(CFDictionaryRef status) override;
  // The name of the new item; nil keeps the source's name.
  virtual CFStringRef GetDestinationName();
  virtual void HandleCopying(uint64_t bytesCompleted, uint64_t totalBytes);
};

class TDuplicateFileOperation : public TCopyFileOperation {
  TOBJECT_CLASS(TDuplicateFileOperation, TCopyFileOperation)
 public:
  static TDuplicateFileOperation *Create(const FSRef &source, const FSRef &destination) {
    return Make<TDuplicateFileOperation>(source, destination);
  }
  void SetAppendCopySuffix(bool flag) { appendCopySuffix = flag; }
  CFStringRef GetPromisedDestinationPath() override;
  // A name free in the destination folder and promised by no other operation
  // of the same list; worked out once.
  CFStringRef GetDestinationName() override;
  void Deallocate() override;

 private:
  CFStringRef destinationName = nullptr;
  bool appendCopySuffix = false;
};

// Copies into the destination's folder of the same name the entries that it
// lacks, through a list of copies of its own.
class TMergeFileOperation : public TCopyFileOperation {
  TOBJECT_CLASS(TMergeFileOperation, TCopyFileOperation)
 public:
  static TMergeFileOperation *Create(const FSRef &source, const FSRef &destination) {
    return Make<TMergeFileOperation>(source, destination);
  }
  void Run() override;
  void HandleCanceled() override;
  // Its list ran to the end: the merge completes as any operation does.
  void HandleMergeCompleted();

 private:
  TWeak<TFileOperationList> mergeList;
  bool canceledPosted = false;
};
