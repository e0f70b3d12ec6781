// Custom icons of files: small images live in the file's attribute, large
// ones (a 512 by 512 thumbnail) in the per-user store that the attribute
// names; either reads back through Icon Services, and a replaced or removed
// image leaves nothing behind in the store.

#include <gtest/gtest.h>

#include <AppKit/NSImage.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <LaunchServices/IconServices.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/xattr.h>
#include <vector>

#include "IconProbe.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;

class CustomIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(testsupport::IconStoreFolder());
    document_ = testsupport::MakeScratchFolder("icons") + "/desk.qvdesktop";
    testsupport::WriteFile(document_, "<plist/>");
    if (setxattr(document_.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user attributes here";
  }
  NSString *Document() const { return NSString::stringWithUTF8String(document_.c_str()); }
  std::string document_;
};

TEST_F(CustomIcon, SmallAndLargeImagesReadBackWhole) {
  NSAutoreleasePool pool;
  struct Case {
    size_t side;
    bool noise;
    size_t stored;  // images in the store afterwards
  } cases[] = {{16, false, 0}, {512, true, 1}, {64, false, 0}};  // the last replaces a stored one
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + (c.noise ? " noise" : " plain"));
    ASSERT_TRUE(NSWorkspace::sharedWorkspace()->setIconForFileOptions(testsupport::SquareImage(c.side, c.noise, 200), Document(), 0));
    EXPECT_EQ(testsupport::StoredIconImages(), c.stored);
    const std::string file = testsupport::IconImageFile(document_);
    ASSERT_FALSE(file.empty());
    NSBitmapImageRep *back = NSBitmapImageRep::imageRepWithContentsOfFile(NSString::stringWithUTF8String(file.c_str()));
    ASSERT_NE(back, nullptr) << file;
    EXPECT_EQ(back->pixelsWide(), NSInteger(c.side));
    EXPECT_EQ(back->pixelsHigh(), NSInteger(c.side));
  }
}

TEST_F(CustomIcon, AReplacedOrRemovedImageLeavesTheStore) {
  NSAutoreleasePool pool;
  NSWorkspace *workspace = NSWorkspace::sharedWorkspace();
  ASSERT_TRUE(workspace->setIconForFileOptions(testsupport::SquareImage(512, true, 10), Document(), 0));
  const std::string first = testsupport::IconImageFile(document_);
  ASSERT_TRUE(workspace->setIconForFileOptions(testsupport::SquareImage(300, true, 20), Document(), 0));
  const std::string second = testsupport::IconImageFile(document_);
  EXPECT_NE(first, second);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(testsupport::StoredIconImages(), 1u);
  // Another file's icon is its own: replacing this one leaves it alone.
  const std::string other = fs::path(document_).parent_path() / "other.qvdesktop";
  testsupport::WriteFile(other, "x");
  ASSERT_TRUE(workspace->setIconForFileOptions(testsupport::SquareImage(512, true, 30), NSString::stringWithUTF8String(other.c_str()), 0));
  ASSERT_TRUE(workspace->setIconForFileOptions(nullptr, Document(), 0));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(testsupport::StoredIconImages(), 1u);
  EXPECT_EQ(getxattr(document_.c_str(), kCustomIconAttributeName, nullptr, 0), -1);
  EXPECT_NE(testsupport::IconImageFile(other), "");
  EXPECT_NE(testsupport::IconImageFile(document_).rfind(testsupport::IconStoreFolder(), 0), 0u);
}

// Earlier versions kept the store in a second data folder, "varnel" in lower
// case beside the dock's "Varnel": an icon stored there still reads, and
// replacing it takes it from there.
TEST_F(CustomIcon, AnImageInTheEarlierStoreReadsAndGoesWhenReplaced) {
  NSAutoreleasePool pool;
  NSWorkspace *workspace = NSWorkspace::sharedWorkspace();
  ASSERT_TRUE(workspace->setIconForFileOptions(testsupport::SquareImage(512, true, 40), Document(), 0));
  const fs::path stored = testsupport::IconImageFile(document_);
  ASSERT_EQ(stored.parent_path(), fs::path(testsupport::IconStoreFolder()));
  const fs::path earlier = fs::path(std::getenv("XDG_DATA_HOME")) / "varnel" / "custom-icons";
  fs::create_directories(earlier);
  fs::rename(stored, earlier / stored.filename());
  EXPECT_EQ(testsupport::IconImageFile(document_), (earlier / stored.filename()).string());
  EXPECT_EQ(testsupport::IconImageWidth(document_), 512);
  ASSERT_TRUE(workspace->setIconForFileOptions(testsupport::SquareImage(300, true, 50), Document(), 0));
  EXPECT_FALSE(fs::exists(earlier / stored.filename()));
  EXPECT_EQ(testsupport::StoredIconImages(), 1u);
  fs::remove_all(earlier.parent_path());
}

TEST_F(CustomIcon, AnAttributeNamesOnlyFilesInsideTheStore) {
  NSAutoreleasePool pool;
  // A file that arrives with a crafted attribute cannot make us read (or
  // later delete) anything outside the store.
  ASSERT_TRUE(NSWorkspace::sharedWorkspace()->setIconForFileOptions(testsupport::SquareImage(512, true, 1), Document(), 0));
  const std::string outside = fs::path(document_).parent_path() / "victim.png";
  testsupport::WriteFile(outside, "precious");
  for (const std::string &forged : {"varnel-icon-store:../../../" + outside, "varnel-icon-store:" + outside,
                                    std::string("varnel-icon-store:..")}) {
    SCOPED_TRACE(forged);
    ASSERT_EQ(setxattr(document_.c_str(), kCustomIconAttributeName, forged.data(), forged.size(), 0), 0);
    EXPECT_NE(testsupport::IconImageFile(document_), outside);
    ASSERT_TRUE(NSWorkspace::sharedWorkspace()->setIconForFileOptions(nullptr, Document(), 0));
    EXPECT_EQ(testsupport::ReadFile(outside), "precious");
  }
}

}  // namespace
