// Drags of the selection out of the canvas (to another place on the desktop,
// to other programs, to a trash) and drops onto the canvas's background:
// the desktop's own objects move to the drop point, files from other programs
// go to the desktop's folder, content becomes new files there.

#include <AppKit/NSDragging.h>
#include <AppKit/NSFilePromiseReceiver.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSError.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Application.h"
#include "CGUtilities.h"
#include "Globals.h"
#include "TTimerUnit.h"
#include "NSPasteboardUtilities.h"
#include "UContextualHelpTag.h"
#include "UContainerObject.h"
#include "UDesktopObject.h"
#include "ULabelSprite.h"
#include "UFileSystemObject.h"
#include "UGroupObject.h"
#include "TPreferencesUnit.h"
#include "UDesktop.h"
#include "UScreen.h"

namespace {

TDesktopObject *DraggedObject(const void *value) {
  return dynamic_cast<TDesktopObject *>(static_cast<TObject *>(const_cast<void *>(value)));
}

// One image of the dragged objects at their places inside the frame; nil
// when no bitmap could be made.
// A container dragged whole draws its panel behind them.
CGImageRef CreateSelectionDragImage(TArray *objects, TDesktopObject *container, CGRect frame, CGPoint offset,
                                    CGFloat scale) {
  CGCompositingContext compositing;
  const CGSize size = CGSizeMake(frame.size.width * scale, frame.size.height * scale);
  if (!CGUtilities::CGContextBeginCompositing(size, kCGCompositingOptionFlipVertically, compositing)) return nullptr;
  CGContextScaleCTM(compositing.context, scale, scale);
  if (container) container->DrawDragImage(compositing.context, CGRectMake(0, 0, frame.size.width, frame.size.height));
  for (CFIndex i = 0; i < objects->Count(); ++i) {
    TDesktopObject *object = DraggedObject(objects->GetValue(i));
    if (!object) continue;
    const CGRect own = object->GetFrame();
    const CGRect at = CGRectMake(own.origin.x - frame.origin.x, own.origin.y - frame.origin.y, own.size.width,
                                 own.size.height);
    object->SetDragFrame(CGRectOffset(at, offset.x, offset.y));
    object->DrawDragImage(compositing.context, at);
  }
  return CGUtilities::CGContextEndCompositing(compositing);
}

}  // namespace

bool TScreen::DraggedGroupMember(NSPasteboard *board, TGroupObject *&group, TDesktopObject *&member) {
  TObject *owner = nullptr, *object = nullptr;
  if (!board || !NSPasteboardCommonTypes::getPointer(board, &owner, "TGroupObject.GroupObject") ||
      !NSPasteboardCommonTypes::getPointer(board, &object, "TGroupObject.SelectionObject"))
    return false;
  group = dynamic_cast<TGroupObject *>(owner);
  member = dynamic_cast<TDesktopObject *>(object);
  return group && member;
}

// ---- Dragging the selection -------------------------------------------------------------------

bool TScreen::StartSelectionDrag(CGPoint location, CGPoint down) {
  if (IsSelectionEmpty()) return false;
  TTimer::Invalidate(screenChangedTimer_);
  isDraggingSelection_ = true;
  TObjectArray *dragged = TObjectArray::Create(selection_);
  // The files as every program reads them, and tokens of the objects for this one.
  NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  board->clearContents();
  NSMutableArray *items = NSMutableArray::array();
  for (CFIndex i = 0; i < dragged->Count(); ++i)
    if (TDesktopObject *object = DraggedObject(dragged->GetValue(i))) object->AddDragPasteboardItems(items);
  board->writeObjects(items);
  for (CFIndex i = 0; i < dragged->Count(); ++i)
    if (TDesktopObject *object = DraggedObject(dragged->GetValue(i))) object->SetDragging(true);
  CGRect frame = GetSelectionEnclosingFrame();
  // A drag of every item of a container carries the container along.
  TContainerObject *container = desktop_ ? NSPasteboardContainerUtilities::sharedContainerForItems(board, desktop_)
                                         : nullptr;
  // The objects move by the distance from the press to the release, however
  // far the pointer went before the drag began (on a busy machine its first
  // move comes late): the image is offset by that much, and so is the drop.
  selectionDragOffset_ = CGPointMake(location.x - frame.origin.x, location.y - frame.origin.y);
  const CGPoint offset = CGPointMake(location.x - down.x, location.y - down.y);
  if (container) frame = container->GetFrame();
  if (CGImageRef image = CreateSelectionDragImage(dragged, container, frame, offset, GetBackingScaleFactor())) {
    // Runs until the drag has ended.
    StartDrag(image, frame, offset, true, nullptr, TResponder::DefineAction("HandleSelectionDragEnded", this),
              TResponder::DefaultAction());
    CGImageRelease(image);
  }
  for (CFIndex i = 0; i < dragged->Count(); ++i)
    if (TDesktopObject *object = DraggedObject(dragged->GetValue(i))) {
      object->SetDragging(false);
      object->SetNeedsComposite();
    }
  dragged->Release();
  isDraggingSelection_ = false;
  return true;
}

