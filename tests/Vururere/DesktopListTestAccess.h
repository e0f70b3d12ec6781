#pragma once

// The desktop list's save and preparation state, which its own code alone
// reads otherwise.

#include "DesktopList.h"

class TDesktopListTestAccess {
 public:
  // A write of the list is under way on the worker.
  static bool isSaving(const TDesktopList *list) { return list->savingDesktops_; }
  // A change waits for the next write.
  static bool isDataDirty(const TDesktopList *list) { return list->dataDirty_; }
  // The pictures of the desktops kept loaded but not shown are still being made.
  static bool isPreparingDesktops(const TDesktopList *list) { return list->prepareTimer_ != nullptr; }
};
