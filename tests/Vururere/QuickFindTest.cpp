// Quick find: names matched without regard to case, the folder listed once
// without its invisible items, each query's rows arriving from the worker in
// batches with older queries' rows dropped, the tree walk taking any
// characters literally, and the window's keys, folder changes and reopening.

#include <gtest/gtest.h>

#include <AppKit/NSAttributedString.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSTableView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "DesktopModelSupport.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "TFindResultCell.h"
#include "TGradientScroller.h"
#include "QuickFindControllerTestAccess.h"
#include "TQuickFindController.h"
#include "TQuickFindSearch.h"
#include "TestFolder.h"

namespace quickfindtest {

namespace fs = std::filesystem;

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

std::vector<std::string> Leaves(const std::vector<std::string> &paths) {
  std::vector<std::string> names;
  for (const std::string &path : paths) names.push_back(QuickFind::LeafName(path));
  return names;
}

// A folder of files, each made empty, sub-folders as needed.
std::string MakeFolder(const std::vector<std::string> &files) {
  const std::string folder = fs::canonical(testsupport::MakeScratchFolder("quickfind")).string();
  for (const std::string &file : files) {
    fs::create_directories(fs::path(folder + "/" + file).parent_path());
    testsupport::WriteFile(folder + "/" + file, "");
  }
  return folder;
}

TEST(QuickFindMatching, NamesHoldTheQueryWithoutRegardToCase) {
  struct Case {
    const char *name;
    const char *query;
    bool matches;
  } cases[] = {
      {"Report.pdf", "rep", true},
      {"report-old.txt", "REP", true},
      {"Quarterly Report.pdf", "Y R", true},
      {"notes.txt", "rep", false},
      {"Éclair.txt", "éCL", true},
      {"Straße", "STRASSE", false},  // folded letter by letter, not expanded
      {"anything", "", false},       // an empty query finds nothing
      {"a*b.txt", "*", true},        // characters stand for themselves
      {"ab.txt", "a*", false},
      {"$(x) \"q\"", "$(x) \"", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(QuickFind::FoldedNameMatches(QuickFind::Fold(c.name), QuickFind::Fold(c.query)), c.matches)
        << c.name << " / " << c.query;
}

// The rows' text: the name in light grey, every occurrence of the query,
// whatever its case, in bold white; no row for a name without one.
TEST(QuickFindRows, TheQuerysOccurrencesAreBoldAndWhite) {
  NSAutoreleasePool pool;
  struct Case {
    const char *path;
    const char *query;
    const char *bold;  // the name with its bold parts in capitals ("" for no row)
  } cases[] = {
      {"/f/Report.pdf", "rep", "REPort.pdf"},
      {"/f/report-old.txt", "REP", "REPort-old.txt"},
      {"/f/rep rep.txt", "rep", "REP REP.txt"},
      {"/f/notes.txt", "rep", ""},
      {"/f/notes.txt", "", ""},
      {"/f/Aaa", "aa", "AAa"},  // occurrences do not overlap
  };
  ASSERT_FALSE(NSFont::systemFontOfSize(12)->fontName()->isEqualToString(NSFont::boldSystemFontOfSize(12)->fontName()));
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.path) + " / " + c.query);
    NSMutableDictionary *row = TFindResultCell::cellWithPathAndQueryString(S(c.path), S(c.query), nullptr);
    if (!*c.bold) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(static_cast<NSString *>(row->objectForKey(S("path")))->UTF8String(), c.path);
    auto *text = static_cast<NSAttributedString *>(row->objectForKey(S("text")));
    ASSERT_NE(text, nullptr);
    std::string seen = text->string()->UTF8String();
    for (NSUInteger i = 0; i < text->length(); ++i) {
      NSDictionary *attributes = text->attributesAtIndexEffectiveRange(i, nullptr);
      auto *font = static_cast<NSFont *>(attributes->objectForKey(NSFontAttributeName));
      auto *colour = static_cast<NSColor *>(attributes->objectForKey(NSForegroundColorAttributeName));
      ASSERT_NE(font, nullptr);
      ASSERT_NE(colour, nullptr);
      EXPECT_EQ(font->pointSize(), 12);
      const bool bold = font->fontName()->isEqualToString(NSFont::boldSystemFontOfSize(12)->fontName());
      EXPECT_DOUBLE_EQ(colour->redComponent(), bold ? 1.0 : 2.0 / 3.0) << i;
      if (bold) seen[i] = char(std::toupper(seen[i]));
      else seen[i] = char(std::tolower(seen[i]));
    }
    EXPECT_EQ(seen, c.bold);
  }
  // Without highlighting: the name alone, no image.
  NSMutableDictionary *plain = TFindResultCell::cellWithPath(S("/f/Report.pdf"));
  EXPECT_STREQ(static_cast<NSAttributedString *>(plain->objectForKey(S("text")))->string()->UTF8String(), "Report.pdf");
  EXPECT_EQ(plain->objectForKey(S("image")), nullptr);
}

