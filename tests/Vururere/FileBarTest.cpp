// The favourites bar: buttons for a temporary folder's paths, their widths
// per display mode, clicks and presses, dropped files, the display-mode menu
// and the list handed back for storage.

#include <gtest/gtest.h>

#include <AppKit/NSMenu.h>
#include <AppKit/Testing/NSMenuTesting.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/Foundation.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RunLoopSteps.h"
#include "BarItems.h"
#include "Testing/BarItemsTesting.h"
#include "FileBarViewController.h"
#include "ItemBarSupport.h"
#include "TFolderMenu.h"
#include "TestFolder.h"
#include "TestStrings.h"
#include "ItemBarTestAccess.h"

namespace {

using namespace bartest;
namespace fs = std::filesystem;

// HOME has to be set, since a std::string cannot be built from the null that getenv returns
// otherwise.
std::string Home() { return std::getenv("HOME"); }


// The cast is unchecked, so the array may hold nothing but strings. Order is kept, which lets the
// tests compare whole lists.
std::vector<std::string> Strings(const NSArray *array) {
  std::vector<std::string> result;
  for (NSObject *object : *array) result.push_back(static_cast<NSString *>(object)->UTF8String());
  return result;
}

NSArray *Array(const std::vector<std::string> &entries) {
  NSMutableArray *array = NSMutableArray::array();
  for (const std::string &entry : entries) array->addObject(S(entry));
  return array;
}

// RecordOpen is a free function with no state of its own, so the paths it is given collect here.
// SetUp empties the list, otherwise one test would see the files opened by the one before.
std::vector<std::string> gOpened;
int32_t RecordOpen(NSString *path) {
  gOpened.push_back(path->UTF8String());
  return 0;
}

class FileBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    NSFileBarItemSetOpener(RecordOpen);
    gOpened.clear();
    // Inside the home folder, so that stored paths take the "~" form.
    static int serial = 0;
    // The counter outlives the single test, giving favourites-1, favourites-2 and so on, so files
    // left by an earlier test in the same run cannot turn up in a later one.
    folder = Home() + "/favourites-" + std::to_string(++serial);
    fs::create_directories(folder + "/Projects");
    testsupport::WriteFile(folder + "/notes.txt", "notes");
    fs::create_directories(Home() + "/Music");
  }
  // Time moves on while the controller still exists, and the virtual clock is given up last. The
  // opener and the menu handler are reset in between: the handlers capture a test's local
  // variables by reference and must not be called by the next test.
  void TearDown() override {
    Advance(0.5);
    if (controller) controller->release();
    NSFileBarItemSetOpener(nullptr);
    NSMenuSetPopUpHandler(nullptr);
    Pass();
    CFClockSetVirtual(false);
  }
  // As the storing subclasses do: the list first, then setup.
  class ListBar : public TFileBarViewController {
   public:
    explicit ListBar(NSArray *entries) { setItemData(entries); }
  };
  // Meant to be called once per test, as TearDown releases only the controller held last. The
  // width of 600 leaves empty bar to the right of the few buttons the tests make.
  TFileBarViewController *make(const std::vector<std::string> &entries) {
    controller = new ListBar(Array(entries));
    controller->setup();
    controller->itemBar()->setFrame(NSMakeRect(0, 0, 600, 24));
    return controller;
  }
  NSItemBar *bar() const { return controller->itemBar(); }
  NSBarItem *item(NSInteger i) const { return bar()->itemAtIndex(i); }

  // As a member, the pool is destroyed after TearDown has run, so autoreleased objects last
  // through the release of the controller.
  NSAutoreleasePool pool;
  std::string folder;
  TFileBarViewController *controller = nullptr;
};

