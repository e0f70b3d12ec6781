// What the canvas does with the selection as a whole: opening, trashing,
// copying to the clipboard and pasting back, duplicating, compressing,
// arranging on the grid, previewing, new folders with the selection, and the
// application's commands and key equivalents addressed to the selection.

#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSSound.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/CFUserNotification.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <QuickLook/QLPreviewPanel.h>

#include <string>

#include "FileCreationUtilities.h"
#include "Globals.h"
#include "NSStringUtilities.h"
#include "SCTag.h"
#include "UContextualHelpTag.h"
#include "TArrayUnit.h"
#include "TUserNotificationUnit.h"
#include "UCompressor.h"
#include "UDesktopFileOperationList.h"
#include "UDesktop.h"
#include "UGroupObject.h"
#include "UFileSystemObject.h"
#include "UFolderObject.h"
#include "TRenameSelectionController.h"
#include "UScreen.h"
#include "USelectionMenu.h"
#include "USelectionPreviewController.h"

namespace {

// Virtual key codes of the key commands.
enum : uint32_t {
  kKeyBackspace = 51,
  kKeyForwardDelete = 117,
};

TFileSystemObject *AsFileObject(const void *value) {
  return dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(const_cast<void *>(value)));
}

TDesktopObject *AsObject(const void *value) {
  return dynamic_cast<TDesktopObject *>(static_cast<TObject *>(const_cast<void *>(value)));
}

// A copy of the array (nil for nil), safe to walk while the selection changes.
TObjectArray *CopyOfArray(TArray *array) { return array ? TObjectArray::Create(array) : nullptr; }

// A menu command addressed by its action's name: the objects act on the
// name of the item's action.
class TSelectionCommand : public NSObject {
 public:
  void perform(NSObject *) {}
};

// The alert that a file stayed where it was.
void ShowDeleteFailed(TFileSystemObject *object) {
  CFStringRef name = object->CopyDisplayName();
  const void *values[] = {name ? name : CFSTR("")};
  CFArrayRef arguments = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  if (TUserNotification *alert =
          TUserNotification::CreateWithLocalized(kCFUserNotificationStopAlertLevel, "Error", "DeleteFailed", arguments))
    alert->GetResponse();
  CFRelease(arguments);
  if (name) CFRelease(name);
}

// The file paths of the pasteboard's items; the other items are left in
// `others`. A file manager's cut says so beside its files.
struct PastedFiles {
  TTypeArray *paths = TTypeArray::Create();
  std::vector<NSPasteboardItem *> others;
  bool cut = false;
  ~PastedFiles() { paths->Release(); }
};

void ReadPastedFiles(NSPasteboard *board, PastedFiles &pasted) {
  NSArray *items = board->pasteboardItems();
  NSArray *fileType = NSArray::arrayWithObject(NSPasteboardTypeFileURL);
  for (NSUInteger i = 0; i < items->count(); ++i) {
    auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
    if (!item->availableTypeFromArray(fileType)) {
      pasted.others.push_back(item);
      continue;
    }
    if (NSString *path = DesktopDropNames::DroppedFilePath(item)) pasted.paths->AppendValue(path->cf());
  }
  NSString *copied = board->stringForType(NSPasteboardTypeCopiedFiles);
  pasted.cut = copied && copied->hasPrefix(NSSTR("cut\n"));
}

}  // namespace

// ---- Opening and trashing --------------------------------------------------------------------

void TScreen::OpenSelection(int32_t mode) {
  TObjectArray *selected = CopyOfArray(selection_);
  if (!selected) return;
  for (CFIndex i = 0; i < selected->Count(); ++i)
    if (TFileSystemObject *file = AsFileObject(selected->GetValue(i))) file->Open(mode);
  selected->Release();
}

