// Collapsing docks to their tabs and expanding them, on the virtual clock:
// the slide's start and end, a slide cut short, the tab's opacity, one
// expanded auto-hiding dock at a time, the overlay's slide, dragging a tab
// along its edge, and auto-hiding after the delay.

#include <AppKit/NSMenu.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <AppKit/NSPopover.h>

#include <cmath>
#include <vector>

#include "DockFixture.h"
#include "App/Globals.h"
#include "Docks/DockTestAccess.h"
#include "TPreferencesUnit.h"
#include "TTimerUnit.h"
#include "Docks/UDockCollapse.h"
#include "Items/UDockItem.h"
#include "DockSupport/UScreen.h"

namespace {

using docktest::ExpectRect;

// Counts the expansion notifications and checks that they name the dock.
class ExpansionListener : public TResponder {
  TOBJECT_CLASS(ExpansionListener, TResponder)
 public:
  // The base class is initialized before the observers are registered. The two names must match
  // those the dock posts, or the counts stay at 0.
  void Initialize() override {
    inherited::Initialize();
    ObserveNotification(ShortString("TDock.dockWillExpand"), TMethod(&ExpansionListener::Will));
    ObserveNotification(ShortString("TDock.dockExpanded"), TMethod(&ExpansionListener::Did));
  }
  void Will(TNotification *notification) { will += Names(notification); }
  void Did(TNotification *notification) { did += Names(notification); }
  // A notification without a dock counts as 0, so a test that expects 1 fails both when nothing
  // was sent and when the dock was left out.
  static int Names(TNotification *notification) {
    return notification && notification->GetPointerValue("dock") ? 1 : 0;
  }
  int will = 0, did = 0;
};
TOBJECT_IMPLEMENT(ExpansionListener)

class DockCollapseTest : public docktest::DockTest {
 protected:
  // Fixes every preference the slides depend on, so the results do not hang on defaults. The tests
  // count on a delay of 0.3 seconds and, unless they set coreAnimation themselves, on slides that
  // run frame by frame.
  void SetUp() override {
    DockTest::SetUp();
    Set("coreAnimation", false);
    Set("disableDockAnimations", false);
    Set("snapToGrid", false);
    Set("mouseHoverAutoHide", true);
    // 0.75 has an exact float value, so the tests can compare it with the double opacity without a
    // tolerance; 0.3 has none, and the tests step clearly to either side of it.
    prefs()->SetFloatValue("tabOpacity", 0.75f);
    prefs()->SetFloatValue("autoHideDelay", 0.3f);
    canvas->MakeKey();
  }
  // Removes the same six keys that SetUp wrote. The shared animation is released only after the
  // base teardown, and its pointer is cleared so the next test does not meet a released object.
  void TearDown() override {
    for (const char *key : {"coreAnimation", "disableDockAnimations", "snapToGrid", "mouseHoverAutoHide",
                            "tabOpacity", "autoHideDelay"})
      prefs()->RemoveValue(key);
    pass();
    DockTest::TearDown();
    if (Globals::SpriteAnimation) {
      Globals::SpriteAnimation->release();
      Globals::SpriteAnimation = nullptr;
    }
    pass();
  }
  static TPreferenceHandler *prefs() { return TScreen::Preferences(); }
  static void Set(const char *key, bool value) { prefs()->SetBooleanValue(key, value); }
  // One pass of the main run loop, which fires the timers that are due and does not wait for later
  // ones.
  static void pass() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }
  // Moves the virtual clock in frames of 1/60 second and runs the loop after each, as a slide
  // needs its steps in between. Times round up to whole frames: 0.07 becomes 5 frames, about 0.083
  // seconds. The small tolerance absorbs the rounding of the sum, so 0.25 gives 15 frames and not
  // 16.
  static void advance(CFTimeInterval seconds) {
    for (CFTimeInterval done = 0; done + 1e-9 < seconds; done += 1.0 / 60) {
      CFClockAdvance(1.0 / 60);
      pass();
    }
  }
  // The pointer at a canvas point, for reads outside the event stream and
  // for the canvas's own location.
  void PointAt(CGPoint p) {
    // The host counts y from the bottom and the canvas from the top of a view 600 high, so canvas
    // y 100 is host y 500. Both places must be set, or the two ways of reading the pointer would
    // disagree.
    host.pointer = CGPointMake(p.x, 600 - p.y);
    canvas->CursorState().location = p;
  }
  static CGPoint Middle(CGRect r) { return CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r)); }
  // The title frame is in the dock's own coordinates and is converted to compare it with the
  // pointer. The result moves with the dock, so read it again after a collapse or a move.
  static CGRect Tab(TDock *dock) { return dock->ConvertRectToCanvas(dock->GetTitleFrame()); }
  static CGRect Body(TDock *dock) { return dock->ConvertRectToCanvas(dock->GetBackgroundFrame()); }
};

