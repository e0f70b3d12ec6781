/*
 * Runs the FSUtilities helpers against real files and compares their answers with what
 * std::filesystem or a fresh read finds. Apart from the pure path-string checks, a test builds its
 * items in a scratch folder, turns paths into FSRefs with FSGetPathRef and calls the helper on
 * those. Take and Strings turn owned CoreFoundation results into std strings and release them,
 * while Record collects a folder walk in a Walked. The login list, the main bundle path and the
 * file-size limit outlive a single test, so the tests that change them reset them before they end.
 */
#include "FSUtilities.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFStringStd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "TestFolder.h"
#include "ToolboxAll.h"

namespace fs = std::filesystem;
using namespace FSUtilities;

namespace {

void Write(const std::string &path, const std::string &contents) {
  fs::create_directories(fs::path(path).parent_path());
  testsupport::WriteFile(path, contents);
}

// Consumes the reference: the text is copied out before CFRelease, so the caller must own the
// string and not touch it afterwards. A null turns into "(nil)" and shows up as a failed
// comparison.
std::string Take(CFStringRef s) {
  if (!s) return "(nil)";
  std::string text = CFStringToStdString(s);
  CFRelease(s);
  return text;
}

// Releases the array but not its elements, which CFArrayGetValueAtIndex merely lends. A null array
// gives {"(nil)"}, so it can't be mistaken for an empty one, which gives {}.
std::vector<std::string> Strings(CFArrayRef array) {
  if (!array) return {"(nil)"};
  std::vector<std::string> out;
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
    out.push_back(CFStringToStdString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i))));
  CFRelease(array);
  return out;
}

std::string Name(const FSRef &ref) { return Take(FSCopyName(ref)); }

struct Walked {
  std::vector<std::string> items;
  // Number of items after which Record ends the walk; 0 sets no limit.
  int stopAfter = 0;
};

// The item is stored before the limit is tested, so stopAfter = 1 leaves exactly one item. The
// slash shows what the walk passed in isFolder, not what the disk says.
void Record(const FSRef &ref, bool isFolder, bool &finished, void *context) {
  auto *walked = static_cast<Walked *>(context);
  walked->items.push_back(Name(ref) + (isFolder ? "/" : ""));
  if (walked->stopAfter && int(walked->items.size()) >= walked->stopAfter) finished = true;
}

}

TEST(FSUtilitiesPaths, ExplodeAndMerge) {
  struct Explode {
    const char *path;
    std::vector<std::string> parts;
  };
  // A leading slash stays with the first part, a trailing one adds no part, and a doubled one
  // leaves an empty part between its neighbours. "/a" has nothing to split off and gives a null
  // array.
  for (const Explode &c : std::vector<Explode>{{"/a/b", {"/a", "b"}},
                                               {"a/b/", {"a", "b"}},
                                               {"/a", {"(nil)"}},
                                               {"a//b", {"a", "", "b"}}}) {
    EXPECT_EQ(Strings(FSExplodePath(c.path)), c.parts) << c.path;
  }
  // The dot of a relative folder is replaced by the root with no separator added, so "/Library"
  // and ".Images" give "/LibraryImages". "#root" and an empty root contribute nothing, and an
  // absolute folder leaves the root unused.
  EXPECT_EQ(FSMergeFilePath("x.png", ".Images", "/Library"), "/LibraryImages/x.png");
  EXPECT_EQ(FSMergeFilePath("x.png", ".Images", "#root"), "Images/x.png");
  EXPECT_EQ(FSMergeFilePath("x.png", ".Images", ""), "Images/x.png");
  EXPECT_EQ(FSMergeFilePath("x.png", "/abs", "/ignored"), "/abs/x.png");
}