// Trashes what can go in one request, through the trash's workers: a rename
// where the item's volume has a trash, else a copy into the user's trash
// with the list's progress window and stop button, so that a large folder
// from another volume never holds the desktop. One file that cannot be
// deleted stops the whole command with an alert naming it. Once the request
// ends, the files that did not go are selected again and named in one
// alert; the sound plays when a file went.
void TScreen::DeleteSelection() {
  if (IsSelectionEmpty()) return;
  TObjectArray *selected = CopyOfArray(selection_);
  for (CFIndex i = 0; i < selected->Count(); ++i) {
    TFileSystemObject *file = AsFileObject(selected->GetValue(i));
    if (file && !file->IsDeletable()) {
      selected->Release();
      ShowDeleteFailed(file);
      return;
    }
  }
  TTypeArray *paths = TTypeArray::Create();
  for (CFIndex i = 0; i < selected->Count(); ++i) {
    TDesktopObject *object = AsObject(selected->GetValue(i));
    if (!object || !object->IsDeletable()) continue;  // stays selected
    TFileSystemObject *file = AsFileObject(object);
    RemoveSelection(object);
    if (file && (file->IsQueuedOperation() || !file->IsFound())) {
      file->HandleWillDelete();
      file->Remove();
    } else if (file) {
      file->HandleWillDelete();
      paths->AppendValue(file->GetPath());
    } else if (auto *group = dynamic_cast<TGroupObject *>(object)) {
      group->RequestDelete();
    } else {
      object->Remove();
    }
  }
  selected->Release();
  if (desktop_ && paths->Count() > 0) TDesktopTrashFileOperationList::TrashPaths(desktop_, paths);
  paths->Release();
}

// ---- Renaming and the selection's menu -------------------------------------------------------

void TScreen::RenameSelection() {
  if (!IsSelectionConsistentOfClass(TFileSystemObject::StaticClass())) return;
  NSView *view = GetView();
  if (!view) return;
  TRenameSelectionController *controller = TRenameSelectionController::controllerWithObjects(selection_);
  controller->showRelativeToRect(GetSelectionEnclosingFrame(), view, NSMaxXEdge);
}

bool TScreen::PopupSelectionContextualMenu() {
  if (GetSelectionObjectCount() < 2) return false;
  auto *menu = new TContextualSelectionMenu(selection_);
  menu->build();
  PopupContextMenu(menu);
  menu->release();
  return true;
}

// ---- Clipboard -----------------------------------------------------------------------------

void TScreen::CopySelection() {
  if (IsSelectionEmpty()) return;
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  board->clearContents();
  NSMutableArray *items = NSMutableArray::array();
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i) {
    TDesktopObject *object = AsObject(selection_->GetValue(i));
    if (!object) continue;
    object->AddDragPasteboardItems(items);
    // A copy of a group copies its files.
    if (auto *group = dynamic_cast<TGroupObject *>(object)) group->AddMemberFilePasteboardItems(items);
  }
  board->writeObjects(items);
}

// A paste reads the clipboard on a worker (another program may take its
// time handing it over, or hand over far too much) and takes the reading of
// its own number only: a paste while one is read starts nothing, and a
// change of desktop drops the reading under way.
namespace {

uint64_t gPasteGeneration = 0;

// What one paste reads at most: of a text, no more than a clipping holds.
const NSPasteboardReadLimits kPasteLimits{.textBytes = FileCreationUtilities::kClippingSizeLimit};
// The most new files (clippings, web locations) one paste makes; each one is
// written before the desktop answers again.
constexpr NSUInteger kPastedContentLimit = 100;
// How long the reason for a paste that was refused shows.
constexpr double kPasteRefusalSeconds = 5;

NSString *Quoted(NSString *text) {
  return NSString::stringWithFormat("\"%@\"", NSStringUtilities::stringByTruncatingCharacters(text, 22));
}

}  // namespace

void TScreen::SetDesktop(TDesktopProtocol *desktop) {
  if (desktop != desktop_) ++gPasteGeneration;
  desktop_ = desktop;
}

