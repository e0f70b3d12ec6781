// Drops on a dock and drags of its items, on the offscreen canvas: a drag is
// driven through the dock's own dragging calls with the pointer where the
// case puts it, and the dock's items (file items for files of a scratch
// folder) are read back by name.

#include <gtest/gtest.h>

#include <AppKit/NSCursor.h>
#include <AppKit/Testing/NSCursorTesting.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSPasteboard.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/UTType.h>
#include <WebKit/WebLocationFile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/mount.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "App/Globals.h"
#include "DockFixture.h"
#include "Docks/DockTestAccess.h"
#include "FileCreationUtilities.h"
#include "Testing/FileCreationUtilitiesTesting.h"
#include "NSPasteboardUtilities.h"
#include "StdoutCapture.h"
#include "RunLoopSteps.h"
#include "TestFolder.h"
#include "Docks/DropTransferTestAccess.h"
#include "Items/UDockItem.h"
#include "Items/UFileItem.h"
#include "Items/UFolderItem.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/USpriteCoreAnimation.h"
#include "DockSupport/UTitleTag.h"
#include "Items/UStackItem.h"
#include "NSStringUtilities.h"
#include "PrivateMounts.h"
#include "TPreferencesUnit.h"
#include "TestStrings.h"

namespace fs = std::filesystem;

namespace {

NSString *T(CFStringRef type) { return NSString::fromCF(type); }

std::string FileURL(const std::string &path) { return NSURL::fileURLWithPath(S(path))->absoluteString()->UTF8String(); }

// One pasteboard item: type to string data.
using Entry = std::vector<std::pair<NSString *, std::string>>;

class DockDrops : public docktest::DockTest {
 protected:
  void SetUp() override {
    DockTest::SetUp();
    folder = testsupport::MakeScratchFolder("dropped");
    FileCreationUtilities::SetErrorPresenter([this](NSError *) { ++errors; });
  }
  void TearDown() override {
    FileCreationUtilities::SetErrorPresenter({});
    NSCursor::arrowCursor()->set();
    // A notice a case showed (content gone to the Trash, files moved into a
    // folder) goes before the next case: its tag on the shared overlay, shown
    // for a few seconds, would stand in that case's way.
    testsupport::AdvanceInFrames(5);
    DockTest::TearDown();
  }

  // A left dock of file items named i0, i1, ... for files of the scratch folder.
  TDock *FileDock(int count, const char *title = "Files") {
    TDock *dock = MakeDock(kDockOrientationLeft, 0, title);
    for (int i = 0; i < count; ++i) AddFile(dock, std::string(title) + "-i" + std::to_string(i));
    dock->Reposition();
    return dock;
  }
  TFileItem *AddFile(TDock *dock, const std::string &name) {
    const std::string path = folder + "/" + name;
    testsupport::WriteFile(path, name);
    auto *item = dynamic_cast<TFileItem *>(TDock::ItemWithPath(S(path)->cf(), false));
    dock->AppendItem(item);
    return item;
  }
  static TDockItem *ItemAt(TDock *dock, int index) {
    return dynamic_cast<TDockItem *>(dock->GetItems()->GetObjectValue(index));
  }
  // The file names of the dock's items, in order ("?" for an item of no file).
  static std::vector<std::string> Names(TDock *dock) {
    std::vector<std::string> names;
    for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i) {
      auto *file = dynamic_cast<TFileItem *>(dock->GetItems()->GetObjectValue(i));
      names.push_back(file && file->GetPath() ? file->GetPath()->lastPathComponent()->UTF8String() : "?");
    }
    return names;
  }

  NSPasteboard *Board(const std::vector<Entry> &entries) {
    NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
    NSMutableArray *items = NSMutableArray::array();
    for (const Entry &entry : entries) {
      NSPasteboardItem *item = NSPasteboardItem::item();
      for (const auto &[type, data] : entry)
        item->setDataForType(NSData::dataWithBytesLength(data.data(), data.size()), type);
      items->addObject(item);
    }
    board->clearContents();
    board->writeObjects(items);
    return board;
  }
  Entry File(const std::string &name) {
    testsupport::WriteFile(folder + "/" + name, name);
    return {{T(kUTTypeFileURL), FileURL(folder + "/" + name)}};
  }
  static Entry Token(TDockItem *item) {
    NSData *token = NSPasteboardItemCommonTypes::tokenForObject(item);
    return {{UDockItem::DragFlavorDockItem(), std::string(static_cast<const char *>(token->bytes()), token->length())}};
  }

  // Where the pointer stands over an item: its top band, middle or bottom
  // band (vertical docks), or the middle zone's upper or lower half, in
  // canvas coordinates.
  enum Spot { kTop, kMiddle, kBottom, kUpperMiddle, kLowerMiddle };
  static CGPoint Over(TDock *dock, int index, Spot spot) {
    const CGRect f = ItemAt(dock, index)->GetTrackingFrame();
    double y = CGRectGetMidY(f);
    if (spot == kTop) y = CGRectGetMinY(f) + 2;
    if (spot == kBottom) y = CGRectGetMaxY(f) - 2;
    if (spot == kUpperMiddle) y -= 4;
    if (spot == kLowerMiddle) y += 4;
    return dock->ConvertPointToCanvas(CGPointMake(CGRectGetMidX(f), y));
  }
  // Over the dock past its last item.
  static CGPoint PastTheEnd(TDock *dock) {
    const CGRect f = dock->GetBackgroundFrame();
    return dock->ConvertPointToCanvas(CGPointMake(CGRectGetMidX(f), CGRectGetMaxY(f) - 2));
  }
  // Over the dock before its first item.
  static CGPoint BeforeTheStart(TDock *dock) {
    const CGRect f = dock->GetBackgroundFrame();
    return dock->ConvertPointToCanvas(CGPointMake(CGRectGetMidX(f), CGRectGetMinY(f) + 2));
  }

  // A whole drag over the dock to the point; answers the last operation
  // offered and whether the drop was taken.
  struct Outcome {
    SpriteDragOperation operation;
    bool performed;
  };
  Outcome Drag(TDock *dock, NSPasteboard *board, CGPoint at, bool drop = true) {
    host.pointer = CGPointMake(at.x, 600 - at.y);
    auto *info = new NSDraggingInfo(nullptr, NSZeroPoint, board, NSDragOperationEvery, nullptr);
    dock->HandleDraggingEntered(info);
    Outcome outcome{dock->HandleDraggingUpdated(info), false};
    if (drop && dock->HandlePrepareForDragOperation(info)) outcome.performed = dock->HandlePerformDragOperation(info);
    dock->HandleDraggingEnded(info);
    info->release();
    return outcome;
  }

  std::string folder;
  int errors = 0;
};

// ---- Drops between items --------------------------------------------------------------------------------