// ---- The slide -------------------------------------------------------------------------------------------

TEST_F(DockCollapseTest, ACollapseSlidesToTheTabPlaceAndFadesTheTabIn) {
  TDock *dock = MakeDock(kDockOrientationLeft, 3);
  // Asking for the collapsed place does not move the dock, so both ends of the slide are known
  // before it starts.
  const CGPoint open = dock->GetLocation(), closed = dock->FindScreenPosition(true);
  ASSERT_LT(closed.x, open.x);
  EXPECT_EQ(dock->GetTabOpacity(), 0);
  dock->SetCollapsed(true, true);
  EXPECT_TRUE(dock->IsExpanded()) << "the state changes at the end of the slide";
  // Five frames, about 0.083 seconds, land inside the slide, where place and opacity must lie
  // strictly between their end values. The 12 frames further down bring the total to about 0.283
  // seconds, past its end.
  advance(0.07);
  EXPECT_TRUE(dock->IsExpanded());
  EXPECT_LT(dock->GetLocation().x, open.x);
  EXPECT_GT(dock->GetLocation().x, closed.x);
  EXPECT_GT(dock->GetTabOpacity(), 0);
  EXPECT_LT(dock->GetTabOpacity(), 0.75);
  advance(0.2);
  EXPECT_TRUE(dock->IsCollapsed());
  EXPECT_FALSE(dock->IsAnimating());
  EXPECT_EQ(dock->GetLocation().x, closed.x);
  EXPECT_DOUBLE_EQ(dock->GetTabOpacity(), 0.75) << "the preference's opacity once collapsed";
  ExpectRect(dock->GetDisplayFrame(), Tab(dock), "a collapsed dock shows its tab");
}

TEST_F(DockCollapseTest, AnExpansionSlidesOutAndTellsTheOtherDocks) {
  TDock *dock = MakeDock(kDockOrientationBottom, 2);
  // Collapsed before the listener exists, without a slide, so the counts start with the expansion
  // alone.
  dock->SetCollapsed(true, false);
  ExpansionListener *listener = TObject::CreateInstance<ExpansionListener>();
  // References, not copies, so the checks below see the counts change as the notifications arrive.
  const int &willExpand = listener->will, &expanded = listener->did;

  const CGPoint open = dock->FindScreenPosition(false);
  dock->SetCollapsed(false, true);
  // The first notification goes out within the call, before any frame has run; the second comes
  // only with the end of the slide.
  EXPECT_EQ(willExpand, 1);
  EXPECT_TRUE(TDockTestAccess::IsExpanding(dock));
  EXPECT_TRUE(dock->IsCollapsed());
  advance(0.07);
  EXPECT_GT(dock->GetTabOpacity(), 0);
  EXPECT_LT(dock->GetTabOpacity(), 1);
  EXPECT_EQ(expanded, 0);
  advance(0.2);
  EXPECT_TRUE(dock->IsExpanded());
  EXPECT_FALSE(TDockTestAccess::IsExpanding(dock));
  EXPECT_EQ(dock->GetTabOpacity(), 0);
  EXPECT_EQ(dock->GetOpacity(), 1);
  EXPECT_EQ(dock->GetLocation().y, open.y);
  EXPECT_EQ(dock->GetVerticalAxis(), TDockTestAccess::kFrontAxis);
  EXPECT_EQ(expanded, 1);
  listener->Release();
}

TEST_F(DockCollapseTest, ASlideCutShortLeavesTheStateToTheSlideThatTookOver) {
  TDock *dock = MakeDock(kDockOrientationTop, 2);
  dock->SetCollapsed(true, false);
  const CGPoint closed = dock->GetLocation();
  dock->SetCollapsed(false, true);
  advance(0.07);
  // Remembered as the highest y the dock may have from here on: a collapse that began from the
  // open place would jump below this point first.
  const double midway = dock->GetLocation().y;
  ASSERT_GT(midway, closed.y);
  // Collapsing again from halfway: the expansion never ends.
  dock->SetCollapsed(true, true);
  EXPECT_FALSE(TDockTestAccess::IsExpanding(dock));
  EXPECT_TRUE(dock->IsCollapsed());
  EXPECT_LE(dock->GetLocation().y, midway) << "it goes back from where it was";
  // Long enough for a whole slide. If the end of the abandoned expansion still ran, it would leave
  // the dock expanded, and the next check would show it.
  advance(0.3);
  EXPECT_TRUE(dock->IsCollapsed());
  EXPECT_EQ(dock->GetLocation().y, closed.y);
  EXPECT_DOUBLE_EQ(dock->GetTabOpacity(), 0.75);
  EXPECT_FALSE(dock->IsAnimating());
}

