// The workspace's volume requests on the machine's own mounts (nothing is
// mounted or ejected here: the user's volumes are not the tests' to touch),
// and moving files to the trash in one request.

#include <AppKit/NSWorkspace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <gtest/gtest.h>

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
  EXPECT_FALSE(NSWorkspace::sharedWorkspace()->recycleURLs(urls)) << "two could not be moved";
  EXPECT_FALSE(fs::exists(folder + "/one"));
  EXPECT_FALSE(fs::exists(folder + "/two"));
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash/files";
  EXPECT_EQ(testsupport::ReadFile(trash + "/one"), "one");
  EXPECT_EQ(testsupport::ReadFile(trash + "/two"), "two");
  EXPECT_TRUE(NSWorkspace::sharedWorkspace()->recycleURLs(NSArray::array()));
}

}  // namespace
