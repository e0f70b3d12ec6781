/*
 * Names a note after its file, queues a rename when it joins a dock, and sends its opening to a
 * text editor window shared between notes.
 */
#include "Items/UNoteItem.h"

#include "NSStringUtilities.h"
#include "SCTag.h"
#include "TTimerUnit.h"
#include "Docks/UDock.h"
#include "Windows/TTextEditorWindowController.h"

TOBJECT_IMPLEMENT(TNoteItem)
TOBJECT_REGISTER(TNoteItem);

NSString *TNoteItem::GetDisplayName() {
  // Without a path the name is an empty string, not nil.
  return GetPath() ? NSStringPathUtilities::lastPathComponentWithoutExtension(GetPath()) : NSString::string();
}

void TNoteItem::HandleAddedToDock() {
  // The name is asked for right after the item lands.
  TTimer::InvokeMethod(0, TMethod(&TFileItem::Rename), this);
  inherited::HandleAddedToDock();
}

bool TNoteItem::HandleOpen() {
  TContextualTag::Hide(true);
  Edit(true);
  return true;
}

void TNoteItem::Edit(bool) {
  SetMagnified(false);
  NSString *path = GetPath();
  // A note without a file opens no window, though its magnification has ended by now.
  if (!path) return;
  if (TTextEditorWindowController *editor = TTextEditorWindowController::sharedController()) {
    if (!NSStringPathUtilities::comparePaths(editor->textFilePath(), path)) editor->loadFile(path);
    editor->showWindow(nullptr);
    return;
  }
  auto *editor = new TTextEditorWindowController(path);
  // Placed before it is shown, so that it does not first appear over a dock.
  TDock::PlaceWindowClearOfDocks(editor->window());
  editor->showWindow(nullptr);
}
