// For tests alone, no part of the utilities' interface: how an alert is
// answered.
#pragma once

#include <AppKit/NSApplication.h>

#include <functional>

class NSAlert;

namespace SandboxUtilities {

// runModal unless replaced; an empty function restores it.
void SetAlertRunner(std::function<NSModalResponse(NSAlert *)> runner);

}  // namespace SandboxUtilities
