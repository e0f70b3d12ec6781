// A file item's contextual menu stays open while the item's file goes: a
// folder dock drops the item of a file deleted in a shell, a plain dock keeps
// it. What is chosen then acts on no item (neither the one that went, nor the
// neighbour now standing in its place: the rename field once opened there),
// opens no preview of nothing, writes nothing, and says which file is gone,
// as a click on the item does. The rename field, shown before the file went,
// says so too instead of an alert naming nothing; an alert of a rename that
// failed names the file and the name.

#include <gtest/gtest.h>

#include <AppKit/NSMenu.h>
#include <Foundation/NSString.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AlertAnswerer.h"
#include "PopoverDockFixture.h"
#include "RunLoopSteps.h"
#include "TestFolder.h"
#include "Docks/UFolderDock.h"
#include "Items/UFileItem.h"

namespace itemmenuafterleaving {

namespace fs = std::filesystem;

NSString *Text(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// The rename popover's field, reached through the popover's window.
class ItemMenus : public popoverdock::PopoverDockTest {
 protected:
  void SetUp() override {
    PopoverDockTest::SetUp();
    folder = fs::canonical(testsupport::MakeScratchFolder("menu after leaving")).string();
    CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);  // the notice's words
  }

  // The file names a dock's file items show, in order.
  static std::vector<std::string> Names(TDock *dock) {
    std::vector<std::string> names;
    for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i)
      if (auto *file = dynamic_cast<TFileItem *>(dock->GetItems()->GetObjectValue(i)))
        names.push_back(file->GetPath()->lastPathComponent()->UTF8String());
    return names;
  }
  static TFileItem *ItemNamed(TDock *dock, const std::string &name) {
    for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i)
      if (auto *file = dynamic_cast<TFileItem *>(dock->GetItems()->GetObjectValue(i));
          file && file->GetPath()->lastPathComponent()->UTF8String() == name)
        return file;
    return nullptr;
  }
  // A folder dock at the bottom showing the folder, once it lists the names.
  TFolderDock *FolderDock(const std::vector<std::string> &names) {
    auto *shown = TSprite::CreateIn<TFolderDock>(layer);
    docks.push_back(shown);
    shown->SetOrientation(3);
    shown->SetItemSize(32);
    shown->SetPath(Text(folder));
    EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return Names(shown) == names; }))
        << ::testing::PrintToString(Names(shown));
    return shown;
  }

  // The windows shown besides the host's and the overlay's, where tags
  // and notices stand.
  std::vector<NSWindow *> Shown() {
    std::vector<NSWindow *> windows = OtherWindows();
    if (Globals::SpriteAnimation) std::erase(windows, Globals::SpriteAnimation->window());
    return windows;
  }

  // Whether an entry of the autostart folder names the file.
  static bool OpensAtLogin(const std::string &name) {
    const fs::path autostart = fs::path(getenv("XDG_CONFIG_HOME")) / "autostart";
    if (!fs::exists(autostart)) return false;
    for (const auto &entry : fs::directory_iterator(autostart))
      if (testsupport::ReadFile(entry.path().string()).find(name) != std::string::npos) return true;
    return false;
  }

  std::string folder;
};

