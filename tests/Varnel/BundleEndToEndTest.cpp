// The built bundle end to end, on a private X server and a private session
// bus, in a HOME of its own whose domain already answered the first-run
// question: it starts, takes a "dump" request from a second invocation, which
// hands it over and exits 0, refuses a malformed one, and ends with status 0
// on SIGTERM with its domain at version 7.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "TestFolder.h"
#include "XScreenshot.h"
#include "XServer.h"

namespace fs = std::filesystem;

namespace {

const std::string kExecutable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";

TEST(BundleEndToEnd, StartsTakesRequestsAndEndsCleanly) {
  if (access(kExecutable.c_str(), X_OK) != 0) GTEST_SKIP() << "the bundle is not built";
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is missing";
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "Xvfb is missing";
  testsupport::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty());

  const std::string home = testsupport::MakeScratchFolder("e2e-home");
  const std::string config = home + "/.config", data = home + "/.local/share";
  fs::create_directories(config);
  fs::create_directories(data + "/Varnel");
  fs::create_directories(home + "/runtime");
  fs::permissions(home + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  // The first-run question was answered on an earlier launch.
  testsupport::WriteFile(config + "/com.quorvane.Varnel.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>launchedFirstTime</key><true/></dict></plist>\n");
  const std::vector<std::string> environment = {
      "HOME=" + home, "XDG_CONFIG_HOME=" + config, "XDG_DATA_HOME=" + data, "XDG_CACHE_HOME=" + home + "/.cache",
      "XDG_RUNTIME_DIR=" + home + "/runtime", "DISPLAY=" + server.Display(),
      "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(), "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};

  testsupport::Child dock({kExecutable}, environment);
  ASSERT_TRUE(dock.WaitForOutput("AppKit Version: ")) << dock.Output();
  const QImage screen = xscreenshot::Capture(server.Display());
  EXPECT_FALSE(screen.isNull());

  testsupport::Child second({kExecutable, "varnel://dump"}, environment);
  EXPECT_EQ(second.Wait(), 0) << second.Output();
  ASSERT_TRUE(dock.WaitForOutput("--- do dump\n")) << dock.Output();
  // Once the next request is taken, the dump has been written.
  testsupport::Child workspace({kExecutable, "varnel://workspace?name=My%20Docks"}, environment);
  EXPECT_EQ(workspace.Wait(), 0) << workspace.Output();
  ASSERT_TRUE(dock.WaitForOutput("--- do workspace\n")) << dock.Output();
  EXPECT_TRUE(fs::exists(data + "/Varnel/workspaces_dump.txt"));

  // A request over the size limit is refused by the running program, and the
  // sender says so and fails.
  testsupport::Child tooLong({kExecutable, "varnel://dump?x=" + std::string(5000, 'a')}, environment);
  EXPECT_EQ(tooLong.Wait(), 1) << tooLong.Output();
  EXPECT_TRUE(dock.WaitForOutput("Warning: refused a request")) << dock.Output();

  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
  const std::string domain = testsupport::ReadFile(config + "/com.quorvane.Varnel.plist");
  EXPECT_NE(domain.find("<key>preferenceVersion</key>\n\t<integer>7</integer>"), std::string::npos) << domain;
  EXPECT_NE(domain.find("<key>launchedFirstTime</key>"), std::string::npos);
}

}  // namespace
