// Drops on a dock and drags of its items. A drag over the dock either aims
// at the middle of an item (the item takes the drop) or at a gap between
// items, where every pasteboard item of the drop becomes a dock item at the
// insertion index: a dragged dock item moves there, a dragged item class
// makes a new item, a file becomes a file item, and other content is first
// written to a new file in the dock's data folder.
//
// What travels inside this program (item tokens, item classes) counts only
// on a pasteboard this process wrote; from anywhere else it reads as absent.

#include <AppKit/NSAlert.h>
#include <AppKit/NSCursor.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSFilePromiseReceiver.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSWorkspace.h>
#include <Carbon/CFFiles.h>
#include <CoreFoundation/CFUUID.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/UTType.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CocoaUtilities.h"
#include "CocoaScreenUtilities.h"
#include "CocoaViewUtilities.h"
#include "FileCreationUtilities.h"
#include "App/Globals.h"
#include "NSPasteboardUtilities.h"
#include "NSStringUtilities.h"
#include "SCCanvas.h"
#include "SCLayer.h"
#include "TTimerUnit.h"
#include "Docks/UDock.h"
#include "Items/UDockItem.h"
#include "Items/UFileItem.h"
#include "Items/UFolderItem.h"
#include "DockSupport/UScreen.h"

using namespace UDock;

namespace {

// The platform's copy and generic operations.
constexpr SpriteDragOperation kDragCopy = 1;
constexpr SpriteDragOperation kDragGeneric = 4;

NSString *DockItemClassType() { return NSSTR("com.quorvane.Varnel.itemClass"); }
NSString *DockParameterType() { return NSSTR("com.quorvane.Varnel.parameter"); }

// The dragged dock item the pasteboard item names, when this process wrote it
// and the item still lives.
TDockItem *DraggedItem(const NSPasteboardItem *item) {
  TDockItem *dragged = nullptr;
  NSPasteboardItemCommonTypes::getPointer(item, &dragged, ShortString("com.quorvane.Varnel.TDockItem"));
  return dragged;
}

bool CarriesDockItem(const NSPasteboardItem *item) {
  return item && item->isWrittenByThisProcess() && item->dataForType(UDockItem::DragFlavorDockItem());
}

// The types a dock takes between its items, in the order they are tried.
NSArray *AcceptedTypes(bool ours) {
  NSMutableArray *types = NSMutableArray::array();
  if (ours) {
    types->addObject(UDockItem::DragFlavorDockItem());
    types->addObject(DockItemClassType());
  }
  for (CFStringRef type : {kUTTypeFileURL, kUTTypeURL, kUTTypeText, kUTTypeRTF, kUTTypeImage})
    types->addObject(NSString::fromCF(type));
  return types;
}

NSString *StringAttribute(NSDictionary *attributes, NSString *key) {
  NSObject *value = attributes->objectForKey(key);
  return value ? value->as<NSString>() : nullptr;
}

NSData *DataAttribute(NSDictionary *attributes, NSString *key) {
  NSObject *value = attributes->objectForKey(key);
  return value ? value->as<NSData>() : nullptr;
}

FSRef FolderRef(NSString *folder) {
  FSRef ref{};
  FSPathMakeRef(reinterpret_cast<const UInt8 *>(folder->fileSystemRepresentation()), &ref, nullptr);
  return ref;
}

// "~/Library/<bundle>/Dock Containers": the only place docks write dropped content.
NSString *ContainersFolder() {
  return NSApplicationUtilities::libraryFolder()->stringByAppendingPathComponent(NSSTR("Dock Containers"));
}

// A folder directly inside the containers folder, named by nothing but a
// component of its own: what a dock may trash as its own data folder. An
// archive edited to name any other folder never gets it trashed.
bool IsDockDataFolder(NSString *folder) {
  if (!folder || folder->length() == 0) return false;
  NSString *name = folder->lastPathComponent();
  if (!name || name->length() == 0 || name->isEqualToString(NSSTR(".")) || name->isEqualToString(NSSTR("..")))
    return false;
  return NSStringPathUtilities::comparePaths(folder->stringByDeletingLastPathComponent(), ContainersFolder());
}

}  // namespace

bool TDock::IsKeptContent(NSString *path) { return path && IsDockDataFolder(path->stringByDeletingLastPathComponent()); }

// The dock's own file goes to the Trash on a worker (a data folder whose
// volume keeps its trash elsewhere would be copied there); a failure is
// written to the log when the request is done.
void TDock::TrashFile(NSString *path) {
  NSWorkspace::sharedWorkspace()->recycleURLs(NSArray::arrayWithObject(NSURL::fileURLWithPath(path)),
                                              [](NSDictionary *, NSError *error) {
                                                if (error) CocoaUtilities::NSShow(error);
                                              });
}

// ---- Following a drag -----------------------------------------------------------------------------

