/*
 * Folds desktop objects into one stack icon and gives that icon its drawing, drop, keyboard, menu
 * and archive behaviour. The member list lives in the sprite group; adding, removing and letting
 * go of a member end in HandleObjectsChanged, which closes the ring and marks the desktop dirty.
 * Recomposing the picture is a separate step that callers request through Reload, mostly delayed
 * so that a burst of changes costs one pass. A drop is first performed by the desktop, and the
 * group then takes in the objects that result. The contextual menu at the end holds no state of
 * its own and forwards its actions to the group's commands.
 */
#include "UGroupObject.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSCursor.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSTextView.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <QuickLook/QLPreviewPanel.h>

#include <cstdio>
#include <string>

#include "Application.h"
#include "CFUtilities.h"
#include "CGUtilities.h"
#include "Globals.h"
#include "NSDrawingThemes.h"
#include "NSPasteboardUtilities.h"
#include "TArchiverUnit.h"
#include "TOpenWithApplicationMenu.h"
#include "TPreferencesUnit.h"
#include "TTimerUnit.h"
#include "TUserNotificationUnit.h"
#include "UCompressor.h"
#include "UDesktop.h"
#include "UExpandedGroup.h"
#include "UFileSystemObject.h"

TOBJECT_IMPLEMENT(TGroupObject);
TOBJECT_REGISTER(TGroupObject);

namespace {


TPreferenceHandler *GroupPrefs() { return TApplication::Prefs(); }

// Without a preference handler a switch reads as off, so callers need no null check.
bool GroupPreference(const char *key) {
  TPreferenceHandler *prefs = GroupPrefs();
  return prefs && prefs->GetBooleanValue(key);
}

int32_t StackStyle() {
  TPreferenceHandler *prefs = GroupPrefs();
  return prefs ? prefs->GetIntegerValue("StackedImageKind") : 0;
}

// The arrays hand out untyped pointers, so the value is first turned back into a TObject and only
// then tested. Null, or an object of another kind, comes out as null, and callers must check for
// it.
TDesktopObject *AsMember(const void *value) {
  return dynamic_cast<TDesktopObject *>(static_cast<TObject *>(const_cast<void *>(value)));
}

}  // namespace

// ---- Life cycle and archives ------------------------------------------------------------------

void TGroupObject::Initialize() {
  inherited::Initialize();
  // A sprite group that is already set is kept, with its members; only its style and archive mode
  // are applied again below.
  if (!spriteGroup_) spriteGroup_ = TSpriteGroup::Create();
  spriteGroup_->SetStyle(StackStyle());
  spriteGroup_->SetArchiveReferences(true);
  // The handlers are registered by notification name alone, so they also hear about objects that
  // have nothing to do with this group. Those that receive an object check membership, or the
  // awaited state, before acting.
  ObserveNotification("TPreferenceWindowController.GroupDisplayChanged", TMethod(&TGroupObject::HandleDisplayChanged));
  ObserveNotification("TPreferenceWindowController.StackStyleChanged", TMethod(&TGroupObject::HandleStyleChanged));
  ObserveNotification("TDesktop.WillRemoveObject", TMethod(&TGroupObject::HandleWillRemoveObject));
  ObserveNotification("TDesktop.AddedObject", TMethod(&TGroupObject::HandleAddedObject));
  ObserveNotification("TFileSystemObject.FileObjectPreviewLoaded", TMethod(&TGroupObject::HandlePreviewLoaded));
  ObserveNotification("TFileGridView.OpenedFile", TMethod(&TGroupObject::HandleOpenedFile));
}

void TGroupObject::Deallocate() {
  TObjectUnit::ReleaseObject(spriteGroup_);
  StopRingAnimation();
  ForgetExpandedLayer();
  // Both timers call back into this object, so neither may outlive it.
  TTimer::Invalidate(reloadTimer_);
  TTimer::Invalidate(springLoadTimer_);
  inherited::Deallocate();
}

void TGroupObject::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  if (spriteGroup_) spriteGroup_->ArchiveObject(archiver, "group");
}

void TGroupObject::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  // An archive without the key leaves the current sprite group as it is.
  if (!archiver->ContainsKey("group")) return;
  TObject *decoded = TObjectUnit::AllocateFromArchive(archiver, "group", GetInitializationParameters());
  if (auto *group = dynamic_cast<TSpriteGroup *>(decoded)) {
    // The field takes its own reference here; the one that came with decoding is given up below,
    // whether or not the object had the right type.
    TObjectUnit::RetainObject(spriteGroup_, group);
  } else {
    diagnostics::WarningFormat("the group \"%s\" holds no sprite group under \"group\"; it is read as empty",
                               GetTitle() ? CFStringToStdString(GetTitle()).c_str() : "");
  }
  if (decoded) decoded->Release();
}

