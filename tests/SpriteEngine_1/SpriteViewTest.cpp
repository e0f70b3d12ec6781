/*
 * Drives small trees of TSpriteView by calling the root's event methods directly, with no canvas,
 * host or clock. The root picks the subview for a point, and the LogView subviews write
 * "name:event" into the fixture's one log, so a test checks who was reached and in what order by
 * comparing that list. The int32_t passed along carries the handled state from call to call, and a
 * test whose views consume events resets it before the next one.
 */
#include "SpriteTestSupport.h"

namespace {

using namespace spritetest;

class SpriteViewTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the views are let go while the log they point to
  // still exists.
  void TearDown() override {
    for (TSpriteView *view : views) view->Release();
  }
  LogView *Make(CGRect frame, const std::string &name) {
    LogView *view = MakeLogView(frame, name, &log);
    views.push_back(view);
    return view;
  }
  // A plain view rather than a LogView, so the root adds no entries of its own to the log.
  TSpriteView *MakeRoot() {
    TSpriteView *view = TSpriteView::Create();
    view->SetFrame(CGRectMake(0, 0, 100, 100));
    views.push_back(view);
    return view;
  }
  NSAutoreleasePool pool;
  std::vector<std::string> log;
  std::vector<TSpriteView *> views;
};

TEST_F(SpriteViewTest, SizeLimitsApplyAtOnceAndTheMinimumWins) {
  // A limit of zero or less leaves that dimension free. In the second row the maximum first cuts
  // the width from 80 to 50, then the minimum raises it to 60, beyond the maximum; the height has
  // no limits and stays 40.
  struct Case {
    CGSize size, minimum, maximum, expected;
  } cases[] = {
      {{80, 40}, {0, 0}, {50, 0}, {50, 40}},
      {{80, 40}, {60, 0}, {50, 0}, {60, 40}},
      {{10, 10}, {20, 30}, {0, 0}, {20, 30}},
      {{80, 40}, {-1, -1}, {-1, -1}, {80, 40}},
  };
  for (const Case &c : cases) {
    TSpriteView *view = Make(CGRectMake(5, 6, c.size.width, c.size.height), "v");
    view->SetMaximumSize(c.maximum);
    view->SetMinimumSize(c.minimum);
    EXPECT_EQ(view->GetFrame().size.width, c.expected.width);
    EXPECT_EQ(view->GetFrame().size.height, c.expected.height);
    EXPECT_EQ(view->GetFrame().origin.x, 5);
  }
}

TEST_F(SpriteViewTest, NewViewsKeepTheirPlaceAndConvertByTheirOrigin) {
  TSpriteView *view = Make(CGRectMake(10, 20, 30, 40), "v");
  EXPECT_EQ(view->GetAutoresizingOptions(), 9u);
  EXPECT_TRUE(CGPointEqualToPoint(view->ConvertPointToLocal(CGPointMake(15, 25)), CGPointMake(5, 5)));
  EXPECT_TRUE(CGRectEqualToRect(view->ConvertRectToParent(CGRectMake(1, 2, 3, 4)), CGRectMake(11, 22, 3, 4)));
  EXPECT_TRUE(CGRectEqualToRect(view->GetBounds(), CGRectMake(0, 0, 30, 40)));
  view->ChangeAutoresizingOptions(SpriteViewOptionSet(kSpriteViewWidthSizable), true);
  // Clearing this option takes the initial 9 down to 8, so it is the 1 in that value; the 8 has to
  // survive both changes.
  view->ChangeAutoresizingOptions(SpriteViewOptionSet(kSpriteViewMinXMargin), false);
  EXPECT_EQ(view->GetAutoresizingOptions(), SpriteViewOptionSet(kSpriteViewWidthSizable) | 8u);
  // A view without a parent or a destination view asks nobody to redraw.
  view->SetNeedsDisplay();
}

