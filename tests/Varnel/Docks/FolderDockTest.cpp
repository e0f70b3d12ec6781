// Folder docks: the entries of a folder in name order up to the limit, then
// "More..."; the item kind of each entry; the limit with and without a
// canvas; folders that are none; following the folder through its event
// stream; long paths; the archive; drops; and no data folder touched.

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/CFURL.h>
#include <FSEvents/Testing/FSEventsTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/LSOpen.h>
#include <LaunchServices/UTType.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CocoaViewUtilities.h"
#include "DockFixture.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "TestFolder.h"
#include "Docks/DropTransferTestAccess.h"
#include "Items/UFileItem.h"
#include "Docks/UFolderDock.h"
#include "Items/UFolderItem.h"

// A folder dock's listing, event stream, entry limits and latency, which its own
// code alone uses otherwise.
class TFolderDockTestAccess {
 public:
  // Entries shown without a canvas to measure.
  static constexpr int32_t kDefaultLimit = TFolderDock::kDefaultLimit;
  static constexpr double kLatency = TFolderDock::kLatency;
  static bool IsListing(const TFolderDock *dock) { return dock->listing_ != nullptr; }
  static FSEventStreamRef GetFolderStream(const TFolderDock *dock) { return dock->folderStream_; }
  // How many entries show before "More...": one less than fit, at least one.
  static int32_t GetEntryLimit(TFolderDock *dock) { return dock->GetEntryLimit(); }
};

namespace fs = std::filesystem;

namespace folderdocktest {

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// The names the dock shows, in order: a file item's file name, an icon-text
// item's name.
std::vector<std::string> Shown(TDock *dock) {
  std::vector<std::string> names;
  for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i) {
    TObject *item = dock->GetItems()->GetObjectValue(i);
    if (auto *file = dynamic_cast<TFileItem *>(item))
      names.push_back(file->GetPath()->lastPathComponent()->UTF8String());
    else if (auto *text = dynamic_cast<TIconTextItem *>(item))
      names.push_back(text->GetName()->UTF8String());
  }
  return names;
}

// Runs the command as another process and waits for it.
void RunCommand(const std::string &command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

class FolderDockTest : public docktest::DockTest {
 protected:
  void SetUp() override {
    DockTest::SetUp();
    folder = fs::canonical(testsupport::MakeScratchFolder("shown")).string();
    CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);  // the bundle's images
  }
  void TearDown() override {
    CFBundleSetMainBundlePath(nullptr);
    DockTest::TearDown();
  }
  // A folder dock at the top edge of the canvas (or on no canvas) showing the path.
  TFolderDock *MakeFolderDock(const std::string &path, bool onCanvas = true, int itemSize = 32,
                              int orientation = 2) {
    TFolderDock *dock = TSprite::CreateIn<TFolderDock>(onCanvas ? layer : nullptr);
    docks.push_back(dock);
    dock->SetOrientation(orientation);
    dock->SetItemSize(itemSize);
    dock->SetPath(S(path));
    Listed(dock);
    return dock;
  }
  // Waits for the listing the worker makes.
  static void Listed(TFolderDock *dock) {
    ASSERT_TRUE(testsupport::ServeMainThreadUntil([dock] { return !TFolderDockTestAccess::IsListing(dock); }));
  }
  static void Relist(TFolderDock *dock) {
    dock->Reload();
    Listed(dock);
  }
  void Touch(const std::string &name) { testsupport::WriteFile(folder + "/" + name, name); }

  std::string folder;
};

