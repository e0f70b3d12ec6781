/*
 * Tests the state a sprite keeps apart from its drawing: frame, limits, stacking axis, focus,
 * removal, children, views and copying. Each test gets a canvas with one layer, changes a sprite
 * through its setters and checks the resulting frame, links or reference count. Frames end in
 * whole points, which is why many inputs carry fractions. Delayed removals depend on a test clock:
 * the clock is advanced first, then Pass lets the due work happen.
 */
#include "SpriteTestSupport.h"

#include <CoreFoundation/Testing/CFClockTesting.h>

#include "TTimerUnit.h"

namespace {

using namespace spritetest;

class SpriteModelTest : public CanvasFixture {
 protected:
  void SetUp() override {
    CanvasFixture::SetUp();
    layer = AddLayer();
  }
  TSpriteLayer *layer = nullptr;
};

TEST_F(SpriteModelTest, GeometrySettersEndInWholePointFrames) {
  // Every case starts from a 20 x 10 sprite at the origin. For example, a midpoint of (50, 50)
  // less half the size gives (40, 45), and a far corner of (30, 30) less the whole size gives (10,
  // 20).
  struct Case {
    const char *what;
    void (*apply)(TSprite *);
    CGRect expected;
  } cases[] = {
      {"SetFrame truncates", [](TSprite *s) { s->SetFrame(CGRectMake(10.7, 20.9, 30.5, 40.2)); }, {{10, 20}, {30, 40}}},
      {"SetLocation with fractions", [](TSprite *s) { s->SetLocation(3.6, 4.99); }, {{3, 4}, {20, 10}}},
      {"SetWidth keeps the height", [](TSprite *s) { s->SetWidth(50); }, {{0, 0}, {50, 10}}},
      {"SetLocationMidPoint", [](TSprite *s) { s->SetLocationMidPoint(CGPointMake(50, 50)); }, {{40, 45}, {20, 10}}},
      {"SetLocationMaxX", [](TSprite *s) { s->SetLocationMaxX(100); }, {{80, 0}, {20, 10}}},
      {"SetLocationMaxPoint", [](TSprite *s) { s->SetLocationMaxPoint(CGPointMake(30, 30)); }, {{10, 20}, {20, 10}}},
      {"MoveBy", [](TSprite *s) { s->MoveBy(5, -2); }, {{5, -2}, {20, 10}}},
      {"ResizeTo", [](TSprite *s) { s->ResizeTo(CGPointMake(33.9, 44.2)); }, {{0, 0}, {33, 44}}},
      {"ResizeBy within limits",
       [](TSprite *s) {
         // The width would grow to 20 + 30 = 50 but stops at 25. The zero sets no limit on the
         // height, which becomes 10 + 5 = 15.
         s->SetMaximumSize(25, 0);
         s->ResizeBy(CGSizeMake(30, 5));
       },
       {{0, 0}, {25, 15}}},
      {"SetBounds uses only the size", [](TSprite *s) { s->SetBounds(CGRectMake(9, 9, 7, 8)); }, {{0, 0}, {7, 8}}},
  };
  for (const Case &c : cases) {
    // A new sprite for each case keeps limits set by one case from reaching the next.
    ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 20, 10));
    c.apply(sprite);
    EXPECT_TRUE(CGRectEqualToRect(sprite->GetFrame(), c.expected)) << c.what;
  }
}

TEST_F(SpriteModelTest, AnUnchangedFrameDoesNothing) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(10.7, 20.9, 30.5, 40.2));
  sprite->frameChanges.clear();
  canvas->ClearDirtyRects();
  // These numbers differ from the first ones only in their fractions. Both sets truncate to (10,
  // 20, 30, 40), so no frame change may be reported and nothing may become dirty.
  sprite->SetFrame(CGRectMake(10.2, 20.1, 30.9, 40.0));
  sprite->SetSize(CGSizeMake(30, 40));
  EXPECT_TRUE(sprite->frameChanges.empty());
  EXPECT_FALSE(canvas->IsDirty());
}

TEST_F(SpriteModelTest, HotRectsAndLimits) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(100, 200, 50, 50));
  EXPECT_EQ(sprite->GetHotRect().size.width, 0);
  sprite->SetHotRect(10, 10, 30, 20);
  // The four arguments are edges relative to the sprite, while the getter answers in canvas
  // coordinates: 100 + 10 and 200 + 10 for the origin. The width is one less than the distance
  // between the edges, 30 - 10 - 1 = 19, but the height is the full 20 - 10 = 10.
  EXPECT_TRUE(CGRectEqualToRect(sprite->GetHotRect(), CGRectMake(110, 210, 19, 10)));
  sprite->SetMinimumSize(50, 0);
  sprite->SetMaximumSize(40, 0);
  // When the limits contradict each other the minimum wins: 45 exceeds the maximum of 40, yet the
  // result is 50.
  EXPECT_EQ(sprite->ConstrainLimits(CGRectMake(0, 0, 45, 70)).size.width, 50);
  sprite->SetMinimumSize(0, 0);
  sprite->SetMaximumSize(0, 0);
  // Zero switches a limit off, so 45 passes through unchanged.
  EXPECT_EQ(sprite->ConstrainLimits(CGRectMake(0, 0, 45, 70)).size.width, 45);
}

