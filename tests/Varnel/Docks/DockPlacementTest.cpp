// Where new docks go on a canvas of 800 by 600 points: each on a stretch of
// its edge that no other dock takes, nearest the middle; on another edge once
// its own has no room; apart after a group breaks up; and in the middle of
// the free part of a new edge when the user moves one there. A dock that
// grows keeps its place while the others at its edge make way.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SCLayer.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "VarnelTestSupport.h"
#include "Docks/UDock.h"
#include "DockSupport/UWorkspace.h"
#include "DockTestAccess.h"
#include "WorkspaceFixture.h"

using namespace workspacetest;

namespace {

const char *EdgeName(int32_t edge) {
  static const char *const names[] = {"left", "right", "top", "bottom"};
  return edge >= 0 && edge < 4 ? names[edge] : "?";
}

class DockPlacementTest : public WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    testsupport::WriteFile(archive, ArchiveXML({WorkspaceText("Home")}));
    MakeScreen();
  }

  // Starts again on a fresh canvas, new docks going to the edge (of the
  // size, when one is given: 0 to 3 for 16 to 128 points).
  void Fresh(int32_t edge, int size = -1) {
    TearDown();
    WorkspaceFixture::SetUp();
    TScreen::Preferences()->SetIntegerValue("defaultDockEdge", edge);
    if (size >= 0) TScreen::Preferences()->SetIntegerValue("defaultDockSize", size);
    testsupport::WriteFile(archive, ArchiveXML({WorkspaceText("Home")}));
    MakeScreen();
  }

  // A new dock, as the status menu's "Add Dock" makes one.
  TDock *AddDock() {
    TDock *dock = TDock::EmptyDock(false);
    EXPECT_NE(dock, nullptr);
    if (!dock) return nullptr;
    Workspace(0)->AppendDock(dock);
    dock->Release();
    return dock;
  }

  std::vector<TDock *> Docks() {
    std::vector<TDock *> docks;
    TArray *table = screen->GetMainLayer()->GetTable();
    for (CFIndex i = 0; i < table->Count(); ++i)
      if (auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(table->GetValue(i)))) docks.push_back(dock);
    return docks;
  }

  // Every two docks at one edge stand apart, and each inside the canvas
  // along its edge.
  void ExpectApart() {
    const std::vector<TDock *> docks = Docks();
    for (size_t i = 0; i < docks.size(); ++i) {
      const CGRect a = docks[i]->GetFrame();
      const bool vertical = docks[i]->IsVertical();
      EXPECT_GE(vertical ? CGRectGetMinY(a) : CGRectGetMinX(a), 0) << Describe(docks[i]);
      EXPECT_LE(vertical ? CGRectGetMaxY(a) : CGRectGetMaxX(a), vertical ? 600 : 800) << Describe(docks[i]);
      for (size_t j = 0; j < i; ++j) {
        if (docks[j]->GetOrientation() != docks[i]->GetOrientation()) continue;
        const CGRect b = docks[j]->GetFrame();
        const bool overlap = vertical ? CGRectGetMinY(a) < CGRectGetMaxY(b) && CGRectGetMinY(b) < CGRectGetMaxY(a)
                                      : CGRectGetMinX(a) < CGRectGetMaxX(b) && CGRectGetMinX(b) < CGRectGetMaxX(a);
        EXPECT_FALSE(overlap) << Describe(docks[i]) << " over " << Describe(docks[j]);
      }
    }
  }

  static void Fill(TDock *dock, int count) {
    for (int i = 0; i < count; ++i) {
      auto *item = TSpriteView::CreateFor<varneltest::TestDockItem>(dock);
      dock->AppendItem(item);
      item->Release();
    }
  }

  static double Length(TDock *dock) {
    return dock->IsVertical() ? dock->GetFrame().size.height : dock->GetFrame().size.width;
  }

  // Docks titled "Dock 0", "Dock 1", ... of as many items each on the bottom
  // edge of a display of the size, spread along it as the user put them,
  // laid out together as at a start.
  std::vector<TDock *> DocksAtTheBottom(int count, int items, CGSize size) {
    Fresh(kDockOrientationBottom, 1);
    view->setFrame(NSMakeRect(0, 0, size.width, size.height));
    std::vector<TDock *> docks;
    chosen.clear();
    TDock::PlacementBatch batch(screen->GetMainLayer());
    for (int i = 0; i < count; ++i) {
      TDock *dock = AddDock();
      if (!dock) break;
      dock->SetTitle(NSString::stringWithUTF8String(("Dock " + std::to_string(i)).c_str())->cf());
      dock->SetOrientation(kDockOrientationBottom);
      Fill(dock, items);
      chosen.push_back(int32_t(size.width * (i + 1) / (count + 1)));
      dock->SetPosition(chosen.back());
      dock->Reposition();
      docks.push_back(dock);
    }
    return docks;
  }

  // What the user sees of a dock: its tab while folded, else its body.
  static CGRect Seen(TDock *dock) {
    return dock->ConvertRectToCanvas(dock->IsCollapsed() ? dock->GetTitleFrame() : dock->GetBackgroundFrame());
  }

  // Each dock shows inside the display, open with every item inside it or
  // folded to its tab, covering no other dock (at its edge, nor in a corner
  // at another); one that stands elsewhere than at the bottom, or folded,
  // is named in a warning.
  static void ExpectEachSeen(const std::vector<TDock *> &docks, CGSize size, const std::string &warnings) {
    const CGRect display = CGRectMake(0, 0, size.width, size.height);
    for (TDock *dock : docks) {
      const CGRect shown = Seen(dock);
      EXPECT_TRUE(CGRectContainsRect(display, CGRectIntegral(shown))) << Title(dock) << ": " << Describe(dock);
      for (CFIndex i = 0; dock->IsExpanded() && i < dock->GetItems()->Count(); ++i) {
        auto *item = static_cast<TDockItemProtocol *>(dock->GetItems()->GetObjectValue(i));
        ASSERT_TRUE(CGRectContainsRect(display, CGRectIntegral(item->GetCanvasFrame())))
            << Title(dock) << "'s item " << i << " out of sight: " << Describe(dock);
      }
      for (TDock *other : docks) {
        if (other == dock) continue;
        EXPECT_FALSE(CGRectIntersectsRect(shown, Seen(other)))
            << Title(dock) << " and " << Title(other) << ": " << Describe(dock) << ", " << Describe(other);
      }
      if (dock->GetOrientation() != kDockOrientationBottom || dock->IsCollapsed()) {
        EXPECT_NE(warnings.find("Warning: the dock \"" + Title(dock) + "\""), std::string::npos)
            << Title(dock) << " moved or folded without a word: " << Describe(dock);
      }
    }
  }

  // The archive holds every dock open at the bottom, at the place chosen.
  void ExpectTheUsersPlacesKept(const std::vector<TDock *> &docks) {
    for (size_t i = 0; i < docks.size() && i < chosen.size(); ++i) {
      TArchiver *archive = docks[i]->CopyArchive();
      EXPECT_EQ(archive->GetIntegerValue("orientation"), kDockOrientationBottom) << Title(docks[i]);
      EXPECT_FALSE(archive->GetBooleanValue("collapsed")) << Title(docks[i]);
      archive->Release();
      auto *record = static_cast<TDockConfiguration *>(TDockTestAccess::GetConfigurations(docks[i])->GetObjectValue(0));
      EXPECT_EQ(record->GetPosition(), chosen[i]) << Title(docks[i]);
    }
  }

  static std::string Title(TDock *dock) { return NSString::fromCF(dock->GetTitle())->UTF8String(); }

  std::vector<int32_t> chosen;  // the places DocksAtTheBottom gave

  static std::string Describe(TDock *dock) {
    const CGRect f = dock->GetFrame();
    return std::string(EdgeName(dock->GetOrientation())) + " dock at " + std::to_string(int(f.origin.x)) + "," +
           std::to_string(int(f.origin.y)) + " " + std::to_string(int(f.size.width)) + "x" +
           std::to_string(int(f.size.height));
  }
};