TEST_F(FolderDockTest, ShowsTheFirstVisibleEntriesInNameOrderAndMoreOnceTheLimitIsReached) {
  TFolderDock *probe = MakeFolderDock(folder);
  const int limit = TFolderDockTestAccess::GetEntryLimit(probe);
  ASSERT_EQ(limit, probe->GetItemLimit() - 1);
  ASSERT_GE(limit, 3);
  const struct {
    int entries;
    bool more;
  } cases[] = {{limit + 3, true}, {limit, true}, {limit - 1, false}};
  for (const auto &c : cases) {
    const std::string shown = fs::canonical(testsupport::MakeScratchFolder("table")).string();
    // Mixed case and numbers: the listing order of the system is none of these.
    std::vector<std::string> expected;
    for (int i = c.entries; i >= 1; --i) testsupport::WriteFile(shown + "/" + (i % 2 ? "item " : "Item ") + std::to_string(i), "");
    for (int i = 1; i <= std::min(c.entries, limit); ++i) expected.push_back((i % 2 ? "item " : "Item ") + std::to_string(i));
    // Hidden entries take no place.
    testsupport::WriteFile(shown + "/.dotted", "");
    testsupport::WriteFile(shown + "/Aaa listed hidden", "");
    testsupport::WriteFile(shown + "/.hidden", "Aaa listed hidden\n");
    if (c.more) expected.push_back("More...");
    TFolderDock *dock = MakeFolderDock(shown);
    EXPECT_EQ(Shown(dock), expected) << c.entries << " entries";
    auto *last = dynamic_cast<TFolderOverloadItem *>(dock->GetItems()->GetObjectValue(dock->GetItems()->Count() - 1));
    EXPECT_EQ(last != nullptr, c.more) << c.entries << " entries";
    if (last) {
      EXPECT_FALSE(last->AllowMagnification());
      EXPECT_NE(last->GetImage(), nullptr) << "the bundle's overload image";
    }
  }
}

// The order looks past case (beyond ASCII too) and counts numbers by value;
// names that differ in case alone go capitals first. Hidden entries that
// sort before every shown one, more of them than the dock shows, still
// take no place.
TEST_F(FolderDockTest, SortsByLowerCaseAndNumberValuePastManyHiddenEntries) {
  const std::string shown = fs::canonical(testsupport::MakeScratchFolder("order")).string();
  for (int i = 0; i < 60; ++i) testsupport::WriteFile(shown + "/.hidden " + std::to_string(i), "");
  const std::vector<std::string> expected = {"9", "10", "a", "B", "Case", "case", "\xc3\xa4" "a", "\xc3\x84" "z"};
  for (auto it = expected.rbegin(); it != expected.rend(); ++it) testsupport::WriteFile(shown + "/" + *it, "");
  TFolderDock *dock = MakeFolderDock(shown);
  ASSERT_GT(TFolderDockTestAccess::GetEntryLimit(dock), int(expected.size()));
  EXPECT_EQ(Shown(dock), expected);
}