// The archive holds only references to the members, so they are resolved here, once the desktop is
// loaded. The image is composed last because it needs the resolved members.
void TGroupObject::LoadedFromDesktop() {
  inherited::LoadedFromDesktop();
  if (!spriteGroup_) return;
  spriteGroup_->SetDelegate(dynamic_cast<TObject *>(GetDesktop()), false);
  spriteGroup_->UnarchiveReferences(this);
  Reload();
}

void TGroupObject::HandleDidAddToLayer(TSpriteLayerProtocol *layer) {
  inherited::HandleDidAddToLayer(layer);
  if (spriteGroup_) spriteGroup_->Reload();
}

// ---- Members ----------------------------------------------------------------------------------

bool TGroupObject::AddObject(TDesktopObject *object) {
  // Refuses null, the group itself and an object that is already a member. Callers rely on this:
  // the drop code may offer the same object twice and still add it once.
  if (!object || !spriteGroup_ || object == this || ContainsObject(object)) return false;
  // With a maximum of 25, a group of 24 takes one more and a group of 25 refuses. The limit comes
  // from a virtual method, so a subclass can change it.
  if (GetObjectCount() >= GetMaximumObjects()) return false;
  // Hidden in the group, it leaves the selection: a command on the
  // selection (Delete) must not reach it past its group.
  object->RemoveFromSelection();
  spriteGroup_->AddSprite(object);
  // The image is not recomposed here; whoever adds an object asks for a Reload.
  HandleObjectsChanged();
  TResponder::PostNotification(CFSTR("TGroupObject.AddedObject"), object, nullptr);
  return true;
}

void TGroupObject::RemoveObject(TDesktopObject *object) {
  // This check also covers a null object and an absent sprite group, so the next line can use the
  // pointer directly.
  if (!ContainsObject(object)) return;
  spriteGroup_->RemoveSprite(object);
  HandleObjectsChanged();
}

bool TGroupObject::ContainsObject(TDesktopObject *object) const {
  return object && spriteGroup_ && spriteGroup_->ContainsSprite(object);
}

void TGroupObject::HandleObjectsChanged() {
  // An open ring shows the former members, so it is closed rather than patched.
  if (IsExpanded()) Close(true);
  if (TDesktopProtocol *desktop = GetDesktop()) desktop->SetDirty(true);
}

TObjectArray *TGroupObject::GetObjects(const TObjectClass &cls) const {
  TObjectArray *found = TObjectArray::Create();
  // GetObjects() is null only when there is no sprite group, and then the count is 0 and the body
  // never runs. The other member loops that index GetObjects() rest on the same pairing.
  for (CFIndex i = 0; i < GetObjectCount(); ++i)
    if (TDesktopObject *member = AsMember(GetObjects()->GetValue(i)); member && member->IsMember(cls))
      found->AppendValue(member);
  return static_cast<TObjectArray *>(found->Autorelease());
}

// Members that are not files, or have no path, are skipped, so the result can be shorter than the
// member count: five members of which one is not a file give at most four paths.
TArray *TGroupObject::GetFilePaths() const {
  TTypeArray *paths = TTypeArray::Create();
  for (CFIndex i = 0; i < GetObjectCount(); ++i)
    if (auto *file = dynamic_cast<TFileSystemObject *>(AsMember(GetObjects()->GetValue(i))); file && file->GetPath())
      paths->AppendValue(file->GetPath());
  return static_cast<TArray *>(paths->Autorelease());
}

// Compares without options, so case matters and the path must match exactly. The first match in
// group order wins.
TDesktopObject *TGroupObject::FindObjectWithPath(CFStringRef path) const {
  if (!path) return nullptr;
  for (CFIndex i = 0; i < GetObjectCount(); ++i)
    if (auto *file = dynamic_cast<TFileSystemObject *>(AsMember(GetObjects()->GetValue(i)));
        file && file->GetPath() && CFStringCompare(file->GetPath(), path, 0) == kCFCompareEqualTo)
      return file;
  return nullptr;
}

// ---- Image ------------------------------------------------------------------------------------

void TGroupObject::Reload() {
  // A reload done now makes a pending delayed one pointless, so that one is cancelled.
  TTimer::Invalidate(reloadTimer_);
  if (spriteGroup_) spriteGroup_->Reload();
  SetNeedsComposite();
  UpdateSelectionImage();
}

void TGroupObject::Reload(double delay) {
  TTimer::InvokeOnce(reloadTimer_, delay, TMethod(&TGroupObject::HandleReloadTimer), this);
}

