// Generated docks: docks whose items the program makes itself (from a
// folder, the mounted volumes, the running applications) and never writes
// to the archive. Nothing is added to them by drops or by hand, and their
// items cannot be dragged out of them.
#pragma once

#include "UDock.h"

class TStaticDock : public TDock {
  TOBJECT_CLASS(TStaticDock, TDock)
 public:
  bool RequestAddItems(int32_t count) override;
  bool AllowDraggingOut() override { return false; }
  bool AllowDraggingItems() override { return false; }
  bool AllowArchivingItems() override { return false; }
  bool HandleAcceptDrag(NSPasteboard *pasteboard) override;
  // The items stand for files that are not the dock's: a rebuild trashes
  // nothing (and so makes no data folder either).
  void HandleWillRemoveItem(TDockItemProtocol *item) override;
};
