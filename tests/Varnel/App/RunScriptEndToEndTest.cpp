// scripts/run.sh without a display: it starts a private X server, a window
// manager and a session bus, runs the dock there, and Ctrl-C (an interrupt
// to its whole process group) ends everything it started, the bus included.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// Whether the process still runs (a zombie waiting for its reaper does not).
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z' && line[end + 2] != 'X';
}

TEST(RunScriptEndToEnd, CtrlCEndsTheDockTheServerAndTheSessionBus) {
  const std::string build = fs::path(VARNEL_BUNDLE_PATH).parent_path();
  if (access((std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel").c_str(), X_OK) != 0)
    GTEST_SKIP() << "the bundle is not built";
  for (const char *tool : {"/usr/bin/dbus-launch", "/usr/bin/Xvfb", "/usr/bin/setsid"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
  const std::string home = testsupport::MakeScratchFolder("run-script");
  // The script's dbus-launch, which notes the bus it started.
  const std::string bin = home + "/bin", busPid = home + "/bus.pid";
  fs::create_directories(bin);
  testsupport::WriteFile(bin + "/dbus-launch",
                         "#!/bin/sh\nout=$(/usr/bin/dbus-launch \"$@\") || exit 1\nprintf '%s\\n' \"$out\"\n"
                         "eval \"$out\"\necho \"$DBUS_SESSION_BUS_PID\" > '" + busPid + "'\n");
  chmod((bin + "/dbus-launch").c_str(), 0755);
  fs::create_directories(home + "/.config");
  testsupport::WriteFile(home + "/.config/com.quorvane.Varnel.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>user.presentedWelcomeScreen</key><true/><key>launchedFirstTime</key><true/></dict></plist>\n");
  fs::create_directories(home + "/runtime");
  fs::permissions(home + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  const std::vector<std::string> environment = {"HOME=" + home,
                                                "XDG_CONFIG_HOME=" + home + "/.config",
                                                "XDG_DATA_HOME=" + home + "/.local/share",
                                                "XDG_CACHE_HOME=" + home + "/.cache",
                                                "XDG_RUNTIME_DIR=" + home + "/runtime",
                                                "TMPDIR=" + home,
                                                "BUILD_DIR=" + build,
                                                "VARNEL_RUN_PREBUILT=1",
                                                "PATH=" + bin + ":/usr/bin:/bin"};
  // In a session of its own, as in a terminal: Ctrl-C reaches its whole group.
  testsupport::Child script({"/usr/bin/setsid", "/bin/bash", testsupport::SourceDir() + "/scripts/run.sh"},
                            environment);
  ASSERT_TRUE(script.WaitForOutput("Press Ctrl-C to end.", 60000)) << script.Output();
  std::ifstream noted(busPid);
  pid_t bus = 0;
  ASSERT_TRUE(noted >> bus) << "the script started no session bus";
  ASSERT_TRUE(Running(bus));

  ASSERT_EQ(kill(-script.Pid(), SIGINT), 0);
  EXPECT_EQ(script.WaitWithin(30000), 130) << script.Output();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Running(bus) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(Running(bus)) << "the session bus " << bus << " outlived the script";
  if (Running(bus)) kill(bus, SIGTERM);
}

}  // namespace