// The clock is not advanced anywhere in this test, so both changes have to be complete when
// SetCollapsed returns, even though it is asked to animate.
TEST_F(DockCollapseTest, WithDockAnimationsOffTheChangeTakesNoTime) {
  Set("disableDockAnimations", true);
  TDock *dock = MakeDock(kDockOrientationRight, 2);
  dock->SetCollapsed(true, true);
  EXPECT_TRUE(dock->IsCollapsed());
  EXPECT_DOUBLE_EQ(dock->GetTabOpacity(), 0.75);
  EXPECT_EQ(dock->GetLocation().x, dock->FindScreenPosition(true).x);
  dock->SetCollapsed(false, true);
  EXPECT_TRUE(dock->IsExpanded());
  EXPECT_EQ(dock->GetTabOpacity(), 0);
  EXPECT_EQ(dock->GetOpacity(), 1);
  EXPECT_FALSE(dock->IsAnimating());
}

TEST_F(DockCollapseTest, OneExpandedAutoHidingDockAtATime) {
  TDock *a = MakeDock(kDockOrientationBottom, 1, "A");
  TDock *hiding = MakeDock(kDockOrientationLeft, 1, "Hiding");
  TDock *fixed = MakeDock(kDockOrientationRight, 1, "Fixed");
  hiding->SetAutoHiding(true);
  a->SetCollapsed(true, false);
  // The pointer rests on the tab of A, away from the dock that hides. A does not auto-hide itself;
  // its expansion alone must make the other one fold.
  PointAt(Middle(Tab(a)));
  a->SetCollapsed(false, true);
  advance(0.4);
  EXPECT_TRUE(a->IsExpanded());
  EXPECT_TRUE(hiding->IsCollapsed()) << "an expanded auto-hiding dock makes way";
  EXPECT_TRUE(fixed->IsExpanded()) << "a dock that does not auto-hide stays";
}

TEST_F(DockCollapseTest, AnAutoHidingDockOpenedByAClickFoldsUpWhenThePointerIsGone) {
  for (bool pointerStays : {false, true}) {
    TDock *dock = MakeDock(kDockOrientationBottom, 2);
    dock->SetAutoHiding(true);
    dock->SetCollapsed(true, false);
    PointAt(Middle(Tab(dock)));
    dock->SetCollapsed(false, true);
    // Only the pointer moves; no exit event is sent. The dock has to look for the pointer itself
    // after expanding, or it would stay open.
    if (!pointerStays) PointAt(CGPointMake(400, 100));
    // Thirty frames cover the slide out, the 0.3 second delay and the slide back.
    advance(0.5);
    EXPECT_EQ(dock->IsExpanded(), pointerStays) << pointerStays;
    EXPECT_DOUBLE_EQ(dock->GetTabOpacity(), pointerStays ? 0 : 0.75);
  }
}

TEST_F(DockCollapseTest, ADockInAFadedOutWindowNeverExpands) {
  TDock *dock = MakeDock(kDockOrientationBottom, 1);
  dock->SetCollapsed(true, false);
  NSWindow *window = new NSWindow(NSMakeRect(0, 0, 800, 600), NSWindowStyleMaskBorderless);
  host.window = window;
  // Half opacity already counts as faded out. Both the animated and the immediate expansion must
  // be refused, and the same immediate call must work again once the alpha is back at 1.
  window->setAlphaValue(0.5);
  dock->SetCollapsed(false, true);
  dock->SetCollapsed(false, false);
  advance(0.3);
  EXPECT_TRUE(dock->IsCollapsed());
  window->setAlphaValue(1);
  dock->SetCollapsed(false, false);
  EXPECT_TRUE(dock->IsExpanded());
  // The host lets go of the window before it is released, so nothing reaches it through the host
  // afterwards.
  host.window = nullptr;
  window->release();
}