TEST_F(DockDrops, FilesDroppedInAGapLandThereInReverseOrderAndPastTheEndInOrder) {
  TDock *dock = FileDock(4);
  const Outcome gap = Drag(dock, Board({File("a"), File("b"), File("c")}), Over(dock, 2, kBottom));
  EXPECT_EQ(gap.operation, 1u);
  EXPECT_TRUE(gap.performed);
  EXPECT_EQ(Names(dock), (std::vector<std::string>{"Files-i0", "Files-i1", "Files-i2", "c", "b", "a", "Files-i3"}));
  EXPECT_EQ(TDockTestAccess::GetInsertionIndex(dock), -1) << "the drag's state ends with it";

  TDock *other = FileDock(2, "Other");
  EXPECT_TRUE(Drag(other, Board({File("d"), File("e")}), PastTheEnd(other)).performed);
  EXPECT_EQ(Names(other), (std::vector<std::string>{"Other-i0", "Other-i1", "d", "e"}));

  TDock *top = FileDock(2, "Top");
  EXPECT_TRUE(Drag(top, Board({File("f")}), Over(top, 0, kTop)).performed);
  EXPECT_EQ(Names(top), (std::vector<std::string>{"f", "Top-i0", "Top-i1"}));
}

TEST_F(DockDrops, ADropOnTheMiddleOfAnItemGoesToThatItemOnly) {
  TDock *dock = FileDock(1);
  const std::string target = folder + "/target";
  fs::create_directories(target);
  dock->AppendItem(TDock::ItemWithPath(S(target)->cf(), false));
  dock->Reposition();
  ASSERT_NE(dynamic_cast<TFolderItem *>(ItemAt(dock, 1)), nullptr);
  const Outcome middle = Drag(dock, Board({File("moved")}), Over(dock, 1, kMiddle));
  EXPECT_TRUE(middle.performed);
  EXPECT_EQ(Names(dock), (std::vector<std::string>{"Files-i0", "target"})) << "no item for the file";
  // The file moves on a thread of its own.
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([] { return TDropTransferTestAccess::Running() == 0; }));
  EXPECT_TRUE(fs::exists(target + "/moved")) << "the folder item took it";

}

// A drop lands where it is let go: on the middle of an item that takes
// nothing of it, beside that item on the pointer's side; before the first
// item, first. A new item of the palette goes so, as files and moved items
// do.
TEST_F(DockDrops, WhatAnItemDoesNotTakeLandsBesideItAndBeforeTheFirstItemFirst) {
  TDock *dock = FileDock(2);
  const Entry desktop = {{S("com.quorvane.Varnel.itemClass"), "TFolderItem"},
                         {S("com.quorvane.Varnel.parameter"), "desktop"}};
  const struct {
    const char *what;
    std::function<CGPoint()> at;
    std::function<Entry()> entry;
    std::vector<std::string> names;
  } cases[] = {
      {"a file on an item's upper half", [&] { return Over(dock, 1, kUpperMiddle); }, [&] { return File("a"); },
       {"Files-i0", "a", "Files-i1"}},
      {"a file on an item's lower half", [&] { return Over(dock, 2, kLowerMiddle); }, [&] { return File("b"); },
       {"Files-i0", "a", "Files-i1", "b"}},
      {"a new desktop on an item's upper half", [&] { return Over(dock, 0, kUpperMiddle); }, [&] { return desktop; },
       {"Desktop", "Files-i0", "a", "Files-i1", "b"}},
      {"a file before the first item", [&] { return BeforeTheStart(dock); }, [&] { return File("c"); },
       {"c", "Desktop", "Files-i0", "a", "Files-i1", "b"}},
      {"a new item past the last one", [&] { return PastTheEnd(dock); },
       [&] { return Entry{{S("com.quorvane.Varnel.itemClass"), "TSeparatorItem"}}; },
       {"c", "Desktop", "Files-i0", "a", "Files-i1", "b", "?"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    UDockItem::HideDockTag(false);
    const Outcome outcome = Drag(dock, Board({c.entry()}), c.at());
    EXPECT_EQ(outcome.operation, 1u);
    EXPECT_TRUE(outcome.performed);
    ASSERT_EQ(Names(dock), c.names);
  }
  auto *made = dynamic_cast<TFolderItem *>(ItemAt(dock, 1));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetMode(), TFolderItem::kModeDesktop);

  // A moved item dropped on another's middle moves beside it.
  ASSERT_TRUE(Drag(dock, Board({Token(ItemAt(dock, 0))}), Over(dock, 3, kLowerMiddle)).performed);
  EXPECT_EQ(Names(dock), (std::vector<std::string>{"Desktop", "Files-i0", "a", "c", "Files-i1", "b", "?"}));
  EXPECT_TRUE(fs::exists(folder + "/c")) << "a moved item keeps its file";

  // Folded to its tab, the dock shows no items to drop between: a drop
  // there goes after the last.
  const CGPoint start = BeforeTheStart(dock);
  dock->SetAutoHiding(true);
  dock->SetCollapsed(true, false);
  ASSERT_TRUE(dock->IsCollapsed());
  ASSERT_TRUE(Drag(dock, Board({File("d")}), start).performed);
  EXPECT_EQ(Names(dock).back(), "d");
}

TEST_F(DockDrops, AFullDockRefusesTheWholeDrop) {
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  TDock *dock = FileDock(43);
  EXPECT_FALSE(Drag(dock, Board({File("a"), File("b"), File("c")}), PastTheEnd(dock)).performed);
  EXPECT_EQ(dock->GetItems()->Count(), 43) << "not even the two that would fit";
  EXPECT_EQ(presenter.shown.size(), 1u) << "the user is told why";
}

// ---- Moving items -----------------------------------------------------------------------------------------

TEST_F(DockDrops, AnItemMovedWithinItsDockLandsWhereItWasDropped) {
  struct Case {
    const char *what;
    int moved, over;
    Spot spot;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"first item after the fourth", 0, 3, kBottom, {"i1", "i2", "i3", "i0", "i4"}},
      {"last item before the first", 4, 0, kTop, {"i4", "i0", "i1", "i2", "i3"}},
      {"into the gap above itself", 2, 2, kTop, {"i0", "i1", "i2", "i3", "i4"}},
      {"into the gap below itself", 2, 2, kBottom, {"i0", "i1", "i2", "i3", "i4"}},
      {"into the gap below its upper neighbour", 2, 1, kBottom, {"i0", "i1", "i2", "i3", "i4"}},
  };
  for (const Case &c : cases) {
    const std::string title = std::string("M") + std::to_string(&c - cases.data());
    TDock *dock = FileDock(5, title.c_str());
    TDockItem *moved = ItemAt(dock, c.moved);
    const std::string data = dock->GetDataFolder()->UTF8String();  // files there must stay
    EXPECT_TRUE(Drag(dock, Board({Token(moved)}), Over(dock, c.over, c.spot)).performed) << c.what;
    std::vector<std::string> expected;
    for (const std::string &name : c.order) expected.push_back(title + "-" + name);
    EXPECT_EQ(Names(dock), expected) << c.what;
    EXPECT_TRUE(fs::exists(folder + "/" + title + "-i" + std::to_string(c.moved))) << c.what << ": nothing trashed";
  }
}

TEST_F(DockDrops, AnItemDraggedOntoAnotherDockMovesThere) {
  TDock *from = FileDock(3, "From");
  TDock *to = FileDock(2, "To");
  TDockItem *moved = ItemAt(from, 1);
  const int32_t held = moved->GetRetainCount();
  EXPECT_TRUE(Drag(to, Board({Token(moved)}), Over(to, 0, kBottom)).performed);
  EXPECT_EQ(Names(from), (std::vector<std::string>{"From-i0", "From-i2"}));
  EXPECT_EQ(Names(to), (std::vector<std::string>{"To-i0", "From-i1", "To-i1"}));
  EXPECT_EQ(moved->GetDock(), to);
  EXPECT_EQ(moved->GetRetainCount(), held) << "held by exactly one dock";
}

