#pragma once

// The transfer that shows its window, the transfers' progress delay, their
// hook and their window's button, which their own code alone uses otherwise.

#include "Docks/UDropTransfer.h"

class TDropTransferTestAccess {
 public:
  // The transfer under way that shows its window, if any.
  static TDropTransfer *Shown() { return TDropTransfer::Shown(); }
  // Shown when the transfer still runs after this long.
  static constexpr double kProgressDelay = TDropTransfer::kProgressDelay;
  // Told on a transfer's thread after each file it copied, to hold a
  // transfer midway; none by default.
  static void SetItemHook(FSFileOperationItemProcPtr hook, void *info) {
    TDropTransfer::SetItemHookForTesting(hook, info);
  }
  static NSButton *GetStopButton(const TDropTransfer *transfer) { return transfer->stopButton_; }
};