void TScreen::Paste() {
  if (!desktop_) return;
  const uint64_t generation = gPasteGeneration + 1;
  // Files come where the pointer was as the user pasted, not where it is
  // once another program has handed the clipboard over.
  const CGPoint at = MouseLocation();
  const bool started = NSPasteboard::readGeneralPasteboardInBackground(
      generation, kPasteLimits, [at](const NSPasteboardReading &reading) {
        TScreen *screen = SharedScreen();
        if (reading.generation != gPasteGeneration || !screen || !screen->desktop_) return;
        screen->PasteReading(reading, at);
      });
  if (started) gPasteGeneration = generation;
}

void TScreen::PasteReading(const NSPasteboardReading &reading, CGPoint at) {
  // A desktop closed while its paste was read takes nothing.
  auto *desktop = dynamic_cast<TDesktop *>(desktop_);
  if (!desktop || !desktop->IsOpen()) return;
  if (reading.textLeftOut) diagnostics::Warning("refused a text too large for a clipping");
  switch (reading.status) {
    case NSPasteboardReading::kRead: break;
    case NSPasteboardReading::kEmpty:
      if (reading.textLeftOut) return ShowPasteRefusal(NSSTR("Not pasted: too large for a clipping"));
      NSBeep();
      return;
    case NSPasteboardReading::kTooLarge:
      return ShowPasteRefusal(NSString::stringWithFormat("Not pasted: the clipboard holds over %lu MB",
                                                         static_cast<unsigned long>(kPasteLimits.bytes >> 20)));
    case NSPasteboardReading::kTooManyItems:
      return ShowPasteRefusal(NSString::stringWithFormat("Not pasted: over %lu items on the clipboard",
                                                         static_cast<unsigned long>(kPasteLimits.items)));
    case NSPasteboardReading::kTimedOut:
      return ShowPasteRefusal(NSSTR("Not pasted: no answer from the clipboard"));
    case NSPasteboardReading::kTooSlow:
      return ShowPasteRefusal(NSString::stringWithFormat("Not pasted: the clipboard was not handed over in %lu seconds",
                                                         static_cast<unsigned long>(kPasteLimits.seconds)));
    case NSPasteboardReading::kOwnerGone:
      return ShowPasteRefusal(NSSTR("Not pasted: the clipboard's program quit"));
  }
  // The items on a board of their own, for the routines that read boards.
  NSPasteboard *board = NSPasteboard::pasteboardWithName(NSSTR("com.quorvnae.Vururere.paste"));
  board->clearContents();
  board->writeObjects(reading.pasteboardItems());
  PastedFiles pasted;
  ReadPastedFiles(board, pasted);
  // Why something was not pasted, most telling first.
  NSString *refusal = nullptr;
  bool pastedSomething = false;
  // A file manager's cut moves the files; everything else is copied.
  if (pasted.paths->Count() > 0) {
    const bool copy = !pasted.cut;
    pastedSomething = desktop->AddFiles(pasted.paths, copy, at);
    if (!pastedSomething && copy && Globals::DiskOperationsDisabled())
      refusal = NSSTR("Not copied: only moves are made here");
  }
  if (pasted.others.size() > kPastedContentLimit) {
    if (!refusal)
      refusal = NSString::stringWithFormat("Not pasted: %lu items, at most %lu at once",
                                           static_cast<unsigned long>(pasted.others.size()),
                                           static_cast<unsigned long>(kPastedContentLimit));
    pasted.others.clear();
  }
  TDesktop::SetCurrentDropLocation(kDropLocationInCell);
  // A text left on the clipboard unread, too long for a clipping.
  bool tooLarge = reading.textLeftOut > 0;
  NSUInteger addresses = 0;
  NSString *address = nullptr;
  for (NSPasteboardItem *item : pasted.others) {
    bool promised = false;
    TDesktop::ContentRefusal why = TDesktop::kContentAccepted;
    pastedSomething = desktop->NewObjectWithPasteboardItem(item, promised, why) != nullptr || pastedSomething;
    tooLarge = tooLarge || why == TDesktop::kContentTooLarge;
    if (why == TDesktop::kContentNoWebAddress && ++addresses == 1)
      address = item->stringForType(item->availableTypeFromArray(NSArray::arrayWithObject(NSPasteboardTypeURL)));
  }
  TDesktop::SetCurrentDropLocation(kDropLocationAtMouse);
  if (!refusal && tooLarge) refusal = NSSTR("Not pasted: too large for a clipping");
  if (!refusal && addresses == 1)
    refusal = NSString::stringWithFormat("Not a web address: %@", Quoted(address ? address : NSSTR("")));
  if (!refusal && addresses > 1)
    refusal = NSString::stringWithFormat("Not pasted: %lu are not web addresses",
                                         static_cast<unsigned long>(addresses));
  board->clearContents();
  if (refusal) return ShowPasteRefusal(refusal);
  // An empty clipboard, or files already here: the keys say nothing came of it.
  if (!pastedSomething) NSBeep();
}

