// The workspace's volume requests on the machine's own mounts (nothing is
// mounted or ejected here: the user's volumes are not the tests' to touch),
// and moving files to the trash in one request.

#include <AppKit/NSWorkspace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSError.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSURL.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestFolder.h"
#include "TestStrings.h"

namespace fs = std::filesystem;

namespace {


TEST(NSWorkspaceVolumes, TheRootVolumeIsDescribedButNotTheUsersToUnmount) {
  NSAutoreleasePool pool;
  NSWorkspace *workspace = NSWorkspace::sharedWorkspace();
  bool removable = true, writable = false, unmountable = true;
  NSString *description = nullptr, *type = nullptr;
  ASSERT_TRUE(workspace->getFileSystemInfoForPath(S("/"), &removable, &writable, &unmountable, &description, &type));
  EXPECT_FALSE(unmountable);
  EXPECT_FALSE(removable);
  ASSERT_NE(type, nullptr);
  EXPECT_GT(type->length(), 0u);
  EXPECT_NE(description, nullptr);
  EXPECT_FALSE(workspace->unmountAndEjectDeviceAtPath(S("/")));

  // The test's own folder is writable; nothing answers for a missing path.
  const std::string folder = testsupport::MakeScratchFolder("volumes");
  ASSERT_TRUE(workspace->getFileSystemInfoForPath(S(folder), nullptr, &writable, nullptr, nullptr, nullptr));
  EXPECT_TRUE(writable);
  EXPECT_FALSE(workspace->getFileSystemInfoForPath(S(folder + "/missing"), &removable, &writable, &unmountable,
                                                   &description, &type));
  EXPECT_FALSE(workspace->unmountAndEjectDeviceAtPath(S(folder + "/missing")));
  EXPECT_FALSE(workspace->unmountAndEjectDeviceAtPath(S(folder))) << "a folder is no volume";
  EXPECT_FALSE(workspace->unmountAndEjectDeviceAtPath(nullptr));
}

// One request for several files: it returns at once, the files go one
// after another on threads of their own, and the handler hears afterwards,
// on the main thread, where each went and the first that could not go.
TEST(NSWorkspaceVolumes, RecyclingMovesEveryFileItCanToTheTrash) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("recycle");
  NSMutableArray *urls = NSMutableArray::array();
  for (const char *name : {"one", "two"}) {
    testsupport::WriteFile(folder + "/" + name, name);
    urls->addObject(NSURL::fileURLWithPath(S(folder + "/" + name)));
  }
  urls->addObject(NSURL::fileURLWithPath(S(folder + "/missing")));
  urls->addObject(NSURL::URLWithString(S("https://example.com/file")));
  bool heard = false;
  NSDictionary *moved = nullptr;
  NSError *error = nullptr;
  NSWorkspace::sharedWorkspace()->recycleURLs(urls, [&](NSDictionary *newURLs, NSError *failure) {
    heard = true;
    moved = newURLs ? static_cast<NSDictionary *>(newURLs->retain()) : nullptr;
    error = failure ? static_cast<NSError *>(failure->retain()) : nullptr;
  });
  EXPECT_FALSE(heard) << "told before the call returned";
  NSMainThreadWaitUntil([&] { return heard; });
  EXPECT_FALSE(fs::exists(folder + "/one"));
  EXPECT_FALSE(fs::exists(folder + "/two"));
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash/files";
  EXPECT_EQ(testsupport::ReadFile(trash + "/one"), "one");
  EXPECT_EQ(testsupport::ReadFile(trash + "/two"), "two");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->count(), 2u);
  auto *second = moved->objectForKey(urls->objectAtIndex(1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(second->as<NSURL>()->path()->UTF8String()), trash + "/two");
  ASSERT_NE(error, nullptr) << "the missing file could not go";
  EXPECT_EQ(error->code(), ENOENT);
  moved->release();
  error->release();

  heard = false;
  NSWorkspace::sharedWorkspace()->recycleURLs(NSArray::array(), [&](NSDictionary *newURLs, NSError *failure) {
    heard = true;
    EXPECT_EQ(newURLs->count(), 0u);
    EXPECT_EQ(failure, nullptr);
  });
  EXPECT_FALSE(heard);
  NSMainThreadWaitUntil([&] { return heard; });
}

// A file recycled under another name shows in the trash by that name,
// numbered on a clash (the extension stays where it has one), and its record
// still names where it was, so that a restore puts it back there. A name of
// more than one component moves nothing.
TEST(NSWorkspaceVolumes, AFileRecycledUnderANameKeepsItsOriginalPathInTheRecord) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("recycle-named");
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
  // Names of this run's own: the trash may hold an earlier run's.
  const std::string run = fs::path(folder).filename().string();
  const struct {
    const char *file;
    std::string name;
    std::string trashedAs;  // empty: refused
  } cases[] = {{"2A1F-uuid", "Scratch " + run, "Scratch " + run},
               {"9C3E-uuid", "Scratch " + run, "Scratch " + run + " 2"},
               {"note.txt", "Shopping " + run + ".txt", "Shopping " + run + ".txt"},
               {"other.txt", "Shopping " + run + ".txt", "Shopping " + run + " 2.txt"},
               {"kept", "../escape", ""},
               {"kept2", "..", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder + "/" + c.file;
    if (std::string(c.file).find('.') == std::string::npos) {
      fs::create_directories(path);
      testsupport::WriteFile(path + "/inside", c.file);
    } else {
      testsupport::WriteFile(path, c.file);
    }
    bool heard = false;
    NSError *error = nullptr;
    NSWorkspace::sharedWorkspace()->recycleURLUnderName(NSURL::fileURLWithPath(S(path)), S(c.name),
                                                        [&](NSDictionary *, NSError *failure) {
                                                          heard = true;
                                                          if (failure) error = static_cast<NSError *>(failure->retain());
                                                        });
    NSMainThreadWaitUntil([&] { return heard; });
    if (c.trashedAs.empty()) {
      EXPECT_NE(error, nullptr);
      EXPECT_TRUE(fs::exists(path)) << "left where it was";
      EXPECT_FALSE(fs::exists(trash + "/files/escape"));
      if (error) error->release();
      continue;
    }
    EXPECT_EQ(error, nullptr);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(trash + "/files/" + c.trashedAs));
    const std::string record = testsupport::ReadFile(trash + "/info/" + c.trashedAs + ".trashinfo");
    EXPECT_NE(record.find("Path=" + std::string(NSURL::fileURLWithPath(S(path))->absoluteString()->UTF8String())
                                       .substr(std::string("file://").size())),
              std::string::npos)
        << record;
  }
}

}  // namespace
