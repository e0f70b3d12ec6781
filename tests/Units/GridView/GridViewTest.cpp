// The grid view: flow layout with sections, near-square grids, drawing of
// visible cells and the timed redraw, selection and arrow keys, mouse routing
// (clicks, double clicks, drags, hover) and hover scrolling.

#include <AppKit/NSColor.h>
#include <AppKit/NSDragging.h>
#include <AppKit/Testing/NSDraggingTesting.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CGUtilities.h"
#include "UGridView.h"
#include "../Utilities/PixelProbe.h"
#include "GridViewTestAccess.h"

namespace {

// Drives a grid through hand-made events, a stepped clock and bitmap drawings, and checks it by
// what its cells write down, by their frames and by pixels. A fixture puts the grid in a scroll
// view in a window, and its cells append to one shared log, so the order of entries is checked
// along with their content. Timed behaviour moves when the clock is stepped and the run loop then
// gets a turn, in that order, so that timers that have come due can fire. The later tests fill a
// grid from a source that makes cells on demand and hold it to the layout of a grid filled by
// hand.
void Advance(double seconds) {
  CFClockAdvance(seconds);
  NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
}

// A cell that fills itself with a colour and writes down what it was told.
class TRecordingCell : public TGridCell {
  TOBJECT_CLASS(TRecordingCell, TGridCell)
 public:
  // Stays null for cells made by a source, which are checked by name and draw count instead; Note
  // then writes nothing.
  std::vector<std::string> *log = nullptr;
  std::string name;
  // What MouseUp answers: true tells the grid that the cell dealt with the event itself, and no
  // Clicked follows.
  bool mouseUpHandled = false;
  int draws = 0;
  void Note(const char *what) {
    if (log) log->push_back(name + " " + what);
  }
  void Clicked() override { Note("clicked"); }
  void DoubleClicked() override { Note("double-clicked"); }
  void WillDrag() override { Note("will-drag"); }
  bool MouseUp(NSEvent *) override { return mouseUpHandled; }
  void MouseEntered(NSEvent *) override { Note("entered"); }
  void MouseExited(NSEvent *) override { Note("exited"); }
  void BecameVisibleAfteDelay() override { Note("became-visible"); }
  // Paints just a 4 by 4 corner at the cell's own origin. A red pixel there proves both that the
  // cell was drawn and that the context was moved to it, and the rest of the cell stays free to
  // show what the grid paints underneath.
  void Draw(CGContextRef context) override {
    ++draws;
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 4, 4));
  }
};
TOBJECT_IMPLEMENT(TRecordingCell);

// A grid of n recording cells in a scroll view of the size, in a window.
struct GridFixture {
  NSWindow *window;
  NSScrollView *scrollView;
  TGridView *grid;
  // The cells hold this vector's address, so a fixture must stay where it was built. The
  // destructor's body releases the grid before the members go, which keeps the log alive for as
  // long as the fixture's cells may write to it.
  std::vector<std::string> log;
  // Borrowed pointers in the order of adding. The fixture keeps no reference of its own, and
  // removing a cell from the grid does not take it out of this list.
  std::vector<TRecordingCell *> cells;

  GridFixture(int count, CGSize visible = CGSizeMake(400, 300), bool verticalScroller = true) {
    window = new NSWindow(NSMakeRect(0, 0, visible.width, visible.height), NSWindowStyleMaskBorderless);
    scrollView = new NSScrollView(NSMakeRect(0, 0, visible.width, visible.height));
    scrollView->setHasVerticalScroller(verticalScroller);
    grid = new TGridView(NSMakeRect(0, 0, visible.width, visible.height));
    scrollView->setDocumentView(grid);
    window->setContentView(scrollView);
    for (int i = 0; i < count; ++i) Add("c" + std::to_string(i));
  }
  // Create hands over a reference, which is given up once the grid has the cell. From then on the
  // grid keeps it alive, so a test that removes a cell and still wants to look at it must retain
  // it first.
  TRecordingCell *Add(const std::string &name) {
    TRecordingCell *cell = TRecordingCell::Create();
    cell->log = &log;
    cell->name = name;
    grid->addCell(cell);
    cell->Release();
    cells.push_back(cell);
    return cell;
  }
  ~GridFixture() {
    grid->release();
    scrollView->release();
    window->release();
  }
  // A mouse event at a point of the grid.
  NSEvent *Mouse(NSEventType type, CGPoint point, NSEventModifierFlags flags = 0, NSInteger clicks = 1) const {
    // A null view converts to window coordinates, which is what a mouse event carries. Tests can
    // therefore name points of the grid, even when it is scrolled.
    const NSPoint base = grid->convertPointToView(point, nullptr);
    return NSEvent::mouseEventWithType(type, base, flags, 0, window->windowNumber(), nullptr, 0, clicks, 1);
  }
  NSEvent *Key(UniChar character, NSEventModifierFlags flags = 0) const {
    // Arrow keys arrive as a single function-key character, so one UniChar serves for them and for
    // plain letters. It is passed both as the characters and as the characters without modifiers.
    NSString *text = NSString::stringWithCharactersLength(&character, 1);
    return NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, flags, 0, window->windowNumber(), nullptr,
                                     text, text, false, 0);
  }
  // Gives the indexes in the order the selection holds them, and keeps duplicates, so comparisons
  // with it check order as well as membership.
  std::vector<int64_t> Selected() const {
    std::vector<int64_t> indexes;
    for (void *value : *grid->selection()) indexes.push_back(static_cast<TGridCell *>(value)->GetIndex());
    return indexes;
  }
};

class TSection : public TGridSectionCell {
  TOBJECT_CLASS(TSection, TGridSectionCell)
 public:
  // The width of 0 is not what the layout uses: a section is stretched over the whole row, 232
  // points for three columns. The height of 16 is kept, so with the margin of 20 the next row
  // starts 36 lower.
  CGSize GetGridSize() override { return CGSizeMake(0, 16); }
};
TOBJECT_IMPLEMENT(TSection);

