// The category grid: categories in the order they were added, headers only
// with more than one category, the cap on cells per category and the
// header's overflow text and menu.

#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UCategoryGridView.h"
#include "TestStrings.h"
#include "GridViewTestAccess.h"

namespace {


class TNamedCell : public TGridCell {
  TOBJECT_CLASS(TNamedCell, TGridCell)
 public:
  std::string name;
  // Orders by name, byte by byte. A cell of another type compares as equal, so it has no say in
  // the order.
  int64_t CompareCells(TGridCell *other) override {
    auto *named = dynamic_cast<TNamedCell *>(other);
    return named ? name.compare(named->name) : 0;
  }
};
TOBJECT_IMPLEMENT(TNamedCell);

struct Fixture {
  NSWindow *window;
  NSScrollView *scrollView;
  TCategoryGridView *grid;
  Fixture() {
    window = new NSWindow(NSMakeRect(0, 0, 400, 300), NSWindowStyleMaskBorderless);
    scrollView = new NSScrollView(NSMakeRect(0, 0, 400, 300));
    grid = new TCategoryGridView(NSMakeRect(0, 0, 400, 300));
    scrollView->setDocumentView(grid);
    window->setContentView(scrollView);
  }
  // Gives up the references from the constructor; the scroll view and the window hold their own on
  // what was put into them.
  ~Fixture() {
    grid->release();
    scrollView->release();
    window->release();
  }
  // The category must have been added before, or addCell throws. The grid keeps its own reference
  // to the cell, so the one from Create is released here.
  void Add(const std::string &category, const std::string &name) {
    TNamedCell *cell = TNamedCell::Create();
    cell->name = name;
    grid->addCell(cell, S(category));
    cell->Release();
  }
  // The grid's cells as names, headers as "[title]".
  std::vector<std::string> Shown() const {
    std::vector<std::string> names;
    for (CFIndex i = 0; i < grid->cellCount(); ++i) {
      TGridCell *cell = TGridViewTestAccess::CellAtPosition(grid, i);
      // Headers are picked out first, as the static_cast below is only valid for named cells, the
      // one other kind these tests add.
      if (auto *header = dynamic_cast<TGridSectionCell *>(cell))
        names.push_back("[" + std::string(header->GetTitle()->UTF8String()) + "]");
      else
        names.push_back(static_cast<TNamedCell *>(cell)->name);
    }
    return names;
  }
};

TEST(TCategoryGridView, CategoriesInOrderWithHeadersOnlyForSeveral) {
  Fixture f;
  f.grid->addCategory(S("Images"));
  f.Add("Images", "b.png");
  f.Add("Images", "a.png");
  f.grid->reload();
  EXPECT_EQ(f.Shown(), (std::vector<std::string>{"a.png", "b.png"})) << "sorted, no header for one category";
  // Two cells and one header. The header is counted even though a single category does not show
  // one.
  EXPECT_EQ(f.grid->countOfCategories(true), 3) << "a header counts for every non-empty category";

  f.grid->addCategory(S("Documents"));
  f.grid->addCategory(S("Images"));  // ignored: keeps its place and cells
  f.grid->addCategory(S("Music"));
  f.Add("Documents", "z.txt");
  f.grid->reload();
  // "Music" is defined but empty, so it gets no header.
  EXPECT_EQ(f.Shown(), (std::vector<std::string>{"[Images]", "a.png", "b.png", "[Documents]", "z.txt"}));
  EXPECT_EQ(f.grid->countOfCategory(S("Images")), 2);
  EXPECT_EQ(f.grid->countOfCategory(S("Music")), 0);
  // An unknown category counts 0 just as an empty one does; isCategoryDefined is what tells them
  // apart.
  EXPECT_EQ(f.grid->countOfCategory(S("Nothing")), 0);
  EXPECT_TRUE(f.grid->isCategoryDefined(S("Music")));
  EXPECT_FALSE(f.grid->isCategoryDefined(nullptr));
  EXPECT_EQ(f.grid->cellsForCategory(S("Nothing")), nullptr);

  f.grid->removeCategories();
  // Two headers and three cells: removing the categories does not touch what the last reload laid
  // out.
  EXPECT_EQ(f.grid->cellCount(), 5) << "the cells stay until the next reload";
  f.grid->reload();
  EXPECT_EQ(f.grid->cellCount(), 0);
}

TEST(TCategoryGridView, AddingToAMissingCategoryThrows) {
  Fixture f;
  TNamedCell *cell = TNamedCell::Create();
  // Caught by hand rather than with EXPECT_THROW because the message is checked too; ADD_FAILURE
  // reports the case where nothing is thrown.
  try {
    f.grid->addCell(cell, S("Images"));
    ADD_FAILURE() << "no exception";
  } catch (const TObjectException &error) {
    EXPECT_STREQ(error.what(), "TCategoryGridView.addCell_category: no categories have been added.");
  }
  f.grid->addCategory(S("Images"));
  try {
    f.grid->addCell(cell, S("Movies"));
    ADD_FAILURE() << "no exception";
  } catch (const TObjectException &error) {
    EXPECT_STREQ(error.what(), "TCategoryGridView.addCell_category: The category Movies does not exist");
  }
  // The refused cell was not put into the category that does exist.
  EXPECT_EQ(f.grid->countOfCategory(S("Images")), 0);
  // Both adds threw, so the reference from Create is still the test's to release.
  cell->Release();
}

TEST(TCategoryGridView, CapPerCategory) {
  // With a cap of 3, ten cells leave 7 for the overflow text. Exactly three cells still fit, so
  // the text starts with the fourth.
  struct Case {
    int cells;
    std::string text;  // the header's overflow text, "" for none
    CFIndex shown;
  } cases[] = {{10, "...and 7 other items", 3}, {3, "", 3}, {2, "", 2}};
  for (const Case &c : cases) {
    Fixture f;
    f.grid->addCategory(S("Images"));
    // The second category is needed for headers to appear at all; without it, position 0 would
    // hold an ordinary cell.
    f.grid->addCategory(S("Documents"));
    // Counting from 10 keeps the numbers at two digits, so sorting by name is also sorting by
    // number.
    for (int i = 0; i < c.cells; ++i) f.Add("Images", "i" + std::to_string(10 + i));
    f.Add("Documents", "d");
    f.grid->setMaximumCellsPerCategory(3);
    f.grid->reload();
    f.grid->arrangeCells(3);
    // Headers are left out and the cap is applied: the shown images plus the one document, so 4
    // for ten cells and 3 for two.
    EXPECT_EQ(f.grid->countOfCategories(false), c.shown + 1) << c.cells;
    // Adds the two headers to that count: 6 for ten cells, 5 for two.
    EXPECT_EQ(f.grid->cellCount(), 2 + c.shown + 1) << c.cells;
    auto *header = dynamic_cast<TCategorySectionCell *>(TGridViewTestAccess::CellAtPosition(f.grid, 0));
    ASSERT_NE(header, nullptr);
    // Null when nothing overflows, which the comparison below turns into the table's "".
    NSString *text = header->OverflowText();
    EXPECT_EQ(text ? std::string(text->UTF8String()) : "", c.text) << c.cells;
    // The base header has no overflow menu: it leaves the mouse-down alone.
    NSEvent *event = NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, NSMakePoint(5, 295), 0, 0,
                                                 f.window->windowNumber(), nullptr, 0, 1, 1);
    EXPECT_FALSE(header->MouseDown(event));
  }
}

}  // namespace