// The bytes of the cell drawn with its value in a frame of the size, as a
// table draws its cells (flipped, alpha first, native order).
std::vector<unsigned char> DrawnCell(TFindResultCell *cell, NSObject *value, NSSize size) {
  const size_t width = size_t(size.width), height = size_t(size.height);
  std::vector<unsigned char> bytes(width * height * 4);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(bytes.data(), width, height, 8, width * 4, space,
                                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  CGContextTranslateCTM(context, 0, size.height);
  CGContextScaleCTM(context, 1, -1);
  NSGraphicsContext *previous = NSGraphicsContext::currentContext();
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(context, true));
  cell->setObjectValue(value);
  cell->drawWithFrame(NSMakeRect(0, 0, size.width, size.height), nullptr);
  cell->setObjectValue(nullptr);
  NSGraphicsContext::setCurrentContext(previous);
  CGContextRelease(context);
  return bytes;
}

// A row drawn in advance, on this thread or another, looks exactly as the
// cell draws the row itself, and stands in for it only at its own size.
TEST(QuickFindRows, APictureDrawnInAdvanceLooksAsTheCellDrawsTheRow) {
  NSAutoreleasePool pool;
  const std::string folder = MakeFolder({"Report rep.pdf"});
  TFindResultIcons icons(1);
  const NSSize size = NSMakeSize(180, 19);
  auto makeRow = [&] {
    NSMutableDictionary *row =
        TFindResultCell::cellWithPathAndQueryString(S(folder + "/Report rep.pdf"), S("REP"), &icons);
    return row ? static_cast<NSMutableDictionary *>(row->retain()) : nullptr;
  };
  NSMutableDictionary *plain = makeRow();
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(plain->objectForKey(S("image")), nullptr) << "the file's icon";
  auto *cell = new TFindResultCell();
  const std::vector<unsigned char> drawn = DrawnCell(cell, plain, size);
  ASSERT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](unsigned char b) { return b != 0; }));

  NSMutableDictionary *here = makeRow();
  TFindResultCell::addPicture(here, size, 1);
  NSMutableDictionary *worker = nullptr;
  std::thread([&] {
    NSAutoreleasePool workerPool;
    worker = makeRow();
    TFindResultCell::addPicture(worker, size, 1);
  }).join();
  for (NSMutableDictionary *row : {here, worker}) {
    ASSERT_NE(row->objectForKey(S("picture")), nullptr);
    cell->setObjectValue(row);
    EXPECT_NE(cell->drawnPictureForSize(size, 1), nullptr);
    EXPECT_EQ(cell->drawnPictureForSize(NSMakeSize(size.width + 1, size.height), 1), nullptr) << "another width";
    EXPECT_EQ(cell->drawnPictureForSize(size, 2), nullptr) << "another scale";
    cell->setObjectValue(nullptr);
    EXPECT_TRUE(DrawnCell(cell, row, size) == drawn) << (row == here ? "drawn here" : "drawn on another thread");
    EXPECT_TRUE(DrawnCell(cell, row, NSMakeSize(size.width + 20, size.height)) ==
                DrawnCell(cell, plain, NSMakeSize(size.width + 20, size.height)))
        << "another size draws the row itself";
    row->release();
  }
  plain->release();
  cell->release();
}

TEST(QuickFindListing, OnlyTheFoldersOwnVisibleItemsInNameOrder) {
  const std::string folder =
      MakeFolder({"report-old.txt", "Report.pdf", ".dotted", "Secret.txt", "Sub/inner-report.txt", "Zed"});
  testsupport::WriteFile(folder + "/.hidden", "Secret.txt\nnot-there\n");
  std::vector<QuickFind::ListedItem> items;
  ASSERT_TRUE(QuickFind::ListFolder(folder, items));
  std::vector<std::string> names;
  for (const auto &item : items) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Report.pdf", "Sub", "Zed", "report-old.txt"}));
  EXPECT_EQ(items[0].foldedName, "report.pdf");

  EXPECT_FALSE(QuickFind::ListFolder(folder + "/missing", items));
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(QuickFind::ListFolder(folder + "/Zed", items)) << "a file is not a folder";
}

