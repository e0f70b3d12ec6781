#pragma once

// The desktop object of a mounted volume: a folder object that never shows
// as a stack, stays on the desktop while the volume is mounted whatever the
// folder lists, cannot be trashed, moved, grouped or sorted, and can be
// ejected. Drops onto a volume of its own copy; drops onto the system's
// volume move.

#include "UFolderObject.h"

// Reaches what only its tests and benches use (defined with them).
class TDeviceObjectTestAccess;

class TDeviceObject : public TFolderObject {
  TOBJECT_CLASS(TDeviceObject, TFolderObject)
 public:
  // The volume is one the user mounted (a mount point other than "/"),
  // where other systems gather them under one folder.
  bool IsMountedFromVolumesDirectory();
  // What the workspace says of the volume; false when nothing is at the
  // path or the workspace knows no volume there.
  bool IsUnmountable();
  // Asks the workspace to unmount and eject the volume; a failure is its to
  // tell.
  void Eject();

  // ---- Overridden ----
  void Initialize() override;
  bool IsStacked() override { return false; }
  bool IsPersistent() override { return true; }
  bool IsDeletable() override { return false; }
  bool IsMovable() override { return false; }
  bool IsGroupable() override { return false; }
  bool IsSortable() override { return false; }
  bool AcceptsMoveOperations() override { return !IsMountedFromVolumesDirectory(); }
  bool IsWriteable() override;
  // What is made from a volume (duplicates, aliases, archives) lands in the
  // desktop's folder.
  CFStringRef GetDestinationPath() override;
  void ReloadIcon() override;
  // The title in straight double quotes; autoreleased.
  CFStringRef GetContextualHelpTagTargetString() override;
  NSMenu *AllocateContextualMenu() override;
  // Trash, compress and duplicate are never offered; eject is while the
  // volume is removable.
  bool ValidateMenuItem(NSMenuItem *item) override;
  void ProcessMenuCommand(NSMenuItem *item) override;

 private:
  friend class TDeviceObjectTestAccess;

  bool IsRemovable();

  // The workspace's flags for the volume; nothing when it knows none.
  bool ReadVolumeFacts(bool *removable, bool *writable, bool *unmountable);
};

// A volume's menu: "Eject" first while the volume can be unmounted, then
// the items of a file object.
class TContextualDeviceObjectMenu : public TContextualFileSystemObjectMenu {
 public:
  explicit TContextualDeviceObjectMenu(TDeviceObject *object) : TContextualFileSystemObjectMenu(object) {}
  TDeviceObject *deviceObject() const;
  void addItems() override;
  void eject(NSObject *sender);
};
