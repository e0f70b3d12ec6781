// The built bundle end to end, on a private X server and a private session
// bus, in a HOME of its own. With the first-run question answered earlier: it
// starts, takes a "dump" request from a second invocation, which hands it over
// and exits 0, refuses malformed ones, and ends with status 0 on SIGTERM with
// its domain at version 7. On a first start, SIGTERM ends it while the
// login question waits for its answer.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "TestFolder.h"
#include "WaitUntil.h"
#include "XScreenshot.h"
#include "XServer.h"

namespace fs = std::filesystem;

namespace {

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// A modal window (an alert waiting for its answer) is on screen.
bool ModalWindowShows(const std::string &display) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return false;
  }
  const xcb_atom_t state = Atom(c, "_NET_WM_STATE"), modal = Atom(c, "_NET_WM_STATE_MODAL");
  bool found = false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      xcb_get_window_attributes_reply_t *attributes =
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
      const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attributes);
      if (!viewable) continue;
      xcb_get_property_reply_t *states =
          xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], state, XCB_ATOM_ATOM, 0, 32), nullptr);
      if (!states) continue;
      const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(states));
      for (int k = 0; k < xcb_get_property_value_length(states) / 4; ++k) found = found || atoms[k] == modal;
      free(states);
    }
    free(tree);
  }
  xcb_disconnect(c);
  return found;
}

class BundleEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *missing = DockEndToEndMissing()) GTEST_SKIP() << missing;
    if (server_.Display().empty()) GTEST_SKIP() << "Xvfb is missing";
    ASSERT_FALSE(bus_.Address().empty());
    home = testsupport::MakeScratchFolder("e2e-home");
    config = home + "/.config";
    data = home + "/.local/share";
    fs::create_directories(config);
    fs::create_directories(data + "/Varnel");
    environment = dockfixture::ProgramEnvironment(home, server_.Display(), bus_.Address());
  }
  const std::string &Display() const { return server_.Display(); }

  XServer server_;
  testsupport::SessionBus bus_;
  std::string home, config, data;
  std::vector<std::string> environment;
};

