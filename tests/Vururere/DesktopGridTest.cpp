#include <gtest/gtest.h>

#include <CoreFoundation/Testing/CFClockTesting.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Application.h"
#include "DesktopModelSupport.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "DesktopTestAccess.h"

namespace {

using namespace desktoptest;

constexpr CGFloat kNaN = std::numeric_limits<CGFloat>::quiet_NaN();

// A desktop whose title lines are 15 points high whatever font is installed.
class FixedLineDesktop : public TDesktop {
  TOBJECT_CLASS(FixedLineDesktop, TDesktop)
 protected:
  CGFloat GetTitleLineHeight() override { return 15; }
};
TOBJECT_IMPLEMENT(FixedLineDesktop)

// An object that may refuse arranging or not take up a cell.
class GridObject : public TDesktopObject {
  TOBJECT_CLASS(GridObject, TDesktopObject)
 public:
  bool IsSortable() override { return sortable; }
  bool ConsumesGridCells() override { return consumes; }
  bool sortable = true;
  bool consumes = true;
};
TOBJECT_IMPLEMENT(GridObject)

CGPoint P(CGFloat x, CGFloat y) { return CGPointMake(x, y); }

// Cells of 100 by 100 points (base 96 wide plus the margin of 4, no spacing,
// no item info, titles not counted). A canvas 450 wide leaves 50 points on
// the left: columns at x = 50, 150, 250 and 350, rows at y = 0, 100, 200.
class DesktopGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = StartPlainProgram();
    CFClockSetVirtual(true);
    host = new TestHost(CGSizeMake(450, 300));
    screen = TSpriteCanvas::CreateWith<TestScreen>(host, 0);
    screen->SetDestRect(CGRectMake(0, 0, 450, 300));
    desktop = FixedLineDesktop::Create();
    desktop->SetScreen(screen);
    screen->SetDesktop(desktop);
    desktop->SetLabelPosition(0);
    TDesktopTestAccess::SetShowItemInfo(desktop, false);
    desktop->SetGridSpacing(0);
    desktop->SetGridSize(CGSizeMake(96, 100));
  }
  void TearDown() override {
    TDesktop::SetCurrentDropLocation(kDropLocationAtMouse);
    TFileSystemObject::CancelPreviewOperations();
    TearDownObjects();
    screen->Release();
    desktop->Release();
    delete host;
    CFClockSetVirtual(false);
    StopPlainProgram(application);
  }
  GridObject *Add(CGPoint origin, CGSize size = CGSizeMake(96, 96), CFStringRef title = CFSTR("object")) {
    GridObject *object = GridObject::Allocate();
    object->RequestInitialization();
    object->SetTitle(title);
    object->SetLayer(screen->GetMainLayer());
    object->SetFrame(CGRect{origin, size});
    objects.push_back(object);
    return object;
  }
  void TearDownObjects() {
    for (TDesktopObject *object : objects) {
      object->Remove();
      object->Release();
    }
    objects.clear();
  }
  // Fills every cell but the listed ones.
  void FillAllBut(const std::vector<CGPoint> &free) {
    for (CGFloat y = 0; y < 300; y += 100)
      for (CGFloat x = 50; x < 450; x += 100) {
        bool keep = false;
        for (CGPoint p : free) keep = keep || CGPointEqualToPoint(p, P(x, y));
        if (!keep) Add(P(x, y));
      }
  }

  TApplication *application = nullptr;
  TestHost *host = nullptr;
  TestScreen *screen = nullptr;
  TDesktop *desktop = nullptr;
  std::vector<TDesktopObject *> objects;
};

std::string Str(CGRect r) {
  return "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " + std::to_string(r.size.width) +
         ", " + std::to_string(r.size.height) + ")";
}

