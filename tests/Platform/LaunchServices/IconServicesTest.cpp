#include <LaunchServices/IconServices.h>
#include <LaunchServices/IconTheme.h>
#include <LaunchServices/Testing/IconThemeTesting.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FaultInjection.h"
#include "StdoutCapture.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

void WriteIconFile(const std::string &path, const std::string &contents) {
  fs::create_directories(fs::path(path).parent_path());
  testsupport::WriteFile(path, contents);
}

// A small theme in the user's icon folder that inherits from another one.
class IconFixture : public testing::Test {
 protected:
  void SetUp() override {
    const std::string icons = std::string(getenv("XDG_DATA_HOME")) + "/icons";
    WriteIconFile(icons + "/Tiny/index.theme",
                           "[Icon Theme]\nName=Tiny\nInherits=Base\nDirectories=16x16/places,48x48/places\n\n"
                           "[16x16/places]\nSize=16\nType=Fixed\n\n[48x48/places]\nSize=48\nType=Fixed\n");
    WriteIconFile(icons + "/Tiny/16x16/places/folder.png", "png");
    WriteIconFile(icons + "/Tiny/48x48/places/folder.png", "png");
    WriteIconFile(icons + "/Base/index.theme",
                           "[Icon Theme]\nName=Base\nDirectories=scalable/mimetypes\n\n"
                           "[scalable/mimetypes]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    WriteIconFile(icons + "/Base/scalable/mimetypes/image-png.svg", "svg");
    WriteIconFile(icons + "/Base/scalable/mimetypes/user-trash.svg", "svg");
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

// A theme's folder sizes are read as the index says them; a size that is
// no number counts as the default 48, one followed by spaces is read.
TEST_F(IconFixture, ThemeFolderSizesAreReadAsWrittenAndUnreadableOnesAreTheDefault) {
  const std::string theme = std::string(getenv("XDG_DATA_HOME")) + "/icons/Sizes";
  WriteIconFile(theme + "/index.theme",
                "[Icon Theme]\nName=Sizes\nDirectories=small,junk,padded,huge\n\n"
                "[small]\nSize=16\nType=Fixed\n\n[junk]\nSize=4x4\nType=Fixed\n\n"
                "[padded]\nSize=96  \nType=Fixed\n\n[huge]\nSize=99999999999\nScale=1\nType=Fixed\n");
  for (const char *folder : {"small", "junk", "padded", "huge"}) WriteIconFile(theme + "/" + folder + "/x.png", "png");
  launchservices::CheckIconFoldersAgainForTesting();
  const struct {
    int size;
    const char *folder;
  } cases[] = {{16, "small"}, {48, "junk"}, {40, "junk"}, {96, "padded"}, {100, "padded"}};
  for (const auto &c : cases)
    EXPECT_EQ(launchservices::FindIconFileInTheme("Sizes", {"x"}, c.size), theme + "/" + c.folder + "/x.png")
        << c.size;
}

// A theme index is read as a key file: comments, blank and indented lines,
// spaces around "=", Windows line ends, a list's last comma, a later key
// over an earlier one, and localized keys left aside. A line that is none of
// these makes the index damaged: the theme is not used, with one warning.
TEST_F(IconFixture, ThemeIndexesAreReadAsKeyFilesAndADamagedOneIsSaidAndLeftAside) {
  const std::string icons = std::string(getenv("XDG_DATA_HOME")) + "/icons";
  WriteIconFile(icons + "/Written/index.theme",
                "# a comment\r\n[Icon Theme]\r\nName=Written\r\n\r\n  Directories = small,big,\r\n"
                "[small]\r\nSize=16\r\nType=Fixed\r\n"
                "[big]\r\n# the size below is the one read\r\nSize=20\r\nSize[fr]=16\r\n  Size =64\r\nType=Fixed\r\n");
  for (const char *folder : {"small", "big"}) WriteIconFile(icons + "/Written/" + folder + "/y.png", "png");
  WriteIconFile(icons + "/Damaged/index.theme", "[Icon Theme]\nDirectories=small\nthis line is no key\n[small]\nSize=16\n");
  WriteIconFile(icons + "/Damaged/small/z.png", "png");
  launchservices::CheckIconFoldersAgainForTesting();
  EXPECT_EQ(launchservices::FindIconFileInTheme("Written", {"y"}, 16), icons + "/Written/small/y.png");
  EXPECT_EQ(launchservices::FindIconFileInTheme("Written", {"y"}, 60), icons + "/Written/big/y.png");
  StdoutCapture out;
  EXPECT_EQ(launchservices::FindIconFileInTheme("Damaged", {"z"}, 16), "");
  EXPECT_EQ(launchservices::FindIconFileInTheme("Damaged", {"z"}, 32), "");
  const std::string text = out.Text();
  const std::string warning = "the icon theme index " + icons + "/Damaged/index.theme cannot be read";
  EXPECT_NE(text.find(warning), std::string::npos) << text;
  EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << "one warning: " << text;
}

// A theme whose index cannot be opened for want of descriptors is no
// missing theme: the next search reads it and finds its icon.
TEST_F(IconFixture, AThemeThatCouldNotBeReadForAPassingCauseIsReadAtTheNextSearch) {
  const std::string theme = std::string(getenv("XDG_DATA_HOME")) + "/icons/Later";
  WriteIconFile(theme + "/index.theme", "[Icon Theme]\nName=Later\nDirectories=apps\n\n[apps]\nSize=48\nType=Fixed\n");
  WriteIconFile(theme + "/apps/w.png", "png");
  launchservices::CheckIconFoldersAgainForTesting();
  {
    testsupport::DescriptorsExhausted exhausted;
    EXPECT_EQ(launchservices::FindIconFileInTheme("Later", {"w"}, 48), "");
  }
  EXPECT_EQ(launchservices::FindIconFileInTheme("Later", {"w"}, 48), theme + "/apps/w.png");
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
  WriteIconFile(folder + "/Tool.app/Contents/Info.plist",
                         "<plist><dict><key>CFBundleIconFile</key><string>tool.png</string></dict></plist>");
  WriteIconFile(folder + "/Tool.app/Contents/Resources/tool.png", "png");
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

  WriteIconFile(root + "/Tiny/48x48/places/varnel-probe-icon.png", "png");
  EXPECT_EQ(FindIconFileInTheme("Tiny", names, 48), "") << "until the folders are looked at again";
  CheckIconFoldersAgainForTesting();
  EXPECT_EQ(FindIconFileInTheme("Tiny", names, 48), root + "/Tiny/48x48/places/varnel-probe-icon.png");

  // A file removed is not answered, even before the next look.
  fs::remove(root + "/Tiny/48x48/places/varnel-probe-icon.png");
  EXPECT_EQ(FindIconFileInTheme("Tiny", names, 48), "");
}

// Icons are looked up on workers that the program does not stop before it
// ends: a lookup under way while the program ends finds the theme tables
// still there.
TEST_F(IconFixture, ALookupOnAWorkerOutlivesTheProgramsEnd) {
  // The test program runs threads of its own: the child starts afresh
  // rather than as a fork of it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 5; ++round)
    EXPECT_EXIT(
        {
          std::atomic<bool> looked{false};
          std::thread([&looked] {
            for (unsigned n = 0;; ++n) {
              launchservices::FindIconFileInTheme("Tiny", {"folder", "missing-" + std::to_string(n % 4096)}, 48);
              looked = true;
            }
          }).detach();
          while (!looked) std::this_thread::yield();
          std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

namespace icon_index_test {

void Put16(std::string &out, uint16_t v) { out += char(v >> 8), out += char(v & 0xff); }
void Put32(std::string &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xff);
}
void Set32(std::string &out, size_t at, uint32_t v) {
  std::string word;
  Put32(word, v);
  out.replace(at, 4, word);
}

struct Listed {
  std::string name;
  uint16_t directory;
  uint16_t flags;  // 1 xpm, 2 svg, 4 png
};

// A theme index as theme installers write it: big-endian words, the icon
// names hashed into a few buckets of chains.
std::string MakeIndex(const std::vector<std::string> &directories, const std::vector<Listed> &icons) {
  constexpr uint32_t kBuckets = 7;
  auto hash = [](const std::string &name) {
    uint32_t h = uint32_t(int32_t(static_cast<signed char>(name[0])));
    for (size_t i = 1; i < name.size(); ++i) h = (h << 5) - h + uint32_t(int32_t(static_cast<signed char>(name[i])));
    return h % kBuckets;
  };
  std::string out;
  Put16(out, 1), Put16(out, 0), Put32(out, 0), Put32(out, 0);
  Set32(out, 4, uint32_t(out.size()));
  const size_t heads = out.size() + 4;
  Put32(out, kBuckets);
  for (uint32_t i = 0; i < kBuckets; ++i) Put32(out, 0xffffffff);
  Set32(out, 8, uint32_t(out.size()));
  Put32(out, uint32_t(directories.size()));
  const size_t directoryNames = out.size();
  for (size_t i = 0; i < directories.size(); ++i) Put32(out, 0);
  for (size_t i = 0; i < directories.size(); ++i) {
    Set32(out, directoryNames + 4 * i, uint32_t(out.size()));
    out += directories[i] + '\0';
  }
  for (const Listed &icon : icons) {
    const size_t entry = out.size(), head = heads + 4 * hash(icon.name);
    Put32(out, 0), Put32(out, 0), Put32(out, 0);
    Set32(out, entry, uint32_t(uint8_t(out[head])) << 24 | uint32_t(uint8_t(out[head + 1])) << 16 |
                          uint32_t(uint8_t(out[head + 2])) << 8 | uint8_t(out[head + 3]));
    Set32(out, head, uint32_t(entry));
    Set32(out, entry + 8, uint32_t(out.size()));
    Put32(out, 1), Put16(out, icon.directory), Put16(out, icon.flags), Put32(out, 0);
    Set32(out, entry + 4, uint32_t(out.size()));
    out += icon.name + '\0';
  }
  return out;
}

void SetTime(const std::string &path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A theme of two folders, each holding "term.png", whose index lists it
// only in the small one, and "gone.png" that is not there at all. The
// folders are older than the index, as after an install.
std::string MakeIndexedTheme(const std::string &theme, const std::string &index) {
  const std::string root = std::string(getenv("XDG_DATA_HOME")) + "/icons/" + theme;
  WriteIconFile(root + "/index.theme", "[Icon Theme]\nName=" + theme +
                                   "\nDirectories=16x16/apps,48x48/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n\n"
                                   "[48x48/apps]\nSize=48\nType=Fixed\n");
  WriteIconFile(root + "/16x16/apps/term.png", "png");
  WriteIconFile(root + "/48x48/apps/term.png", "png");
  WriteIconFile(root + "/icon-theme.cache", index);
  const time_t now = time(nullptr);
  for (const char *folder : {"", "/16x16/apps", "/48x48/apps"}) SetTime(root + folder, now - 100);
  return root;
}

}  // namespace icon_index_test

// A theme's index answers which folders hold a name without looking into
// each folder; a folder changed after the index was written is looked into
// again, and a file the index lists but that is gone is not answered.
TEST_F(IconFixture, ThemeIndexAnswersUntilAFolderIsNewer) {
  using namespace icon_index_test;
  const std::string root = MakeIndexedTheme(
      "Indexed", MakeIndex({"16x16/apps", "48x48/apps"}, {{"term", 0, 4}, {"gone", 1, 4}, {"other", 1, 2}}));
  launchservices::CheckIconFoldersAgainForTesting();
  EXPECT_EQ(launchservices::FindIconFileInTheme("Indexed", {"term"}, 48), root + "/16x16/apps/term.png")
      << "the index does not list the 48-pixel file";
  EXPECT_EQ(launchservices::FindIconFileInTheme("Indexed", {"gone"}, 48), "");

  SetTime(root + "/48x48/apps", time(nullptr) + 100);
  launchservices::CheckIconFoldersAgainForTesting();
  EXPECT_EQ(launchservices::FindIconFileInTheme("Indexed", {"term"}, 48), root + "/48x48/apps/term.png");
}

// A damaged index is no index: the folders are looked into, and a search
// always ends.
TEST_F(IconFixture, DamagedThemeIndexesAreIgnored) {
  using namespace icon_index_test;
  const std::string good = MakeIndex({"16x16/apps", "48x48/apps"}, {{"term", 0, 4}});
  std::string version = good, hashPastEnd = good, listPastEnd = good;
  version[1] = 2;
  Set32(hashPastEnd, 4, uint32_t(good.size()));
  Set32(listPastEnd, 8, uint32_t(good.size() - 2));
  const struct {
    const char *theme;
    std::string index;
  } cases[] = {
      {"DamagedVersion", version},
      {"DamagedShort", good.substr(0, 10)},
      {"DamagedHash", hashPastEnd},
      {"DamagedList", listPastEnd},
      {"DamagedEmpty", ""},
  };
  for (const auto &c : cases) {
    const std::string root = MakeIndexedTheme(c.theme, c.index);
    launchservices::CheckIconFoldersAgainForTesting();
    EXPECT_EQ(launchservices::FindIconFileInTheme(c.theme, {"term"}, 48), root + "/48x48/apps/term.png") << c.theme;
  }

  // A chain that leads back to itself, and a name's images past the end.
  std::string loop = good, images = good;
  const size_t entry = good.find("term") - 24;  // the entry, its image list, then its name
  Set32(loop, entry, uint32_t(entry));
  Set32(loop, entry + 4, uint32_t(good.size() - 1));  // an empty name: never "term"
  Set32(images, entry + 8, uint32_t(good.size() + 40));
  for (const auto &[theme, index] : {std::pair{"DamagedLoop", loop}, std::pair{"DamagedImages", images}}) {
    MakeIndexedTheme(theme, index);
    launchservices::CheckIconFoldersAgainForTesting();
    EXPECT_EQ(launchservices::FindIconFileInTheme(theme, {"term"}, 48), "") << theme << ": the index lists nothing";
  }
}