CGPoint TDock::DragPoint(NSDraggingInfo *info) {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  TSpriteCanvasViewProtocol *host = canvas ? canvas->GetHostView() : nullptr;
  // A drag the platform delivers knows where it is; without a window (a
  // drag made up in this process) the pointer tells.
  if (host && info && info->draggingDestinationWindow())
    return ConvertPointToLocal(canvas->ConvertPointToCanvas(host->ConvertDraggingLocation(info)));
  return ConvertPointToLocal(PointerLocation());
}

SpriteDragOperation TDock::HandleDraggingEntered(NSDraggingInfo *) {
  if (IsAnimating()) return kSpriteDragOperationNone;
  trackingDrag_ = true;
  NSCursor::arrowCursor()->set();
  if (IsExpanded()) StartDrawingItems();
  // A drag that rests on the tab of a hidden dock opens it.
  if (IsCollapsed() && IsAutoHiding())
    ToggleHidingAfterDelay();
  else
    SetNeedsDisplay();
  return kSpriteDragOperationNone;
}

SpriteDragOperation TDock::HandleDraggingUpdated(NSDraggingInfo *info) {
  if (IsAnimating() || !info) return kSpriteDragOperationNone;
  NSPasteboard *board = info->draggingPasteboard();
  const CGPoint point = DragPoint(info);
  TDockItem *item = IsExpanded() ? FindItemAtPoint(point) : nullptr;
  if (!item) {
    HideDragTag();
    if (TDockItemProtocol *target = dropTargetItem_.Get()) {
      dropTargetItem_ = nullptr;
      if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->SetNeedsDisplayInRect(ConvertRectToCanvas(GetItemBoundingFrame(target)));
    }
    if (!dockAcceptsDrop_) dockAcceptsDrop_ = HandleAcceptDrag(board);
    if (!dockAcceptsDrop_) return kSpriteDragOperationNone;
    SetInsertionIndex(HandleTrackDrag(point));
    return kDragCopy;
  }

  SpriteDragOperation operation = kSpriteDragOperationNone;
  const int32_t zone = item->HandleTrackDrag(point);
  if (zone != kDockItemDropZoneMiddle) {
    if (HandleAcceptDrag(board)) {
      const int64_t index = item->GetIndex();
      insertionIndex_ = static_cast<int32_t>(
          zone == kDockItemDropZoneTop || zone == kDockItemDropZoneLeft ? index : index + 1);
      dockAcceptsDrop_ = true;
      operation = kDragCopy;
    }
    if (TDockItemProtocol *target = dropTargetItem_.Get()) {
      dropTargetItem_ = nullptr;
      target->SetNeedsDisplay();
    }
    RedrawTrackingIndicator();
  } else {
    if (item != dropTargetItem_.Get()) {
      if (TDockItemProtocol *old = dropTargetItem_.Get()) old->SetNeedsDisplay();
      dropTargetAccepts_ = item->HandleAcceptDrag(board);
      dropTargetItem_ = item;
      item->SetNeedsDisplay();
    }
    // What the item under the pointer does not take goes beside it, on the
    // side the pointer is, when the dock takes it: a drop lands where it
    // was let go, never on nothing.
    dockAcceptsDrop_ = !dropTargetAccepts_ && HandleAcceptDrag(board);
    SetInsertionIndex(dockAcceptsDrop_ ? HandleTrackDrag(point) : -1);
    if (dropTargetAccepts_)
      operation = item->GetDragOperation();
    else if (dockAcceptsDrop_)
      operation = kDragCopy;
    else if (board && board->availableTypeFromArray(NSArray::arrayWithObject(UDockItem::DragFlavorDockItem())))
      operation = kDragGeneric;
  }

  // The item's name shows while the drop goes to the item; beside it, the
  // insertion indicator says where it goes.
  const bool toItem = operation != kSpriteDragOperationNone && dropTargetItem_.Get() == item && !dockAcceptsDrop_;
  TDockItem *tagged = dynamic_cast<TDockItem *>(dragTagItem_.Get());
  if (tagged && (tagged != item || !toItem)) HideDragTag();
  if (toItem && !dragTagItem_.Get() && board && board->types()->count() > 1) {
    item->ShowTag();
    dragTagItem_ = item;
  }
  return operation;
}

void TDock::HideDragTag() {
  if (auto *tagged = dynamic_cast<TDockItem *>(dragTagItem_.Get())) tagged->HideTag();
  dragTagItem_ = nullptr;
}

void TDock::ResetDropState() {
  trackingDrag_ = false;
  dropTargetItem_ = nullptr;
  dropTargetAccepts_ = false;
  insertionIndex_ = -1;
  dockAcceptsDrop_ = false;
}

void TDock::HandleDraggingExited(NSDraggingInfo *) {
  // A drag that left takes its insertion indicator, its target and its tag
  // along, also while the dock moves: left behind, they stay drawn.
  if (insertionIndex_ != -1) RedrawTrackingIndicator();
  ResetDropState();
  StopDrawingItems();
  HideDragTag();
  if (IsAnimating()) return;
  if (IsExpanded() && IsAutoHiding())
    SetCollapsed(true, true);
  else
    SetNeedsDisplay();
}