TEST_F(FileBarTest, EntriesBecomeFolderButtonsSeparatorsAndFileButtonsAndComeBackStorable) {
  // One entry of each kind: a home path in short form, the separator mark, a folder outside the
  // home folder, an existing file, a folder in the home folder given in full, and a path where
  // nothing exists.
  make({"~/Music", "---", "/tmp", folder + "/notes.txt", folder + "/Projects", folder + "/gone.txt"});
  ASSERT_EQ(bar()->numberOfItems(), 6);
  EXPECT_NE(dynamic_cast<NSFolderBarItem *>(item(0)), nullptr);
  EXPECT_NE(dynamic_cast<NSSeparatorBarItem *>(item(1)), nullptr);
  EXPECT_NE(dynamic_cast<NSFolderBarItem *>(item(2)), nullptr);
  auto *file = dynamic_cast<NSFileBarItem *>(item(3));
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->text()->UTF8String(), "notes.txt");
  EXPECT_NE(file->image(), nullptr);
  EXPECT_FALSE(file->isMissing());
  // A path that leads nowhere still gets a file button, named after its last component, so the
  // entry keeps its place in the bar.
  auto *gone = dynamic_cast<NSFileBarItem *>(item(5));
  ASSERT_NE(gone, nullptr);
  EXPECT_TRUE(gone->isMissing());
  EXPECT_STREQ(gone->text()->UTF8String(), "gone.txt");
  EXPECT_NE(gone->image(), nullptr) << "the unknown-item icon";

  // The scratch folder lies inside the home folder here.
  const std::string tilded = "~" + folder.substr(Home().size());
  ASSERT_EQ(folder.compare(0, Home().size(), Home()), 0);
  // Existing paths inside the home folder come back shortened, /tmp stays as it is, and the
  // missing file comes back exactly as it was given, in full.
  EXPECT_EQ(Strings(controller->archivableData()),
            (std::vector<std::string>{"~/Music", "---", "/tmp", tilded + "/notes.txt", tilded + "/Projects",
                                      folder + "/gone.txt"}));
}

// "~" stands for the home folder only at a path-component boundary: a sibling
// whose name merely begins with the home folder's stays absolute.
TEST_F(FileBarTest, TildeAbbreviationCutsAtAComponentBoundary) {
  // With a home folder of /home/me this is /home/meby. Comparing bare prefixes would store it as
  // ~by, which no longer names the same folder.
  const std::string sibling = Home() + "by";
  fs::create_directories(sibling);
  make({sibling, Home() + "/Music"});
  EXPECT_EQ(Strings(controller->archivableData()), (std::vector<std::string>{sibling, "~/Music"}));
}

TEST_F(FileBarTest, ButtonWidthsFollowTheDisplayMode) {
  make({folder + "/notes.txt", folder + "/Projects"});
  // A folder button is 12 points wider than a file button in each mode: 116 against 104, and 40
  // against 28. The last case goes back to mode 0 to show that the widths are restored after the
  // other modes.
  struct Case {
    NSInteger mode;
    CGFloat file, folder;
  } cases[] = {{0, 104, 116}, {1, 28, 40}, {2, 104, 116}, {0, 104, 116}};
  for (const Case &c : cases) {
    controller->setDisplayMode(c.mode);
    EXPECT_EQ(item(0)->frame().size.width, c.file) << "mode " << c.mode;
    EXPECT_EQ(item(1)->frame().size.width, c.folder) << "mode " << c.mode;
    // The second button starts two points after the first one's width, at 106 in mode 0 and at 30
    // in mode 1. Reading it straight after the mode change would catch a position still on its
    // way.
    EXPECT_EQ(item(1)->frame().origin.x, c.file + 2) << "re-arranged at once, without animation";
  }
}

