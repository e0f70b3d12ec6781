#pragma once

// A view controller shown in a small heads-up utility panel of its own: titled
// and closable, one level above a window, centred on the main screen. The
// panel's window controller keeps the view controller until the panel closes.

class NSViewController;
class NSWindow;

// The panel, autoreleased.
NSWindow *ShowInUtilityPanel(NSViewController *controller, const char *title, NSWindow *above);
