/*
 * Keeps a dock's items in step with the mounted volumes by two paths. A full rebuild from the
 * workspace's list runs at initialization and on an unmount event from the stream, while a mount
 * notification adds just its own volume. Both paths filter through IsSkippedVolume and create
 * items through AppendDevice, which leaves the layout to its caller.
 */
#include "Docks/UDeviceDock.h"

#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFArray.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include "FolderWatch.h"
#include "SandboxUtilities.h"
#include "Items/UDiskItem.h"

TOBJECT_IMPLEMENT(TDeviceDock)
TOBJECT_REGISTER(TDeviceDock);

bool TDeviceDock::IsSkippedVolume(NSString *path) {
  if (!path) return true;
  // These match the whole path, so "/home" is left out but "/Volumes/home" stays; the backup name
  // below matches as a last component under any parent.
  for (const char *system : {"/", "/home", "/net"})
    if (path->isEqualToString(NSString::stringWithUTF8String(system))) return true;
  return path->lastPathComponent()->isEqualToString(NSSTR("MobileBackups"));
}

void TDeviceDock::Initialize() {
  inherited::Initialize();
  // Without access to the folder the dock stays empty, with neither stream nor observers.
  if (!SandboxUtilities::StartAccessingBookmark(NSSTR("/Volumes"), true)) return;
  volumesStream_ = FolderWatch::Start(NSSTR("/Volumes")->cf(), &TDeviceDock::MonitorChangedCallback, this, 0.0,
                                      kFSEventStreamCreateFlagUseCFTypes);
  Reload();
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandleMountedVolume(n); }, NSSTR("kNotificationDidMount"), nullptr);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *n) { HandleUnmountedVolume(n); }, NSSTR("kNotificationWillUnmount"), nullptr);
}

void TDeviceDock::Deallocate() {
  FolderWatch::Stop(volumesStream_);
  inherited::Deallocate();
}

void TDeviceDock::MonitorChangedCallback(ConstFSEventStreamRef, void *info, size_t count, void *,
                                         const FSEventStreamEventFlags flags[], const FSEventStreamEventId[]) {
  // Reload reads the complete current list, so one call serves the whole batch: with an unmount
  // flag at index 1 of 3, index 2 is never looked at.
  for (size_t i = 0; i < count; ++i) {
    if (!(flags[i] & kFSEventStreamEventFlagUnmount)) continue;
    static_cast<TDeviceDock *>(info)->Reload();
    return;
  }
}

void TDeviceDock::AppendDevice(NSString *path) {
  // Device items are made anew by the dock, never read from an archive: the
  // class is not registered.
  TDeviceItem *item = TDeviceItem::Allocate();
  item->SetPath(path);
  item->Initialize();
  AppendItem(item);
  // The dock's item list keeps the item from here on; this gives up the creator's reference.
  item->Release();
}

void TDeviceDock::Reload() {
  // Every item is replaced, even for volumes still mounted, so a pointer from FindDevice must not
  // be kept across a reload.
  RemoveAllItems();
  NSArray *volumes = NSWorkspace::sharedWorkspace()->mountedLocalVolumePaths();
  for (NSUInteger i = 0; volumes && i < volumes->count(); ++i) {
    auto *path = static_cast<NSString *>(volumes->objectAtIndex(i));
    if (!IsSkippedVolume(path)) AppendDevice(path);
  }
  Reposition();
}

TDeviceItem *TDeviceDock::FindDevice(NSString *path) {
  for (CFIndex i = 0; path && i < GetItems()->Count(); ++i) {
    auto *item = dynamic_cast<TDeviceItem *>(GetItems()->GetObjectValue(i));
    if (item && item->GetPath() && item->GetPath()->isEqualToString(path)) return item;
  }
  return nullptr;
}

void TDeviceDock::HandleMountedVolume(NSNotification *notification) {
  NSDictionary *userInfo = notification ? notification->userInfo() : nullptr;
  NSObject *value = userInfo ? userInfo->objectForKey(NSWorkspaceVolumePathKey) : nullptr;
  NSString *path = value ? value->as<NSString>() : nullptr;
  // The volumes the dock leaves out on a reload stay out when they mount.
  if (!path || IsSkippedVolume(path) || FindDevice(path)) return;
  AppendDevice(path);
  Reposition();
}