// The first dock stands in the middle of the default edge; new docks come
// beside it there, nearest the middle, until the edge is full, then on the
// other edges, never over one another.
TEST_F(DockPlacementTest, NewDocksTakeFreePlacesOfTheirEdgeThenOfOthers) {
  struct Case {
    int32_t edge;
    int count;
  };
  const Case cases[] = {{kDockOrientationBottom, 1}, {kDockOrientationBottom, 2}, {kDockOrientationTop, 3},
                        {kDockOrientationLeft, 2},   {kDockOrientationRight, 4}, {kDockOrientationBottom, 14}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(EdgeName(c.edge)) + " x" + std::to_string(c.count));
    Fresh(c.edge);
    TDock *first = AddDock();
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->IsVertical() ? CGRectGetMidY(first->GetFrame()) : CGRectGetMidX(first->GetFrame()),
                first->IsVertical() ? 300 : 400, 1)
        << "the first dock stands in the middle of its edge";
    std::vector<TDock *> added;
    for (int i = 0; i < c.count; ++i) added.push_back(AddDock());
    ExpectApart();
    // The first new one stays on the edge chosen, beside the one there.
    ASSERT_FALSE(added.empty());
    EXPECT_EQ(added.front()->GetOrientation(), c.edge);
    // Fourteen empty docks fill the bottom edge and go on at the others.
    if (c.count == 14) {
      EXPECT_TRUE(std::any_of(added.begin(), added.end(), [&](TDock *d) { return d->GetOrientation() != c.edge; }));
    }
  }
}

