#include <LaunchServices/IconServices.h>
#include <LaunchServices/IconTheme.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

void Write(const std::string &path, const std::string &contents) {
  fs::create_directories(fs::path(path).parent_path());
  testsupport::WriteFile(path, contents);
}

// A small theme in the user's icon folder that inherits from another one.
class IconFixture : public testing::Test {
 protected:
  void SetUp() override {
    const std::string icons = std::string(getenv("XDG_DATA_HOME")) + "/icons";
    Write(icons + "/Tiny/index.theme",
                           "[Icon Theme]\nName=Tiny\nInherits=Base\nDirectories=16x16/places,48x48/places\n\n"
                           "[16x16/places]\nSize=16\nType=Fixed\n\n[48x48/places]\nSize=48\nType=Fixed\n");
    Write(icons + "/Tiny/16x16/places/folder.png", "png");
    Write(icons + "/Tiny/48x48/places/folder.png", "png");
    Write(icons + "/Base/index.theme",
                           "[Icon Theme]\nName=Base\nDirectories=scalable/mimetypes\n\n"
                           "[scalable/mimetypes]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    Write(icons + "/Base/scalable/mimetypes/image-png.svg", "svg");
    Write(icons + "/Base/scalable/mimetypes/user-trash.svg", "svg");
    root = icons;
    setenv("VARNEL_ICON_THEME", "Tiny", 1);
  }
  void TearDown() override { unsetenv("VARNEL_ICON_THEME"); }

  std::string PathFor(IconRef icon, int size) {
    std::string path;
    EXPECT_TRUE(IconRefCopyImagePath(icon, size, path));
    return path;
  }

  std::string root;
};

}

TEST_F(IconFixture, ItemsGetTheirTypesIconAtTheNearestSize) {
  const std::string folder = testsupport::MakeScratchFolder("iconitems");
  fs::create_directories(folder + "/sub");
  testsupport::WriteFile(folder + "/picture.png", "");
  FSRef sub, picture;
  ASSERT_EQ(FSPathMakeRefFromString(folder + "/sub", &sub), noErr);
  ASSERT_EQ(FSPathMakeRefFromString(folder + "/picture.png", &picture), noErr);
  IconRef icon = nullptr;
  ASSERT_EQ(GetIconRefFromFileInfo(&sub, 0, nullptr, 0, nullptr, kIconServicesNormalUsageFlag, &icon, nullptr), noErr);
  EXPECT_EQ(PathFor(icon, 20), root + "/Tiny/16x16/places/folder.png");
  EXPECT_EQ(PathFor(icon, 40), root + "/Tiny/48x48/places/folder.png");
  ReleaseIconRef(icon);
  ASSERT_EQ(GetIconRefFromFileInfo(&picture, 0, nullptr, 0, nullptr, 0, &icon, nullptr), noErr);
  EXPECT_EQ(PathFor(icon, 128), root + "/Base/scalable/mimetypes/image-png.svg") << "found through Inherits";
  ReleaseIconRef(icon);
}

TEST_F(IconFixture, SystemIconsApplicationsAndOwnership) {
  IconRef trash = nullptr;
  ASSERT_EQ(GetIconRef(-32768, kSystemIconsCreator, kTrashIcon, &trash), noErr);
  EXPECT_EQ(PathFor(trash, 32), root + "/Base/scalable/mimetypes/user-trash.svg");
  UInt16 owners = 0;
  AcquireIconRef(trash);
  GetIconRefOwners(trash, &owners);
  EXPECT_EQ(owners, 2);
  ReleaseIconRef(trash);
  ReleaseIconRef(trash);
  EXPECT_FALSE(IsValidIconRef(trash));
  EXPECT_EQ(ReleaseIconRef(trash), paramErr) << "a released icon is refused, not freed twice";
  IconRef none = nullptr;
  EXPECT_EQ(GetIconRef(-32768, kSystemIconsCreator, FOUR_CHAR_CODE("????"), &none), fnfErr);

  const std::string folder = testsupport::MakeScratchFolder("iconapps");
  Write(folder + "/Tool.app/Contents/Info.plist",
                         "<plist><dict><key>CFBundleIconFile</key><string>tool.png</string></dict></plist>");
  Write(folder + "/Tool.app/Contents/Resources/tool.png", "png");
  testsupport::WriteFile(folder + "/edit.desktop", "[Desktop Entry]\nType=Application\nName=E\nIcon=" + folder +
                                                       "/Tool.app/Contents/Resources/tool.png\nExec=true\n");
  chmod((folder + "/edit.desktop").c_str(), 0755);
  for (const char *name : {"Tool.app", "edit.desktop"}) {
    FSRef ref;
    ASSERT_EQ(FSPathMakeRefFromString(folder + "/" + name, &ref), noErr);
    IconRef icon = nullptr;
    ASSERT_EQ(GetIconRefFromFileInfo(&ref, 0, nullptr, 0, nullptr, 0, &icon, nullptr), noErr);
    EXPECT_EQ(PathFor(icon, 64), folder + "/Tool.app/Contents/Resources/tool.png") << name;
    ReleaseIconRef(icon);
  }
}

