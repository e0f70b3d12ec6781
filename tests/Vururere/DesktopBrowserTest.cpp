// The desktop browser: its row heights, clicks (the shown desktop, a
// missing folder), drops between rows (folders, files, text, a row drag of
// its own and one from elsewhere), reordering, the mode notification and a
// card that opens its desktop after the pointer rested on it.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/Testing/NSOpenPanelTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSData.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <CoreGraphics/CGBitmapContext.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DesktopList.h"
#include "DesktopListTestAccess.h"
#include "DesktopModelSupport.h"
#include "NSObjectWrapper.h"
#include "NSPasteboardUtilities.h"
#include "StdoutCapture.h"
#include "RunLoopSteps.h"
#include "SCCanvas.h"
#include "Testing/SCCanvasTesting.h"
#include "StandAlone.h"
#include "TArrayUnit.h"
#include "TDesktopBrowserController.h"
#include "Testing/TDesktopBrowserTesting.h"
#include "TMainWindowController.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"

namespace desktopbrowsertest {

namespace fs = std::filesystem;

NSString *Str(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

std::string TitleOf(TDesktop *desktop) {
  return desktop && desktop->GetTitle() ? NSString::fromCF(desktop->GetTitle())->UTF8String() : "";
}

class DesktopBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = desktoptest::StartPlainProgram();
    CFClockSetVirtual(true);
    pool.emplace();
    TPreferenceHandler *prefs = TApplication::Prefs();
    prefs->SetStringValue("DataFolderLocation", ShortString(testsupport::MakeScratchFolder("data") + "/Vururere"));
    prefs->SetIntegerValue("WindowMode", 3);
    prefs->SetFloatValue("DesktopTransitionDuration", 0);
    prefs->SetBooleanValue("loadedFirstTime", true);
    prefs->SetIntegerValue("BrowserMode", 1);
    CFUserNotificationScriptedPresenter quiet;
    controller = StandAlone::Start();
    browser = controller->browser();
    table = browser->desktopTableView();
  }
  void TearDown() override {
    NSOpenPanelSetResponderForTesting(nullptr);
    StandAlone::Stop();
    TFileSystemObject::CancelPreviewOperations();
    pool.reset();
    TObjectUnit::DrainAutoreleaseTable();
    CFClockSetVirtual(false);
    desktoptest::StopPlainProgram(application);
  }

  std::string Folder(const std::string &name) {
    const std::string folder = testsupport::MakeScratchFolder("desktops") + "/" + name;
    fs::create_directories(folder);
    return folder;
  }

  // The list holds the demonstration desktop and these, in order.
  void AddFolders(const std::vector<std::string> &names) {
    CFUserNotificationScriptedPresenter quiet;
    for (const std::string &name : names) StandAlone::List()->addDesktopFromPath(Str(Folder(name)));
  }

  // Only the rows in view have cards: a window tall enough for a few rows
  // shows every one.
  void ShowEveryRow() { controller->window()->setFrame(NSMakeRect(0, 0, 900, 1800), true); }

  // The desktop of the row with this title, or nullptr.
  TDesktop *DesktopTitled(const std::string &title) {
    for (NSInteger row = 0; row < browser->numberOfRowsInTableView(); ++row)
      if (TitleOf(browser->desktopForRow(row)) == title) return browser->desktopForRow(row);
    return nullptr;
  }

  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (NSInteger row = 0; row < browser->numberOfRowsInTableView(); ++row)
      titles.push_back(TitleOf(browser->desktopForRow(row)));
    return titles;
  }

  // A pasteboard of file items and text items.
  NSPasteboard *Board(const std::vector<std::string> &files, const std::vector<std::string> &texts = {}) {
    NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
    board->clearContents();
    NSMutableArray *items = NSMutableArray::array();
    for (const std::string &file : files)
      items->addObject(NSPasteboardItemCommonTypes::itemWithFileURL(NSURL::fileURLWithPath(Str(file))));
    for (const std::string &text : texts) {
      NSPasteboardItem *item = NSPasteboardItem::item();
      NSPasteboardItemCommonTypes::setStringType(item, Str(text));
      items->addObject(item);
    }
    board->writeObjects(items);
    return board;
  }

  NSDraggingInfo *Info(NSPasteboard *board, NSView *source) {
    auto *info = new NSDraggingInfo(controller->window(), NSMakePoint(0, 0), board, NSDragOperationEvery, source);
    info->autorelease();
    return info;
  }

  TApplication *application = nullptr;
  std::optional<NSAutoreleasePool> pool;
  TMainWindowController *controller = nullptr;
  TDesktopBrowserController *browser = nullptr;
  TDesktopTableView *table = nullptr;
};

