#include <gtest/gtest.h>

#include <CoreFoundation/CFFileLeftovers.h>
#include <CoreFoundation/CFFileWriting.h>
#include <CoreFoundation/Testing/CFFileWritingTesting.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "KilledWrites.h"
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

// A write killed on the way leaves nothing beside the file where the file
// system makes unnamed files; where it makes none, a temporary of ours,
// named and marked as ours. Opening the file removes that one.
TEST(CFFileWriting, AKilledWriteLeavesNothingOrWhatOpeningTheFileRemoves) {
  const std::string folder = testsupport::MakeScratchFolder("killed");
  const std::string path = folder + "/prefs.plist";
  testsupport::WriteFile(path, "old");
  EXPECT_TRUE(testsupport::KillAWrite(path, true).empty());
  const std::set<std::string> left = testsupport::KillAWrite(path, false);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->rfind(".prefs.plist.varnel-saving-", 0), 0u) << *left.begin();
  EXPECT_EQ(testsupport::ReadFile(path), "old");
  CFFileRemoveTemporaries(path);
  EXPECT_EQ(testsupport::EntriesOf(folder), std::set<std::string>{"prefs.plist"});
}

// What opening the file removes is only what killed writes of ours left:
// nothing else beside the file goes, however it is named and whatever made
// it. The user's own copies, another program's save under way (named as
// temporary-file makers and copying tools name theirs), and entries named
// as ours that are not ours by their mark, that a write holds, that are no
// regular file of this user, all stay.
TEST(CFFileWriting, OpeningAFileRemovesOnlyWhatItsKilledWritesLeft) {
  const std::string folder = testsupport::MakeScratchFolder("stale"), elsewhere = testsupport::MakeScratchFolder("else");
  const std::string path = folder + "/prefs.plist";
  testsupport::WriteFile(path, "old");
  const std::set<std::string> killed = testsupport::KillAWrite(path, false);
  ASSERT_EQ(killed.size(), 1u);
  const std::string ours = ".prefs.plist.varnel-saving-";
  struct Planted {
    std::string name;
    std::string mark;  // the name its mark gives; empty: none
  } planted[] = {
      {".prefs.plist.backup", ""},
      {".prefs.plist.Ab3xYz", ""},  // another program's save, being written
      {".prefs.plist.202412", ""},
      {ours + "Ab3xYz12", ""},  // named as ours by the user, no mark
      {ours + "Cd4eFg56", ours + "Zz9zZz99"},  // a copy of one of ours under another name
      {ours + "Hi7jKl89", ours + "Hi7jKl89"},  // held by a write under way
      {".other.plist.varnel-saving-Mn0pQr12", ".other.plist.varnel-saving-Mn0pQr12"},
  };
  for (const Planted &p : planted) {
    testsupport::WriteFile(folder + "/" + p.name, "the user's");
    if (!p.mark.empty()) {
      ASSERT_TRUE(testsupport::MarkAsBeingMade(folder + "/" + p.name, p.mark));
    }
  }
  const int held = open((folder + "/" + ours + "Hi7jKl89").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const int writing = open((folder + "/.prefs.plist.Ab3xYz").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // Marked entries that are no regular file of this user: a link to one of
  // ours elsewhere, a folder, another user's file.
  const std::string target = elsewhere + "/" + ours + "St3uVw45";
  testsupport::WriteFile(target, "elsewhere");
  ASSERT_TRUE(testsupport::MarkAsBeingMade(target, ours + "St3uVw45"));
  std::filesystem::create_symlink(target, folder + "/" + ours + "St3uVw45");
  std::filesystem::create_directory(folder + "/" + ours + "Xy6zAb78");
  ASSERT_TRUE(testsupport::MarkAsBeingMade(folder + "/" + ours + "Xy6zAb78", ours + "Xy6zAb78"));
  if (geteuid() == 0) {
    testsupport::WriteFile(folder + "/" + ours + "Cd9eFg01", "another user's");
    ASSERT_TRUE(testsupport::MarkAsBeingMade(folder + "/" + ours + "Cd9eFg01", ours + "Cd9eFg01"));
    ASSERT_EQ(chown((folder + "/" + ours + "Cd9eFg01").c_str(), 54321, 54321), 0);
  }
  std::set<std::string> expected = testsupport::EntriesOf(folder);
  expected.erase(*killed.begin());

  CFFileRemoveTemporaries(path);
  EXPECT_EQ(testsupport::EntriesOf(folder), expected);
  EXPECT_EQ(write(writing, " and more", 9), 9) << "the other program writes on";
  close(writing);
  close(held);
  EXPECT_EQ(rename((folder + "/.prefs.plist.Ab3xYz").c_str(), path.c_str()), 0) << "and saves";
  EXPECT_EQ(testsupport::ReadFile(path), "the user's and more");
  EXPECT_EQ(testsupport::ReadFile(target), "elsewhere");
}

// Behind a link, the writes replace the user's own file it leads to, and
// what they left is beside that file: opening the link cleans there, and
// only there. A link to anything else (a folder, nothing) cleans nowhere.
TEST(CFFileWriting, OpeningALinkCleansOnlyBesideTheUsersOwnFileItLeadsTo) {
  const std::string folder = testsupport::MakeScratchFolder("linked"), kept = testsupport::MakeScratchFolder("kept");
  testsupport::WriteFile(kept + "/real.plist", "old");
  std::filesystem::create_symlink(kept + "/real.plist", folder + "/prefs.plist");
  const std::set<std::string> killed = testsupport::KillAWrite(folder + "/prefs.plist", false, kept);
  ASSERT_EQ(killed.size(), 1u);
  EXPECT_EQ(killed.begin()->rfind(".real.plist.varnel-saving-", 0), 0u);  // beside the file it leads to
  CFFileRemoveTemporaries(folder + "/prefs.plist");
  EXPECT_EQ(testsupport::EntriesOf(kept), std::set<std::string>{"real.plist"});

  // A link to a folder: whatever is named and marked as ours beside it stays.
  const std::string other = testsupport::MakeScratchFolder("other");
  std::filesystem::create_directory(other + "/notes");
  const std::string planted = other + "/.notes.varnel-saving-Ab3xYz12";
  testsupport::WriteFile(planted, "x");
  ASSERT_TRUE(testsupport::MarkAsBeingMade(planted, ".notes.varnel-saving-Ab3xYz12"));
  std::filesystem::create_symlink(other + "/notes", folder + "/notes");
  CFFileRemoveTemporaries(folder + "/notes");
  EXPECT_TRUE(std::filesystem::exists(planted));
}

// A mount met by a clean-up, inside a leftover folder of ours (at any depth)
// or at the leftover's own name, of another file system or a bind mount of
// the same one, is never entered: the user's files in it all stay, even with
// the leftover's mark on the mounted folder. The rest of the leftover goes.
TEST(CFFileLeftovers, AMountInsideOrAtALeftoverIsNeverEntered) {
  ASSERT_OWN_MOUNTS();
  const std::string leftover = ".Ocean.varnel-installing-Ab12Cd34";
  CFFileLeftoverKind copies;
  copies.folder = true;
  copies.named = [](const std::string &name) { return CFFileHasLeftoverShape(name, "varnel-installing"); };
  copies.proven = CFFileProvenByMark;
  const struct {
    const char *what;
    std::string at;  // the mount point inside the leftover; empty: the leftover itself
    bool bind;       // a bind mount of the user's folder; else a file system of its own
  } cases[] = {
      {"a bind mount inside", "inside", true},
      {"a bind mount deeper inside", "a/b/inside", true},
      {"a bind mount at the leftover", "", true},
      {"another file system inside", "inside", false},
  };
  const std::function<bool(int, const std::string &)> removers[] = {
      [&](int themes, const std::string &) { return CFFileRemoveLeftovers(themes, copies) > 0; },
      [](int themes, const std::string &name) { return CFFileRemoveFolderTree(themes, name); },
  };
  // On kernels before 5.8 the mount is told otherwise: the same holds there.
  struct Restore {
    ~Restore() { CFFileLeftoversWithoutStatxMountForTesting(false); }
  } restore;
  for (const bool older : {false, true}) {
    CFFileLeftoversWithoutStatxMountForTesting(older);
    for (const auto &mounted : cases) {
      for (size_t remover = 0; remover < std::size(removers); ++remover) {
        SCOPED_TRACE(std::string(mounted.what) + (remover ? ", the tree remover" : ", the leftovers' remover") +
                     (older ? ", the mount told as before Linux 5.8" : ""));
        const std::string themes = testsupport::MakeScratchFolder("themes"), copy = themes + "/" + leftover;
        const std::string documents = testsupport::MakeScratchFolder("Documents");
        std::filesystem::create_directories(copy + "/" + mounted.at);
        testsupport::WriteFile(copy + "/scrap.png", "ours");
        ASSERT_TRUE(testsupport::MarkAsBeingMade(copy, leftover));
        ASSERT_TRUE(testsupport::MarkAsBeingMade(documents, leftover));
        const std::string point = mounted.at.empty() ? copy : copy + "/" + mounted.at;
        ASSERT_EQ(mounted.bind ? mount(documents.c_str(), point.c_str(), nullptr, MS_BIND, nullptr)
                               : mount("varnel-documents", point.c_str(), "tmpfs", 0, "size=1m"),
                  0)
            << std::strerror(errno);
        for (const char *file : {"letter.txt", "photo.jpg", "notes.md"}) testsupport::WriteFile(point + "/" + file, file);
        const std::set<std::string> users = testsupport::EntriesOf(point);

        const int folder = open(themes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_FALSE(removers[remover](folder, leftover)) << "the mount point stays";
        close(folder);
        EXPECT_EQ(testsupport::EntriesOf(point), users);
        if (!mounted.at.empty()) {
          EXPECT_FALSE(std::filesystem::exists(copy + "/scrap.png")) << "the rest goes";
        }
        ASSERT_EQ(umount2(point.c_str(), MNT_DETACH), 0);
        if (mounted.bind) {
          EXPECT_EQ(testsupport::EntriesOf(documents), users);
        }
      }
    }
  }
}

// A leftover folder of ours deeper than a copy of ours ever is (a hostile
// source's tree) is left whole: the removers hold a descriptor for each
// level on their way down, and stop at 64 levels rather than run out of
// descriptors or stack. One of 64 levels goes. The same tree meets the same
// bound every time: nothing is tried deeper at a later clean-up.
TEST(CFFileLeftovers, ATreeDeeperThanTheRemoversGoIsLeftWhole) {
  const std::string leftover = ".Deep.bin.varnel-receiving-Ab12Cd34";
  CFFileLeftoverKind left;
  left.folder = true;
  left.named = [](const std::string &name) { return CFFileHasLeftoverShape(name, "varnel-receiving"); };
  left.proven = CFFileProvenByMark;
  const std::function<bool(int, const std::string &)> removers[] = {
      [&](int parent, const std::string &) { return CFFileRemoveLeftovers(parent, left) > 0; },
      [](int parent, const std::string &name) { return CFFileRemoveFolderTree(parent, name); },
  };
  for (const int levels : {64, 65, 200}) {
    for (size_t remover = 0; remover < std::size(removers); ++remover) {
      SCOPED_TRACE(std::to_string(levels) + (remover ? " levels, the tree remover" : " levels, the leftovers' remover"));
      const std::string parent = testsupport::MakeScratchFolder("deep");
      std::string deepest = parent + "/" + leftover;
      for (int level = 0; level < levels; ++level) deepest += "/d";
      std::filesystem::create_directories(deepest);
      testsupport::WriteFile(deepest + "/scrap.bin", "scrap");
      ASSERT_TRUE(testsupport::MarkAsBeingMade(parent + "/" + leftover, leftover));
      const int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      EXPECT_EQ(removers[remover](folder, leftover), levels <= 64);
      if (levels > 64) {
        EXPECT_FALSE(removers[remover](folder, leftover)) << "tried again";
      }
      close(folder);
      EXPECT_EQ(std::filesystem::exists(deepest + "/scrap.bin"), levels > 64);
    }
  }
}

// A write under way keeps its temporary file from whoever removes the
// leftovers of killed writes meanwhile (here the file opened again in the
// middle of the write), and replaces the file whole; with unnamed files and
// without.
TEST(CFFileWriting, AWriteUnderWayKeepsItsTemporaryFromTheRemover) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    CFFileWriteWithoutUnnamedFilesForTesting(!unnamed);
    const std::string path = testsupport::MakeScratchFolder("underway") + "/document";
    testsupport::WriteFile(path, "old");
    const int error = CFFileWriteAtomically(
        path,
        [&path](const CFFileWriteFunction &write) {
          if (const int failed = write("first half,", 11)) return failed;
          CFFileRemoveTemporaries(path);
          return write(" second half", 12);
        },
        kCFFileFollowLinkToOwnFile);
    CFFileWriteWithoutUnnamedFilesForTesting(false);
    EXPECT_EQ(error, 0) << std::strerror(error);
    EXPECT_EQ(testsupport::ReadFile(path), "first half, second half");
    EXPECT_EQ(testsupport::EntriesOf(std::filesystem::path(path).parent_path()), std::set<std::string>{"document"});
    // Asked for its length: a mark of any length is seen.
    const ssize_t mark = getxattr(path.c_str(), kCFFileBeingMadeAttribute, nullptr, 0);
    const int markError = errno;
    EXPECT_EQ(mark, -1);
    EXPECT_EQ(markError, ENODATA) << "the mark stays off the file";
  }
}

// The user attributes carried over are those of the file replaced, from the
// folder the write opened: swapping the folder's path for another folder
// during the writes never gives a file the other folder's attributes.
TEST(CFFileWriting, AttributesComeFromTheFileReplacedWhateverThePathLeadsTo) {
  const std::string root = testsupport::MakeScratchFolder("attributes");
  const std::string a = root + "/a", b = root + "/b", link = root + "/folder";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  for (const std::string &folder : {a, b}) {
    testsupport::WriteFile(folder + "/document", "old");
    const std::string label = folder.substr(folder.size() - 1);
    if (setxattr((folder + "/document").c_str(), "user.varnel.folder", label.data(), 1, 0) != 0)
      GTEST_SKIP() << "no user extended attributes on this file system";
  }
  std::filesystem::create_symlink(a, link);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string swapped = root + "/swapped";
    for (int i = 0; !stop; ++i) {
      symlink(i % 2 ? a.c_str() : b.c_str(), swapped.c_str());
      rename(swapped.c_str(), link.c_str());
    }
  });
  for (int i = 0; i < 200; ++i) CFFileWriteAtomically(link + "/document", "new", 3, kCFFileReplaceLink);
  stop = true;
  swapper.join();
  for (const std::string &folder : {a, b}) {
    char value[4] = {};
    EXPECT_EQ(getxattr((folder + "/document").c_str(), "user.varnel.folder", value, sizeof value), 1);
    EXPECT_EQ(std::string(value), folder.substr(folder.size() - 1)) << folder;
  }
}