// ---- What a pasteboard item becomes ------------------------------------------------------------------------

TEST_F(DockDrops, DroppedContentBecomesFilesInTheDataFolder) {
  const std::string png("\x89PNG\r\n\x1a\n-not-really", 19);
  struct Case {
    const char *what;
    Entry entry;
    const char *extension;  // of the new file; nullptr: no item
    const char *itemClass;  // of the new item: text becomes a note, an address a web location
  };
  const std::vector<Case> cases = {
      {"rich text", {{T(kUTTypeRTF), "{\\rtf1 Hello}"}, {NSPasteboardTypeString, "Hello"}}, "rtf", "TNoteItem"},
      {"plain text", {{NSPasteboardTypeString, "A note to keep"}}, "txt", "TNoteItem"},
      {"a web address", {{T(kUTTypeURL), "https://example.com/page"}}, "webloc", "TWebLocationItem"},
      {"an image", {{NSPasteboardTypePNG, png}}, "png", "TFileItem"},
      {"a hostile title", {{T(kUTTypeURL), "https://example.com/"}, {FileCreationUtilities::KUTTYPEURLNAME, "../../x"}},
       "webloc", "TWebLocationItem"},
      {"a hostile image name", {{NSPasteboardTypePNG, png}, {T(kUTTypeURL), "https://e.com/a/..%2F..%2Fevil.png"}},
       "png", "TFileItem"},
      {"an item class from elsewhere", {{S("com.quorvane.Varnel.itemClass"), "TDock"}}, nullptr, nullptr},
      {"an empty text", {{NSPasteboardTypeString, ""}}, nullptr, nullptr},
      {"a script address", {{T(kUTTypeURL), "javascript:alert(1)"}}, nullptr, nullptr},
      {"a data address", {{T(kUTTypeURL), "data:text/html,<b>x</b>"}}, nullptr, nullptr},
      {"a file share", {{T(kUTTypeURL), "smb://server/share"}}, nullptr, nullptr},
      {"a relative address", {{T(kUTTypeURL), "../page.html"}}, nullptr, nullptr},
      {"a text of white space", {{NSPasteboardTypeString, " \n\t "}}, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    TDock *dock = FileDock(1, c.what);
    const bool taken = Drag(dock, Board({c.entry}), PastTheEnd(dock)).performed;
    EXPECT_EQ(taken, c.extension != nullptr) << c.what;
    if (!c.extension) {
      EXPECT_EQ(dock->GetItems()->Count(), 1) << c.what;
      // Nothing written either: no empty note is left behind.
      NSString *data = TDockTestAccess::DataFolder(dock);
      if (data) {
        EXPECT_TRUE(fs::is_empty(data->UTF8String())) << c.what;
      }
      continue;
    }
    ASSERT_EQ(dock->GetItems()->Count(), 2) << c.what;
    auto *item = dynamic_cast<TFileItem *>(ItemAt(dock, 1));
    ASSERT_NE(item, nullptr) << c.what;
    NSString *path = item->GetPath();
    EXPECT_TRUE(NSStringPathUtilities::comparePaths(path->stringByDeletingLastPathComponent(), dock->GetDataFolder()))
        << c.what << ": " << path->UTF8String();
    EXPECT_EQ(std::string(path->pathExtension()->UTF8String()), c.extension) << c.what;
    EXPECT_EQ(item->ClassName().str(), c.itemClass) << c.what;
    EXPECT_TRUE(item->IsTemporarySource()) << c.what;
    EXPECT_TRUE(fs::is_regular_file(path->UTF8String())) << c.what;
  }
  EXPECT_EQ(errors, 0);
}

TEST_F(DockDrops, AFileWrittenForADropGoesToTheTrashWithItsItemButAMovedItemKeepsIt) {
  TDock *dock = FileDock(1);
  ASSERT_TRUE(Drag(dock, Board({{{T(kUTTypeRTF), "{\\rtf1 Hi}"}}}), PastTheEnd(dock)).performed);
  const std::string path = dynamic_cast<TFileItem *>(ItemAt(dock, 1))->GetPath()->UTF8String();
  ASSERT_TRUE(Drag(dock, Board({Token(ItemAt(dock, 1))}), Over(dock, 0, kTop)).performed);
  EXPECT_TRUE(fs::exists(path)) << "moved by a drag: kept";
  std::string said;
  {
    StdoutCapture out;
    dock->RemoveItem(ItemAt(dock, 0));
    said = out.Text();
  }
  EXPECT_FALSE(fs::exists(path)) << "removed: trashed";
  EXPECT_NE(said.find("move temporary file to trash: "), std::string::npos);
  // A file of the user's stays.
  dock->RemoveItem(ItemAt(dock, 0));
  EXPECT_TRUE(fs::exists(folder + "/Files-i0"));
}

// A web location written for a dropped address keeps its address and title
// in a resource fork too; removed, it is one entry in the Trash, the file,
// whose record says where it was.
TEST_F(DockDrops, ARemovedWebLocationIsOneEntryInTheTrash) {
  TDock *dock = FileDock(0);
  ASSERT_TRUE(Drag(dock, Board({{{T(kUTTypeURL), "https://example.com/news"}}}), PastTheEnd(dock)).performed);
  auto *location = dynamic_cast<TFileItem *>(ItemAt(dock, 0));
  ASSERT_NE(location, nullptr);
  const std::string path = location->GetPath()->UTF8String();
  const std::string name = fs::path(path).filename().string();
  ASSERT_TRUE(fs::exists(fs::path(path).parent_path() / ("._" + name))) << "written with its resource fork";
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
  auto entries = [&](const std::string &sub) {
    std::vector<std::string> names;
    if (fs::exists(trash + sub))
      for (const auto &entry : fs::directory_iterator(trash + sub)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> filesBefore = entries("/files"), infoBefore = entries("/info");
  dock->RemoveItem(location);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path() / ("._" + name))) << "the fork stayed behind";
  std::vector<std::string> files = entries("/files"), info = entries("/info");
  std::vector<std::string> newFiles, newInfo;
  std::set_difference(files.begin(), files.end(), filesBefore.begin(), filesBefore.end(), std::back_inserter(newFiles));
  std::set_difference(info.begin(), info.end(), infoBefore.begin(), infoBefore.end(), std::back_inserter(newInfo));
  ASSERT_EQ(newFiles.size(), 1u) << ::testing::PrintToString(newFiles);
  EXPECT_EQ(fs::path(newFiles[0]).extension(), ".webloc") << newFiles[0];
  EXPECT_EQ(newInfo, std::vector<std::string>{newFiles[0] + ".trashinfo"});
}

// A web address dropped on a folder item of the user's (their Downloads)
// becomes a web location there with no hidden side file beside it: a file
// manager moving the web location would leave the side file behind. The
// address is in the file itself, where every reader looks. Dropped on the
// dock, the web location in the dock's own folder keeps its resource fork.
TEST_F(DockDrops, AWebAddressDroppedOnAUsersFolderLeavesNoSideFileThere) {
  const std::string downloads = folder + "/Downloads";
  fs::create_directories(downloads);
  TDock *dock = FileDock(0);
  dock->AppendItem(TDock::ItemWithPath(S(downloads)->cf(), false));
  dock->Reposition();
  auto made = [](const std::string &in) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(in)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  ASSERT_TRUE(Drag(dock, Board({{{T(kUTTypeURL), "https://example.com/bakery"}}}), Over(dock, 0, kMiddle)).performed);
  EXPECT_EQ(made(downloads), std::vector<std::string>{"bakery 1.webloc"});
  NSString *address = WebLocationFile::ReadAddress(S(downloads + "/bakery 1.webloc"));
  EXPECT_EQ(address ? std::string(address->UTF8String()) : "(none)", "https://example.com/bakery");

  ASSERT_TRUE(Drag(dock, Board({{{T(kUTTypeURL), "https://example.com/news"}}}), PastTheEnd(dock)).performed);
  const std::string own = dock->GetDataFolder()->UTF8String();
  EXPECT_EQ(made(own), (std::vector<std::string>{"._news 1.webloc", "news 1.webloc"}));
}

TEST_F(DockDrops, AnArchivedDataFolderOutsideTheDockContainersIsNeverTrashed) {
  const std::string elsewhere = testsupport::MakeScratchFolder("precious");
  testsupport::WriteFile(elsewhere + "/keep.txt", "mine");
  TDock *dock = FileDock(0);
  TArchiver *archive = dock->CopyArchive();
  archive->SetValue("dataFolder", S(elsewhere)->cf());
  TDock *loaded = static_cast<TDock *>(TObjectUnit::AllocateFromArchive(archive, static_cast<void *>(nullptr)));
  archive->Release();
  loaded->SetLayer(layer);
  docks.push_back(loaded);
  loaded->AppendItem(TDock::ItemWithPath(S(elsewhere + "/keep.txt")->cf(), true));
  loaded->RemoveItem(ItemAt(loaded, 0));
  EXPECT_TRUE(fs::exists(elsewhere + "/keep.txt")) << "the removal hook";
  StdoutCapture out;
  loaded->HandleWillDelete();
  EXPECT_NE(out.Text().find("Warning:"), std::string::npos);
  EXPECT_TRUE(fs::exists(elsewhere + "/keep.txt")) << "deleting the dock";

  // The dock's own folder does go when the dock is deleted.
  NSString *own = dock->GetDataFolder();
  ASSERT_TRUE(fs::exists(own->UTF8String()));
  dock->HandleWillDelete();
  // On the trash's worker.
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return !fs::exists(own->UTF8String()); }));
}

