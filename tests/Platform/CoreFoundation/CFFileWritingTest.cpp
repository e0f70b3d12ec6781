#include <gtest/gtest.h>

#include <CoreFoundation/CFFileWriting.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "PrivateMounts.h"
#include "TestFolder.h"

namespace {

TEST(CFFileWriting, ReplacementKeepsPermissionsAndUserAttributes) {
  const std::string path = testsupport::MakeScratchFolder("write") + "/document";
  testsupport::WriteFile(path, "old");
  chmod(path.c_str(), 0600);
  if (setxattr(path.c_str(), "user.varnel.test", "label", 5, 0) != 0)
    GTEST_SKIP() << "no user extended attributes on this file system";

  ASSERT_EQ(CFFileWriteAtomically(path, "new contents", 12, kCFFileReplaceLink), 0);
  EXPECT_EQ(testsupport::ReadFile(path), "new contents");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  char value[16] = {};
  EXPECT_EQ(getxattr(path.c_str(), "user.varnel.test", value, sizeof value), 5);
  EXPECT_EQ(std::string(value), "label");
}

TEST(CFFileWriting, FailedReplacementLeavesTheTargetAndNoTemporaryFile) {
  // A folder in the way: the rename fails, whoever runs the test.
  const std::string folder = testsupport::MakeScratchFolder("blocked");
  const std::string target = folder + "/document";
  mkdir(target.c_str(), 0700);
  testsupport::WriteFile(target + "/inside", "kept");
  EXPECT_NE(CFFileWriteAtomically(target, "new", 3, kCFFileReplaceLink), 0);
  EXPECT_EQ(testsupport::ReadFile(target + "/inside"), "kept");
  int entries = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) entries += entry.exists();
  EXPECT_EQ(entries, 1) << "the temporary file is removed";
}