void TDock::HandleDraggingEnded(NSDraggingInfo *) {
  if (!TSprite::IsHoverTarget()) StopDrawingItems();
  if (insertionIndex_ != -1) RedrawTrackingIndicator();
  ResetDropState();
  RearrangePersistentTags();
  SetNeedsComposite();
  if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->SimulateMouseHover();
}

bool TDock::HandlePrepareForDragOperation(NSDraggingInfo *) {
  return (dropTargetItem_.Get() && dropTargetAccepts_) || dockAcceptsDrop_;
}

bool TDock::HandlePerformDragOperation(NSDraggingInfo *info) {
  NSPasteboard *board = info ? info->draggingPasteboard() : nullptr;
  bool result = false;
  Retain();  // a drop may end in anything, the dock's own removal included
  auto *target = dynamic_cast<TDockItem *>(dropTargetItem_.Get());
  const bool toItem = target && dropTargetAccepts_;
  const CGRect where = DropNoticeFrame();
  if (toItem) {
    target->Retain();
    result = target->HandleReceiveDrag(board);
    target->Release();
  } else if (dockAcceptsDrop_) {
    result = HandleReceiveDrag(board);
  }
  HideDragTag();
  // Another program's data that did not come: the user hears why nothing
  // came of the drop, where it was let go.
  if (!result && info && GetLayer())
    if (NSString *why = info->whyDataDidNotCome()) {
      auto *still = toItem ? dynamic_cast<TDockItem *>(dropTargetItem_.Get()) : nullptr;
      if (still && still->GetDock() == this)
        ShowNoticeAtItem(why->UTF8String(), still);
      else
        ShowNotice(why->UTF8String(), where);
    }
  Release();
  return result;
}

CGRect TDock::DropNoticeFrame() {
  return insertionIndex_ != -1 ? CGRectInset(ConvertRectToCanvas(trackingFrame_), -10, -10)
                               : ConvertRectToCanvas(GetContentFrame());
}

bool TDock::ReceivePromisedFile(NSPasteboardItem *item, NSString *folder, TDockItemProtocol *at,
                                std::function<void(NSString *path)> arrived) {
  NSFilePromiseReceiver *receiver = NSFilePromiseReceiver::receiverForItem(item);
  if (!receiver || !folder) return false;
  receiver->receivePromisedFilesAtDestination(
      NSURL::fileURLWithPath(folder), [weak = TWeak<TDock>(this), target = TWeak<TDockItemProtocol>(at),
                                       where = DropNoticeFrame(), arrived](NSURL *file, NSError *error) {
        // The user hears why nothing came, where it was dropped.
        TDock *dock = weak.Get();
        if (!file && error && dock && dock->GetLayer()) {
          auto *item = dynamic_cast<TDockItem *>(target.Get());
          if (item && item->GetDock() == dock)
            dock->ShowNoticeAtItem(error->localizedDescription()->UTF8String(), item);
          else
            dock->ShowNotice(error->localizedDescription()->UTF8String(), where);
        }
        arrived(file ? file->path() : nullptr);
      });
  return true;
}

// ---- Taking a drop ------------------------------------------------------------------------------------

bool TDock::HandleAcceptDrag(NSPasteboard *pasteboard) {
  return pasteboard && pasteboard->availableTypeFromArray(AcceptedTypes(pasteboard->isWrittenByThisProcess()));
}

int32_t TDock::HandleTrackDrag(CGPoint point) {
  // Before the first item whose middle lies past the pointer, along the
  // dock; past them all, after the last. A dock folded to its tab shows no
  // items to drop between: after the last.
  if (!IsExpanded()) return -1;
  const bool vertical = IsVertical();
  const CFIndex count = items_->Count();
  for (CFIndex i = 0; i < count; ++i) {
    const CGRect f = static_cast<TDockItem *>(items_->GetObjectValue(i))->GetTrackingFrame();
    if ((vertical ? point.y : point.x) < (vertical ? CGRectGetMidY(f) : CGRectGetMidX(f))) return int32_t(i);
  }
  return -1;
}

void TDock::SetInsertionIndex(int32_t index) {
  if (index == insertionIndex_) return;
  // The indicator leaves its old place before it shows at the new one.
  RedrawTrackingIndicator();
  insertionIndex_ = index;
  RedrawTrackingIndicator();
}

bool TDock::HandleReceiveDrag(NSPasteboard *pasteboard) {
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  if (!items || items->count() == 0) return false;
  if (!RequestAddItems(static_cast<int32_t>(items->count()))) return false;
  UDockItem::HideDockTag(false);
  bool added = false, awaited = false;
  for (NSObject *object : *items) {
    auto *item = static_cast<NSPasteboardItem *>(object);
    if (ReceivePromisedItem(item))
      awaited = true;
    else if (AddItemFromPasteboard(item))
      added = true;
  }
  if (added) {
    Globals::PlaySound(ShortString("copy"));
    Reposition();
  }
  return added || awaited;
}