TEST(TGridView, FlowLayoutWrapsRowsAndGivesSectionsARow) {
  // Layouts as strings: "S" marks a section cell; each frame as x,y,w,h.
  struct Case {
    const char *name;
    std::string cells;
    int columns;
    CGSize inset;
    std::vector<CGRect> frames;
    // Three columns measure 3 * 64 + 2 * 20 = 232. Heights end with 4 extra points: "cccSc" has
    // its last cell at 84 + 36 = 120, so 120 + 64 + 4 = 188. A section at the very end is still
    // given a cell's height: in "ccccS" it sits at 168 and the total is 168 + 64 + 4 = 236.
    CGSize total;
    // A section followed by cells counts as a row, so "cccSc" has 3. One at the end does not:
    // "ccccS" has 2, though its header sits below both rows.
    int rows;
  } cases[] = {
      {"three columns", "cccc", 3, {0, 0},
       {{{0, 0}, {64, 64}}, {{84, 0}, {64, 64}}, {{168, 0}, {64, 64}}, {{0, 84}, {64, 64}}}, {232, 152}, 2},
      {"a section first sits at the top", "Scc", 3, {0, 0},
       {{{0, 0}, {232, 16}}, {{0, 36}, {64, 64}}, {{84, 36}, {64, 64}}}, {232, 64 + 36 + 4}, 2},
      {"a section after a full row starts that row", "cccSc", 3, {0, 0},
       {{{0, 0}, {64, 64}}, {{84, 0}, {64, 64}}, {{168, 0}, {64, 64}}, {{0, 84}, {232, 16}},
        {{0, 120}, {64, 64}}},
       {232, 64 + 84 + 36 + 4}, 3},
      {"a section after a part-filled row moves down a row", "ccccS", 3, {0, 0},
       {{{0, 0}, {64, 64}}, {{84, 0}, {64, 64}}, {{168, 0}, {64, 64}}, {{0, 84}, {64, 64}}, {{0, 168}, {232, 16}}},
       {232, 64 + 84 + 84 + 4}, 2},
      {"an inset moves the cells, not the height", "ccc", 2, {10, 7},
       {{{10, 7}, {54, 64}}, {{94, 7}, {54, 64}}, {{10, 91}, {54, 64}}}, {10 + 148, 148 + 4}, 2},
  };
  for (const Case &c : cases) {
    GridFixture f(0);
    f.grid->setContentInset(c.inset);
    for (char kind : c.cells) {
      if (kind == 'S') {
        TSection *section = TSection::Create();
        f.grid->addCell(section);
        section->Release();
      } else {
        f.Add("c");
      }
    }
    int32_t rows = 0;
    // Measuring also places the cells: the frames compared below come from this call, with no
    // arrangeCells before it.
    const CGSize total = TGridViewTestAccess::TotalSizeForColumns(f.grid, c.columns, &rows);
    EXPECT_EQ(total.width, c.total.width) << c.name;
    EXPECT_EQ(total.height, c.total.height) << c.name;
    EXPECT_EQ(rows, c.rows) << c.name;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      auto *cell = static_cast<TGridCell *>(f.grid->cellArray()->GetValue(CFIndex(i)));
      EXPECT_TRUE(CGRectEqualToRect(cell->GetFrame(), c.frames[i]))
          << c.name << " cell " << i << ": " << CGUtilities::CGRectString(cell->GetFrame()).str();
    }
  }
}

TEST(TGridView, ArrangingSizesTheViewAndNumbersTheCells) {
  GridFixture f(5);
  f.grid->arrangeCells(2);
  EXPECT_EQ(f.grid->tableColumns(), 2);
  EXPECT_EQ(TGridViewTestAccess::TableRows(f.grid), 3);
  // Two columns are 64 + 20 + 64 = 148 wide. Five cells need three rows, the last starting at 168,
  // so the height is 168 + 64 + 4 = 236.
  EXPECT_TRUE(NSEqualSizes(f.grid->frame().size, NSMakeSize(148, 64 + 84 * 2 + 4)));
  std::vector<int64_t> columns;
  for (TRecordingCell *cell : f.cells) columns.push_back(cell->GetColumn());
  EXPECT_EQ(columns, (std::vector<int64_t>{0, 1, 0, 1, 0}));
  EXPECT_EQ(TGridViewTestAccess::FindCellAtIndex(f.grid, 3), f.cells[3]);
  EXPECT_EQ(TGridViewTestAccess::FindCellAtIndex(f.grid, 9), nullptr);
  // Column 1 and row 1 both start at 84, so (90, 90) lies in the cell at index 1 * 2 + 1 = 3.
  EXPECT_EQ(f.grid->findCellAtPoint(CGPointMake(90, 90)), f.cells[3]);
  // The first column ends at 64 and the next starts at 84; x = 70 falls between them and belongs
  // to no cell.
  EXPECT_EQ(f.grid->findCellAtPoint(CGPointMake(70, 10)), nullptr) << "in the margin";
  const CGSize content = f.grid->contentSize();
  EXPECT_EQ(content.width, 148);
  EXPECT_EQ(content.height, 168 + 64 + 4);
}

TEST(TGridView, NearSquareGrids) {
  struct Case {
    int64_t n;
    // Decides which side gets the larger number when the grid is not square: 5 becomes 3 by 2 with
    // it and 2 by 3 without. The pair 2 and false is the exception, and still gives two columns in
    // one row.
    bool prefersWidth;
    CGSize grid;
  } cases[] = {
      {0, true, {0, 0}}, {1, false, {1, 1}}, {1, true, {1, 1}}, {4, true, {2, 2}},
      {9, false, {3, 3}}, {5, true, {3, 2}},  {5, false, {2, 3}}, {2, false, {2, 1}},
  };
  for (const Case &c : cases) {
    const CGSize grid = DivideNumberByGrid(c.n, c.prefersWidth);
    EXPECT_EQ(grid.width, c.grid.width) << c.n << " " << c.prefersWidth;
    EXPECT_EQ(grid.height, c.grid.height) << c.n << " " << c.prefersWidth;
  }

  GridFixture f(0);
  // 64-point cells, 20 apart: a row of three is 232 wide.
  EXPECT_TRUE(NSEqualSizes(f.grid->sizeForGrid(CGSizeMake(3, 2)), NSMakeSize(232, 4 + 168 - 20)));
  const CGSize fit = TGridViewTestAccess::GridForSize(f.grid, CGSizeMake(300, 200));
  // Grows while the last measured grid plus one cell (without its margin)
  // stays below the size.
  EXPECT_EQ(fit.width, 4);
  // Traced: three columns are 232 wide and 232 + 64 = 296 is below 300, so a fourth is added; then
  // 316 + 64 is too much. One row is 68 high and 68 + 64 = 132 is below 200, so a second is added;
  // then 152 + 64 = 216 stops it.
  EXPECT_EQ(fit.height, 2);
  // The wish for 10 by 10 is cut to what fits: three columns take 232 of the 240 points where four
  // need 316, and two rows take 152 of the 160 where three need 236.
  const CGSize constrained = f.grid->constrainGridForSize(CGSizeMake(10, 10), CGSizeMake(240, 160));
  EXPECT_EQ(constrained.width, 3);
  EXPECT_EQ(constrained.height, 2);
}

