// The workspace's event sources start without waiting for the volume
// monitor: with a full desktop installed, making it starts the desktop's
// remote monitors one after another over the session bus (up to a second),
// and the program must draw and take input meanwhile. While no volume shows
// and none is asked about, it is not made at all. Their warning that
// they cannot work on this machine is not ours to repeat. A process that
// ends meanwhile waits for that worker: it loads GIO's modules, and a
// library loaded while the process's libraries are being finalized starts
// those it needs again (GObject, started twice, aborts the process).

#include <AppKit/NSWorkspace.h>
#include <AppKit/Testing/NSWorkspaceTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestFolder.h"
#include "WaitUntil.h"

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

// The child that ends while its volume monitor is held: the parent lets the
// monitor go by writing into the named pipe.
TEST(WorkspaceSourcesChild, EndWhileTheVolumeMonitorIsHeld) {
  const char *pipePath = getenv("VARNEL_HELD_VOLUME_MONITOR_PIPE");
  if (!pipePath) GTEST_SKIP() << "runs only as the child process";
  const int held = open(pipePath, O_RDWR);  // never blocks; the byte comes from the parent
  ASSERT_GE(held, 0);
  setenv("HELD_VOLUME_MONITOR_FD", std::to_string(held).c_str(), 1);
  NSAutoreleasePool pool;
  NSWorkspace::sharedWorkspace()->notificationCenter();  // starts the sources
  NSWorkspaceStartVolumeMonitorForTesting();              // as a volume shown would
  printf("ending\n");
  fflush(stdout);
}

// The child that starts the sources and ends without a volume shown or asked
// about; its volume monitor, if made, would be held for good.
TEST(WorkspaceSourcesChild, EndWithoutAVolume) {
  const char *heldPipe = getenv("VARNEL_UNRELEASED_VOLUME_MONITOR");
  if (!heldPipe) GTEST_SKIP() << "runs only as the child process";
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  setenv("HELD_VOLUME_MONITOR_FD", std::to_string(held[0]).c_str(), 1);
  NSAutoreleasePool pool;
  NSWorkspace::sharedWorkspace()->notificationCenter();  // starts the sources
  const NSUInteger volumes = NSWorkspace::sharedWorkspace()->mountedLocalVolumePaths()->count();
  printf(volumes > 1 ? "a volume shows\n" : "ending\n");
  fflush(stdout);
}

// The folder of GIO modules beside the test program that holds only the
// held volume monitor.
std::string HeldMonitorModules() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  self[length] = 0;
  const std::string program = self;
  return program.substr(0, program.rfind('/')) + "/gio-modules";
}

TEST(NSWorkspaceSources, StartWithoutWaitingForTheVolumeMonitorAndKeepItsRemoteMonitorsQuiet) {
  const std::string folder = HeldMonitorModules();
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

// Nothing starts the desktop's remote monitors while no volume shows: a
// monitor made would be held, and the end would wait for it.
TEST(NSWorkspaceSources, NoVolumeMonitorIsMadeWhileNoVolumeShowsNorIsAskedAbout) {
  const std::string folder = HeldMonitorModules();
  ASSERT_EQ(access((folder + "/libHeldVolumeMonitor.so").c_str(), R_OK), 0) << folder;

  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("VARNEL_UNRELEASED_VOLUME_MONITOR", "1");
  environment.insert("GIO_MODULE_DIR", QString::fromStdString(folder));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start("/proc/self/exe", {"--gtest_filter=WorkspaceSourcesChild.EndWithoutAVolume"});
  const bool finished = child.waitForFinished(60000);
  if (!finished) child.kill(), child.waitForFinished();
  const std::string output = child.readAll().toStdString();
  ASSERT_TRUE(finished) << output;
  if (output.find("a volume shows\n") != std::string::npos) GTEST_SKIP() << "a volume is mounted on this machine";
  EXPECT_NE(output.find("ending\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("held volume monitor"), std::string::npos) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
}

// The process ends while the worker is held inside the volume monitor it
// makes: the end waits for the worker, and no library is started again
// once the dynamic loader has begun to finalize them (read from its own
// trace, which names the program's finalizer first).
TEST(NSWorkspaceSources, TheProcessEndsOnlyOnceItsVolumeMonitorIsMade) {
  const std::string folder = HeldMonitorModules();
  ASSERT_EQ(access((folder + "/libHeldVolumeMonitor.so").c_str(), R_OK), 0) << folder;
  const std::string pipePath = testsupport::TemporaryRoot() + "/held-monitor";
  const std::string trace = testsupport::TemporaryRoot() + "/loader";
  ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);

  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("VARNEL_HELD_VOLUME_MONITOR_PIPE", QString::fromStdString(pipePath));
  environment.insert("GIO_MODULE_DIR", QString::fromStdString(folder));
  environment.insert("LD_DEBUG", "files");
  environment.insert("LD_DEBUG_OUTPUT", QString::fromStdString(trace));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start("/proc/self/exe", {"--gtest_filter=WorkspaceSourcesChild.EndWhileTheVolumeMonitorIsHeld"});
  ASSERT_TRUE(child.waitForStarted());
  const qint64 pid = child.processId();
  std::string output;
  const bool ending = testsupport::WaitUntil(
      [&] {
        output += child.readAll().toStdString();
        return output.find("ending\n") != std::string::npos &&
               output.find("held volume monitor: held\n") != std::string::npos;
      },
      30000, [&] { child.waitForReadyRead(20); });
  if (!ending) child.kill();
  ASSERT_TRUE(ending) << output;
  // Nothing to wait on for "still running": a second must pass without the
  // child ending while its monitor is held.
  const bool endedWhileHeld = child.waitForFinished(1000);
  // Opening fails when the child, the pipe's reader, has gone.
  const int writer = open(pipePath.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) {
    EXPECT_EQ(write(writer, "x", 1), 1);
    close(writer);
  }
  const bool finished = endedWhileHeld || child.waitForFinished(60000);
  if (!finished) child.kill(), child.waitForFinished();
  output += child.readAll().toStdString();
  EXPECT_FALSE(endedWhileHeld) << "the process ended while its volume monitor was being made\n" << output;
  ASSERT_TRUE(finished) << output;
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("held volume monitor: made\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("GLib-GObject"), std::string::npos) << output;

  std::ifstream file(trace + "." + std::to_string(pid));
  ASSERT_TRUE(file) << "no loader trace";
  std::string line;
  bool finalizing = false;
  std::vector<std::string> startedLate;
  while (std::getline(file, line)) {
    if (line.find("calling fini:  [0]") != std::string::npos) finalizing = true;  // the program itself, first
    if (finalizing && line.find("calling init:") != std::string::npos) startedLate.push_back(line);
  }
  EXPECT_TRUE(finalizing) << "the trace names no end";
  EXPECT_TRUE(startedLate.empty()) << "started while the process ended: " << ::testing::PrintToString(startedLate);
}

}  // namespace