bool TDock::ReceivePromisedItem(NSPasteboardItem *item) {
  if (!NSFilePromiseReceiver::receiverForItem(item) || !VerifyDataFolder(true)) return false;
  // Its source writes it into the data folder while the dock goes on: it
  // takes the place it was dropped at once it came, whether the dock shows
  // then or waits with its workspace.
  const int32_t index = insertionIndex_;
  return ReceivePromisedFile(item, GetDataFolder(), nullptr, [weak = TWeak<TDock>(this), index](NSString *path) {
    if (!path) return;
    TDock *dock = weak.Get();
    if (!dock || !dock->IsKept()) return TrashForDeletedDock(path);
    TDockItemProtocol *made = ItemWithPath(path->cf(), true);
    if (!made) return;
    dock->InsertItem(made, index < dock->GetItems()->Count() ? index : -1);
    if (!dock->GetLayer()) return;
    Globals::PlaySound(ShortString("copy"));
    dock->Reposition();
  });
}

bool TDock::IsKept() {
  const std::vector<TDock *> docks = EveryDock();
  return std::find(docks.begin(), docks.end(), this) != docks.end();
}

void TDock::TrashForDeletedDock(NSString *path) {
  // No item names the file: it goes to the Trash rather than stay unseen in
  // the data folder, unless it went there with the dock's whole folder.
  if (!NSFileManager::defaultManager()->fileExistsAtPath(path)) {
    diagnostics::Warning("the dock was deleted while its promised file came: " + NSStringToStdString(path) +
                         " went to the Trash with the dock's folder");
    return;
  }
  diagnostics::Warning("the dock was deleted while its promised file came: " + NSStringToStdString(path) +
                       " goes to the Trash");
  TrashFile(path);
}

bool TDock::AddItemFromPasteboard(NSPasteboardItem *item) {
  if (!item) return false;
  const bool ours = item->isWrittenByThisProcess();
  if (NSString *name = ours ? item->stringForType(DockItemClassType()) : nullptr) {
    const TObjectClass *cls = TObjectUnit::FindClass(name->cf());
    NSString *parameter = item->stringForType(DockParameterType());
    if (TDockItemProtocol *made = cls ? ItemFromClass(cls, parameter) : nullptr) {
      if (auto *folder = dynamic_cast<TFolderItem *>(made)) {
        if (parameter && parameter->isEqualToString(NSSTR("desktop"))) folder->SetMode(TFolderItem::kModeDesktop);
        TTimer::InvokeMethod(0, TMethod(&TFileItem::Rename), folder);
      }
      InsertItem(made, insertionIndex_);
      return true;
    }
  }
  if (TDockItem *dragged = ours ? DraggedItem(item) : nullptr) {
    auto *from = dynamic_cast<TDock *>(dragged->GetDock());
    const int64_t index = from == this ? FindItemIndex(dragged) : -1;
    // Leaving first moves the items after it up by one.
    if (from == this && insertionIndex_ != -1 && index < insertionIndex_) --insertionIndex_;
    dragged->SetDragMoving(true);
    dragged->Retain();
    if (TDockProtocol *dock = dragged->GetDock()) dock->RemoveItem(dragged);
    if (from && from != this) TTimer::InvokeMethod(0, ShortString("Reposition"), from);
    InsertItem(dragged, insertionIndex_);
    TakeContentFrom(from, dragged);
    dragged->Release();
    dragged->SetDragMoving(false);
    return true;
  }
  if (CarriesDockItem(item)) return false;  // an item that went away meanwhile
  TDockItemProtocol *made = ItemFromPasteboard(item);
  if (!made) return false;
  InsertItem(made, insertionIndex_);
  return true;
}

TDockItemProtocol *TDock::ItemFromPasteboard(NSPasteboardItem *item) {
  using namespace FileCreationUtilities;
  if (!item) return nullptr;
  if (TDockItem *dragged = item->isWrittenByThisProcess() ? DraggedItem(item) : nullptr) {
    dragged->Retain();
    dragged->Autorelease();
    // It moves on (into a stack, a folder): its file is not the dock's to trash.
    dragged->SetDragMoving(true);
    dragged->Remove();
    dragged->SetDragMoving(false);
    return dragged;
  }
  if (CarriesDockItem(item)) return nullptr;
  if (NSString *url = item->stringForType(NSString::fromCF(kUTTypeFileURL))) {
    NSURL *fileURL = NSURL::URLWithString(url);
    return fileURL && fileURL->isFileURL() ? ItemWithPath(fileURL->path()->cf(), false) : nullptr;
  }
  bool note = false;
  NSString *path = VerifyDataFolder(true) ? NewFileFromContent(item, GetDataFolder(), &note) : nullptr;
  if (!path) return nullptr;
  return note ? ItemOfClassWithPath("TNoteItem", path, true) : ItemWithPath(path->cf(), true);
}