TEST(TGridView, EmptyGridsAnswerNothing) {
  GridFixture f(0);
  // Before the first cell is added there is no array at all, so code that walks the cells has to
  // allow for null.
  EXPECT_EQ(f.grid->cellArray(), nullptr);
  EXPECT_EQ(f.grid->cellCount(), 0);
  // The row count is an optional result: null is accepted for it.
  EXPECT_TRUE(NSEqualSizes(TGridViewTestAccess::TotalSizeForColumns(f.grid, 3, nullptr), NSZeroSize));
  EXPECT_TRUE(NSEqualSizes(f.grid->contentSize(), NSZeroSize));
  EXPECT_EQ(f.grid->findCellAtPoint(CGPointMake(1, 1)), nullptr);
  f.grid->selectCellAtIndex(0);
  EXPECT_EQ(f.grid->selectionCellIndex(), -1);
  // Arranging without cells leaves the column count at 0 and does not store the 3 asked for.
  f.grid->arrangeCells(3);
  EXPECT_EQ(f.grid->tableColumns(), 0);
}

// Draws the grid's rect into a flipped bitmap the size of the window.
struct GridDrawing : Bitmap {
  // The drawing happens in the constructor, so declaring one of these is the act of drawing. The
  // translation and the negative scale put y = 0 at the top, and pixel (x, y) is then point (x, y)
  // of the grid. Opening makes the context the current one for drawRect, and closing must follow
  // it.
  GridDrawing(TGridView *grid, CGRect rect, int width, int height) : Bitmap(width, height) {
    CGContextTranslateCTM(context(), 0, height);
    CGContextScaleCTM(context(), 1, -1);
    CGUtilities::NSGraphicsContextOpenCGContext(true, context());
    grid->drawRect(rect);
    CGUtilities::NSGraphicsContextCloseCGContext(context());
  }
};

TEST(TGridView, DrawsCellsInTheDirtyAndVisibleRectsOnly) {
  GridFixture f(8, CGSizeMake(232, 100));
  f.grid->arrangeCells(3);  // rows at 0, 84, 168: the third is scrolled out
  TGridViewTestAccess::AddSelection(f.grid, f.cells[1]);
  // The dirty rect covers all three rows on purpose. The window shows just the first 100 points,
  // so whatever keeps the third row from being drawn is the visible rect, not the dirty one.
  GridDrawing drawing(f.grid, CGRectMake(0, 0, 232, 400), 232, 400);
  EXPECT_EQ(drawing.at(1, 1), kRed) << "cell 0 at its own origin";
  EXPECT_EQ(drawing.at(85, 85), kRed) << "cell 4";
  EXPECT_EQ(drawing.at(1, 169), kClear) << "cell 6 is not visible";
  EXPECT_TRUE(f.cells[6]->GetNeedsDisplay()) << "a hidden cell stays dirty";
  EXPECT_FALSE(f.cells[0]->GetNeedsDisplay());
  // The selected cell has a grey plate under it; the others none.
  EXPECT_GT(drawing.at(84 + 32, 60).a, 0);
  EXPECT_EQ(drawing.at(32, 60).a, 0);
  // A dirty rect that misses a cell leaves it alone.
  const int before = f.cells[0]->draws;
  // This rect is exactly cell 1's frame, and cell 0 ends 20 points to its left. Its draw count
  // must stand still and its corner in the new bitmap must stay clear.
  GridDrawing partial(f.grid, CGRectMake(84, 0, 64, 64), 232, 400);
  EXPECT_EQ(f.cells[0]->draws, before);
  EXPECT_EQ(partial.at(1, 1), kClear);
}

TEST(TGridView, TheRedrawTimerRefreshesOneVisibleCellPerTick) {
  // The clock is made virtual before the fixture exists and real again after the inner block has
  // destroyed it, so the grid's timer lives wholly on stepped time.
  CFClockSetVirtual(true);
  {
    GridFixture f(0, CGSizeMake(232, 100));
    for (int i = 0; i < 9; ++i) f.Add("c" + std::to_string(i))->SetNeedsInitialRedraw(true);
    f.grid->arrangeCells(3);  // cells 0 to 5 are visible
    // A tick, then the window draws what became dirty.
    auto tick = [&] {
      Advance(0.001);
      GridDrawing drawing(f.grid, f.grid->documentVisibleRect(), 232, 400);
    };
    f.grid->redrawCells();
    // The second call comes while a redraw is already running and must not add to it: the three
    // ticks below refresh three cells, not six.
    f.grid->redrawCells();
    EXPECT_TRUE(TGridViewTestAccess::IsRedrawing(f.grid));
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(f.log, (std::vector<std::string>{"c0 became-visible", "c1 became-visible", "c2 became-visible"}));

    // While the window fades, ticks do nothing.
    f.window->setAlphaValue(0.5);
    // The window is half transparent during this tick, so the log must stay at three entries. The
    // redraw is held up, not ended, and goes on once the alpha is 1 again.
    tick();
    EXPECT_EQ(f.log.size(), 3u);
    f.window->setAlphaValue(1);
    // Once nothing visible is left to refresh, the timer stops; the hidden
    // cells wait for a scroll.
    for (int i = 0; i < 20 && TGridViewTestAccess::IsRedrawing(f.grid); ++i) tick();
    EXPECT_FALSE(TGridViewTestAccess::IsRedrawing(f.grid));
    // Rows at 0 and 84 reach into the 100 visible points, which makes six cells. Cells 6 to 8
    // start at 168, and cell 7 still has its flag set.
    EXPECT_EQ(f.log.size(), 6u);
    EXPECT_TRUE(f.cells[7]->GetNeedsInitialRedraw());
    f.scrollView->contentView()->scrollToPoint(NSMakePoint(0, 168));
    EXPECT_TRUE(TGridViewTestAccess::IsRedrawing(f.grid)) << "scrolling restarts the timer";
    // The limit of 20 ticks ends the loop even if the timer does not stop. Three cells are left to
    // refresh, so a working redraw needs far fewer.
    for (int i = 0; i < 20 && TGridViewTestAccess::IsRedrawing(f.grid); ++i) tick();
    EXPECT_EQ(f.log.size(), 9u);
    EXPECT_EQ(f.log.back(), "c8 became-visible");
  }
  CFClockSetVirtual(false);
}