// The names in a folder, sorted; none for a folder that is not there.
std::vector<std::string> FolderInventory(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The original path a Trash record of the name gives ("" for none).
std::string TrashRecordPath(const std::string &name) {
  const std::string record =
      testsupport::ReadFile(std::string(getenv("XDG_DATA_HOME")) + "/Trash/info/" + name + ".trashinfo");
  const size_t at = record.find("Path=");
  if (at == std::string::npos) return {};
  const std::string encoded = record.substr(at + 5, record.find('\n', at) - at - 5);
  return NSURL::URLWithString(S("file://" + encoded))->path()->UTF8String();
}

// What a dock kept for an item (a dropped text, a folder from the palette)
// goes with the item into the data folder of the dock that holds it now:
// dropped on that dock, into a stack there, or inside a stack that moves
// there; a name that folder holds already is numbered. The first dock's
// folder keeps only its own content and goes whole to the Trash with the dock,
// under the dock's title, its record naming where it really was; the new
// dock trashes what came over when the item leaves it.
TEST_F(DockDrops, ContentMovesWithItsItemIntoTheFolderOfItsNewDock) {
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash/files";
  enum How { kOntoTheDock, kIntoAStackThere, kInAStackThatMoves, kAFolderOntoTheDock };
  const struct {
    How how;
    const char *title;
    const char *arrives;  // the name it has in the new dock's folder
  } cases[] = {{kOntoTheDock, "Onto", "Same words 2.txt"},
               {kIntoAStackThere, "Into", "Same words 2.txt"},
               {kInAStackThatMoves, "Inside", "Same words 2.txt"},
               {kAFolderOntoTheDock, "Folder", "New Folder"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    TDock *dock = FileDock(0, c.title);
    TDock *other = FileDock(0, (std::string("Other ") + c.title).c_str());
    // The same text dropped on both docks: the same name in each folder.
    ASSERT_TRUE(Drag(other, Board({{{NSPasteboardTypeString, "Same words"}}}), PastTheEnd(other)).performed);
    if (c.how == kAFolderOntoTheDock) {
      ASSERT_TRUE(Drag(dock, Board({{{S("com.quorvane.Varnel.itemClass"), "TFolderItem"}}}), PastTheEnd(dock)).performed);
      testsupport::WriteFile(dynamic_cast<TFileItem *>(ItemAt(dock, 0))->GetPath()->UTF8String() + std::string("/inside"),
                             "kept in the folder");
    } else {
      ASSERT_TRUE(Drag(dock, Board({{{NSPasteboardTypeString, "Same words"}}}), PastTheEnd(dock)).performed);
    }
    ASSERT_TRUE(Drag(dock, Board({{{NSPasteboardTypeString, "Stays here"}}}), PastTheEnd(dock)).performed);
    auto *moved = dynamic_cast<TFileItem *>(ItemAt(dock, 0));
    const std::string data = dock->GetDataFolder()->UTF8String(), otherData = other->GetDataFolder()->UTF8String();
    const std::string first = moved->GetPath()->UTF8String();
    const std::vector<std::string> before = FolderInventory(data);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(FolderInventory(otherData), std::vector<std::string>{"Same words 1.txt"});

    TDockItem *dragged = moved;
    if (c.how == kInAStackThatMoves) {
      TStackItem *stack = TStackItem::Create();
      dock->AppendItem(stack);
      stack->Release();
      dock->Reposition();
      ASSERT_TRUE(Drag(dock, Board({Token(moved)}), Over(dock, 2, kMiddle)).performed);
      ASSERT_EQ(stack->GetItems()->Count(), 1);
      EXPECT_EQ(FolderInventory(data), before) << "into a stack of its own dock: nothing moves";
      dragged = stack;
    }
    if (c.how == kIntoAStackThere) {
      TStackItem *stack = TStackItem::Create();
      other->AppendItem(stack);
      stack->Release();
      other->Reposition();
      ASSERT_TRUE(Drag(other, Board({Token(dragged)}), Over(other, 1, kMiddle)).performed);
      ASSERT_EQ(stack->GetItems()->Count(), 1);
    } else {
      ASSERT_TRUE(Drag(other, Board({Token(dragged)}), PastTheEnd(other)).performed);
    }

    const std::string arrived = otherData + "/" + c.arrives;
    EXPECT_EQ(moved->GetPath()->UTF8String(), arrived);
    EXPECT_TRUE(fs::exists(arrived));
    EXPECT_FALSE(fs::exists(first));
    if (c.how == kAFolderOntoTheDock) {
      EXPECT_EQ(testsupport::ReadFile(arrived + "/inside"), "kept in the folder");
    }
    EXPECT_EQ(FolderInventory(data).size(), 1u) << "only its own content left";
    EXPECT_EQ(FolderInventory(otherData).size(), 2u);

    // Deleted, the first dock takes its whole folder to the Trash under its
    // title; a restore puts it back where it was.
    dock->HandleWillDelete();
    EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return !fs::exists(data); }));
    EXPECT_EQ(FolderInventory(trash + "/" + c.title).size(), 1u);
    EXPECT_EQ(TrashRecordPath(c.title), data);
    EXPECT_TRUE(fs::exists(arrived)) << "the content that moved stays with its item";

    // Leaving its new dock, the content goes to the Trash from there.
    TDockItem *holder = ItemAt(other, 1);
    other->RemoveItem(holder);
    EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return !fs::exists(arrived); }));
  }
}