TEST_F(SpriteModelTest, ConstrainingIgnoresTheConstrainFramesOrigin) {
  struct Case {
    CGFloat x, expectedX;
    bool moved;
  } cases[] = {{480, 460, true}, {-5, 0, true}, {100, 100, false}};
  for (const Case &c : cases) {
    // Only the width of 500 matters. A sprite at 480 would end at 520 and is pulled back to 460,
    // and one at -5 goes to 0, not to the rectangle's own left edge of 100.
    canvas->SetViewRect(CGRectMake(100, 0, 500, 300));
    ColourSprite *sprite = AddSprite(layer, CGRectMake(c.x, 10, 40, 20));
    EXPECT_EQ(sprite->ConstrainHorizantally(), c.moved) << c.x;
    EXPECT_EQ(sprite->GetFrame().origin.x, c.expectedX) << c.x;
  }
  // A view rect without width gives nothing to constrain to, so the sprite stays put and the call
  // reports no move.
  canvas->SetViewRect(CGRectMake(0, 0, 0, 300));
  ColourSprite *sprite = AddSprite(layer, CGRectMake(480, 10, 40, 20));
  EXPECT_FALSE(sprite->ConstrainHorizantally());
  EXPECT_EQ(sprite->GetFrame().origin.x, 480);
}

TEST_F(SpriteModelTest, StackingKeysAndVisibility) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 100, 10, 40));
  sprite->AlignVerticalAxis();
  // The axis becomes the bottom edge of the frame, 100 + 40.
  EXPECT_EQ(sprite->GetVerticalAxis(), 140);
  sprite->SetVisible(false);
  sprite->SetVisible(false);
  sprite->SetHidden(true);
  // Three calls but one notification: the second and third ask for a state the sprite is already
  // in.
  EXPECT_EQ(sprite->visibilityChanges, 1);
  EXPECT_TRUE(sprite->IsHidden());
}

TEST_F(SpriteModelTest, RemovalPaths) {
  // Without a layer, Remove releases the sprite.
  TSprite *loose = TSprite::Create();
  // The extra reference keeps the sprite alive through Remove, so its count can be read
  // afterwards: 2 falls to 1.
  loose->Retain();
  loose->Remove();
  EXPECT_EQ(loose->GetRetainCount(), 1);
  loose->Release();

  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 10, 10));
  // The sprite is marked as destroying at once but stays in its layer until the delay has run out.
  sprite->RemoveAfterDelay(1.0);
  EXPECT_TRUE(sprite->IsDestroying());
  sprite->Remove();  // a destroying sprite: nothing
  EXPECT_EQ(sprite->GetLayer(), layer);
  CFClockAdvance(1.0);
  Pass();
  EXPECT_EQ(sprite->GetLayer(), nullptr);
  EXPECT_FALSE(layer->ContainsSprite(sprite));
}

TEST_F(SpriteModelTest, ADelayedRemovalDiesWithItsSprite) {
  AdvanceTicks(2);  // the idle canvas's frame timer goes to sleep
  // No other timer may be due within the second, or the checks below could not tell the removal's
  // timer apart.
  ASSERT_FALSE(TimerDueWithin(1.0));
  TSprite *sprite = TSprite::Create();
  sprite->RemoveAfterDelay(0.5);
  EXPECT_TRUE(TimerDueWithin(1.0));
  sprite->Release();  // gone before the timer fires: the timer must not fire into it
  EXPECT_FALSE(TimerDueWithin(1.0)) << "the removal's timer went with its sprite";
  // Time moves past the moment of the removal, so a timer left behind would fire here into a freed
  // sprite.
  CFClockAdvance(1.0);
  Pass();
}

TEST_F(SpriteModelTest, FocusGivenBeforeJoiningALayerArrivesOnJoining) {
  ColourSprite *sprite = ColourSprite::Create();
  sprites.push_back(sprite);
  // Without a layer the request is only remembered. Joining one grants it, with a single focus
  // notification.
  sprite->GiveFocus();
  EXPECT_FALSE(sprite->IsFocused());
  sprite->SetLayer(layer);
  EXPECT_TRUE(sprite->IsFocused());
  EXPECT_EQ(sprite->focusChanges, std::vector<bool>{true});
}

TEST_F(SpriteModelTest, SetLayerWarnings) {
  ColourSprite *sprite = ColourSprite::Create();
  sprites.push_back(sprite);
  // This layer is never added to a canvas, which is what the second warning is about.
  TSpriteLayer *orphan = TSpriteLayer::Create();
  StdoutCapture capture;
  sprite->SetLayer(nullptr);
  sprite->SetLayer(orphan);
  EXPECT_EQ(capture.Text(),
            "Warning: Attempting to set a nil layer!\n"
            "Warning: Attempting to set a sprite layer which has no canvas assigned.\n");
  // Both calls were refused, so the sprite still has no layer.
  EXPECT_EQ(sprite->GetLayer(), nullptr);
  orphan->Release();
}