TEST_F(SpriteViewTest, MouseUpOutsideTheSubviewThatTookTheDownIsNoClick) {
  TSpriteView *root = MakeRoot();
  LogView *a = Make(CGRectMake(0, 0, 50, 50), "a");
  a->consumesDown = true;
  root->AppendView(a);
  int32_t io = kSpriteEventNotHandled;
  root->HandleMouseDown(CGPointMake(10, 10), 1, io);
  EXPECT_EQ(root->GetMouseDownView(), a);
  io = kSpriteEventNotHandled;
  // The point is outside a, yet a still gets the up because it took the down; the click alone is
  // held back. The second up, at (20, 20), is inside, and its click follows the up.
  root->HandleMouseUp(CGPointMake(80, 80), io);
  io = kSpriteEventNotHandled;
  root->HandleMouseDown(CGPointMake(10, 10), 1, io);
  io = kSpriteEventNotHandled;
  root->HandleMouseUp(CGPointMake(20, 20), io);
  EXPECT_EQ(log, (std::vector<std::string>{"a:down", "a:up", "a:down", "a:up", "a:clicked"}));
  EXPECT_EQ(root->GetMouseDownView(), nullptr);
}

TEST_F(SpriteViewTest, HiddenSubviewsGetWheelEventsOnly) {
  TSpriteView *root = MakeRoot();
  LogView *a = Make(CGRectMake(0, 0, 50, 50), "a");
  a->SetHidden(true);
  // With the focus set, a missing key event can be put down to the view being hidden.
  a->SetFocused(true);
  root->AppendView(a);
  int32_t io = kSpriteEventNotHandled;
  root->HandleMouseDown(CGPointMake(5, 5), 1, io);
  root->HandleMouseHover(CGPointMake(5, 5), io);
  root->HandleContextualClick(CGPointMake(5, 5), io);
  root->HandleKeyDown(0, 0, "a", io);
  root->HandleMouseWheelScroll(CGPointMake(5, 5), 1, 3, io);
  EXPECT_EQ(log, (std::vector<std::string>{"a:wheel"}));
}

TEST_F(SpriteViewTest, HoveringAcrossNeighboursSendsExitBeforeEnter) {
  TSpriteView *root = MakeRoot();
  root->AppendView(Make(CGRectMake(0, 0, 50, 50), "a"));
  root->AppendView(Make(CGRectMake(50, 0, 50, 50), "b"));
  int32_t io = kSpriteEventNotHandled;
  root->HandleMouseHover(CGPointMake(10, 10), io);
  log.clear();
  root->HandleMouseHover(CGPointMake(60, 10), io);
  EXPECT_EQ(log, (std::vector<std::string>{"a:exited", "b:will-enter", "b:entered", "b:hover"}));
  log.clear();
  // Below both subviews: b is left once, and the second hover there has nobody to tell.
  root->HandleMouseHover(CGPointMake(60, 80), io);
  root->HandleMouseHover(CGPointMake(60, 90), io);
  EXPECT_EQ(log, (std::vector<std::string>{"b:exited"}));
}

TEST_F(SpriteViewTest, RemovingSubviewsForgetsTheirLinks) {
  TSpriteView *root = MakeRoot();
  LogView *a = Make(CGRectMake(0, 0, 50, 50), "a");
  LogView *b = Make(CGRectMake(50, 0, 50, 50), "b");
  LogView *c = Make(CGRectMake(0, 50, 50, 50), "c");
  root->AppendView(a);
  root->AppendView(b);
  root->AppendView(c);
  int32_t io = kSpriteEventNotHandled;
  root->HandleMouseHover(CGPointMake(10, 10), io);
  ASSERT_EQ(root->GetHoverView(), a);
  // The fixture keeps its own references, so the views outlive their removal and the root's hover
  // link has to be cleared explicitly.
  root->RemoveViewsOfClass(LogView::StaticClass());
  EXPECT_EQ(root->GetViews()->Count(), 0);
  EXPECT_EQ(root->GetHoverView(), nullptr);
  log.clear();
  root->HandleMouseExited(CGPointMake(10, 10));
  EXPECT_TRUE(log.empty());
}

TEST_F(SpriteViewTest, CopyImageFromCompositeOfAnEmptySizeIsNil) {
  TSpriteView *view = Make(CGRectMake(3, 4, 10, 10), "v");
  EXPECT_EQ(view->CopyImageFromComposite(CGSizeMake(0, 10)), nullptr);
  // Asking for a composite of another size must not leave the view resized, even when no image
  // results.
  EXPECT_TRUE(CGRectEqualToRect(view->GetFrame(), CGRectMake(3, 4, 10, 10)));
}

}  // namespace
