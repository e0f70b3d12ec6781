#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

NSString *P(const std::string &path) { return NSString::stringWithUTF8String(path.c_str()); }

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
  for (const char *name : {"b", "A", ".dot", "._b", "caf\xc3\xa9", "bad\xff"}) testsupport::WriteFile(root + "/" + name, "");
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(NSFileManagerFolderNames(root, names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".dot", "A", "b", "bad\xff", "caf\xc3\xa9"}));
  names = {"stale"};
  EXPECT_EQ(NSFileManagerFolderNames(root + "/missing", names), ENOENT);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(NSFileManagerFolderNames(root + "/b", names), ENOTDIR);
}

TEST(NSFileManager, ListingsCopiesMovesAndErrors) {
  NSFileManager *fm = NSFileManager::defaultManager();
  const std::string root = testsupport::MakeScratchFolder("nsfm");
  ASSERT_TRUE(fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(P(root + "/a/b"), true, nullptr,
                                                                                  nullptr));
  ASSERT_TRUE(fm->createFileAtPathContentsAttributes(P(root + "/a/b/f.txt"),
                                                     NSData::dataWithBytesLength("hello", 5), nullptr));
  testsupport::WriteFile(root + "/a/._f", "sidecar");
  EXPECT_EQ(Items(fm->contentsOfDirectoryAtPathError(P(root + "/a"), nullptr)), (std::vector<std::string>{"b"}));
  EXPECT_EQ(Items(fm->subpathsOfDirectoryAtPathError(P(root), nullptr)),
            (std::vector<std::string>{"a", "a/b", "a/b/f.txt"}));

  NSError *error = nullptr;
  EXPECT_EQ(fm->contentsOfDirectoryAtPathError(P(root + "/missing"), &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), ENOENT);

  EXPECT_TRUE(fm->copyItemAtPathToPathError(P(root + "/a"), P(root + "/copy"), nullptr));
  EXPECT_EQ(testsupport::ReadFile(root + "/copy/b/f.txt"), "hello");
  error = nullptr;
  EXPECT_FALSE(fm->copyItemAtPathToPathError(P(root + "/a"), P(root + "/copy"), &error));
  EXPECT_EQ(error ? error->code() : 0, EEXIST);
  EXPECT_TRUE(fm->moveItemAtPathToPathError(P(root + "/copy"), P(root + "/moved"), nullptr));
  EXPECT_TRUE(fs::exists(root + "/moved/b/f.txt"));
  EXPECT_TRUE(fm->removeItemAtPathError(P(root + "/moved"), nullptr));
  EXPECT_FALSE(fs::exists(root + "/moved"));

  NSDictionary *attributes = fm->attributesOfItemAtPathError(P(root + "/a/b/f.txt"), nullptr);
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(static_cast<NSNumber *>(attributes->objectForKey(NSFileSize))->unsignedLongValue(), 5u);
  EXPECT_TRUE(static_cast<NSString *>(attributes->objectForKey(NSFileType))->isEqualToString(NSFileTypeRegular));

  NSURL *trashed = nullptr;
  EXPECT_TRUE(fm->trashItemAtURLResultingItemURLError(NSURL::fileURLWithPath(P(root + "/a/b/f.txt")), &trashed,
                                                      nullptr));
  ASSERT_NE(trashed, nullptr);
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
  fs::create_directory_symlink(w + "/other/inner", w + "/link");
  ASSERT_EQ(testsupport::ReadFile(w + "/link/../victim"), "beside the target");

  ASSERT_TRUE(fm->removeItemAtPathError(P(w + "/link/../victim"), nullptr));
  EXPECT_FALSE(fs::exists(w + "/other/victim"));
  EXPECT_EQ(testsupport::ReadFile(w + "/victim"), "beside the link");

  // A ".." that leads nowhere is refused as the kernel refuses it.
  NSError *error = nullptr;
  EXPECT_FALSE(fm->removeItemAtPathError(P(w + "/missing/../victim"), &error));
  EXPECT_TRUE(fs::exists(w + "/victim"));
  EXPECT_TRUE(fm->copyItemAtPathToPathError(P(w + "/victim"), P(w + "/link/../copied"), nullptr));
  EXPECT_EQ(testsupport::ReadFile(w + "/other/copied"), "beside the link");
  EXPECT_FALSE(fs::exists(w + "/copied"));
}
