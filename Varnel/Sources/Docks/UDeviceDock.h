// A dock of the mounted local volumes: one device item per volume, the
// system's own ("/", "/home", "/net", backups) left out. A volume that mounts
// joins at the end; an unmount, heard on the volumes stream, rebuilds the
// dock. Nothing runs while nothing mounts.
#pragma once

#include <FSEvents/FSEvents.h>

#include "Docks/UStaticDock.h"

class NSNotification;
class TDeviceItem;

// Reaches a device dock's volumes stream for its tests (defined with them).
class TDeviceDockTestAccess;

class TDeviceDock : public TStaticDock {
  TOBJECT_CLASS(TDeviceDock, TStaticDock)
 public:
  void Initialize() override;
  void Deallocate() override;

  void Reload();
  // The first device item whose path is the path; nil for none.
  TDeviceItem *FindDevice(NSString *path);
  void HandleMountedVolume(NSNotification *notification);
  // Unmounts come through the volumes stream.
  void HandleUnmountedVolume(NSNotification *) {}

  // Whether the volume is one the dock leaves out.
  static bool IsSkippedVolume(NSString *path);
  // The stream's callback: the first unmount among the events reloads.
  static void MonitorChangedCallback(ConstFSEventStreamRef stream, void *info, size_t count, void *paths,
                                     const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]);

 private:
  friend class TDeviceDockTestAccess;

  void AppendDevice(NSString *path);
  FSEventStreamRef volumesStream_ = nullptr;  // owned
};