TEST_F(DesktopBrowserTest, RowsAre22HighInListModeAndFollowTheScreenInIconMode) {
  const NSRect screen = NSScreen::mainScreen()->frame();
  struct Case {
    int mode;
    CGFloat width, height;
  } cases[] = {
      {0, 200, 22},
      {1, 200, std::round(screen.size.height / screen.size.width * 200)},
      {1, 32, 32},
      {1, 20, 32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " at " + std::to_string(c.width));
    TApplication::Prefs()->SetIntegerValue("BrowserMode", c.mode);
    browser->reloadDesktops();  // a new mode takes its height at once
    table->setFrame(NSMakeRect(0, 0, c.width, 400));
    EXPECT_EQ(table->rowHeightForMode(c.mode), c.height);
    table->updateRowHeight();
    EXPECT_EQ(table->rowHeight(), c.height);
  }
  // The same width again changes nothing.
  table->setRowHeight(77);
  table->updateRowHeight();
  EXPECT_EQ(table->rowHeight(), 77);
}

TEST_F(DesktopBrowserTest, AClickOpensADesktopButNotTheShownOneAgain) {
  AddFolders({"One", "Two"});
  TDesktop *two = TDesktop::SharedDesktop();
  ASSERT_EQ(TitleOf(two), "Two");
  const NSInteger rowTwo = browser->rowForDesktop(two);
  TDesktop *one = DesktopTitled("One");
  ASSERT_NE(one, nullptr);
  int opened = 0;
  NSObject *observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectUsingBlock(
      Str("TDesktop.DesktopLoaded"), nullptr, [&](NSNotification *) { ++opened; });
  table->clickRow(rowTwo);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(two->IsOpen());
  table->clickRow(browser->rowForDesktop(one));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(one->IsOpen());
  EXPECT_EQ(controller->activeDesktop(), one);
  table->clickRow(-1);
  EXPECT_EQ(controller->activeDesktop(), one);
  NSNotificationCenter::defaultCenter()->removeObserver(observer);
}

TEST_F(DesktopBrowserTest, AMissingFolderAsksAndIsRelocatedOnlyOnYes) {
  AddFolders({"Gone"});
  TDesktop *gone = TDesktop::SharedDesktop();
  const std::string folder = NSString::fromCF(gone->GetFolderPath())->UTF8String();
  gone->Close();
  controller->setDesktop(nullptr);
  fs::remove_all(folder);
  ASSERT_FALSE(gone->IsFolderFound());
  const std::string elsewhere = Folder("Found");
  int panels = 0;
  NSOpenPanelSetResponderForTesting([&](NSOpenPanel *panel) {
    ++panels;
    panel->setChosenURLs(NSArray::arrayWithObjects({NSURL::fileURLWithPath(Str(elsewhere))}));
    return NSModalResponseOK;
  });
  struct Case {
    CFOptionFlags answer;
    int panels;
  } cases[] = {{1, 0}, {0, 1}};  // No, then Yes
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    CFUserNotificationScriptedPresenter presenter;
    presenter.responses.push_back(c.answer);
    table->clickRow(browser->rowForDesktop(gone));
    EXPECT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(panels, c.panels);
  }
  EXPECT_STREQ(NSString::fromCF(gone->GetFolderPath())->UTF8String(), elsewhere.c_str());
}