TEST(FSUtilitiesPaths, ReferencesNamesAndResolving) {
  const std::string root = testsupport::MakeScratchFolder("fsu");
  Write(root + "/archive.tar.gz", "");
  Write(root + "/README", "");
  Write(root + "/b/found.txt", "");
  // A path with nothing behind it still yields an FSRef, so existence has to be asked for
  // separately.
  EXPECT_FALSE(FSRefExists(FSGetPathRef(root + "/missing")));
  EXPECT_FALSE(FSValidFSRef(FSGetPathRef(root + "/missing")));
  FSRef archive = FSGetPathRef(root + "/archive.tar.gz");
  EXPECT_TRUE(FSRefExists(archive));
  EXPECT_EQ(Take(FSCopyNameWithoutExtension(archive)), "archive.tar");
  EXPECT_EQ(Take(FSCopyNameWithoutExtension(FSGetPathRef(root + "/README"))), "README");
  EXPECT_EQ(FSGetExtension(archive), "gz");
  // The index counts steps upward: 0 is the item itself, 1 the folder that holds it.
  EXPECT_TRUE(FSCompare(FSGetParentAtIndex(archive, 0), archive));
  EXPECT_EQ(FSGetPath(FSGetParentAtIndex(archive, 1)), root);
  EXPECT_EQ(FSGetParentPath(archive), root);
  EXPECT_EQ(FSGetURL(archive), "file://" + root + "/archive.tar.gz");
  EXPECT_EQ(FSGetPath(FSGetPathRef(FSGetPathRef(root), ShortString("b"))), root + "/b");

  // The CFType callbacks make the dictionary retain key and value, so rootText can be released and
  // reused below while its entry is still there.
  CFMutableDictionaryRef folders =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef rootText = CFStringCreateWithStdString(root);
  const void *list[] = {CFSTR(".a"), CFSTR(".b")};
  CFArrayRef array = CFArrayCreate(nullptr, list, 2, &kCFTypeArrayCallBacks);
  CFDictionarySetValue(folders, rootText, array);
  FSRef found;
  // The root and the relative folder meet without a separator.
  EXPECT_FALSE(FSResolveFile("found.txt", found, folders));
  CFRelease(rootText);
  // With the slash in the key, the root and ".b" join to root + "/b", where found.txt lies;
  // before, the join gave root + "b", a sibling of the scratch folder. The old entry is removed so
  // that the hit is due to the new key.
  rootText = CFStringCreateWithStdString(root + "/");
  CFDictionaryRemoveAllValues(folders);
  CFDictionarySetValue(folders, rootText, array);
  EXPECT_TRUE(FSResolveFile("found.txt", found, folders));
  EXPECT_EQ(FSGetPath(found), root + "/b/found.txt");
  EXPECT_FALSE(FSResolveFile("", found, folders));
  for (CFTypeRef r : {CFTypeRef(folders), CFTypeRef(rootText), CFTypeRef(array)}) CFRelease(r);
}

TEST(FSUtilitiesKinds, FoldersPackagesApplications) {
  const std::string root = testsupport::MakeScratchFolder("kinds");
  fs::create_directories(root + "/Tool.app/Contents");
  fs::create_directories(root + "/Other.APP");
  fs::create_directories(root + "/plain");
  Write(root + "/.secret", "");
  FSRef app = FSGetPathRef(root + "/Tool.app"), caps = FSGetPathRef(root + "/Other.APP");
  // A package counts as a directory but not as a folder, so FSIsDirectory and FSIsFolder can't be
  // swapped for one another.
  EXPECT_TRUE(FSIsDirectory(app));
  EXPECT_FALSE(FSIsFolder(app));
  EXPECT_TRUE(FSIsPackage(app));
  EXPECT_TRUE(FSIsApplication(app));
  EXPECT_FALSE(FSIsApplication(caps)) << "the extension is compared case-sensitively";
  EXPECT_TRUE(FSIsFolder(FSGetPathRef(root + "/plain")));
  EXPECT_TRUE(FSIsHidden(FSGetPathRef(root + "/.secret")));
  EXPECT_FALSE(FSIsHidden(app));
  EXPECT_TRUE(FSConformsToUTIdentifier(app, CFSTR("com.apple.application")));
  EXPECT_FALSE(FSConformsToUTIdentifier(FSGetPathRef(root + "/plain"), ShortString("public.folder")))
      << "only the extension is looked at";
  EXPECT_EQ(FSGetDisplayName(app), "Tool");
  EXPECT_TRUE(FSIsVolume(FSGetPathRef("/")));
  EXPECT_FALSE(FSIsVolume(app));
  EXPECT_TRUE(FSIsVolumeMounted(app, "file"));
  EXPECT_EQ(FSCopyAFPForVolume(app), nullptr);
}