TEST_F(FolderDockTest, EachEntryMakesTheItemOfItsKind) {
  fs::create_directories(folder + "/Folder");
  fs::create_directories(folder + "/Tool.app/Contents/MacOS");
  // An application entry counts as one only when its owner trusts it (made
  // it executable); one that came from anywhere is a file.
  testsupport::WriteFile(folder + "/Editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n");
  chmod((folder + "/Editor.desktop").c_str(), 0755);
  testsupport::WriteFile(folder + "/Fetched.desktop", "[Desktop Entry]\nType=Application\nName=Fetched\nExec=true\n");
  testsupport::WriteFile(folder + "/run.sh", "#!/bin/sh\n");
  chmod((folder + "/run.sh").c_str(), 0755);
  testsupport::WriteFile(folder + "/Page.desktop", "[Desktop Entry]\nType=Link\nName=Page\nURL=https://example.org/\n");
  testsupport::WriteFile(folder + "/Site.webloc", "");
  testsupport::WriteFile(folder + "/Notes.txt", "notes");
  const struct {
    const char *name, *kind;
  } cases[] = {{"Editor.desktop", "TApplicationItem"}, {"Fetched.desktop", "TFileItem"},
               {"Folder", "TFolderItem"},             {"Notes.txt", "TFileItem"},
               {"Page.desktop", "TWebLocationItem"},   {"run.sh", "TFileItem"},
               {"Site.webloc", "TWebLocationItem"},    {"Tool.app", "TApplicationItem"}};
  TFolderDock *dock = MakeFolderDock(folder);
  ASSERT_EQ(dock->GetItems()->Count(), CFIndex(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto *item = dynamic_cast<TFileItem *>(dock->GetItems()->GetObjectValue(CFIndex(i)));
    ASSERT_NE(item, nullptr) << cases[i].name;
    EXPECT_STREQ(item->GetPath()->lastPathComponent()->UTF8String(), cases[i].name);
    EXPECT_STREQ(item->GetClass().Name(), cases[i].kind) << cases[i].name;
  }
}

TEST_F(FolderDockTest, TheLimitIsTwentyFiveWithoutACanvasAndNeverBelowOne) {
  for (int i = 0; i < 30; ++i) Touch("file " + std::to_string(i));
  TFolderDock *loose = MakeFolderDock(folder, false);
  EXPECT_EQ(loose->GetItems()->Count(), TFolderDockTestAccess::kDefaultLimit + 1) << "25 entries and More...";
  // Items as tall as the canvas: room for one, so the limit would be 0 and
  // the whole folder would show.
  TFolderDock *tight = MakeFolderDock(folder, true, 590, 0);
  ASSERT_EQ(tight->GetItemLimit(), 1);
  EXPECT_EQ(Shown(tight), (std::vector<std::string>{"file 0", "More..."}));
}

TEST_F(FolderDockTest, APathThatIsNoFolderGivesAnEmptyDockWithAWarning) {
  Touch("plain");
  for (const std::string &path : {folder + "/plain", folder + "/missing"}) {
    StdoutCapture output;
    TFolderDock *dock = MakeFolderDock(path);
    EXPECT_EQ(dock->GetItems()->Count(), 0) << path;
    EXPECT_NE(output.Text().find("Warning: the folder dock shows no folder: " + path), std::string::npos) << path;
  }
  // No path at all: nothing to show, nothing to watch, nothing to say.
  StdoutCapture output;
  TFolderDock *empty = MakeFolderDock("");
  EXPECT_EQ(empty->GetItems()->Count(), 0);
  EXPECT_EQ(TFolderDockTestAccess::GetFolderStream(empty), nullptr);
  EXPECT_EQ(output.Text(), "");
}

// Files another process adds and removes show within the latency: the first
// change after a quiet spell at once, the next ones gathered until the
// latency has passed.
TEST_F(FolderDockTest, FollowsFilesAnotherProcessAddsAndRemoves) {
  // Folders: making one is a single event in the folder, so once one waits
  // it is that of the folder just made.
  fs::create_directories(folder + "/first");
  TFolderDock *dock = MakeFolderDock(folder);
  ASSERT_NE(TFolderDockTestAccess::GetFolderStream(dock), nullptr);
  RunCommand("mkdir '" + folder + "/second'");
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return dock->GetItems()->Count() == 2; }));
  RunCommand("mkdir '" + folder + "/third'");
  ASSERT_TRUE(testsupport::ServeMainThreadUntil(
      [&] { return FSEventStreamCountPendingEventsForTesting(TFolderDockTestAccess::GetFolderStream(dock)) > 0; }));
  EXPECT_EQ(dock->GetItems()->Count(), 2) << "gathered within the latency";
  testsupport::AdvanceInFrames(TFolderDockTestAccess::kLatency + 0.05);
  Listed(dock);
  EXPECT_EQ(Shown(dock), (std::vector<std::string>{"first", "second", "third"}));
  testsupport::AdvanceInFrames(TFolderDockTestAccess::kLatency + 0.05);  // a quiet spell
  RunCommand("rmdir '" + folder + "/first'");
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return dock->GetItems()->Count() == 2; }));
  EXPECT_EQ(Shown(dock), (std::vector<std::string>{"second", "third"}));
}