// A group at the bottom breaks up: the first dock keeps its place, and the
// one that stood on its own tab beside it moves to where it covers no dock.
TEST_F(DockPlacementTest, UngroupedDocksStandApart) {
  TScreen::Preferences()->SetIntegerValue("defaultDockEdge", kDockOrientationBottom);
  TDock *first = AddDock();
  TDock *second = AddDock();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (TDock *dock : {first, second}) {
    dock->SetCollapsed(true, false);
    dock->Reposition();
  }
  first->Group(second, 1, nullptr);
  ASSERT_TRUE(first->IsGroup());
  const int32_t kept = first->GetPosition();
  first->Ungroup();
  for (TDock *dock : {first, second}) {
    dock->SetCollapsed(false, false);
    dock->Reposition();
  }
  EXPECT_EQ(first->GetPosition(), kept);
  ExpectApart();
}

// A dock moved to another edge stands in the middle of that edge's free
// part, not at the offset it had along the old one.
TEST_F(DockPlacementTest, ADockMovedToAnotherEdgeLeavesItsOldOffset) {
  TDock *dock = AddDock();
  ASSERT_NE(dock, nullptr);
  dock->SetOrientation(kDockOrientationBottom);
  dock->SetPosition(700);
  dock->Reposition();
  dock->MoveToEdge(kDockOrientationLeft);
  EXPECT_EQ(dock->GetOrientation(), kDockOrientationLeft);
  EXPECT_NEAR(CGRectGetMidY(dock->GetFrame()), 300, 1);
  // With another dock in the middle of the right edge, it goes beside it.
  TDock *other = AddDock();
  ASSERT_NE(other, nullptr);
  other->MoveToEdge(kDockOrientationRight);
  dock->MoveToEdge(kDockOrientationRight);
  ExpectApart();
  EXPECT_LT(std::abs(CGRectGetMidY(dock->GetFrame()) - 300), 200);
}