TEST_F(FileBarTest, TheMenuOffersTheDisplayModesWithTheCurrentOneChecked) {
  make({folder + "/notes.txt"});
  std::vector<std::string> titles;
  // The handler takes the place of a menu on screen. It notes the titles before choosing an entry,
  // so the check mark it sees is the one from before the choice.
  NSMenuSetPopUpHandler([&](NSMenu *menu, NSView *) {
    titles.clear();
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
      NSMenuItem *entry = menu->itemAtIndex(i);
      titles.push_back(entry->isSeparatorItem() ? "-"
                                                : std::string(entry->state() == NSControlStateValueOn ? "* " : "") +
                                                      entry->title()->UTF8String());
    }
    menu->itemWithTitle(S("Icon Only"))->performAction();
  });
  // At 300 the click lies well past the single button, which is 104 wide, so it belongs to the
  // bar's empty part.
  bar()->rightMouseDown(Mouse(NSEventTypeRightMouseDown, bar(), NSMakePoint(300, 10)));
  EXPECT_EQ(titles, (std::vector<std::string>{"* Icon and Text", "Icon Only", "Text Only", "-", "Add Separator"}));
  EXPECT_EQ(controller->favoritesDisplayMode(), 1);
  EXPECT_EQ(item(0)->frame().size.width, 28);

  // A second opening is needed to see the check mark move, because the first list was taken while
  // the old mode still applied. Index 1 is "Icon Only".
  NSMenuSetPopUpHandler([&](NSMenu *menu, NSView *) {
    titles.clear();
    titles.push_back(menu->itemAtIndex(1)->state() == NSControlStateValueOn ? "checked" : "not");
    menu->itemWithTitle(S("Add Separator"))->performAction();
  });
  bar()->rightMouseDown(Mouse(NSEventTypeRightMouseDown, bar(), NSMakePoint(300, 10)));
  EXPECT_EQ(titles, std::vector<std::string>{"checked"});
  // The separator has to reach both sides: the controller's list, as the mark "---", and the bar,
  // as an item after the only button.
  EXPECT_EQ(Strings(controller->itemData()).back(), "---");
  EXPECT_NE(dynamic_cast<NSSeparatorBarItem *>(item(1)), nullptr);
}

// Two files dropped together between the first and second buttons both go to
// index 1, the second in front of the first; dropped text adds nothing.
TEST_F(FileBarTest, DroppedFilesLandAtTheGapSecondBeforeFirstAndTextAddsNothing) {
  testsupport::WriteFile(folder + "/a.txt", "a");
  testsupport::WriteFile(folder + "/b.txt", "b");
  make({folder + "/notes.txt", folder + "/Projects"});
  // Without animation the buttons are in their final places at once, so the results can be read
  // right after the drop.
  bar()->setAnimationDuration(0);
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  board->clearContents();
  NSMutableArray *items = NSMutableArray::array();
  for (const char *name : {"a.txt", "b.txt"}) {
    NSPasteboardItem *entry = NSPasteboardItem::item();
    // Each file is a pasteboard item of its own, holding a file URL as text. Two items on one
    // board make this a single drop of two files.
    entry->setStringForType(NSURL::fileURLWithPath(S(folder + "/" + name))->absoluteString(), NSPasteboardTypeFileURL);
    items->addObject(entry);
  }
  board->writeObjects(items);
  // Five points into the second button: it starts at 106, so the pointer is at 111, in its left
  // part, and the gap meant is the one before it, index 1.
  auto *drag = new NSDraggingInfo(nullptr, NSMakePoint(item(1)->frame().origin.x + 5, 10), board,
                                  NSDragOperationEvery, nullptr);
  // The calls follow the order in which a drag reaches its target: entered, updated, performed,
  // ended.
  EXPECT_EQ(bar()->draggingEntered(drag), NSDragOperationCopy);
  bar()->draggingUpdated(drag);
  EXPECT_TRUE(bar()->performDragOperation(drag));
  bar()->draggingEnded(drag);
  drag->release();
  const std::string tilded = "~" + folder.substr(Home().size());
  // a.txt goes in at index 1, then b.txt at index 1 too, pushing a.txt to index 2. The new entries
  // are stored in the short "~" form like the old ones.
  EXPECT_EQ(Strings(controller->itemData()),
            (std::vector<std::string>{tilded + "/notes.txt", tilded + "/b.txt", tilded + "/a.txt", tilded + "/Projects"}));
  EXPECT_EQ(bar()->numberOfItems(), 4);

  auto *text = new NSDraggingInfo(nullptr, NSMakePoint(5, 10), TextBoard("just words"), NSDragOperationEvery, nullptr);
  bar()->draggingEntered(text);
  // The refusal is checked at the drop itself; what entering the bar answers for text is left
  // open. The count must still be the four from the file drop.
  EXPECT_FALSE(bar()->performDragOperation(text));
  bar()->draggingEnded(text);
  text->release();
  EXPECT_EQ(bar()->numberOfItems(), 4);
}

