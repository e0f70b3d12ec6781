// "Quit" on an application asks it to close its windows, as their close
// buttons would, so that it can ask to save its documents: many programs end
// on SIGTERM without asking. Through the window manager where one runs, to
// the window itself where none does; a program without a window gets
// SIGTERM, and none gets SIGKILL.
#include <Carbon/Processes.h>
#include <Foundation/NSAutoreleasePool.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "TestFolder.h"
#include "XDesktop.h"
#include "XServer.h"

namespace {

std::vector<uint32_t> Property(xcb_connection_t *c, xcb_window_t window, const char *name, xcb_atom_t type) {
  xcb_intern_atom_reply_t *atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  std::vector<uint32_t> values;
  if (!atom) return values;
  xcb_get_property_reply_t *reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, type, 0, 4096), nullptr);
  free(atom);
  if (reply && reply->format == 32) {
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  free(reply);
  return values;
}

// Whether a window of the process is listed by the window manager (managed)
// or stands among the root's children (unmanaged).
bool ShowsWindow(const std::string &display, pid_t pid, bool managed) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  bool found = false;
  if (!xcb_connection_has_error(c)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<uint32_t> windows;
    if (managed) {
      windows = Property(c, root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    } else if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
      const xcb_window_t *children = xcb_query_tree_children(tree);
      windows.assign(children, children + xcb_query_tree_children_length(tree));
      free(tree);
    }
    for (uint32_t window : windows) {
      const auto owner = Property(c, window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
      found = found || (!owner.empty() && pid_t(owner[0]) == pid);
    }
  }
  xcb_disconnect(c);
  return found;
}

// Points this process's window lookups at the display while it lives.
class DisplayForThisProcess {
 public:
  explicit DisplayForThisProcess(const std::string &display) {
    if (const char *old = getenv("DISPLAY")) saved_ = old, had_ = true;
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~DisplayForThisProcess() {
    if (had_) setenv("DISPLAY", saved_.c_str(), 1);
    else unsetenv("DISPLAY");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

void QuitAndExpect(const std::string &display, bool managed) {
  NSAutoreleasePool pool;
  const std::string home = testsupport::MakeScratchFolder("quit");
  chmod(home.c_str(), 0700);  // it is the runtime folder too
  const std::vector<std::string> environment = {"DISPLAY=" + display, "HOME=" + home, "PATH=/usr/bin:/bin",
                                                "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + home};
  DisplayForThisProcess here(display);

  testsupport::Child window({TEST_WINDOW_PATH}, environment);
  ASSERT_TRUE(window.WaitForOutput("ready")) << window.Output();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ShowsWindow(display, window.Pid(), managed); }, 10000));
  ProcessSerialNumber process;
  ASSERT_EQ(GetProcessForPID(window.Pid(), &process), noErr);
  EXPECT_EQ(QuitProcessPolitely(&process), noErr);
  EXPECT_TRUE(window.WaitForOutput("close request")) << window.Output();
  EXPECT_EQ(window.WaitWithin(10000), 0) << "it ended by itself, not by a signal: " << window.Output();

  // No window: the signal, which this one answers by ending on its own.
  testsupport::Child windowless(
      {"/bin/sh", "-c", "trap 'echo SIGTERM; exit 0' TERM; echo ready; while :; do sleep 0.05; done"}, environment);
  ASSERT_TRUE(windowless.WaitForOutput("ready")) << windowless.Output();
  ASSERT_EQ(GetProcessForPID(windowless.Pid(), &process), noErr);
  EXPECT_EQ(QuitProcessPolitely(&process), noErr);
  EXPECT_TRUE(windowless.WaitForOutput("SIGTERM")) << windowless.Output();
  EXPECT_EQ(windowless.WaitWithin(10000), 0) << windowless.Output();
}

TEST(ApplicationQuitEndToEnd, AWindowManagerClosesTheWindowsOfTheApplication) {
  XDesktop desktop(false);
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  QuitAndExpect(desktop.Display(), true);
}

TEST(ApplicationQuitEndToEnd, WithoutAWindowManagerTheWindowsAreAskedThemselves) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  QuitAndExpect(server.Display(), false);
}

}  // namespace
