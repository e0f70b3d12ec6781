// For tests alone, no part of the platform's interface: the colour panel's
// dialog, to be worked as the user works it.
#pragma once

#include <AppKit/NSColorPanel.h>

class NSColorPanelTestAccess {
 public:
  // The dialog's platform window (a QColorDialog *).
  static void *Dialog(const NSColorPanel *panel) { return panel->dialog_; }
};
