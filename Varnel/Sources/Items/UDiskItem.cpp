#include "Items/UDiskItem.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSWorkspace.h>
#include <Carbon/Folders.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <LaunchServices/IconServices.h>

#include "CocoaViewUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"

TOBJECT_IMPLEMENT(TDiskItem)
TOBJECT_REGISTER(TDiskItem);
TOBJECT_IMPLEMENT(TDeviceItem)

namespace {

NSString *Text(const char *text) { return NSString::stringWithUTF8String(text); }

// The system's generic floppy and removable-media icons, fetched once.
IconRef GenericIcon(bool floppy) {
  static IconRef icons[2] = {nullptr, nullptr};
  static bool fetched[2] = {false, false};
  if (!fetched[floppy]) {
    fetched[floppy] = true;
    GetIconRef(kOnSystemDisk, kSystemIconsCreator, floppy ? FOUR_CHAR_CODE("flpy") : kGenericRemovableMediaIcon,
               &icons[floppy]);
  }
  return icons[floppy] ? icons[floppy] : (floppy ? GenericIcon(false) : nullptr);
}

}  // namespace

namespace UDiskItem {

bool CopyFileToVolume(NSString *path, NSString *volume) {
  if (!path || !volume) return false;
  NSError *error = nullptr;
  NSString *target = volume->stringByAppendingPathComponent(path->lastPathComponent());
  if (NSFileManager::defaultManager()->copyItemAtPathToPathError(path, target, &error)) return true;
  if (error) NSAlert::alertWithError(error)->runModal();
  return false;
}

}  // namespace UDiskItem

// ---- Disk items ----

void TDiskItem::Initialize() {
  inherited::Initialize();
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandleMountedVolume(n); }, Text("kNotificationDidMount"), nullptr);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandleUnmountedVolume(n); }, Text("kNotificationWillUnmount"), nullptr);
  observing_ = true;
}

void TDiskItem::Deallocate() {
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
  Reload();
  UpdateDockImage();
}

bool TDiskItem::HandleFileDrag(NSString *path) { return UDiskItem::CopyFileToVolume(path, GetPath()); }

// ---- Device items ----

bool TDeviceItem::IsUnmountable() {
  bool unmountable = false;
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
  return IsFound() && GetPath()->stringByDeletingLastPathComponent()->isEqualToString(Text("/Volumes"));
}

void TDeviceItem::Reload() {
  // In the sandbox a volume's own icon cannot be read: a generic one stands in.
  if (NSApplicationUtilities::isSandboxed() && IsMountedFromVolumesDirectory()) {
    SetIcon(GenericIcon(IsUnmountable()));
    return;
  }
  inherited::Reload();
}

bool TDeviceItem::HandleFileDrag(NSString *path) { return UDiskItem::CopyFileToVolume(path, GetPath()); }

NSMenu *TDeviceItem::AllocateContextualMenu() { return new TContextualDeviceMenu(this); }

TContextualDeviceMenu::TContextualDeviceMenu(TDeviceItem *item) : TContextualFileMenu(item) {
  removeAllItems();
  addItems();
}

void TContextualDeviceMenu::addItems() {
  NSMenuItem *eject =
      addItemWithTitle(Text("Eject"), SEL(&TContextualDeviceMenu::eject, "eject:"), NSString::string());
  eject->setTarget(this);
  NSMenuItem *show = addItemWithTitle(Text("Show in File Manager"), SEL(&TContextualFileMenu::showInFinder, "showInFinder:"),
                                      NSString::string());
  show->setTarget(this);
}

void TContextualDeviceMenu::eject(NSObject *) {
  if (NSString *path = itemPath(); path && !NSWorkspace::sharedWorkspace()->unmountAndEjectDeviceAtPath(path))
    NSLog("Warning: the volume \"%s\" cannot be ejected", path->UTF8String());
}