// The list follows the bar when the user moves or removes buttons: later
// drops insert where the user sees the gap, and a reload brings nothing back.
TEST_F(FileBarTest, TheListFollowsMovesAndRemovalsInTheBar) {
  make({folder + "/notes.txt", "---", folder + "/Projects"});
  // Once the separator is gone, Projects moves from index 2 to index 1, which is the item the move
  // below takes to the front.
  bar()->removeItem(item(1));
  const std::string tilded = "~" + folder.substr(Home().size());
  EXPECT_EQ(Strings(controller->itemData()), (std::vector<std::string>{tilded + "/notes.txt", tilded + "/Projects"}));
  NSItemBarTestAccess::moveItem(bar(), item(1), 0);
  EXPECT_EQ(Strings(controller->itemData()), (std::vector<std::string>{tilded + "/Projects", tilded + "/notes.txt"}));
  // The reload rebuilds the buttons from the controller's list, so a separator still listed there
  // would come back. The buttons hold full paths, while the list holds the short form.
  bar()->reloadData();
  EXPECT_EQ(Strings(bar()->representedObjects()), (std::vector<std::string>{folder + "/Projects", folder + "/notes.txt"}));
}

TEST_F(FileBarTest, AFileButtonOpensOnAClickWhereItWasPressedOnly) {
  make({folder + "/notes.txt"});
  NSBarItem *button = item(0);
  button->mouseDown(Mouse(NSEventTypeLeftMouseDown, button, NSMakePoint(20, 12)));
  // Half a point is enough to count as a move; there is no tolerance, so the release must be at
  // the very point of the press.
  button->mouseUp(Mouse(NSEventTypeLeftMouseUp, button, NSMakePoint(20.5, 12)));
  EXPECT_TRUE(gOpened.empty()) << "the pointer moved between press and release";
  button->mouseDown(Mouse(NSEventTypeLeftMouseDown, button, NSMakePoint(20, 12)));
  EXPECT_TRUE(static_cast<NSHUDButtonBarItem *>(button)->isPressed());
  button->mouseUp(Mouse(NSEventTypeLeftMouseUp, button, NSMakePoint(20, 12)));
  EXPECT_EQ(gOpened, std::vector<std::string>{folder + "/notes.txt"});
  EXPECT_FALSE(static_cast<NSHUDButtonBarItem *>(button)->isPressed());
}