TEST_F(DesktopBrowserTest, DropsBetweenRowsTakeFoldersOnlyAndRowsOnlyFromThisTable) {
  const std::string folder = Folder("Dropped");
  const std::string file = Folder("Files") + "/plain.txt";
  testsupport::WriteFile(file, "text");
  const std::string home = std::getenv("HOME");
  NSPasteboard *ownRows = NSPasteboard::pasteboardWithUniqueName();
  browser->writeRowsToPasteboard({0}, ownRows);
  NSPasteboard *badRows = NSPasteboard::pasteboardWithUniqueName();
  badRows->declareTypesOwner(NSArray::arrayWithObjects({Str("TDesktopCellView")}), nullptr);
  badRows->setDataForType(NSData::dataWithBytesLength("7,x", 3), Str("TDesktopCellView"));
  NSView *stranger = NSView::view();
  struct Case {
    const char *name;
    NSPasteboard *board;
    NSView *source;
    TDesktopDropOperation where;
    NSDragOperation expected;
  } cases[] = {
      {"a folder", Board({folder}), nullptr, kDropAbove, NSDragOperationCopy},
      {"a folder on a row", Board({folder}), nullptr, kDropOn, NSDragOperationNone},
      {"a plain file", Board({file}), nullptr, kDropAbove, NSDragOperationNone},
      {"a folder and a file", Board({folder, file}), nullptr, kDropAbove, NSDragOperationNone},
      {"the home folder", Board({home}), nullptr, kDropAbove, NSDragOperationNone},
      {"the root", Board({"/"}), nullptr, kDropAbove, NSDragOperationNone},
      {"text", Board({}, {"hello"}), nullptr, kDropAbove, NSDragOperationCopy},
      {"this table's row", ownRows, table, kDropAbove, NSDragOperationEvery},
      {"rows from another view", ownRows, stranger, kDropAbove, NSDragOperationNone},
      {"rows from another program", ownRows, nullptr, kDropAbove, NSDragOperationNone},
      {"rows that are no rows", badRows, table, kDropAbove, NSDragOperationNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(browser->validateDrop(c.board, Info(c.board, c.source), 0, c.where), c.expected);
  }
}

TEST_F(DesktopBrowserTest, AcceptedDropsAddAFolderPerDesktopAndMoveTheFirstDraggedRow) {
  AddFolders({"A", "B", "C"});
  const std::vector<std::string> before = Titles();
  ASSERT_EQ(before, (std::vector<std::string>{"Demo Desktop", "A", "B", "C"}));
  // Text validates as a copy but adds nothing.
  NSPasteboard *text = Board({}, {"hello"});
  EXPECT_FALSE(browser->acceptDrop(text, Info(text, nullptr), 1, kDropAbove));
  EXPECT_EQ(Titles(), before);
  NSPasteboard *folders = Board({Folder("D"), Folder("E")});
  EXPECT_TRUE(browser->acceptDrop(folders, Info(folders, nullptr), 1, kDropAbove));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Demo Desktop", "A", "B", "C", "D", "E"}));
  // Rows 1 and 2 dragged above row 4: only the first moves.
  NSPasteboard *rows = NSPasteboard::pasteboardWithUniqueName();
  browser->writeRowsToPasteboard({1, 2}, rows);
  EXPECT_TRUE(browser->acceptDrop(rows, Info(rows, table), 4, kDropAbove));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Demo Desktop", "B", "C", "A", "D", "E"}));
  EXPECT_TRUE(TDesktopListTestAccess::isDataDirty(StandAlone::List()));
  EXPECT_EQ(table->numberOfRows(), 6);
}

// The clock that the cards' paint budget reads in the tests below.
double gCardClock = 0;

// A card's pixels (RGBA, premultiplied, rows from the top) as a paint of the
// card draws it.
std::vector<uint32_t> CardPixelsOf(TDesktopCellView *card) {
  const NSRect b = card->bounds();
  const size_t width = size_t(b.size.width), height = size_t(b.size.height);
  std::vector<uint32_t> pixels(width * height);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context =
      CGBitmapContextCreate(pixels.data(), width, height, 8, width * 4, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  CGImageRef image = card->copyImageOfRect(b);
  CGContextDrawImage(context, CGRectMake(0, 0, b.size.width, b.size.height), image);
  CGImageRelease(image);
  CGContextRelease(context);
  return pixels;
}

// A card's pixel (RGBA, premultiplied) at a point of its bounds, as a paint
// of the card draws it.
uint32_t CardPixel(TDesktopCellView *card, NSPoint at) {
  return CardPixelsOf(card)[size_t(at.y) * size_t(card->bounds().size.width) + size_t(at.x)];
}

// How many pixels differ by more than a rounding's worth in a channel.
size_t PixelsApart(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t apart = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8)
      if (std::abs(int((a[i] >> shift) & 0xff) - int((b[i] >> shift) & 0xff)) > 2) {
        ++apart;
        break;
      }
  return apart;
}

// Cards blit a kept picture of their title: it shows what drawing the title
// shows (its shadows included), and follows the title through a rename, a
// card reused for another desktop and a change of the selection (a stale
// picture would differ from the title drawn afresh).
TEST_F(DesktopBrowserTest, AKeptTitlePictureShowsTheTitleAsDrawnAndNeverAStaleOne) {
  AddFolders({"Alpha", "Beta", "Gamma"});
  ShowEveryRow();
  TSpriteCanvasSetBudgetClock([] { return gCardClock; });
  gCardClock = 4000;
  TDesktopCellView *card = table->cellAtRow(1);
  ASSERT_NE(card, nullptr);
  auto drawn = [&](bool kept) {
    TDesktopCellViewSetKeepsTitlePictures(kept);
    gCardClock += 1;  // a paint of its own, within its budget
    NSMainThreadServeCalls();
    std::vector<uint32_t> pixels = CardPixelsOf(card);
    EXPECT_FALSE(card->isStandingIn());
    TDesktopCellViewSetKeepsTitlePictures(true);
    return pixels;
  };
  struct Step {
    const char *name;
    std::function<void()> action;
  } steps[] = {
      {"as shown first", [] {}},
      {"drawn again from the kept picture", [] {}},
      {"renamed",
       [&] {
         TDesktop *desktop = card->desktop();
         desktop->SetTitle(CFSTR("Renamed at length"));
         browser->updateDesktopCell(desktop);
       }},
      {"selected",
       [&] {
         ASSERT_FALSE(card->isSelected());
         table->clickRow(browser->rowForDesktop(card->desktop()));
         ASSERT_TRUE(card->isSelected());
       }},
      {"the selection moved to another card",
       [&] {
         table->clickRow(browser->rowForDesktop(DesktopTitled("Beta")));
         ASSERT_FALSE(card->isSelected());
       }},
      {"reused for another desktop",
       [&] {
         TDesktop *other = DesktopTitled("Gamma");
         ASSERT_NE(other, card->desktop());
         card->prepareForReuse();
         card->setDesktop(other);
       }},
      {"renamed after the reuse",
       [&] {
         card->desktop()->SetTitle(CFSTR("Gamma renamed"));
         browser->updateDesktopCell(card->desktop());
       }},
  };
  std::vector<uint32_t> before;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    step.action();
    const std::vector<uint32_t> kept = drawn(true), direct = drawn(false);
    EXPECT_EQ(PixelsApart(kept, direct), 0u);
    if (!before.empty() && std::string(step.name) != "drawn again from the kept picture") {
      EXPECT_GT(PixelsApart(kept, before), 0u) << "the card looks as before the change";
    }
    before = kept;
  }
  TSpriteCanvasSetBudgetClock(nullptr);
}