// A file that cannot move along (the new dock's folder on another file
// system, where a move would be a copy) stays where it was, whole, with its
// item naming it there; the user is told at the item. Deleting the first dock
// then leaves that file, and its folder, in place.
TEST_F(DockDrops, ContentThatCannotMoveStaysWithItsItemAndTheUserIsTold) {
  ASSERT_OWN_MOUNTS();
  TDock *dock = FileDock(0, "Stuck");
  TDock *other = FileDock(0, "Elsewhere");
  const std::string otherData = other->GetDataFolder()->UTF8String();
  ASSERT_EQ(mount("tmpfs", otherData.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  ASSERT_TRUE(Drag(dock, Board({{{NSPasteboardTypeString, "Cannot move"}}}), PastTheEnd(dock)).performed);
  ASSERT_TRUE(Drag(dock, Board({{{NSPasteboardTypeString, "Goes"}}}), PastTheEnd(dock)).performed);
  const std::string goes = dynamic_cast<TFileItem *>(ItemAt(dock, 1))->GetPath()->UTF8String();
  auto *note = dynamic_cast<TFileItem *>(ItemAt(dock, 0));
  const std::string path = note->GetPath()->UTF8String();
  const std::string data = dock->GetDataFolder()->UTF8String();
  UDockItem::HideDockTag(false);
  std::string said;
  {
    StdoutCapture out;
    ASSERT_TRUE(Drag(other, Board({Token(note)}), PastTheEnd(other)).performed);
    said = out.Text();
  }
  EXPECT_EQ(note->GetDock(), other) << "the item moves all the same";
  EXPECT_EQ(note->GetPath()->UTF8String(), path);
  EXPECT_EQ(testsupport::ReadFile(path), "Cannot move");
  EXPECT_TRUE(FolderInventory(otherData).empty()) << "nothing half there";
  EXPECT_NE(said.find("Warning: the file " + path + " stays in the data folder of the dock Stuck"), std::string::npos)
      << said;
  std::string shown;
  CALayer *main = Globals::SpriteAnimation ? Globals::SpriteAnimation->mainLayer() : nullptr;
  for (CALayer *layer : main ? main->sublayers() : std::vector<CALayer *>())
    if (auto *tag = dynamic_cast<TCATextTag *>(layer); tag && tag->opacity() > 0) shown += tag->text();
  EXPECT_EQ(shown, "Its file could not move along");

  dock->HandleWillDelete();
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return !fs::exists(goes); })) << "what no item names goes";
  EXPECT_TRUE(fs::exists(path)) << "its item still names it";
  EXPECT_EQ(FolderInventory(data), std::vector<std::string>{fs::path(path).filename().string()});
  umount2(otherData.c_str(), MNT_DETACH);
}

TEST_F(DockDrops, ItemClassesMakeNewItemsOnlyOfDockItemKindsAndOnlyFromThisProcess) {
  TDock *dock = FileDock(1);
  NSPasteboard *board = Board({{{S("com.quorvane.Varnel.itemClass"), "TFolderItem"},
                                {S("com.quorvane.Varnel.parameter"), "desktop"}}});
  StdoutCapture out;
  const bool taken = Drag(dock, board, Over(dock, 0, kTop)).performed;
  const std::string said = out.Text();
  ASSERT_TRUE(taken);
  auto *folderItem = dynamic_cast<TFolderItem *>(ItemAt(dock, 0));
  ASSERT_NE(folderItem, nullptr);
  EXPECT_EQ(folderItem->GetMode(), TFolderItem::kModeDesktop);
  EXPECT_FALSE(folderItem->IsTemporarySource());
  NSString *path = folderItem->GetPath();
  EXPECT_TRUE(fs::is_directory(path->UTF8String()));
  EXPECT_TRUE(NSStringPathUtilities::comparePaths(path->stringByDeletingLastPathComponent(), dock->GetDataFolder()));
  EXPECT_STREQ(path->lastPathComponent()->UTF8String(), "Desktop") << "named after its kind";
  EXPECT_NE(said.find("create new folder: "), std::string::npos);

  // A foreign class, a class that is no dock item, and the same drag from another program.
  NSPasteboard *notAnItem = Board({{{S("com.quorvane.Varnel.itemClass"), "TDockConfiguration"}}});
  EXPECT_FALSE(Drag(dock, notAnItem, PastTheEnd(dock)).performed);
  NSPasteboard *foreign = Board({{{S("com.quorvane.Varnel.itemClass"), "TFolderItem"}}});
  static_cast<NSPasteboardItem *>(foreign->pasteboardItems()->objectAtIndex(0))->markForeign();
  EXPECT_EQ(Drag(dock, foreign, PastTheEnd(dock)).operation, 0u) << "not even offered";
  EXPECT_EQ(dock->GetItems()->Count(), 2);
}

// A folder from the palette is named as the user would name it, after its
// kind, with a number when the data folder holds that name already (also as
// a file); the renaming that follows offers that name.
TEST_F(DockDrops, NewFoldersAreNamedAfterTheirKindAndNumberedOnAClash) {
  TDock *dock = FileDock(0);
  const std::string data = dock->GetDataFolder()->UTF8String();
  testsupport::WriteFile(data + "/Desktop", "a file of that name");
  const struct {
    const char *parameter;  // nullptr: a plain folder
    const char *name;
  } cases[] = {{nullptr, "New Folder"}, {nullptr, "New Folder 2"}, {"desktop", "Desktop 2"}, {nullptr, "New Folder 3"}};
  for (const auto &c : cases) {
    Entry entry = {{S("com.quorvane.Varnel.itemClass"), "TFolderItem"}};
    if (c.parameter) entry.push_back({S("com.quorvane.Varnel.parameter"), c.parameter});
    ASSERT_TRUE(Drag(dock, Board({entry}), PastTheEnd(dock)).performed) << c.name;
    auto *made = dynamic_cast<TFolderItem *>(ItemAt(dock, int(dock->GetItems()->Count()) - 1));
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_EQ(made->GetPath()->UTF8String(), data + "/" + c.name);
    EXPECT_TRUE(fs::is_directory(data + "/" + c.name)) << c.name;
  }
  EXPECT_TRUE(fs::is_regular_file(data + "/Desktop")) << "the file of that name is left alone";
  EXPECT_EQ(errors, 0);
}

TEST_F(DockDrops, ANewFolderItemWithoutADataFolderMakesNoItem) {
  TDock *dock = FileDock(0);
  const std::string containers = fs::path(dock->GetDataFolder()->UTF8String()).parent_path();
  fs::remove_all(containers);
  testsupport::WriteFile(containers, "a file where the folder should be");
  StdoutCapture out;
  EXPECT_EQ(dock->ItemFromClass(&TFolderItem::StaticClass()), nullptr);
  EXPECT_NE(out.Text().find("Warning: data folder is not available!"), std::string::npos);
  fs::remove(containers);
}

