#pragma once

// The disk operation lists bound to one desktop: when their operations are
// loaded, each operation's promised item shows on the canvas at once, at the
// drop point (or in the next free preferred cell), marked busy and selected,
// before the item itself has arrived; while they run the desktop follows its
// folder at once; an operation that fails or is canceled takes its object
// away again.

#include "UDiskOperationList.h"

class TDesktopProtocol;

class TDesktopMoveFileOperationList : public TMoveFileOperationList {
  TOBJECT_CLASS(TDesktopMoveFileOperationList, TMoveFileOperationList)
 public:
  // A new list for the desktop (retained), owned by the caller.
  static TDesktopMoveFileOperationList *Create(TDesktopProtocol *desktop);
  using TMoveFileOperationList::Create;

  void Deallocate() override;
  void HandleLoadedOperations(TObjectArray *operations) override;
  void HandleOperationChanged(TFileOperation *operation) override;
  void HandleOperationCompleted(TFileOperation *operation) override;
  void HandleOperationCanceled(TFileOperation *operation) override;
  void HandleOperationError(TFileOperation *operation, int32_t code) override;

  void ArrangeWithDesktop(TObjectArray *operations);
  TDesktopProtocol *GetDesktop() const { return desktop; }

 private:
  TDesktopProtocol *desktop = nullptr;
};

class TDesktopCopyFileOperationList : public TCopyFileOperationList {
  TOBJECT_CLASS(TDesktopCopyFileOperationList, TCopyFileOperationList)
 public:
  static TDesktopCopyFileOperationList *Create(TDesktopProtocol *desktop);
  using TCopyFileOperationList::Create;

  void Deallocate() override;
  void HandleLoadedOperations(TObjectArray *operations) override;
  void HandleOperationChanged(TFileOperation *operation) override;
  void HandleOperationCompleted(TFileOperation *operation) override;
  void HandleOperationCanceled(TFileOperation *operation) override;
  void HandleOperationError(TFileOperation *operation, int32_t code) override;

  // 1: arranging clears the selection and selects the placed objects; any
  // other value leaves the selection alone. Set before the operations load.
  void SetSelectionMode(int32_t mode) { selectionMode = mode; }
  int32_t GetSelectionMode() const { return selectionMode; }
  void ArrangeWithDesktop(TObjectArray *operations);
  TDesktopProtocol *GetDesktop() const { return desktop; }

 protected:
  TDesktopProtocol *desktop = nullptr;

 private:
  int32_t selectionMode = 0;
};

// Items of the desktop moved into the Trash. When it ends the desktop
// follows its folder at once, every item that did not go is selected again
// (and named in the list's alert), and the sound "trash" plays when any went.
class TDesktopTrashFileOperationList : public TTrashFileOperationList {
  TOBJECT_CLASS(TDesktopTrashFileOperationList, TTrashFileOperationList)
 public:
  static TDesktopTrashFileOperationList *Create(TDesktopProtocol *desktop);
  using TTrashFileOperationList::Create;
  // Runs a list of the paths for the desktop; nothing when none of them can
  // go (gone already, or on its way).
  static void TrashPaths(TDesktopProtocol *desktop, TArray *paths);

  void Deallocate() override;
  void HandleListCompleted(bool canceled) override;

 private:
  TDesktopProtocol *desktop = nullptr;
};

// The desktop's one duplicate list, appended to and reloaded while it runs.
class TDesktopDuplicateFileOperationList : public TDesktopCopyFileOperationList {
  TOBJECT_CLASS(TDesktopDuplicateFileOperationList, TDesktopCopyFileOperationList)
 public:
  static TDesktopDuplicateFileOperationList *Create(TDesktopProtocol *desktop);
  using TDesktopCopyFileOperationList::Create;
};