// Every switch of desktops reloads the browser: the rows in view keep their
// views (a card keeps what it drew for its desktop) and each card shows its
// row's desktop after a switch, a reorder, a removal, an addition and a
// change of mode.
TEST_F(DesktopBrowserTest, ReloadsKeepTheRowsAndGiveEachCardItsRowsDesktop) {
  AddFolders({"A", "B", "C"});
  ShowEveryRow();
  auto cards = [&] {
    std::vector<TDesktopCellView *> shown;
    for (NSInteger row = 0; row < table->numberOfRows(); ++row) shown.push_back(table->cellAtRow(row));
    return shown;
  };
  auto expectEachCardShowsItsRow = [&](const char *step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(table->numberOfRows(), browser->numberOfRowsInTableView());
    for (NSInteger row = 0; row < table->numberOfRows(); ++row) {
      ASSERT_NE(table->cellAtRow(row), nullptr) << row << ": every row is in view";
      EXPECT_EQ(table->cellAtRow(row)->desktop(), browser->desktopForRow(row)) << row;
      EXPECT_EQ(table->cellAtRow(row)->superview(), table->rowViewAtRow(row)) << row;
      EXPECT_EQ(table->rowViewAtRow(row)->superview(), table) << row;
    }
  };
  const std::vector<TDesktopCellView *> before = cards();
  expectEachCardShowsItsRow("added");

  table->clickRow(1);  // A shown: a reload
  EXPECT_EQ(TitleOf(controller->activeDesktop()), "A");
  EXPECT_EQ(cards(), before);
  expectEachCardShowsItsRow("switched");

  NSPasteboard *rows = NSPasteboard::pasteboardWithUniqueName();
  browser->writeRowsToPasteboard({1}, rows);
  ASSERT_TRUE(browser->acceptDrop(rows, Info(rows, table), 4, kDropAbove));
  ASSERT_EQ(Titles(), (std::vector<std::string>{"Demo Desktop", "B", "C", "A"}));
  EXPECT_EQ(cards(), before);
  expectEachCardShowsItsRow("reordered");

  StandAlone::List()->removeDesktop(NSObjectWrapper::wrapperWithObject(browser->desktopForRow(2)));
  ASSERT_EQ(Titles(), (std::vector<std::string>{"Demo Desktop", "B", "A"}));
  expectEachCardShowsItsRow("removed");
  EXPECT_EQ(table->frame().size.height, std::max(table->rowHeight() * 3, table->enclosingScrollView()->contentSize().height));

  AddFolders({"D", "E"});
  expectEachCardShowsItsRow("two added");
  EXPECT_EQ(Titles().back(), "E");

  TApplication::Prefs()->SetIntegerValue("BrowserMode", 0);
  browser->reloadDesktops();
  expectEachCardShowsItsRow("list mode");
  for (NSInteger row = 0; row < table->numberOfRows(); ++row) {
    EXPECT_EQ(table->rowViewAtRow(row)->mode(), 0) << row;
    EXPECT_EQ(table->cellAtRow(row)->mode(), 0) << row;
  }
}