TEST_F(DockDrops, ATokenFromAnotherProgramMovesNothing) {
  TDock *from = FileDock(2, "From");
  TDock *to = FileDock(1, "To");
  NSPasteboard *board = Board({Token(ItemAt(from, 0))});
  static_cast<NSPasteboardItem *>(board->pasteboardItems()->objectAtIndex(0))->markForeign();
  EXPECT_FALSE(Drag(to, board, PastTheEnd(to)).performed);
  EXPECT_EQ(from->GetItems()->Count(), 2);
  EXPECT_EQ(to->GetItems()->Count(), 1);
}

// ---- Following the drag -----------------------------------------------------------------------------------

TEST_F(DockDrops, TheInsertionIndicatorFollowsTheBandsAndLeavesWithTheDrag) {
  TDock *dock = FileDock(3);
  fs::create_directories(folder + "/target");
  dock->AppendItem(TDock::ItemWithPath(S(folder + "/target")->cf(), false));
  dock->Reposition();
  // Two types: an item that takes the drop shows its name.
  NSPasteboard *board = Board({File("a")});
  board->pasteboardItems()->objectAtIndex(0)->as<NSPasteboardItem>()->setStringForType(S("a"), T(kUTTypeText));
  auto *info = new NSDraggingInfo(nullptr, NSZeroPoint, board, NSDragOperationEvery, nullptr);
  auto at = [&](CGPoint p) {
    host.pointer = CGPointMake(p.x, 600 - p.y);
    return dock->HandleDraggingUpdated(info);
  };
  dock->HandleDraggingEntered(info);
  EXPECT_TRUE(dock->IsTrackingDrag());
  EXPECT_TRUE(TDockTestAccess::IsDrawingItems(dock));
  at(Over(dock, 1, kTop));
  EXPECT_EQ(TDockTestAccess::GetInsertionIndex(dock), 1);
  const CGRect second = ItemAt(dock, 1)->GetFrame();
  EXPECT_EQ(dock->GetTrackingFrame().origin.y, second.origin.y - 2) << "in the gap before the second item";
  at(Over(dock, 1, kBottom));
  EXPECT_EQ(TDockTestAccess::GetInsertionIndex(dock), 2);
  // The item takes no file: the indicator stands beside it, on the
  // pointer's side.
  at(Over(dock, 1, kUpperMiddle));
  EXPECT_EQ(TDockTestAccess::GetInsertionIndex(dock), 1);
  at(Over(dock, 1, kLowerMiddle));
  EXPECT_EQ(TDockTestAccess::GetInsertionIndex(dock), 2);
  EXPECT_EQ(dock->GetTrackingFrame().origin.y, ItemAt(dock, 2)->GetFrame().origin.y - 2);
  EXPECT_TRUE(TDockTestAccess::GetDockAcceptsDrop(dock));
  EXPECT_EQ(dock->GetDragTagItem(), nullptr) << "the indicator, not the item's name, says where the drop goes";
  at(Over(dock, 3, kMiddle));
  EXPECT_EQ(TDockTestAccess::GetInsertionIndex(dock), -1);
  EXPECT_EQ(TDockTestAccess::GetDropTargetItem(dock), ItemAt(dock, 3));
  EXPECT_EQ(dock->GetDragTagItem(), ItemAt(dock, 3)) << "the folder takes the drop: its name shows";
  at(PastTheEnd(dock));
  EXPECT_EQ(TDockTestAccess::GetInsertionIndex(dock), -1);
  EXPECT_EQ(TDockTestAccess::GetDropTargetItem(dock), nullptr);
  EXPECT_TRUE(TDockTestAccess::GetDockAcceptsDrop(dock));
  dock->HandleDraggingExited(info);
  EXPECT_FALSE(dock->IsTrackingDrag());
  EXPECT_FALSE(TDockTestAccess::IsDrawingItems(dock));
  EXPECT_FALSE(TDockTestAccess::GetDockAcceptsDrop(dock));

  // A drag that leaves while the dock moves takes its indicator along too.
  dock->HandleDraggingEntered(info);
  at(Over(dock, 1, kBottom));
  ASSERT_EQ(TDockTestAccess::GetInsertionIndex(dock), 2);
  dock->SetCollapsed(true, true);
  ASSERT_TRUE(dock->IsAnimating());
  dock->HandleDraggingExited(info);
  EXPECT_EQ(TDockTestAccess::GetInsertionIndex(dock), -1) << "the indicator stays drawn";
  EXPECT_FALSE(dock->IsTrackingDrag());
  EXPECT_FALSE(TDockTestAccess::GetDockAcceptsDrop(dock));
  info->release();
}

// ---- Dragging items out -----------------------------------------------------------------------------------

TEST_F(DockDrops, AnItemDraggedOutLeavesByThePoofByBeingSharedOrStays) {
  enum Result { kKept, kRemoved, kPoof };
  struct Case {
    bool shares, overDock, privateOnly;
    SpriteDragOperation operation;
    Result result;
  };
  const std::vector<Case> cases = {
      // Keeping what is dragged out: dropped outside every dock it goes with the poof.
      {false, false, true, 0, kPoof},
      {false, false, true, 1, kPoof},
      {false, true, true, 0, kKept},
      {false, true, true, 4, kKept},
      // Sharing: a drop another program took takes the item along; one nobody took leaves it.
      {true, false, false, 1, kRemoved},
      {true, false, false, 0, kKept},
      {true, true, false, 1, kKept},
      // Sharing an item that offers no file: dropped outside, the poof.
      {true, false, true, 0, kPoof},
  };
  for (const Case &c : cases) {
    const std::string what = std::string(c.shares ? "sharing" : "keeping") + (c.overDock ? ", over a dock" : ", outside") +
                             (c.privateOnly ? ", private" : ", with a file") + ", operation " +
                             std::to_string(c.operation);
    TDock *dock = FileDock(2, "Out");
    dock->SetDraggingOutShares(c.shares);
    auto *item = ItemAt(dock, 0);
    NSPasteboard *drag = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
    CFMutableDictionaryRef content =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    item->HandleDragPasteboard(content);
    EXPECT_EQ(CFDictionaryGetCount(content), c.shares ? 2 : 1) << what << ": the file goes along only when shared";
    NSMutableArray *types = NSMutableArray::array();
    types->addObject(UDockItem::DragFlavorDockItem());
    if (!c.privateOnly) types->addObject(T(kUTTypeFileURL));
    drag->declareTypesOwner(types, nullptr);
    drag->setDataForType(NSPasteboardItemCommonTypes::tokenForObject(item), UDockItem::DragFlavorDockItem());
    if (!c.privateOnly) drag->setStringForType(S(FileURL(folder + "/Out-i0")), T(kUTTypeFileURL));
    CFRelease(content);

    CanvasDragInfo info;
    info.parameter = static_cast<TDockItem *>(item);
    info.sprite = c.overDock ? dock : nullptr;
    info.operation = kSpriteDragOperationEvery;
    const NSUInteger effects = NSAnimationEffectCount();
    dock->HandleDockDragMoved(&info);
    info.operation = c.operation;
    dock->HandleDockDragEnded(&info);
    const bool removed = dock->FindItemIndex(item) == -1;
    EXPECT_EQ(removed, c.result != kKept) << what;
    EXPECT_EQ(NSAnimationEffectCount() - effects, c.result == kPoof ? 1u : 0u) << what;
    EXPECT_EQ(NSCursor::currentCursor(), NSCursor::arrowCursor()) << what;
  }
}