void TGroupObject::HandleReloadTimer(TObject *) {
  // The timer has fired, so the field is cleared before Reload, which would otherwise invalidate
  // it. From here on IsReloadPending reports false.
  reloadTimer_ = nullptr;
  Reload();
}

void TGroupObject::HandleDisplayChanged(TNotification *) { Reload(); }

void TGroupObject::HandleStyleChanged(TNotification *) {
  // The style must reach the sprite group before the reload, or the stack would be composed in the
  // old one.
  if (spriteGroup_) spriteGroup_->SetStyle(StackStyle());
  Reload();
}

void TGroupObject::HandleWillRemoveObject(TNotification *notification) {
  TDesktopObject *object = notification ? AsMember(notification->GetObject()) : nullptr;
  if (!ContainsObject(object)) return;
  // Uses LetGo instead of RemoveSprite: HandleAddedObject later asks the sprite group whether it
  // still awaits the object, and takes it back if so.
  spriteGroup_->LetGo(object);
  HandleObjectsChanged();
  Reload(kReloadDelay);
}

void TGroupObject::HandleAddedObject(TNotification *notification) {
  TDesktopObject *object = notification ? AsMember(notification->GetObject()) : nullptr;
  // The notification may come from another desktop, so the object must be awaited and also sit on
  // this group's own desktop. AddObject can still refuse, for instance if the group has filled up
  // meanwhile, and then no reload is scheduled.
  if (!object || !spriteGroup_ || !spriteGroup_->IsAwaiting(object) || object->GetDesktop() != GetDesktop()) return;
  if (AddObject(object)) Reload(kReloadDelay);
}

void TGroupObject::HandlePreviewLoaded(TNotification *notification) {
  if (notification && ContainsObject(AsMember(notification->GetObject()))) Reload(kReloadDelay);
}

void TGroupObject::HandleOpenedFile(TNotification *) {
  if (IsExpanded()) Close(true);
}

// Falls back to the system's Quick Look template picture while there is no composed image. The
// result can still be null if that lookup fails too.
CGImageRef TGroupObject::GetQuickLookImage() {
  if (CGImageRef image = spriteGroup_ ? spriteGroup_->GetImage() : nullptr) return image;
  NSImage *image = NSImage::imageNamed(NSSTR("NSImageNameQuickLookTemplate"));
  return image ? image->CGImageForProposedRect(nullptr, nullptr, nullptr) : nullptr;
}

// ---- Drawing ----------------------------------------------------------------------------------

CGRect TGroupObject::GetBadgeFrame(CGFloat desktopIconWidth) {
  // CGRectNull means "no badge"; HandleDraw tests for exactly that. Icons 20 wide or narrower
  // never get one.
  if (GetObjectCount() == 0 || desktopIconWidth <= 20 || !GroupPreference("ShowGroupItemCount")) return CGRectNull;
  // Two digits need the wider plate. At icon width 64, 12 members give 22 by 16; at width 40, 9
  // members give 18 by 16, cut to 16 by 14 by the next line.
  CGSize size = GetObjectCount() < 10 ? CGSizeMake(18, 16) : CGSizeMake(22, 16);
  if (desktopIconWidth < 48) size = CGSizeMake(size.width - 2, size.height - 2);
  const CGRect inset = CGRectInset(GetIconFrame(), 4, 4);
  // Places the badge 4 units in from the far corner of the inset frame. For an icon frame of (0,
  // 0, 72, 72) the inset runs from 4 to 68, so a 22 by 16 badge starts at x = 68 - 22 - 4 = 42 and
  // y = 68 - 16 - 4 = 48.
  return CGRectMake(CGRectGetMaxX(inset) - size.width - 4, CGRectGetMaxY(inset) - size.height - 4, size.width,
                    size.height);
}

