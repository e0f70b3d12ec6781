#include "NSStringFileObjectUtilities.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "TestFolder.h"

namespace fs = std::filesystem;
using namespace NSStringFileObjectUtilities;

namespace {
NSString *P(const std::string &path) { return NSString::stringWithUTF8String(path.c_str()); }
}

TEST(PathsAsFiles, TypesByExtensionOnly) {
  EXPECT_TRUE(conformsToUTIdentifier(NSSTR("/nowhere/picture.png"), NSSTR("public.image")));
  EXPECT_FALSE(conformsToUTIdentifier(P(testsupport::MakeScratchFolder("noext")), NSSTR("public.folder")));
  NSArray *none = NSArray::array();
  EXPECT_TRUE(conformsToUTIdentifiersMatchAll(NSSTR("a.png"), none, true));
  EXPECT_FALSE(conformsToUTIdentifiersMatchAll(NSSTR("a.png"), none, false));
  NSArray *two = NSArray::arrayWithObjects({NSSTR("public.image"), NSSTR("public.text")});
  EXPECT_FALSE(conformsToUTIdentifiersMatchAll(NSSTR("a.png"), two, true));
  EXPECT_TRUE(conformsToUTIdentifiersMatchAll(NSSTR("a.png"), two, false));
}

TEST(PathsAsFiles, KindsAliasesAndReferences) {
  const std::string root = testsupport::MakeScratchFolder("pathfiles");
  fs::create_directories(root + "/Tool.app/Contents");
  fs::create_symlink(root + "/gone", root + "/broken");
  fs::create_symlink(root + "/Tool.app", root + "/link");
  EXPECT_TRUE(isDirectory(P(root + "/Tool.app")));
  EXPECT_FALSE(isFolder(P(root + "/Tool.app")));
  EXPECT_TRUE(isPackage(P(root + "/Tool.app")));
  EXPECT_EQ(std::string(pathWithResolvedAlias(P(root + "/broken"))->UTF8String()), root + "/broken");
  EXPECT_EQ(std::string(pathWithResolvedAlias(P(root + "/link"))->UTF8String()), root + "/Tool.app");
  EXPECT_TRUE(isAlias(P(root + "/link")));

  const FSRef missing = fsRef(P(root + "/missing"));
  const FSRef zero{};
  EXPECT_EQ(std::memcmp(&missing, &zero, sizeof zero), 0);
  EXPECT_FALSE(isAlias(P(root + "/missing")));
  EXPECT_FALSE(isFound(P(root + "/missing")));
  EXPECT_EQ(fileImagePath(P(root + "/missing"), 32), nullptr);
  EXPECT_EQ(stringWithFSRef(missing), nullptr);
  EXPECT_EQ(std::string(stringWithFSObjectName(fsRef(P(root + "/Tool.app")))->UTF8String()), "Tool.app");

  // Hiding the extension of an item that does not exist yet does nothing.
  setExtensionHidden(P(root + "/later.txt"), true);
  testsupport::WriteFile(root + "/later.txt", "");
  EXPECT_FALSE(isExtensionHidden(P(root + "/later.txt")));
}
