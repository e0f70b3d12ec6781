#pragma once

// The dock window's input shape, which its own code alone brings up to date
// otherwise.

#include "Windows/TMainWindowController.h"

class TMainWindowControllerTestAccess {
 public:
  static void updateInputShape(TMainWindowController *controller) { controller->updateInputShape(); }
};