// Only the rows in view, and one more above and below, have views; a row
// that scrolls in takes a card another row put aside. Whatever the table
// went through (scrolls, reloads of a changed list, a new mode), every row
// with views shows its own desktop, where it belongs, and a card that last
// drew another desktop, or the same one looking otherwise, draws again
// before it shows: a reused card never shows a stale one.
TEST_F(DesktopBrowserTest, OnlyRowsInViewHaveCardsAndAReusedCardNeverShowsAStaleOne) {
  std::vector<std::string> names;
  for (int i = 0; i < 14; ++i) names.push_back("Desktop " + std::to_string(i));
  AddFolders(names);
  controller->window()->setFrame(NSMakeRect(0, 0, 900, 520), true);
  NSScrollView *scroll = table->enclosingScrollView();
  TSpriteCanvasSetBudgetClock([] { return gCardClock; });
  gCardClock = 3000;
  // What each card drew last: its desktop and title. Cards are kept alive
  // here, so that a card made anew is never taken for one seen before.
  struct Drawn {
    TDesktop *desktop;
    std::string title;
    bool selected;
  };
  std::map<TDesktopCellView *, Drawn> drawn;
  // As the window's paint does: every card that needs it draws.
  auto paint = [&] {
    for (TDesktopCellView *card : TDesktopTableViewTestAccess::AllCards(table)) {
      if (!drawn.count(card)) card->retain();
      if (!card->needsDisplay() || !card->desktop() || card->isHiddenOrHasHiddenAncestor()) {
        drawn.emplace(card, Drawn{nullptr, "", false});
        continue;
      }
      gCardClock += 1;  // within a paint's budget
      NSMainThreadServeCalls();
      CardPixel(card, NSMakePoint(1, 1));
      card->setNeedsDisplay(false);
      drawn[card] = Drawn{card->desktop(), TitleOf(card->desktop()), card->isSelected()};
    }
  };
  auto scrollTo = [&](CGFloat y) {
    scroll->contentView()->scrollToPoint(NSMakePoint(0, y));
    scroll->reflectScrolledClipView(scroll->contentView());
  };
  auto bottom = [&] { return table->frame().size.height - scroll->contentSize().height; };
  struct Step {
    const char *name;
    std::function<void()> action;
  } steps[] = {
      {"at the top", [&] { scrollTo(0); }},
      {"a little down", [&] { scrollTo(table->rowHeight() / 3); }},
      {"one row down", [&] { scrollTo(table->rowHeight()); }},
      {"a page down", [&] { scrollTo(table->rowHeight() + scroll->contentSize().height); }},
      {"at the bottom", [&] { scrollTo(bottom()); }},
      {"a switch of desktops", [&] { DesktopTitled("Desktop 12")->Open(); }},
      {"a title changed in view",
       [&] {
         TDesktop *desktop = browser->desktopForRow(table->rowsWithViews().second);
         desktop->SetTitle(CFSTR("Renamed"));
         browser->updateDesktopCell(desktop);
       }},
      {"back to the top", [&] { scrollTo(0); }},
      {"the last row dragged to the top",
       [&] {
         NSPasteboard *rows = NSPasteboard::pasteboardWithUniqueName();
         browser->writeRowsToPasteboard({browser->numberOfRowsInTableView() - 1}, rows);
         ASSERT_TRUE(browser->acceptDrop(rows, Info(rows, table), 0, kDropAbove));
       }},
      {"halfway", [&] { scrollTo(std::round(bottom() / 2)); }},
      {"the desktops in view removed",
       [&] {
         const auto [first, last] = table->rowsWithViews();
         std::vector<TDesktop *> gone;
         for (NSInteger row = first; row <= last; ++row) gone.push_back(browser->desktopForRow(row));
         for (TDesktop *desktop : gone)
           if (desktop != TDesktop::SharedDesktop())
             StandAlone::List()->removeDesktop(NSObjectWrapper::wrapperWithObject(desktop));
       }},
      {"at the bottom of the shorter list", [&] { scrollTo(bottom()); }},
      {"two desktops added", [&] { AddFolders({"Added 1", "Added 2"}); }},
      {"list mode",
       [&] {
         TApplication::Prefs()->SetIntegerValue("BrowserMode", 0);
         browser->reloadDesktops();
       }},
      {"icon mode again, at the top",
       [&] {
         TApplication::Prefs()->SetIntegerValue("BrowserMode", 1);
         browser->reloadDesktops();
         scrollTo(0);
       }},
  };
  // What the window painted so far draws again here, where it is seen.
  for (TDesktopCellView *card : TDesktopTableViewTestAccess::AllCards(table)) card->setNeedsDisplay(true);
  paint();
  size_t mostShown = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    step.action();
    const int32_t mode = browser->browserMode();
    const NSRect visible = table->visibleRect();
    ASSERT_FALSE(NSIsEmptyRect(visible));
    const NSInteger count = browser->numberOfRowsInTableView();
    const NSInteger first = std::max<NSInteger>(0, NSInteger(std::floor(NSMinY(visible) / table->rowHeight())) - 1);
    const NSInteger last =
        std::min<NSInteger>(count - 1, NSInteger(std::ceil(NSMaxY(visible) / table->rowHeight())) - 1 + 1);
    EXPECT_EQ(table->rowsWithViews(), std::make_pair(first, last));
    size_t shown = 0;
    for (NSInteger row = 0; row < count; ++row) {
      TDesktopCellView *card = table->cellAtRow(row);
      TDesktopTableRowView *rowView = table->rowViewAtRow(row);
      if (row < first || row > last) {
        EXPECT_EQ(card, nullptr) << row;
        continue;
      }
      ++shown;
      ASSERT_NE(card, nullptr) << row;
      EXPECT_EQ(card->desktop(), browser->desktopForRow(row)) << row;
      EXPECT_EQ(card->mode(), mode) << row;
      EXPECT_EQ(card->superview(), rowView) << row;
      EXPECT_EQ(rowView->superview(), table) << row;
      EXPECT_EQ(rowView->mode(), mode) << row;
      EXPECT_FALSE(rowView->isHidden()) << row;
      EXPECT_TRUE(NSEqualRects(rowView->frame(), table->rectOfRow(row))) << row;
      EXPECT_EQ(rowView->isSelected(), row == table->selectedRow()) << row;
      const auto before = drawn.find(card);
      const bool drewThis = before != drawn.end() && before->second.desktop == card->desktop() &&
                            before->second.title == TitleOf(card->desktop()) &&
                            before->second.selected == card->isSelected();
      if (!drewThis) {
        EXPECT_TRUE(card->needsDisplay()) << row << ": a card of another desktop or look";
      }
    }
    mostShown = std::max(mostShown, shown);
    EXPECT_LE(TDesktopTableViewTestAccess::AllCards(table).size(), shown + TDesktopTableView::kMostCardsAside);
    for (TDesktopCellView *card : TDesktopTableViewTestAccess::AllCards(table))
      if (card->isHiddenOrHasHiddenAncestor()) {
        EXPECT_EQ(card->desktop(), nullptr) << "a card put aside shows nothing";
      }
    paint();
  }
  // Cards were reused: far fewer were made than rows were shown.
  EXPECT_LE(drawn.size(), mostShown + TDesktopTableView::kMostCardsAside);
  for (auto &entry : drawn) entry.first->release();
  TSpriteCanvasSetBudgetClock(nullptr);
}