// A grid filled before it shows (a search's results behind a spinner), or
// one whose window went, has nothing to refresh: a timed redraw left to tick
// there would spin the run loop for as long as the program runs.
TEST(TGridView, TheTimedRedrawRunsOnlyInAWindow) {
  CFClockSetVirtual(true);
  {
    TGridView *grid = new TGridView(NSMakeRect(0, 0, 200, 100));
    TRecordingCell *cell = TRecordingCell::Create();
    cell->SetNeedsInitialRedraw(true);
    grid->addCell(cell);
    cell->Release();
    grid->redrawCells();
    EXPECT_FALSE(TGridViewTestAccess::IsRedrawing(grid)) << "no timer for a grid that shows nowhere";

    NSWindow *window = new NSWindow(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskBorderless);
    NSScrollView *scrollView = new NSScrollView(NSMakeRect(0, 0, 200, 100));
    scrollView->setDocumentView(grid);
    window->setContentView(scrollView);
    EXPECT_TRUE(TGridViewTestAccess::IsRedrawing(grid)) << "moving into a window starts it";
    // Taking the scroll view out of the window takes the grid along. Both live on through the
    // references held here, so the grid can be asked about its timer afterwards.
    window->setContentView(nullptr);
    EXPECT_FALSE(TGridViewTestAccess::IsRedrawing(grid)) << "and leaving it stops it";
    // An explicit request outside a window must be turned down too, not just the timer that was
    // running when the grid left.
    grid->redrawCells();
    Advance(0.001);
    EXPECT_FALSE(TGridViewTestAccess::IsRedrawing(grid));
    scrollView->release();
    window->release();
    grid->release();
  }
  CFClockSetVirtual(false);
}

TEST(TGridView, ArrowKeysMoveTheSelection) {
  struct Case {
    const char *name;
    int count;
    // Decides what a move does to the selection: with command held, mode 2 adds the new cell to
    // it, while modes 0 and 1 replace what was selected.
    int mode;
    // Indexes in three columns, so up and down move by 3: from 4 to 1 or 7. With seven cells 4 + 3
    // = 7 is past the last index, and the selection goes to 0.
    std::vector<int> selected;
    UniChar key;
    NSEventModifierFlags flags;
    std::vector<int64_t> expected;
  } cases[] = {
      {"up", 9, 1, {4}, NSUpArrowFunctionKey, 0, {1}},
      {"down", 9, 1, {4}, NSDownArrowFunctionKey, 0, {7}},
      {"down wraps past the last", 7, 1, {4}, NSDownArrowFunctionKey, 0, {0}},
      {"right from the last", 9, 1, {8}, NSRightArrowFunctionKey, 0, {0}},
      {"left from the first", 9, 1, {0}, NSLeftArrowFunctionKey, 0, {8}},
      {"right with nothing selected", 9, 1, {}, NSRightArrowFunctionKey, 0, {0}},
      {"left with nothing selected", 9, 1, {}, NSLeftArrowFunctionKey, 0, {0}},
      {"up with nothing selected", 9, 1, {}, NSUpArrowFunctionKey, 0, {8}},
      {"command adds in mode 2", 9, 2, {4}, NSRightArrowFunctionKey, NSEventModifierFlagCommand, {4, 5}},
      {"command replaces in mode 1", 9, 1, {4}, NSRightArrowFunctionKey, NSEventModifierFlagCommand, {5}},
      {"mode 0 walks one cell", 9, 0, {4}, NSRightArrowFunctionKey, 0, {5}},
      {"mode 0 starts at the first cell", 9, 0, {}, NSRightArrowFunctionKey, 0, {0}},
      {"command replaces in mode 0", 9, 0, {4}, NSLeftArrowFunctionKey, NSEventModifierFlagCommand, {3}},
      {"other keys change nothing", 9, 1, {4}, 'a', 0, {4}},
  };
  for (const Case &c : cases) {
    // At 400 points high the window shows every row of these cases, the tallest being 236, so no
    // move has to scroll.
    GridFixture f(c.count, CGSizeMake(232, 400));
    f.grid->arrangeCells(3);
    TGridViewTestAccess::SetSelectionMode(f.grid, c.mode);
    for (int i : c.selected) TGridViewTestAccess::AddSelection(f.grid, f.cells[size_t(i)]);
    f.grid->keyDown(f.Key(c.key, c.flags));
    EXPECT_EQ(f.Selected(), c.expected) << c.name;
  }
}

