#pragma once

// The lists of file operations that a merge builds: the copies of the
// entries its folder lacks, whose progress, cancellation, errors and end go
// to the merge operation.

#include "UFileOperationList.h"

class TMergeDirectoryOperationList : public TFileOperationList {
  TOBJECT_CLASS(TMergeDirectoryOperationList, TFileOperationList)
 public:
  static TMergeDirectoryOperationList *Create(TMergeFileOperation *operation);
  using TFileOperationList::Create;

  // Registered by name as "SetMergeOperation", so that a merge finds it
  // without knowing this class.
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