// Only an event on the folder itself reloads: one for a folder inside it
// leaves the items as they are.
TEST_F(FolderDockTest, AChangeInASubfolderDoesNotReload) {
  fs::create_directories(folder + "/sub");
  TFolderDock *dock = MakeFolderDock(folder);
  TObject *before = dock->GetItems()->GetObjectValue(0);
  const auto deliver = [&](const std::string &path, FSEventStreamEventFlags flags) {
    CFStringRef text = S(path)->cf();
    CFArrayRef paths = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&text), 1, &kCFTypeArrayCallBacks);
    const FSEventStreamEventId id = 1;
    TFolderDock::DirectoryChangedCallback(nullptr, dock, 1, const_cast<void *>(static_cast<const void *>(paths)),
                                          &flags, &id);
    CFRelease(paths);
  };
  // A file the dock has not seen yet tells whether it reloaded.
  Touch("new");
  deliver(folder + "/sub/", kFSEventStreamEventFlagNone);
  EXPECT_FALSE(TFolderDockTestAccess::IsListing(dock)) << "not reloaded";
  EXPECT_EQ(Shown(dock), (std::vector<std::string>{"sub"})) << "not reloaded";
  deliver(folder + "/", kFSEventStreamEventFlagNone);
  Listed(dock);
  EXPECT_EQ(Shown(dock), (std::vector<std::string>{"new", "sub"})) << "reloaded";
  EXPECT_EQ(dock->GetItems()->GetObjectValue(1), before) << "the unchanged folder's item is kept";
  // The folder itself went: the dock empties and watches for its return.
  fs::remove_all(folder);
  deliver(folder, kFSEventStreamEventFlagRootChanged);
  Listed(dock);
  EXPECT_EQ(dock->GetItems()->Count(), 0);
  fs::create_directories(folder);
  RunCommand("touch '" + folder + "/back'");
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return dock->GetItems()->Count() == 1; }));
}

TEST_F(FolderDockTest, AFolderBehindALongPathIsShownArchivedAndDroppedIntoWhole) {
  std::string deep = folder;
  for (const char letter : {'a', 'b', 'c'}) deep += "/" + std::string(100, letter);
  ASSERT_GT(deep.size(), 300u);
  fs::create_directories(deep);
  testsupport::WriteFile(deep + "/inside", "");
  TFolderDock *dock = MakeFolderDock(deep);
  EXPECT_STREQ(dock->GetPath()->UTF8String(), deep.c_str());
  EXPECT_EQ(Shown(dock), (std::vector<std::string>{"inside"}));
  EXPECT_STREQ(static_cast<NSString *>(dock->InvokeMethod(ShortString("GetPath")))->UTF8String(), deep.c_str());

  TDock *back = docktest::RoundTrip(dock, layer);
  ASSERT_NE(back, nullptr);
  docks.push_back(back);
  auto *copy = dynamic_cast<TFolderDock *>(back);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->GetPath()->UTF8String(), deep.c_str());

  // A drop goes into that folder, not into one of a cut path.
  const std::string dropped = testsupport::MakeScratchFolder("source") + "/dropped";
  testsupport::WriteFile(dropped, "x");
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  NSPasteboardItem *entry = NSPasteboardItem::item();
  entry->setStringForType(NSURL::fileURLWithPath(S(dropped))->absoluteString(), NSString::fromCF(kUTTypeFileURL));
  board->writeObjects(NSArray::arrayWithObject(entry));
  EXPECT_TRUE(dock->HandleAcceptDrag(board));
  EXPECT_TRUE(dock->HandleReceiveDrag(board));
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([] { return TDropTransferTestAccess::Running() == 0; }));
  Listed(dock);
  EXPECT_TRUE(fs::exists(deep + "/dropped"));
  EXPECT_EQ(Shown(dock), (std::vector<std::string>{"dropped", "inside"})) << "reloaded after the drop";
  // The same name again is refused: nothing is moved over a file.
  testsupport::WriteFile(dropped, "y");
  EXPECT_FALSE(dock->HandleAcceptDrag(board));
  EXPECT_EQ(dock->HandleTrackDrag(CGPointMake(5, 5)), -1);
  EXPECT_FALSE(dock->RequestAddItems(1));
}