TEST_F(BundleEndToEnd, StartsTakesRequestsAndEndsCleanly) {
  // The first-run question was answered on an earlier launch.
  testsupport::WriteFile(config + "/com.quorvane.Varnel.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>user.presentedWelcomeScreen</key><true/><key>launchedFirstTime</key><true/></dict></plist>\n");

  testsupport::Child dock({kDockExecutable}, environment);
  ASSERT_TRUE(dock.WaitForOutput("AppKit Version: ")) << dock.Output();
  const QImage screen = xscreenshot::Capture(Display());
  EXPECT_FALSE(screen.isNull());

  testsupport::Child second({kDockExecutable, "varnel://dump"}, environment);
  EXPECT_EQ(second.Wait(), 0) << second.Output();
  ASSERT_TRUE(dock.WaitForOutput("--- do dump\n")) << dock.Output();
  // Once the next request is taken, the dump has been written.
  testsupport::Child workspace({kDockExecutable, "varnel://workspace?name=My%20Docks"}, environment);
  EXPECT_EQ(workspace.Wait(), 0) << workspace.Output();
  ASSERT_TRUE(dock.WaitForOutput("--- do workspace\n")) << dock.Output();
  // The first start's workspaces, from the bundle's default archive.
  EXPECT_EQ(testsupport::ReadFile(data + "/Varnel/workspaces_dump.txt"), "\"Untitled\"");

  // Requests that would do nothing in the running program (no command of
  // it, a workspace request without a name, one over the size limit) are
  // refused by the second start, which says why and fails.
  const struct {
    std::string request;
    std::string reason;
  } requests[] = {
      {"varnel://nonsense", "\"nonsense\" is no command (the commands are dump and workspace)"},
      {"http://example.com/", "\"example.com\" is no command (the commands are dump and workspace)"},
      {"varnel://open?path=/tmp", "\"open\" is no command (the commands are dump and workspace)"},
      {"varnel://workspace", "it names no workspace (add ?name=<title>)"},
      {"varnel://dump?x=" + std::string(5000, 'a'), "it is not a request URL"},
  };
  for (const auto &r : requests) {
    testsupport::Child refused({kDockExecutable, r.request}, environment);
    EXPECT_EQ(refused.Wait(), 1) << refused.Output();
    EXPECT_NE(refused.Output().find("Warning: refused the request " + r.request + ": " + r.reason + "\n"),
              std::string::npos)
        << refused.Output();
    EXPECT_EQ(refused.Output().find("Handed the request"), std::string::npos) << refused.Output();
  }
  EXPECT_EQ(dock.Output().find("--- do nonsense"), std::string::npos) << "nothing reached the running program";

  // An argument that is no UTF-8 text is refused by the sender itself, which
  // says so and fails; it does not pass for a plain second start.
  testsupport::Child notText({kDockExecutable, "varnel://dump?x=\xff\xfe"}, environment);
  EXPECT_EQ(notText.Wait(), 1) << notText.Output();
  EXPECT_NE(notText.Output().find("Warning: refused the URL argument 1: it is not UTF-8 text"), std::string::npos)
      << notText.Output();
  EXPECT_EQ(notText.Output().find("already running"), std::string::npos) << notText.Output();

  // Files that the running program would refuse (only theme bundles open,
  // and only those that exist) are refused by the second start, which says
  // why and fails instead of reporting them as handed on.
  const std::string folder = testsupport::MakeScratchFolder("second start");
  testsupport::WriteFile(folder + "/report.txt", "text");
  const struct {
    std::string path;
    std::string reason;
  } refused[] = {
      {folder, "only theme bundles can be opened"},
      {folder + "/report.txt", "only theme bundles can be opened"},
      {folder + "/missing.vltheme", std::strerror(ENOENT)},
  };
  for (const auto &r : refused) {
    testsupport::Child file({kDockExecutable, r.path}, environment);
    EXPECT_EQ(file.Wait(), 1) << file.Output();
    EXPECT_NE(file.Output().find("Warning: cannot open " + r.path + ": " + r.reason + "\n"), std::string::npos)
        << file.Output();
    EXPECT_EQ(file.Output().find("Handed the request"), std::string::npos) << file.Output();
  }

  // SIGTERM saves the workspaces on the way out: the archive and an equal backup.
  const std::string archive = data + "/Varnel/workspaces.vlworkspaces";
  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.WaitWithin(10000), 0) << dock.Output();
  const std::string saved = testsupport::ReadFile(archive);
  EXPECT_NE(saved.find("<string>Untitled</string>"), std::string::npos) << saved;
  EXPECT_EQ(testsupport::ReadFile(archive + ".backup"), saved);
  EXPECT_NE(dock.Output().find("Workspace data fork size is " + std::to_string(saved.size()) + " bytes before termination."),
            std::string::npos)
      << dock.Output();
  const std::string domain = testsupport::ReadFile(config + "/com.quorvane.Varnel.plist");
  EXPECT_NE(domain.find("<key>preferenceVersion</key>\n\t<integer>7</integer>"), std::string::npos) << domain;
  EXPECT_NE(domain.find("<key>launchedFirstTime</key>"), std::string::npos);
  EXPECT_NE(domain.find("<key>currentWorkspace</key>\n\t<string>Untitled</string>"), std::string::npos) << domain;
}

TEST_F(BundleEndToEnd, SIGTERMEndsTheFirstStartWhileTheLoginQuestionWaits) {
  testsupport::Child dock({kDockExecutable}, environment);
  ASSERT_TRUE(dock.WaitForOutput("Copied default desktops.")) << dock.Output();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ModalWindowShows(Display()); })) << dock.Output();

  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.WaitWithin(10000), 0) << dock.Output();
  // The final save ran; the question counts as not answered, so the next
  // start asks again, and nothing of the launch ran on after the quit.
  const std::string domain = testsupport::ReadFile(config + "/com.quorvane.Varnel.plist");
  EXPECT_NE(domain.find("<key>preferenceVersion</key>\n\t<integer>7</integer>"), std::string::npos) << domain;
  EXPECT_EQ(domain.find("<key>launchedFirstTime</key>"), std::string::npos) << domain;
  EXPECT_EQ(dock.Output().find("Trusted"), std::string::npos) << dock.Output();
}

}  // namespace