// A paint draws cards whole for its budget; a card after that stands in as
// a plain box of its colour and is drawn whole a moment later. Each turn of
// the event loop is a paint of its own, however soon it follows the last:
// paints in quick succession still draw cards whole.
TEST_F(DesktopBrowserTest, CardsOverAPaintsBudgetStandInAsAPlainBoxUntilALaterPaint) {
  AddFolders({"A", "B", "C"});
  ShowEveryRow();
  table->setFrame(NSMakeRect(0, 0, 200, 600));
  TSpriteCanvasSetBudgetClock([] { return gCardClock; });
  gCardClock = 1000;
  auto nextTurn = [] {
    NSMainThreadServeCalls();
    testsupport::AdvanceInFrames(1.0 / 60);
    gCardClock += 0.001;  // the next paint follows at once
  };
  nextTurn();
  TDesktopCellView *first = table->cellAtRow(1), *second = table->cellAtRow(2), *third = table->cellAtRow(3);
  const NSPoint middle = NSMakePoint(first->innerFrame().origin.x + 20, NSMidY(first->bounds()));
  // White at three quarters, premultiplied: the unselected card's box.
  auto plainBox = [](uint32_t pixel) {
    for (int shift = 0; shift < 32; shift += 8)
      if (std::abs(int((pixel >> shift) & 0xff) - 191) > 1) return false;
    return true;
  };

  const uint32_t whole = CardPixel(first, middle);
  EXPECT_FALSE(first->isStandingIn());
  EXPECT_FALSE(plainBox(whole));
  gCardClock += 0.05;  // this paint's budget is spent
  EXPECT_TRUE(plainBox(CardPixel(second, middle)));
  EXPECT_TRUE(second->isStandingIn());
  // The shown desktop's card stands in in the selection's blue.
  ASSERT_TRUE(third->isSelected());
  const uint32_t selectedBox = CardPixel(third, middle);
  EXPECT_TRUE(third->isStandingIn());
  const auto channel = [&](int index) { return int((selectedBox >> (8 * index)) & 0xff); };  // R, G, B, A
  EXPECT_EQ(channel(0), 0);
  EXPECT_GT(channel(3), 0);
  EXPECT_NEAR(channel(2), channel(3), 1);

  // A moment on both are asked for again, and a new paint draws them whole.
  nextTurn();
  EXPECT_TRUE(second->needsDisplay());
  EXPECT_EQ(CardPixel(second, middle), whole);
  EXPECT_FALSE(second->isStandingIn());
  EXPECT_NE(CardPixel(third, middle), selectedBox);
  EXPECT_FALSE(third->isStandingIn());
  TSpriteCanvasSetBudgetClock(nullptr);
}

