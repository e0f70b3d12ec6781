#pragma once

// A queue of file operations that runs them one at a time, in the order they
// were appended, and holds them: every operation it accepts reports to it.
// Operations may be appended while it runs (Reload announces them); one whose
// promised destination is taken away ("TFileOperation.Dequeue" with its
// path) is canceled and removed. A list runs once.

#include "TArrayUnit.h"
#include "TResponderUnit.h"
#include "UFileOperation.h"

class TFileOperationList;

// What the owner of a list hears; a delegate that does not implement it hears nothing.
class IFileOperationListDelegate {
 public:
  virtual ~IFileOperationListDelegate() = default;
  virtual void HandleFileOperationListCompleted(TFileOperationList *list, bool canceled) = 0;
  virtual void HandleFileOperationListChanged(TFileOperationList *list) = 0;
};

class TFileOperationList : public TResponder, public IFileOperationDelegate {
  TOBJECT_CLASS(TFileOperationList, TResponder)
 public:
  void Initialize() override;
  void Deallocate() override;

  // Takes the operation when its source and destination exist (the list
  // becomes its delegate); false otherwise. The caller keeps its reference.
  bool AppendOperation(TFileOperation *operation);
  void RemoveOperation(TFileOperation *operation);

  virtual void Run();
  // Loads the operations appended since the last load: their promised
  // destinations are noted and "TFileOperation.Queued" is posted for each.
  void Reload();
  void Advance();
  // Cancels every queued operation and ends the list.
  void Cancel();

  virtual void HandleListStarted() {}
  virtual void HandleListCompleted(bool canceled);
  virtual void HandleListChanged();
  virtual void HandleLoadedOperations(TObjectArray *operations) { (void)operations; }
  virtual void HandleOperationStatus(TFileOperation *operation, CFDictionaryRef status) {
    (void)operation;
    (void)status;
  }
  // Just before the operation starts.
  virtual void HandleOperationChanged(TFileOperation *operation) { (void)operation; }
  virtual void HandleOperationWillDequeue(TFileOperation *operation) { (void)operation; }
  virtual void HandleOperationCompleted(TFileOperation *operation) { (void)operation; }
  virtual void HandleOperationCanceled(TFileOperation *operation) { (void)operation; }
  virtual void HandleOperationError(TFileOperation *operation, int32_t code) {
    (void)operation;
    (void)code;
  }

  CFIndex OperationCount() const { return operations->Count(); }
  TObjectArray *GetOperations() const { return operations; }
  // The head of the queue, nil when empty.
  TFileOperation *GetCurrentOperation() const;
  TFileOperation *GetOperationAtIndex(CFIndex index) const;
  // The operation most recently started.
  TFileOperation *GetOperation() const { return currentOperation; }
  int32_t GetErrorCount() const { return errorCount; }
  void ClearErrors() { errorCount = 0; }
  bool IsRunning() const { return running; }
  // The promised destination path of every operation loaded so far.
  TTypeArray *GetPromisedDestinations() const { return promisedDestinations; }

  void HandleFileOperationDelegateRunning(TFileOperation *operation, CFDictionaryRef status) override;
  void HandleFileOperationDelegateCompleted(TFileOperation *operation) override;
  void HandleFileOperationDelegateError(TFileOperation *operation, CFNumberRef code) override;

  void HandleDequeueOperation(TNotification *notification);

 private:
  IFileOperationListDelegate *GetListDelegate() const;
  void DropHold();

  TObjectArray *operations = nullptr;
  TFileOperation *currentOperation = nullptr;
  int32_t errorCount = 0;
  TTypeArray *promisedDestinations = nullptr;
  bool running = false;
  bool holding = false;  // the hold on itself from Run until completion or cancel
};
