/*
 * Wraps a view controller's view in a panel of the view's own size, places it in the middle of the
 * main screen's visible area and shows it. The view is asked for first, because its bounds set
 * both the panel's size and its position.
 */
#include "UtilityPanel.h"

#include <AppKit/NSScreen.h>
#include <AppKit/NSView.h>
#include <AppKit/NSViewController.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSString.h>

#include <cmath>

#include "NSManagedWindowController.h"

NSWindow *ShowInUtilityPanel(NSViewController *controller, const char *title, NSWindow *above,
                             const std::function<void()> &prepare) {
  if (!controller) return nullptr;
  const NSRect bounds = controller->view()->bounds();
  auto *panel = new NSWindow(bounds,
                             NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskUtilityWindow |
                                 NSWindowStyleMaskHUDWindow,
                             NSBackingStoreBuffered, false);
  panel->autorelease();
  // As panels do, it goes when the user goes to another program: it does
  // not keep the desktop's popover standing behind that program's window.
  panel->setHidesOnDeactivate(true);
  panel->setTitle(NSString::stringWithUTF8String(title));
  // Without a window to stand above, the panel goes one level over normal windows.
  panel->setLevel((above ? above->level() : NSNormalWindowLevel) + 1);
  if (NSScreen *screen = NSScreen::mainScreen()) {
    const NSRect visible = screen->visibleFrame();
    // Truncation keeps the origin on whole points: a middle of 640.5 and a width of 300 give 490.
    panel->setFrameOrigin(NSMakePoint(std::trunc(NSMidX(visible) - bounds.size.width / 2),
                                      std::trunc(NSMidY(visible) - bounds.size.height / 2)));
  }
  auto *windowController = new NSManagedWindowController(panel, controller);
  if (prepare) prepare();
  windowController->showWindow(nullptr);
  return panel;
}