// A list of two sections, as a smart folder's results show ("S" a header):
// the arrows pass over the headers, which name their sections and open
// nothing, in either direction and round the ends.
TEST(TGridView, ArrowKeysPassOverSectionHeaders) {
  struct Case {
    const char *name;
    std::vector<int> selected;
    UniChar key;
    std::vector<int64_t> expected;
  } cases[] = {
      {"down onto the next section's header", {2}, NSDownArrowFunctionKey, {4}},
      {"up onto this section's header", {4}, NSUpArrowFunctionKey, {2}},
      {"down round the end onto the first header", {4}, NSDownArrowFunctionKey, {1}},
      {"up round the start past the first header", {1}, NSUpArrowFunctionKey, {4}},
      {"right in a list", {2}, NSRightArrowFunctionKey, {4}},
      {"nothing selected, down", {}, NSDownArrowFunctionKey, {1}},
  };
  // Both modes must give the same answers here, so each case runs once in either.
  for (int mode : {0, 1}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
      GridFixture f(0, CGSizeMake(232, 400));
      // The indexes are header 0, cells 1 and 2, header 3, cell 4. Down from 2 meets 3 and goes on
      // to 4; down from 4 goes round to 0 and on to 1; up from 1 meets 0 and goes round to 4.
      for (char kind : std::string("SccSc")) {
        if (kind == 'S') {
          TSection *section = TSection::Create();
          f.grid->addCell(section);
          section->Release();
        } else {
          f.Add("c");
        }
      }
      // With one column, up and down step through neighbouring indexes, so they run straight into
      // the headers.
      f.grid->arrangeCells(1);
      TGridViewTestAccess::SetSelectionMode(f.grid, mode);
      for (int i : c.selected)
        TGridViewTestAccess::AddSelection(f.grid, static_cast<TGridCell *>(f.grid->cellArray()->GetValue(i)));
      f.grid->keyDown(f.Key(c.key));
      EXPECT_EQ(f.Selected(), c.expected);
    }
  }
}

TEST(TGridView, ArrowKeysScrollAnInvisibleCellIntoView) {
  GridFixture f(12, CGSizeMake(232, 100));
  f.grid->arrangeCells(3);
  TGridViewTestAccess::SetSelectionMode(f.grid, 1);
  TGridViewTestAccess::AddSelection(f.grid, f.cells[4]);
  f.grid->keyDown(f.Key(NSDownArrowFunctionKey));
  EXPECT_EQ(f.Selected(), (std::vector<int64_t>{7}));
  // Cell 7 is in the third row, which starts at 2 * 84 = 168, below the 100 points that show. The
  // grid scrolls until that row's top is the top of the view.
  EXPECT_EQ(f.grid->documentVisibleRect().origin.y, 168);
  EXPECT_TRUE(f.cells[7]->IsVisible());
}

TEST(TGridView, ClicksReachTheCellUnderThePointer) {
  {
    // Mode 0: a click clicks; a cell that handles its mouse-up is not clicked.
    GridFixture f(3);
    f.grid->arrangeCells(3);
    f.cells[1]->mouseUpHandled = true;
    for (int i : {0, 1}) {
      // Columns start 84 points apart, so this is 10 points inside cell i.
      const CGPoint point = CGPointMake(84 * i + 10, 10);
      f.grid->mouseDown(f.Mouse(NSEventTypeLeftMouseDown, point));
      EXPECT_EQ(f.grid->getHitCell(), f.cells[size_t(i)]);
      EXPECT_TRUE(f.cells[size_t(i)]->IsPressed());
      f.grid->mouseUp(f.Mouse(NSEventTypeLeftMouseUp, point));
      EXPECT_EQ(f.grid->getHitCell(), nullptr);
    }
    // Cell 1 was hit and pressed as cell 0 was, but it answered true to its mouse-up, so it has no
    // entry.
    EXPECT_EQ(f.log, (std::vector<std::string>{"c0 clicked"}));
  }
  {
    // A double click: Clicked for the first click, DoubleClicked for the
    // second, whose mouse-up clicks nothing.
    GridFixture f(1);
    f.grid->arrangeCells(3);
    const CGPoint point = CGPointMake(10, 10);
    f.grid->mouseDown(f.Mouse(NSEventTypeLeftMouseDown, point, 0, 1));
    f.grid->mouseUp(f.Mouse(NSEventTypeLeftMouseUp, point, 0, 1));
    // The click count of 2 is what makes this a double click; the time between the events plays no
    // part, as they all carry the same one.
    f.grid->mouseDown(f.Mouse(NSEventTypeLeftMouseDown, point, 0, 2));
    f.grid->mouseUp(f.Mouse(NSEventTypeLeftMouseUp, point, 0, 2));
    EXPECT_EQ(f.log, (std::vector<std::string>{"c0 clicked", "c0 double-clicked"}));
  }
  {
    // Mode 1 selects the cell alone; a click in a margin keeps the selection.
    GridFixture f(3);
    f.grid->arrangeCells(3);
    TGridViewTestAccess::SetSelectionMode(f.grid, 1);
    f.grid->mouseDown(f.Mouse(NSEventTypeLeftMouseDown, CGPointMake(90, 10)));
    EXPECT_EQ(f.Selected(), (std::vector<int64_t>{1}));
    EXPECT_EQ(f.grid->selectionCellIndex(), 1);
    // x = 75 is in the margin between 64 and 84, over no cell.
    f.grid->mouseDown(f.Mouse(NSEventTypeLeftMouseDown, CGPointMake(75, 10)));
    EXPECT_EQ(f.Selected(), (std::vector<int64_t>{1}));
    TGridViewTestAccess::AddSelection(f.grid, f.cells[1]);
    // The index is given for a selection of exactly one entry. The same cell entered twice counts
    // as two, so the answer is -1 as it is for none.
    EXPECT_EQ(f.grid->selectionCellIndex(), -1) << "a cell entered twice";
  }
}