// Paints in layers: the empty plate or the stack first, then the badge on top of it, then the drag
// highlight over both.
void TGroupObject::HandleDraw(CGContextRef context) {
  inherited::HandleDraw(context);
  const CGRect icon = GetActualIconFrame();
  if (GetObjectCount() == 0) {
    // The plate is drawn through the current graphics context: make it this
    // one, or the plate lands wherever another drawing left it current (the
    // window, when the image is made during a frame) and not in this image.
    CGUtilities::CGContextOpenCocoaContext(context);
    NSDrawingThemes::NSDrawRecessedBevel(CGRectInset(icon, 0, -2), 5, 0, 8, CGSizeMake(0.1, -2.1), 0);
    CGUtilities::CGContextCloseCocoaContext(context);
  } else if (spriteGroup_) {
    spriteGroup_->Draw(context, icon, true);
  }
  TDesktopProtocol *desktop = GetDesktop();
  // Without a desktop the width is 0, which GetBadgeFrame answers with no badge.
  const CGFloat iconWidth = desktop ? desktop->GetIconSize().width : 0;
  const CGRect badge = GetBadgeFrame(iconWidth);
  if (!CGRectIsNull(badge)) {
    const bool small = iconWidth < 48;
    CGUtilities::CGContextOpenCocoaContext(context);
    NSDrawingThemes::NSDrawRecessedBevel(badge, small ? 6 : 8, 0);
    CGUtilities::CGContextCloseCocoaContext(context);
    CFStringRef count = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), long(GetObjectCount()));
    // The saved state confines the shadow to the count text; without the restore, later drawing
    // would cast it too.
    CGContextSaveGState(context);
    CGContextSetShadowWithColor(context, CGSizeMake(0, -1), 1, NSColor::blackColor()->CGColor());
    CGUtilities::CGContextDrawText(context, CGRectOffset(badge, 0, small ? 1 : 0), count,
                                   NSFont::boldSystemFontOfSize(small ? 9 : 10), NSColor::whiteColor(),
                                   kCGTextOptionCenter);
    CGContextRestoreGState(context);
    CFRelease(count);
  }
  // Marks the group as drop target by drawing the stack again over itself. Where the stack is
  // opaque the difference is 0, and blending that at half strength turns a channel of 0.8 into
  // 0.4, so the icon darkens. An empty group has no stack to draw and gets no such highlight.
  if (IsTrackingDrag() && GetObjectCount() > 0 && spriteGroup_ && spriteGroup_->GetImage()) {
    CGContextSaveGState(context);
    CGContextSetBlendMode(context, kCGBlendModeDifference);
    CGContextSetAlpha(context, 0.5);
    spriteGroup_->Draw(context, icon, true);
    CGContextRestoreGState(context);
  }
}

// A tracked drag makes the group look selected although the real selection is unchanged. Code that
// needs the real state must ask the inherited method, as HandleSelectionChanged does.
bool TGroupObject::IsSelected() { return IsTrackingDrag() || inherited::IsSelected(); }

// ---- Drops ------------------------------------------------------------------------------------

SpriteDragOperation TGroupObject::DragOperationForPasteboard(NSPasteboard *pasteboard) {
  TDesktopProtocol *desktop = GetDesktop();
  const SpriteDragOperation operation = desktop ? desktop->DragOperationForPasteboard(pasteboard) : 0;
  TObject *selection = nullptr;
  // The pasteboard may carry a pointer to an object picked from a group. Dropping it on the group
  // that already holds it is refused; otherwise the drop is offered as a generic operation,
  // whatever the desktop answered.
  if (NSPasteboardCommonTypes::getPointer(pasteboard, &selection, "TGroupObject.SelectionObject") && selection) {
    if (ContainsObject(dynamic_cast<TDesktopObject *>(selection))) return kSpriteDragOperationNone;
    NSCursor::arrowCursor()->set();
    return SpriteDragOperation(NSDragOperationGeneric);
  }
  if (GetObjectCount() >= GetMaximumObjects()) return kSpriteDragOperationNone;
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  // Groups do not nest: one group among the dragged items refuses the whole drop, not just that
  // item.
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    TObject *dragged = nullptr;
    if (NSPasteboardItemCommonTypes::getPointer(static_cast<NSPasteboardItem *>(items->objectAtIndex(i)), &dragged,
                                                Globals::kDesktopObjectPasteboardType) &&
        dynamic_cast<TGroupObject *>(dragged))
      return kSpriteDragOperationNone;
  }
  return operation;
}

SpriteDragOperation TGroupObject::HandleDraggingEntered(NSDraggingInfo *info) {
  if (!info) return kSpriteDragOperationNone;
  const SpriteDragOperation operation = DragOperationForPasteboard(info->draggingPasteboard());
  // Tracking starts only for an acceptable drop, so a refused drag never highlights the group.
  if (operation != kSpriteDragOperationNone) {
    SetTrackingDrag(true);
    SetNeedsComposite();
  }
  return operation;
}

// Undoes what HandleDraggingEntered and HandleDraggingUpdated set up. Each path on which the drag
// leaves or is performed must come through here, or the group would stay highlighted and could
// still spring open.
void TGroupObject::EndDragTracking() {
  SetTrackingDrag(false);
  SetNeedsComposite();
  TTimer::Invalidate(springLoadTimer_);
}