// A card's backing store keeps what it drew: a reload (every switch asks for
// one) redraws only the cards whose look changed, and a card never keeps a
// look that is gone.
TEST_F(DesktopBrowserTest, AReloadRedrawsOnlyTheCardsWhoseLookChanged) {
  AddFolders({"A", "B", "C"});
  ShowEveryRow();
  TSpriteCanvasSetBudgetClock([] { return gCardClock; });
  gCardClock = 2000;
  auto drawAll = [&] {
    for (NSInteger row = 0; row < table->numberOfRows(); ++row) {
      gCardClock += 1;  // each card a paint of its own, within its budget
      NSMainThreadServeCalls();
      TDesktopCellView *card = table->cellAtRow(row);
      CardPixel(card, NSMakePoint(1, 1));
      ASSERT_FALSE(card->isStandingIn()) << row;
      card->setNeedsDisplay(false);  // as once its backing store is painted
    }
  };
  auto redrawn = [&] {
    std::vector<std::string> titles;
    for (NSInteger row = 0; row < table->numberOfRows(); ++row)
      if (table->cellAtRow(row)->needsDisplay()) titles.push_back(TitleOf(browser->desktopForRow(row)));
    return titles;
  };
  browser->reloadDesktops();
  drawAll();
  browser->reloadDesktops();
  EXPECT_EQ(redrawn(), std::vector<std::string>{}) << "nothing changed";

  // A switch: the card that was shown and the one shown now.
  ASSERT_EQ(TitleOf(controller->activeDesktop()), "C");
  TDesktop *a = DesktopTitled("A");
  ASSERT_NE(a, nullptr);
  table->clickRow(browser->rowForDesktop(a));
  EXPECT_EQ(redrawn(), (std::vector<std::string>{"A", "C"}));

  // A new title, and a card that stood in, draw again at the next reload.
  drawAll();
  a->SetTitle(CFSTR("A renamed"));
  browser->updateDesktopCell(a);
  EXPECT_EQ(redrawn(), std::vector<std::string>{"A renamed"});
  drawAll();
  TDesktopCellView *second = table->cellAtRow(1);
  second->setNeedsDisplay(true);
  CardPixel(table->cellAtRow(0), NSMakePoint(1, 1));
  gCardClock += 0.05;  // this paint's budget is spent
  CardPixel(second, NSMakePoint(1, 1));
  ASSERT_TRUE(second->isStandingIn());
  second->setNeedsDisplay(false);
  browser->reloadDesktops();
  EXPECT_TRUE(second->needsDisplay()) << "a stand-in is no card";
  TSpriteCanvasSetBudgetClock(nullptr);
}

