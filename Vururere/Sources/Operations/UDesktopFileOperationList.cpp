/*
 * Binds the file operation lists to one desktop, so that a move, copy or duplicate shows its
 * objects on the canvas before the files arrive. Loading the operations runs Arrange, which finds
 * or makes an object for an operation and marks it busy; completion goes through Delivered, which
 * clears the mark, while failure and cancellation delete the object. The trash list places nothing
 * and acts once the whole list has ended. A list retains its desktop from Create to Deallocate,
 * and the handlers put up with a null one.
 */
#include "UDesktopFileOperationList.h"

#include <vector>

#include "Globals.h"
#include "UFileSystemObject.h"
#include "UProtocols.h"

TOBJECT_IMPLEMENT(TDesktopMoveFileOperationList);
TOBJECT_IMPLEMENT(TDesktopCopyFileOperationList);
TOBJECT_IMPLEMENT(TDesktopDuplicateFileOperationList);
TOBJECT_IMPLEMENT(TDesktopTrashFileOperationList);

namespace {

// Places an object for each newly loaded operation: at the drop point,
// inside the canvas (in the clear cell nearest to it when another object
// stands there), or each in the next free preferred cell, busy and (when
// asked) selected; the view scrolls to show them.
void Arrange(TDesktopProtocol *desktop, TObjectArray *operations, CGPoint drop, bool select, bool copying) {
  TScreenProtocol *screen = desktop ? desktop->GetScreen() : nullptr;
  if (!screen || !operations) return;
  if (select) screen->ClearSelection();
  // A drop point of exactly (0, 0) means that there was none. One coordinate other than zero is
  // enough, so a drop at (0, 120) counts.
  const bool hasDrop = drop.x != 0 || drop.y != 0;
  std::vector<TDesktopObject *> placed;
  for (CFIndex i = 0; i < operations->Count(); ++i) {
    auto *operation = static_cast<TFileOperation *>(operations->GetObjectValue(i));
    // The desktop may already have an object for the operation; that one is then moved to the
    // point instead of a second being made.
    auto *object = dynamic_cast<TFileSystemObject *>(desktop->FindObjectForOperation(operation));
    CGPoint point = drop;
    if (!hasDrop) {
      // The cell is asked for anew on each pass, when the objects before this one already stand in
      // theirs. Its middle is taken because objects are placed by their midpoint: a cell from x
      // 100 to 200 gives x 150.
      const CGRect cell = desktop->FindNextPreferredCell();
      point = CGPointMake(CGRectGetMidX(cell), CGRectGetMidY(cell));
    }
    if (!object) {
      object = TFileSystemObject::FileWithPromisedDestination(operation->GetSourcePath(),
                                                              operation->GetPromisedDestinationPath(), screen, false);
      // An operation that yields no object is passed over, and the loop goes on with the next.
      if (!object) continue;
      object->SetLocationMidPoint(point);
      // Centred on a point near an edge it would stand partly outside, its
      // place one the canvas cannot show.
      object->Constrain();
      if (desktop->IsSnappingToGrid()) object->AlignToGrid(true);
    } else {
      object->SetLocationMidPoint(point);
      object->Constrain();
    }
    // Put over another object (several at one drop point, say), it takes
    // the clear cell nearest to where it was put.
    if (!desktop->IsSnappingToGrid()) object->MoveClearOfOthers(false);
    // What the user brought here stays in sight on a desktop of many entries.
    object->MarkActedOn();
    // Both marks stay until Delivered clears them; after a failure or cancellation they go with
    // the object.
    object->SetPerformingOperation(true);
    if (copying) object->SetCopying(true);
    if (select) object->AddToSelection();
    placed.push_back(object);
  }
  // The scroll waits for the end of the loop, since constraining and clearing may still move an
  // object after it was first placed.
  TDesktopObject::ScrollIntoView(placed);
  screen->ProcessLoop();
}

// The operation's object is no longer busy once the operation has delivered.
void Delivered(TDesktopProtocol *desktop, TFileOperation *operation) {
  if (!desktop) return;
  // The object may be gone by now; the desktop is updated even so.
  if (auto *object = dynamic_cast<TFileSystemObject *>(desktop->FindObjectForOperation(operation))) {
    object->SetPerformingOperation(false);
    object->SetCopying(false);
  }
  desktop->Update(0.0);
}

}  // namespace

// ---- Move ---------------------------------------------------------------------------------------

TDesktopMoveFileOperationList *TDesktopMoveFileOperationList::Create(TDesktopProtocol *desktop) {
  TDesktopMoveFileOperationList *list = Allocate();
  // The desktop is set before RequestInitialization, so that initialization and the handlers after
  // it find it in place. The list holds its own reference on the desktop until Deallocate.
  TObjectUnit::RetainObject(list->desktop, desktop);
  list->RequestInitialization();
  return list;
}

void TDesktopMoveFileOperationList::Deallocate() {
  TObjectUnit::ReleaseObject(desktop);
  inherited::Deallocate();
}

void TDesktopMoveFileOperationList::HandleLoadedOperations(TObjectArray *operations) {
  inherited::HandleLoadedOperations(operations);
  ArrangeWithDesktop(operations);
}