void TGroupObject::HandleDraggingExited(NSDraggingInfo *info) {
  inherited::HandleDraggingExited(info);
  EndDragTracking();
  HideContextualHelpTag();
}

SpriteDragOperation TGroupObject::HandleDraggingUpdated(NSDraggingInfo *info) {
  if (!info) return kSpriteDragOperationNone;
  const SpriteDragOperation operation = DragOperationForPasteboard(info->draggingPasteboard());
  if (operation == kSpriteDragOperationNone) return operation;
  NSEvent *event = NSApp ? NSApp->currentEvent() : nullptr;
  // The space bar opens the ring at once during a drag, without waiting for the spring-loading
  // delay. The key is read from the application's current event because this callback only
  // describes the drag.
  if (event && event->type() == NSEventTypeKeyDown && event->keyCode() == kSpaceKeyCode) Expand();
  const CGPoint location = info->draggingLocation();
  if (springLoadTimer_) {
    // Movement restarts the countdown, so the pointer has to rest for the full delay. With 1.5
    // seconds, a move after 1.0 means the ring opens 1.5 seconds after that move at the earliest.
    if (!CGPointEqualToPoint(location, lastDragLocation_)) springLoadTimer_->Reset();
  } else {
    TPreferenceHandler *prefs = GroupPrefs();
    // The 1.5 seconds apply only when there is no preference handler; otherwise the stored value
    // is used as it is.
    const double delay = prefs ? prefs->GetFloatValue("SpringLoadedFolderDelay") : 1.5;
    TTimer::InvokeOnce(springLoadTimer_, delay, TMethod(&TGroupObject::HandleDragTimer), this);
  }
  // Stored after the comparison above, so the next update measures movement against this position.
  lastDragLocation_ = location;
  ShowContextualHelpTagForDragOperation(info->draggingPasteboard(), operation);
  return operation;
}

void TGroupObject::HandleDragTimer(TObject *) {
  // Cleared before expanding, since a fired timer must not be reset or invalidated later. If the
  // drag goes on, the next update starts a new one.
  springLoadTimer_ = nullptr;
  Expand();
}

bool TGroupObject::HandleAcceptDropTarget(NSDraggingInfo *info) {
  if (!info) return false;
  NSEvent *event = NSApp ? NSApp->currentEvent() : nullptr;
  const bool option = event && (event->modifierFlags() & NSEventModifierFlagOption);
  // With disk operations disabled, a drop with the Option key held is turned away.
  if (Globals::DiskOperationsDisabled() && option) return false;
  // A group that is itself being dragged does not take drops.
  return !IsDragging();
}

bool TGroupObject::HandlePerformDragOperation(NSDraggingInfo *info) {
  TDesktopProtocol *desktop = GetDesktop();
  if (!info || !desktop) {
    // Even a drop that cannot be carried out must end the tracking state.
    EndDragTracking();
    return false;
  }
  NSPasteboard *pasteboard = info->draggingPasteboard();
  const bool copy = desktop->DragOperationForPasteboard(pasteboard) == SpriteDragOperation(NSDragOperationCopy);
  // The desktop does the actual work of the drop; the group only adopts objects afterwards, and
  // none if the desktop reports failure.
  const bool result = desktop->PerformDragOperation(info);
  if (result) {
    TObjectArray *previous = desktop->GetObjectsFromPreviousDragOperation();
    // First come the objects the desktop lists for the drop. An object that turns up again in the
    // item loop below is refused by AddObject, and the repeated delayed reloads collapse into one.
    for (CFIndex i = 0; previous && i < previous->Count(); ++i)
      if (TDesktopObject *object = AsMember(previous->GetValue(i)); object && AddObject(object)) Reload(kReloadDelay);
    NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
    for (NSUInteger i = 0; items && i < items->count(); ++i) {
      auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
      TObject *selection = nullptr, *dragged = nullptr, *owner = nullptr;
      const bool ours = NSPasteboardItemCommonTypes::getPointer(item, &dragged, Globals::kDesktopObjectPasteboardType);
      TDesktopObject *added = nullptr;
      // Each item takes the first case that fits: an object picked from a group, a file that is
      // new here or being copied, or an object moved within this desktop. An item of ours with a
      // file URL takes the second case for a copy and can reach the third only for a move.
      if (NSPasteboardItemCommonTypes::getPointer(item, &selection, "TGroupObject.SelectionObject")) {
        added = dynamic_cast<TDesktopObject *>(selection);
      } else if (item->availableTypeFromArray(NSArray::arrayWithObject(NSPasteboardTypeFileURL)) && (!ours || copy)) {
        NSString *path = DesktopDropNames::DroppedFilePath(item);
        if (auto *promised =
                path ? dynamic_cast<TFileSystemObject *>(desktop->FindObjectWithPromisedSource(path->cf())) : nullptr) {
          // An object is already standing in for the dropped file, found by its source path. Its
          // promise is cleared, and it becomes a member like the others.
          promised->SetPromisedSource(nullptr);
          added = promised;
        }
      } else if (ours && NSPasteboardItemCommonTypes::getPointer(item, &owner, Globals::kDesktopPasteboardType) &&
                 owner == dynamic_cast<TObject *>(desktop)) {
        added = dynamic_cast<TDesktopObject *>(dragged);
        if (added && added != this && GroupPreference("FolderMoveAnimations")) {
          // Runs before AddObject, which hides the object in the group. Being one step above the
          // group on the vertical axis keeps it in front while it fades into the icon, whose frame
          // is converted because the fade works in canvas coordinates.
          added->SetVerticalAxis(GetVerticalAxis() + 1);
          added->FadeInto(ConvertRectToCanvas(GetIconFrame()), true);
        }
      }
      if (added && AddObject(added)) Reload(kReloadDelay);
    }
  }
  EndDragTracking();
  return result;
}

