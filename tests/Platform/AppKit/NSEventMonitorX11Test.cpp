// Global pointer events on a private X server: XTest presses, drags and
// releases; the monitor hears them through XInput 2 raw events, also while
// another client holds the pointer grabbed, and motion without a held left
// button wakes nothing. A click in a window of the program's own, on a
// desktop, is never heard as one elsewhere.
#include <gtest/gtest.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSEventMonitor.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSAutoreleasePool.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "WaitUntil.h"
#include "XProbe.h"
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

// What the watcher had not read when its last monitor went happened before
// any monitor that comes later (a popover shown on the press that closed the
// one before): that monitor hears none of it, however late it is read.
TEST_F(NSEventMonitorX11, AMonitorAddedAfterAClickHearsNothingOfIt) {
  auto click = [&](int x) {
    move(x, 100);
    button(XCB_BUTTON_PRESS, 1);
    button(XCB_BUTTON_RELEASE, 1);
    xcb_flush(input);
  };
  std::vector<std::string> heardLater;
  NSObject *later = nullptr;
  bool armed = false;
  int ups = 0;
  NSEventRemoveMonitor(monitor);
  // Once armed, the next press it hears past those first clicks ends it, and
  // another monitor comes.
  monitor = NSEventAddGlobalMonitorForEventsMatchingMask(NSEventMaskAny, [&](NSEvent *event) {
    if (event->type() == NSEventTypeLeftMouseUp) ++ups;
    if (!armed || later || event->locationInWindow().x < 150) return;
    NSEventRemoveMonitor(monitor);
    monitor = nullptr;
    later = NSEventAddGlobalMonitorForEventsMatchingMask(NSEventMaskAny, [&](NSEvent *heard) {
      heardLater.push_back(std::string(Name(heard->type())) + " at " + std::to_string(int(heard->locationInWindow().x)));
    });
  });
  // Clicks until one is heard: the watcher reads the buttons.
  QDeadlineTimer reading(5000);
  while (ups == 0 && !reading.hasExpired()) {
    click(100);
    testsupport::ServeEventsUntil([&] { return ups > 0; }, 200);
  }
  ASSERT_GT(ups, 0) << "the watcher hears no clicks";
  armed = true;
  // Two clicks, both made before the watcher reads the first.
  click(150);
  click(200);
  free(xcb_get_input_focus_reply(input, xcb_get_input_focus(input), nullptr));
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return later != nullptr; }, 5000));
  // Clicks after it are heard, once the new watcher reads the buttons.
  QDeadlineTimer deadline(5000);
  while (std::find(heardLater.begin(), heardLater.end(), "up at 250") == heardLater.end() && !deadline.hasExpired()) {
    click(250);
    testsupport::ServeEventsUntil([&] { return !heardLater.empty(); }, 200);
  }
  ASSERT_FALSE(heardLater.empty());
  for (const std::string &heard : heardLater) EXPECT_NE(heard.find(" at 250"), std::string::npos) << heard;
  NSEventRemoveMonitor(later);
}

}  // namespace

namespace {

bool Exposed(NSWindow *window) {
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  return handle && handle->isExposed();
}

// Serves the toolkit's events but not the global watcher's (a socket of its
// own) until the condition holds: the toolkit reads what the server sent
// before the watcher does, as on a busy machine. The child runs on the
// toolkit's plain dispatcher, which leaves socket notifiers out when asked.
bool ServeToolkitOnlyUntil(const std::function<bool()> &done) {
  QDeadlineTimer deadline(10000);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers, 20);
  return done();
}

}  // namespace

// A click in a window of this program is its own, however late the global
// watcher reads it: by then the toolkit may have read the press and the
// release, and the pointer has left the window (as a drag's picture stands
// under it, which takes no clicks). Only a click elsewhere reaches the global
// monitor.
TEST(GlobalPointerX11, OwnClicksChildRun) {
  if (!std::getenv("VARNEL_X11_OWN_CLICKS")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  NSWindow *window = new NSWindow(NSMakeRect(100, 180, 240, 160), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  window->orderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return Exposed(window); }));
  std::vector<std::string> global;
  bool markerHeard = false;  // the release of a click at x 600, on the bare root
  int ownReleases = 0;
  NSObject *globalMonitor = NSEventAddGlobalMonitorForEventsMatchingMask(NSEventMaskAny, [&](NSEvent *event) {
    global.push_back(Name(event->type()));
    markerHeard = event->type() == NSEventTypeLeftMouseUp && event->locationInWindow().x == 600;
  });
  NSObject *localMonitor = NSEventAddLocalMonitorForEventsMatchingMask(
      NSEventMaskFromType(NSEventTypeLeftMouseUp), [&](NSEvent *event) {
        ++ownReleases;
        return event;
      });
  XProbe probe;
  const auto [left, top] = probe.RootOrigin(xcb_window_t(window->platformWindowID()));
  const int inX = left + 120, inY = top + 80;
  struct Case {
    const char *what;
    std::vector<std::pair<int, int>> heldPath;  // where the pointer goes with the button down
    std::pair<int, int> after;                  // and where once it is up
  };
  const Case cases[] = {
      {"a click, the pointer gone before the watcher looks", {}, {600, 400}},
      {"a drag inside the window, the pointer gone before the watcher looks", {{inX + 60, inY + 40}}, {600, 400}},
  };
  for (const Case &c : cases) {
    const int before = ownReleases;
    ASSERT_TRUE(probe.MoveTo(inX, inY));
    ASSERT_TRUE(probe.Hold(1, true));
    for (const auto &[x, y] : c.heldPath) ASSERT_TRUE(probe.MoveTo(x, y));
    ASSERT_TRUE(probe.Hold(1, false));
    ASSERT_TRUE(probe.MoveTo(c.after.first, c.after.second));
    ASSERT_TRUE(ServeToolkitOnlyUntil([&] { return ownReleases > before; })) << c.what << ": the window had no click";
    // A click on the bare root shows that everything before was served. It
    // is held back 20 ms, so that its server time is none of the window's.
    xcb_connection_t *input = probe.Connection();
    xcb_test_fake_input(input, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, probe.Root(), 600, 40, 0);
    xcb_test_fake_input(input, XCB_BUTTON_PRESS, 1, 20, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(input, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(input);
    EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return markerHeard; }, 10000)) << c.what;
    EXPECT_EQ(global, std::vector<std::string>({"down", "up"})) << c.what;
    global.clear();
    markerHeard = false;
  }
  NSEventRemoveMonitor(localMonitor);
  NSEventRemoveMonitor(globalMonitor);
  window->close();
  window->release();
  printf("own clicks child done\n");
}

TEST(GlobalPointerX11, ClicksAndDragsInOurWindowsStayOurs) {
  setenv("QT_NO_GLIB", "1", 1);
  RunSceneOnDesktop(false, "VARNEL_X11_OWN_CLICKS", "GlobalPointerX11.OwnClicksChildRun", "own clicks child done");
  unsetenv("QT_NO_GLIB");
}