// The reason shows as a refused drop's does, where the paste would have
// put things, for a few seconds.
void TScreen::ShowPasteRefusal(NSString *text) {
  TContextualHelpTag::TellRefusal(text->cf(), guiLayer_, kPasteRefusalSeconds);
}

// ---- Copies and archives -------------------------------------------------------------------

void TScreen::DuplicateSelection() {
  if (!desktop_) return;
  TTypeArray *paths = TTypeArray::Create();
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i)
    if (TFileSystemObject *file = AsFileObject(selection_->GetValue(i)); file && file->GetPath())
      paths->AppendValue(file->GetPath());
  if (paths->Count() > 0) desktop_->DuplicateFiles(paths, CGPointZero, true);
  paths->Release();
}

void TScreen::CompressSelection() {
  if (!desktop_ || !desktop_->GetFolderPath()) return;
  TTypeArray *paths = TTypeArray::Create();
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i)
    if (TDesktopObject *object = AsObject(selection_->GetValue(i))) object->AddCompressionPaths(paths);
  if (paths->Count() > 0) {
    TCompressor *compressor = TCompressor::Create(paths, desktop_->GetFolderPath());
    compressor->Run();
    compressor->Release();
  }
  paths->Release();
}

// ---- Arranging -----------------------------------------------------------------------------

void TScreen::CleanUp(TArray *objects) {
  TObjectArray *arranged = CopyOfArray(objects ? objects : GetObjectTable());
  if (!arranged) return;
  for (CFIndex i = 0; i < arranged->Count(); ++i)
    if (TDesktopObject *object = AsObject(arranged->GetValue(i)); object && object->IsArrangeable())
      object->AlignToGrid(true);
  arranged->Release();
}

void TScreen::CleanUpSelection() {
  if (!IsSelectionEmpty()) CleanUp(selection_);
}

// ---- Preview -------------------------------------------------------------------------------

void TScreen::PreviewSelection() {
  if (IsSelectionEmpty()) return;
  QLPreviewPanel *panel = QLPreviewPanel::sharedPreviewPanel();
  panel->makeKeyAndOrderFront(nullptr);
  // Without an application that takes the panel, the canvas serves it itself.
  if (!panel->dataSource()) panel->setDataSource(previewController_);
  // From the first item of this selection.
  panel->setCurrentPreviewItemIndex(0);
}

TObjectArray *TScreen::FindObjectsForServicesSelection() {
  TObjectArray *found = TObjectArray::Create();
  found->Autorelease();
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i) {
    if (auto *group = dynamic_cast<TGroupObject *>(AsObject(selection_->GetValue(i)))) {
      TObjectArray *files = group->GetObjects(TFileSystemObject::StaticClass());
      for (CFIndex j = 0; j < files->Count(); ++j) found->AppendValue(files->GetValue(j));
      continue;
    }
    if (TFileSystemObject *file = AsFileObject(selection_->GetValue(i)); file && file->Exists())
      found->AppendValue(file);
  }
  return found;
}