TEST_F(DockCollapseTest, TheOverlaySlidesTheDockWhileTheSpriteStandsAtItsPlace) {
  // With this preference on, the state changes within the call and only the picture takes time.
  // With it off, as SetUp leaves it, the state changes at the end of the slide.
  Set("coreAnimation", true);
  TDock *dock = MakeDock(kDockOrientationBottom, 2);
  dock->SetCollapsed(true, false);
  PointAt(Middle(Tab(dock)));
  dock->SetCollapsed(false, true);
  // The key frames take no time: the state changed, the overlay shows the move.
  EXPECT_TRUE(dock->IsExpanded());
  EXPECT_TRUE(dock->IsAnimating());
  EXPECT_TRUE(dock->IsHidden()) << "the sliding image stands in for the dock";
  // Has to stop the test here, because the next line uses the pointer.
  ASSERT_NE(Globals::SpriteAnimation, nullptr);
  EXPECT_FALSE(Globals::SpriteAnimation->isEmpty());
  advance(0.3);
  EXPECT_FALSE(dock->IsAnimating());
  EXPECT_FALSE(dock->IsHidden());
  EXPECT_TRUE(Globals::SpriteAnimation->isEmpty());
  // Out again: the tab shows at once while the image leaves past the edge.
  dock->SetCollapsed(true, true);
  EXPECT_TRUE(dock->IsCollapsed());
  EXPECT_FALSE(dock->IsHidden());
  EXPECT_DOUBLE_EQ(dock->GetTabOpacity(), 0.75);
  advance(0.3);
  EXPECT_FALSE(dock->IsAnimating());
  EXPECT_TRUE(Globals::SpriteAnimation->isEmpty());
}

TEST_F(DockCollapseTest, AClickOnTheBodyCollapsesAndOnTheTabExpands) {
  // Without items there is no icon that could take the click meant for the body.
  TDock *dock = MakeDock(kDockOrientationBottom, 0);
  int32_t status = kSpriteEventNotHandled;
  dock->HandleMouseClicked(CGPointMake(5, 40), status);
  advance(0.3);
  EXPECT_TRUE(dock->IsCollapsed());
  // The handler gets the status by reference and may have changed it, so each event starts again
  // from "not handled".
  status = kSpriteEventNotHandled;
  // The origin lies on the tab, since a rectangle includes its minimum edges. It is in the dock's
  // own coordinates, as the handler expects.
  dock->HandleMouseClicked(dock->GetTitleFrame().origin, status);
  advance(0.3);
  EXPECT_TRUE(dock->IsExpanded());
}

// A dock that records where its settings would open.
class EditedDock : public TDock {
  TOBJECT_CLASS(EditedDock, TDock)
 public:
  // Records the frame and does not call the base class, so no settings open during the test.
  void Edit(CGRect frame) override { edits.push_back(frame); }
  std::vector<CGRect> edits;
};
TOBJECT_IMPLEMENT(EditedDock)

TEST_F(DockCollapseTest, AContextualClickOnTheBodyOpensTheSettingsOnTheSideFacingTheScreen) {
  struct Case {
    int orientation;
    bool collapsed;
  } cases[] = {{kDockOrientationLeft, false}, {kDockOrientationRight, false}, {kDockOrientationTop, true},
               {kDockOrientationBottom, false}};
  for (const Case &c : cases) {
    // MakeDock returns a plain TDock, so the recording kind is set up by hand and added to the
    // fixture's list of docks.
    auto *dock = TSprite::CreateIn<EditedDock>(layer);
    docks.push_back(dock);
    dock->SetTitle(CFSTR("Dock"));
    dock->SetOrientation(c.orientation);
    dock->SetItemSize(32);
    dock->Center();
    dock->Reposition();
    if (c.collapsed) dock->SetCollapsed(true, false);
    dock->ToggleHidingAfterDelay();
    const CGRect r = c.collapsed ? Tab(dock) : Body(dock);
    // Off the middle by different amounts in x and y, so an anchor taken from the centre of the
    // frame, or with its axes swapped, would not match.
    const CGPoint p = CGPointMake(CGRectGetMidX(r) + 3, CGRectGetMidY(r) + 2);
    int32_t status = kSpriteEventNotHandled;
    dock->HandleContextualClick(dock->ConvertPointToLocal(p), status);
    ASSERT_EQ(dock->edits.size(), 1u) << c.orientation;
    // Indexed by orientation, so the entries must stay in the numeric order of the constants:
    // left, right, top, bottom. A left dock expects its right edge at the height of the pointer, a
    // bottom dock its top edge at the pointer's x.
    const CGPoint expected[] = {CGPointMake(CGRectGetMaxX(r), p.y), CGPointMake(CGRectGetMinX(r), p.y),
                                CGPointMake(p.x, CGRectGetMaxY(r)), CGPointMake(p.x, CGRectGetMinY(r))};
    ExpectRect(dock->edits[0], CGRect{expected[c.orientation], CGSizeMake(1, 1)}, "settings anchor");
  }
}

