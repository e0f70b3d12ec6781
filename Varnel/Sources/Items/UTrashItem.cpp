/*
 * Keeps a dock icon in step with the user's Trash folder and moves dropped files into it.
 * Initialize sets the folder as the item's path and starts a watch on it; a change event arms a
 * timer, whose TrashChanged reloads and redraws. Reload takes nothing from the events but looks at
 * the folder afresh, so merged events lose nothing. Opening and emptying run scripts, and both
 * depend on MayRunScripts. The watch is handed the item's bare pointer, so it must be stopped
 * before the item goes.
 */
#include "Items/UTrashItem.h"

#include "Docks/UDropTransfer.h"

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <Carbon/Folders.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/IconServices.h>
#include <LaunchServices/UTType.h>

#include <string>
#include <vector>

#include "CocoaViewUtilities.h"
#include "FolderWatch.h"
#include "App/Globals.h"
#include "TTimerUnit.h"
#include "TUserNotificationUnit.h"

TOBJECT_IMPLEMENT(TTrashItem)
TOBJECT_REGISTER(TTrashItem);

namespace {

// The system's empty and full Trash icons, fetched once and kept.
IconRef TrashIcon(bool full) {
  static IconRef icons[2] = {nullptr, nullptr};
  static bool fetched[2] = {false, false};
  // The flag is kept apart from the icon, so a failed fetch is not tried again and nullptr stays
  // the answer.
  if (!fetched[full]) {
    fetched[full] = true;
    GetIconRef(kOnSystemDisk, kSystemIconsCreator, full ? kFullTrashIcon : kTrashIcon, &icons[full]);
  }
  return icons[full];
}

// The folder of the user's trashed files, made when missing.
std::string TrashFolder() {
  std::string path;
  // An empty string stands for failure; callers test for it before they use the path.
  return FSFindFolderPath(kOnSystemDisk, kTrashFolderType, true, path) ? path : std::string();
}

NSArray *FileURLTypes() { return NSArray::arrayWithObject(NSString::fromCF(kUTTypeFileURL)); }

}  // namespace

void TTrashItem::Initialize() {
  const std::string folder = TrashFolder();
  if (!folder.empty()) SetPath(NSString::stringWithUTF8String(folder.c_str()));
  inherited::Initialize();
  if (folder.empty()) return;
  CFStringRef path = CFStringCreateWithCString(nullptr, folder.c_str(), kCFStringEncodingUTF8);
  // Without a stream the item still works; it only does not follow changes.
  stream_ = FolderWatch::Start(path, MonitorChangedCallback, this, 0, kFSEventStreamCreateFlagUseCFTypes);
  CFRelease(path);
}

void TTrashItem::Deallocate() {
  // The stream goes first: a later event could otherwise arm a new timer after the old one was
  // invalidated.
  FolderWatch::Stop(stream_);
  TTimer::Invalidate(changeTimer_);
  inherited::Deallocate();
}

void TTrashItem::MonitorChangedCallback(ConstFSEventStreamRef, void *info, size_t, void *,
                                        const FSEventStreamEventFlags[], const FSEventStreamEventId[]) {
  auto *item = static_cast<TTrashItem *>(info);
  // A burst of events leads to one reload, after the current one.
  TTimer::InvokeOnce(item->changeTimer_, 0, TMethod(&TTrashItem::TrashChanged), item);
}

void TTrashItem::TrashChanged() {
  // This timer has fired, so the field lets go of it before Deallocate could invalidate it.
  changeTimer_ = nullptr;
  Reload();
  UpdateDockImage();
}

NSString *TTrashItem::GetDisplayName() { return NSString::stringWithUTF8String("Trash"); }

void TTrashItem::Reload() {
  FSCatalogInfo info{};
  const std::string folder = TrashFolder();
  FSRef ref;
  // The valence is the folder's count of entries: 3 gives the full icon, 0 the empty one. A step
  // that fails ends the chain and gives the empty icon too.
  full_ = !folder.empty() && FSPathMakeRef(reinterpret_cast<const UInt8 *>(folder.c_str()), &ref, nullptr) == noErr &&
          FSGetCatalogInfo(&ref, kFSCatInfoValence, &info, nullptr, nullptr, nullptr) == noErr && info.valence > 0;
  SetIcon(TrashIcon(full_));
}

bool TTrashItem::MayRunScripts() {
  return NSApplicationUtilities::isAppleScriptEntitlementEnabled() || !NSApplicationUtilities::isSandboxed();
}

bool TTrashItem::HandleOpen() {
  if (MayRunScripts()) {
    std::string error;
    Globals::TBundleScript *script = Globals::GetScriptByName(ShortString("Open Trash.scpt"));
    if (script && !script->executeAndReturnError(&error)) NSLog("Open Trash: %s", error.c_str());
  }
  return true;
}

bool TTrashItem::HandleAcceptDrag(NSPasteboard *pasteboard) {
  // Looks at the offered types only; HandleReceiveDrag reads the URLs themselves.
  return pasteboard && pasteboard->availableTypeFromArray(FileURLTypes()) != nullptr;
}

bool TTrashItem::HandleReceiveDrag(NSPasteboard *pasteboard) {
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  if (!items || items->count() == 0) return false;
  std::vector<std::string> paths;
  for (NSObject *object : *items) {
    NSString *text = static_cast<NSPasteboardItem *>(object)->stringForType(NSString::fromCF(kUTTypeFileURL));
    NSURL *url = text ? NSURL::URLWithString(text) : nullptr;
    // Items without a file URL are passed over: two files and a web link give two paths.
    if (url && url->isFileURL()) paths.push_back(url->fileSystemRepresentation());
  }
  // One request for every file of the drop, on the transfers' workers: a
  // folder from another volume is copied into the Trash there, with progress
  // and a stop button, while the dock goes on.
  if (!paths.empty()) TDropTransfer::MoveToTrash(paths);
  return true;
}

NSMenu *TTrashItem::AllocateContextualMenu() { return new TContextualTrashMenu(this); }

// ---- The menu ----

TContextualTrashMenu::TContextualTrashMenu(TTrashItem *item) : TContextualItemMenu(item) {
  // During the base constructor a virtual call reaches the base's addItems, not this class's, so
  // any entries made there are cleared before the menu is filled.
  removeAllItems();
  addItems();
}

void TContextualTrashMenu::addItems() {
  if (TTrashItem::MayRunScripts()) {
    NSMenuItem *empty = addItemWithTitle(NSString::stringWithUTF8String("Empty Trash"),
                                         SEL(&TContextualTrashMenu::emptyTrash, "emptyTrash:"), NSString::string());
    empty->setTarget(this);
  }
  addRemoveItem();
}

void TContextualTrashMenu::emptyTrash(NSObject *) {
  // Emptying cannot be undone: the user says so first.
  TUserNotification *question = TUserNotification::CreateWithQuestion(
      CFSTR("Are you sure you want to permanently erase the items in the Trash?"),
      CFSTR("You can't undo this action."), CFSTR("Empty Trash"), CFSTR("Cancel"));
  // A question that could not be made counts as a refusal, so nothing is erased unasked.
  if (!question || !question->GetQuestionResponse()) return;
  std::string error;
  if (Globals::TBundleScript *script = Globals::GetScriptByName(ShortString("Empty Trash.scpt")))
    script->executeAndReturnError(&error);
}
