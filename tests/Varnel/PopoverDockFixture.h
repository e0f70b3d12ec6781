#pragma once

// The dock scene of DockFixture.h on a host whose view lies in a real
// window, so that popovers shown beside a dock's items can show; with a
// bottom dock of item size 32 made for the test.

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSRunLoop.h>

#include "DockFixture.h"
#include "DockTestSupport.h"
#include "TPreferencesUnit.h"
#include "DockSupport/UScreen.h"

namespace popoverdock {

using docktest::WindowHost;

class PopoverDockTest : public docktest::DockTest {
 protected:
  void SetUp() override {
    DockTest::SetUp();
    layer->Release();
    canvas->Release();
    canvas = TSpriteCanvas::Create(&windowHost, 0);
    canvas->MakeKey();
    layer = TSpriteLayer::Create();
    canvas->AppendLayer(layer);
    dock = MakeDock(3, 0, "Popovers");
    // Popovers show and close at once, without a fade on the virtual clock.
    animationsWereOff = TScreen::Preferences()->GetBooleanValue("disableDockAnimations");
    TScreen::Preferences()->SetBooleanValue("disableDockAnimations", true);
  }
  void TearDown() override {
    CloseOtherWindows();
    Pass();
    TScreen::Preferences()->SetBooleanValue("disableDockAnimations", animationsWereOff);
    DockTest::TearDown();
  }
  // Three turns of the run loop, each draining what it autoreleased.
  static void Pass() {
    for (int i = 0; i < 3; ++i) {
      NSAutoreleasePool turn;
      NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
    }
  }
  // The visible windows other than the host's: the popovers shown.
  std::vector<NSWindow *> OtherWindows() {
    std::vector<NSWindow *> windows;
    for (NSObject *object : *NSApplication::sharedApplication()->windows())
      if (auto *window = object->as<NSWindow>(); window && window != windowHost.window && window->isVisible())
        windows.push_back(window);
    return windows;
  }
  // A popover is closed as Escape closes it, through the popover: closing
  // only its window would leave the popover shown, with its controller, to
  // close when a later test turns the loop (a rename popover then renames a
  // file that has gone since, and its alert waits for an answer forever).
  void CloseOtherWindows() {
    // Looked for again after each: a popover closes those shown from it.
    for (std::vector<NSWindow *> left = OtherWindows(); !left.empty(); left = OtherWindows()) {
      NSWindow *window = left.front();
      NSAutoreleasePool turn;  // the closed popover goes with it
      NSApplication::sharedApplication()->sendEvent(NSEvent::keyEventWithType(
          NSEventTypeKeyDown, NSZeroPoint, 0, 0, window->windowNumber(), nullptr, NSSTR("\x1b"), NSSTR("\x1b"),
          false, kEscapeKeyCode));
      if (window->isVisible()) window->close();
    }
    Pass();
  }

  WindowHost windowHost;
  TDock *dock = nullptr;
  bool animationsWereOff = false;
};

}  // namespace popoverdock