// An item that counts its openings and its menus.
class CountingItem : public TDockItem {
  TOBJECT_CLASS(CountingItem, TDockItem)
 public:
  // The comma operator counts first and then returns true, which reports the opening as done.
  bool HandleOpen() override { return ++opened, true; }
  NSMenu *AllocateContextualMenu() override {
    ++menus;
    return new NSMenu();
  }
  int opened = 0, menus = 0;
};
TOBJECT_IMPLEMENT(CountingItem)

// The bar between and around the icons is the dock's background: a click
// there folds the dock and a contextual click opens its settings, although
// the point lies in an item's bounding frame (its hover and drop area). Only
// a click on an icon opens the item.
TEST_F(DockCollapseTest, AClickOnTheBarFoldsTheDockAndOnlyAnIconOpensItsItem) {
  auto *dock = TSprite::CreateIn<EditedDock>(layer);
  docks.push_back(dock);
  dock->SetTitle(CFSTR("Dock"));
  dock->SetOrientation(kDockOrientationBottom);
  dock->SetItemSize(32);
  std::vector<CountingItem *> items;
  for (int i = 0; i < 2; ++i) {
    auto *item = TSpriteView::CreateFor<CountingItem>(dock);
    dock->AppendItem(item);
    items.push_back(item);
    // The dock holds the item by now, so the test gives up its own reference. The pointers in the
    // vector are good only as long as the dock keeps its items.
    item->Release();
  }
  dock->Center();
  dock->Reposition();
  const CGRect first = items[0]->GetFrame(), second = items[1]->GetFrame();
  // Checks the layout that the cases rely on: without a gap and a strip above the icons, the
  // points on the bar would fall on an icon.
  ASSERT_GT(CGRectGetMinX(second), CGRectGetMaxX(first)) << "the fixture theme leaves a gap between icons";
  ASSERT_GT(CGRectGetMinY(first), CGRectGetMinY(items[0]->GetBoundingFrame())) << "and a strip above them";
  struct Case {
    const char *where;
    CGPoint point;  // in the dock's coordinates
    // For the bar the value is -1, which equals neither item index, so no item may open, and being
    // negative it asks for a folded dock and one opening of the settings.
    int opens;      // the item opened, else the dock folds
  } cases[] = {
      {"the icon's middle", CGPointMake(CGRectGetMidX(first), CGRectGetMidY(first)), 0},
      {"the icon's top left corner", CGPointMake(CGRectGetMinX(first) + 0.5, CGRectGetMinY(first) + 0.5), 0},
      {"the second icon's bottom right corner", CGPointMake(CGRectGetMaxX(second) - 0.5, CGRectGetMaxY(second) - 0.5),
       1},
      {"between the icons", CGPointMake((CGRectGetMaxX(first) + CGRectGetMinX(second)) / 2, CGRectGetMidY(first)), -1},
      {"the strip above an icon", CGPointMake(CGRectGetMidX(first), CGRectGetMinY(first) - 1), -1},
      {"the strip below an icon", CGPointMake(CGRectGetMidX(second), CGRectGetMaxY(second) + 0.5), -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    // Guards the meaning of the cases: a point outside both bounding frames would fold the dock
    // anyway and say nothing about the hover area.
    ASSERT_TRUE(CGRectContainsPoint(items[0]->GetBoundingFrame(), c.point) ||
                CGRectContainsPoint(items[1]->GetBoundingFrame(), c.point))
        << "every point lies in an item's hover area";
    // The counters run on through all cases, so each case compares the difference from here and
    // not the total.
    const int opened[] = {items[0]->opened, items[1]->opened};
    int32_t status = kSpriteEventNotHandled;
    // A click is the press and the release at the same point, each starting with a fresh status;
    // the frames that follow let a folding slide finish.
    dock->HandleMouseDown(c.point, 1, status);
    status = kSpriteEventNotHandled;
    dock->HandleMouseUp(c.point, status);
    advance(0.3);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(items[i]->opened - opened[i], c.opens == i ? 1 : 0) << "item " << i;
    EXPECT_EQ(dock->IsCollapsed(), c.opens < 0);
    // Unfolded without a slide, so the contextual click meets an expanded dock at the same point
    // and the next case starts from the same state.
    if (dock->IsCollapsed()) dock->SetCollapsed(false, false);
    // A contextual click at the same point: the item's menu on its icon,
    // the dock's settings elsewhere.
    const int menus[] = {items[0]->menus, items[1]->menus};
    const size_t edits = dock->edits.size();
    status = kSpriteEventNotHandled;
    dock->HandleContextualClick(c.point, status);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(items[i]->menus - menus[i], c.opens == i ? 1 : 0) << "menu of item " << i;
    EXPECT_EQ(dock->edits.size() - edits, c.opens < 0 ? 1u : 0u);
  }
}

// ---- Dragging the tab ------------------------------------------------------------------------------------

TEST_F(DockCollapseTest, ATabSlidesInsideADockAtTheEndOfItsEdgeThenTheDockFollows) {
  // A top dock pushed against the left end of its edge.
  TDock *dock = MakeDock(kDockOrientationTop, 6);
  // With the dock at the very start of its edge it cannot move left any further, so the tab itself
  // has to give way.
  dock->SetPosition(0);
  dock->Reposition();
  dock->SetCollapsed(true, false);
  ASSERT_EQ(dock->GetFrame().origin.x, 0);
  const double width = dock->GetWidth(), tab = dock->GetTitleFrame().size.width;
  // The pointer holds the tab 5 points from its left edge, and the tab has to keep that distance
  // as long as neither limit stops it.
  const double grab = 5;
  CGPoint at = CGPointMake(dock->GetTitleFrame().origin.x + grab, 5);
  PointAt(at);
  dock->MoveTab(CGPointZero);  // takes hold of the tab
  // The first three steps keep the tab between the end of the dock and its middle, so the dock
  // rests at 0. The step as wide as the dock takes the tab to the middle and the dock from 0 to
  // width; the last one takes it on to width + 40.
  struct Step {
    double dx;
    bool dockMoves;
  } steps[] = {{-40, false}, {-80, false}, {60, false}, {width, true}, {40, true}};
  for (const Step &step : steps) {
    at.x += step.dx;
    PointAt(at);
    const double before = dock->GetFrame().origin.x;
    dock->MoveTab(CGPointMake(step.dx, 0));
    const CGRect title = dock->GetTitleFrame();
    EXPECT_GE(title.origin.x, 0) << step.dx;
    // The tab's centre may reach the middle of the dock but not pass it; the extra point allows
    // for rounding.
    EXPECT_LE(title.origin.x + tab / 2, width / 2 + 1) << "the tab stays between the end and the middle";
    if (step.dockMoves) {
      EXPECT_EQ(dock->GetFrame().origin.x, before + step.dx) << "the dock follows";
      EXPECT_NEAR(CGRectGetMidX(Tab(dock)), width / 2 + dock->GetFrame().origin.x, 1);
    } else {
      EXPECT_EQ(dock->GetFrame().origin.x, 0) << step.dx;
      // The tab follows the pointer's place, not the sum of the steps. A pointer beyond the left
      // end leaves it at 0, and on the way back it waits there until the pointer has it by the
      // same spot again.
      EXPECT_EQ(Tab(dock).origin.x, std::max(0.0, at.x - grab)) << "under the pointer";
    }
  }
  // Kept in the archive: the place on this display and the tab's place.
  TDock *back = docktest::RoundTrip(dock, layer);
  ASSERT_NE(back, nullptr);
  docks.push_back(back);
  // The restored dock takes its place only here, from what the archive kept, so the comparison
  // with the original has to come after it.
  back->Reposition();
  EXPECT_EQ(back->GetTitlePosition(), dock->GetTitlePosition());
  EXPECT_NEAR(back->GetFrame().origin.x, dock->GetFrame().origin.x, 1);
}

TEST_F(DockCollapseTest, ATabOfADockSpanningTheWholeSideStaysWithinIt) {
  TDock *dock = MakeDock(kDockOrientationLeft, 40);
  dock->SetCollapsed(true, false);
  // Forty items make the dock as long as the display is high, which leaves it no room to move
  // along the edge.
  ASSERT_EQ(dock->GetHeight(), 600);
  const double tab = dock->GetTitleFrame().size.height;
  // The pointer goes inside, above, below and back inside the display, while the step passed stays
  // 10. The tab has to stop at both ends, and the dock must not move with it.
  for (double y : {300.0, -50.0, 700.0, 20.0}) {
    PointAt(CGPointMake(3, y));
    dock->MoveTab(CGPointMake(0, 10));
    EXPECT_EQ(dock->GetFrame().origin.y, 0) << y;
    EXPECT_GE(dock->GetTitleFrame().origin.y, 0) << y;
    EXPECT_LE(dock->GetTitleFrame().origin.y + tab, 600) << y;
  }
}

TEST_F(DockCollapseTest, AFreeDockFollowsItsTabOnTheGridAndStaysOnTheDisplay) {
  Set("snapToGrid", true);
  TDock *dock = MakeDock(kDockOrientationBottom, 2);
  dock->SetCollapsed(true, false);
  const CGRect tab = Tab(dock);
  PointAt(Middle(tab));
  dock->MoveTab(CGPointZero);
  // The tab is held in its middle, so this is half its width. The grid check below needs it.
  const double grab = Middle(tab).x - tab.origin.x;
  // 203 and 517 are not multiples of 8, so the dock has to snap. 5000 and -300 lie far outside and
  // must stop at the ends of the 800 wide display.
  for (double x : {203.0, 517.0, 5000.0, -300.0}) {
    PointAt(CGPointMake(x, Middle(tab).y));
    dock->MoveTab(CGPointMake(1, 0));
    const CGRect frame = dock->GetFrame();
    EXPECT_GE(frame.origin.x, 0) << x;
    EXPECT_LE(CGRectGetMaxX(frame), 800) << x;
    // At the ends of the display the limit decides the place, so the grid is checked only for
    // pointers inside it.
    if (x > 0 && x < 800) {
      // The grip is rounded to the grid before it is added: a grip of 21 counts as 24, since 21 /
      // 8 is 2.625 and rounds to 3. The tab's left edge plus that must be a multiple of 8.
      EXPECT_EQ(std::fmod(Tab(dock).origin.x + std::nearbyint(grab / 8) * 8, 8), 0) << "on the grid";
      EXPECT_NEAR(CGRectGetMidX(Tab(dock)), x, 8) << x;
    }
  }
}

TEST_F(DockCollapseTest, ATabDraggedOntoAnotherJoinsItsGroupAtMouseUp) {
  TDock *a = MakeDock(kDockOrientationBottom, 1, "A");
  a->SetPosition(200);
  a->SetCollapsed(true, false);
  TDock *d = MakeDock(kDockOrientationBottom, 1, "D");
  d->SetPosition(600);
  d->SetCollapsed(true, false);
  // Two points inside the right end of A's tab; the edge expected below, 1, belongs to that end.
  PointAt(CGPointMake(CGRectGetMaxX(Tab(a)) - 2, CGRectGetMidY(Tab(a))));
  d->MoveTab(CGPointMake(-1, 0));
  EXPECT_EQ(TDockTestAccess::GetGroupTrackingTarget(d), a);
  EXPECT_EQ(TDockTestAccess::GetGroupEdge(d), 1);
  EXPECT_TRUE(TDockTestAccess::IsGroupTracking(a));
  int32_t status = kSpriteEventNotHandled;
  // Dragging only marks the target. Releasing the button makes A the parent and has to clear the
  // marks on both docks.
  d->HandleMouseUp(CGPointZero, status);
  EXPECT_FALSE(TDockTestAccess::IsGroupTracking(a));
  EXPECT_EQ(TDockTestAccess::GetGroupParent(d), a);
  EXPECT_EQ(TDockTestAccess::GetGroupTrackingTarget(d), nullptr);
  a->Ungroup();
}

// ---- Auto-hiding -------------------------------------------------------------------------------------------

TEST_F(DockCollapseTest, AnAutoHidingDockCollapsesADelayAfterThePointerLeft) {
  TDock *dock = MakeDock(kDockOrientationBottom, 2);
  dock->SetAutoHiding(true);
  const CGPoint inside = Middle(Body(dock)), outside = CGPointMake(400, 100);
  PointAt(outside);
  // The event arms the timer, but whether the dock folds depends on where the pointer is when the
  // time is up, so both are set together.
  dock->HandleMouseExited(outside);
  ASSERT_NE(TDockTestAccess::GetTrackingTimer(dock), nullptr);
  advance(0.2);
  // Back within the delay: the wait starts over and finds the pointer inside.
  PointAt(inside);
  dock->HandleMouseEntered(dock->ConvertPointToLocal(inside));
  // Counted from the exit this is 0.45 seconds, past the first deadline. Counted from the return
  // it is 0.25, so the new wait is still running; the next 0.3 seconds take it past its end.
  advance(0.25);
  EXPECT_TRUE(dock->IsExpanded());
  advance(0.3);
  EXPECT_TRUE(dock->IsExpanded());
  EXPECT_EQ(TDockTestAccess::GetTrackingTimer(dock), nullptr);
  // Gone for good: 0.3 seconds, then the slide.
  PointAt(outside);
  dock->HandleMouseExited(outside);
  advance(0.25);
  EXPECT_TRUE(dock->IsExpanded());
  advance(0.1);
  // At 0.35 seconds the delay of 0.3 is over, so the dock must at least be sliding. Being expanded
  // and at rest is the one state ruled out.
  EXPECT_FALSE(dock->IsExpanded() && !dock->IsAnimating());
  advance(0.2);
  EXPECT_TRUE(dock->IsCollapsed());
}

TEST_F(DockCollapseTest, ACollapsedAutoHidingDockOpensUnderThePointerOnlyWithHovering) {
  for (bool hovering : {true, false}) {
    Set("mouseHoverAutoHide", hovering);
    TDock *dock = MakeDock(kDockOrientationBottom, 2);
    dock->SetAutoHiding(true);
    dock->SetCollapsed(true, false);
    const CGPoint tab = Middle(Tab(dock));
    PointAt(tab);
    dock->HandleMouseEntered(dock->ConvertPointToLocal(tab));
    // With hovering off no timer may be armed at all, so the dock stays shut however long the
    // pointer rests on its tab.
    EXPECT_EQ(TDockTestAccess::GetTrackingTimer(dock) != nullptr, hovering);
    // Enough for the 0.3 second delay and the slide that follows it.
    advance(0.6);
    EXPECT_EQ(dock->IsExpanded(), hovering) << hovering;
  }
}

TEST_F(DockCollapseTest, ADockThatDoesNotAutoHideNeverArmsTheTimer) {
  TDock *dock = MakeDock(kDockOrientationBottom, 2);
  PointAt(CGPointMake(400, 100));
  // Leaving the dock and asking for the delayed toggle are tried one after the other, and neither
  // may arm a timer for a dock that does not auto-hide.
  dock->HandleMouseExited(CGPointZero);
  dock->ToggleHidingAfterDelay();
  EXPECT_EQ(TDockTestAccess::GetTrackingTimer(dock), nullptr);
  advance(1);
  EXPECT_TRUE(dock->IsExpanded());
}

TEST_F(DockCollapseTest, WhileAPopoverIsOpenTheTimerChangesNothing) {
  TDock *dock = MakeDock(kDockOrientationBottom, 2);
  dock->SetAutoHiding(true);
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  // Posted without an object, so the dock has to take notice of a popover whoever it belongs to.
  center->postNotificationNameObject(NSPopoverWillShowNotification, nullptr);
  EXPECT_TRUE(TDockTestAccess::IsPopoverShown(dock));
  PointAt(CGPointMake(400, 100));
  dock->HandleMouseExited(CGPointZero);
  advance(1);
  EXPECT_TRUE(dock->IsExpanded()) << "under a popover the dock stays";
  center->postNotificationNameObject(NSPopoverWillCloseNotification, nullptr);
  EXPECT_FALSE(TDockTestAccess::IsPopoverShown(dock));
  // A new exit starts a new wait, this time with no popover open, and the same second that changed
  // nothing before now folds the dock.
  dock->HandleMouseExited(CGPointZero);
  advance(1);
  EXPECT_TRUE(dock->IsCollapsed());
}

TEST_F(DockCollapseTest, ATabOutsideTheViewNeverExpandsByHovering) {
  TDock *dock = MakeDock(kDockOrientationBottom, 2);
  dock->SetAutoHiding(true);
  // Without a preferred tab the collapsed dock moves almost entirely past the edge, and only a
  // narrow strip stays on the display.
  dock->SetPrefersTab(false);
  dock->SetCollapsed(true, false);
  // The hidden tab reaches past the display: the pointer in that part is
  // over the tab but off the view; in the sliver on the display it opens it.
  const CGRect tab = Tab(dock);
  ASSERT_GT(CGRectGetMaxY(tab), 600);
  // The display ends at 600, so a tab starting at 597 shows 3 points. The pointer at 601 is on the
  // tab but off the view, and at 599 it is within the visible strip.
  ASSERT_EQ(CGRectGetMinY(tab), 597) << "the theme's off-screen margin shows";
  PointAt(CGPointMake(CGRectGetMidX(tab), 601));
  // Called directly instead of through a pointer event, so that the check made when the timer
  // fires is what decides both outcomes.
  dock->ToggleHidingAfterDelay();
  advance(0.6);
  EXPECT_TRUE(dock->IsCollapsed());
  PointAt(CGPointMake(CGRectGetMidX(tab), 599));
  dock->ToggleHidingAfterDelay();
  advance(0.6);
  EXPECT_TRUE(dock->IsExpanded());
}

}  // namespace
