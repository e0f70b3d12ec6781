/*
 * Sets up a clear, borderless window that listens for screen changes from construction on and,
 * while its keep-full-screen flag is set, answers each by resizing itself to the main screen.
 */
#include "NSTransparentWindow.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSScreen.h>
#include <Foundation/NSNotification.h>

NSTransparentWindow::NSTransparentWindow(NSRect contentRect)
    : NSTransparentWindow(contentRect, NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false) {
  setBackgroundColor(NSColor::clearColor());
  setOpaque(false);
  setHasShadow(false);
  setOverlay(true);
}

NSTransparentWindow::NSTransparentWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing,
                                         bool defer)
    : NSWindow(contentRect, style, backing, defer) {
  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
      this, &NSTransparentWindow::screenParametersChanged, NSApplicationDidChangeScreenParametersNotification, nullptr);
}

// Ends the registration made in the constructor, so that no later screen change is sent to a
// window that is gone.
NSTransparentWindow::~NSTransparentWindow() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

NSTransparentWindow *NSTransparentWindow::fullScreenWindow() {
  // The window starts with an empty frame; it takes the screen's size once
  // setKeepFullScreenAlways(true) is called.
  return static_cast<NSTransparentWindow *>((new NSTransparentWindow(NSZeroRect))->autorelease());
}

NSTransparentWindow *NSTransparentWindow::windowOfSize(NSSize size) {
  return static_cast<NSTransparentWindow *>(
      (new NSTransparentWindow(NSMakeRect(0, 0, size.width, size.height)))->autorelease());
}

// Passing false still orders the window front. It leaves the present frame alone and just stops
// later screen changes from resizing it.
void NSTransparentWindow::setKeepFullScreenAlways(bool flag) {
  orderFrontRegardless();
  keepFullScreenAlways_ = flag;
  if (flag) coverMainScreen();
}

void NSTransparentWindow::coverMainScreen() {
  if (NSScreen *screen = NSScreen::mainScreen()) setFrame(screen->frame(), true);
}

void NSTransparentWindow::screenParametersChanged(NSNotification *) {
  if (keepFullScreenAlways_) coverMainScreen();
}