TEST_F(DesktopBrowserTest, ChangingTheModePostsOnceAndAFirstReloadInIconModePostsToo) {
  int posts = 0;
  NSObject *observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectUsingBlock(
      Str("TDesktopBrowserController.ModeChanged"), nullptr, [&](NSNotification *) { ++posts; });
  auto *fresh = new TDesktopBrowserController();
  fresh->reloadDesktops();
  EXPECT_EQ(posts, 1);  // from the initial 0 to icon mode
  fresh->reloadDesktops();
  EXPECT_EQ(posts, 1);
  TApplication::Prefs()->SetIntegerValue("BrowserMode", 0);
  fresh->reloadDesktops();
  fresh->reloadDesktops();
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(fresh->desktopTableView()->rowHeight(), 22);
  fresh->release();
  NSNotificationCenter::defaultCenter()->removeObserver(observer);
}

TEST_F(DesktopBrowserTest, ACardOpensItsDesktopOnceThePointerRestedForTheDelay) {
  AddFolders({"Rest", "Other"});
  ShowEveryRow();
  TDesktop *rest = DesktopTitled("Rest");
  ASSERT_NE(rest, nullptr);
  ASSERT_FALSE(rest->IsOpen());
  TApplication::Prefs()->SetFloatValue("DesktopCellHoverDelay", 0.5f);
  TDesktopCellView *card = table->cellAtRow(browser->rowForDesktop(rest));
  NSPasteboard *files = Board({Folder("Dragged") });
  auto at = [&](CGFloat x) {
    auto *info = new NSDraggingInfo(controller->window(), NSMakePoint(x, 10), files, NSDragOperationEvery, nullptr);
    return static_cast<NSDraggingInfo *>(info->autorelease());
  };
  ASSERT_NE(card->draggingEntered(at(10)), NSDragOperationNone);
  EXPECT_TRUE(card->isTrackingDrag());
  card->draggingUpdated(at(10));
  testsupport::AdvanceInFrames(0.3);
  card->draggingUpdated(at(20));  // the pointer moved: the delay starts again
  testsupport::AdvanceInFrames(0.3);
  EXPECT_FALSE(rest->IsOpen());
  card->draggingUpdated(at(20));
  testsupport::AdvanceInFrames(0.3);
  EXPECT_TRUE(rest->IsOpen());
  EXPECT_EQ(card->dragTrackingTimer(), nullptr);
  card->draggingExited(at(20));
  EXPECT_FALSE(card->isTrackingDrag());
}

}  // namespace desktopbrowsertest
