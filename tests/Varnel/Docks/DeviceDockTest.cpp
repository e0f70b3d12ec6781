// Device docks, with real mounts in a mount namespace of the test's own: a
// volume mounted under the home folder joins once however often its mount
// is told, a backups volume never shows, the system's own volumes never
// show, and an unmount, heard on the volumes stream, takes the volume out.

#include <AppKit/NSWorkspace.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <vector>

#include "DockFixture.h"
#include "RunLoopSteps.h"
#include "TestFolder.h"
#include "Docks/UDeviceDock.h"
#include "Items/UDiskItem.h"

// A device dock's volumes stream, which its own code alone uses otherwise.
class TDeviceDockTestAccess {
 public:
  static FSEventStreamRef GetVolumesStream(const TDeviceDock *dock) { return dock->volumesStream_; }
};

namespace fs = std::filesystem;

namespace devicedocktest {

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

std::vector<std::string> Paths(TDock *dock) {
  std::vector<std::string> paths;
  for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i) {
    auto *item = dynamic_cast<TDeviceItem *>(dock->GetItems()->GetObjectValue(i));
    paths.push_back(item ? item->GetPath()->UTF8String() : "?");
  }
  return paths;
}

bool Holds(const std::vector<std::string> &paths, const std::string &path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// What the application controller posts when the workspace tells of a mount.
void TellMounted(const std::string &point) {
  NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
      S("kNotificationDidMount"), nullptr, NSDictionary::dictionaryWithObjectForKey(S(point), NSWorkspaceVolumePathKey));
}

using DeviceDockTest = docktest::DockTest;

TEST_F(DeviceDockTest, AVolumeJoinsOnceWhenMountedAndGoesWhenUnmounted) {
  if (fs::exists("/Volumes")) GTEST_SKIP() << "this machine has a real /Volumes folder";
  // A namespace of our own (the test runs as root, as CI does), so that the
  // mounts touch nothing of the machine.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "this run may not make a mount namespace of its own: " << std::strerror(errno);
  const std::string home = fs::canonical(getenv("HOME")).string();
  const std::string stick = home + "/Stick", backups = home + "/Backups.backupdb/MobileBackups";
  fs::create_directories(stick);
  fs::create_directories(backups);

  TDeviceDock *dock = TSprite::CreateIn<TDeviceDock>(layer);
  docks.push_back(dock);
  ASSERT_NE(TDeviceDockTestAccess::GetVolumesStream(dock), nullptr);
  const std::vector<std::string> before = Paths(dock);
  for (const char *system : {"/", "/home", "/net"}) EXPECT_FALSE(Holds(before, system)) << system;
  EXPECT_FALSE(Holds(before, stick));

  ASSERT_EQ(mount("varnel-stick", stick.c_str(), "ramfs", 0, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(mount("varnel-backups", backups.c_str(), "ramfs", 0, nullptr), 0) << std::strerror(errno);
  TellMounted(stick);
  TellMounted(stick);
  TellMounted(backups);
  std::vector<std::string> after = before;
  after.push_back(stick);
  EXPECT_EQ(Paths(dock), after) << "one item for the stick, none for the backups";
  EXPECT_NE(dock->FindDevice(S(stick)), nullptr);
  dock->Reload();
  EXPECT_TRUE(Holds(Paths(dock), stick)) << "a reload lists it too";
  EXPECT_FALSE(Holds(Paths(dock), backups)) << "and still leaves the backups out";

  ASSERT_EQ(umount2(stick.c_str(), 0), 0) << std::strerror(errno);
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return !Holds(Paths(dock), stick); }))
      << "the unmount reloads the dock";
  EXPECT_EQ(dock->FindDevice(S(stick)), nullptr);
  umount2(backups.c_str(), 0);
}

// Only an unmount among the stream's events reloads.
TEST_F(DeviceDockTest, OnlyAnUnmountOnTheVolumesStreamReloads) {
  TDeviceDock *dock = TSprite::CreateIn<TDeviceDock>(layer);
  docks.push_back(dock);
  // A stand-in item: a reload would drop it.
  TellMounted(testsupport::MakeScratchFolder("volume"));
  const CFIndex count = dock->GetItems()->Count();
  const FSEventStreamEventFlags flags[] = {kFSEventStreamEventFlagMount, kFSEventStreamEventFlagNone};
  const FSEventStreamEventId ids[] = {1, 2};
  TDeviceDock::MonitorChangedCallback(nullptr, dock, 2, nullptr, flags, ids);
  EXPECT_EQ(dock->GetItems()->Count(), count);
  const FSEventStreamEventFlags unmount[] = {kFSEventStreamEventFlagMount, kFSEventStreamEventFlagUnmount};
  TDeviceDock::MonitorChangedCallback(nullptr, dock, 2, nullptr, unmount, ids);
  EXPECT_EQ(dock->GetItems()->Count(), count - 1);
}

}  // namespace devicedocktest
