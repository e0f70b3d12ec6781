// The trash item over the freedesktop trash of the test's own data folder:
// its icon follows the Trash folder whoever fills or empties it, a drop of
// files trashes them all, and its menu asks before emptying.

#include <gtest/gtest.h>

#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/UTType.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VarnelTestSupport.h"
#include "RunLoopSteps.h"
#include "TestFolder.h"
#include "Docks/DropTransferTestAccess.h"
#include "Items/UTrashItem.h"
#include "TestStrings.h"

// The trash item's state, which its own code alone reads otherwise.
class TTrashItemTestAccess {
 public:
  // Whether the last reload found the Trash holding anything.
  static bool IsFull(const TTrashItem *item) { return item->full_; }
  // Whether the folder is watched (it may not be, where it cannot be).
  static bool IsMonitoring(const TTrashItem *item) { return item->stream_ != nullptr; }
};

namespace fs = std::filesystem;

namespace {


std::string TrashFiles() { return std::string(getenv("XDG_DATA_HOME")) + "/Trash/files"; }

size_t Entries(const std::string &folder) {
  std::error_code error;
  size_t count = 0;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
  return count;
}

std::vector<std::string> TrashMenuTitles(NSMenu *menu) {
  std::vector<std::string> titles;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i)
    titles.push_back(menu->itemAtIndex(i)->isSeparatorItem() ? "-" : menu->itemAtIndex(i)->title()->UTF8String());
  return titles;
}

NSPasteboard *FilePasteboard(const std::vector<std::string> &paths) {
  NSPasteboard *pasteboard = NSPasteboard::pasteboardWithUniqueName();
  NSMutableArray *items = NSMutableArray::array();
  for (const std::string &path : paths) {
    NSPasteboardItem *item = NSPasteboardItem::item();
    item->setStringForType(NSURL::fileURLWithPath(S(path))->absoluteString(), NSString::fromCF(kUTTypeFileURL));
    items->addObject(item);
  }
  pasteboard->clearContents();
  pasteboard->writeObjects(items);
  return pasteboard;
}

class TrashItems : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeScratchFolder("trash items");
    fs::remove_all(fs::path(TrashFiles()).parent_path());
  }
  void TearDown() override { fs::remove_all(fs::path(TrashFiles()).parent_path()); }
  NSAutoreleasePool pool;
  std::string folder;
};

TEST_F(TrashItems, TheIconFollowsTheTrashFolderWhoeverChangesIt) {
  TTrashItem *item = TTrashItem::Create();
  EXPECT_EQ(std::string(item->GetPath()->UTF8String()), TrashFiles());
  EXPECT_EQ(std::string(item->GetDisplayName()->UTF8String()), "Trash");
  ASSERT_TRUE(TTrashItemTestAccess::IsMonitoring(item));
  EXPECT_FALSE(TTrashItemTestAccess::IsFull(item));
  IconRef empty = item->GetIcon();
  ASSERT_NE(empty, nullptr);

  // Another program trashes a file: no click, the icon turns full.
  testsupport::WriteFile(folder + "/old.txt", "old");
  ASSERT_TRUE(NSFileManager::defaultManager()->trashItemAtURLResultingItemURLError(
      NSURL::fileURLWithPath(S(folder + "/old.txt")), nullptr, nullptr));
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return TTrashItemTestAccess::IsFull(item); }));
  EXPECT_NE(item->GetIcon(), empty);
  EXPECT_NE(item->GetIcon(), nullptr);

  // Emptied elsewhere: empty again.
  for (const fs::directory_entry &entry : fs::directory_iterator(TrashFiles())) fs::remove_all(entry.path());
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return !TTrashItemTestAccess::IsFull(item); }));
  EXPECT_EQ(item->GetIcon(), empty);
  item->Release();
}

TEST_F(TrashItems, ADropTrashesEveryFileItCarries) {
  TTrashItem *item = TTrashItem::Create();
  std::vector<std::string> files;
  for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
    files.push_back(folder + "/" + name);
    testsupport::WriteFile(files.back(), name);
  }
  NSPasteboard *pasteboard = FilePasteboard(files);
  EXPECT_TRUE(item->HandleAcceptDrag(pasteboard));
  EXPECT_TRUE(item->HandleReceiveDrag(pasteboard));
  // On the transfers' workers, one after another.
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return TDropTransferTestAccess::Running() == 0; }));
  for (const std::string &file : files) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_EQ(Entries(TrashFiles()), 3u);
  EXPECT_EQ(Entries(fs::path(TrashFiles()).parent_path().string() + "/info"), 3u) << "each with its information";

  // Text is not a file: refused; an empty drop takes nothing.
  NSPasteboard *text = NSPasteboard::pasteboardWithUniqueName();
  NSPasteboardItem *words = NSPasteboardItem::item();
  words->setStringForType(S("just words"), NSString::fromCF(kUTTypeUTF8PlainText));
  text->clearContents();
  text->writeObjects(NSArray::arrayWithObject(words));
  EXPECT_FALSE(item->HandleAcceptDrag(text));
  NSPasteboard *none = NSPasteboard::pasteboardWithUniqueName();
  none->clearContents();
  EXPECT_FALSE(item->HandleReceiveDrag(none));
  item->Release();
}

TEST_F(TrashItems, TheMenuEmptiesTheTrashOnlyWhenTheUserSaysSo) {
  TTrashItem *item = TTrashItem::Create();
  testsupport::WriteFile(folder + "/kept.txt", "kept");
  ASSERT_TRUE(NSFileManager::defaultManager()->trashItemAtURLResultingItemURLError(
      NSURL::fileURLWithPath(S(folder + "/kept.txt")), nullptr, nullptr));
  ASSERT_EQ(Entries(TrashFiles()), 1u);

  auto *menu = static_cast<TContextualTrashMenu *>(item->AllocateContextualMenu());
  EXPECT_EQ(TrashMenuTitles(menu), varneltest::ItemMenuTitles({"Empty Trash"}));
  CFUserNotificationScriptedPresenter presenter;
  presenter.responses = {kCFUserNotificationAlternateResponse, kCFUserNotificationDefaultResponse};
  menu->emptyTrash(nullptr);
  ASSERT_EQ(presenter.shown.size(), 1u) << "asked first";
  EXPECT_EQ(Entries(TrashFiles()), 1u) << "cancelled: nothing erased";
  menu->emptyTrash(nullptr);
  EXPECT_EQ(Entries(TrashFiles()), 0u);
  EXPECT_EQ(Entries(fs::path(TrashFiles()).parent_path().string() + "/info"), 0u);
  menu->release();

  // In the sandbox without the right to run scripts, neither the menu nor a
  // click touches the Trash; the click is still taken.
  setenv("APP_SANDBOX_CONTAINER_ID", "test", 1);
  NSMenu *sandboxed = item->AllocateContextualMenu();
  EXPECT_EQ(TrashMenuTitles(sandboxed), varneltest::ItemMenuTitles());
  EXPECT_TRUE(item->HandleOpen());
  unsetenv("APP_SANDBOX_CONTAINER_ID");
  sandboxed->release();
  item->Release();
}

}  // namespace