// What a drop wrote for the user goes to the Trash with its item, and the
// dock says so beside the place it left: an item dragged off or removed from
// the dock, a note taken out of a stack (the viewer's "Remove From Stack").
// The notice stays a few seconds, also when the pointer leaves the dock; a
// file of the user's leaves without one.
TEST_F(DockDrops, ContentGoingToTheTrashIsToldForAFewSeconds) {
  CFClockSetVirtual(true);
  // The texts of the tags the overlay shows, the notice among them.
  auto notice = docktest::ShownTagTexts;
  TDock *dock = FileDock(1);
  ASSERT_TRUE(Drag(dock, Board({{{NSPasteboardTypeString, "Buy milk"}}}), PastTheEnd(dock)).performed);
  UDockItem::HideDockTag(false);
  testsupport::AdvanceInFrames(0.5);
  TDockItem *note = ItemAt(dock, 1);
  const std::string path = dynamic_cast<TFileItem *>(note)->GetPath()->UTF8String();
  dock->RemoveItem(note);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(notice(), "Moved to the Trash");
  dock->HandleMouseExited(CGPointZero);
  testsupport::AdvanceInFrames(1);
  EXPECT_EQ(notice(), "Moved to the Trash") << "the pointer leaving the dock leaves it";
  testsupport::AdvanceInFrames(3);
  EXPECT_EQ(notice(), "") << "gone after a few seconds";

  dock->RemoveItem(ItemAt(dock, 0));
  EXPECT_EQ(notice(), "") << "a file of the user's: nothing to tell";

  // Out of a stack.
  TStackItem *stack = TStackItem::Create();
  dock->AppendItem(stack);
  stack->Release();
  dock->Reposition();
  ASSERT_TRUE(Drag(dock, Board({{{NSPasteboardTypeString, "In a stack"}}}), Over(dock, 0, kMiddle)).performed);
  ASSERT_EQ(stack->GetItems()->Count(), 1);
  const std::string stacked = dynamic_cast<TFileItem *>(stack->GetItems()->GetObjectValue(0))->GetPath()->UTF8String();
  UDockItem::HideDockTag(false);
  testsupport::AdvanceInFrames(0.5);
  stack->RemoveItem(dynamic_cast<TDockItem *>(stack->GetItems()->GetObjectValue(0)));
  EXPECT_FALSE(fs::exists(stacked));
  EXPECT_EQ(notice(), "Moved to the Trash");
  testsupport::AdvanceInFrames(4);
  CFClockSetVirtual(false);
}

// A text dropped on the dock is a note whose file the dock keeps; removed,
// the note's file goes to the Trash. Put back from there (the same file at
// its place again, as the Trash's restore leaves it), the note comes back
// where it stood and the dock says so; a new file where another removed
// note's file stood brings that note back not.
TEST_F(DockDrops, AnItemWhoseFileIsPutBackFromTheTrashComesBack) {
  auto notice = docktest::ShownTagTexts;
  TDock *dock = FileDock(2);
  ASSERT_TRUE(Drag(dock, Board({{{NSPasteboardTypeString, "Buy milk"}}}), Over(dock, 0, kBottom)).performed);
  ASSERT_TRUE(Drag(dock, Board({{{NSPasteboardTypeString, "Call Anna"}}}), PastTheEnd(dock)).performed);
  auto pathOf = [&](int index) {
    return std::string(dynamic_cast<TFileItem *>(ItemAt(dock, index))->GetPath()->UTF8String());
  };
  const std::string milk = pathOf(1), anna = pathOf(3);
  TDockItem *milkItem = ItemAt(dock, 1);
  const std::vector<std::string> before = Names(dock);
  dock->RemoveItem(ItemAt(dock, 3));
  dock->RemoveItem(milkItem);
  ASSERT_FALSE(fs::exists(milk));
  ASSERT_FALSE(fs::exists(anna));
  ASSERT_EQ(Names(dock), (std::vector<std::string>{"Files-i0", "Files-i1"}));

  // Put back as the Trash does it: the entry whose record names the place.
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
  std::string name;
  for (const auto &entry : fs::directory_iterator(trash + "/files"))
    if (TrashRecordPath(entry.path().filename().string()) == milk) name = entry.path().filename().string();
  ASSERT_FALSE(name.empty()) << "no record of " << milk;
  testsupport::WriteFile(anna, "Another text");
  fs::rename(trash + "/files/" + name, milk);
  fs::remove(trash + "/info/" + name + ".trashinfo");
  const std::vector<std::string> back = {before[0], before[1], before[2]};
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] {
    testsupport::AdvanceInFrames(0.05);
    return Names(dock) == back;
  })) << ::testing::PrintToString(Names(dock));
  EXPECT_EQ(ItemAt(dock, 1), milkItem) << "the same item, with all it had";
  EXPECT_EQ(notice(), "Put back from the Trash");
  testsupport::AdvanceInFrames(1);
  EXPECT_EQ(Names(dock), back) << "a new file of a removed item's name brings none back";
}

// Files dropped on a folder the dock keeps (a desktop from the palette) move
// out of the user's sight: the dock says where they went once they are
// there. A drop on a folder of the user's own needs no word.
TEST_F(DockDrops, FilesDroppedOnAFolderTheDockKeepsAreToldWhereTheyWent) {
  auto notice = docktest::ShownTagTexts;
  const std::string own = folder + "/Projects";
  fs::create_directories(own);
  TDock *dock = FileDock(0);
  dock->AppendItem(TDock::ItemWithPath(S(own)->cf(), false));
  dock->Reposition();
  const struct {
    const char *what;
    int index;
    const char *told;
  } cases[] = {{"a folder of the user's", 0, ""}, {"a desktop the dock keeps", 1, "Moved into “Desktop”"}};
  ASSERT_TRUE(Drag(dock, Board({{{S("com.quorvane.Varnel.itemClass"), "TFolderItem"},
                                 {S("com.quorvane.Varnel.parameter"), "desktop"}}}),
                   PastTheEnd(dock))
                  .performed);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    UDockItem::HideDockTag(false);
    testsupport::AdvanceInFrames(5);
    ASSERT_EQ(notice(), "");
    const std::string name = std::string("plan ") + std::to_string(c.index) + ".txt";
    ASSERT_TRUE(Drag(dock, Board({File(name)}), Over(dock, c.index, kMiddle)).performed);
    auto *target = dynamic_cast<TFileItem *>(ItemAt(dock, c.index));
    EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] {
      return fs::exists(std::string(target->GetPath()->UTF8String()) + "/" + name);
    }));
    testsupport::ServeMainThreadUntil([] { return TDropTransferTestAccess::Running() == 0; });
    EXPECT_EQ(notice(), c.told);
  }
}

// ---- Hover and tags -----------------------------------------------------------------------------------------

