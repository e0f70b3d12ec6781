#pragma once

// The stage of the popup tests: on the virtual clock, a borderless window
// over the usable screen (the visible frame less 8 points all round) whose
// content view is the popups' target view; a popup still shown at the end
// is closed at once.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include "UPopupWindow.h"

class PopupHostTest : public ::testing::Test {
 public:
  static NSRect Usable() { return NSInsetRect(NSScreen::mainScreen()->visibleFrame(), 8, 8); }

 protected:
  void SetUp() override {
    CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
    CFClockSetVirtual(true);
    NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
    const NSRect s = Usable();
    parent = new NSWindow(s, NSWindowStyleMaskBorderless);
    parent->setReleasedWhenClosed(false);
    host = new NSView(NSMakeRect(0, 0, s.size.width, s.size.height));
    parent->setContentView(host);
    parent->orderFront(nullptr);
  }
  void TearDown() override {
    if (NSPopupWindow *popup = NSPopupWindow::sharedController()) {
      if (popup->isVisible()) popup->closeWithDuration(0);
    }
    { NSAutoreleasePool drain; }
    host->release();
    parent->close();
    parent->release();
    CFClockSetVirtual(false);
    CFBundleSetMainBundlePath(nullptr);
  }

  NSWindow *parent = nullptr;
  NSView *host = nullptr;
};
