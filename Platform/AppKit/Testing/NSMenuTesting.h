// For tests alone, no part of the platform's interface: context menus
// answered without showing them.
#pragma once

#include <AppKit/NSMenu.h>

#include <functional>

// While set, context menus go to the handler instead of showing (it may
// choose an item with performAction); the menu has closed when it returns.
using NSMenuPopUpHandler = std::function<void(NSMenu *menu, NSView *view)>;
void NSMenuSetPopUpHandler(NSMenuPopUpHandler handler);