TEST_F(SpriteModelTest, ArrangingChildrenVisitsEveryChild) {
  ColourSprite *parent = AddSprite(layer, CGRectMake(100, 100, 50, 50));
  ColourSprite *children[3];
  StdoutCapture capture;  // each arrangement writes its target rect
  for (int i = 0; i < 3; ++i) {
    // Each new child is offset from the parent; the earlier ones are in place
    // already when it joins.
    children[i] = AddSprite(layer, CGRectMake(10 * i, 5, 10, 10));
    // On joining, the child's frame is taken as an offset from the parent: the third child, at
    // (20, 5), lands at (120, 105).
    parent->AppendChild(children[i]);
  }
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(CGRectEqualToRect(children[i]->GetFrame(), CGRectMake(100 + 10 * i, 105, 10, 10))) << i;
  // Moving the parent carries the children along with their offsets kept, so the third goes to
  // (40, 35). Each child also stacks one above its parent's axis.
  parent->SetLocation(20, 30);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(CGRectEqualToRect(children[i]->GetFrame(), CGRectMake(20 + 10 * i, 35, 10, 10))) << i;
    EXPECT_EQ(children[i]->GetVerticalAxis(), parent->GetVerticalAxis() + 1);
  }
  capture.Text();
}

TEST_F(SpriteModelTest, RemovedViewsLeaveNoLinksBehind) {
  std::vector<std::string> log;
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 100, 100));
  LogView *a = MakeLogView(CGRectMake(0, 0, 50, 50), "a", &log);
  a->consumesDown = true;
  sprite->AppendView(a);
  // From here the sprite holds the only reference, so removing the view destroys it.
  a->Release();
  int32_t io = kSpriteEventNotHandled;
  sprite->HandleMouseHover(CGPointMake(5, 5), io);
  // The value goes in as well as out, so it is reset before each event to keep one result from
  // affecting the next.
  io = kSpriteEventNotHandled;
  sprite->HandleMouseDown(CGPointMake(5, 5), 1, io);
  ASSERT_EQ(sprite->GetHoverView(), a);
  ASSERT_EQ(sprite->GetMouseDownView(), a);
  sprite->RemoveView(a);  // frees it
  EXPECT_EQ(sprite->GetHoverView(), nullptr);
  EXPECT_EQ(sprite->GetMouseDownView(), nullptr);
  // Leaving and releasing the button would reach the hover and mouse-down views, so a link left
  // behind would lead into freed memory here.
  sprite->HandleMouseExited(CGPointMake(5, 5));
  io = kSpriteEventNotHandled;
  sprite->HandleMouseUp(CGPointMake(5, 5), io);
}

TEST_F(SpriteModelTest, ViewsFollowTheirAutoresizingOptions) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 100, 100));
  TSpriteView *fixed = TSpriteView::Create(sprite);
  fixed->SetFrame(CGRectMake(10, 10, 20, 20));
  TSpriteView *right = TSpriteView::Create(sprite);
  right->SetFrame(CGRectMake(70, 10, 20, 20));
  right->SetAutoresizingOptions(SpriteViewOptionSet(kSpriteViewMaxXMargin) | SpriteViewOptionSet(kSpriteViewHeightSizable));
  sprite->AppendView(fixed);
  sprite->AppendView(right);
  fixed->Release();
  right->Release();
  // The sprite grows by 30 and 10. The view without options stays as it was; the other shifts from
  // 70 to 100 and gets 10 taller.
  sprite->SetSize(130, 110);
  EXPECT_TRUE(CGRectEqualToRect(fixed->GetFrame(), CGRectMake(10, 10, 20, 20)));
  EXPECT_TRUE(CGRectEqualToRect(right->GetFrame(), CGRectMake(100, 10, 20, 30)));
}

}  // namespace

namespace {

using namespace spritetest;

TEST_F(SpriteModelTest, ACopyJoinsTheSameLayerWithTheSameLook) {
  ColourSprite *source = AddSprite(layer, CGRectMake(10, 20, 30, 40));
  source->SetVerticalAxis(7);
  source->SetOpacity(0.25);
  source->SetTag(42);
  // The source needs an image before it is copied, or the comparison of the two images below would
  // only match null with null.
  source->CompositeImage();
  auto *copy = static_cast<TSprite *>(source->Copy());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetLayer(), layer);
  EXPECT_TRUE(CGRectEqualToRect(copy->GetFrame(), CGRectMake(10, 20, 30, 40)));
  EXPECT_EQ(copy->GetVerticalAxis(), 7);
  EXPECT_EQ(copy->GetOpacity(), 0.25);
  EXPECT_EQ(copy->GetTag(), 42);
  EXPECT_EQ(copy->GetImage(), source->GetImage());
  EXPECT_EQ(copy->GetViews(), source->GetViews());
  EXPECT_EQ(copy->GetRetainCount(), 2);  // ours and the layer's
  // Leaving the layer gives up the layer's reference only; the one returned by Copy is still the
  // caller's to release.
  copy->Remove();
  EXPECT_EQ(copy->GetRetainCount(), 1);
  copy->Release();
}

}  // namespace