NSString *TDock::NewFileFromContent(NSPasteboardItem *item, NSString *folder, bool *note) {
  using namespace FileCreationUtilities;
  if (note) *note = false;
  NSMutableDictionary *attributes = FileCreationAttributesForPasteboardItem(item);
  if (!attributes || attributes->count() == 0 || !folder) return nullptr;
  // Content only its source can write comes through its receiver.
  NSObject *promised = attributes->objectForKey(KFILECREATIONKEYPROMISEDCONTENT);
  if (promised && promised->as<NSNumber>() && promised->as<NSNumber>()->boolValue()) return nullptr;
  NSObject *type = attributes->objectForKey(KFILECREATIONKEYTYPE);
  const int32_t kind = type && type->as<NSNumber>() ? type->as<NSNumber>()->intValue() : 0;
  const FSRef ref = FolderRef(folder);
  switch (kind) {
    case kFileCreationText: {
      // Dropped text: a rich text file when the drop has rich text, else a
      // plain text file, shown as a note. A drag whose text is empty (or
      // only white space) has nothing to keep: it makes no file, as any
      // drop of nothing usable makes nothing.
      NSData *rich = DataAttribute(attributes, KFILECREATIONKEYRICHTEXT);
      NSString *text = StringAttribute(attributes, KFILECREATIONKEYPLAINTEXT);
      NSString *path = nullptr;
      if (rich && rich->length() > 0)
        path = CreateNewRichTextFile(ref, rich, nullptr);
      else if (text && text->stringByTrimmingWhitespaceAndNewlines()->length() > 0)
        path = CreateNewTextFile(ref, text, nullptr, NSUTF8StringEncoding);
      if (path && note) *note = true;
      return path;
    }
    case kFileCreationImage:
      return CreateNewFile(ref, DataAttribute(attributes, KFILECREATIONKEYDATA),
                           StringAttribute(attributes, KFILECREATIONKEYFILENAME),
                           StringAttribute(attributes, KFILECREATIONKEYEXTENSION));
    case kFileCreationWebAddress:
      // Only an address a browser opens becomes a web location: a script,
      // data or file-share address is nothing to keep.
      if (!IsOpenableWebAddress(StringAttribute(attributes, KFILECREATIONKEYURL))) {
        diagnostics::Warning("not a web address a browser opens; the drop makes no web location");
        return nullptr;
      }
      // The resource fork's side file only in the dock's own folder: in a
      // folder of the user's it would stay behind when the file moves.
      return CreateNewURL(ref, StringAttribute(attributes, KFILECREATIONKEYURL),
                          StringAttribute(attributes, KFILECREATIONKEYFILENAME),
                          NSStringPathUtilities::comparePaths(folder, GetDataFolder()));
    default:
      return nullptr;
  }
}

TDockItemProtocol *TDock::ItemFromClass(const TObjectClass *cls, NSString *parameter) {
  if (!cls || !cls->InheritsFrom(TDockItem::StaticClass())) return nullptr;
  if (std::strcmp(cls->Name(), "TNoteItem") == 0) {
    if (!VerifyDataFolder(true)) return nullptr;
    NSString *folder = GetDataFolder();
    NSString *path = FileCreationUtilities::CreateNewRichTextFile(FolderRef(folder), nullptr, nullptr);
    return path ? ItemOfClassWithPath("TNoteItem", path, true) : nullptr;
  }
  if (cls->InheritsFrom(TFolderItem::StaticClass())) {
    // Named after its kind, as the user would name it, for the renaming
    // that follows to offer.
    const bool desktop = parameter && parameter->isEqualToString(NSSTR("desktop"));
    NSString *path = NewFolderInDataFolder(CocoaUtilities::NSLocalizedString(desktop ? NSSTR("Desktop") : NSSTR("New Folder")));
    return path ? ItemOfClassWithPath(cls->Name(), path, false) : nullptr;
  }
  TObject *made = cls->Create();
  auto *item = dynamic_cast<TDockItemProtocol *>(made);
  if (!item) {
    if (made) made->Release();
    return nullptr;
  }
  item->Autorelease();
  return item;
}

// ---- Removing and deleting ------------------------------------------------------------------------------

namespace {

bool LiesIn(NSString *path, NSString *folder) {
  return path && NSStringPathUtilities::comparePaths(path->stringByDeletingLastPathComponent(), folder);
}

// Whether the path is the entry or lies somewhere inside it.
bool IsOrLiesInside(const std::string &path, const std::string &entry) {
  return path == entry || (path.size() > entry.size() && path.compare(0, entry.size(), entry) == 0 &&
                           path[entry.size()] == '/');
}

// The paths the items name, those held in stacks included.
void CollectPaths(TObjectArray *items, std::vector<std::string> &paths) {
  for (CFIndex i = 0; items && i < items->Count(); ++i) {
    TObject *object = items->GetObjectValue(i);
    if (auto *file = dynamic_cast<TFileItem *>(object); file && file->GetPath())
      paths.push_back(file->GetPath()->stringByStandardizingPath()->UTF8String());
    if (auto *stack = dynamic_cast<IDockItemStack *>(object)) CollectPaths(stack->GetStackedItems(), paths);
  }
}

}  // namespace