void TDesktopMoveFileOperationList::ArrangeWithDesktop(TObjectArray *operations) {
  // A move selects what it places in every case and does not mark it as copying.
  Arrange(desktop, operations, GetDropLocation(), true, false);
}

void TDesktopMoveFileOperationList::HandleOperationChanged(TFileOperation *operation) {
  inherited::HandleOperationChanged(operation);
  if (desktop) desktop->Update(0.0);
}

void TDesktopMoveFileOperationList::HandleOperationCompleted(TFileOperation *operation) {
  inherited::HandleOperationCompleted(operation);
  Delivered(desktop, operation);
}

void TDesktopMoveFileOperationList::HandleOperationCanceled(TFileOperation *operation) {
  inherited::HandleOperationCanceled(operation);
  // The promised item will not come, so the object that stood for it is taken away.
  if (desktop) desktop->DeleteFileForOperation(operation);
}

void TDesktopMoveFileOperationList::HandleOperationError(TFileOperation *operation, int32_t code) {
  // The object goes before the base class handles the error, the reverse of the order on
  // cancellation.
  if (desktop) desktop->DeleteFileForOperation(operation);
  inherited::HandleOperationError(operation, code);
}

// ---- Copy ---------------------------------------------------------------------------------------

TDesktopCopyFileOperationList *TDesktopCopyFileOperationList::Create(TDesktopProtocol *desktop) {
  TDesktopCopyFileOperationList *list = Allocate();
  TObjectUnit::RetainObject(list->desktop, desktop);
  list->RequestInitialization();
  return list;
}

void TDesktopCopyFileOperationList::Deallocate() {
  TObjectUnit::ReleaseObject(desktop);
  inherited::Deallocate();
}

void TDesktopCopyFileOperationList::HandleLoadedOperations(TObjectArray *operations) {
  inherited::HandleLoadedOperations(operations);
  ArrangeWithDesktop(operations);
}

void TDesktopCopyFileOperationList::ArrangeWithDesktop(TObjectArray *operations) {
  // With the default selection mode 0 the user's selection stays as it is. The last argument marks
  // the objects as copying.
  Arrange(desktop, operations, GetDropLocation(), selectionMode == 1, true);
}

void TDesktopCopyFileOperationList::HandleOperationChanged(TFileOperation *operation) {
  inherited::HandleOperationChanged(operation);
  if (desktop) desktop->Update(0.0);
}

void TDesktopCopyFileOperationList::HandleOperationCompleted(TFileOperation *operation) {
  inherited::HandleOperationCompleted(operation);
  Delivered(desktop, operation);
}

void TDesktopCopyFileOperationList::HandleOperationCanceled(TFileOperation *operation) {
  inherited::HandleOperationCanceled(operation);
  if (desktop) desktop->DeleteFileForOperation(operation);
}

void TDesktopCopyFileOperationList::HandleOperationError(TFileOperation *operation, int32_t code) {
  if (desktop) desktop->DeleteFileForOperation(operation);
  inherited::HandleOperationError(operation, code);
}

// ---- Duplicate ----------------------------------------------------------------------------------

TDesktopDuplicateFileOperationList *TDesktopDuplicateFileOperationList::Create(TDesktopProtocol *desktop) {
  TDesktopDuplicateFileOperationList *list = Allocate();
  // The desktop goes into the field inherited from the copy list, whose Deallocate releases it, so
  // this class needs no Deallocate of its own.
  TObjectUnit::RetainObject(list->desktop, desktop);
  list->RequestInitialization();
  return list;
}

// ---- Trash --------------------------------------------------------------------------------------

TDesktopTrashFileOperationList *TDesktopTrashFileOperationList::Create(TDesktopProtocol *desktop) {
  TDesktopTrashFileOperationList *list = Allocate();
  TObjectUnit::RetainObject(list->desktop, desktop);
  list->RequestInitialization();
  return list;
}

void TDesktopTrashFileOperationList::TrashPaths(TDesktopProtocol *desktop, TArray *paths) {
  TDesktopTrashFileOperationList *list = Create(desktop);
  // Paths that are refused are not counted, so a list left empty is never started and shows no
  // window, alert or sound.
  if (list->AppendPaths(paths) > 0) list->Run();
  list->Release();
}

void TDesktopTrashFileOperationList::Deallocate() {
  TObjectUnit::ReleaseObject(desktop);
  inherited::Deallocate();
}

void TDesktopTrashFileOperationList::HandleListCompleted(bool canceled) {
  // The base handler may end with the last outside reference to the list being dropped; this one
  // keeps it alive to the end of the method.
  Retain();
  if (desktop) {
    TScreenProtocol *screen = desktop->GetScreen();
    TTypeArray *failed = GetFailedPaths();
    // Failed items are looked up by the path they had when queued and added to the selection one
    // by one. A path without an object is skipped, and without a screen the loop does not run.
    for (CFIndex i = 0; screen && i < failed->Count(); ++i)
      if (TDesktopObjectProtocol *object =
              desktop->FindObject(static_cast<CFStringRef>(failed->GetValue(i)), nullptr))
        screen->AppendSelection(object);
    desktop->Update(0.0);
  }
  // The sound comes before the base handler, which puts up the alert about failed items. A list
  // where two items went and one failed gives both.
  if (GetTrashedCount() > 0) Globals::PlaySound("trash");
  inherited::HandleListCompleted(canceled);
  Release();
}