TEST_F(IconFixture, ACustomIconComesFirstUntilRemoved) {
  const std::string folder = testsupport::MakeScratchFolder("custom");
  testsupport::WriteFile(folder + "/doc.png", "");
  FSRef ref;
  ASSERT_EQ(FSPathMakeRefFromString(folder + "/doc.png", &ref), noErr);
  const std::string png = "\x89PNG fake image";
  const OSErr set = SetCustomIconForFSRef(&ref, png.data(), png.size());
  if (set == errFSOperationNotSupported) GTEST_SKIP() << "no extended attributes here";
  ASSERT_EQ(set, noErr);
  IconRef icon = nullptr;
  ASSERT_EQ(GetIconRefFromFileInfo(&ref, 0, nullptr, 0, nullptr, 0, &icon, nullptr), noErr);
  const std::string custom = PathFor(icon, 64);
  EXPECT_EQ(testsupport::ReadFile(custom), png);
  ReleaseIconRef(icon);
  ASSERT_EQ(SetCustomIconForFSRef(&ref, nullptr, 0), noErr);
  ASSERT_EQ(GetIconRefFromFileInfo(&ref, 0, nullptr, 0, nullptr, 0, &icon, nullptr), noErr);
  EXPECT_EQ(PathFor(icon, 64), root + "/Base/scalable/mimetypes/image-png.svg");
  ReleaseIconRef(icon);
}

// Theme answers are kept while the theme's folders stay unchanged, however
// long ago they were found; an icon installed later is found once the folders
// are looked at again.
TEST_F(IconFixture, ThemeAnswersLastUntilTheThemeFoldersChange) {
  using namespace launchservices;
  const std::vector<std::string> names = {"varnel-probe-icon"};
  EXPECT_EQ(FindIconFileInTheme("Tiny", names, 48), "");
  const size_t searches = IconSearchesForTesting();
  CheckIconFoldersAgainForTesting();
  EXPECT_EQ(FindIconFileInTheme("Tiny", names, 48), "");
  EXPECT_EQ(FindIconFileInTheme("Tiny", {"folder"}, 48), root + "/Tiny/48x48/places/folder.png");
  EXPECT_EQ(FindIconFileInTheme("Tiny", {"folder"}, 48), root + "/Tiny/48x48/places/folder.png");
  EXPECT_EQ(IconSearchesForTesting(), searches + 1) << "an unchanged theme is not searched again";

  Write(root + "/Tiny/48x48/places/varnel-probe-icon.png", "png");
  EXPECT_EQ(FindIconFileInTheme("Tiny", names, 48), "") << "until the folders are looked at again";
  CheckIconFoldersAgainForTesting();
  EXPECT_EQ(FindIconFileInTheme("Tiny", names, 48), root + "/Tiny/48x48/places/varnel-probe-icon.png");

  // A file removed is not answered, even before the next look.
  fs::remove(root + "/Tiny/48x48/places/varnel-probe-icon.png");
  EXPECT_EQ(FindIconFileInTheme("Tiny", names, 48), "");
}