TEST_F(FolderDockTest, TheArchiveKeepsTheFolderUnderTheHomeFolderAndNoItems) {
  const std::string home = getenv("HOME");
  const std::string shown = home + "/Shown Folder";
  fs::create_directories(shown);
  testsupport::WriteFile(shown + "/one", "");
  TFolderDock *dock = MakeFolderDock(shown);
  ASSERT_EQ(dock->GetItems()->Count(), 1);
  TArchiver *archive = nullptr;
  TDock *back = docktest::RoundTrip(dock, layer, &archive);
  docks.push_back(back);
  CFStringRef stored = archive->CopyStringValue("folderPath");
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(NSString::fromCF(stored)->UTF8String(), "~/Shown Folder");
  CFRelease(stored);
  EXPECT_FALSE(archive->ContainsKey("items"));
  archive->Release();
  auto *copy = dynamic_cast<TFolderDock *>(back);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->GetPath()->UTF8String(), shown.c_str());
  Listed(copy);
  EXPECT_EQ(Shown(copy), (std::vector<std::string>{"one"})) << "the decoded dock lists its folder on its layer";
}

// Reloads remove every item: a generated dock neither makes a data folder
// for that nor trashes files, even when an archive names its own folder as
// its data folder.
TEST_F(FolderDockTest, ReloadsNeitherMakeADataFolderNorTrashFiles) {
  const std::string containers = NSApplicationUtilities::libraryFolder()->UTF8String() + std::string("/Dock Containers");
  const std::string own = containers + "/7E57F01D-0000-4000-8000-000000000001";
  fs::create_directories(own);
  testsupport::WriteFile(own + "/kept", "");
  TFolderDock *dock = MakeFolderDock(own);
  TArchiver *archive = dock->CopyArchive();
  archive->SetValue("dataFolder", S(own)->cf());
  auto *decoded = static_cast<TFolderDock *>(TObjectUnit::AllocateFromArchive(archive, static_cast<void *>(nullptr)));
  archive->Release();
  ASSERT_NE(decoded, nullptr);
  decoded->SetLayer(layer);
  docks.push_back(decoded);
  for (int i = 0; i < 10; ++i) {
    Relist(decoded);
    Relist(dock);
  }
  EXPECT_TRUE(fs::exists(own + "/kept"));
  EXPECT_EQ(Shown(decoded), (std::vector<std::string>{"kept"}));
  fs::remove_all(containers);
  for (int i = 0; i < 10; ++i) Relist(MakeFolderDock(folder));
  EXPECT_FALSE(fs::exists(containers));
}