// ---- Keys, clicks and selection ---------------------------------------------------------------

void TGroupObject::HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character, int32_t &status) {
  inherited::HandleKeyDown(modifiers, keyCode, character, status);
  TScreenProtocol *screen = GetScreen();
  // The inherited handler goes first and may consume the key. With several objects selected the
  // space bar is left unhandled, so the group does not open on its own.
  if (status == kSpriteEventHandled || keyCode != kSpaceKeyCode ||
      (screen && screen->GetSelectionObjectCount() > 1))
    return;
  NSEvent *event = NSApp ? NSApp->currentEvent() : nullptr;
  if (event && (event->modifierFlags() & NSEventModifierFlagControl))
    QLPreviewPanel::sharedPreviewPanel()->makeKeyAndOrderFront(nullptr);
  else
    Toggle();
  status = kSpriteEventHandled;
}

void TGroupObject::HandleDoubleClicked(CGPoint point, int32_t &status) {
  // Only the icon area toggles the ring; a double click elsewhere on the sprite, such as on its
  // title, keeps the inherited behaviour.
  if (CGRectContainsPoint(GetIconFrame(), point)) {
    Toggle();
    status = kSpriteEventHandled;
    return;
  }
  inherited::HandleDoubleClicked(point, status);
}

void TGroupObject::HandleSelectionChanged() {
  inherited::HandleSelectionChanged();
  // Asks the inherited state because the group's own IsSelected also answers true during a tracked
  // drag, which would keep the ring open after the selection has moved on.
  if (!inherited::IsSelected() && IsExpanded()) Close(true);
}

void TGroupObject::HandleContextualEditorWillClose(NSTextView *textView) {
  if (NSString *text = textView ? textView->string() : nullptr) {
    SetTitle(text->cf());
    if (TDesktopProtocol *desktop = GetDesktop()) desktop->SetDirty(true);
  }
  inherited::HandleContextualEditorWillClose(textView);
}

// ---- Pasteboards and menus --------------------------------------------------------------------

void TGroupObject::HandleAddCompressionPaths(TArray *paths) {
  if (!paths) return;
  TArray *own = GetFilePaths();
  // Appends to the caller's array and leaves what is already in it.
  for (CFIndex i = 0; i < own->Count(); ++i) paths->AppendValue(own->GetValue(i));
}

void TGroupObject::AddMemberFilePasteboardItems(NSMutableArray *items) {
  if (!items) return;
  for (CFIndex i = 0; i < GetObjectCount(); ++i) {
    auto *file = dynamic_cast<TFileSystemObject *>(AsMember(GetObjects()->GetValue(i)));
    NSURL *url = file && file->Exists() && !file->IsPerformingOperation() ? file->GetFileURL() : nullptr;
    if (!url) continue;
    NSPasteboardItem *item = NSPasteboardItem::allocInit();
    NSPasteboardItemCommonTypes::setFileURLType(item, url);
    items->addObject(item);
    // The array holds its own reference, so the one from allocInit is given up here.
    item->release();
  }
}

bool TGroupObject::ValidateMenuItem(NSMenuItem *item) {
  if (!inherited::ValidateMenuItem(item)) return false;
  const std::string &action = item ? item->action().name() : std::string();
  // These actions address a single file and do not apply to a group. The inherited check can also
  // veto an item, and its refusal is final.
  return action != "duplicate:" && action != "makeAlias:" && action != "showOriginal:" && action != "moveToTrash:" &&
         action != "getFileInfo:";
}

