/*
 * Runs queued file operations one after another, driven by their completions. Run loads what is
 * queued, takes a hold on the list and calls Advance, which starts the head of the queue and
 * returns once one is under way. When that operation reports completion, the delegate method
 * removes it and calls Advance again. An empty queue ends the list and gives the hold back.
 * Position 0 is thus the operation in progress, and taking it away while the list runs must be
 * followed by Advance, or the rest keeps waiting.
 */
#include "UFileOperationList.h"

#include <CoreFoundation/CFNumber.h>
#include <Foundation/Diagnostics.h>

#include <cstdio>

TOBJECT_IMPLEMENT(TFileOperationList);

using namespace FileOperationNotifications;

void TFileOperationList::Initialize() {
  inherited::Initialize();
  operations = TObjectArray::Create();
  promisedDestinations = TTypeArray::Create();
  ObserveNotification(kDequeue, TMethod(&TFileOperationList::HandleDequeueOperation));
}

void TFileOperationList::Deallocate() {
  // Operations that someone else still holds no longer report here.
  for (CFIndex i = 0; i < operations->Count(); ++i)
    if (GetOperationAtIndex(i)->ObjectDelegate() == this) GetOperationAtIndex(i)->SetDelegate(nullptr);
  TObjectUnit::ReleaseObject(operations);
  TObjectUnit::ReleaseObject(promisedDestinations);
  inherited::Deallocate();
}

bool TFileOperationList::AppendOperation(TFileOperation *operation) {
  if (!operation || !operation->IsSourceAndDestinationValid()) return false;
  // Not retained: the list holds its operations, and one that held the list
  // back would keep a list that never ran alive for ever.
  operation->SetDelegate(this, false);
  operations->AppendValue(operation);
  return true;
}

// An operation that is not queued is ignored, so a completion and a dequeue may both try to remove
// the same one.
void TFileOperationList::RemoveOperation(TFileOperation *operation) {
  const CFIndex index = operations->GetIndex(operation);
  if (index >= 0) operations->RemoveValueAtIndex(index);
}

TFileOperation *TFileOperationList::GetCurrentOperation() const { return GetOperationAtIndex(0); }

// An index out of range gives nullptr, which is how Advance learns through GetCurrentOperation
// that the queue is empty.
TFileOperation *TFileOperationList::GetOperationAtIndex(CFIndex index) const {
  if (index < 0 || index >= operations->Count()) return nullptr;
  return static_cast<TFileOperation *>(operations->GetObjectValue(index));
}

void TFileOperationList::Run() {
  // Nothing clears running again, so a second Run just warns, even after the list has completed or
  // was canceled.
  if (running) {
    diagnostics::WarningFormat("file opertion list %s is already running", GetDebugString().str().c_str());
    return;
  }
  Reload();
  // The load and this hook come before running is set: IsRunning is still false in both.
  HandleListStarted();
  // From here the list holds itself, so the caller may release it after Run. With an empty queue,
  // Advance completes the list and drops this hold before Run returns.
  Retain();
  holding = true;
  running = true;
  Advance();
}

void TFileOperationList::Reload() {
  // The notifications below are posted from this separate array, so an observer that dequeues an
  // operation does not shift the positions of that loop.
  TObjectArray *loaded = TObjectArray::Create();
  for (CFIndex i = 0; i < operations->Count(); ++i) {
    TFileOperation *operation = GetOperationAtIndex(i);
    if (operation->IsLoaded()) continue;
    // Noted before the next operation is asked for its own: duplicates loaded
    // together promise distinct names.
    if (CFStringRef path = operation->GetPromisedDestinationPath()) promisedDestinations->AppendValue(path);
    operation->HandleLoaded();
    operation->SetLoaded(true);
    loaded->AppendValue(operation);
  }
  if (loaded->Count() > 0) HandleLoadedOperations(loaded);
  for (CFIndex i = 0; i < loaded->Count(); ++i)
    TResponder::PostNotification(kQueued,
                                 static_cast<TFileOperation *>(loaded->GetObjectValue(i))->NotificationForOperation());
  loaded->Release();
}