bool TScreen::WriteSelectionToPasteboard(NSPasteboard *board, NSArray *) {
  if (!board) return false;
  TObjectArray *objects = FindObjectsForServicesSelection();
  NSMutableArray *items = NSMutableArray::array();
  for (CFIndex i = 0; i < objects->Count(); ++i)
    if (TDesktopObject *object = AsObject(objects->GetValue(i))) object->AddDragPasteboardItems(items);
  return board->writeObjects(items);
}

bool TScreen::ValidateServiceRequestor(NSString *, NSString *) {
  return FindObjectsForServicesSelection()->Count() > 0;
}

// ---- New folder with the selection ---------------------------------------------------------

void TScreen::NewFolderWithSelection(TArray *objects) {
  auto *desktop = dynamic_cast<TDesktop *>(desktop_);
  TObjectArray *chosen = CopyOfArray(objects ? objects : selection_);
  if (!desktop || !chosen) {
    if (chosen) chosen->Release();
    return;
  }
  TTypeArray *paths = TTypeArray::Create();
  for (CFIndex i = 0; i < chosen->Count(); ++i)
    if (TFileSystemObject *file = AsFileObject(chosen->GetValue(i)); file && file->IsMovable() && file->GetPath())
      paths->AppendValue(file->GetPath());
  chosen->Release();
  // Nothing to move: no empty folder either.
  if (paths->Count() > 0)
    if (auto *folder = dynamic_cast<TFolderObject *>(desktop->NewFolder())) folder->AddFiles(paths, false);
  paths->Release();
}

// ---- Commands by name ----------------------------------------------------------------------

bool TScreen::ValidateSelectionForMenuItem(NSMenuItem *item) {
  if (!item) return false;
  const std::string &action = item->action().name();
  if (action == "newFolderWithSelection:" || action == "newGroupWithSelection:" ||
      action == "newContainerWithSelection:") {
    if (GetSelectionObjectCount() < 2 || !IsSelectionConsistentOfClass(TFileSystemObject::StaticClass())) return false;
    int32_t qualifying = 0;
    for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i) {
      TFileSystemObject *file = AsFileObject(selection_->GetValue(i));
      if (action == "newFolderWithSelection:" ? file->IsMovable()
          : action == "newGroupWithSelection:" ? file->IsGroupable()
                                                : file->IsGroupable() && !file->IsContained())
        ++qualifying;
    }
    return qualifying > 1;
  }
  if (IsSelectionEmpty()) return false;
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i)
    if (TDesktopObject *object = AsObject(selection_->GetValue(i)); object && !object->ValidateMenuItem(item))
      return false;
  return true;
}

void TScreen::ProcessSelectionCommand(const ShortString &name) {
  if (IsSelectionEmpty()) return;
  const std::string command = name.str();
  if (command == "quickLook:") {
    PreviewSelection();
  } else if (command == "compress:") {
    CompressSelection();
  } else if (command == "duplicate:") {
    DuplicateSelection();
  } else if (command == "moveToTrash:") {
    // One request for the files, and each group's own question.
    DeleteSelection();
  } else {
    // The objects carry the command out by the action of a menu item.
    NSMenuItem *item =
        new NSMenuItem(NSString::string(), SEL(&TSelectionCommand::perform, command.c_str()), NSString::string());
    TObjectArray *selected = CopyOfArray(selection_);
    for (CFIndex i = 0; i < selected->Count(); ++i)
      if (TDesktopObject *object = AsObject(selected->GetValue(i))) object->ProcessMenuCommand(item);
    selected->Release();
    item->release();
  }
}

bool TScreen::HandleCommandKey(uint32_t modifiers, uint32_t keyCode) {
  const bool command = (modifiers & NSEventModifierFlagCommand) != 0;
  if (keyCode == kKeyForwardDelete || (keyCode == kKeyBackspace && command)) {
    DeleteSelection();
    return true;
  }
  return false;
}
