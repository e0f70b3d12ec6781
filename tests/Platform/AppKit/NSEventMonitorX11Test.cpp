// Global pointer events on a private X server: XTest presses, drags and
// releases; the monitor hears them through XInput 2 raw events, also while
// another client holds the pointer grabbed, and motion without a held left
// button wakes nothing.
#include <gtest/gtest.h>

#include <AppKit/NSEventMonitor.h>
#include <Foundation/NSAutoreleasePool.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "WaitUntil.h"
#include "XServer.h"

namespace {

const char *Name(NSEventType type) {
  switch (type) {
    case NSEventTypeLeftMouseDown: return "down";
    case NSEventTypeLeftMouseUp: return "up";
    case NSEventTypeLeftMouseDragged: return "dragged";
    case NSEventTypeMouseMoved: return "moved";
    case NSEventTypeRightMouseDown: return "right down";
    case NSEventTypeRightMouseUp: return "right up";
    default: return "other";
  }
}

// A global monitor that notes what it hears, on a private X server, and an
// input connection of the test's own.
class NSEventMonitorX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb is missing";
    setenv("DISPLAY", server.Display().c_str(), 1);
    monitor = NSEventAddGlobalMonitorForEventsMatchingMask(
        NSEventMaskAny, [this](NSEvent *event) { seen.push_back(Name(event->type())); });
    input = xcb_connect(server.Display().c_str(), nullptr);
    root = xcb_setup_roots_iterator(xcb_get_setup(input)).data->root;
  }
  void TearDown() override {
    if (input) xcb_disconnect(input);
    if (monitor) NSEventRemoveMonitor(monitor);
    unsetenv("DISPLAY");
  }
  void move(int x, int y) {
    xcb_test_fake_input(input, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
  }
  void button(uint8_t type, uint8_t which) { xcb_test_fake_input(input, type, which, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0); }

  XServer server;
  NSAutoreleasePool pool;
  std::vector<std::string> seen;
  NSObject *monitor = nullptr;
  xcb_connection_t *input = nullptr;
  xcb_window_t root = 0;
};

TEST_F(NSEventMonitorX11, RawButtonsAndDragsReachTheGlobalMonitor) {
  // Motion alone: not even selected.
  move(100, 100);
  move(120, 110);
  button(XCB_BUTTON_PRESS, 1);
  xcb_flush(input);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return !seen.empty(); }, 5000));
  // Motion is selected once the press has been seen, so the drag goes on
  // until the monitor hears it, as a user's drag does.
  auto dragged = [&] { return seen.size() >= 2; };
  QDeadlineTimer deadline(5000);
  for (int x = 150; !dragged() && !deadline.hasExpired(); ++x) {
    move(x, 120);
    xcb_flush(input);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  ASSERT_TRUE(dragged());
  button(XCB_BUTTON_RELEASE, 1);
  // After the release motion is deselected again: this move goes unheard,
  // and the right click after it shows that everything before was served.
  move(300, 200);
  button(XCB_BUTTON_PRESS, 3);
  button(XCB_BUTTON_RELEASE, 3);
  xcb_flush(input);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !seen.empty() && seen.back() == "right up"; }, 5000));

  // One drag may be heard as several steps.
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  std::string all;
  for (const auto &s : seen) all += s + ", ";
  EXPECT_EQ(seen, std::vector<std::string>({"down", "dragged", "up", "right down", "right up"})) << all;
}

// A click while another client has the pointer grabbed (as a toolkit does
// between the press and the release of a click in its window) is heard whole:
// a release lost there would leave the button held, and the next click would
// be heard as no press at all.
TEST_F(NSEventMonitorX11, ClicksDuringAnotherClientsGrabAreHeardWhole) {
  auto click = [&](int x) {
    move(x, 100);
    button(XCB_BUTTON_PRESS, 1);
    button(XCB_BUTTON_RELEASE, 1);
    xcb_flush(input);
  };
  xcb_grab_pointer_reply_t *grab = xcb_grab_pointer_reply(
      input,
      xcb_grab_pointer(input, 0, root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
  free(grab);
  click(100);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return seen.size() >= 2; }, 5000));
  xcb_ungrab_pointer(input, XCB_CURRENT_TIME);
  click(200);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return seen.size() >= 4; }, 5000));
  EXPECT_EQ(seen, std::vector<std::string>({"down", "up", "down", "up"}));
}

}  // namespace
