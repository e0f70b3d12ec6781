// The file work every part of the system does through the layer: an entry
// is removed only while it is what its remover looked at, a rename never
// replaces, folders are made where nothing else stands, a copy stops when
// told.

#include <gtest/gtest.h>

#include <CoreFoundation/CFFileOperations.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFolder.h"
#include "WaitUntil.h"

namespace {

namespace fs = std::filesystem;

struct stat StatusOf(const std::string &path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Rewrites the file in place with other bytes of the same length and puts
// its times back; the change time moves at the kernel's next tick, so the
// write is made again until it has.
bool RewriteKeepingTimes(const std::string &path, const std::string &bytes) {
  const struct stat before = StatusOf(path);
  return testsupport::WaitUntil([&] {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    const bool written =
        fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && futimens(fd, times) == 0;
    if (fd >= 0) close(fd);
    const struct stat now = StatusOf(path);
    return written && (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
  });
}

// What was looked at goes; what changed since, or is another entry under
// the name, stays; a link goes, never what it leads to.
TEST(CFFileOperations, AnEntryIsRemovedOnlyWhileItIsWhatWasLookedAt) {
  const struct {
    const char *what;
    std::function<void(const std::string &entry, const std::string &elsewhere)> make, meanwhile;
    bool removed;
  } cases[] = {
      {"a file as it was", [](const std::string &e, const std::string &) { testsupport::WriteFile(e, "old"); },
       [](const std::string &, const std::string &) {}, true},
      {"a file written since", [](const std::string &e, const std::string &) { testsupport::WriteFile(e, "old"); },
       [](const std::string &e, const std::string &) { testsupport::WriteFile(e, "newer"); }, false},
      {"a file rewritten in place, its times put back",
       [](const std::string &e, const std::string &) { testsupport::WriteFile(e, "old"); },
       [](const std::string &e, const std::string &) { ASSERT_TRUE(RewriteKeepingTimes(e, "new")); }, false},
      {"a file replaced by another",
       [](const std::string &e, const std::string &) { testsupport::WriteFile(e, "old"); },
       [](const std::string &e, const std::string &) {
         testsupport::WriteFile(e + ".other", "old");
         fs::rename(e + ".other", e);
       },
       false},
      {"a link", [](const std::string &e, const std::string &x) { fs::create_symlink(x, e); },
       [](const std::string &, const std::string &) {}, true},
      {"an empty folder", [](const std::string &e, const std::string &) { fs::create_directory(e); },
       [](const std::string &, const std::string &) {}, true},
      {"a folder with something in it", [](const std::string &e, const std::string &) { fs::create_directory(e); },
       [](const std::string &e, const std::string &) { testsupport::WriteFile(e + "/kept", "kept"); }, false},
      {"a folder replaced by another", [](const std::string &e, const std::string &) { fs::create_directory(e); },
       [](const std::string &e, const std::string &) {
         fs::create_directory(e + ".other");
         fs::remove(e);
         fs::rename(e + ".other", e);
       },
       false},
      {"an entry gone already", [](const std::string &e, const std::string &) { testsupport::WriteFile(e, "old"); },
       [](const std::string &e, const std::string &) { fs::remove(e); }, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = testsupport::MakeScratchFolder("remove"), entry = folder + "/entry";
    const std::string elsewhere = testsupport::MakeScratchFolder("elsewhere") + "/target";
    testsupport::WriteFile(elsewhere, "the user's");
    c.make(entry, elsewhere);
    const struct stat looked = StatusOf(entry);
    c.meanwhile(entry, elsewhere);
    const FileDescriptor opened(CFFileOpenFolder(folder));
    ASSERT_TRUE(opened);
    EXPECT_EQ(CFFileRemoveEntry(opened.get(), "entry", looked), c.removed);
    EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !c.removed);
    EXPECT_EQ(testsupport::ReadFile(elsewhere), "the user's");
  }
}

// A rename never replaces what has the name; folders are made only where
// nothing else stands; a copy told to stop stops.
TEST(CFFileOperations, RenamesFoldersAndCopiesKeepWhatIsThere) {
  const std::string folder = testsupport::MakeScratchFolder("operations");
  testsupport::WriteFile(folder + "/from", "moved");
  testsupport::WriteFile(folder + "/taken", "the user's");
  const FileDescriptor opened(CFFileOpenFolder(folder));
  EXPECT_EQ(CFFileRenameNoReplace(opened.get(), "from", opened.get(), "taken"), EEXIST);
  EXPECT_EQ(testsupport::ReadFile(folder + "/taken"), "the user's");
  EXPECT_EQ(CFFileRenameNoReplace(opened.get(), "from", opened.get(), "free"), 0);
  EXPECT_EQ(testsupport::ReadFile(folder + "/free"), "moved");

  EXPECT_EQ(CFFileMakeFolders(folder + "/a/b/c", 0700), 0);
  EXPECT_TRUE(fs::is_directory(folder + "/a/b/c"));
  EXPECT_EQ(CFFileMakeFolders(folder + "/a/b/c", 0700), 0) << "there already";
  EXPECT_EQ(CFFileMakeFolders(folder + "/taken/d", 0700), ENOTDIR);
  EXPECT_EQ(CFFileMakeFolders(folder + "/taken", 0700), EEXIST);
  FileDescriptor made;
  EXPECT_EQ(CFFileMakeFolder(opened.get(), "taken", 0700, made), EEXIST);
  EXPECT_FALSE(made);

  const std::string bytes(3 << 20, 'c');
  testsupport::WriteFile(folder + "/large", bytes);
  for (const size_t stopAfter : {size_t(0), size_t(1) << 20, bytes.size()}) {
    SCOPED_TRACE(stopAfter);
    const FileDescriptor from(open((folder + "/large").c_str(), O_RDONLY | O_CLOEXEC));
    const FileDescriptor to(open((folder + "/copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    size_t copied = 0;
    const int error = CFFileCopyData(from.get(), to.get(), size_t(1) << 20, [&](size_t piece) {
      copied += piece;
      return copied < stopAfter || stopAfter == bytes.size();
    });
    EXPECT_EQ(error, stopAfter == bytes.size() ? 0 : ECANCELED);
    EXPECT_GE(copied, stopAfter);
    EXPECT_EQ(fs::file_size(folder + "/copy"), copied) << "nothing copied after the stop";
  }
  EXPECT_EQ(testsupport::ReadFile(folder + "/copy"), bytes);
}

}  // namespace
