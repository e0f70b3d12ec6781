#include "UDiskOperationList.h"

TOBJECT_IMPLEMENT(TMergeDirectoryOperationList);
TOBJECT_REGISTER(TMergeDirectoryOperationList);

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
  TObjectUnit::RetainObject(mergeOperation, operation);
}

void TMergeDirectoryOperationList::HandleListCompleted(bool canceled) {
  inherited::HandleListCompleted(canceled);
  if (!canceled && mergeOperation) mergeOperation->HandleMergeCompleted();
}

void TMergeDirectoryOperationList::HandleOperationStatus(TFileOperation *operation, CFDictionaryRef status) {
  inherited::HandleOperationStatus(operation, status);
  if (mergeOperation) mergeOperation->HandleRunning(status);
}

void TMergeDirectoryOperationList::HandleOperationCanceled(TFileOperation *operation) {
  inherited::HandleOperationCanceled(operation);
  if (mergeOperation) mergeOperation->HandleCanceled();
}

void TMergeDirectoryOperationList::HandleOperationError(TFileOperation *operation, int32_t code) {
  inherited::HandleOperationError(operation, code);
  if (mergeOperation) mergeOperation->HandleError(code);
}
