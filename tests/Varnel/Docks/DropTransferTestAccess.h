#pragma once

// The transfers under way, the one that shows its window, their progress
// delay, their hook and their window's button, which their own code alone
// uses otherwise: for the tests and the benches that drop files.

#include <CoreServices/Testing/FSFileOperationTesting.h>

#include "Docks/UDropTransfer.h"

class TDropTransferTestAccess {
 public:
  // The transfers under way.
  static size_t Running() { return TDropTransfer::RunningCount(); }
  // The transfer under way that shows its window, if any.
  static TDropTransfer *Shown() { return TDropTransfer::Shown(); }
  // Shown when the transfer still runs after this long.
  static constexpr double kProgressDelay = TDropTransfer::kProgressDelay;
  // Told on a transfer's thread after each file it copied, to hold a
  // transfer midway; none by default.
  static void SetItemHook(FSFileOperationItemProcPtr hook, void *info) {
    FSFileOperationSetItemHookForTesting(hook, info);
  }
  static NSButton *GetStopButton(const TDropTransfer *transfer) { return transfer->stopButton_; }
};