void TScreen::HandleSelectionDragEnded(CanvasDragInfo *info) {
  // Only a trash answers delete.
  if (!info || info->operation != NSDragOperationDelete) return;
  // A member dragged out of a group's ring leaves the group for the trash,
  // like any file the user drags there.
  TGroupObject *group = nullptr;
  TDesktopObject *member = nullptr;
  if (DraggedGroupMember(NSPasteboard::pasteboardWithName(NSPasteboardNameDrag), group, member)) {
    group->Close(true);
    group->RemoveObject(member);
    group->Reload();
    member->Delete();
    return;
  }
  DeleteSelection();
}

SpriteDragOperation TScreen::HandleDraggingEntered(NSDraggingInfo *info) {
  TPreferenceHandler *prefs = TApplication::Prefs();
  if (!hideApplicationLabel_ && TDesktopApplication::isDashboardModeEnabled() && prefs &&
      prefs->GetBooleanValue("ShowHideApplicationBadge")) {
    hideApplicationLabel_ = THideApplicationLabel::Create(guiLayer_);
    hideApplicationLabel_->SetOffset(CGPointMake(12, 12));
    hideApplicationLabel_->SetPosition(kLabelTopLeft);
    hideApplicationLabel_->SetLabelString(CFSTR("Hide Vururere"));
    hideApplicationLabel_->FadeIn();
  }
  return HandleDraggingUpdated(info);
}

SpriteDragOperation TScreen::HandleDraggingUpdated(NSDraggingInfo *info) {
  if (!desktop_ || !info) return kSpriteDragOperationNone;
  NSPasteboard *board = info->draggingPasteboard();
  const uint32_t operation = desktop_->DragOperationForPasteboard(board);
  if (Globals::DiskOperationsDisabled() && operation == 1) {
    // Refused; the tag says why, where the drop would be.
    TContextualHelpTag::ShowRefusal(
        NSContextualHelpTagPasteboard::contextualHelpRefusalForCopy(board, NSSTR("desktop"))->cf(), guiLayer_);
    return kSpriteDragOperationNone;
  }
  // A copy says what it copies where; a move shows nothing.
  if (operation == 1)
    TContextualHelpTag::Show(
        NSContextualHelpTagPasteboard::contextualHelpDescriptonForDragOperation(board, operation, NSSTR("desktop"))->cf(),
        guiLayer_);
  else
    TContextualHelpTag::Hide();
  return operation;
}

void TScreen::HandleDraggingEnded(NSDraggingInfo *) {
  if (desktop_) desktop_->ClearPreviousDragOperationObjects();
  TContextualHelpTag::Hide();
  if (hideApplicationLabel_) {
    hideApplicationLabel_->Remove();
    hideApplicationLabel_->Release();
    hideApplicationLabel_ = nullptr;
  }
}

bool TScreen::HandlePerformDragOperation(NSDraggingInfo *info) {
  return desktop_ && info && desktop_->PerformDragOperation(info);
}

