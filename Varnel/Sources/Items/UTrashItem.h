// The dock item of the user's Trash: it watches the Trash folder and shows
// the full or the empty Trash icon as the folder fills and empties, whoever
// changes it; a click shows the Trash, files dropped on it are moved to the
// Trash, and its menu empties the Trash after asking.
#pragma once

#include <FSEvents/FSEvents.h>

#include "Items/UFileItem.h"

// Reaches the trash item's state for its tests (defined with them).
class TTrashItemTestAccess;

class TTrashItem : public TFileItem {
  TOBJECT_CLASS(TTrashItem, TFileItem)
 public:
  void Initialize() override;
  void Deallocate() override;

  NSString *GetDisplayName() override;
  // The full icon while the Trash holds anything, else the empty one; no
  // thumbnail or file image.
  void Reload() override;
  bool HandleShouldGeneratePreview() override { return false; }
  bool HandleOpen() override;
  NSMenu *AllocateContextualMenu() override;
  bool HandleAcceptDrag(NSPasteboard *pasteboard) override;
  bool HandleReceiveDrag(NSPasteboard *pasteboard) override;
  // A drop on the Trash deletes: its source learns so (a stack's viewer
  // takes the files out of the stack).
  uint64_t GetDragOperation() override { return 32; }

  // The Trash folder changed: reload and redraw.
  void TrashChanged();
  // Whether the program may run the Trash's scripts: with the Apple-event
  // entitlement or outside the sandbox.
  static bool MayRunScripts();

 private:
  friend class TTrashItemTestAccess;

  static void MonitorChangedCallback(ConstFSEventStreamRef stream, void *info, size_t count, void *paths,
                                     const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]);

  FSEventStreamRef stream_ = nullptr;  // owned
  TTimer *changeTimer_ = nullptr;      // the pending reload of a burst of events
  bool full_ = false;
};

// The Trash item's menu: "Empty Trash", then "Move to Stack" and "Remove
// from Dock".
class TContextualTrashMenu : public TContextualItemMenu {
 public:
  explicit TContextualTrashMenu(TTrashItem *item);
  void addItems() override;
  // Asks, then empties every trash of the user.
  void emptyTrash(NSObject *sender);

 protected:
  ~TContextualTrashMenu() override = default;
};