// Deleted after the button was made: nothing happens, the old look stays.
// Back again: the next click shows it again and opens it.
TEST_F(FileBarTest, AFileButtonOfADeletedFileThenRestoredAndClicked) {
  // The second file does not exist yet, so its button starts out missing, while the first is
  // deleted only after its button was made. The two reach the same state on disk from opposite
  // sides.
  make({folder + "/notes.txt", folder + "/later.txt"});
  auto *file = static_cast<NSFileBarItem *>(item(0));
  fs::remove(folder + "/notes.txt");
  file->mouseDown(Mouse(NSEventTypeLeftMouseDown, file, NSMakePoint(20, 12)));
  file->mouseUp(Mouse(NSEventTypeLeftMouseUp, file, NSMakePoint(20, 12)));
  EXPECT_TRUE(gOpened.empty());
  EXPECT_STREQ(file->text()->UTF8String(), "notes.txt");
  // The flag still tells what was found when the button was made. Clicking after the deletion
  // opens nothing, but does not turn the button into a missing one either.
  EXPECT_FALSE(file->isMissing());

  auto *later = static_cast<NSFileBarItem *>(item(1));
  EXPECT_TRUE(later->isMissing());
  later->mouseDown(Mouse(NSEventTypeLeftMouseDown, later, NSMakePoint(20, 12)));
  later->mouseUp(Mouse(NSEventTypeLeftMouseUp, later, NSMakePoint(20, 12)));
  EXPECT_TRUE(gOpened.empty()) << "a missing file opens nothing";
  // Writing the file does not touch the button. The following click finds it, clears the missing
  // state and opens it, all in one go.
  testsupport::WriteFile(folder + "/later.txt", "here now");
  later->mouseDown(Mouse(NSEventTypeLeftMouseDown, later, NSMakePoint(20, 12)));
  later->mouseUp(Mouse(NSEventTypeLeftMouseUp, later, NSMakePoint(20, 12)));
  EXPECT_FALSE(later->isMissing());
  EXPECT_EQ(gOpened, std::vector<std::string>{folder + "/later.txt"});
}

// A plain press pops the folder's menu at once and cannot drag; with Command
// held the button drags like any bar item.
TEST_F(FileBarTest, AFolderButtonPressedWithAndWithoutCommand) {
  make({folder + "/Projects"});
  auto *button = static_cast<NSFolderBarItem *>(item(0));
  int menus = 0;
  std::vector<std::string> listed;
  // Runs inside mouseDown, since a plain press pops the menu itself. A failed ASSERT in here
  // leaves only the handler, not the test; the list then stays empty and the search for plan.txt
  // below fails as well.
  NSMenuSetPopUpHandler([&](NSMenu *menu, NSView *view) {
    ++menus;
    EXPECT_EQ(view, button);
    auto *folderMenu = dynamic_cast<TFolderMenu *>(menu);
    ASSERT_NE(folderMenu, nullptr);
    // Called by hand because the handler replaces the real pop-up, and opening is what fills the
    // menu.
    folderMenu->menuWillOpen(menu);
    // Its entries come from a worker.
    ASSERT_TRUE(testsupport::ServeMainThreadUntil([folderMenu] { return !folderMenu->isListing(); }));
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i)
      if (!menu->itemAtIndex(i)->isSeparatorItem()) listed.push_back(menu->itemAtIndex(i)->title()->UTF8String());
  });
  // Written after the button was made but before the press, so finding it shows that the folder is
  // read at the press and not when the bar is set up.
  testsupport::WriteFile(folder + "/Projects/plan.txt", "plan");
  NSEvent *plain = Mouse(NSEventTypeLeftMouseDown, button, NSMakePoint(20, 12));
  button->mouseDown(plain);
  EXPECT_EQ(menus, 1);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "plan.txt"), listed.end()) << "made afresh: lists what is there now";
  EXPECT_FALSE(button->isPressed()) << "the base press is not recorded";
  EXPECT_FALSE(button->mouseDraggedShouldArrange(Mouse(NSEventTypeLeftMouseDragged, button, NSMakePoint(40, 12))));

  NSEvent *command = Mouse(NSEventTypeLeftMouseDown, button, NSMakePoint(20, 12), NSEventModifierFlagCommand);
  button->mouseDown(command);
  // The count stays at 1 from the plain press: with Command held no menu pops up, and the press is
  // recorded as on an ordinary button.
  EXPECT_EQ(menus, 1);
  EXPECT_TRUE(button->isPressed());
  // The same movement was refused above without Command. Here both the press and the drag event
  // carry the modifier.
  EXPECT_TRUE(button->mouseDraggedShouldArrange(
      Mouse(NSEventTypeLeftMouseDragged, button, NSMakePoint(40, 12), NSEventModifierFlagCommand)));
}

}  // namespace