TEST_F(ItemMenus, AnActionChosenAfterTheFileWentActsOnNoItemAndSaysWhichFileIsGone) {
  const char *const gone = "\u201cinvoice.pdf\u201d is gone: moved, renamed or deleted";
  enum class Way { kFolderDockDrops, kDockKeeps, kTakenOut };
  const struct {
    const char *what;
    Way way;
  } ways[] = {{"a folder dock dropped the item", Way::kFolderDockDrops},
              {"the dock keeps the item", Way::kDockKeeps},
              {"the item was taken out of its dock", Way::kTakenOut}};
  // The file's entries, and the item's: these act on an item still in its
  // dock whatever its file (a dead item is moved or removed like another),
  // and a folder dock, which fills itself, offers them not.
  const struct {
    const char *title;
    bool onTheFile;
  } actions[] = {{"Rename", true},         {"Show Preview", true},  {"Show in File Manager", true},
                 {"Open at Login", true},  {"Move to Stack", false}, {"Remove from Dock", false}};
  const std::vector<std::string> names = {"budget.txt", "invoice.pdf", "letter.txt"};
  for (const auto &[what, way] : ways) {
    for (const auto &[action, onTheFile] : actions) {
      if (!onTheFile && way != Way::kTakenOut) continue;
      // Offered while the program has stacks.
      if (std::string(action) == "Move to Stack" && !TObjectUnit::ClassRegistered(ShortString("TStackItem"))) continue;
      SCOPED_TRACE(std::string(what) + ", " + action);
      for (const std::string &name : names) testsupport::WriteFile(folder + "/" + name, name);
      TDock *shown = dock;
      if (way == Way::kFolderDockDrops) {
        shown = FolderDock(names);
      } else {
        for (const std::string &name : names)
          dock->AppendItem(TDock::ItemWithPath(Text(folder + "/" + name)->cf(), false));
        dock->Reposition();
      }
      TFileItem *invoice = ItemNamed(shown, "invoice.pdf");
      ASSERT_NE(invoice, nullptr);
      // The menu holds its item while it shows, as a popped-up menu does.
      invoice->Retain();
      NSMenu *menu = invoice->AllocateContextualMenu();
      NSMenuItem *entry = menu->itemWithTitle(Text(action));
      ASSERT_NE(entry, nullptr);

      fs::remove(folder + "/invoice.pdf");
      if (way == Way::kFolderDockDrops) {
        static_cast<TFolderDock *>(shown)->Reload();  // as the folder's change would, a moment later
        ASSERT_TRUE(testsupport::ServeMainThreadUntil(
            [&] { return Names(shown) == std::vector<std::string>{"budget.txt", "letter.txt"}; }));
      } else if (way == Way::kTakenOut) {
        dock->RemoveItem(invoice);
      }
      const std::vector<std::string> before = Names(shown);
      testsupport::AlertAnswerer answerer;
      entry->performAction();
      Pass();
      EXPECT_EQ(docktest::ShownTagTexts(), gone);
      EXPECT_TRUE(Shown().empty()) << "a rename field or a preview showed";
      EXPECT_EQ(answerer.shown, 0) << answerer.lastText;
      testsupport::AdvanceInFrames(0.1);
      EXPECT_EQ(Names(shown), before) << "another item moved or went";
      EXPECT_TRUE(fs::exists(folder + "/budget.txt"));
      EXPECT_TRUE(fs::exists(folder + "/letter.txt"));
      EXPECT_FALSE(OpensAtLogin("invoice.pdf")) << "an entry to open it at login";

      CloseOtherWindows();
      menu->release();
      invoice->Release();
      testsupport::AdvanceInFrames(4);  // the notice goes
      if (way == Way::kFolderDockDrops)
        shown->Remove();
      else
        dock->RemoveAllItems();
      for (const auto &file : fs::directory_iterator(folder)) fs::remove_all(file.path());
      Pass();
    }
  }
}

// The rename field shows; the file goes before Return: the field says the
// file is gone, as a click does, where an alert said "No such file or
// directory" naming nothing. A rename that fails for another reason (the
// name is taken) names the file and the name in its alert.
TEST_F(ItemMenus, TheRenameFieldSaysWhichFileIsGoneAndAFailedRenameNamesIt) {
  for (const char *name : {"invoice.pdf", "taken.pdf"}) testsupport::WriteFile(folder + "/" + name, name);
  auto *invoice = dynamic_cast<TFileItem *>(TDock::ItemWithPath(Text(folder + "/invoice.pdf")->cf(), false));
  ASSERT_NE(invoice, nullptr);
  dock->AppendItem(invoice);
  dock->Reposition();
  struct Case {
    const char *what;
    const char *typed;
    bool deleteFirst;
    const char *notice;
    const char *alert;  // what the alert's message holds; none when empty
  } cases[] = {
      {"the name is taken", "taken", false, "",
       "\u201cinvoice.pdf\u201d could not be renamed \u201ctaken.pdf\u201d."},
      {"the file went", "paid", true, "\u201cinvoice.pdf\u201d is gone: moved, renamed or deleted", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TRenameViewController *controller = new TRenameViewController(invoice);
    controller->view();
    if (c.deleteFirst) fs::remove(folder + "/invoice.pdf");
    testsupport::AlertAnswerer answerer;
    // As Return in the field would, the field being the sender.
    NSTextField *field = nullptr;
    for (NSObject *object : *controller->view()->subviews())
      if (auto *text = object->as<NSTextField>()) field = text;
    ASSERT_NE(field, nullptr);
    field->setStringValue(Text(c.typed));
    controller->rename(field);
    Pass();
    EXPECT_EQ(answerer.shown, *c.alert ? 1 : 0) << answerer.lastText;
    if (*c.alert) {
      EXPECT_NE(answerer.lastText.find(c.alert), std::string::npos) << answerer.lastText;
    }
    EXPECT_EQ(docktest::ShownTagTexts(), c.notice);
    EXPECT_FALSE(fs::exists(folder + "/paid.pdf"));
    EXPECT_EQ(testsupport::ReadFile(folder + "/taken.pdf"), "taken.pdf") << "never replaced";
    controller->release();
    testsupport::AdvanceInFrames(4);
  }
}

}  // namespace itemmenuafterleaving