// The docks of every workspace, and those on the canvas that belong to none.
std::vector<TDock *> TDock::EveryDock() {
  std::vector<TDock *> docks;
  auto add = [&docks](TObject *object) {
    auto *dock = dynamic_cast<TDock *>(object);
    if (dock && std::find(docks.begin(), docks.end(), dock) == docks.end()) docks.push_back(dock);
  };
  auto *screen = dynamic_cast<TScreen *>(TScreenProtocol::SharedScreen());
  TObjectArray *workspaces = screen ? screen->GetWorkspaces() : nullptr;
  for (CFIndex w = 0; workspaces && w < workspaces->Count(); ++w) {
    auto *workspace = dynamic_cast<TWorkspaceProtocol *>(workspaces->GetObjectValue(w));
    TArray *list = workspace ? workspace->GetDocks() : nullptr;
    for (CFIndex d = 0; list && d < list->Count(); ++d) add(static_cast<TObject *>(list->GetValue(d)));
  }
  TSpriteCanvasProtocol *canvas = GetCanvas();
  auto *layers = canvas ? canvas->GetLayers() : nullptr;
  for (CFIndex l = 0; layers && l < layers->Count(); ++l) {
    auto *layer = dynamic_cast<TSpriteLayer *>(static_cast<TObject *>(layers->GetValue(l)));
    for (CFIndex i = 0; layer && i < layer->GetSpriteCount(); ++i) add(layer->GetSpriteAtIndex(i));
  }
  return docks;
}

void TDock::HandleWillRemoveItem(TDockItemProtocol *item) {
  auto *dockItem = dynamic_cast<TDockItem *>(item);
  if (!dockItem || dockItem->IsDragMoving()) return;
  // The data folder as it stands: asking for one would make it.
  NSString *folder = dataFolder_;
  if (!IsDockDataFolder(folder) || !NSFileManager::defaultManager()->fileExistsAtPath(folder)) return;
  bool trashed = false;
  if (auto *file = dynamic_cast<TFileItem *>(item)) {
    if (LiesIn(file->GetPath(), folder)) {
      diagnostics::Output("move temporary file to trash: " + NSStringToStdString(file->GetPath()));
      const TrashedItem kept = NoteTrashedItem(item, file->GetPath());
      trashed = file->MoveToTrash();
      if (trashed) KeepTrashedItem(kept);
    }
  }
  // A stack leaves with the files that drops wrote for the items it holds.
  NSMutableArray *stackedFiles = NSMutableArray::array();
  if (auto *stack = dynamic_cast<IDockItemStack *>(item)) {
    TObjectArray *stacked = stack->GetStackedItems();
    for (CFIndex i = 0; stacked && i < stacked->Count(); ++i) {
      auto *file = dynamic_cast<TFileItem *>(stacked->GetObjectValue(i));
      if (file && LiesIn(file->GetPath(), folder)) {
        diagnostics::Output("move temporary file to trash: " + NSStringToStdString(file->GetPath()));
        stackedFiles->addObject(NSURL::fileURLWithPath(file->GetPath()));
      }
    }
  }
  // What a drop wrote is the user's: they hear where it went, once it went.
  const CGRect where = dockItem->GetCanvasFrame();
  if (trashed && stackedFiles->count() == 0) ShowNotice(UDock::MovedToTrashNotice(), where);
  if (stackedFiles->count() == 0) return;
  Retain();  // the trash answers later; the dock may have gone meanwhile
  NSWorkspace::sharedWorkspace()->recycleURLs(stackedFiles, [this, trashed, where](NSDictionary *moved, NSError *error) {
    if (error) CocoaUtilities::NSShow(error);
    if ((trashed || (moved && moved->count() > 0)) && GetLayer()) ShowNotice(UDock::MovedToTrashNotice(), where);
    Release();
  });
}

