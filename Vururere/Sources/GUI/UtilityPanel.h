#pragma once

// A view controller shown in a small heads-up utility panel of its own: titled
// and closable, one level above a window, centred on the main screen. The
// panel's window controller keeps the view controller until the panel closes.

#include <functional>

class NSViewController;
class NSWindow;

// The panel, autoreleased. prepare runs once the view is in the panel, before it shows.
NSWindow *ShowInUtilityPanel(NSViewController *controller, const char *title, NSWindow *above,
                             const std::function<void()> &prepare = {});