// Batches a search delivers on the main thread.
struct Collector {
  std::vector<TQuickFindSearch::Batch> batches;
  TQuickFindSearch::Receiver receiver() {
    return [this](TQuickFindSearch::Batch &batch) { batches.push_back(batch); };
  }
  bool Ended(uint64_t query) const {
    return std::any_of(batches.begin(), batches.end(),
                       [&](const auto &b) { return b.query == query && b.last; });
  }
  std::vector<std::string> Rows(uint64_t query) const {
    std::vector<std::string> rows;
    for (const auto &b : batches)
      if (b.query == query) rows.insert(rows.end(), b.paths.begin(), b.paths.end());
    return rows;
  }
};

TEST(QuickFindSearch, OnlyTheLastOfFastQueriesIsDeliveredInOrderedBatches) {
  // Enough matches for several batches, so the earlier queries are still
  // sending when the next key comes.
  std::vector<std::string> files;
  for (int i = 0; i < 1500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s-%04d.txt", i % 3 == 0 ? "report" : "read", i);
    files.push_back(name);
  }
  const std::string folder = MakeFolder(files);
  Collector collector;
  TQuickFindSearch search(folder, false, collector.receiver());
  search.Search("r");
  search.Search("re");
  const uint64_t last = search.Search("rep");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return collector.Ended(last); }));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (const auto &batch : collector.batches) EXPECT_EQ(batch.query, last) << "a stale batch was delivered";
  // The first rows at once, then enough for the knob to settle, the rest at
  // most once an interval and at the end.
  ASSERT_GT(collector.batches.size(), 2u);
  EXPECT_EQ(collector.batches[0].paths.size(), TQuickFindSearch::kFirstBatchSize);
  EXPECT_EQ(collector.batches[0].paths.size() + collector.batches[1].paths.size(), TQuickFindSearch::kSettledRows);
  EXPECT_LE(collector.batches.size(), 3 + size_t(took / TQuickFindSearch::kBatchInterval));
  const std::vector<std::string> rows = Leaves(collector.Rows(last));
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
  EXPECT_EQ(rows.front(), "report-0000.txt");

  // A file deleted after the listing is left out; one added is not listed
  // again (the folder is listed once).
  fs::remove(folder + "/report-0003.txt");
  testsupport::WriteFile(folder + "/report-new.txt", "");
  collector.batches.clear();
  const uint64_t again = search.Search("report-000");
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return collector.Ended(again); }));
  EXPECT_EQ(Leaves(collector.Rows(again)), (std::vector<std::string>{"report-0000.txt", "report-0006.txt",
                                                                     "report-0009.txt"}));
  // A cancelled query delivers nothing more.
  collector.batches.clear();
  search.Search("read");
  search.Cancel();
  for (int i = 0; i < 20; ++i) {
    NSMainThreadServeCalls();
    testsupport::ServeRunLoop();
  }
  EXPECT_TRUE(collector.batches.empty());
}

// The worker makes the rows of a query's first matches, in their order, and
// no more than asked.
TEST(QuickFindSearch, TheWorkerMakesTheFirstRowsOfAQuery) {
  const std::string folder = MakeFolder({"alpha", "beta-1", "beta-2", "beta-3", "beta-4", "gamma"});
  Collector collector;
  TQuickFindSearch search(folder, false, collector.receiver());
  std::atomic<int> made{0}, onMainThread{0};
  auto maker = [&](const std::string &path) -> NSObject * {
    ++made;
    if (NSThread::isMainThread()) ++onMainThread;
    return NSString::stringWithUTF8String(QuickFind::LeafName(path).c_str())->retain();
  };
  const uint64_t query = search.Search("beta", 3, maker);
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return collector.Ended(query); }));
  ASSERT_EQ(collector.Rows(query).size(), 4u);
  std::vector<std::string> rows;
  for (const auto &batch : collector.batches)
    for (size_t i = 0; i < batch.rows.size(); ++i) {
      EXPECT_EQ(static_cast<NSString *>(batch.rows[i])->UTF8String(), QuickFind::LeafName(batch.paths[i]));
      rows.push_back(static_cast<NSString *>(batch.rows[i])->UTF8String());
    }
  EXPECT_EQ(rows, (std::vector<std::string>{"beta-1", "beta-2", "beta-3"}));
  EXPECT_EQ(made.load(), 3);
  EXPECT_EQ(onMainThread.load(), 0);
}