void TDock::HandleWillDelete() {
  NSString *folder = dataFolder_;
  if (!folder || !NSFileManager::defaultManager()->fileExistsAtPath(folder)) return;
  if (!IsDockDataFolder(folder)) {
    diagnostics::Warning("not trashing a data folder outside the dock containers: " + NSStringToStdString(folder));
    return;
  }
  // Items moved from this dock to another still name their files here: those
  // files stay, and only what nothing else names goes.
  std::vector<std::string> named;
  for (TDock *dock : EveryDock())
    if (dock != this) CollectPaths(dock->GetItems(), named);
  const std::string root = folder->stringByStandardizingPath()->UTF8String();
  if (std::none_of(named.begin(), named.end(), [&](const std::string &path) { return IsOrLiesInside(path, root); })) {
    // Under the dock's title in the Trash; its record names where the folder
    // was, so that a restore puts it back where the dock read it.
    NSWorkspace::sharedWorkspace()->recycleURLUnderName(NSURL::fileURLWithPath(folder), DataFolderTrashName(),
                                                        [](NSDictionary *, NSError *error) {
                                                          if (error) CocoaUtilities::NSShow(error);
                                                        });
    return;
  }
  NSArray *entries = NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(folder, nullptr);
  for (NSObject *object : entries ? *entries : *NSArray::array()) {
    NSString *entry = folder->stringByAppendingPathComponent(static_cast<NSString *>(object));
    const std::string path = entry->stringByStandardizingPath()->UTF8String();
    if (std::none_of(named.begin(), named.end(), [&](const std::string &used) { return IsOrLiesInside(used, path); })) {
      diagnostics::Output("move temporary file to trash: " + NSStringToStdString(entry));
      TrashFile(entry);
    }
  }
}

// ---- Content that moves with its item --------------------------------------------------------------------

namespace {

// The file items whose files an item brings along: itself, or what a stack holds.
std::vector<TFileItem *> FileItemsOf(TDockItemProtocol *item) {
  std::vector<TFileItem *> files;
  if (auto *file = dynamic_cast<TFileItem *>(item)) files.push_back(file);
  if (auto *stack = dynamic_cast<IDockItemStack *>(item)) {
    TObjectArray *stacked = stack->GetStackedItems();
    for (CFIndex i = 0; stacked && i < stacked->Count(); ++i)
      if (auto *file = dynamic_cast<TFileItem *>(stacked->GetObjectValue(i))) files.push_back(file);
  }
  return files;
}

// Renames the file into the folder under its own name, or a free one like it
// ("Note 2.txt"); never across file systems (a copy would leave the file in
// two places until it ended). The new path, or nil with why not.
NSString *RenameIntoFolder(NSString *path, NSString *folder, OSStatus &failure) {
  FSRef source{};
  failure = FSPathMakeRef(reinterpret_cast<const UInt8 *>(path->fileSystemRepresentation()), &source, nullptr);
  const FSRef destination = FolderRef(folder);
  for (int attempt = 0; failure == noErr && attempt < 10; ++attempt) {
    NSString *name = attempt == 0 ? path->lastPathComponent()
                                  : FileCreationUtilities::UniqueFileNameForDirectory(destination,
                                                                                      path->lastPathComponent(), nullptr);
    if (!name) return failure = fnfErr, nullptr;
    failure = FSMoveObjectSync(&source, &destination, name->cf(), nullptr, kFSFileOperationDoNotMoveAcrossVolumes);
    if (failure == noErr) return folder->stringByAppendingPathComponent(name);
    // A name taken (its own, or a free one taken meanwhile): the next free one.
    if (failure == dupFNErr) failure = noErr;
  }
  if (failure == noErr) failure = dupFNErr;
  return nullptr;
}

}  // namespace

void TDock::TakeContentFrom(TDock *from, TDockItemProtocol *item) {
  if (!from || from == this || !item) return;
  NSString *source = from->dataFolder_;
  if (!IsDockDataFolder(source)) return;
  std::vector<TFileItem *> kept;
  for (TFileItem *file : FileItemsOf(item))
    if (LiesIn(file->GetPath(), source)) kept.push_back(file);
  if (kept.empty()) return;
  NSString *folder = VerifyDataFolder(true) ? GetDataFolder() : nullptr;
  bool failed = false;
  for (TFileItem *file : kept) {
    NSString *path = file->GetPath();
    OSStatus failure = fnfErr;
    NSString *moved = folder ? RenameIntoFolder(path, folder, failure) : nullptr;
    if (moved) {
      file->SetPath(moved);
      file->Reload();
      continue;
    }
    // The item keeps its file where it is: nothing is left half moved.
    failed = true;
    diagnostics::Warning("the file " + NSStringToStdString(path) + " stays in the data folder of the dock " +
                         NSStringToStdString(NSString::fromCF(from->GetTitle())) + ": " +
                         NSError::errorWithOSStatusPath(failure, path)->localizedDescription()->UTF8String());
  }
  if (auto *stack = dynamic_cast<IDockItemStack *>(item)) stack->HandleStackedPathsChanged();
  if (failed)
    if (auto *dockItem = dynamic_cast<TDockItem *>(item))
      ShowNoticeAtItem(NSStringToStdString(CocoaUtilities::NSLocalizedString(NSSTR("Its file could not move along"))),
                       dockItem);
  Globals::DockModified();
}

// ---- The insertion indicator ------------------------------------------------------------------------------