TEST_F(DesktopGridTest, CellSizeFollowsTheSettings) {
  struct Case {
    const char *what;
    int32_t labelPosition;
    CGSize base, icon;
    int32_t spacing;
    bool info;
    CGSize expected;
  };
  const Case cases[] = {
      {"titles below, 12-point titles of 15-point lines", 1, {64, 64}, {64, 64}, 64, false, {160, 125}},
      {"titles below with item info", 1, {64, 64}, {64, 64}, 0, true, {96, 137}},
      {"titles below, wide base", 1, {100, 40}, {64, 64}, 10, false, {132, 101}},
      {"titles beside, icon as tall as three lines or more", 2, {64, 64}, {64, 64}, 0, false, {148, 90}},
      {"titles beside, small icon, item info", 2, {64, 64}, {32, 32}, 0, true, {96, 65}},
      {"no titles: the base size, at least 92 wide", 0, {64, 64}, {64, 64}, 0, false, {96, 64}},
      {"hostile base: non-numbers and negatives read as 1", 0, {kNaN, -5}, {64, 64}, 0, false, {96, 1}},
      {"hostile base: huge sizes are capped", 0, {1e12, 1e12}, {64, 64}, 0, false,
       {TDesktop::kMaximumSize, TDesktop::kMaximumSize}},
      {"hostile spacing: negative reads as none", 0, {64, 64}, {64, 64}, -1000, false, {96, 64}},
      {"hostile icon: infinite is capped", 2, {64, 64}, {INFINITY, INFINITY}, 0, false,
       {TDesktop::kMaximumSize, TDesktop::kMaximumSize}},
      {"hostile icon: non-numbers read as 1", 2, {64, 64}, {kNaN, kNaN}, 0, false, {96, 53}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    desktop->SetLabelPosition(c.labelPosition);
    desktop->SetGridSize(c.base);
    desktop->SetIconSize(c.icon);
    desktop->SetGridSpacing(c.spacing);
    TDesktopTestAccess::SetShowItemInfo(desktop, c.info);
    const CGSize size = desktop->GetGridSize();
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
    EXPECT_EQ(desktop->GetObjectSize().width, c.expected.width - 4);
  }
}

TEST_F(DesktopGridTest, TheTitleFontSetsTheLineHeight) {
  TDesktop *plain = TDesktop::Create();
  plain->SetLabelPosition(1);
  TDesktopTestAccess::SetShowItemInfo(plain, false);
  plain->SetGridSize(CGSizeMake(64, 64));
  plain->SetTextSize(12);
  const CGFloat small = plain->GetGridSize().height;
  plain->SetTextSize(24);
  const CGFloat large = plain->GetGridSize().height;
  // Three title lines of a 12-point font take between 36 and 60 points.
  EXPECT_GE(small, 64 + 36 + 16);
  EXPECT_LE(small, 64 + 60 + 16);
  EXPECT_GT(large, small + 20);
  plain->SetTextSize(-3);
  EXPECT_EQ(plain->GetTextSize(), 1);
  plain->Release();
}

TEST_F(DesktopGridTest, CellsLieFlushWithTheRightEdge) {
  EXPECT_TRUE(CGRectEqualToRect(desktop->GetAvailableObjectBounds(), CGRectMake(50, 0, 400, 300)));
  EXPECT_TRUE(CGRectEqualToRect(desktop->GetFirstObjectCell(), CGRectMake(50, 0, 100, 100)));
  struct Case {
    CGPoint point;
    CGPoint cell;
  };
  const Case cases[] = {
      {{50, 0}, {50, 0}},       {{149.5, 99.5}, {50, 0}}, {{150, 0}, {150, 0}},
      {{449, 299}, {350, 200}}, {{260, 150}, {250, 100}},
      // No cell holds the point: the last cell of the scan.
      {{10, 10}, {350, 200}},   {{kNaN, kNaN}, {350, 200}}, {{1e300, -1e300}, {350, 200}},
  };
  for (const Case &c : cases) {
    const CGRect cell = desktop->FindCellAtPoint(c.point);
    EXPECT_TRUE(CGRectEqualToRect(cell, CGRect{c.cell, {100, 100}})) << c.point.x << "," << c.point.y << " " << Str(cell);
  }
  // Without canvas there is no area: every search stays on the zero cell row.
  desktop->SetScreen(nullptr);
  EXPECT_TRUE(CGRectIsEmpty(desktop->GetBounds()));
  screen->SetDestRect(CGRectMake(kNaN, 0, 450, 300));
  desktop->SetScreen(screen);
  EXPECT_TRUE(CGRectIsEmpty(desktop->GetBounds())) << "a canvas of non-numbers has no area";
}

TEST_F(DesktopGridTest, TheNextFreeCellComesAfterThePointThenBeforeIt) {
  struct Case {
    const char *what;
    std::vector<CGPoint> taken;     // cells holding an object
    std::vector<CGPoint> dragged;   // cells holding an object being dragged
    bool fullButListed;             // `taken` lists the only free cells instead
    CGPoint point;
    CGPoint expected;
  };
  const Case cases[] = {
      {"empty canvas: the cell at the point", {}, {}, false, {160, 10}, {150, 0}},
      {"occupied: the next one in reading order", {{150, 0}}, {}, false, {160, 10}, {250, 0}},
      {"row full to the right: the next row's first", {{150, 0}, {250, 0}, {350, 0}}, {}, false, {160, 10}, {50, 100}},
      {"rest of the canvas full: the nearest before it", {{50, 0}, {350, 100}}, {}, true, {260, 210}, {350, 100}},
      {"full canvas: the cell at the point", {}, {}, true, {260, 210}, {250, 200}},
      {"an object being dragged blocks no cell", {}, {{150, 0}}, false, {160, 10}, {150, 0}},
      {"non-number point: the last cell", {}, {}, false, {kNaN, kNaN}, {350, 200}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fullButListed)
      FillAllBut(c.taken);
    else
      for (CGPoint p : c.taken) Add(p);
    for (CGPoint p : c.dragged) Add(p)->SetDragging(true);
    const CGRect cell = desktop->FindNextAvailableCell(c.point);
    EXPECT_TRUE(CGPointEqualToPoint(cell.origin, c.expected)) << Str(cell);
    TearDownObjects();
  }
}

TEST_F(DesktopGridTest, NewObjectsFillColumnsFromTheRight) {
  struct Case {
    const char *what;
    CGSize canvas;
    std::vector<CGPoint> taken;
    bool fullButListed;
    CGPoint expected;
  };
  const Case cases[] = {
      {"empty: top of the rightmost column", {450, 300}, {}, false, {350, 0}},
      {"down the column", {450, 300}, {{350, 0}}, false, {350, 100}},
      {"column full: the next column to the left", {450, 300}, {{350, 0}, {350, 100}, {350, 200}}, false, {250, 0}},
      {"one free cell left", {450, 300}, {{50, 200}}, true, {50, 200}},
      {"full canvas: the top-left cell although taken", {450, 300}, {}, true, {50, 0}},
      {"narrower display: its own right column", {250, 300}, {}, false, {150, 0}},
      {"wider display", {1000, 300}, {}, false, {900, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    screen->SetDestRect(CGRect{{0, 0}, c.canvas});
    if (c.fullButListed)
      FillAllBut(c.taken);
    else
      for (CGPoint p : c.taken) Add(p);
    const CGRect cell = desktop->FindNextPreferredCell();
    EXPECT_TRUE(CGRectEqualToRect(cell, CGRect{c.expected, {100, 100}})) << Str(cell);
    TearDownObjects();
  }
}

// A canvas shown in a scroll view grows downward instead: once no cell is
// free on it, the next object takes the right end of the first row below
// it, filling that row leftwards, and a free cell on the canvas still goes
// first; an object cleaned up takes the row's first cell.
TEST_F(DesktopGridTest, NewObjectsOfAScrolledCanvasTakeRowsBelowItWhenItIsFull) {
  struct ScrolledHost : TestHost {
    using TestHost::TestHost;
    bool HasScrollView() override { return true; }
    CGSize ScrollViewSize() override { return CGSizeMake(450, 250); }
  };
  ScrolledHost scrolled(CGSizeMake(450, 300));
  TestScreen *canvas = TSpriteCanvas::CreateWith<TestScreen>(&scrolled, 0);
  canvas->SetDestRect(CGRectMake(0, 0, 450, 300));
  canvas->SetDesktop(desktop);
  desktop->SetScreen(canvas);
  TestScreen *plain = screen;
  screen = canvas;  // objects are added to its layer
  ASSERT_TRUE(TDesktopTestAccess::CanvasGrowsDownward(desktop));
  EXPECT_TRUE(CGRectEqualToRect(TDesktopTestAccess::GetVisibleBounds(desktop), CGRectMake(0, 0, 450, 250)));
  struct Case {
    const char *what;
    std::vector<CGPoint> taken;  // beside a full canvas
    bool full;
    CGPoint expected;
  };
  const Case cases[] = {
      {"full canvas: the right end of the row below", {}, true, {350, 300}},
      {"that one taken: the next one to its left", {{350, 300}}, true, {250, 300}},
      {"row below full: the row after it", {{350, 300}, {250, 300}, {150, 300}, {50, 300}}, true, {350, 400}},
      {"a free cell on the canvas goes first", {{350, 300}}, false, {350, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.full) FillAllBut({});
    for (CGPoint p : c.taken) Add(p);
    const CGRect cell = desktop->FindNextPreferredCell();
    EXPECT_TRUE(CGRectEqualToRect(cell, CGRect{c.expected, {100, 100}})) << Str(cell);
    TearDownObjects();
  }
  // The next free cell after a point of the full canvas (an ungrouped
  // member's): the first of the row below, in reading order, not the taken
  // cell at the point.
  FillAllBut({});
  EXPECT_TRUE(CGPointEqualToPoint(desktop->FindNextAvailableCell(P(260, 210)).origin, P(50, 300)));
  TearDownObjects();
  screen = plain;
  desktop->SetScreen(screen);
  canvas->Release();
}

// Where a dropped or pasted object goes when it would cover another: the
// cell nearest the point (its centre's distance) in which it covers no
// other object's frame, icon and title alike, the cells of a column at the
// canvas's left edge counted where the columns leave a strip there; a cell
// of the canvas before any of the rows a growing canvas makes below; the
// cell at the point on a full canvas that does not grow.
TEST_F(DesktopGridTest, ACoveredObjectTakesTheNearestClearCell) {
  struct ScrolledHost : TestHost {
    using TestHost::TestHost;
    bool HasScrollView() override { return true; }
    CGSize ScrollViewSize() override { return CGSizeMake(450, 250); }
  };
  ScrolledHost scrolled(CGSizeMake(450, 300));
  TestScreen *growing = TSpriteCanvas::CreateWith<TestScreen>(&scrolled, 0);
  growing->SetDestRect(CGRectMake(0, 0, 450, 300));
  TestScreen *plain = screen;
  struct Case {
    const char *what;
    bool grows;
    std::vector<CGPoint> others;  // 96 by 96 each
    bool fullButOthers;           // `others` lists the only free cells instead
    CGPoint point;
    CGPoint expected;
  };
  const Case cases[] = {
      {"empty: the cell at the point", false, {}, false, {160, 10}, {150, 0}},
      {"taken: the nearest, before it in reading order", false, {{150, 0}}, false, {190, 50}, {50, 0}},
      {"a frame reaching into cells off the grid keeps them", false, {{130, 30}}, false, {200, 70}, {250, 0}},
      {"full: the cell at the point", false, {}, true, {260, 210}, {250, 200}},
      {"full and growing: the nearest of the row below", true, {}, true, {260, 210}, {250, 300}},
      {"a clear cell of the canvas before a nearer one below", true, {{50, 0}}, true, {260, 290}, {50, 0}},
      // The strip the columns leave at the left edge holds places too.
      {"in the strip: its place there", false, {{150, 100}}, false, {30, 150}, {0, 100}},
      {"in the strip over an object reaching into it: the strip's nearest", false, {{50, 100}}, false, {30, 150},
       {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    screen = c.grows ? growing : plain;
    screen->SetDesktop(desktop);
    desktop->SetScreen(screen);
    if (c.fullButOthers)
      FillAllBut(c.others);
    else
      for (CGPoint p : c.others) Add(p);
    GridObject *dropped = Add(c.point);
    const CGRect cell = desktop->FindNearestClearCell(c.point, dropped);
    EXPECT_TRUE(CGRectEqualToRect(cell, CGRect{c.expected, {100, 100}})) << Str(cell);
    TearDownObjects();
  }
  screen = plain;
  desktop->SetScreen(screen);
  growing->Release();
}

TEST_F(DesktopGridTest, ObjectsSnapToTheNearestFreeCell) {
  struct Case {
    const char *what;
    CGPoint object;            // the snapping object's origin (96 by 96)
    std::vector<CGPoint> others;
    bool othersDragged;
    CGPoint expected;
  };
  const Case cases[] = {
      {"alone: the cell under its centre", {130, 30}, {}, false, {150, 0}},
      {"on its own cell already", {150, 0}, {}, false, {150, 0}},
      {"another object there: the next free cell", {130, 30}, {{150, 0}}, false, {250, 0}},
      {"the other one is being dragged", {130, 30}, {{150, 0}}, true, {150, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (CGPoint p : c.others) Add(p)->SetDragging(c.othersDragged);
    GridObject *object = Add(c.object);
    EXPECT_TRUE(CGPointEqualToPoint(desktop->FindNearestCellForObject(object).origin, c.expected));
    object->AlignToGrid(false);
    // Centred in the cell.
    EXPECT_TRUE(CGPointEqualToPoint(object->GetLocation(), P(c.expected.x + 2, c.expected.y + 2)));
    TearDownObjects();
  }
  // Objects that take no cell or are hidden block nothing.
  GridObject *free = Add(P(150, 0));
  free->consumes = false;
  GridObject *hidden = Add(P(250, 0));
  hidden->SetHidden(true);
  EXPECT_TRUE(desktop->IsCellAvailable(CGRectMake(150, 0, 100, 100)));
  EXPECT_TRUE(desktop->IsCellAvailable(CGRectMake(250, 0, 100, 100)));
  EXPECT_TRUE(desktop->IsCellAvailable(CGRectMake(350, 0, 100, 100)));
  Add(P(350, 0));
  EXPECT_FALSE(desktop->IsCellAvailable(CGRectMake(350, 0, 100, 100)));
}

// Objects placed on one canvas, shown on a narrower or shorter one: each
// keeps the place the user gave it (the one the document stores); one whose
// place lies outside shows in a free cell near it, over no other object;
// back on a canvas where it fits, it shows at its place again. Objects are
// 96 by 96 on cells of 100; a canvas 250 wide has columns at 50 and 150.
TEST_F(DesktopGridTest, ObjectsOutsideANarrowerCanvasShowInFreeCellsAndKeepTheirPlaces) {
  struct Step {
    CGSize canvas;
    std::vector<CGPoint> shown;  // where each object shows
  };
  struct Case {
    const char *what;
    std::vector<CGPoint> places;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"narrowed: the right columns move into free cells beside their rows; widened: all back",
       {{50, 0}, {350, 0}, {350, 100}, {250, 200}},
       {{{250, 300}, {{50, 0}, {150, 0}, {150, 100}, {150, 200}}},
        {{450, 300}, {{50, 0}, {350, 0}, {350, 100}, {250, 200}}}}},
      {"the cell beside its row taken: the next free one in reading order",
       {{50, 0}, {150, 0}, {350, 0}},
       {{{250, 300}, {{50, 0}, {150, 0}, {50, 100}}}, {{450, 300}, {{50, 0}, {150, 0}, {350, 0}}}}},
      {"no free cell after it: the nearest one before it",
       {{50, 0}, {50, 100}, {150, 100}, {50, 200}, {150, 200}, {350, 200}},
       {{{250, 300}, {{50, 0}, {50, 100}, {150, 100}, {50, 200}, {150, 200}, {150, 0}}}}},
      {"one column, then two (still too narrow): they stay in their cells; then at their places",
       {{350, 0}, {250, 0}},
       {{{150, 300}, {{50, 100}, {50, 0}}}, {{250, 300}, {{50, 100}, {50, 0}}}, {{450, 300}, {{350, 0}, {250, 0}}}}},
      {"a place below a shorter canvas: a free cell of the last row; taller again: at its place",
       {{350, 400}, {350, 200}},
       {{{450, 300}, {{250, 200}, {350, 200}}}, {{450, 500}, {{350, 400}, {350, 200}}}}},
      {"no free cell on a canvas that cannot grow: pushed inside, over another",
       {{50, 0}, {150, 0}, {350, 0}},
       {{{250, 100}, {{50, 0}, {150, 0}, {154, 0}}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    screen->SetDestRect(CGRectMake(0, 0, 450, 500));
    std::vector<GridObject *> placed;
    for (CGPoint p : c.places) placed.push_back(Add(p));
    for (const Step &step : c.steps) {
      SCOPED_TRACE("canvas " + std::to_string(int(step.canvas.width)) + "x" + std::to_string(int(step.canvas.height)));
      screen->SetDestRect(CGRect{{0, 0}, step.canvas});
      desktop->ShowObjectsWithinCanvas();
      for (size_t i = 0; i < placed.size(); ++i) {
        EXPECT_TRUE(CGPointEqualToPoint(placed[i]->GetLocation(), step.shown[i]))
            << "object " << i << " shows at " << Str(placed[i]->GetFrame());
        CGPoint place;
        ASSERT_TRUE(placed[i]->GetStoredLocation(place));
        EXPECT_TRUE(CGPointEqualToPoint(place, c.places[i])) << "object " << i << " lost its place";
        EXPECT_EQ(placed[i]->IsShownAwayFromPlace(), !CGPointEqualToPoint(step.shown[i], c.places[i])) << i;
      }
    }
    TearDownObjects();
  }
}

// An object shown away from its place stays in its cell while the cell is
// free, whatever else changes; its place changes only when it is moved (a
// change of its size is none), and the move clears nothing else.
TEST_F(DesktopGridTest, AnObjectShownAwayFromItsPlaceStaysUntilItIsMoved) {
  screen->SetDestRect(CGRectMake(0, 0, 250, 300));
  GridObject *blocker = Add(P(150, 0));
  GridObject *outside = Add(P(350, 0));
  desktop->ShowObjectsWithinCanvas();
  ASSERT_TRUE(CGPointEqualToPoint(outside->GetLocation(), P(50, 100)));
  // The cell beside its row comes free; it stays where it shows.
  blocker->SetLocation(P(50, 200));
  desktop->ShowObjectsWithinCanvas();
  EXPECT_TRUE(CGPointEqualToPoint(outside->GetLocation(), P(50, 100)));
  // Resized (the grid's settings changed): shown there, its place kept.
  outside->SetSize(CGSizeMake(90, 90));
  CGPoint place;
  ASSERT_TRUE(outside->GetStoredLocation(place));
  EXPECT_TRUE(CGPointEqualToPoint(place, P(350, 0)));
  EXPECT_TRUE(outside->IsShownAwayFromPlace());
  // Moved by the user: where it goes is its place.
  outside->SetLocation(P(150, 100));
  ASSERT_TRUE(outside->GetStoredLocation(place));
  EXPECT_TRUE(CGPointEqualToPoint(place, P(150, 100)));
  EXPECT_FALSE(outside->IsShownAwayFromPlace());
  // Showing an object elsewhere marks the desktop changed no more than
  // showing it at its place again does.
  desktop->SetDirty(false);
  screen->SetDestRect(CGRectMake(0, 0, 150, 300));
  desktop->ShowObjectsWithinCanvas();
  screen->SetDestRect(CGRectMake(0, 0, 250, 300));
  desktop->ShowObjectsWithinCanvas();
  EXPECT_FALSE(desktop->IsDirty());
  EXPECT_TRUE(CGPointEqualToPoint(outside->GetLocation(), P(150, 100)));
}

TEST_F(DesktopGridTest, AlignmentAndCascading) {
  GridObject *aligned = Add(P(150, 100));
  GridObject *off = Add(P(151, 100));
  CGRect cell = CGRectMake(1, 1, 1, 1);
  EXPECT_TRUE(desktop->IsObjectAlignedWithCell(aligned, cell));
  EXPECT_TRUE(CGRectEqualToRect(cell, CGRectMake(150, 100, 100, 100)));
  EXPECT_FALSE(desktop->IsObjectAlignedWithCell(off, cell));
  EXPECT_TRUE(CGRectIsEmpty(cell));
  EXPECT_EQ(TDesktopTestAccess::FindObjectAtPoint(desktop, P(151, 100)), off);
  EXPECT_EQ(TDesktopTestAccess::FindObjectAtPoint(desktop, P(151, 101)), nullptr);

  struct Case {
    const char *what;
    std::vector<CGPoint> others;
    CGPoint object;
    CGPoint expected;
  };
  const Case cases[] = {
      {"itself counts", {}, {0, 0}, {10, 10}},
      {"past a diagonal chain", {{10, 10}, {20, 20}}, {0, 0}, {30, 30}},
      {"a gap ends the chain", {{20, 20}}, {0, 0}, {10, 10}},
      // Adding 10 no longer changes such numbers: the search must end.
      {"far out in a stored document", {}, {1e300, 1e300}, {1e300, 1e300}},
  };
  TearDownObjects();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (CGPoint p : c.others) Add(p);
    GridObject *object = Add(c.object);
    EXPECT_TRUE(CGPointEqualToPoint(desktop->FindCascadedFrameFromObject(object).origin, c.expected));
    TearDownObjects();
  }
  // A non-number origin matches no object, itself included.
  GridObject *lost = Add(P(kNaN, kNaN));
  EXPECT_TRUE(std::isnan(desktop->FindCascadedFrameFromObject(lost).origin.x));
}

TEST_F(DesktopGridTest, NewObjectsArePlacedByTheDropLocationMode) {
  // In a cell: into the nearest free cell at once.
  Add(P(150, 0));
  TDesktop::SetCurrentDropLocation(kDropLocationInCell);
  GridObject *object = Add(P(130, 30));
  desktop->InvokeMethod("ArrangeNewObject", static_cast<TObject *>(object));
  EXPECT_TRUE(CGPointEqualToPoint(object->GetLocation(), P(252, 2)));
  EXPECT_FALSE(object->IsHidden());

  // At the mouse, then snapped when the desktop snaps to the grid.
  TDesktop::SetCurrentDropLocation(kDropLocationAtMouse);
  screen->MakeKey();
  screen->SetCursorLocation(P(300, 250));
  GridObject *atMouse = Add(P(0, 0));
  desktop->ArrangeNewObject(atMouse);
  EXPECT_TRUE(CGPointEqualToPoint(atMouse->GetLocation(), P(252, 202)));
  desktop->SetSnapToGrid(true);
  screen->SetCursorLocation(P(180, 250));
  GridObject *snapped = Add(P(0, 0));
  desktop->ArrangeNewObject(snapped);
  Advance(1);
  EXPECT_TRUE(CGPointEqualToPoint(snapped->GetLocation(), P(152, 202)));
}

TEST_F(DesktopGridTest, SortingFillsCellsFromTheTopLeftAndLeavesTheSurplus) {
  // Cells from (0, 0) on a 250 by 200 canvas: (0, 0), (100, 0), (0, 100),
  // (100, 100). An object that is not arranged sits in (100, 0).
  screen->SetDestRect(CGRectMake(0, 0, 250, 200));
  GridObject *fixed = Add(P(100, 0));
  fixed->sortable = false;
  GridObject *e = Add(P(500, 500), CGSizeMake(96, 96), CFSTR("e"));
  GridObject *d = Add(P(600, 500), CGSizeMake(96, 96), CFSTR("d"));
  GridObject *capitalC = Add(P(700, 500), CGSizeMake(96, 96), CFSTR("C"));
  GridObject *b = Add(P(800, 500), CGSizeMake(96, 96), CFSTR("b"));
  GridObject *a = Add(P(900, 500), CGSizeMake(96, 96), CFSTR("a"));
  desktop->SortBy(kSortByName, false);
  // Exact comparison: capitals first.
  EXPECT_TRUE(CGPointEqualToPoint(capitalC->GetLocation(), P(0, 0)));
  EXPECT_TRUE(CGPointEqualToPoint(fixed->GetLocation(), P(100, 0)));
  EXPECT_TRUE(CGPointEqualToPoint(a->GetLocation(), P(0, 100)));
  EXPECT_TRUE(CGPointEqualToPoint(b->GetLocation(), P(100, 100)));
  EXPECT_TRUE(CGPointEqualToPoint(d->GetLocation(), P(600, 500))) << "no cell left: stays";
  EXPECT_TRUE(CGPointEqualToPoint(e->GetLocation(), P(500, 500)));

  // An unknown order keeps table order; an empty canvas moves nothing.
  desktop->SortBy(99, false);
  EXPECT_TRUE(CGPointEqualToPoint(e->GetLocation(), P(0, 0)));
  EXPECT_TRUE(CGPointEqualToPoint(d->GetLocation(), P(0, 100)));
  screen->SetDestRect(CGRectZero);
  desktop->SortBy(kSortByName, false);
  EXPECT_TRUE(CGPointEqualToPoint(e->GetLocation(), P(0, 0)));
}

TEST_F(DesktopGridTest, FileOrdersPutOtherObjectsLastInTheirOwnOrder) {
  const std::string folder = testsupport::MakeScratchFolder("grid");
  screen->SetDestRect(CGRectMake(0, 0, 1000, 100));
  // Table order: a plain object, the 30-byte file, another plain object, the
  // 10-byte file, the 20-byte file.
  GridObject *first = Add(P(0, 500), CGSizeMake(96, 96), CFSTR("first"));
  std::vector<TFileSystemObject *> files;
  auto makeFile = [&](const std::string &name, size_t bytes) {
    std::ofstream(folder + "/" + name) << std::string(bytes, 'x');
    TFileSystemObject *file = TFileSystemObject::FileWithPath(Path(folder + "/" + name), screen, false);
    EXPECT_NE(file, nullptr);
    file->Retain();
    objects.push_back(file);
    return file;
  };
  TFileSystemObject *large = makeFile("large.txt", 30);
  GridObject *second = Add(P(100, 500), CGSizeMake(96, 96), CFSTR("second"));
  TFileSystemObject *small = makeFile("small.txt", 10);
  TFileSystemObject *middle = makeFile("middle.txt", 20);
  for (int32_t order : {kSortBySize, kSortByKind}) {
    desktop->SortBy(order, false);
    std::vector<CGFloat> xs;
    for (TDesktopObject *object : std::vector<TDesktopObject *>{small, middle, large, first, second})
      xs.push_back(object->GetLocation().x);
    if (order == kSortBySize) {
      EXPECT_EQ(xs, (std::vector<CGFloat>{0, 100, 200, 300, 400}));
    } else {
      // One kind for all files: they keep their table order, the others follow.
      EXPECT_EQ(large->GetLocation().x, 0);
      EXPECT_EQ(small->GetLocation().x, 100);
      EXPECT_EQ(middle->GetLocation().x, 200);
      EXPECT_EQ(first->GetLocation().x, 300);
      EXPECT_EQ(second->GetLocation().x, 400);
    }
  }
  // In either argument order a plain object comes after a file.
  EXPECT_EQ(TDesktopTestAccess::CompareObjects(kSortByDateModified, first, small), kCFCompareGreaterThan);
  EXPECT_EQ(TDesktopTestAccess::CompareObjects(kSortByDateModified, small, first), kCFCompareLessThan);
  EXPECT_EQ(TDesktopTestAccess::CompareObjects(kSortByDateCreated, first, second), kCFCompareEqualTo);
}

}  // namespace
