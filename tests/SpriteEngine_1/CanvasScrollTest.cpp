#include "CanvasRouterSupport.h"

#include <CoreFoundation/Testing/CFClockTesting.h>

namespace {

using namespace routertest;

// The speed is 10 less the distance to the edge, within a band of 10 points. At x = 4 that gives
// 6, and at x = 196 of 200, 4 from the right, -6. A distance of exactly 10, as at (10, 90), gives
// 0. The axes are independent: (198, 99) is 2 and 1 from its edges and gives (-8, -9).
TEST(DragScrollDirectionTest, PositiveNearTheLeftAndTopEdgesNegativeNearTheRightAndBottom) {
  const CGSize size = CGSizeMake(200, 100);
  struct Case {
    CGPoint at;  // from the top left
    CGPoint direction;
  } cases[] = {
      {{4, 50}, {6, 0}},     {{0, 50}, {10, 0}},   {{196, 50}, {-6, 0}}, {{200, 50}, {-10, 0}},
      {{100, 4}, {0, 6}},    {{100, 96}, {0, -6}}, {{100, 50}, {0, 0}},  {{11, 11}, {0, 0}},
      {{10, 90}, {0, 0}},    {{2, 3}, {8, 7}},     {{198, 99}, {-8, -9}},
  };
  for (const Case &c : cases) {
    const CGPoint d = SCDragScrolling::DirectionAt(c.at, size);
    EXPECT_TRUE(CGPointEqualToPoint(d, c.direction)) << c.at.x << "," << c.at.y << " -> " << d.x << "," << d.y;
  }
}

class CanvasScrollTest : public RouterFixture {
 protected:
  CanvasOptions Options() override { return CanvasOptionSet(kCanvasOptionDragScrolling); }
  // The scroll view appears after the canvas has been created. It shows 100 by 50 of a canvas of
  // 200 by 100, so the origin can go up to (100, 50).
  void SetUp() override {
    RouterFixture::SetUp();
    host->scrollView = true;
    host->scrollSize = CGSizeMake(100, 50);
    host->visibleOrigin = CGPointMake(50, 20);
  }
  // The mouse at a point of the window (y up), which the scroll view fills.
  void MouseAt(CGFloat x, CGFloat y) {
    host->mouseInWindow = CGPointMake(x, y);
    // Turns y over within the height of 50 and adds the scrolled origin: with the origin at (100,
    // 0), MouseAt(4, 25) gives the view point (104, 25). The result is not updated when the origin
    // changes later.
    host->mouseInView = CGPointMake(x + host->visibleOrigin.x, 50 - y + host->visibleOrigin.y);
  }
  // Moves the clock by one timer interval and then lets the run loop fire what has come due;
  // without the pass no scroll step would run.
  void Step() {
    CFClockAdvance(SCDragScrolling::kInterval);
    Pass();
  }
};

TEST_F(CanvasScrollTest, TheWindowsTopEdgeScrollsUpAndItsBottomEdgeDown) {
  // Window points are y up: 4 points below the top is y = 46.
  EXPECT_TRUE(CGPointEqualToPoint(host->findDragScrollDirection(CGPointMake(50, 46)), CGPointMake(0, 6)));
  EXPECT_TRUE(CGPointEqualToPoint(host->findDragScrollDirection(CGPointMake(50, 4)), CGPointMake(0, -6)));
  // scrollBy of a positive direction moves the visible origin toward the top left.
  host->scrollBy(CGPointMake(0, 6));
  // Down the window the origin grows, so a positive direction is subtracted: 20 - 6 = 14.
  EXPECT_TRUE(CGPointEqualToPoint(host->visibleOrigin, CGPointMake(50, 14)));
}

TEST_F(CanvasScrollTest, ADragInTheLeftBandScrollsFasterEachStepAndStopsWhenThePointerLeavesIt) {
  host->visibleOrigin = CGPointMake(100, 0);
  // Placed under the press at (110, 20), so that it gets the focus and with it the drags of the
  // scroll steps.
  RouteSprite *sprite = AddSprite(top, CGRectMake(100, 10, 40, 40));
  CanvasMouseInput down = At(110, 20);
  host->mouseDown(down);
  MouseAt(4, 25);
  CanvasMouseInput drag = At(104, 25);
  // Replaces the copy of the view point that At made. The direction is found from the window
  // point, and x = 4 lies in the left band while 104 would not.
  drag.windowPoint = host->mouseInWindow;
  host->mouseDragged(drag);
  ASSERT_TRUE(host->isDragScrolling());
  for (int i = 0; i < 3; ++i) Step();
  // 6, then 7.5 (truncated scroll origins), then 9 points to the left.
  const std::vector<CGPoint> expected = {{94, 0}, {86, 0}, {77, 0}};
  // Three origins for three steps, so the drag itself merely started the timer. They follow as 100
  // - 6 = 94, 94 - 7.5 = 86.5 cut to 86, and 86 - 9 = 77; each step starts from the truncated
  // origin.
  ASSERT_EQ(host->clipScrolls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(CGPointEqualToPoint(host->clipScrolls[i], expected[i])) << i;
  // Each step drags the sprite along with the content.
  EXPECT_EQ(sprite->drags.size(), 4u);
  // The middle of the window lies in no band. The next step finds no direction, stops the timer
  // and leaves the origin alone.
  MouseAt(50, 25);
  Step();
  EXPECT_FALSE(host->isDragScrolling());
  EXPECT_EQ(host->clipScrolls.size(), expected.size());
}

TEST_F(CanvasScrollTest, TheMouseUpEndsAScrollAndRestoresTheDirtyRectMode) {
  // Turned off first so that the change is visible: the scroll turns the mode on while it lasts,
  // and the release has to bring back this value.
  canvas->SetUseViewDirtyRects(false);
  host->mouseDown(At(60, 30));
  MouseAt(4, 25);
  CanvasMouseInput drag = At(54, 25);
  drag.windowPoint = host->mouseInWindow;
  host->mouseDragged(drag);
  Step();
  EXPECT_TRUE(host->isScrolling());
  EXPECT_TRUE(canvas->IsUsingViewDirtyRects());
  host->mouseUp(At(54, 25));
  EXPECT_FALSE(host->isScrolling());
  EXPECT_FALSE(host->isDragScrolling());
  EXPECT_FALSE(canvas->IsUsingViewDirtyRects());
}

TEST_F(CanvasScrollTest, ScrollToComparesBeforeClampingAndPostsWillScroll) {
  host->visibleOrigin = CGPointMake(30, 0);
  // Clamped at the left and cut to whole points, this arrives as (0, 20).
  host->scrollTo(CGPointMake(-5, 20.7));
  EXPECT_TRUE(CGPointEqualToPoint(host->visibleOrigin, CGPointMake(0, 20)));
  host->scrollTo(CGPointMake(0, 20));
  // The origin is already (0, 20), so the call before this one posted nothing. This request
  // differs from it before clamping, and WillScroll is posted a second time although the origin
  // ends up where it was.
  host->scrollTo(CGPointMake(-5, 20.7));
  EXPECT_EQ(log, (Log{"note:WillScroll", "note:WillScroll"}));
  host->scrollTo(CGPointMake(500, 500));
  // The limit is the canvas less the part shown: 200 - 100 and 100 - 50.
  EXPECT_TRUE(CGPointEqualToPoint(host->visibleOrigin, CGPointMake(100, 50)));
}

TEST_F(CanvasScrollTest, AChangedScrollOriginIsReportedOnce) {
  // Set behind the router's back, as when the scroll view moves by itself. The first report
  // differs from the origin last known and is posted; the second finds no change.
  host->visibleOrigin = CGPointMake(10, 5);
  host->scrollViewBoundsChanged();
  host->scrollViewBoundsChanged();
  EXPECT_EQ(log, (Log{"note:Scrolled"}));
}

// What the canvas places in sight stands clear of the scroller, which lies
// over the right edge of the part shown while it shows.
TEST_F(CanvasScrollTest, ThePartInSightLeavesOutTheStripTheScrollerCovers) {
  EXPECT_TRUE(CGRectEqualToRect(canvas->GetVisibleRect(), CGRectMake(50, 20, 100, 50)));
  host->scrollerWidth = 11;
  // The strip comes off the width: 100 - 11 = 89. Origin and height stay the same.
  EXPECT_TRUE(CGRectEqualToRect(canvas->GetVisibleRect(), CGRectMake(50, 20, 89, 50)));
  // Without a scroll view the whole host is in sight, and the scroller width that is still set no
  // longer counts.
  host->scrollView = false;
  EXPECT_TRUE(CGRectEqualToRect(canvas->GetVisibleRect(), CGRectMake(0, 0, 200, 100)));
}

TEST_F(CanvasScrollTest, WithoutAScrollViewNothingScrolls) {
  host->scrollView = false;
  host->scrollTo(CGPointMake(10, 10));
  EXPECT_TRUE(host->clipScrolls.empty());
  // Zero although visibleOrigin still holds (50, 20), so the router asks for the scroll view
  // before it reads the origin. Likewise (1, 1) would lie in two bands if there were one.
  EXPECT_TRUE(CGPointEqualToPoint(host->scrollOrigin(), CGPointZero));
  EXPECT_TRUE(CGPointEqualToPoint(host->findDragScrollDirection(CGPointMake(1, 1)), CGPointZero));
  EXPECT_TRUE(log.empty());
}

class TrackingCanvas : public TSpriteCanvas {
  TOBJECT_CLASS(TrackingCanvas, TSpriteCanvas)
 public:
  void UpdateTrackingAreas(std::vector<CGRect> &areas) override {
    TSpriteCanvas::UpdateTrackingAreas(areas);
    // An empty rectangle, of width 0, which has to be dropped before the areas reach the host.
    areas.push_back(CGRectMake(5, 5, 0, 10));
    areas.push_back(CGRectMake(5, 5, 10, 10));
  }
};
TOBJECT_IMPLEMENT(TrackingCanvas)

TEST(CanvasTrackingAreasTest, OnlyCanvasesThatTakeMouseEventsInTheBackgroundTrackAndOnlyNonEmptyRects) {
  NSAutoreleasePool pool;
  // The hosts live on the stack and the canvases are released at the end of the test, so the hosts
  // outlive the canvases created on them.
  RouterHost plain(CGSizeMake(200, 100));
  TSpriteCanvas *without = TSpriteCanvas::CreateWith<TrackingCanvas>(&plain, 0);
  EXPECT_TRUE(plain.installed.empty());
  RouterHost tracking(CGSizeMake(200, 100));
  TSpriteCanvas *with =
      TSpriteCanvas::CreateWith<TrackingCanvas>(&tracking, CanvasOptionSet(kCanvasOptionAllowMouseEventsInBackground));
  ASSERT_EQ(tracking.installed.size(), 1u);
  // The base class contributes the whole bounds and TrackingCanvas the 10 by 10 rectangle; the one
  // of width 0 is missing.
  ASSERT_EQ(tracking.installed[0].size(), 2u);
  EXPECT_TRUE(CGRectEqualToRect(tracking.installed[0][0], CGRectMake(0, 0, 200, 100)));
  EXPECT_TRUE(CGRectEqualToRect(tracking.installed[0][1], CGRectMake(5, 5, 10, 10)));
  with->ReloadTrackingAreas();
  // Reloading hands over a complete new set instead of adding to the first.
  EXPECT_EQ(tracking.installed.size(), 2u);
  without->Release();
  with->Release();
}

}  // namespace

namespace {

using namespace routertest;

class CanvasScrollByTest : public RouterFixture {};

// The same argument goes opposite ways: the canvas adds it to the origin, (50, 20) to (60, 25),
// and the router subtracts it, which leads back to (50, 20).
TEST_F(CanvasScrollByTest, TheCanvasScrollsByMovingTheOriginTheViewByMovingTheContent) {
  host->scrollView = true;
  host->scrollSize = CGSizeMake(100, 50);
  host->visibleOrigin = CGPointMake(50, 20);
  canvas->ScrollBy(CGPointMake(10, 5));
  EXPECT_TRUE(CGPointEqualToPoint(host->visibleOrigin, CGPointMake(60, 25)));
  host->scrollBy(CGPointMake(10, 5));
  EXPECT_TRUE(CGPointEqualToPoint(host->visibleOrigin, CGPointMake(50, 20)));
}

}  // namespace
