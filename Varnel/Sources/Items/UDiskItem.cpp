/*
 * Volumes as dock items, of two kinds that share one routine for copying dropped files. A disk
 * item observes the default notification center from Initialize to Deallocate; mount and unmount
 * notices take the same route, which compares the announced volume with the item's own path and,
 * on a match, reloads the item and has its dock redrawn. A device item adds no observers here: it
 * asks NSWorkspace about its volume at each query, and its menu ejects the volume.
 */
#include "Items/UDiskItem.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSWorkspace.h>
#include <Carbon/Folders.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <LaunchServices/IconServices.h>

#include "CarbonUtilities.h"
#include "CocoaViewUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"

TOBJECT_IMPLEMENT(TDiskItem)
TOBJECT_REGISTER(TDiskItem);
TOBJECT_IMPLEMENT(TDeviceItem)

namespace {

// The generic icon of the kind of disk; a floppy's, which the system may
// lack, falls back to the removable-media one.
IconRef GenericIcon(bool floppy) {
  IconRef icon = CarbonUtilities::GenericVolumeIcon(floppy);
  return icon || !floppy ? icon : CarbonUtilities::GenericVolumeIcon(false);
}

}  // namespace

namespace UDiskItem {

bool CopyFileToVolume(NSString *path, NSString *volume) {
  if (!path || !volume) return false;
  NSError *error = nullptr;
  // Dropping "/tmp/a.txt" on "/Volumes/Disk" gives "/Volumes/Disk/a.txt". NSFileManager does not
  // overwrite, so a file already there under that name makes the copy fail.
  NSString *target = volume->stringByAppendingPathComponent(path->lastPathComponent());
  if (NSFileManager::defaultManager()->copyItemAtPathToPathError(path, target, &error)) return true;
  // The alert is modal: the drop does not return until the user dismisses it.
  if (error) NSAlert::alertWithError(error)->runModal();
  return false;
}

}  // namespace UDiskItem

// ---- Disk items ----

void TDiskItem::Initialize() {
  inherited::Initialize();
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  // Both handlers capture the item as a bare pointer, so the registration must not outlive it;
  // Deallocate ends it.
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandleMountedVolume(n); }, NSSTR("kNotificationDidMount"), nullptr);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandleUnmountedVolume(n); }, NSSTR("kNotificationWillUnmount"), nullptr);
  observing_ = true;
}

void TDiskItem::Deallocate() {
  // Removed before the inherited teardown, so no notice can reach a half-destroyed item.
  if (observing_) NSNotificationCenter::defaultCenter()->removeObserver(this);
  observing_ = false;
  inherited::Deallocate();
}

void TDiskItem::HandleMountedVolume(NSNotification *notification) { HandleVolumeChanged(notification); }

void TDiskItem::HandleUnmountedVolume(NSNotification *notification) { HandleVolumeChanged(notification); }

void TDiskItem::HandleVolumeChanged(NSNotification *notification) {
  NSDictionary *info = notification ? notification->userInfo() : nullptr;
  NSObject *value = info ? info->objectForKey(NSWorkspaceVolumePathKey) : nullptr;
  NSString *volume = value ? value->as<NSString>() : nullptr;
  NSString *path = GetPath();
  if (!volume || !path) return;
  // The mount point itself: the same folder, or the same path while it
  // cannot be looked at (an unmount under way).
  if (!NSStringPathUtilities::comparePaths(volume, path) &&
      !volume->stringByStandardizingPath()->isEqualToString(path->stringByStandardizingPath()))
    return;
  // Reload comes first, so that the dock composites the new state and not the old one.
  Reload();
  UpdateDockImage();
}

bool TDiskItem::HandleFileDrag(NSString *path) { return UDiskItem::CopyFileToVolume(path, GetPath()); }

// ---- Device items ----

bool TDeviceItem::IsUnmountable() {
  bool unmountable = false;
  // IsFound comes first so a missing volume is never queried; the flag counts only if the query
  // itself succeeded.
  return IsFound() &&
         NSWorkspace::sharedWorkspace()->getFileSystemInfoForPath(GetPath(), nullptr, nullptr, &unmountable, nullptr,
                                                                  nullptr) &&
         unmountable;
}

bool TDeviceItem::IsWriteable() {
  bool writable = false;
  return IsFound() &&
         NSWorkspace::sharedWorkspace()->getFileSystemInfoForPath(GetPath(), nullptr, &writable, nullptr, nullptr,
                                                                  nullptr) &&
         writable;
}

bool TDeviceItem::IsMountedFromVolumesDirectory() {
  // True for "/Volumes/Disk", false for "/" and for a folder deeper down such as
  // "/Volumes/Disk/Music".
  return IsFound() && GetPath()->stringByDeletingLastPathComponent()->isEqualToString(NSSTR("/Volumes"));
}

void TDeviceItem::Reload() {
  // In the sandbox a volume's own icon cannot be read: a generic one stands in.
  if (NSApplicationUtilities::isSandboxed() && IsMountedFromVolumesDirectory()) {
    SetIcon(GenericIcon(IsUnmountable()));
    // The inherited reload is skipped only here; a volume outside /Volumes, such as "/", still
    // takes it, even in the sandbox.
    return;
  }
  inherited::Reload();
}

bool TDeviceItem::HandleFileDrag(NSString *path) { return UDiskItem::CopyFileToVolume(path, GetPath()); }

// The caller owns the new menu; HandleContextualClick releases it after popping it up.
NSMenu *TDeviceItem::AllocateContextualMenu() { return new TContextualDeviceMenu(this); }

TContextualDeviceMenu::TContextualDeviceMenu(TDeviceItem *item) : TContextualFileMenu(item) {
  // While the base constructors run, a virtual addItems reaches their version, not this class's.
  // Their entries are therefore cleared and the override is called from here.
  removeAllItems();
  addItems();
}

void TContextualDeviceMenu::addItems() {
  NSMenuItem *eject =
      addItemWithTitle(NSSTR("Eject"), SEL(&TContextualDeviceMenu::eject, "eject:"), NSString::string());
  eject->setTarget(this);
  NSMenuItem *show = addItemWithTitle(NSSTR("Show in File Manager"),
                                      SEL(&TContextualFileMenu::showInFinder, "showInFinder:"), NSString::string());
  show->setTarget(this);
}

void TContextualDeviceMenu::eject(NSObject *) {
  TFileItem *item = fileToActOn();
  NSString *path = item ? item->GetPath() : nullptr;
  // No path means nothing is done; a refused eject is only logged, without an alert.
  if (path && !NSWorkspace::sharedWorkspace()->unmountAndEjectDeviceAtPath(path))
    diagnostics::WarningFormat("the volume \"%s\" cannot be ejected", path->UTF8String());
}