// Counts the objects freed, and where.
class FreedRow : public NSObject {
 public:
  explicit FreedRow(std::atomic<int> &onMain, std::atomic<int> &elsewhere) : onMain_(onMain), elsewhere_(elsewhere) {}

 protected:
  ~FreedRow() override { ++(NSThread::isMainThread() ? onMain_ : elsewhere_); }

 private:
  std::atomic<int> &onMain_, &elsewhere_;
};

TEST(QuickFindSearch, RowsTheWindowDropsAreFreedOnTheWorker) {
  Collector collector;
  TQuickFindSearch search(MakeFolder({"a"}), false, collector.receiver());
  std::atomic<int> onMain{0}, elsewhere{0};
  QuickFind::Rows rows;
  rows.append({"/x/one", "/x/two"});
  QuickFind::MadeRows made;
  made.push_back(new FreedRow(onMain, elsewhere));
  made.push_back(nullptr);
  search.Discard(std::move(rows), std::move(made));
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return elsewhere.load() == 1; }));
  EXPECT_EQ(onMain.load(), 0);
  // A search after it runs as ever.
  const uint64_t query = search.Search("a");
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return collector.Ended(query); }));
  EXPECT_EQ(Leaves(collector.Rows(query)), std::vector<std::string>{"a"});
}

TEST(QuickFindSearch, AnUnlistableFolderGivesNoRowsAndSaysSo) {
  Collector collector;
  TQuickFindSearch search(testsupport::MakeScratchFolder("quickfind") + "/missing", false, collector.receiver());
  const uint64_t query = search.Search("a");
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return collector.Ended(query); }));
  EXPECT_TRUE(collector.Rows(query).empty());
  EXPECT_TRUE(collector.batches.back().listingFailed);
}

TEST(QuickFindSearch, TheTreeWalkTakesShellCharactersLiterally) {
  const std::string folder =
      MakeFolder({"a \"quoted\" $(x).txt", "deep/er/$(x)", "deep/plain.txt", ".private/$(x)", "x.txt", "`x`"});
  Collector collector;
  TQuickFindSearch search(folder, true, collector.receiver());
  struct Case {
    const char *query;
    std::vector<std::string> found;
  } cases[] = {
      {"$(x)", {"a \"quoted\" $(x).txt", "$(x)"}},
      {"\"quoted\"", {"a \"quoted\" $(x).txt"}},
      {"`X`", {"`x`"}},
      {"ER", {"er"}},
  };
  for (const Case &c : cases) {
    collector.batches.clear();
    const uint64_t query = search.Search(c.query);
    ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return collector.Ended(query); })) << c.query;
    std::vector<std::string> found = Leaves(collector.Rows(query));
    std::vector<std::string> expected = c.found;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << c.query;
    EXPECT_FALSE(collector.batches.back().incomplete) << c.query;
  }
}

// A folder below that cannot be read for a passing cause (here: no
// descriptors left once the walk found its first match) leaves the results
// marked incomplete, and the walk still ends.
TEST(QuickFindSearch, AFolderBelowThatCannotBeReadLeavesTheResultsIncomplete) {
  const std::string folder = MakeFolder({"d0/match", "d1/match", "d2/match", "d3/match"});
  Collector collector;
  TQuickFindSearch search(folder, true, collector.receiver());
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::atomic<bool> lowered{false};
  auto maker = [&](const std::string &path) -> NSObject * {
    // Every folder holds a match, so at least three are still to be opened.
    if (!lowered.exchange(true)) {
      rlimit none = saved;
      none.rlim_cur = 0;
      setrlimit(RLIMIT_NOFILE, &none);
    }
    return NSString::stringWithUTF8String(QuickFind::LeafName(path).c_str())->retain();
  };
  const uint64_t query = search.Search("match", 10, maker);
  const bool ended = testsupport::ServeMainThreadUntil([&] { return collector.Ended(query); });
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(lowered);
  EXPECT_FALSE(collector.Rows(query).empty());
  EXPECT_TRUE(collector.batches.back().incomplete) << "partial results look complete";
  EXPECT_FALSE(collector.batches.back().listingFailed);
}

