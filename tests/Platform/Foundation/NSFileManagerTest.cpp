/*
 * Runs the file manager against real folders on disk and checks the result both through its own
 * answers and through std::filesystem or plain reads. A scratch folder from testsupport is the
 * ground for the tests that touch the disk, and paths enter the library as strings through one
 * helper, or as raw bytes where a name is not UTF-8. The trash tests also share the folder named
 * by XDG_DATA_HOME, which must be set before they run, and the last one points that variable
 * elsewhere for a single call and puts it back.
 */
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <CoreFoundation/CFURL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <vector>

#include "PrivateMounts.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

NSString *P(const std::string &path) { return NSString::stringWithUTF8String(path.c_str()); }

// Turns an array of strings into a vector that gtest can compare and print. A null array gives an
// empty vector, so a listing that failed shows up as a mismatch instead of a crash.
std::vector<std::string> Items(NSArray *array) {
  std::vector<std::string> out;
  for (NSUInteger i = 0; array && i < array->count(); ++i)
    out.push_back(static_cast<NSString *>(array->objectAtIndex(i))->UTF8String());
  return out;
}

}

// The names as the folder holds them, for callers that order many and show
// few: the sidecars left out as in the listings, and errors told.
TEST(NSFileManager, FolderNamesAreTheBytesWithoutSidecars) {
  const std::string root = testsupport::MakeScratchFolder("names");
  // "._b" is the sidecar that has to vanish, while ".dot" shows that a leading dot alone hides
  // nothing. "bad\xff" is not UTF-8 and must come through unchanged.
  for (const char *name : {"b", "A", ".dot", "._b", "caf\xc3\xa9", "bad\xff"}) testsupport::WriteFile(root + "/" + name, "");
  // The old entry proves that the call replaces the vector's contents and does not append to them.
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(NSFileManagerFolderNames(root, names), 0);
  // A folder gives its names in no fixed order, so they are sorted by byte value before comparing:
  // "." (0x2e), "A" (0x41), then "b" (0x62).
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".dot", "A", "b", "bad\xff", "caf\xc3\xa9"}));
  // Filled again so that the failing call, too, has something to clear. The errno value is the
  // return value itself; no NSError is involved.
  names = {"stale"};
  EXPECT_EQ(NSFileManagerFolderNames(root + "/missing", names), ENOENT);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(NSFileManagerFolderNames(root + "/b", names), ENOTDIR);
}