// A name as long as a name can be still gets its temporary file beside it
// (the temporary's name is cut to fit), and what a killed write of it left
// is found by its name and removed.
TEST(CFFileWriting, TheLongestNameIsWritten) {
  const std::string folder = testsupport::MakeScratchFolder("long");
  const std::string name(NAME_MAX - 4, 'n');
  const std::string path = folder + "/" + name + ".txt";
  for (const bool unnamed : {true, false}) {
    CFFileWriteWithoutUnnamedFilesForTesting(!unnamed);
    EXPECT_EQ(CFFileWriteAtomically(path, "long", 4, kCFFileReplaceLink), 0);
    CFFileWriteWithoutUnnamedFilesForTesting(false);
    EXPECT_EQ(testsupport::ReadFile(path), "long");
    EXPECT_EQ(testsupport::EntriesOf(folder).size(), 1u);
  }
  EXPECT_EQ(testsupport::KillAWrite(path, false).size(), 1u);
  CFFileRemoveTemporaries(path);
  EXPECT_EQ(testsupport::EntriesOf(folder).size(), 1u);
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

// A program's own file that another user's file stands in the place of (a
// path resolved from a link when it was read, a folder shared with others)
// is not replaced: the replacement would be ours, the other user's file gone.
// Files for folders the program does not own replace whatever stands there.
TEST(CFFileWriting, AnotherUsersFileInThePlaceOfAProgramsOwnIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser makes another user's file";
  const std::string folder = testsupport::MakeScratchFolder("others");
  const std::string theirs = folder + "/note.rtf";
  testsupport::WriteFile(theirs, "their text");
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(CFFileWriteAtomically(theirs, "ours", 4, kCFFileFollowLinkToOwnFile), kCFFileOwnerRefused);
  struct stat status {};
  ASSERT_EQ(stat(theirs.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(testsupport::ReadFile(theirs), "their text");
  EXPECT_TRUE(CFFileWriteRefused(kCFFileOwnerRefused));
  EXPECT_NE(CFFileWriteErrorText(kCFFileOwnerRefused).find("another user"), std::string::npos);
  // The user's own file and a new one are written as ever.
  testsupport::WriteFile(folder + "/mine.rtf", "old");
  EXPECT_EQ(CFFileWriteAtomically(folder + "/mine.rtf", "new", 3, kCFFileFollowLinkToOwnFile), 0);
  EXPECT_EQ(testsupport::ReadFile(folder + "/mine.rtf"), "new");
  EXPECT_EQ(CFFileWriteAtomically(folder + "/fresh.rtf", "new", 3, kCFFileFollowLinkToOwnFile), 0);
  const std::string side = folder + "/._side";
  testsupport::WriteFile(side, "theirs");
  ASSERT_EQ(chown(side.c_str(), 65534, 65534), 0);
  EXPECT_EQ(CFFileWriteAtomically(side, "ours", 4, kCFFileReplaceLink), 0);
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