// A dock dragged by its body along the edge and let go over another dock
// there stands beside it instead, on the side it was let go, as near as it
// fits; so over a hidden dock's tab, where the hidden dock comes out. Let go
// clear of every dock, it stays where it was let go.
TEST_F(DockPlacementTest, ADockLetGoOverAnotherStandsBesideIt) {
  TScreen::Preferences()->SetBooleanValue("snapToGrid", false);
  TScreen::Preferences()->SetIntegerValue("defaultDockEdge", kDockOrientationRight);
  const struct {
    const char *what;
    bool otherHides;  // the other dock hides at the edge, showing its tab
    double by;        // how far the dragged dock goes down the edge
    bool staysWhereLetGo;
  } cases[] = {{"onto a dock below", false, 60, false},
               {"onto a hidden dock's tab below", true, 60, false},
               {"clear of every dock", false, -40, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(kDockOrientationRight);
    TScreen::Preferences()->SetBooleanValue("snapToGrid", false);
    TDock *other = AddDock();
    TDock *moved = AddDock();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(moved, nullptr);
    for (int i = 0; i < 4; ++i) {
      auto *item = TSpriteView::CreateFor<varneltest::TestDockItem>(other);
      other->AppendItem(item);
      item->Release();
    }
    // The other dock in the middle of the edge, the moved one above it.
    other->Center();
    other->Reposition();
    other->CenterTitle();
    moved->SetPosition(int32_t(CGRectGetMinY(other->GetFrame()) - 80));
    moved->Reposition();
    if (c.otherHides) {
      other->SetAutoHiding(true);
      other->SetPrefersTab(true);
      other->SetCollapsed(true, false);
      other->Reposition();
    }
    ExpectApart();
    const double start = CGRectGetMidY(moved->GetFrame());
    int32_t status = kSpriteEventNotHandled;
    for (int step = 0; step < 10; ++step) moved->Move(CGPointMake(0, c.by / 10));
    const double letGo = CGRectGetMidY(moved->GetFrame());
    ASSERT_NEAR(letGo, start + c.by, 1);
    moved->HandleMouseUp(moved->GetLocation(), status);
    EXPECT_FALSE(moved->IsMoving());
    ExpectApart();
    if (c.staysWhereLetGo) {
      EXPECT_NEAR(CGRectGetMidY(moved->GetFrame()), letGo, 1);
    } else {
      EXPECT_LT(CGRectGetMaxY(moved->GetFrame()), CGRectGetMinY(other->GetFrame()))
          << "beside it on the side it came from";
    }
    EXPECT_TRUE(other->IsAutoHiding() == c.otherHides && !other->IsGroup() && !moved->IsGroup()) << "no group";
  }
}

// The display takes a size on which the docks at an edge, each at its own
// place along it, would stand over one another: they move apart.
TEST_F(DockPlacementTest, DocksStandApartOnADisplayOfAnotherSize) {
  TScreen::Preferences()->SetIntegerValue("defaultDockEdge", kDockOrientationRight);
  TDock *upper = AddDock();
  TDock *lower = AddDock();
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  for (TDock *dock : {upper, lower})
    for (int i = 0; i < 3; ++i) {
      auto *item = TSpriteView::CreateFor<varneltest::TestDockItem>(dock);
      dock->AppendItem(item);
      item->Release();
    }
  upper->SetPosition(330);
  lower->SetPosition(500);
  for (TDock *dock : {upper, lower}) dock->Reposition();
  ExpectApart();
  // The lower dock, held inside the smaller canvas, comes up over the upper one.
  view->setFrame(NSMakeRect(0, 0, 700, 400));
  for (TDock *dock : Docks()) {
    const CGRect f = dock->GetFrame();
    EXPECT_LE(CGRectGetMaxY(f), 400) << Describe(dock);
  }
  ExpectApart();
  view->setFrame(NSMakeRect(0, 0, 800, 600));
  ExpectApart();
}

// Three docks 18 points apart down the right edge; the middle one grows by
// whatever makes it longer. It keeps its middle, and the two beside it make
// way, each just clear of it. Where the one it grows over has no room
// elsewhere (a long dock at the end of the edge), it moves itself.
TEST_F(DockPlacementTest, ADockThatGrowsKeepsItsPlaceAndTheOthersMakeWay) {
  const struct {
    const char *what;
    std::function<void(TDock *)> grow;
  } cases[] = {
      {"items added",
       [](TDock *dock) {
         for (int i = 0; i < 2; ++i) {
           auto *item = TSpriteView::CreateFor<varneltest::TestDockItem>(dock);
           dock->AppendItem(item);
           item->Release();
         }
         dock->Reposition();
       }},
      {"a larger item size",
       [](TDock *dock) {
         dock->SetItemSize(64);
         dock->Reposition();
       }},
      {"a title longer than its items",
       [](TDock *dock) {
         dock->SetTitle(CFSTR("A title longer than the dock's three items"));
         dock->Reposition();
       }},
  };
  auto length = [](TDock *dock) { return dock->GetFrame().size.height; };
  auto fill = [](TDock *dock, int count) {
    for (int i = 0; i < count; ++i) {
      auto *item = TSpriteView::CreateFor<varneltest::TestDockItem>(dock);
      dock->AppendItem(item);
      item->Release();
    }
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(kDockOrientationRight, 1);
    TDock *upper = AddDock(), *middle = AddDock(), *lower = AddDock();
    ASSERT_TRUE(upper && middle && lower);
    fill(upper, 1), fill(middle, 3), fill(lower, 1);
    middle->SetPosition(300);
    middle->Reposition();
    upper->SetPosition(int32_t(300 - length(middle) / 2 - 18 - length(upper) / 2));
    lower->SetPosition(int32_t(300 + length(middle) / 2 + 18 + length(lower) / 2));
    for (TDock *dock : {upper, lower}) dock->Reposition();
    ExpectApart();
    const double before = length(middle);

    c.grow(middle);
    EXPECT_GT(length(middle), before + 40) << Describe(middle);
    ExpectApart();
    EXPECT_NEAR(CGRectGetMidY(middle->GetFrame()), 300, 1) << "it keeps its place";
    EXPECT_NEAR(CGRectGetMaxY(upper->GetFrame()), CGRectGetMinY(middle->GetFrame()) - 8, 1) << Describe(upper);
    EXPECT_NEAR(CGRectGetMinY(lower->GetFrame()), CGRectGetMaxY(middle->GetFrame()) + 8, 1) << Describe(lower);
  }

  SCOPED_TRACE("a long dock at the top of the edge");
  Fresh(kDockOrientationRight, 1);
  TDock *longDock = AddDock(), *grown = AddDock();
  ASSERT_TRUE(longDock && grown);
  fill(longDock, 9), fill(grown, 1);
  longDock->SetPosition(int32_t(length(longDock) / 2));
  longDock->Reposition();
  grown->SetPosition(int32_t(CGRectGetMaxY(longDock->GetFrame()) + 22 + length(grown) / 2));
  grown->Reposition();
  ExpectApart();
  const CGRect kept = longDock->GetFrame();
  ASSERT_EQ(CGRectGetMinY(kept), 0);
  ASSERT_GT(length(longDock), 300) << "room for it nowhere else";
  cases[0].grow(grown);
  ExpectApart();
  EXPECT_TRUE(CGRectEqualToRect(longDock->GetFrame(), kept)) << Describe(longDock);
  EXPECT_NEAR(CGRectGetMinY(grown->GetFrame()), CGRectGetMaxY(kept) + 8, 1) << Describe(grown);
}

// Three docks at the bottom edge, "Two" (two items) left of "Main" (three)
// and "Three" (empty) right of it; Main grows past what the edge holds for
// all three, or the edge becomes shorter. They share the edge: Two and
// Three stand at its ends as long as they are, Main between them is given
// the room left, its items smaller, and none stands over another or off the
// display. Once Main is short enough again, its items take their own size.
TEST_F(DockPlacementTest, DocksThatDoNotFitTheirEdgeTogetherShareIt) {
  const struct {
    const char *what;
    std::function<void(TDock *)> grow;
  } cases[] = {
      {"fifteen items dropped at once", [](TDock *main) {
         Fill(main, 15);
         main->Reposition();
       }},
      {"the largest item size", [](TDock *main) {
         Fill(main, 4);
         main->SetItemSize(128);
         main->Reposition();
       }},
      {"a smaller display", [this](TDock *main) {
         Fill(main, 4);
         main->Reposition();
         view->setFrame(NSMakeRect(0, 0, 500, 400));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(kDockOrientationBottom, 2);
    TDock *main = AddDock(), *two = AddDock(), *three = AddDock();
    ASSERT_TRUE(main && two && three);
    Fill(main, 3), Fill(two, 2);
    main->SetPosition(400);
    main->Reposition();
    two->SetPosition(int32_t(CGRectGetMinX(main->GetFrame()) - 100));
    three->SetPosition(int32_t(CGRectGetMaxX(main->GetFrame()) + 60));
    for (TDock *dock : {two, three}) dock->Reposition();
    ExpectApart();
    const double twoLength = Length(two), threeLength = Length(three);

    c.grow(main);
    const double edge = view->frame().size.width;
    ExpectApart();
    EXPECT_LT(main->GetScaledItemSize(), main->GetItemSize()) << "Main's items are smaller: " << Describe(main);
    EXPECT_EQ(Length(two), twoLength) << Describe(two);
    EXPECT_EQ(Length(three), threeLength) << Describe(three);
    EXPECT_EQ(CGRectGetMinX(two->GetFrame()), 0) << Describe(two);
    EXPECT_EQ(CGRectGetMaxX(three->GetFrame()), edge) << Describe(three);
    EXPECT_NEAR(CGRectGetMinX(main->GetFrame()), CGRectGetMaxX(two->GetFrame()) + 8, 1) << Describe(main);
    EXPECT_NEAR(CGRectGetMaxX(main->GetFrame()), CGRectGetMinX(three->GetFrame()) - 8, 1) << Describe(main);

    // Laid out again from where they stand (a restart), they stay so.
    const CGRect kept = main->GetFrame();
    TDock::KeepDocksApart(screen->GetMainLayer());
    EXPECT_TRUE(CGRectEqualToRect(main->GetFrame(), kept)) << Describe(main);

    // Items taken out until it fits: Main's items take their own size again.
    while (main->GetItems()->Count() > 2)
      main->RemoveItem(static_cast<TDockItemProtocol *>(main->GetItems()->GetObjectValue(0)));
    main->SetItemSize(64);
    main->Reposition();
    ExpectApart();
    EXPECT_EQ(main->GetScaledItemSize(), 64) << Describe(main);
  }
}

// Where the docks at an edge do not fit it even with their items at the
// smallest, the shortest of those that did not change goes to another edge
// with room; the one that grew stays.
TEST_F(DockPlacementTest, ADockWithNoRoomLeftAtItsEdgeGoesToAnother) {
  TScreen::Preferences()->SetIntegerValue("defaultDockEdge", kDockOrientationBottom);
  TScreen::Preferences()->SetIntegerValue("defaultDockSize", 2);
  TDock *main = AddDock(), *two = AddDock();
  ASSERT_TRUE(main && two);
  Fill(two, 4);
  two->Reposition();
  // 40 items of at least 12 points and their margins take 734 of 800 points.
  Fill(main, 40);
  main->Reposition();
  EXPECT_EQ(main->GetOrientation(), kDockOrientationBottom);
  EXPECT_NE(two->GetOrientation(), kDockOrientationBottom) << Describe(two);
  ExpectApart();
}

// A dock held still (the user drags a new item from its settings) keeps its
// place when the dock beside it grows into it: the others make way around it.
TEST_F(DockPlacementTest, AHeldDockStaysWhenTheDockBesideItGrows) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held still" : "not held");
    Fresh(kDockOrientationBottom, 1);
    TDock *main = AddDock(), *two = AddDock();
    ASSERT_TRUE(main && two);
    Fill(main, 3), Fill(two, 2);
    main->SetPosition(400);
    main->Reposition();
    two->SetPosition(int32_t(CGRectGetMinX(main->GetFrame()) - 60));
    two->Reposition();
    ExpectApart();
    const CGRect before = two->GetFrame();
    {
      std::optional<TDock::HoldStill> still;
      if (held) still.emplace(two);
      Fill(main, 3);
      main->Reposition();
    }
    ExpectApart();
    EXPECT_EQ(CGRectEqualToRect(two->GetFrame(), before), held) << Describe(two);
  }
}

// Docks of many items on the bottom edge of a display, each where the user
// put it, more than the edge holds side by side (laid out as at a start);
// then the display takes smaller sizes and its first one again. At every
// size no dock covers another at its edge and each shows: whole (its items
// inside the display) at its edge or at another with room, or, where no
// edge has room for it, folded to its tab, which no other dock covers. Each
// dock that moved or folded is named in a warning, and the archive keeps
// the edge, the place and the open state the user chose for every dock.
TEST_F(DockPlacementTest, DocksThatFindNoRoomGoElsewhereOrFoldAndCoverNone) {
  const CGSize sizes[] = {{1280, 800}, {1024, 700}, {640, 480}, {1280, 800}};
  struct Case {
    int docks, items;
  };
  const Case cases[] = {{5, 40}, {6, 40}, {12, 40}, {5, 12}, {6, 12}, {12, 12}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.docks) + " docks of " + std::to_string(c.items) + " items");
    StdoutCapture out;
    const std::vector<TDock *> docks = DocksAtTheBottom(c.docks, c.items, sizes[0]);
    for (const CGSize &size : sizes) {
      SCOPED_TRACE("at " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
      view->setFrame(NSMakeRect(0, 0, size.width, size.height));
      ExpectEachSeen(docks, size, out.SoFar());
      ExpectTheUsersPlacesKept(docks);
    }
  }
}