bool TScreen::PerformDrop(NSDraggingInfo *info) {
  if (!desktop_ || !info) return false;
  NSPasteboard *pasteboard = info->draggingPasteboard();
  const bool copy = desktop_->DragOperationForPasteboard(pasteboard) == 1;
  const CGPoint location = MouseLocation();
  const CGPoint dropPoint = CGPointMake(location.x - selectionDragOffset_.x, location.y - selectionDragOffset_.y);
  if (Globals::DiskOperationsDisabled() && copy) {
    diagnostics::Output("block copy operations");
    return false;
  }
  bool result = false;
  TTypeArray *toAdd = TTypeArray::Create(), *toDuplicate = TTypeArray::Create();
  std::vector<TContainerObject *> movedContainers;
  // The objects of this desktop that moved to the drop point.
  std::vector<TDesktopObject *> moved;
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
    // A member dragged out of a group's ring: it leaves the group for the
    // drop point (or its file is copied there).
    TObject *ring = nullptr, *ringMember = nullptr;
    if (NSPasteboardItemCommonTypes::getPointer(item, &ring, "TGroupObject.GroupObject") &&
        NSPasteboardItemCommonTypes::getPointer(item, &ringMember, "TGroupObject.SelectionObject")) {
      auto *group = dynamic_cast<TGroupObject *>(ring);
      auto *member = dynamic_cast<TDesktopObject *>(ringMember);
      auto *file = dynamic_cast<TFileSystemObject *>(member);
      if (!group || !member) continue;
      if (copy && file && file->GetPath()) {
        toDuplicate->AppendValue(file->GetPath());
      } else if (copy) {
        member->CopyToDropLocation(dropPoint);
      } else {
        group->RemoveObject(member);
        group->Reload();
        if (member->MoveToDropLocation(dropPoint)) moved.push_back(member);
      }
      result = true;
      continue;
    }
    // An object of this desktop, dragged within it: it moves (or its file is
    // copied) to where the pointer let it go. Tokens of a dead object or of
    // another desktop name nothing here.
    TObject *token = nullptr, *owner = nullptr;
    TDesktopObject *own = NSPasteboardItemCommonTypes::getPointer(item, &token, Globals::kDesktopObjectPasteboardType)
                              ? dynamic_cast<TDesktopObject *>(token)
                              : nullptr;
    if (own && NSPasteboardItemCommonTypes::getPointer(item, &owner, Globals::kDesktopPasteboardType) &&
        owner == dynamic_cast<TObject *>(desktop_)) {
      auto *file = dynamic_cast<TFileSystemObject *>(own);
      // A container dragged whole (all of its items) moves as one; an item
      // dragged out of its container leaves it where it is dropped.
      auto *container = file && file->GetPath()
                            ? dynamic_cast<TContainerObject *>(desktop_->FindContainer(file->GetPath()))
                            : nullptr;
      // Its other items came along with it; the drag's other objects still move.
      if (container && std::find(movedContainers.begin(), movedContainers.end(), container) != movedContainers.end())
        continue;
      if (container && NSPasteboardContainerUtilities::containsAllItemsFromContainer(pasteboard, container)) {
        container->Move(dropPoint);
        movedContainers.push_back(container);
        result = true;
        continue;
      }
      if (container) {
        if (own->MoveToDropLocation(dropPoint)) moved.push_back(own);
        container->RemovePath(file->GetPath());
        container->AdjustFrame();
        result = true;
      }
      if (copy && file && file->GetPath()) {
        toDuplicate->AppendValue(file->GetPath());
        result = true;
      } else if (copy) {
        result = own->CopyToDropLocation(dropPoint) || result;
      } else if (own->MoveToDropLocation(dropPoint)) {
        moved.push_back(own);
        result = true;
      }
      continue;
    }
    if (item->availableTypeFromArray(NSArray::arrayWithObject(NSPasteboardTypeFileURL))) {
      NSString *path = DesktopDropNames::DroppedFilePath(item);
      if (path && (copy || !desktop_->ContainsFile(path->cf()))) toAdd->AppendValue(path->cf());
      continue;
    }
    bool promised = false;
    if (desktop_->NewObjectWithPasteboardItem(item, promised)) {
      result = true;
    } else if (promised && desktop_->GetFolderPath()) {
      // Content only its source can write: it writes it into the folder
      // while the desktop goes on, and shows where it was dropped once it came.
      if (NSFilePromiseReceiver *receiver = NSFilePromiseReceiver::receiverForItem(item)) {
        NSURL *folder = NSURL::fileURLWithPath(NSString::fromCF(desktop_->GetFolderPath()));
        receiver->receivePromisedFilesAtDestination(
            folder, [weak = TWeak<TScreen>(this), location](NSURL *file, NSError *error) {
              TScreen *screen = weak.Get();
              if (!screen || !screen->desktop_) return;
              if (file)
                screen->desktop_->AddPromisedFilesForDragOperation(NSArray::arrayWithObject(file->lastPathComponent()),
                                                                   location);
              else if (error)
                TContextualHelpTag::ShowRefusal(error->localizedDescription()->cf(), screen->guiLayer_);
            });
        result = true;
      }
    }
  }
  // Where they were let go over other objects, they take the clear cells
  // nearest: in drop order, each among the others at their new places; the
  // view shows where they went.
  for (TDesktopObject *object : moved) object->SetDragging(false);
  for (TDesktopObject *object : moved) object->MoveClearOfOthers(true);
  TDesktopObject::ScrollIntoView(moved);
  // The drop took something when any of its parts did.
  if (toAdd->Count() > 0) result = desktop_->AddFiles(toAdd, copy, location) || result;
  if (toDuplicate->Count() > 0) result = desktop_->DuplicateFiles(toDuplicate, location, false) || result;
  toAdd->Release();
  toDuplicate->Release();
  return result;
}
