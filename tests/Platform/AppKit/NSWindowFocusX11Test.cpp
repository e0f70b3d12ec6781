// Two titled windows of one program on a bare X server (no window manager):
// the second made key keeps the keyboard. The X server reports focus changes
// after the requests that caused them, so a window that asked for the focus
// again whenever it was told it had it handed the focus back and forth with
// the other window for as long as both stood.

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSNotification.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "XProbe.h"
#include "XServer.h"

namespace {

TEST(WindowFocusX11, ChildRun) {
  if (!std::getenv("VARNEL_X11_FOCUS")) GTEST_SKIP() << "only in the child run";
  int becameKey = 0;
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &becameKey, [&](NSNotification *) { ++becameKey; }, NSWindowDidBecomeKeyNotification, nullptr);

  auto *first = new NSWindow(NSMakeRect(20, 20, 200, 150), NSWindowStyleMaskTitled);
  auto *second = new NSWindow(NSMakeRect(260, 20, 200, 150), NSWindowStyleMaskTitled);
  first->setReleasedWhenClosed(false);
  second->setReleasedWhenClosed(false);
  first->makeKeyAndOrderFront(nullptr);
  second->makeKeyAndOrderFront(nullptr);

  // Let the server's focus reports of both requests arrive and be answered.
  ServeUntil([] { return false; }, 1500);
  EXPECT_EQ(NSApp->keyWindow(), second);
  EXPECT_LE(becameKey, 4) << "the key window changed " << becameKey << " times";
  const int settled = becameKey;
  ServeUntil([] { return false; }, 500);
  EXPECT_EQ(becameKey, settled) << "the key window still changes while nothing happens";

  NSNotificationCenter::defaultCenter()->removeObserver(&becameKey);
  first->close();
  second->close();
  first->release();
  second->release();
  std::puts("focus child done");
  std::fflush(stdout);
}

TEST(WindowFocusX11, TwoWindowsOnABareServerSettleOnTheLastMadeKey) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_FOCUS", "WindowFocusX11.ChildRun");
  EXPECT_NE(out.find("focus child done"), std::string::npos) << out;
}

}  // namespace