TEST(TGridView, ADragStartsThreePointsFromTheMouseDown) {
  struct Case {
    CGPoint to;
    // The mouse goes down at (10, 10). Two points both ways, about 2.8 in a straight line, start
    // nothing; three points along one axis do, in either direction.
    bool drags;
  } cases[] = {{{12, 12}, false}, {{13, 10}, true}, {{10, 7}, true}};
  for (const Case &c : cases) {
    GridFixture f(1);
    f.grid->arrangeCells(3);
    int drags = 0;
    // The runner stands in for a real drag session, and counts the calls. It refers to the local
    // counter, so it is taken away again before the counter goes out of scope.
    NSDragging::setDragRunner([&](NSView *, NSPasteboard *) {
      ++drags;
      return NSDragOperationNone;
    });
    f.grid->mouseDown(f.Mouse(NSEventTypeLeftMouseDown, CGPointMake(10, 10)));
    f.grid->mouseDragged(f.Mouse(NSEventTypeLeftMouseDragged, c.to));
    NSDragging::setDragRunner(nullptr);
    EXPECT_EQ(drags, c.drags ? 1 : 0) << c.to.x << "," << c.to.y;
    // Starting a drag ends the press: the hit cell is forgotten. Below the threshold it is kept,
    // and the mouse-up can still click it.
    EXPECT_EQ(f.grid->getHitCell(), c.drags ? nullptr : f.cells[0]);
    if (c.drags) {
      EXPECT_EQ(f.log, (std::vector<std::string>{"c0 will-drag"}));
    }
  }
}

TEST(TGridView, HoverEntersAndLeavesCells) {
  GridFixture f(2);
  f.grid->arrangeCells(3);
  TGridViewTestAccess::TrackHoverCell(f.grid, f.Mouse(NSEventTypeMouseMoved, CGPointMake(10, 10)));
  EXPECT_EQ(TGridViewTestAccess::GetHoverCell(f.grid), f.cells[0]);
  // A movement within the hovered cell must not enter it again, so the log has a single "c0
  // entered".
  TGridViewTestAccess::TrackHoverCell(f.grid, f.Mouse(NSEventTypeMouseMoved, CGPointMake(20, 10)));
  // Moving onto the next cell leaves the first; the next movement enters it.
  TGridViewTestAccess::TrackHoverCell(f.grid, f.Mouse(NSEventTypeMouseMoved, CGPointMake(90, 10)));
  EXPECT_EQ(TGridViewTestAccess::GetHoverCell(f.grid), nullptr);
  TGridViewTestAccess::TrackHoverCell(f.grid, f.Mouse(NSEventTypeMouseMoved, CGPointMake(91, 10)));
  EXPECT_EQ(TGridViewTestAccess::GetHoverCell(f.grid), f.cells[1]);
  f.grid->mouseExited(f.Mouse(NSEventTypeMouseExited, CGPointMake(300, 300)));
  EXPECT_EQ(TGridViewTestAccess::GetHoverCell(f.grid), nullptr);
  EXPECT_EQ(f.log, (std::vector<std::string>{"c0 entered", "c0 exited", "c1 entered", "c1 exited"}));
}

TEST(TGridView, HoverScrollingOnlyWithoutScrollers) {
  {
    GridFixture f(12, CGSizeMake(232, 100), true);
    f.grid->arrangeCells(3);
    EXPECT_FALSE(f.grid->hoverScroll());
    // The same point starts the scrolling in the second block, so here it is the scroller that
    // prevents it, not the place of the pointer.
    f.grid->mouseMoved(f.Mouse(NSEventTypeMouseMoved, CGPointMake(10, 95)));
    EXPECT_FALSE(TGridViewTestAccess::IsHoverScrolling(f.grid));
  }
  CFClockSetVirtual(true);
  {
    GridFixture f(12, CGSizeMake(232, 100), false);
    f.grid->arrangeCells(3);
    ASSERT_TRUE(f.grid->hoverScroll());
    // The strips that scroll are 10 points high at either end of the 100 visible points: 0 to 10
    // scrolls up, 90 to 100 down.
    EXPECT_EQ(TGridViewTestAccess::GetScrollUpFrame(f.grid).size.height, 10);
    EXPECT_EQ(TGridViewTestAccess::GetScrollDownFrame(f.grid).origin.y, 90);
    // A whole row is the bounding frame while hover scrolling is on.
    EXPECT_TRUE(CGRectEqualToRect(f.cells[4]->GetBoundingFrame(), CGRectMake(0, 64, 232 + 20, 84)));
    // y = 95 is inside the lower strip, so this movement starts the scrolling down.
    f.grid->mouseMoved(f.Mouse(NSEventTypeMouseMoved, CGPointMake(10, 95)));
    ASSERT_TRUE(TGridViewTestAccess::IsHoverScrolling(f.grid));
    for (int i = 0; i < 3; ++i) {
      Advance(0.03);
    }
    // Each step of 0.03 seconds scrolled 10 points, so three steps give 30.
    EXPECT_EQ(f.grid->documentVisibleRect().origin.y, 30);
    f.grid->mouseExited(f.Mouse(NSEventTypeMouseExited, CGPointMake(300, 300)));
    EXPECT_FALSE(TGridViewTestAccess::IsHoverScrolling(f.grid));
  }
  CFClockSetVirtual(false);
}

TEST(TGridView, RemovingCellsForgetsThem) {
  GridFixture f(3);
  f.grid->arrangeCells(3);
  TGridViewTestAccess::TrackHoverCell(f.grid, f.Mouse(NSEventTypeMouseMoved, CGPointMake(10, 10)));
  f.cells[0]->MakeKey();
  TRecordingCell *first = f.cells[0];
  // Removal may drop the last reference to the cell, and its grid pointer is read afterwards, so
  // the test holds one of its own until then.
  first->Retain();
  TGridViewTestAccess::RemoveCell(f.grid, first);
  EXPECT_EQ(TGridViewTestAccess::GetHoverCell(f.grid), nullptr);
  EXPECT_EQ(f.grid->keyCell(), nullptr);
  // The cell's pointer back to the grid is cleared, so a cell that outlives its removal does not
  // refer to a grid that may be gone.
  EXPECT_EQ(first->GetGridView(), nullptr);
  EXPECT_EQ(f.grid->cellCount(), 2);
  first->Release();
  TGridViewTestAccess::AddSelection(f.grid, f.cells[1]);
  f.grid->removeAllCells();
  EXPECT_EQ(f.grid->cellCount(), 0);
  // Emptying the grid must empty the selection too, or it would go on naming cells that have left.
  EXPECT_EQ(f.grid->selection()->Count(), 0);
}