// Paths held as bytes: the string keeps bytes that are no UTF-8 and gives
// them back, and the last component is the one lastPathComponent gives.
TEST(NSFileManager, PathsHeldAsBytes) {
  // A trailing slash is dropped ("/a/b/" gives "b"), the root is its own last component, and a
  // bare name is returned whole.
  const struct {
    std::string path, last;
  } cases[] = {
      {"/", "/"},           {"/a", "a"},           {"/a/b.txt", "b.txt"}, {"/a/b/", "b"},
      {"name", "name"},     {"/x/bad\xff", "bad\xff"}, {"/x/caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(NSFileSystemPathLastComponent(c.path), c.last) << c.path;
    NSString *string = NSFileSystemPathString(c.path);
    ASSERT_NE(string, nullptr) << c.path;
    // The round trip must give the same bytes, trailing slash included, even for "/x/bad\xff".
    EXPECT_EQ(std::string(string->fileSystemRepresentation()), c.path);
  }
}

// One scenario in which each step builds on the files the earlier ones left: create, list, copy,
// move, remove, read attributes, trash. Trashing comes last because it takes away f.txt, which the
// steps before it read.
TEST(NSFileManager, ListingsCopiesMovesAndErrors) {
  NSFileManager *fm = NSFileManager::defaultManager();
  const std::string root = testsupport::MakeScratchFolder("nsfm");
  ASSERT_TRUE(fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(P(root + "/a/b"), true, nullptr,
                                                                                  nullptr));
  ASSERT_TRUE(fm->createFileAtPathContentsAttributes(P(root + "/a/b/f.txt"),
                                                     NSData::dataWithBytesLength("hello", 5), nullptr));
  // Placed in "a" beside "b", so both the flat and the deep listing below would show it if
  // sidecars were not filtered.
  testsupport::WriteFile(root + "/a/._f", "sidecar");
  EXPECT_EQ(Items(fm->contentsOfDirectoryAtPathError(P(root + "/a"), nullptr)), (std::vector<std::string>{"b"}));
  // Deep listings give paths relative to the folder asked about, here with a parent before its
  // contents.
  EXPECT_EQ(Items(fm->subpathsOfDirectoryAtPathError(P(root), nullptr)),
            (std::vector<std::string>{"a", "a/b", "a/b/f.txt"}));

  NSError *error = nullptr;
  EXPECT_EQ(fm->contentsOfDirectoryAtPathError(P(root + "/missing"), &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), ENOENT);

  EXPECT_TRUE(fm->copyItemAtPathToPathError(P(root + "/a"), P(root + "/copy"), nullptr));
  EXPECT_EQ(testsupport::ReadFile(root + "/copy/b/f.txt"), "hello");
  // Cleared because it still holds the ENOENT from above; the EEXIST seen below must come from
  // this copy. An existing destination folder is refused, not merged into.
  error = nullptr;
  EXPECT_FALSE(fm->copyItemAtPathToPathError(P(root + "/a"), P(root + "/copy"), &error));
  EXPECT_EQ(error ? error->code() : 0, EEXIST);
  EXPECT_TRUE(fm->moveItemAtPathToPathError(P(root + "/copy"), P(root + "/moved"), nullptr));
  EXPECT_TRUE(fs::exists(root + "/moved/b/f.txt"));
  EXPECT_TRUE(fm->removeItemAtPathError(P(root + "/moved"), nullptr));
  EXPECT_FALSE(fs::exists(root + "/moved"));

  NSDictionary *attributes = fm->attributesOfItemAtPathError(P(root + "/a/b/f.txt"), nullptr);
  ASSERT_NE(attributes, nullptr);
  // Five is the length of "hello", written when the file was created.
  EXPECT_EQ(static_cast<NSNumber *>(attributes->objectForKey(NSFileSize))->unsignedLongValue(), 5u);
  EXPECT_TRUE(static_cast<NSString *>(attributes->objectForKey(NSFileType))->isEqualToString(NSFileTypeRegular));

  NSURL *trashed = nullptr;
  EXPECT_TRUE(fm->trashItemAtURLResultingItemURLError(NSURL::fileURLWithPath(P(root + "/a/b/f.txt")), &trashed,
                                                      nullptr));
  ASSERT_NE(trashed, nullptr);
  // The URL handed back must name the place where the item really lies now, since its name in the
  // trash may differ from the old one.
  EXPECT_TRUE(fs::exists(trashed->fileSystemRepresentation()));
  EXPECT_FALSE(fs::exists(root + "/a/b/f.txt"));
}

// ".." after a symbolic link is the parent of the link's target, as the
// kernel reads the path: removing "w/link/../victim" removes the victim
// beside the target, never the one beside the link.
TEST(NSFileManager, DotDotAfterALinkMeansWhatTheKernelMeans) {
  NSFileManager *fm = NSFileManager::defaultManager();
  const std::string w = testsupport::MakeScratchFolder("dotdot");
  fs::create_directories(w + "/other/inner");
  testsupport::WriteFile(w + "/other/victim", "beside the target");
  testsupport::WriteFile(w + "/victim", "beside the link");
  // The link sits in w but leads to w/other/inner, so "link/.." is w/other. Shortening the path as
  // text would give w instead, and the two victims have different contents to tell these readings
  // apart.
  fs::create_directory_symlink(w + "/other/inner", w + "/link");
  // Settles by a plain read which file the path names before anything is deleted through it.
  ASSERT_EQ(testsupport::ReadFile(w + "/link/../victim"), "beside the target");

  ASSERT_TRUE(fm->removeItemAtPathError(P(w + "/link/../victim"), nullptr));
  EXPECT_FALSE(fs::exists(w + "/other/victim"));
  EXPECT_EQ(testsupport::ReadFile(w + "/victim"), "beside the link");

  // A ".." that leads nowhere is refused as the kernel refuses it.
  NSError *error = nullptr;
  // Dropping "missing/.." as text would leave w/victim, and the wrong file would be deleted.
  EXPECT_FALSE(fm->removeItemAtPathError(P(w + "/missing/../victim"), &error));
  EXPECT_TRUE(fs::exists(w + "/victim"));
  // The destination is resolved in the same way: the copy lands in w/other, not in w.
  EXPECT_TRUE(fm->copyItemAtPathToPathError(P(w + "/victim"), P(w + "/link/../copied"), nullptr));
  EXPECT_EQ(testsupport::ReadFile(w + "/other/copied"), "beside the link");
  EXPECT_FALSE(fs::exists(w + "/copied"));
}

// ---- The trash -------------------------------------------------------------

namespace {

// The names a trash folder ("files" or "info") holds.
std::vector<std::string> TrashNames(const std::string &folder) {
  // With the error_code overload a folder that cannot be opened gives an empty list, so a trash
  // not yet created compares equal to an empty one. Sorting makes two snapshots comparable.
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Builds a file URL straight from the bytes, since P goes through a UTF-8 string and cannot carry
// names such as "caf\xe9". The created reference is handed to the autorelease pool, so callers do
// not release the result.
NSURL *URLOfBytes(const std::string &path) {
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                         CFIndex(path.size()), false);
  return static_cast<NSURL *>(NSURL::fromCF(url)->autorelease());
}

}  // namespace

// Any name goes to the trash by its bytes: one that is not UTF-8, and one of
// 255 bytes, whose record would be too long a name: it gets a shorter name
// there that keeps its extension, and its record the whole original path.
TEST(NSFileManagerTrash, NamesThatAreNotUTF8OrAsLongAsCanBeAreTrashed) {
  NSFileManager *fm = NSFileManager::defaultManager();
  const std::string root = testsupport::MakeScratchFolder("trash-names");
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
  // 251 + 4 = 255 bytes, the longest name common Linux file systems take.
  const std::string longName = std::string(251, 'n') + ".txt";
  struct Case {
    const char *what;
    std::string name;
    std::string recorded;  // the Path line's last component
  } cases[] = {
      {"Latin-1", "caf\xe9 latin1.txt", "caf%E9%20latin1.txt"},
      {"not UTF-8 at all", "\xff\xfe invalid.txt", "%FF%FE%20invalid.txt"},
      {"255 bytes", longName, longName},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = root + "/" + c.name;
    testsupport::WriteFile(path, "kept");
    NSURL *trashed = nullptr;
    NSError *error = nullptr;
    ASSERT_TRUE(fm->trashItemAtURLResultingItemURLError(URLOfBytes(path), &trashed, &error))
        << (error ? error->localizedDescription()->UTF8String() : "");
    EXPECT_FALSE(fs::exists(path));
    ASSERT_NE(trashed, nullptr);
    char bytes[PATH_MAX];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(trashed->cf(), true, reinterpret_cast<UInt8 *>(bytes), sizeof bytes));
    // The name is taken from the returned URL because the trash may have chosen another one, and
    // the record is looked up under that name.
    const std::string name = fs::path(bytes).filename().string();
    EXPECT_EQ(testsupport::ReadFile(bytes), "kept");
    // sizeof counts the closing zero, hence the - 1: ".trashinfo" is 10 bytes, which leaves at
    // most 245 for the name.
    EXPECT_LE(name.size() + sizeof(".trashinfo") - 1, 255u) << name;
    EXPECT_EQ(fs::path(name).extension(), ".txt");
    const std::string record = testsupport::ReadFile(trash + "/info/" + name + ".trashinfo");
    // The slash and the newline pin the match to a whole last component at the end of a line, so a
    // shortened name in the record would not pass.
    EXPECT_NE(record.find("/" + c.recorded + "\n"), std::string::npos) << record;
  }
}