void TDock::RedrawTrackingIndicator() {
  if (insertionIndex_ == -1) return;
  const CGRect before = CGRectInset(ConvertRectToCanvas(trackingFrame_), -10, -10);
  UpdateTrackingFrame();
  const CGRect after = CGRectInset(ConvertRectToCanvas(trackingFrame_), -10, -10);
  if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->SetNeedsDisplayInRect(CGRectUnion(before, after));
}

// ---- Dragging items out ---------------------------------------------------------------------------------

TDock *TDock::DockHoldingItem(const void *item) {
  for (TDock *dock : EveryDock()) {
    TObjectArray *items = dock->GetItems();
    for (CFIndex j = 0; items && j < items->Count(); ++j)
      if (static_cast<const void *>(static_cast<TDockItem *>(items->GetObjectValue(j))) == item) return dock;
  }
  return nullptr;
}

void TDock::HandleDockDragMoved(CanvasDragInfo *info) {
  if (!info) return;
  NSCursor *gone = NSCursor::disappearingItemCursor();
  if (info->sprite) {
    // Back over a dock: the item stays wherever it is dropped.
    if (NSCursor::currentCursor() == gone) NSCursor::arrowCursor()->set();
    return;
  }
  NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  NSArray *items = board->pasteboardItems();
  const bool privateOnly = board->types()->count() == 1 && items->count() > 0 &&
                           static_cast<NSPasteboardItem *>(items->objectAtIndex(0))
                               ->dataForType(UDockItem::DragFlavorDockItem());
  if (!draggingOutShares_ || privateOnly) gone->set();
}

void TDock::HandleDockDragEnded(CanvasDragInfo *info) {
  if (!info) return;
  const bool poof = NSCursor::currentCursor() == NSCursor::disappearingItemCursor();
  NSCursor::arrowCursor()->set();
  // The item stays alive in a dock while it is dragged; find it there
  // before trusting the pointer the drag carried.
  TDock *holder = DockHoldingItem(info->parameter);
  if (holder != this) return;
  auto *item = static_cast<TDockItem *>(info->parameter);
  // A cancelled drag loses nothing, and a drop that nobody took leaves a
  // shared item where it was.
  if (NSDragging::dragWasCancelled()) return;
  const bool taken = info->operation != kSpriteDragOperationNone;
  const bool sharedAway = draggingOutShares_ && taken && static_cast<TSprite *>(holder) != info->sprite;
  if (!poof && !sharedAway) return;
  if (poof) NSShowAnimationEffect(NSAnimationEffectPoof, info->location, NSZeroSize);
  Retain();
  RemoveItem(item);
  Reposition();
  Release();
}

// ---- Moving into a new stack ----------------------------------------------------------------------------

void TDock::MoveItemToStack(TDockItem *item) {
  const TObjectClass *cls = TObjectUnit::FindClass(ShortString("TStackItem"));
  const int64_t index = item ? FindItemIndex(item) : -1;
  if (!cls || index < 0) return;
  TObject *made = cls->Create();
  auto *stack = dynamic_cast<IDockItemStack *>(made);
  auto *stackItem = dynamic_cast<TDockItemProtocol *>(made);
  if (!stack || !stackItem) {
    if (made) made->Release();
    return;
  }
  item->Retain();
  stack->AddItem(item);
  InsertItem(stackItem, index);
  stackItem->Release();
  // The item goes on living in the stack: its file stays where it is, as a
  // dragged item's does.
  item->SetDragMoving(true);
  RemoveItem(item);
  item->SetDragMoving(false);
  item->Release();
  Reposition();
  HideMagnification();
  stack->EditInfo();
}

// ---- Dragging the dock along its edge -------------------------------------------------------------------

namespace {

double Snap(double value) { return std::round(value * 0.125) * 8; }

}  // namespace

void TDock::Move(CGPoint delta) {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  if (!canvas) return;
  const CGPoint mouse = PointerLocation();
  if (!moving_) {
    moving_ = true;
    const CGPoint local = ConvertPointToLocal(mouse);
    const CGRect bounds = GetBounds();
    grabOffset_ = CGPointMake(Snap(local.x - bounds.origin.x), Snap(local.y - bounds.origin.y));
  }
  const bool snap = PreferenceBoolean("snapToGrid", false);
  const CGPoint target = CGPointMake(Snap(mouse.x) - grabOffset_.x, Snap(mouse.y) - grabOffset_.y);
  const CGPoint at = GetLocation();
  if (IsVertical()) {
    SetLocation(snap ? CGPointMake(at.x, target.y) : CGPointMake(at.x, at.y + delta.y));
    ConstrainVertically();
  } else {
    SetLocation(snap ? CGPointMake(target.x, at.y) : CGPointMake(at.x + delta.x, at.y));
    ConstrainHorizantally();
  }
  canvas->ProcessLoop();
  ArrangeGroups();
  Globals::DockModified();
}

std::string UDock::MovedToTrashNotice() {
  return NSStringToStdString(CocoaUtilities::NSLocalizedString(NSSTR("Moved to the Trash")));
}
