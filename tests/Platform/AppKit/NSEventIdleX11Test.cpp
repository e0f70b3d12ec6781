// The session's idle time on a private X server: it is the server's own count,
// so input that reaches any client (here XTest input on the root window, which
// no window of ours sees) starts it again; a server without the screen-saver
// extension leaves only the program's own input, which a warning line says
// once. Qt's platform is chosen once per process, so the reading happens in a
// child run of this executable on the xcb platform.

#include <AppKit/NSEvent.h>
#include <Foundation/NSAutoreleasePool.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <string>

#include "XProbe.h"
#include "XServer.h"

namespace idle_x11 {

// The server's idle count in seconds, read over the test's own connection.
double ServerIdle(xcb_connection_t *c, xcb_window_t root) {
  xcb_screensaver_query_info_reply_t *info =
      xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr);
  const double idle = info ? info->ms_since_user_input / 1000.0 : -1;
  free(info);
  return idle;
}

// The child run: rests until the idle time has passed a second, moves the
// pointer through XTest and reads it again.
TEST(NSEventIdleX11, ChildRun) {
  const bool serverCounts = std::getenv("VARNEL_X11_IDLE_SERVER");
  if (!serverCounts && !std::getenv("VARNEL_X11_IDLE_OWN")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

  QDeadlineTimer deadline(15000);
  while (NSEvent::timeSinceLastInputEvent() < 1.0 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  const double rested = NSEvent::timeSinceLastInputEvent();
  ASSERT_GE(rested, 1.0);
  if (serverCounts) {
    EXPECT_NEAR(rested, ServerIdle(c, root), 0.5) << "the server's own count";
  }

  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 20, 30, 0);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const double moved = NSEvent::timeSinceLastInputEvent();
  if (serverCounts) {
    EXPECT_LT(moved, 0.5) << "input to the session starts the count again";
    EXPECT_LT(moved, rested);
  } else {
    EXPECT_GE(moved, rested) << "only the program's own input counts";
  }
  xcb_disconnect(c);
}

const char kWarning[] = "Warning: the X server does not report the session's idle time";

size_t Count(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(NSEventIdleX11, FollowsTheServersCountOfTheWholeSession) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_IDLE_SERVER", "NSEventIdleX11.ChildRun");
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_EQ(Count(out, kWarning), 0u) << out;
}

TEST(NSEventIdleX11, WithoutTheExtensionCountsOwnInputAndSaysSoOnce) {
  XServer server("640x480x24", {"-extension", "MIT-SCREEN-SAVER"});
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_IDLE_OWN", "NSEventIdleX11.ChildRun");
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_EQ(Count(out, std::string(kWarning) + " (no MIT-SCREEN-SAVER extension)"), 1u) << out;
}

}  // namespace idle_x11
