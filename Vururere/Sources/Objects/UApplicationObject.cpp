/*
 * Lets files be dropped on an application's desktop object and opens each of them with that
 * application. The drag methods share the tracking flag: HandleDraggingEntered sets it, IsSelected
 * and GetIconTransform show the object highlighted while it is set, and an exit or a drop clears
 * it through StopTrackingDrag.
 */
#include "UApplicationObject.h"

#include <AppKit/NSDragging.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <Carbon/Folders.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <LaunchServices/IconServices.h>
#include <LaunchServices/UTType.h>

#include "CarbonUtilities.h"
#include "FSUtilities.h"
#include "UDesktop.h"

TOBJECT_IMPLEMENT(TApplicationObject);
TOBJECT_REGISTER(TApplicationObject);

namespace {

// The drag hovers over the application: its icon is drawn highlighted.
constexpr int16_t kTransformSelected = 0x4000;
constexpr SpriteDragOperation kGenericOperation = 4;

bool CarriesFiles(NSDraggingInfo *info) {
  NSPasteboard *pasteboard = info ? info->draggingPasteboard() : nullptr;
  return pasteboard && pasteboard->availableTypeFromArray(NSArray::arrayWithObject(NSString::fromCF(kUTTypeFileURL)));
}

}  // namespace

IconRef TApplicationObject::GetTemporaryIcon() {
  IconRef icon = nullptr;
  // GetIconRef hands out a reference of its own, which goes to the caller unreleased.
  if (GetIconRef(kOnSystemDisk, kSystemIconsCreator, kGenericApplicationIcon, &icon) != noErr) return nullptr;
  return icon;
}

bool TApplicationObject::IsSelected() { return IsTrackingDrag() || inherited::IsSelected(); }

int16_t TApplicationObject::GetIconTransform() { return IsTrackingDrag() ? kTransformSelected : 0; }

// An object that is itself being dragged is no target, so it cannot receive itself.
bool TApplicationObject::HandleAcceptDropTarget(NSDraggingInfo *) { return !IsDragging(); }

SpriteDragOperation TApplicationObject::HandleDraggingEntered(NSDraggingInfo *info) {
  // A refusal returns before the flag is set, so the object is not highlighted.
  if (IsPerformingOperation() || IsCopying() || !Exists() || !CarriesFiles(info)) return kSpriteDragOperationNone;
  SetTrackingDrag(true);
  SetNeedsComposite();
  return kGenericOperation;
}

SpriteDragOperation TApplicationObject::HandleDraggingUpdated(NSDraggingInfo *info) {
  inherited::HandleDraggingUpdated(info);
  return kGenericOperation;
}

void TApplicationObject::HandleDraggingExited(NSDraggingInfo *info) {
  inherited::HandleDraggingExited(info);
  StopTrackingDrag();
}

void TApplicationObject::StopTrackingDrag() {
  SetTrackingDrag(false);
  SetNeedsComposite();
}

bool TApplicationObject::HandlePerformDragOperation(NSDraggingInfo *info) {
  NSPasteboard *pasteboard = info ? info->draggingPasteboard() : nullptr;
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  // A link to an application launches what it leads to.
  FSRef application = GetFileRef();
  if (CFStringRef resolved = CopyResolvedPath()) {
    FSUtilities::FSGetPathRef(resolved, application);
    CFRelease(resolved);
  }
  // With no file path among the items the status stays -1 and the drop answers false. With two
  // files, where the first fails and the second opens, it answers true.
  int32_t status = -1;
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    NSString *path = DesktopDropNames::DroppedFilePath(static_cast<NSPasteboardItem *>(items->objectAtIndex(i)));
    if (!path) continue;
    // Each file goes on its own; the answer is that of the last.
    FSRef file;
    status = FSUtilities::FSGetPathRef(path->cf(), file) ? CarbonUtilities::LSOpenWithApplication(file, application)
                                                         : int32_t(fnfErr);
  }
  // A drop ends the drag without an exit message, so the highlight must be cleared here, also when
  // no file opened.
  StopTrackingDrag();
  return status == 0;
}