NSMenu *TGroupObject::AllocateContextualMenu() {
  auto *menu = new TContextualGroupObjectMenu(this);
  menu->build();
  return menu;
}

// ---- Commands ---------------------------------------------------------------------------------

void TGroupObject::Delete() {
  // Closes without animation, so that no ring is still running over members that are about to go.
  Close(false);
  // The members go one after another; the array keeps them while they do.
  TObjectArray *members = TObjectArray::Create(GetObjects());
  for (CFIndex i = 0; i < members->Count(); ++i)
    if (TDesktopObject *member = AsMember(members->GetValue(i))) member->Delete();
  members->Release();
  if (spriteGroup_) spriteGroup_->Ungroup();
  if (TDesktopProtocol *desktop = GetDesktop()) desktop->SetDirty(true);
}

void TGroupObject::RequestDelete() {
  // An empty group has nothing to lose and is deleted without a question.
  if (GetObjectCount() > 0) {
    CFStringRef title = GetTitle() ? GetTitle() : CFSTR("");
    // The array takes the title by address, as a list of one value, and retains it.
    CFArrayRef arguments = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&title), 1, &kCFTypeArrayCallBacks);
    // Its members' files would go to the trash: Return keeps them.
    TUserNotification *question =
        TUserNotification::CreateWithQuestionKeepingByDefault("Delete Group", "DeleteGroup", arguments);
    CFRelease(arguments);
    // The question is autoreleased.
    if (!question || !question->GetQuestionResponse()) return;
  }
  Delete();
  RemoveAfterDelay(0);
}

void TGroupObject::Ungroup() {
  Close(false);
  TScreenProtocol *screen = GetScreen();
  // Cleared first, so that only the released members end up selected.
  if (screen) screen->ClearSelection();
  // Taken before the sprite group lets its members go; afterwards its list could no longer tell
  // whom to place.
  TObjectArray *members = TObjectArray::Create(GetObjects());
  if (spriteGroup_) spriteGroup_->Ungroup();
  // The group goes with its members out (its menu removes it): its cell is
  // theirs to take, and none of them is put over it.
  SetHidden(true);
  for (CFIndex i = 0; i < members->Count(); ++i)
    if (TDesktopObject *member = AsMember(members->GetValue(i))) {
      // The members land on one and the same point: three members of a group at (100, 200) are
      // each set to (100, 200). CleanUp below then spreads them out.
      member->SetLocation(GetLocation());
      member->AddToSelection();
    }
  if (screen) screen->CleanUp(members);
  members->Release();
  if (TDesktopProtocol *desktop = GetDesktop()) desktop->SetDirty(true);
}

void TGroupObject::OpenFilesWithFinder() {
  for (CFIndex i = 0; i < GetObjectCount(); ++i)
    if (auto *file = dynamic_cast<TFileSystemObject *>(AsMember(GetObjects()->GetValue(i)))) file->OpenWithFinder();
}

void TGroupObject::CopyFilesToPasteboard() {
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  board->clearContents();
  NSMutableArray *items = NSMutableArray::array();
  // The items are gathered first and written in a single call after the pasteboard has been
  // cleared. Members that are not files add nothing.
  for (CFIndex i = 0; i < GetObjectCount(); ++i)
    if (auto *file = dynamic_cast<TFileSystemObject *>(AsMember(GetObjects()->GetValue(i))))
      file->AddDragPasteboardItems(items);
  board->writeObjects(items);
}

void TGroupObject::CompressFiles() {
  TDesktopProtocol *desktop = GetDesktop();
  TArray *paths = GetFilePaths();
  // The archive is made in the desktop's folder, so without a folder, or without a single member
  // path, nothing happens.
  if (!desktop || !desktop->GetFolderPath() || paths->Count() == 0) return;
  TCompressor *compressor = TCompressor::Create(paths, desktop->GetFolderPath());
  compressor->Run();
  compressor->Release();
}

// ---- The contextual menu ----------------------------------------------------------------------

TContextualGroupObjectMenu::TContextualGroupObjectMenu(TDesktopObject *object) : TContextualDesktopObjectMenu(object) {}

// Null when the menu's object is not a group, which is why the actions test the result before
// using it.
TGroupObject *TContextualGroupObjectMenu::groupObject() const { return dynamic_cast<TGroupObject *>(desktopObject()); }

NSMenuItem *TContextualGroupObjectMenu::addActionItem(const char *title, const SEL &action) {
  NSMenuItem *item = addItemWithTitle(NSStringFromStdString(title), action, NSString::string());
  // The menu is its own target, so the selectors passed in must name methods of this class.
  item->setTarget(this);
  return item;
}