TEST(TGridView, StylesForThePopoverAppearances) {
  GridFixture f(0);
  f.grid->setStyleForAppearance(1);
  EXPECT_EQ(f.grid->textColor()->whiteComponent(), 1);
  EXPECT_EQ(f.grid->selectedTextColor()->whiteComponent(), 0);
  f.grid->setStyleForAppearance(0);
  EXPECT_NEAR(f.grid->textColor()->whiteComponent(), 0.2, 1e-9);
  const TContextualLabelClass light = f.grid->contextualLabelClass();
  // An appearance the grid does not know leaves the style as it was: the label class is still the
  // one set for appearance 0.
  f.grid->setStyleForAppearance(7);
  EXPECT_EQ(f.grid->contextualLabelClass(), light);
}

// ---- Places: cells made as they show ----

// Makes recording cells for places, counting what it made.
struct RecordingSource : TGridCellSource {
  // Counts calls, not distinct places: a place whose cell was let go and made again counts twice.
  // Tests set it back to 0 to measure a later stretch.
  int made = 0;
  TGridCell *makeCellForPlace(CFIndex place) override {
    ++made;
    TRecordingCell *cell = TRecordingCell::Create();
    // The name carries the place, so a test can tell which place a cell was made for.
    cell->name = "p" + std::to_string(place);
    return cell;
  }
};

TEST(TGridView, PlacesLayOutAndMeasureAsTheSameCellsWould) {
  // Sections as a string: "S" a header, "c" an ordinary cell (headers start
  // sections; without any, one section of cells).
  struct Case {
    const char *shape;
    int columns;
    CGSize inset, cell;
    CGFloat margin;
  } cases[] = {
      {"", 3, {0, 0}, {64, 64}, 20},
      {"c", 3, {0, 0}, {64, 64}, 20},
      {"ccc", 3, {0, 0}, {64, 64}, 20},
      {"cccc", 3, {0, 0}, {64, 64}, 20},
      {"cccccccccc", 4, {0, 0}, {112, 84}, 12},
      {"ccccc", 2, {10, 7}, {64, 64}, 20},
      {"ccccccc", 1, {0, 0}, {300, 20}, 2},
      {"S", 3, {0, 0}, {64, 64}, 20},
      {"Scc", 3, {0, 0}, {64, 64}, 20},
      {"ScccScScccc", 3, {0, 0}, {64, 64}, 20},
      {"SccccccSccc", 3, {0, 0}, {64, 64}, 20},
      {"ScScScccccccc", 2, {5, 3}, {40, 30}, 6},
      {"ScccScccScc", 1, {0, 0}, {200, 20}, 2},
      {"SccccccccccccccccccS", 4, {0, 0}, {112, 84}, 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " in " + std::to_string(c.columns) + " columns");
    // Both grids get the same inset, cell size and margin. One is filled with real cells and
    // serves as the measure for the other, so no expected numbers have to be written down.
    GridFixture cells(0), places(0);
    std::vector<TGridSection> sections;
    for (GridFixture *f : {&cells, &places}) {
      f->grid->setContentInset(c.inset);
      f->grid->setCellSize(c.cell);
      f->grid->setCellMargin(c.margin);
    }
    // Cells that went: an empty array, as after a listing of nothing.
    cells.Add("gone");
    cells.grid->removeAllCells();
    for (char kind : std::string(c.shape)) {
      if (kind == 'S') {
        TSection *header = TSection::Create();
        cells.grid->addCell(header);
        header->Release();
        // Each grid needs a header object of its own. The reference from Create stays in the
        // section until the grid has been given the source, and is released after that.
        sections.push_back({TSection::Create(), 0});
      } else {
        cells.Add("c");
        // Cells before any header open a section without one: "ccc" becomes a single section of 3,
        // while "ScccScScccc" becomes three with counts 3, 1 and 4.
        if (sections.empty()) sections.push_back({nullptr, 0});
        ++sections.back().count;
      }
    }
    RecordingSource source;
    places.grid->setCellSource(&source, sections);
    for (const TGridSection &section : sections)
      if (section.header) section.header->Release();
    // The loop below walks both grids by one index, so differing counts end the test here. Headers
    // count as cells in both.
    ASSERT_EQ(places.grid->cellCount(), cells.grid->cellCount());
    int32_t cellRows = 0, placeRows = 0;
    const CGSize cellTotal = TGridViewTestAccess::TotalSizeForColumns(cells.grid, c.columns, &cellRows);
    const CGSize placeTotal = TGridViewTestAccess::TotalSizeForColumns(places.grid, c.columns, &placeRows);
    EXPECT_TRUE(NSEqualSizes(placeTotal, cellTotal)) << CGUtilities::CGSizeString(placeTotal).str() << " against "
                                                    << CGUtilities::CGSizeString(cellTotal).str();
    EXPECT_EQ(placeRows, cellRows);
    cells.grid->arrangeCells(c.columns);
    places.grid->arrangeCells(c.columns);
    EXPECT_TRUE(NSEqualSizes(places.grid->frame().size, cells.grid->frame().size));
    EXPECT_EQ(TGridViewTestAccess::TableRows(places.grid), TGridViewTestAccess::TableRows(cells.grid));
    EXPECT_TRUE(NSEqualSizes(places.grid->contentSize(), cells.grid->contentSize()));
    for (CFIndex i = 0; i < cells.grid->cellCount(); ++i) {
      // Asking for a position makes the cell of a place that has none yet, so the loop also
      // reaches places that do not show.
      TGridCell *cell = TGridViewTestAccess::CellAtPosition(cells.grid, i), *place = TGridViewTestAccess::CellAtPosition(places.grid, i);
      ASSERT_NE(place, nullptr) << i;
      EXPECT_TRUE(CGRectEqualToRect(place->GetFrame(), cell->GetFrame()))
          << "place " << i << ": " << CGUtilities::CGRectString(place->GetFrame()).str() << " against "
          << CGUtilities::CGRectString(cell->GetFrame()).str();
      EXPECT_EQ(place->GetIndex(), cell->GetIndex());
      EXPECT_EQ(place->GetColumn(), cell->GetColumn()) << i;
      // The point in a cell's middle finds that cell.
      const CGRect frame = cell->GetFrame();
      const CGPoint middle = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
      EXPECT_EQ(places.grid->findCellAtPoint(middle), place) << i;
    }
  }
}

