// The shared workspace follows the window manager's root properties on a
// private X server: a client window whose _NET_WM_PID names a process
// becoming active posts one activation, which the dock re-posts once.
#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <csignal>
#include <sys/wait.h>

#include "ControllerFixture.h"
#include "WaitUntil.h"
#include "XServer.h"

namespace {

// Returns the atom for a name, created if the server does not know it yet (the 0 in the request),
// or 0 when no reply comes. The call waits for the server's answer. xcb allocates the reply with
// malloc and leaves it to the caller, hence free, which also accepts null.
xcb_atom_t WorkspaceAtom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : 0;
  free(reply);
  return atom;
}

class WorkspaceX11Test : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // Skipping returns from SetUp here, with the connection still null and the child at -1;
    // TearDown still runs and has to cope with both.
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb is missing";
    // Set before the test launches the controller, so that the code under test connects to the
    // private server and not to the user's display.
    setenv("DISPLAY", server.Display().c_str(), 1);
    c = xcb_connect(server.Display().c_str(), nullptr);
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // A process of its own that the window belongs to.
    child = fork();
    if (child == 0) {
      pause();
      _exit(0);
    }
  }
  void TearDown() override {
    // The check is more than tidiness: kill with -1, the value before the fork or after a failed
    // one, would signal every process the user may signal.
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (c) xcb_disconnect(c);
    unsetenv("DISPLAY");
    ControllerTest::TearDown();
  }

  // Replaces the whole property, as a window manager would. xcb only queues requests, so without
  // the flush the server might not see the change while the test waits for its effect.
  void SetRootWindows(xcb_atom_t property, const std::vector<xcb_window_t> &windows) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_WINDOW, 32, uint32_t(windows.size()),
                        windows.data());
    xcb_flush(c);
  }

  XServer server;
  xcb_connection_t *c = nullptr;
  xcb_window_t root = 0;
  pid_t child = -1;
};

TEST_F(WorkspaceX11Test, AClientBecomingActivePostsOneActivation) {
  Launch();
  controller->applicationDidFinishLaunching(nullptr);  // observes the workspace

  std::vector<pid_t> activated;
  std::vector<pid_t> launched;
  // The observers go with the lists they fill, also when an assertion ends
  // the test early.
  struct Observers {
    // The address of each list is also the identity under which its observer is registered below,
    // so it is all that removal needs.
    std::vector<pid_t> *lists[2];
    ~Observers() {
      for (auto *list : lists) NSNotificationCenter::defaultCenter()->removeObserver(list);
    }
  } observers{{&activated, &launched}};
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &activated,
      [&](NSNotification *n) {
        auto *app = static_cast<NSRunningApplication *>(n->userInfo()->objectForKey(NSWorkspaceApplicationKey));
        // A notification without an application is recorded as 0, so it still counts as an
        // activation and fails the comparison at the end.
        activated.push_back(app ? app->processIdentifier() : 0);
      },
      NSSTR("kNotificationDidActivateApplication"), nullptr);
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &launched,
      [&](NSNotification *n) {
        auto *app = static_cast<NSRunningApplication *>(n->userInfo()->objectForKey(NSWorkspaceApplicationKey));
        launched.push_back(app ? app->processIdentifier() : 0);
      },
      NSSTR("kNotificationDidLaunchApplication"), nullptr);

  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const uint32_t pid = uint32_t(child);
  // The pid is on the window before the window enters the client list, so whoever reacts to the
  // list can already read it. The window is never mapped; only its properties matter here.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, WorkspaceAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  SetRootWindows(WorkspaceAtom(c, "_NET_CLIENT_LIST"), {window});
  auto hasLaunched = [&](pid_t pid) { return std::count(launched.begin(), launched.end(), pid) > 0; };
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return hasLaunched(child); }, 5000));
  // Being listed makes the client known as launched but does not activate it; that takes the
  // active window property.
  EXPECT_TRUE(activated.empty());

  SetRootWindows(WorkspaceAtom(c, "_NET_ACTIVE_WINDOW"), {window});
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return !activated.empty(); }, 5000));
  // The same window stays active: no further activation. A second client
  // afterwards shows when the watcher has seen every change before it.
  SetRootWindows(WorkspaceAtom(c, "_NET_ACTIVE_WINDOW"), {window});
  SetRootWindows(WorkspaceAtom(c, "_NET_CLIENT_LIST"), {window});
  const xcb_window_t second = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, second, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  // The test's own pid differs from the child's, so a launch with it can only come from this
  // second window.
  const uint32_t self = uint32_t(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, second, WorkspaceAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &self);
  SetRootWindows(WorkspaceAtom(c, "_NET_CLIENT_LIST"), {window, second});
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return hasLaunched(getpid()); }, 5000)) << launched.size();
  // The child's window was in all three client lists that were set, yet it counts as launched
  // once.
  EXPECT_EQ(std::count(launched.begin(), launched.end(), child), 1);
  EXPECT_EQ(activated, std::vector<pid_t>({child}));
  EXPECT_EQ(NSWorkspace::sharedWorkspace()->frontmostApplication()->processIdentifier(), child);

  controller->applicationWillTerminate(nullptr);
}

}  // namespace
