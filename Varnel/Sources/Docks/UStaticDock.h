// Generated docks: docks whose items the program makes itself (from a
// folder, the mounted volumes, the running applications) and never writes
// to the archive. Nothing is added to them by drops or by hand, and their
// items cannot be dragged out of them.
#pragma once

#include "Docks/UDock.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class TStaticDock : public TDock {
  TOBJECT_CLASS(TStaticDock, TDock)
 public:
  bool RequestAddItems(int32_t count) override;
  bool AllowDraggingOut() override { return false; }
  bool AllowDraggingItems() override { return false; }
  bool AllowArchivingItems() override { return false; }
  bool HandleAcceptDrag(NSPasteboard *pasteboard) override;
  // A drop has no place among the items, which follow what the dock shows:
  // no insertion index.
  int32_t HandleTrackDrag(CGPoint) override { return -1; }
  // The items stand for files that are not the dock's: a rebuild trashes
  // nothing (and so makes no data folder either).
  void HandleWillRemoveItem(TDockItemProtocol *item) override;

 protected:
  // A rebuild that keeps what did not change: the dock's items become one
  // per identity of the list, in its order. An item that an earlier rebuild
  // made for an identity still listed stays as it is; the others are made
  // (`make` with the index in the list; nullptr makes none), and the items
  // whose identity is no longer listed go. True when the items changed.
  bool RebuildItems(const std::vector<std::string> &identities,
                    const std::function<TDockItemProtocol *(size_t index)> &make);

 private:
  // What each item made by a rebuild stood for when it was made.
  std::unordered_map<const TDockItemProtocol *, std::string> identities_;
};