TEST(TGridView, PlacesMakeTheCellsThatShowAndLetFarOnesGo) {
  GridFixture f(0);
  RecordingSource source;
  const CFIndex count = 100000;
  f.grid->setCellSource(&source, {{nullptr, count}});
  f.grid->arrangeCells(3);
  EXPECT_EQ(f.grid->cellCount(), count);
  EXPECT_EQ(source.made, 0) << "nothing is made before it is needed";
  // 100000 places in three columns are 33333 full rows and one with a single cell. 33334 * 84 - 20
  // + 4 = 2800040 points, known without making a cell.
  EXPECT_EQ(f.grid->frame().size.height, (count / 3 + 1) * 84 - 20 + 4) << "the whole content, for the scroller";

  // What shows: 300 points of 84-point rows, three places each.
  TObjectArray *visible = TGridViewTestAccess::VisibleCells(f.grid);
  // Rows start at 0, 84, 168 and 252, all above the 300 points that show, so four rows of three
  // count as visible.
  EXPECT_EQ(visible->Count(), 4 * 3);
  EXPECT_EQ(static_cast<TRecordingCell *>(visible->GetValue(0))->name, "p0");
  visible->Release();
  EXPECT_EQ(source.made, 12);
  TGridViewTestAccess::SetSelectionMode(f.grid, 1);
  f.grid->selectCellAtIndex(1);
  TGridCell *selected = TGridViewTestAccess::CellAtPosition(f.grid, 1);

  // Scrolling through the whole: the cells come as they show, those left
  // behind go (the selected one stays), and never many are kept.
  NSClipView *clip = f.scrollView->contentView();
  CFIndex mostMade = 0;
  // Steps of 2000 points jump over far more than a screenful, so few places stay in view from one
  // stop to the next. About 1400 stops of some 12 places each are enough to pass the 10000
  // expected below.
  for (CGFloat y = 0; y < f.grid->frame().size.height; y += 2000) {
    clip->scrollToPoint(NSMakePoint(0, y));
    // With a source, the array holds just the cells that are made at the time, while cellCount
    // goes on giving all the places.
    mostMade = std::max(mostMade, f.grid->cellArray()->Count());
  }
  clip->scrollToPoint(NSMakePoint(0, f.grid->frame().size.height));
  // The extra 40 leaves room for the cells on screen and the selected one above the number the
  // grid keeps.
  EXPECT_LE(mostMade, TGridViewTestAccess::MadeCellsKept() + 40);
  EXPECT_GT(source.made, 10000) << "every screenful scrolled by was made";
  TGridCell *last = TGridViewTestAccess::FindCellAtIndex(f.grid, count - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(static_cast<TRecordingCell *>(last)->name, "p99999");
  EXPECT_TRUE(last->IsVisible());
  EXPECT_TRUE(f.grid->cellArray()->ContainsValue(selected)) << "the selection stays made";
  EXPECT_EQ(f.Selected(), (std::vector<int64_t>{1}));

  // A key moves the selection to a place not made yet.
  f.grid->keyDown(f.Key(NSDownArrowFunctionKey));
  EXPECT_EQ(f.Selected(), (std::vector<int64_t>{4}));
  // Any other change of the cells ends the places.
  f.Add("plain");
  EXPECT_FALSE(f.grid->hasCellSource());
  EXPECT_EQ(f.grid->cellCount(), 1);
}

// Cells slow to make (each takes 5 ms of the clock): the first screen of a
// new source is made whole in its first drawing (often its window's first)
// and drawn whole in the next turn, apart from the window's own drawing; a
// screen scrolled to later is made a bounded batch a turn, the rest in the
// next turns.
TEST(TGridView, TheFirstScreenShowsWholeAndLaterOnesComeABatchATurn) {
  struct SlowSource : RecordingSource {
    TGridCell *makeCellForPlace(CFIndex place) override {
      // The cost of making a cell is put on the clock itself, so a time limit on a batch can take
      // effect without any real waiting.
      CFClockAdvance(0.005);
      return RecordingSource::makeCellForPlace(place);
    }
  } source;
  GridFixture f(0);
  f.grid->setCellSource(&source, {{nullptr, 1000}});
  f.grid->arrangeCells(3);
  // Counts the cells drawn at least once among those made now, however often each was drawn.
  const auto drawnCells = [&] {
    int drawn = 0;
    for (void *value : *f.grid->cellArray()) drawn += static_cast<TRecordingCell *>(value)->draws > 0;
    return drawn;
  };
  { GridDrawing drawing(f.grid, CGRectMake(0, 0, 400, 300), 400, 300); }
  EXPECT_EQ(source.made, 12);
  EXPECT_EQ(drawnCells(), 0) << "made, not drawn, in the window's first drawing";
  NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);  // the next turn asks for it
  { GridDrawing drawing(f.grid, CGRectMake(0, 0, 400, 300), 400, 300); }
  EXPECT_EQ(drawnCells(), 12) << "the first screen drawn whole in one drawing";

  source.made = 0;
  // 840 is ten rows of 84, far below the first screen, so the 12 places that show here have no
  // cells yet.
  f.scrollView->contentView()->scrollToPoint(NSMakePoint(0, 840));
  // The rect ends at 840 + 300 = 1140, which is why the bitmaps from here on are 1200 high.
  const CGRect second = f.grid->documentVisibleRect();
  { GridDrawing drawing(f.grid, second, 400, 1200); }
  EXPECT_GT(source.made, 0);
  EXPECT_LT(source.made, 12) << "a later screen waits for the next turns";
  // Each turn steps the clock, lets the run loop work and draws again. The limit of 20 turns ends
  // the loop if the batches stop coming, and the count after it then fails.
  for (int turn = 0; turn < 20 && source.made < 12; ++turn) {
    Advance(0.02);
    GridDrawing drawing(f.grid, second, 400, 1200);
  }
  EXPECT_EQ(source.made, 12);
}

}  // namespace