TEST(FSUtilitiesWalks, OrderFinishingAndPackages) {
  const std::string root = testsupport::MakeScratchFolder("walk");
  Write(root + "/a/inner.txt", "");
  Write(root + "/b.app/Contents/Info.plist", "");
  Write(root + "/c.txt", "");
  Walked all;
  // Trace: "a/" is reported, then its "inner.txt", then "b.app" without a slash because a package
  // is passed as no folder, then "c.txt". Info.plist is absent since the walk stays out of the
  // package.
  EXPECT_EQ(FSIterateContainer(FSGetPathRef(root), Record, true, &all), 0);
  EXPECT_EQ(all.items, (std::vector<std::string>{"a/", "inner.txt", "b.app", "c.txt"}))
      << "a folder's items come before its next sibling; a package is not entered";

  Walked first;
  first.stopAfter = 1;
  // Stopping early still returns 0, so the result doesn't tell a finished walk from one cut short.
  EXPECT_EQ(FSIterateContainer(FSGetPathRef(root), Record, true, &first), 0);
  EXPECT_EQ(first.items, (std::vector<std::string>{"a/"}));

  const std::string empty = testsupport::MakeScratchFolder("emptywalk");
  Walked none;
  EXPECT_EQ(FSIterateContainer(FSGetPathRef(empty), Record, true, &none), 0);
  EXPECT_TRUE(none.items.empty());
  EXPECT_FALSE(FSDirectoryHasItems(FSGetPathRef(empty)));
  Write(empty + "/only", "");
  EXPECT_TRUE(FSDirectoryHasItems(FSGetPathRef(empty)));
}

TEST(FSUtilitiesWalks, ListingAndSizes) {
  const std::string root = testsupport::MakeScratchFolder("list");
  // Counting from 100 gives names of equal length, so name order matches creation order and index
  // 24 has to be "item124".
  for (int i = 0; i < 25; ++i) Write(root + "/item" + std::to_string(100 + i), "");
  FSRefHandle items = nullptr;
  uint64_t count = 0;
  bool changed = true;
  EXPECT_EQ(FSGetDirectoryItems(FSGetPathRef(root), items, count, changed), 0);
  EXPECT_EQ(count, 25u);
  EXPECT_FALSE(changed);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(GetHandleSize(items), Size(25 * sizeof(FSRef)));
  EXPECT_EQ(Name(reinterpret_cast<FSRef *>(*items)[24]), "item124");
  DisposeHandle(items);
  FSRef missing;
  std::memset(&missing, 0, sizeof missing);
  // items still holds the disposed handle and count still holds 25 here. Null and 0 afterwards
  // show that a failing call overwrites both, which keeps a caller from disposing the old handle
  // twice.
  EXPECT_NE(FSGetDirectoryItems(missing, items, count, changed), 0);
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(count, 0u);

  const std::string sized = testsupport::MakeScratchFolder("size");
  Write(sized + "/hundred", std::string(100, 'x'));
  Write(sized + "/sub/fifty", std::string(50, 'x'));
  EXPECT_EQ(FSGetDirectorySize(FSGetPathRef(sized)), 150u);
  Write(sized + "/Pack.app/Contents/blob", std::string(7, 'x'));
  EXPECT_EQ(FSGetObjectSize(FSGetPathRef(sized)), 157u) << "files inside a package count too";
  // Refusing "sub" ends the count of its folder there: "Pack.app" and
  // "hundred" come before it in name order.
  auto refuseSub = [](const FSRef &folder, void *) { return Name(folder) == "sub"; };
  EXPECT_EQ(FSGetDirectorySize(FSGetPathRef(sized), refuseSub, nullptr), 107u);
}

TEST(FSUtilitiesFiles, ReadWriteAndClear) {
  const std::string root = testsupport::MakeScratchFolder("forks");
  Write(root + "/big", std::string(1000, 'o'));
  Write(root + "/empty", "");
  FSRef big = FSGetPathRef(root + "/big");
  void *block = ToolboxAll::NewPtr(10);
  std::memcpy(block, "0123456789", 10);
  // No length is passed: it comes from the block itself, so the block has to be made with NewPtr.
  // The file held 1000 bytes, and reading back exactly ten shows that no old tail remains.
  EXPECT_EQ(FSWriteDataFork(big, block), 0);
  EXPECT_EQ(testsupport::ReadFile(root + "/big"), "0123456789");
  ToolboxAll::DisposePtr(block);

  void *read = FSReadDataFork(big);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(ToolboxAll::GetPtrSize(read), 10u);
  EXPECT_EQ(std::memcmp(read, "0123456789", 10), 0);
  ToolboxAll::DisposePtr(read);
  void *nothing = FSReadDataFork(FSGetPathRef(root + "/empty"));
  ASSERT_NE(nothing, nullptr) << "an empty fork still gives a block";
  EXPECT_EQ(ToolboxAll::GetPtrSize(nothing), 0u);
  ToolboxAll::DisposePtr(nothing);

  EXPECT_EQ(FSClearFile(big), 0);
  EXPECT_EQ(fs::file_size(root + "/big"), 0u);
}