void TFileOperationList::Advance() {
  // A completion heard while an operation starts may end this list and let
  // its owner go: stay alive until done here.
  Retain();
  // With A, B and C queued: if A fails to start, it is still queued, so it is removed and the loop
  // starts B. B starts without error and the loop ends; its completion calls Advance for C. If A
  // completes inside its own Run, a nested Advance has already started B and A is no longer
  // queued, so this outer loop must stop or it would start B twice.
  for (;;) {
    currentOperation = GetCurrentOperation();
    if (!currentOperation) {
      HandleListCompleted(false);
      DropHold();
      break;
    }
    TFileOperation *operation = currentOperation;
    // A completion inside Run takes the operation out of the queue, yet HasError is asked
    // afterwards.
    operation->Retain();
    HandleOperationChanged(operation);
    operation->Run();
    // One that could not start is dropped and the next one starts; one that
    // completed already while starting was removed and its successor started.
    const bool failed = operation->HasError() && operations->GetIndex(operation) >= 0;
    if (failed) RemoveOperation(operation);
    operation->Release();
    if (!failed) break;
  }
  Release();
}

void TFileOperationList::Cancel() {
  if (!holding) return;
  // Cleared before the calls below, so that a DropHold or another Cancel reached from them does
  // not release the same hold twice.
  holding = false;
  Retain();
  for (CFIndex i = 0; i < operations->Count(); ++i) {
    TFileOperation *operation = GetOperationAtIndex(i);
    operation->Cancel();
    HandleOperationCanceled(operation);
  }
  HandleListCompleted(true);
  Release();  // the hold taken by Run
  Release();
}

void TFileOperationList::DropHold() {
  if (!holding) return;
  holding = false;
  Release();
}

IFileOperationListDelegate *TFileOperationList::GetListDelegate() const {
  return dynamic_cast<IFileOperationListDelegate *>(ObjectDelegate());
}

void TFileOperationList::HandleListCompleted(bool canceled) {
  if (IFileOperationListDelegate *delegate = GetListDelegate()) delegate->HandleFileOperationListCompleted(this, canceled);
}

void TFileOperationList::HandleListChanged() {
  if (IFileOperationListDelegate *delegate = GetListDelegate()) delegate->HandleFileOperationListChanged(this);
}

void TFileOperationList::HandleFileOperationDelegateRunning(TFileOperation *operation, CFDictionaryRef status) {
  HandleOperationStatus(operation, status);
}

void TFileOperationList::HandleFileOperationDelegateCompleted(TFileOperation *operation) {
  // Without an operation the queue just moves on. The hook comes before the removal, so it still
  // finds the operation in the list.
  if (operation) {
    HandleOperationCompleted(operation);
    RemoveOperation(operation);
  }
  Advance();
}

void TFileOperationList::HandleFileOperationDelegateError(TFileOperation *operation, CFNumberRef code) {
  ++errorCount;
  // An error that comes without a code is reported as -1. The queue does not move here; an
  // operation that fails while starting is dropped by Advance.
  int32_t value = -1;
  if (code) CFNumberGetValue(code, kCFNumberSInt32Type, &value);
  HandleOperationError(operation, value);
}

void TFileOperationList::HandleDequeueOperation(TNotification *notification) {
  CFStringRef path = notification ? static_cast<CFStringRef>(notification->GetValue("path")) : nullptr;
  if (!path || CFGetTypeID(path) != CFStringGetTypeID()) return;
  for (CFIndex i = 0; i < operations->Count(); ++i) {
    TFileOperation *operation = GetOperationAtIndex(i);
    CFStringRef promised = operation->GetPromisedDestinationPath();
    // Failed operations are passed over, and the paths must agree exactly, case included.
    if (operation->HasError() || !promised || CFStringCompare(promised, path, 0) != kCFCompareEqualTo) continue;
    Retain();
    operation->Retain();
    // Read before Cancel, which may change it. Canceling the operation in progress leaves nothing
    // to report a completion, so Advance must start the next one; removing a waiting operation
    // leaves the head running.
    const bool wasRunning = operation->IsRunning();
    HandleOperationWillDequeue(operation);
    operation->Cancel();
    RemoveOperation(operation);
    HandleListChanged();
    if (wasRunning) Advance();
    operation->Release();
    Release();
    return;
  }
}
