// The workspace's volumes follow the mount table of the process's own mount
// namespace, as the kernel changes it: real mounts in a namespace of the
// test's own (the run is root, as CI's is), a memory file system and a
// loop-mounted disk image under the home folder, others where the user sees
// no volumes. Each mount is told once, an unmount once; the facts of each
// volume; ejecting a busy volume leaves it mounted and says why.

#include <AppKit/NSWorkspace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>

#include <glib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "StdoutCapture.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace workspacemountstest {

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// The GLib main context (where the mount table's changes arrive) and the
// main thread's calls, served until the condition holds; false after ten
// seconds.
bool ServeMountsUntil(const std::function<bool()> &done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    NSMainThreadServeCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool Listed(const std::string &point) {
  NSAutoreleasePool pool;
  return NSWorkspace::sharedWorkspace()->mountedLocalVolumePaths()->containsObject(S(point));
}

// What the workspace told, as "did-mount <path> <name>" and the like.
struct Heard {
  std::vector<std::string> events;
  Heard() {
    NSNotificationCenter *center = NSWorkspace::sharedWorkspace()->notificationCenter();
    const std::pair<NSString *, const char *> names[] = {{NSWorkspaceDidMountNotification, "did-mount"},
                                                         {NSWorkspaceWillUnmountNotification, "will-unmount"},
                                                         {NSWorkspaceDidUnmountNotification, "did-unmount"}};
    for (const auto &[name, word] : names)
      center->addObserverHandlerNameObject(
          this,
          [this, word = std::string(word)](NSNotification *n) {
            NSDictionary *info = n->userInfo();
            auto *path = info->objectForKey(NSWorkspaceVolumePathKey)->as<NSString>();
            NSObject *label = info->objectForKey(NSWorkspaceVolumeLocalizedNameKey);
            events.push_back(word + " " + path->UTF8String() + " " +
                             (label ? label->as<NSString>()->UTF8String() : "-"));
          },
          name, nullptr);
  }
  ~Heard() { NSWorkspace::sharedWorkspace()->notificationCenter()->removeObserver(this); }
};

// A fresh file system image of the kind, attached to a free loop device and
// mounted by the mount program (which lets the device go at the unmount).
void MountImage(const std::string &image, const std::string &point) {
  ASSERT_EQ(access("/dev/loop-control", R_OK | W_OK), 0)
      << "this machine cannot make loop devices (/dev/loop-control: " << std::strerror(errno)
      << "): the disk-image volume needs one";
  const std::string make = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1 && " +
                           "mount -o loop '" + image + "' '" + point + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
}

TEST(NSWorkspaceMounts, VolumesFollowTheMountTableOfTheOwnNamespace) {
  // A namespace of our own, so that the mounts touch nothing of the machine.
  ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "the test needs a mount namespace of its own: " << std::strerror(errno);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  NSAutoreleasePool pool;
  const std::string root = fs::canonical(testsupport::MakeScratchFolder("mounts")).string();
  const std::string home = fs::canonical(getenv("HOME")).string();
  const std::string stick = home + "/Stick", image = home + "/Image Disk", hidden = home + "/.cache/Hidden";
  const std::string elsewhere = root + "/Elsewhere";
  for (const std::string &folder : {stick, image, hidden, elsewhere}) fs::create_directories(folder);

  Heard heard;
  EXPECT_FALSE(Listed(stick));  // and the workspace now follows this namespace
  ASSERT_EQ(mount("varnel-stick", stick.c_str(), "ramfs", 0, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(mount("varnel-hidden", hidden.c_str(), "ramfs", 0, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(mount("varnel-elsewhere", elsewhere.c_str(), "ramfs", 0, nullptr), 0) << std::strerror(errno);
  MountImage(root + "/disk.img", image);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(ServeMountsUntil([&] { return heard.events.size() >= 2; })) << ::testing::PrintToString(heard.events);
  EXPECT_EQ(heard.events, std::vector<std::string>({"did-mount " + stick + " Stick",
                                                    "did-mount " + image + " Image Disk"}))
      << "only the volumes under the home folder, once each";
  for (const auto &[point, shown] : std::vector<std::pair<std::string, bool>>{
           {stick, true}, {image, true}, {hidden, false}, {elsewhere, false}})
    EXPECT_EQ(Listed(point), shown) << point;

  // The facts of each volume: a disk image goes with its volume, as a
  // removable medium does; a memory file system is no medium.
  struct Facts {
    std::string point;
    bool removable, writable, unmountable;
  };
  for (const Facts &expected : {Facts{stick, false, true, true}, Facts{image, true, true, true}}) {
    bool removable = !expected.removable, writable = !expected.writable, unmountable = !expected.unmountable;
    ASSERT_TRUE(NSWorkspace::sharedWorkspace()->getFileSystemInfoForPath(S(expected.point), &removable, &writable,
                                                                         &unmountable, nullptr, nullptr))
        << expected.point;
    EXPECT_EQ(removable, expected.removable) << expected.point;
    EXPECT_EQ(writable, expected.writable) << expected.point;
    EXPECT_EQ(unmountable, expected.unmountable) << expected.point;
  }

  // A file open on the image keeps it busy: ejecting refuses and says why.
  heard.events.clear();
  const int open = ::open((image + "/letter.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(open, 0) << std::strerror(errno);
  {
    StdoutCapture out;
    EXPECT_FALSE(NSWorkspace::sharedWorkspace()->unmountAndEjectDeviceAtPath(S(image)));
    const std::string text = out.Text();
    EXPECT_NE(text.find("\"Image Disk\" cannot be ejected: it is in use"), std::string::npos) << text;
  }
  EXPECT_TRUE(Listed(image));
  close(open);

  // Free again, both eject; each unmount is told once, as will and did.
  EXPECT_TRUE(NSWorkspace::sharedWorkspace()->unmountAndEjectDeviceAtPath(S(image)));
  ASSERT_TRUE(ServeMountsUntil([&] { return heard.events.size() >= 2; })) << ::testing::PrintToString(heard.events);
  EXPECT_TRUE(NSWorkspace::sharedWorkspace()->unmountAndEjectDeviceAtPath(S(stick)));
  ASSERT_TRUE(ServeMountsUntil([&] { return heard.events.size() >= 4; })) << ::testing::PrintToString(heard.events);
  EXPECT_EQ(heard.events, std::vector<std::string>({"will-unmount " + image + " Image Disk",
                                                    "did-unmount " + image + " Image Disk",
                                                    "will-unmount " + stick + " Stick",
                                                    "did-unmount " + stick + " Stick"}));
  EXPECT_FALSE(Listed(image));
  EXPECT_FALSE(Listed(stick));
  EXPECT_FALSE(NSWorkspace::sharedWorkspace()->unmountAndEjectDeviceAtPath(S(elsewhere)))
      << "a mount the user does not see is not the user's to eject";
  EXPECT_FALSE(NSWorkspace::sharedWorkspace()->unmountAndEjectDeviceAtPath(S(stick))) << "nothing is mounted there";
  umount2(hidden.c_str(), MNT_DETACH);
  umount2(elsewhere.c_str(), MNT_DETACH);
}

}  // namespace workspacemountstest