// Content made as it is written: every piece lands in order; a write that
// fails on the way (a full file system) or a maker that gives up leaves the
// old file as it was and nothing beside it.
TEST(CFFileWriting, ContentWrittenPieceByPieceReplacesTheFileOnlyWhole) {
  ASSERT_OWN_MOUNTS();
  const std::string folder = testsupport::MakeScratchFolder("pieces");
  ASSERT_EQ(mount("varnel-pieces", folder.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  const std::string path = folder + "/document";
  const std::string piece(100 << 10, 'p');
  const auto pieces = [&](int count, int failAt) {
    return [&piece, count, failAt](const CFFileWriteFunction &write) {
      for (int i = 0; i < count; ++i) {
        if (i == failAt) return ECANCELED;
        if (const int error = write(piece.data(), piece.size())) return error;
      }
      return 0;
    };
  };
  ASSERT_EQ(CFFileWriteAtomically(path, pieces(3, -1), kCFFileFollowLinkToOwnFile), 0);
  EXPECT_EQ(testsupport::ReadFile(path), piece + piece + piece);
  const auto onlyTheFile = [&] {
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) entries += entry.exists();
    return entries == 1;
  };
  // The old file and the new one do not fit side by side.
  EXPECT_EQ(CFFileWriteAtomically(path, pieces(8, -1), kCFFileFollowLinkToOwnFile), ENOSPC);
  EXPECT_EQ(testsupport::ReadFile(path), piece + piece + piece);
  EXPECT_TRUE(onlyTheFile());
  EXPECT_EQ(CFFileWriteAtomically(path, pieces(3, 2), kCFFileFollowLinkToOwnFile), ECANCELED);
  EXPECT_EQ(testsupport::ReadFile(path), piece + piece + piece);
  EXPECT_TRUE(onlyTheFile());
  umount2(folder.c_str(), MNT_DETACH);
}

TEST(CFFileWriting, NewFileTakesTheGivenMode) {
  const std::string path = testsupport::MakeScratchFolder("mode") + "/fresh";
  ASSERT_EQ(CFFileWriteAtomically(path, "x", 1, kCFFileReplaceLink, 0640), 0);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Temporaries that killed writes of the same file left are removed by the
// next write once they are a minute old; a fresh one (a write in progress
// elsewhere) and other files stay.
TEST(CFFileWriting, StaleTemporariesOfTheSameFileAreRemoved) {
  const std::string folder = testsupport::MakeScratchFolder("stale");
  const std::string stale = folder + "/.prefs.plist.Ab3xYz", fresh = folder + "/.prefs.plist.Qw9eRt";
  const std::string other = folder + "/.other.plist.Ab3xYz", longer = folder + "/.prefs.plist.Ab3xYz7";
  for (const std::string &path : {stale, fresh, other, longer}) testsupport::WriteFile(path, "left");
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const std::string &path : {stale, other, longer}) utimensat(AT_FDCWD, path.c_str(), old, 0);
  ASSERT_EQ(CFFileWriteAtomically(folder + "/prefs.plist", "x", 1, kCFFileReplaceLink), 0);
  EXPECT_FALSE(std::filesystem::exists(stale));
  for (const std::string &path : {fresh, other, longer}) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

// A name as long as a name can be still gets its temporary file beside it
// (the temporary's name is cut to fit), and a later write finds that
// temporary's leftovers as its own.
TEST(CFFileWriting, TheLongestNameIsWritten) {
  const std::string folder = testsupport::MakeScratchFolder("long");
  const std::string name(NAME_MAX - 4, 'n');
  const std::string path = folder + "/" + name + ".txt";
  ASSERT_EQ(CFFileWriteAtomically(path, "long", 4, kCFFileReplaceLink), 0);
  EXPECT_EQ(testsupport::ReadFile(path), "long");
  int entries = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) entries += entry.exists();
  EXPECT_EQ(entries, 1);
}

// The user's own file behind a chain of links, relative ones among them, is
// written; every link stays as it was.
TEST(CFFileWriting, AChainOfLinksToTheUsersOwnFileIsFollowedToItsEnd) {
  const std::string folder = testsupport::MakeScratchFolder("chain");
  std::filesystem::create_directories(folder + "/kept/deeper");
  testsupport::WriteFile(folder + "/kept/deeper/file", "old");
  std::filesystem::create_symlink("deeper/file", folder + "/kept/second");
  std::filesystem::create_symlink(folder + "/kept/second", folder + "/first");
  ASSERT_EQ(CFFileWriteAtomically(folder + "/first", "new", 3, kCFFileFollowLinkToOwnFile), 0);
  EXPECT_EQ(testsupport::ReadFile(folder + "/kept/deeper/file"), "new");
  EXPECT_EQ(std::filesystem::read_symlink(folder + "/first").string(), folder + "/kept/second");
  EXPECT_EQ(std::filesystem::read_symlink(folder + "/kept/second").string(), "deeper/file");
  // A loop leads nowhere: refused.
  std::filesystem::create_symlink(folder + "/loop", folder + "/loop");
  EXPECT_EQ(CFFileWriteAtomically(folder + "/loop", "x", 1, kCFFileFollowLinkToOwnFile), kCFFileLinkRefused);
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/loop"));
}

// Every umask call of this test program comes here (the layer is linked in
// statically), so that a test can see whether a write changed the umask, even
// for a moment: a file that another thread created then would be
// world-writable.
std::atomic<int> gUmaskCalls{0};

}  // namespace

extern "C" mode_t umask(mode_t mask) {
  ++gUmaskCalls;
  return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace {

TEST(CFFileWriting, NewFileFollowsTheUmaskWithoutChangingIt) {
  const mode_t saved = static_cast<mode_t>(syscall(SYS_umask, 027));
  const int callsBefore = gUmaskCalls.load();
  const std::string path = testsupport::MakeScratchFolder("umask") + "/fresh";
  const int result = CFFileWriteAtomically(path, "x", 1, kCFFileReplaceLink);
  const int calls = gUmaskCalls.load() - callsBefore;
  syscall(SYS_umask, saved);
  ASSERT_EQ(result, 0);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the umask of the moment applies, not the one at start";
  EXPECT_EQ(calls, 0) << "the umask was set to read it";
}

}  // namespace