TEST(FSUtilitiesFiles, AFailedWriteIsReportedAndLosesNothing) {
  const std::string root = testsupport::MakeScratchFolder("failing");
  Write(root + "/keep", "precious");
  FSRef file = FSGetPathRef(root + "/keep");
  void *block = ToolboxAll::NewPtr(64 * 1024);
  std::memset(block, 0, 64 * 1024);
  // A file-size limit makes the write fail part-way.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // SIGXFSZ ends the process by default; when it is ignored, the write returns an error instead.
  // It has to be ignored before the limit drops and restored after the limit is raised again.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  // Just the soft limit is lowered, to a sixteenth of the 64 KB block. Keeping rlim_max lets an
  // unprivileged process raise the limit again.
  struct rlimit small = {4096, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  // The result is kept and checked later because the limit holds for the whole process: leaving
  // the test at this point would keep it in force for whatever runs next.
  const int32_t result = FSWriteDataFork(file, block);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  ToolboxAll::DisposePtr(block);
  EXPECT_NE(result, 0) << "the write's failure, not the close's success";
  EXPECT_EQ(testsupport::ReadFile(root + "/keep"), "precious");
}

TEST(FSUtilitiesChanges, CreateCopyMoveTrash) {
  const std::string root = testsupport::MakeScratchFolder("changes");
  Write(root + "/taken", "");
  FSRef parent = FSGetPathRef(root), ref;
  // A taken name counts as success, and ref then leads to the existing item even though it is a
  // file. A caller that needs a folder must check the kind itself.
  EXPECT_EQ(FSCreateFolder(CFSTR("taken"), parent, ref), 0);
  EXPECT_EQ(FSGetPath(ref), root + "/taken");
  EXPECT_TRUE(fs::is_regular_file(root + "/taken")) << "nothing is created over an existing item";
  EXPECT_EQ(FSCreateFolder(CFSTR("new"), parent, ref), 0);
  EXPECT_TRUE(fs::is_directory(root + "/new"));

  FSRef file;
  ASSERT_EQ(FSCreateFile(CFSTR("doc"), parent, FOUR_CHAR_CODE("TEXT"), FOUR_CHAR_CODE("ttxt"), file), 0);
  EXPECT_EQ(FSCreateFile(CFSTR("doc"), parent, FOUR_CHAR_CODE("JUNK"), FOUR_CHAR_CODE("junk"), file), 0);
  FSCatalogInfo info;
  FSGetCatalogInfo(&file, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
  // With a zero first byte no type code came back, and the comparison is skipped. Otherwise the
  // first eight bytes are type and creator, and they must still be those of the first call.
  if (info.finderInfo[0]) {
    EXPECT_EQ(std::memcmp(info.finderInfo, "TEXTttxt", 8), 0) << "the existing file is untouched";
  }

  FSRef copy;
  EXPECT_EQ(FSCopyToPath(file, "copy", root + "/nowhere", copy), -1);
  EXPECT_FALSE(fs::exists(root + "/nowhere"));
  EXPECT_EQ(FSCopyToPath(file, "copy", root + "/new", copy), 0);
  EXPECT_EQ(FSGetPath(copy), root + "/new/copy");

  // The FSRef is passed by reference and follows the item, so copy can go straight into
  // FSMoveObject under its new name.
  EXPECT_EQ(FSRename(copy, CFSTR("renamed")), 0);
  EXPECT_EQ(FSGetPath(copy), root + "/new/renamed");
  EXPECT_EQ(FSMoveObject(copy, parent, nullptr), 0);
  EXPECT_TRUE(fs::exists(root + "/renamed"));

  Write(root + "/bin me.txt", "x");
  EXPECT_EQ(FSTrashObject(FSGetPathRef(root + "/bin me.txt")), 0);
  EXPECT_TRUE(fs::exists(std::string(getenv("XDG_DATA_HOME")) + "/Trash/files/bin me.txt"));
}

TEST(FSUtilitiesChanges, DeleteContainerItemsEnds) {
  const std::string root = testsupport::MakeScratchFolder("delete");
  Write(root + "/a.txt", "");
  Write(root + "/sub/b.txt", "");
  Write(root + "/sub/deeper/c.txt", "");
  Write(root + "/Stuck.app/Contents/inside", "");
  // Files go at every depth of plain folders, while the package and its contents are left alone.
  // That the call returns at all is part of what is checked.
  FSDeleteContainerItems(FSGetPathRef(root));
  EXPECT_FALSE(fs::exists(root + "/a.txt"));
  EXPECT_FALSE(fs::exists(root + "/sub/deeper/c.txt"));
  EXPECT_TRUE(fs::is_directory(root + "/sub/deeper")) << "folders stay, emptied";
  EXPECT_TRUE(fs::exists(root + "/Stuck.app/Contents/inside")) << "a package that cannot go does not loop for ever";
}

TEST(FSUtilitiesChanges, PermissionsWithoutAShell) {
  const std::string root = testsupport::MakeScratchFolder("perm");
  // A shell would split this name at the semicolon and expand the $(id); the mode has to land on
  // the one file that bears the whole name.
  const std::string name = root + "/x; touch " + "pwned 'q' \"$(id)\"";
  Write(name, "");
  FSRef ref = FSGetPathRef(name);
  struct Case {
    const char *mode;
    unsigned expected;
  };
  // The rows build on one another, so their order matters: u+x turns 0640 into 0740, then go-r,o+w
  // takes the group's read bit and gives others write, 0702. The rows with "=" replace the bits of
  // the classes they name.
  for (const Case &c : {Case{"640", 0640}, Case{"u+x", 0740}, Case{"go-r,o+w", 0702}, Case{"a=r", 0444},
                        Case{"u=rwx,g=rx,o=", 0750}}) {
    EXPECT_EQ(FSSetPermissions(ref, c.mode), 0) << c.mode;
    EXPECT_EQ(fs::status(name).permissions(), fs::perms(c.expected)) << c.mode;
  }
  EXPECT_EQ(FSSetPermissions(ref, "rm -rf"), -1);
  EXPECT_FALSE(fs::exists(root + "/pwned"));
}

TEST(FSUtilitiesLogin, ListedTwiceRemovesTheFirst) {
  const std::string root = testsupport::MakeScratchFolder("loginfs");
  Write(root + "/Helper", "");
  Write(root + "/Other", "");
  FSRef helper = FSGetPathRef(root + "/Helper"), other = FSGetPathRef(root + "/Other");
  EXPECT_FALSE(FSWillOpenAtLogin(helper));
  // Adding doesn't drop duplicates: the list becomes Helper, Other, Helper, and one removal takes
  // away one entry. Other is removed at the end so that the list is left without this test's
  // items.
  FSOpenAtLogin(helper);
  FSOpenAtLogin(other);
  FSOpenAtLogin(helper);
  EXPECT_TRUE(FSWillOpenAtLogin(helper));
  FSRemoveFromLoginList(helper);
  EXPECT_TRUE(FSWillOpenAtLogin(helper)) << "the second entry stays";
  FSRemoveFromLoginList(helper);
  EXPECT_FALSE(FSWillOpenAtLogin(helper));
  EXPECT_TRUE(FSWillOpenAtLogin(other));
  FSRemoveFromLoginList(other);
}

TEST(FSUtilitiesBundle, ResourcesSharedSupportAndStandardFolders) {
  const std::string root = testsupport::MakeScratchFolder("bundle");
  const std::string contents = root + "/Fixture.app/Contents";
  Write(contents + "/Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Fixture</string>"
        "<key>CFBundleIdentifier</key><string>com.example.fixture</string></dict></plist>");
  Write(contents + "/Resources/Images/tag.png", "");
  Write(contents + "/Resources/plain.txt", "");
  Write(contents + "/SharedSupport/Helper.app/Contents/Info.plist", "");
  // Makes the fixture the main bundle for the lookups below. The setting is process-wide, so it is
  // undone with nullptr once the last of them has run.
  CFBundleSetMainBundlePath((root + "/Fixture.app").c_str());
  FSRef ref;
  EXPECT_EQ(FSGetResourceFile("tag", "png", "Images", ref), 0);
  EXPECT_EQ(FSGetPath(ref), contents + "/Resources/Images/tag.png");
  // Without a subfolder the lookup doesn't descend: tag.png lies in Images and is reported as
  // fnfErr.
  EXPECT_EQ(FSGetResourceFile("tag", "png", ref), fnfErr);
  EXPECT_EQ(FSGetPath(FSGetResourceFile("plain.txt")), contents + "/Resources/plain.txt");
  EXPECT_EQ(FSGetPath(FSGetResourceFileWithPath("Images/tag.png")), contents + "/Resources/Images/tag.png");
  EXPECT_EQ(FSGetSharedSupportFile("Helper.app", ref), 0);
  EXPECT_EQ(FSGetSharedSupportFile("Missing.app", ref), fnfErr);
  CFBundleSetMainBundlePath(nullptr);

  // The folder is created before the lookup, and fs::canonical throws when the data home is
  // missing. XDG_DATA_HOME has to be set, because a std::string can't be built from a null getenv
  // result.
  fs::create_directories(std::string(getenv("XDG_DATA_HOME")) + "/fonts");
  EXPECT_EQ(FSGetPath(FSGetFileFromFolder("fonts", FOUR_CHAR_CODE("dlib"))), fs::canonical(getenv("XDG_DATA_HOME")).string() + "/fonts");
}