void TContextualGroupObjectMenu::menuWillOpen(NSMenu *menu) {
  TContextualDesktopObjectMenu::menuWillOpen(menu);
  // AllocateContextualMenu has already built the menu once, so without this the entries would
  // appear twice. Rebuilding also brings the member count in the titles up to date.
  removeAllItems();
  build();
}

void TContextualGroupObjectMenu::addItems() {
  using Menu = TContextualGroupObjectMenu;
  TGroupObject *group = groupObject();
  // The count decides the entries: with 3 members the titles read "Compress 3 Items" and "Copy 3
  // Items", while an empty group gets no Open With, Share, Ungroup or Copy entry.
  const CFIndex count = group ? group->GetObjectCount() : 0;
  const std::string number = std::to_string(long(count));
  addActionItem("Open", SEL(&Menu::openGroup, "openGroup:"));
  if (count > 0) {
    TOpenWithApplicationMenu *openWith = nullptr;
    NSMutableArray *paths = NSMutableArray::array();
    TArray *own = group->GetFilePaths();
    for (CFIndex i = 0; i < own->Count(); ++i)
      paths->addObject(NSString::fromCF(static_cast<CFStringRef>(own->GetValue(i))));
    if (NSMenuItem *item = TOpenWithApplicationMenu::menuItemWithItemPaths(paths, nullptr, &openWith)) addItem(item);
  }
  addItem(NSMenuItem::separatorItem());
  if (!Globals::DiskOperationsDisabled())
    addActionItem(count > 0 ? ("Compress " + number + " Items").c_str() : "Compress",
                  SEL(&Menu::compressGroup, "compressGroup:"));
  addActionItem("Quick Look", SEL(&Menu::quickLookGroup, "quickLookGroup:"));
  if (count > 0)
    if (NSMenu *sharing = sharingMenuForObjects(group->GetObjects())) {
      // This entry has no action of its own; it only carries the submenu.
      NSMenuItem *item = addItemWithTitle(NSSTR("Share"), SEL(), NSString::string());
      item->setSubmenu(sharing);
    }
  addItem(NSMenuItem::separatorItem());
  if (count > 0) {
    addActionItem("Ungroup", SEL(&Menu::ungroup, "ungroup:"));
    addActionItem(("Copy " + number + " Items").c_str(), SEL(&Menu::copyGroup, "copyGroup:"));
    addItem(NSMenuItem::separatorItem());
  }
  addActionItem("Delete Group", SEL(&Menu::deleteGroup, "deleteGroup:"));
}

void TContextualGroupObjectMenu::validateItems() {
  TContextualDesktopObjectMenu::validateItems();
  TGroupObject *group = groupObject();
  // Entries are disabled only for an empty or absent group. Delete Group is not in the list below,
  // so an empty group can still be removed.
  if (group && group->GetObjectCount() > 0) return;
  for (NSInteger i = 0; i < numberOfItems(); ++i) {
    NSMenuItem *item = itemAtIndex(i);
    const std::string &action = item->action().name();
    // Matches by selector name, so these strings must stay the same as those in addItems.
    if (action == "copyGroup:" || action == "openGroup:" || action == "quickLookGroup:" || action == "compressGroup:")
      item->setEnabled(false);
  }
}

void TContextualGroupObjectMenu::openGroup(NSObject *) {
  if (TGroupObject *group = groupObject()) group->OpenFilesWithFinder();
}

void TContextualGroupObjectMenu::compressGroup(NSObject *) {
  if (TGroupObject *group = groupObject()) group->CompressFiles();
}

void TContextualGroupObjectMenu::quickLookGroup(NSObject *) {
  TGroupObject *group = groupObject();
  TScreenProtocol *screen = group ? group->GetScreen() : nullptr;
  if (!screen) return;
  // The preview shows the screen's selection, so the group has to be in it first.
  if (!group->IsSelected()) group->Select();
  screen->PreviewSelection();
}

void TContextualGroupObjectMenu::ungroup(NSObject *) {
  if (TGroupObject *group = groupObject()) {
    // The members must be out before the group sprite is removed. Ungroup only hides the sprite,
    // so the removal is up to this action.
    group->Ungroup();
    group->Remove();
  }
}

void TContextualGroupObjectMenu::copyGroup(NSObject *) {
  if (TGroupObject *group = groupObject()) group->CopyFilesToPasteboard();
}

void TContextualGroupObjectMenu::deleteGroup(NSObject *) {
  // Goes through RequestDelete rather than Delete, so that the user is asked before members are
  // lost.
  if (TGroupObject *group = groupObject()) group->RequestDelete();
}