TEST_F(DockDrops, HoverMovesFromItemToItemAndEndsWhenThePointerLeaves) {
  TDock *dock = FileDock(3);
  int32_t status = kSpriteEventNotHandled;
  auto hover = [&](int index) {
    const CGRect f = ItemAt(dock, index)->GetTrackingFrame();
    dock->HandleMouseHover(CGPointMake(CGRectGetMidX(f), CGRectGetMidY(f)), status);
  };
  hover(0);
  EXPECT_TRUE(dock->IsHoverTarget(ItemAt(dock, 0)));
  hover(2);
  EXPECT_TRUE(dock->IsHoverTarget(ItemAt(dock, 2)));
  EXPECT_FALSE(dock->IsHoverTarget(ItemAt(dock, 0)));
  dock->HandleMouseExited(CGPointZero);
  EXPECT_EQ(TDockTestAccess::GetHoverItem(dock), nullptr);
  hover(1);
  TDockItem *item = ItemAt(dock, 1);
  dock->RemoveItem(item);
  EXPECT_EQ(TDockTestAccess::GetHoverItem(dock), nullptr) << "a removed item is no longer hovered";
}

// A dock that leaves the screen (hidden from its menu, or taken off the
// canvas as its workspace gives way to another) takes its tags along: its
// hovered item's name, its notice and its persistent tags. Left standing,
// they floated over an empty edge until the pointer next crossed a dock.
// Another dock's tag stays.
TEST_F(DockDrops, TagsGoWithTheirDockWhenItLeavesTheScreen) {
  CFClockSetVirtual(true);
  TScreen::Preferences()->SetBooleanValue("showPersistentTags", true);
  TDock *dock = FileDock(2);
  dock->SetAutoHiding(true);
  TDock *other = MakeDock(kDockOrientationBottom, 0, "Other");
  AddFile(other, "elsewhere");
  other->Reposition();
  auto hover = [](TDock *at, int index) {
    int32_t status = kSpriteEventNotHandled;
    const CGRect f = ItemAt(at, index)->GetTrackingFrame();
    at->HandleMouseHover(CGPointMake(CGRectGetMidX(f), CGRectGetMidY(f)), status);
  };
  struct Way {
    const char *what;
    std::function<void()> leave, comeBack;
  } ways[] = {
      {"hidden", [&] { dock->SetHidden(true); }, [&] { dock->SetHidden(false); }},
      {"taken off the canvas", [&] { dock->Remove(); }, [&] { dock->SetLayer(layer); }},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.what);
    struct Shown {
      const char *what;
      std::function<void()> show;
      std::string text;
    } kinds[] = {
        {"its hovered item's name", [&] { hover(dock, 1); }, "Files-i1"},
        {"its notice", [&] { dock->ShowNoticeAtItem("Moved to the Trash", ItemAt(dock, 0)); }, "Moved to the Trash"},
        {"its persistent tags", [&] { dock->RestorePersistentTags(); }, "Files-i0Files-i1"},
    };
    for (const Shown &kind : kinds) {
      SCOPED_TRACE(kind.what);
      dock->Reposition();
      kind.show();
      testsupport::AdvanceInFrames(0.5);
      ASSERT_EQ(docktest::ShownTagTexts(), kind.text);
      way.leave();
      testsupport::AdvanceInFrames(0.5);
      EXPECT_EQ(docktest::ShownTagTexts(), "");
      EXPECT_EQ(TDockTestAccess::GetHoverItem(dock), nullptr) << "no item stays hovered";
      way.comeBack();
    }
    hover(other, 0);
    testsupport::AdvanceInFrames(0.5);
    way.leave();
    testsupport::AdvanceInFrames(0.5);
    EXPECT_EQ(docktest::ShownTagTexts(), "elsewhere") << "another dock's tag stays";
    way.comeBack();
    other->ExitHoverItem(CGPointZero);
    testsupport::AdvanceInFrames(0.5);
  }
  TScreen::Preferences()->SetBooleanValue("showPersistentTags", false);
  CFClockSetVirtual(false);
}

TEST_F(DockDrops, PersistentTagsNameTheFilesOfAHiddenVerticalDock) {
  TPreferenceHandler *prefs = TScreen::Preferences();
  ASSERT_NE(prefs, nullptr);
  prefs->SetBooleanValue("showPersistentTags", true);
  TDock *dock = FileDock(3);
  dock->SetAutoHiding(true);
  dock->RestorePersistentTags();
  ASSERT_EQ(TDockTestAccess::GetPersistentTagCount(dock), 3u);
  EXPECT_EQ(TDockTestAccess::GetPersistentTag(dock, 1)->item(), ItemAt(dock, 1));
  EXPECT_TRUE(dock->IsShowingTagForItem(ItemAt(dock, 2)));
  int32_t status = kSpriteEventNotHandled;
  const CGRect f = ItemAt(dock, 1)->GetTrackingFrame();
  dock->HandleMouseHover(CGPointMake(CGRectGetMidX(f), CGRectGetMidY(f)), status);
  EXPECT_TRUE(TDockTestAccess::GetPersistentTag(dock, 1)->isSelected());
  dock->ExitHoverItem(CGPointZero);
  EXPECT_FALSE(TDockTestAccess::GetPersistentTag(dock, 1)->isSelected());
  // A drag that ended lays them out again for the items as they now stand.
  ASSERT_TRUE(Drag(dock, Board({File("new")}), PastTheEnd(dock)).performed);
  EXPECT_EQ(TDockTestAccess::GetPersistentTagCount(dock), 4u);
  dock->HidePersistentTags();
  EXPECT_EQ(TDockTestAccess::GetPersistentTagCount(dock), 0u);
  EXPECT_FALSE(dock->IsShowingTagForItem(ItemAt(dock, 2)));

  TDock *bottom = MakeDock(kDockOrientationBottom, 0, "Bottom");
  AddFile(bottom, "b0");
  bottom->SetAutoHiding(true);
  bottom->RestorePersistentTags();
  EXPECT_EQ(TDockTestAccess::GetPersistentTagCount(bottom), 0u) << "a horizontal dock shows none";
  prefs->SetBooleanValue("showPersistentTags", false);
}

}  // namespace

namespace {

// ---- Dragging the dock along its edge -------------------------------------------------------------------

TEST_F(DockDrops, ADockDraggedAlongItsEdgeKeepsItsEdgeAndSnapsToTheGridWhenAsked) {
  TPreferenceHandler *prefs = TScreen::Preferences();
  ASSERT_NE(prefs, nullptr);
  TDock *dock = FileDock(3);
  const CGPoint start = dock->GetLocation();
  auto drag = [&](double y, double dy) {
    host.pointer = CGPointMake(start.x + 10, 600 - y);
    dock->Move(CGPointMake(7, dy));
  };
  prefs->SetBooleanValue("snapToGrid", true);
  const double grab = start.y + 21;
  for (double y : {grab, grab + 5, grab + 13, grab + 30}) {
    drag(y, 0);
    EXPECT_EQ(dock->GetLocation().x, start.x) << "a left dock keeps its edge";
  }
  const double snapped = dock->GetLocation().y;
  drag(grab + 34, 0);
  EXPECT_EQ(std::fmod(std::fabs(dock->GetLocation().y - snapped), 8.0), 0.0) << "8-point steps";
  EXPECT_TRUE(dock->IsMoving());
  prefs->SetBooleanValue("snapToGrid", false);
  const double before = dock->GetLocation().y;
  drag(grab + 40, 6);
  EXPECT_EQ(dock->GetLocation().y, before + 6) << "without the grid, by the pointer's move";
  EXPECT_EQ(dock->GetLocation().x, start.x);
  // Held inside the canvas.
  drag(5000, 5000);
  EXPECT_LE(CGRectGetMaxY(dock->GetFrame()), 600);
}

}  // namespace
