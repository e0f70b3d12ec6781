#pragma once

// How far the quick find window's last query got, which its own code alone
// reads otherwise.

#include "TQuickFindController.h"

class TQuickFindControllerTestAccess {
 public:
  // Whether the last query's first rows have taken the place of the rows before.
  static bool queryShown(const TQuickFindController *controller) { return controller->queryStarted_; }
  static size_t resultCount(const TQuickFindController *controller) { return controller->results_.size(); }
};
