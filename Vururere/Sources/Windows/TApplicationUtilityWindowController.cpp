/*
 * Keeps a window at the utility level while the application is active and at the normal level
 * while it isn't, and offers helpers for centering and labels. The constructor makes the
 * controller the window's delegate, loadWindow registers for the activation notices, and the
 * destructor undoes both.
 */
#include "TApplicationUtilityWindowController.h"

#include <AppKit/CGWindowList.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSTextField.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSNotification.h>

#include <cstdio>

#include "NSFormRows.h"

TApplicationUtilityWindowController::TApplicationUtilityWindowController(NSWindow *window)
    : NSWindowController(window) {
  window->setDelegate(this);
}

// Without this the notification center or the window could still call a destroyed controller.
TApplicationUtilityWindowController::~TApplicationUtilityWindowController() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (window()) window()->setDelegate(nullptr);
}

void TApplicationUtilityWindowController::loadWindow() {
  diagnostics::Trace("load window");
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->addObserverSelectorNameObject(this, &TApplicationUtilityWindowController::applicationWillBecomeActive,
                                        NSApplicationWillBecomeActiveNotification, nullptr);
  center->addObserverSelectorNameObject(this, &TApplicationUtilityWindowController::applicationWillResignActive,
                                        NSApplicationWillResignActiveNotification, nullptr);
  // Set at once, since the notices only tell of later changes.
  window()->setLevel(CGWindowLevelForKey(kCGUtilityWindowLevelKey));
}

void TApplicationUtilityWindowController::applicationWillBecomeActive(NSNotification *) {
  if (window()) window()->setLevel(CGWindowLevelForKey(kCGUtilityWindowLevelKey));
}

void TApplicationUtilityWindowController::applicationWillResignActive(NSNotification *) {
  if (window()) window()->setLevel(CGWindowLevelForKey(kCGNormalWindowLevelKey));
}

void TApplicationUtilityWindowController::centerWindow() {
  NSScreen *screen = NSScreen::mainScreen();
  if (!screen || !window()) return;
  // The visible frame leaves out the menu bar and the Dock, and its origin need not be zero. At
  // origin 0 and width 1440, a window 400 wide lands at x = 520.
  const NSRect visible = screen->visibleFrame();
  const NSRect frame = window()->frame();
  window()->setFrameOrigin(NSMakePoint(visible.origin.x + (visible.size.width - frame.size.width) / 2,
                                       visible.origin.y + (visible.size.height - frame.size.height) / 2));
}

NSTextField *TApplicationUtilityWindowController::addLabel(NSRect frame, const NSString *text) {
  NSTextField *field = NSFormRows::Label("");
  field->setFrame(frame);
  // Null text leaves the label empty.
  if (text) field->setStringValue(text);
  return addView(field);
}