// Six docks of 40 items at the bottom of a 1280x800 display: two stand
// folded there. The user opens one of them: it takes its room at the edge,
// an open dock there folds in its stead, with a warning, and none covers
// another; a later placement leaves it open. Folded by the user again, it
// stays folded (its record says so) and no longer keeps its room.
TEST_F(DockPlacementTest, AFoldedDockTheUserOpensTakesItsRoom) {
  const CGSize size = CGSizeMake(1280, 800);
  StdoutCapture out;
  const std::vector<TDock *> docks = DocksAtTheBottom(6, 40, size);
  auto at = [&](bool folded) {
    std::vector<TDock *> found;
    for (TDock *dock : docks)
      if (dock->GetOrientation() == kDockOrientationBottom && dock->IsCollapsed() == folded) found.push_back(dock);
    return found;
  };
  ASSERT_EQ(at(false).size(), 1u);
  ASSERT_FALSE(at(true).empty());
  TDock *opened = at(true).front(), *open = at(false).front();
  const size_t before = out.SoFar().size();

  opened->SetCollapsed(false, false);
  EXPECT_TRUE(opened->IsExpanded()) << Describe(opened);
  EXPECT_EQ(opened->GetOrientation(), kDockOrientationBottom);
  EXPECT_TRUE(open->IsCollapsed()) << "the open dock beside it folds: " << Describe(open);
  EXPECT_NE(out.SoFar().find("Warning: the dock \"" + Title(open) + "\" finds room at no edge", before),
            std::string::npos);
  ExpectEachSeen(docks, size, out.SoFar());
  TDock::KeepDocksApart(screen->GetMainLayer());
  EXPECT_TRUE(opened->IsExpanded()) << Describe(opened);
  ExpectEachSeen(docks, size, out.SoFar());
  TArchiver *archive = opened->CopyArchive();
  EXPECT_FALSE(archive->GetBooleanValue("collapsed"));
  archive->Release();

  opened->SetCollapsed(true, false);
  TDock::KeepDocksApart(screen->GetMainLayer());
  EXPECT_TRUE(opened->IsCollapsed());
  archive = opened->CopyArchive();
  EXPECT_TRUE(archive->GetBooleanValue("collapsed")) << "folded by the user";
  archive->Release();
  ExpectEachSeen(docks, size, out.SoFar());
}

}  // namespace
