// The workspace's event sources start without waiting for the volume
// monitor: with a full desktop installed, making it starts the desktop's
// remote monitors one after another over the session bus (up to a second),
// and the program must draw and take input meanwhile. Their warning that
// they cannot work on this machine is not ours to repeat.

#include <AppKit/NSWorkspace.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The child: its volume monitor (tests/helpers/HeldVolumeMonitor.cpp) is
// held until the main thread, back from starting the workspace's sources,
// lets it go; then a request that needs the monitor waits for it.
TEST(WorkspaceSourcesChild, StartWhileTheVolumeMonitorIsHeld) {
  if (!getenv("VARNEL_HELD_VOLUME_MONITOR")) GTEST_SKIP() << "runs only as the child process";
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  setenv("HELD_VOLUME_MONITOR_FD", std::to_string(held[0]).c_str(), 1);
  NSAutoreleasePool pool;
  NSWorkspace::sharedWorkspace()->notificationCenter();  // starts the sources
  printf("started\n");
  fflush(stdout);
  ASSERT_EQ(write(held[1], "x", 1), 1);
  bool writable = false;
  EXPECT_TRUE(NSWorkspace::sharedWorkspace()->getFileSystemInfoForPath(NSString::stringWithUTF8String("/"), nullptr,
                                                                       &writable, nullptr, nullptr, nullptr));
}

TEST(NSWorkspaceSources, StartWithoutWaitingForTheVolumeMonitorAndKeepItsRemoteMonitorsQuiet) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = 0;
  std::string folder = self;
  folder = folder.substr(0, folder.rfind('/')) + "/gio-modules";
  ASSERT_EQ(access((folder + "/libHeldVolumeMonitor.so").c_str(), R_OK), 0) << folder;

  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("VARNEL_HELD_VOLUME_MONITOR", "1");
  environment.insert("GIO_MODULE_DIR", QString::fromStdString(folder));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start("/proc/self/exe", {"--gtest_filter=WorkspaceSourcesChild.*"});
  const bool finished = child.waitForFinished(60000);
  if (!finished) child.kill(), child.waitForFinished();
  const std::string output = child.readAll().toStdString();
  ASSERT_TRUE(finished) << "the start-up waited for the volume monitor\n" << output;
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  const size_t started = output.find("started\n"), made = output.find("held volume monitor: made\n");
  ASSERT_NE(made, std::string::npos) << output;
  EXPECT_LT(started, made) << output;
  EXPECT_EQ(output.find("is not supported"), std::string::npos) << "the remote monitors' warning\n" << output;
  EXPECT_NE(output.find("a warning of another domain"), std::string::npos) << "other warnings still show\n"
                                                                           << output;
}

}  // namespace