// A trash that fails says why and leaves nothing in the trash: an item on a
// read-only volume (a read-only bind mount, refused even to the superuser)
// and one whose record does not fit on a full disk.
TEST(NSFileManagerTrash, AFailureSaysWhyAndLeavesTheTrashClean) {
  ASSERT_OWN_MOUNTS();
  NSFileManager *fm = NSFileManager::defaultManager();
  const std::string root = testsupport::MakeScratchFolder("trash-fails");
  const std::string home = getenv("XDG_DATA_HOME");

  // Read-only: the folder of files bound read-only elsewhere.
  fs::create_directories(root + "/writable/sub");
  for (const char *name : {"a.txt", "b.txt"}) testsupport::WriteFile(root + "/writable/" + name, "x");
  testsupport::WriteFile(root + "/writable/sub/c.txt", "x");
  const std::string readOnly = root + "/read-only";
  fs::create_directories(readOnly);
  ASSERT_EQ(mount((root + "/writable").c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  // A second call is needed because the kernel ignores the read-only flag when a bind mount is
  // first made; it takes effect only on a remount.
  ASSERT_EQ(mount(nullptr, readOnly.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  // Other tests may have left items in this shared trash, so the check compares before and after
  // and does not expect it to be empty.
  const std::vector<std::string> filesBefore = TrashNames(home + "/Trash/files");
  const std::vector<std::string> infoBefore = TrashNames(home + "/Trash/info");
  // A single file and a folder with contents are both tried, as a folder could leave a partial
  // copy behind.
  for (const char *name : {"a.txt", "sub"}) {
    SCOPED_TRACE(name);
    NSError *error = nullptr;
    EXPECT_FALSE(fm->trashItemAtURLResultingItemURLError(NSURL::fileURLWithPath(P(readOnly + "/" + name)), nullptr,
                                                         &error));
    EXPECT_EQ(error ? error->code() : 0, EROFS);
    EXPECT_TRUE(fs::exists(readOnly + "/" + name));
  }
  EXPECT_EQ(TrashNames(home + "/Trash/files"), filesBefore) << "copies left in the trash";
  EXPECT_EQ(TrashNames(home + "/Trash/info"), infoBefore);
  // MNT_DETACH takes the mount out of the tree at once, even if something still has it in use.
  umount2(readOnly.c_str(), MNT_DETACH);

  // A full disk that holds both the item and the trash.
  const std::string full = root + "/full";
  fs::create_directories(full);
  ASSERT_EQ(mount("varnel-test", full.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  // The trash folders and the item are made before the disk is filled, while there is still room
  // for them.
  fs::create_directories(full + "/data/Trash/files");
  fs::create_directories(full + "/data/Trash/info");
  testsupport::WriteFile(full + "/item.txt", "x");
  {
    FILE *filler = std::fopen((full + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'f');
    // Flushing after each block hands it to the kernel at once, so a full disk ends the loop
    // through a failed flush or a short write.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  setenv("XDG_DATA_HOME", (full + "/data").c_str(), 1);
  NSError *error = nullptr;
  const bool trashed =
      fm->trashItemAtURLResultingItemURLError(NSURL::fileURLWithPath(P(full + "/item.txt")), nullptr, &error);
  // Restored before the checks so that later tests find the usual trash whatever this one's
  // outcome.
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  EXPECT_FALSE(trashed);
  EXPECT_EQ(error ? error->code() : 0, ENOSPC) << (error ? error->localizedDescription()->UTF8String() : "");
  EXPECT_TRUE(fs::exists(full + "/item.txt"));
  // This trash was made just above and used once, so here empty is the right expectation.
  EXPECT_TRUE(TrashNames(full + "/data/Trash/files").empty());
  EXPECT_TRUE(TrashNames(full + "/data/Trash/info").empty());
  umount2(full.c_str(), MNT_DETACH);
}