class QuickFindWindow : public ::testing::Test {
 protected:
  void SetUp() override { application = desktoptest::StartPlainProgram(); }
  void TearDown() override {
    if (TQuickFindController *controller = TQuickFindController::sharedController()) controller->close();
    { NSAutoreleasePool drain; }
    desktoptest::StopPlainProgram(application);
  }
  // The text typed into the field and the rows it leads to.
  void Type(TQuickFindController *controller, const std::string &text) {
    controller->searchField()->setStringValue(S(text));
    controller->controlTextDidChange(nullptr);
  }
  bool TypeAndWait(TQuickFindController *controller, const std::string &text, size_t rows) {
    Type(controller, text);
    return testsupport::ServeMainThreadUntil([&] { return !controller->searching(); }) &&
           controller->results().size() == rows;
  }
  TApplication *application = nullptr;
};

TEST_F(QuickFindWindow, KeysStopAtTheListsEndsAndClearingEmptiesIt) {
  const std::string folder = MakeFolder({"Report.pdf", "report-old.txt", "notes.txt"});
  TQuickFindController *controller = TQuickFindController::open(S(folder));
  EXPECT_STREQ(controller->window()->title()->UTF8String(),
               ("Find in " + fs::path(folder).filename().string()).c_str());
  ASSERT_TRUE(TypeAndWait(controller, "rep", 2));
  EXPECT_EQ(Leaves(controller->results()), (std::vector<std::string>{"Report.pdf", "report-old.txt"}));
  NSTableView *table = controller->tableView();
  EXPECT_EQ(table->selectedRow(), 0) << "the first batch selects the first row";
  struct Step {
    const char *command;
    NSInteger selected;
  } steps[] = {{"moveUp:", 0}, {"moveDown:", 1}, {"moveDown:", 1}, {"moveUp:", 0}};
  for (const Step &step : steps) {
    EXPECT_TRUE(controller->controlDoCommandBySelector(controller->searchField(), step.command));
    EXPECT_EQ(table->selectedRow(), step.selected) << step.command;
  }
  EXPECT_FALSE(controller->controlDoCommandBySelector(controller->searchField(), "insertTab:"));

  Type(controller, "");
  EXPECT_TRUE(controller->results().empty());
  // Return with an empty list opens nothing and keeps the window.
  EXPECT_FALSE(controller->controlDoCommandBySelector(controller->searchField(), "insertNewline:"));
  EXPECT_EQ(TQuickFindController::sharedController(), controller);
  EXPECT_TRUE(controller->window()->isVisible());
  // Escape in the field leaves the search: the window closes.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(static_cast<QWidget *>(controller->searchField()->platformWidget()), &escape);
  EXPECT_FALSE(controller->window()->isVisible());
}

TEST_F(QuickFindWindow, AnotherFolderRetitlesTheWindowAndIsSearchedFromTheNextKey) {
  const std::string first = MakeFolder({"alpha.txt"});
  const std::string second = MakeFolder({"Other/alpine.txt", "Other/beta.txt"}) + "/Other";
  TQuickFindController *controller = TQuickFindController::open(S(first));
  ASSERT_TRUE(TypeAndWait(controller, "alp", 1));
  EXPECT_EQ(TQuickFindController::open(S(second)), controller) << "one window at a time";
  EXPECT_STREQ(controller->window()->title()->UTF8String(), "Find in Other");
  ASSERT_TRUE(TypeAndWait(controller, "alpi", 1));
  EXPECT_EQ(controller->results().front(), second + "/alpine.txt");

  // Closed, the window stops following opened desktops; the next open makes
  // a fresh one.
  controller->close();
  { NSAutoreleasePool drain; }
  EXPECT_EQ(TQuickFindController::sharedController(), nullptr);
  NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(S("TDesktop.DesktopLoaded"), nullptr,
                                                                            nullptr);
  TQuickFindController *fresh = TQuickFindController::open(S(first));
  EXPECT_TRUE(fresh->results().empty());
  ASSERT_TRUE(TypeAndWait(fresh, "ALPHA", 1));
}