// A reload keeps the item of each entry that did not change and makes one
// for each new or changed entry (a file written again, a file that became a
// folder); the items of entries gone go, and the order follows the names.
TEST_F(FolderDockTest, AReloadKeepsTheItemsOfUnchangedEntriesAndRemakesChangedOnes) {
  for (const char *name : {"b", "d", "kind", "letter"}) Touch(name);
  TFolderDock *dock = MakeFolderDock(folder);
  auto items = [&] {
    std::vector<TObject *> all;
    for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i) all.push_back(dock->GetItems()->GetObjectValue(i));
    return all;
  };
  const std::vector<TObject *> first = items();
  // Held, so that no new item can take the place of one gone.
  for (TObject *item : first) item->Retain();
  ASSERT_EQ(Shown(dock), (std::vector<std::string>{"b", "d", "kind", "letter"}));
  Relist(dock);
  EXPECT_EQ(items(), first) << "nothing changed: the same items";

  Touch("a");
  Touch("c");
  fs::remove(folder + "/d");
  fs::remove(folder + "/kind");
  fs::create_directories(folder + "/kind");
  // Written again with other content: another size and time.
  testsupport::WriteFile(folder + "/letter", "a longer letter than before");
  Relist(dock);
  EXPECT_EQ(Shown(dock), (std::vector<std::string>{"a", "b", "c", "kind", "letter"}));
  const std::vector<TObject *> second = items();
  EXPECT_EQ(second[1], first[0]) << "b is kept";
  for (size_t i : {size_t(0), size_t(2), size_t(3), size_t(4)})
    EXPECT_EQ(std::find(first.begin(), first.end(), second[i]), first.end()) << Shown(dock)[i] << " is made anew";
  EXPECT_NE(dynamic_cast<TFolderItem *>(second[3]), nullptr) << "the folder's item is a folder item";
  for (TObject *item : first) item->Release();
}

// A reload lists and sorts on a worker: the main thread goes on with the
// items it has, and changes meanwhile list once more after the listing.
TEST_F(FolderDockTest, ReloadsListOnAWorkerAndChangesMeanwhileListOnceMore) {
  for (int i = 0; i < 2000; ++i) Touch("file " + std::to_string(i));
  TFolderDock *dock = MakeFolderDock(folder);
  const std::vector<std::string> before = Shown(dock);
  ASSERT_EQ(before.front(), "file 0");
  Touch("a first");
  dock->Reload();
  EXPECT_TRUE(TFolderDockTestAccess::IsListing(dock));
  EXPECT_EQ(Shown(dock), before) << "the main thread did not list";
  Touch("a second");
  for (int i = 0; i < 5; ++i) dock->Reload();
  Listed(dock);
  const std::vector<std::string> after = Shown(dock);
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[0], "a first");
  EXPECT_EQ(after[1], "a second") << "the changes made during the listing are shown too";
}

// "More..." opens the folder with the application for folders, here a test
// opener that writes what it was asked to open.
TEST_F(FolderDockTest, MoreOpensTheFolder) {
  const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
  const std::string config = std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list";
  const std::string log = folder + "/../folder-dock-opened.txt", opener = folder + "/../folder-dock-opener.sh";
  fs::create_directories(apps);
  testsupport::WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + log + ".part' && mv '" + log + ".part' '" +
                                     log + "'\n");
  chmod(opener.c_str(), 0755);
  testsupport::WriteFile(apps + "/vtest-folderdock.desktop", "[Desktop Entry]\nType=Application\nName=Folders\nExec=" +
                                                                 opener + " %f\nMimeType=inode/directory;\n");
  testsupport::WriteFile(config, "[Default Applications]\ninode/directory=vtest-folderdock.desktop\n");
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] {
    CFURLRef application = nullptr;
    const bool found = LSGetApplicationForURL(NSURL::fileURLWithPath(S(folder))->cf(), 6, nullptr, &application) == noErr &&
                       application;
    if (application) CFRelease(application);
    return found;
  }));
  TFolderDock *dock = MakeFolderDock(folder, true, 590, 0);
  Touch("a");
  Touch("b");
  Relist(dock);
  auto *more = dynamic_cast<TFolderOverloadItem *>(dock->GetItems()->GetObjectValue(1));
  ASSERT_NE(more, nullptr);
  EXPECT_TRUE(more->HandleOpen());
  const bool opened = testsupport::ServeMainThreadUntil([&] { return fs::exists(log); });
  fs::remove(apps + "/vtest-folderdock.desktop");
  fs::remove(config);
  ASSERT_TRUE(opened) << "the opener did not run";
  EXPECT_EQ(testsupport::ReadFile(log), folder + "\n");
  fs::remove(log);
}

}  // namespace folderdocktest
