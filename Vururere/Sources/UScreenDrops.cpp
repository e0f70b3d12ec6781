// Drops onto the canvas's background from other programs: files go to the
// desktop's folder, content becomes new files there.

#include <AppKit/NSDragging.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include <cstdio>

#include "Application.h"
#include "TPreferencesUnit.h"
#include "UDesktop.h"
#include "UScreen.h"

namespace {

bool DiskOperationsDisabled() {
  TPreferenceHandler *prefs = TApplication::Prefs();
  return prefs && prefs->GetBooleanValue("DisableDiskOperations");
}

}  // namespace

SpriteDragOperation TScreen::HandleDraggingEntered(NSDraggingInfo *info) { return HandleDraggingUpdated(info); }

SpriteDragOperation TScreen::HandleDraggingUpdated(NSDraggingInfo *info) {
  if (!desktop_ || !info) return kSpriteDragOperationNone;
  const uint32_t operation = desktop_->DragOperationForPasteboard(info->draggingPasteboard());
  if (DiskOperationsDisabled() && operation == 1) return kSpriteDragOperationNone;
  return operation;
}

void TScreen::HandleDraggingEnded(NSDraggingInfo *) {
  if (desktop_) desktop_->ClearPreviousDragOperationObjects();
}

bool TScreen::HandlePerformDragOperation(NSDraggingInfo *info) {
  return desktop_ && info && desktop_->PerformDragOperation(info);
}

bool TScreen::PerformDrop(NSDraggingInfo *info) {
  if (!desktop_ || !info) return false;
  NSPasteboard *pasteboard = info->draggingPasteboard();
  const bool copy = desktop_->DragOperationForPasteboard(pasteboard) == 1;
  const CGPoint location = MouseLocation();
  if (DiskOperationsDisabled() && copy) {
    std::printf("block copy operations\n");
    std::fflush(stdout);
    return false;
  }
  bool result = false;
  TTypeArray *toAdd = TTypeArray::Create();
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
    if (item->availableTypeFromArray(NSArray::arrayWithObject(NSPasteboardTypeFileURL))) {
      NSString *path = DesktopDropNames::DroppedFilePath(item);
      if (path && (copy || !desktop_->ContainsFile(path->cf()))) toAdd->AppendValue(path->cf());
      continue;
    }
    bool promised = false;
    if (desktop_->NewObjectWithPasteboardItem(item, promised)) result = true;
  }
  if (toAdd->Count() > 0) result = desktop_->AddFiles(toAdd, copy, location);
  toAdd->Release();
  return result;
}
