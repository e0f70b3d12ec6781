// Volumes as dock items. A disk item is a volume the user put into a dock: a
// folder item that reloads when its volume is mounted or unmounted. A device
// item stands for a mounted volume in a generated device dock; its menu
// ejects the volume. Files dropped on either are copied onto the volume.
#pragma once

#include "Items/UFolderItem.h"

class TDiskItem : public TFolderItem {
  TOBJECT_CLASS(TDiskItem, TFolderItem)
 public:
  void Initialize() override;
  void Deallocate() override;
  uint64_t GetDragOperation() override { return 1; }  // copy
  bool HandleFileDrag(NSString *path) override;

  void HandleMountedVolume(NSNotification *notification);
  void HandleUnmountedVolume(NSNotification *notification);

 private:
  void HandleVolumeChanged(NSNotification *notification);
  bool observing_ = false;
};

class TDeviceItem : public TFolderItem {
  TOBJECT_CLASS(TDeviceItem, TFolderItem)
 public:
  uint64_t GetDragOperation() override { return 1; }  // copy
  // Volumes need no bookmark.
  NSString *GetPersistentAccessPath() override { return nullptr; }
  void Reload() override;
  bool HandleFileDrag(NSString *path) override;
  NSMenu *AllocateContextualMenu() override;

  // False while the volume is missing.
  bool IsUnmountable();
  bool IsWriteable();
  bool IsMountedFromVolumesDirectory();
};

// A device item's menu: "Eject" and "Show in File Manager", nothing else.
class TContextualDeviceMenu : public TContextualFileMenu {
 public:
  explicit TContextualDeviceMenu(TDeviceItem *item);
  void addItems() override;
  void eject(NSObject *sender);

 protected:
  ~TContextualDeviceMenu() override = default;
};

namespace UDiskItem {
// Copies the file onto the volume under its own name; a failure is shown in
// an alert. Answers whether it was copied.
bool CopyFileToVolume(NSString *path, NSString *volume);
}  // namespace UDiskItem