TEST_F(QuickFindWindow, RowsShowIconsInOneColumnAsWideAsTheTableWithTheGradientScroller) {
  std::vector<std::string> files;
  for (int i = 0; i < 60; ++i) files.push_back("a rather long file name that would wrap in a narrow column " +
                                               std::to_string(100 + i) + ".txt");
  files.push_back("notes");
  const std::string folder = MakeFolder(files);
  fs::create_directory(folder + "/a folder");
  TQuickFindController *controller = TQuickFindController::open(S(folder));
  ASSERT_TRUE(TypeAndWait(controller, "a", 61));
  NSTableView *table = controller->tableView();
  NSTableColumn *column = static_cast<NSTableColumn *>(table->tableColumns()->objectAtIndex(0));
  // Every row has its file's icon, upright in the flipped row; a row past
  // the end has no value.
  ASSERT_NE(dynamic_cast<TFindResultCell *>(column->dataCell()), nullptr);
  auto icon = [&](NSInteger row) -> NSImage * {
    NSObject *value = controller->tableViewObjectValueForTableColumnRow(table, column, row);
    auto *dictionary = value ? value->as<NSDictionary>() : nullptr;
    NSObject *image = dictionary ? dictionary->objectForKey(S("image")) : nullptr;
    return image ? image->as<NSImage>() : nullptr;
  };
  ASSERT_NE(icon(1), nullptr);
  ASSERT_NE(icon(0), nullptr);
  EXPECT_TRUE(icon(1)->isFlipped());
  EXPECT_EQ(controller->results().front(), folder + "/a folder");
  EXPECT_EQ(controller->tableViewObjectValueForTableColumnRow(table, column, 61), nullptr);
  // The one column fills the table, and follows it when the window widens.
  const CGFloat slack = 4;  // the table's own border
  EXPECT_GE(column->width(), table->frame().size.width - slack);
  EXPECT_LE(column->width(), table->frame().size.width);
  NSRect frame = controller->window()->frame();
  frame.size.width += 200;
  controller->window()->setFrame(frame, true);
  EXPECT_GE(column->width(), table->frame().size.width - slack);
  EXPECT_GT(column->width(), 500);
  // The rows scroll under a gradient scroller with a clear slot, shown while
  // they do not fit, that follows the table to its end.
  auto *scroller = dynamic_cast<TGradientScroller *>(table->verticalScroller());
  ASSERT_NE(scroller, nullptr);
  EXPECT_EQ(scroller->backgroundColor()->alphaComponent(), 0);
  EXPECT_TRUE(scroller->isVertical());
  EXPECT_FALSE(scroller->isHidden());
  EXPECT_LT(scroller->knobProportion(), 0.5);
  table->scrollRowToVisible(60);
  EXPECT_DOUBLE_EQ(scroller->doubleValue(), 1.0);
  ASSERT_TRUE(TypeAndWait(controller, "notes", 1));
  EXPECT_TRUE(scroller->isHidden()) << "one row fits";
}

// The name with its bold parts in capitals, the rest in small letters.
std::string BoldInCapitals(NSAttributedString *text) {
  std::string seen = text->string()->UTF8String();
  NSString *bold = NSFont::boldSystemFontOfSize(12)->fontName();
  for (NSUInteger i = 0; i < text->length() && i < seen.size(); ++i) {
    auto *font = static_cast<NSFont *>(text->attributesAtIndexEffectiveRange(i, nullptr)->objectForKey(NSFontAttributeName));
    const bool isBold = font && font->fontName()->isEqualToString(bold);
    seen[i] = char(isBold ? std::toupper(seen[i]) : std::tolower(seen[i]));
  }
  return seen;
}

