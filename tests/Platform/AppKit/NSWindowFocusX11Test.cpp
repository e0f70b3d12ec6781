// Key status on a real X server, with and without a window manager.
// - Two titled windows of one program on a bare server: the second made key
//   keeps the keyboard. The X server reports focus changes after the requests
//   that caused them, so a window that asked for the focus again whenever it
//   was told it had it handed the focus back and forth with the other window
//   for as long as both stood.
// - A key window that becomes (and stops being) the child of another while it
//   is shown keeps the keyboard: the new hints must not unmap and map it.
// - Closing or hiding the key window hands the keyboard to the window of the
//   program that had it before.

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSNotification.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <string>

#include "XProbe.h"
#include "XServer.h"
#include "XTestInput.h"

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

// A borderless window that takes the keyboard, as popups and panels do.
class KeyPanel : public NSWindow {
 public:
  explicit KeyPanel(NSRect frame) : NSWindow(frame, NSWindowStyleMaskBorderless) {}
  bool canBecomeKeyWindow() const override { return true; }
};

QWindow *HandleOf(NSWindow *window) { return static_cast<QWidget *>(window->platformWidget())->windowHandle(); }

bool IsFocused(NSWindow *window) {
  QWindow *handle = HandleOf(window);
  return handle && QGuiApplication::focusWindow() == handle && NSApp->keyWindow() == window;
}

// Counts a window's losses of key status.
struct ResignCounter {
  int count = 0;
  explicit ResignCounter(NSWindow *window) {
    NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
        this, [this](NSNotification *) { ++count; }, NSWindowDidResignKeyNotification, window);
  }
  ~ResignCounter() { NSNotificationCenter::defaultCenter()->removeObserver(this); }
};

TEST(WindowFocusX11, HandOverChildRun) {
  if (!std::getenv("VARNEL_X11_HANDOVER")) GTEST_SKIP() << "only in the child run";
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  const CGFloat screenTop = NSMaxY(NSScreen::mainScreen()->frame());
  auto *parent = new NSWindow(NSMakeRect(40, 200, 240, 180), NSWindowStyleMaskTitled);
  auto *other = new NSWindow(NSMakeRect(360, 200, 200, 150), NSWindowStyleMaskTitled);
  parent->setReleasedWhenClosed(false);
  other->setReleasedWhenClosed(false);
  other->makeKeyAndOrderFront(nullptr);
  parent->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(ServeUntil([&] { return IsFocused(parent); }, 5000));
  // The user clicks into the parent, then a panel opens and takes the
  // keyboard, as a popup shown from a click does.
  testsupport::XTestInput input;
  input.moveTo(QPoint(120, int(screenTop - 300)));
  input.button(true);
  input.button(false);
  ServeUntil([] { return false; }, 200);
  auto *panel = new KeyPanel(NSMakeRect(300, 60, 160, 100));
  panel->setReleasedWhenClosed(false);
  panel->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(ServeUntil([&] { return IsFocused(panel); }, 5000));
  {
    ResignCounter resigned(panel);
    parent->addChildWindow(panel, NSWindowAbove);
    ServeUntil([] { return false; }, 800);
    EXPECT_EQ(resigned.count, 0) << "becoming a child took the keyboard from the panel";
    EXPECT_TRUE(IsFocused(panel));
    EXPECT_TRUE(panel->isVisible());
    parent->removeChildWindow(panel);
    ServeUntil([] { return false; }, 800);
    EXPECT_EQ(resigned.count, 0) << "leaving its parent took the keyboard from the panel";
    EXPECT_TRUE(IsFocused(panel));
  }

  // The panel goes: the parent had the keyboard before it.
  parent->addChildWindow(panel, NSWindowAbove);
  panel->orderOut(nullptr);
  EXPECT_TRUE(ServeUntil([&] { return IsFocused(parent); }, 5000)) << "key window " << NSApp->keyWindow();
  // The other window was key before the parent: it takes over when the
  // parent closes, and keeps it.
  other->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(ServeUntil([&] { return IsFocused(other); }, 5000));
  parent->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(ServeUntil([&] { return IsFocused(parent); }, 5000));
  parent->close();
  EXPECT_TRUE(ServeUntil([&] { return IsFocused(other); }, 5000)) << "key window " << NSApp->keyWindow();
  ServeUntil([] { return false; }, 500);
  EXPECT_TRUE(IsFocused(other));
  // The last window gone: nothing of the program is key.
  other->close();
  EXPECT_EQ(NSApp->keyWindow(), nullptr);

  panel->release();
  parent->release();
  other->release();
  std::puts("hand-over child done");
  std::fflush(stdout);
}

TEST(WindowFocusX11, KeyStatusStaysAndIsHandedBackUnderAWindowManager) {
  RunSceneOnDesktop(false, "VARNEL_X11_HANDOVER", "WindowFocusX11.HandOverChildRun", "hand-over child done");
}

TEST(WindowFocusX11, KeyStatusStaysAndIsHandedBackOnABareServer) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_HANDOVER", "WindowFocusX11.HandOverChildRun");
  EXPECT_NE(out.find("hand-over child done"), std::string::npos) << out;
}

TEST(WindowFocusX11, TwoWindowsOnABareServerSettleOnTheLastMadeKey) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_FOCUS", "WindowFocusX11.ChildRun");
  EXPECT_NE(out.find("focus child done"), std::string::npos) << out;
}

}  // namespace
