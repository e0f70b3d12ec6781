// For tests alone, no part of the platform's interface: an open panel that
// answers without showing its dialog.
#pragma once

#include <AppKit/NSOpenPanel.h>

#include <functional>

// Chooses with setChosenURLs and answers the response, in place of the user.
using NSOpenPanelResponder = std::function<NSModalResponse(NSOpenPanel *panel)>;
// While set, runModal asks the responder instead of showing the dialog.
void NSOpenPanelSetResponderForTesting(NSOpenPanelResponder responder);
