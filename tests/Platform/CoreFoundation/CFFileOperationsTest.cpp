// The file work every part of the system does through the layer: an entry
// is removed only while it is what its remover looked at, a rename never
// replaces, folders and files are made where nothing else stands, a copy
// stops when told, an entry is seen for what it is (a link as a link, a FIFO
// without waiting), and a look that fails for want of descriptors is no
// empty folder.

#include <gtest/gtest.h>

#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFFileReading.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FaultInjection.h"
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

// Each kind of entry as the looks of the layer see it: links are seen as
// links where the entry itself is asked for, and followed where what it
// names is; a FIFO never holds the caller; nothing new takes any of their
// names.
TEST(CFFileOperations, EntriesAreSeenForWhatTheyAre) {
  const std::string folder = testsupport::MakeScratchFolder("entries");
  testsupport::WriteFile(folder + "/file", "bytes");
  fs::create_directory(folder + "/folder");
  fs::create_symlink("file", folder + "/link to file");
  fs::create_symlink("folder", folder + "/link to folder");
  fs::create_symlink("nowhere", folder + "/dangling");
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
  const struct {
    const char *name;
    int status;        // CFFileGetStatus: links followed
    mode_t entryKind;  // CFFileGetLinkStatus and CFFileGetEntryStatus
    bool listedFolder;
    bool opensAsFolder;
    bool opens;  // CFFileOpenEntry of anything
  } cases[] = {
      {"file", 0, S_IFREG, false, false, true},
      {"folder", 0, S_IFDIR, true, true, true},
      {"link to file", 0, S_IFLNK, false, false, false},
      {"link to folder", 0, S_IFLNK, false, false, false},
      {"dangling", ENOENT, S_IFLNK, false, false, false},
      {"fifo", 0, S_IFIFO, false, false, true},
  };
  const FileDescriptor opened(CFFileOpenFolder(folder));
  ASSERT_TRUE(opened);
  std::map<std::string, bool> listed;
  ASSERT_TRUE(CFFileForEachEntryWithKind(opened.get(), [&](const std::string &name, bool isFolder) {
    listed[name] = isFolder;
    return true;
  }));
  EXPECT_EQ(listed.size(), std::size(cases));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    struct stat status {};
    EXPECT_TRUE(CFFileEntryExists(path));
    EXPECT_EQ(CFFileGetStatus(path, status), c.status);
    ASSERT_EQ(CFFileGetLinkStatus(path, status), 0);
    EXPECT_EQ(status.st_mode & S_IFMT, c.entryKind);
    ASSERT_EQ(CFFileGetEntryStatus(opened.get(), c.name, status), 0);
    EXPECT_EQ(status.st_mode & S_IFMT, c.entryKind);
    EXPECT_EQ(listed[c.name], c.listedFolder);
    for (const bool isFolder : {true, false}) {
      const FileDescriptor entry(CFFileOpenEntry(opened.get(), c.name, isFolder, status));
      const int error = errno;
      EXPECT_EQ(bool(entry), isFolder ? c.opensAsFolder : c.opens) << isFolder;
      if (entry) {
        EXPECT_EQ(status.st_mode & S_IFMT, c.entryKind);
      } else {
        EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << std::strerror(error);
      }
    }
    FileDescriptor made;
    EXPECT_EQ(CFFileMakeFile(opened.get(), c.name, 0600, made), EEXIST);
    EXPECT_FALSE(made);
  }
  EXPECT_FALSE(CFFileEntryExists(folder + "/nowhere")) << "made through the dangling link";
  EXPECT_FALSE(CFFileEntryExists(folder + "/missing"));
  struct stat status {};
  EXPECT_EQ(CFFileGetStatus(folder + "/missing", status), ENOENT);
  EXPECT_EQ(CFFileGetEntryStatus(opened.get(), "missing", status), ENOENT);

  EXPECT_EQ(CFFileResolvedPath(folder + "/link to folder/../link to file"), CFFileResolvedPath(folder + "/file"));
  EXPECT_EQ(CFFileResolvedPath(folder + "/link to file"), fs::canonical(folder + "/file").string());
  EXPECT_EQ(CFFileResolvedPath(folder + "/dangling"), "");

  FileDescriptor made;
  ASSERT_EQ(CFFileMakeFile(opened.get(), "new", 0600, made), 0);
  ASSERT_EQ(write(made.get(), "new", 3), 3);
  EXPECT_EQ(CFFileSetMode(made.get(), 0640), 0);
  EXPECT_EQ(fs::status(folder + "/new").permissions(), fs::perms(0640));
  CFFileDates dates;
  EXPECT_EQ(CFFileGetDates(folder + "/missing", dates), ENOENT);
  const timespec times[2] = {{1000000000, 0}, {1000000000, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/new").c_str(), times, 0), 0);
  ASSERT_EQ(CFFileGetDates(folder + "/new", dates), 0);
  EXPECT_EQ(dates.size, 3);
  EXPECT_DOUBLE_EQ(dates.modified, 1000000000.5);
  EXPECT_GT(dates.created, 0);
}

// Two files are the same only byte for byte to their ends; what is no
// regular file is refused without being read, a FIFO without waiting.
TEST(CFFileOperations, SameContentIsEveryByte) {
  const std::string folder = testsupport::MakeScratchFolder("same");
  const std::string bytes(200000, 'b');
  testsupport::WriteFile(folder + "/one", bytes);
  testsupport::WriteFile(folder + "/copy", bytes);
  testsupport::WriteFile(folder + "/last byte", bytes.substr(0, bytes.size() - 1) + "c");
  testsupport::WriteFile(folder + "/shorter", bytes.substr(1));
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
  fs::create_directory(folder + "/folder");
  const struct {
    const char *other;
    bool same;
  } cases[] = {{"copy", true}, {"last byte", false}, {"shorter", false},
               {"fifo", false}, {"folder", false},   {"missing", false}};
  for (const auto &c : cases) {
    EXPECT_EQ(CFFileSameContent(folder + "/one", folder + "/" + c.other), c.same) << c.other;
    EXPECT_EQ(CFFileSameContent(folder + "/" + c.other, folder + "/one"), c.same) << c.other;
  }
}

// Without a descriptor to be had, a listing, an opening and a comparison
// fail and say why: no folder reads as empty, no pair of files as different
// content or as the same.
TEST(CFFileOperations, NoDescriptorLeftIsAFailureNotAnEmptyFolder) {
  const std::string folder = testsupport::MakeScratchFolder("descriptors");
  testsupport::WriteFile(folder + "/file", "bytes");
  fs::create_directory(folder + "/folder");
  const FileDescriptor opened(CFFileOpenFolder(folder));
  ASSERT_TRUE(opened);
  int listedError = 0, kindError = 0, openError = 0, appendError = 0;
  bool listed = true, listedWithKind = true, same = true;
  size_t seen = 0;
  {
    testsupport::DescriptorsExhausted exhausted;
    listed = CFFileForEachEntry(opened.get(), [&](const std::string &) { return ++seen > 0; });
    listedError = errno;
    listedWithKind = CFFileForEachEntryWithKind(opened.get(), [&](const std::string &, bool) { return ++seen > 0; });
    kindError = errno;
    struct stat status;
    const FileDescriptor entry(CFFileOpenEntry(opened.get(), "folder", true, status));
    openError = entry ? 0 : errno;
    const FileDescriptor appended(CFFileOpenForAppending(folder + "/file", 0600));
    appendError = appended ? 0 : errno;
    same = CFFileSameContent(folder + "/file", folder + "/file");
  }
  EXPECT_FALSE(listed);
  EXPECT_EQ(listedError, EMFILE);
  EXPECT_FALSE(listedWithKind);
  EXPECT_EQ(kindError, EMFILE);
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(openError, EMFILE);
  EXPECT_EQ(appendError, EMFILE);
  EXPECT_FALSE(same);
  // And once descriptors are there again, all of it is seen.
  EXPECT_EQ(CFFileFolderEntries(opened.get()).size(), 2u);
  EXPECT_TRUE(CFFileSameContent(folder + "/file", folder + "/file"));
  const FileDescriptor appended(CFFileOpenForAppending(folder + "/file", 0600));
  ASSERT_TRUE(appended);
  ASSERT_EQ(write(appended.get(), "+", 1), 1);
  EXPECT_EQ(testsupport::ReadFile(folder + "/file"), "bytes+");
}

}  // namespace