// The rows a window shows first come drawn by the worker, for the last of
// fast keys and at the cells' size; rows further down are made as they show.
TEST_F(QuickFindWindow, TheFirstRowsShownComeDrawnForTheLastQuery) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) files.push_back("Report " + std::to_string(100 + i) + " rep.txt");
  const std::string folder = MakeFolder(files);
  TQuickFindController *controller = TQuickFindController::open(S(folder));
  NSTableView *table = controller->tableView();
  NSTableColumn *column = static_cast<NSTableColumn *>(table->tableColumns()->objectAtIndex(0));
  auto value = [&](NSInteger row, const char *key) -> NSObject * {
    NSObject *found = controller->tableViewObjectValueForTableColumnRow(table, column, row);
    auto *dictionary = found ? found->as<NSDictionary>() : nullptr;
    return dictionary ? dictionary->objectForKey(S(key)) : nullptr;
  };
  Type(controller, "r");
  Type(controller, "re");
  ASSERT_TRUE(TypeAndWait(controller, "rep", 40));
  const NSSize cell = table->frameOfCellAtColumnRow(0, 0).size;
  ASSERT_GT(cell.width, 100);
  const NSInteger shown = NSInteger(std::ceil(table->frame().size.height / table->rowHeight()));
  ASSERT_LT(shown, 39);
  for (NSInteger row = 0; row < shown; ++row) {
    SCOPED_TRACE(row);
    NSObject *picture = value(row, "picture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->as<NSImage>()->size().width, cell.width);
    EXPECT_EQ(picture->as<NSImage>()->size().height, cell.height);
    EXPECT_EQ(BoldInCapitals(static_cast<NSAttributedString *>(value(row, "text"))),
              "REPort " + std::to_string(100 + row) + " REP.txt");
  }
  EXPECT_EQ(value(39, "picture"), nullptr) << "out of sight";
  EXPECT_EQ(BoldInCapitals(static_cast<NSAttributedString *>(value(39, "text"))), "REPort 139 REP.txt");
  EXPECT_NE(value(39, "image"), nullptr);

  // A wider window: the next query's rows are drawn as wide as its cells.
  NSRect frame = controller->window()->frame();
  frame.size.width += 120;
  controller->window()->setFrame(frame, true);
  ASSERT_TRUE(TypeAndWait(controller, "report 1", 40));
  const NSSize wider = table->frameOfCellAtColumnRow(0, 0).size;
  EXPECT_GT(wider.width, cell.width);
  ASSERT_NE(value(0, "picture"), nullptr);
  EXPECT_EQ(value(0, "picture")->as<NSImage>()->size().width, wider.width);
  EXPECT_EQ(BoldInCapitals(static_cast<NSAttributedString *>(value(0, "text"))), "REPORT 100 rep.txt");
}

// A keystroke's repaint waits for its first rows, so that the typed text
// and the rows reach the screen together; rows that never come (the folder
// changed under the query) hold it only until a short deadline, and
// clearing the field repaints at once.
TEST_F(QuickFindWindow, AKeystrokesRepaintWaitsForItsFirstRowsOrADeadline) {
  // Timers fire only as the test moves the clock: the rows, not the
  // deadline, end the first hold.
  struct VirtualClock {
    VirtualClock() { CFClockSetVirtual(true); }
    ~VirtualClock() { CFClockSetVirtual(false); }
  } clock;
  const std::string folder = MakeFolder({"Report.pdf", "report-old.txt", "notes.txt"});
  TQuickFindController *controller = TQuickFindController::open(S(folder));
  NSWindow *window = controller->window();
  Type(controller, "rep");
  EXPECT_TRUE(window->isFlushWindowDisabled()) << "held for the rows";
  ASSERT_TRUE(
      testsupport::ServeMainThreadUntil([&] { return TQuickFindControllerTestAccess::queryShown(controller); }));
  EXPECT_FALSE(window->isFlushWindowDisabled()) << "released with the first rows";

  Type(controller, "note");
  Type(controller, "");
  EXPECT_FALSE(window->isFlushWindowDisabled()) << "an empty field repaints at once";

  Type(controller, "rep");
  controller->setSearchDirectory(S(folder + "/elsewhere"));  // the query's rows never come
  EXPECT_TRUE(window->isFlushWindowDisabled());
  testsupport::AdvanceInFrames(0.02);
  EXPECT_TRUE(window->isFlushWindowDisabled());
  testsupport::AdvanceInFrames(0.02);
  EXPECT_FALSE(window->isFlushWindowDisabled()) << "the deadline ends the hold";
}

TEST_F(QuickFindWindow, AnUnlistableFolderWarnsAndListsNothing) {
  const std::string folder = testsupport::MakeScratchFolder("quickfind") + "/gone";
  TQuickFindController *controller = TQuickFindController::open(S(folder));
  StdoutCapture output;
  Type(controller, "a");
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return !controller->searching(); }));
  const std::string text = output.Text();
  EXPECT_NE(text.find("Warning: quick find cannot list the folder " + folder), std::string::npos) << text;
  EXPECT_TRUE(controller->results().empty());
}

}  // namespace quickfindtest
