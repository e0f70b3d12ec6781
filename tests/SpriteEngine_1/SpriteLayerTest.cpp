/*
 * Tests a sprite layer inside a 200 x 100 canvas: which redraw requests it records, how it orders
 * and searches its sprites, and how sprites and layers join and leave. Each test starts from a
 * fresh canvas with one layer, adds coloured sprites and reads the outcome from the layer, the
 * canvas's frame counter or the host's list of invalid rectangles. Searching and sorting both
 * depend on the vertical axis, so several tests set it before they ask. The last test uses a
 * sprite that removes others and itself during processing.
 */
#include "SpriteTestSupport.h"

#include <stdexcept>

namespace {

using namespace spritetest;

class SpriteLayerTest : public CanvasFixture {
 protected:
  // The base set-up runs first, because AddLayer works on the canvas it prepares.
  void SetUp() override {
    CanvasFixture::SetUp();
    layer = AddLayer();
  }
  TSpriteLayer *layer = nullptr;
};

TEST_F(SpriteLayerTest, DirtyRectsAreClippedAndNeverMergedButNotRepeated) {
  // The rectangles build up from step to step, so each count is the running total and the order of
  // the rows matters.
  struct Step {
    CGRect rect;
    size_t count;
  } steps[] = {
      {{{10, 10}, {20, 20}}, 1},    // added
      {{{10, 10}, {20, 20}}, 1},    // equal: not again
      {{{15, 15}, {5, 5}}, 2},      // inside another: added
      {{{25, 25}, {20, 20}}, 3},    // overlapping: added
      {{{300, 10}, {20, 20}}, 3},   // outside the layer frame after clipping: nothing
      {{{190, 90}, {20, 20}}, 4},   // clipped to (190, 90, 10, 10)
  };
  for (const Step &step : steps) {
    layer->AppendDirtyRect(step.rect);
    EXPECT_EQ(layer->GetDirtyRects().size(), step.count);
  }
  // The last row spans 190 to 210 by 90 to 110; cut at 200 and 100, it leaves 10 x 10.
  EXPECT_TRUE(CGRectEqualToRect(layer->GetDirtyRects().back(), CGRectMake(190, 90, 10, 10)));
  // A rectangle is dirty when it overlaps a recorded one. The first reaches one point into (10,
  // 10, 20, 20); the second ends at 10 and merely touches its edge, which does not count.
  EXPECT_TRUE(layer->IsRectDirty(CGRectMake(0, 0, 11, 11)));
  EXPECT_FALSE(layer->IsRectDirty(CGRectMake(0, 0, 10, 10)));
  // This question is stricter: the rectangle must lie wholly inside a recorded one. The second
  // starts at 5, outside (10, 10, 20, 20), so its overlap is not enough.
  EXPECT_TRUE(layer->WillRectBeDrawn(CGRectMake(12, 12, 3, 3)));
  EXPECT_FALSE(layer->WillRectBeDrawn(CGRectMake(5, 5, 10, 10)));
}

TEST_F(SpriteLayerTest, RedrawModeTwoOnlyMarksAFullRedraw) {
  canvas->SetRedrawMode(2);
  layer->AppendDirtyRect(CGRectMake(10, 10, 20, 20));
  // In this mode the layer becomes dirty without recording a rectangle, so an empty list does not
  // mean there is nothing to draw.
  EXPECT_TRUE(layer->GetDirtyRects().empty());
  EXPECT_TRUE(layer->IsDirty());
}

TEST_F(SpriteLayerTest, LockedScreenUpdatesAndHiddenLayersIgnoreRedrawRequests) {
  layer->LockScreenUpdates();
  layer->AppendDirtyRect(CGRectMake(10, 10, 20, 20));
  layer->SetNeedsDisplay();
  EXPECT_FALSE(layer->IsDirty());
  layer->UnlockScreenUpdates();
  layer->SetHidden(true);
  layer->SetNeedsDisplay();
  layer->SetNeedsDisplayInRect(CGRectMake(1, 1, 5, 5));
  // This covers the requests made while hidden and also those made under the lock: unlocking has
  // not brought them back.
  EXPECT_FALSE(layer->IsDirty());
  layer->SetHidden(false);
  layer->SetNeedsDisplayInRect(CGRectMake(1, 1, 5, 5));
  EXPECT_TRUE(layer->IsDirty());
  // A layer whose frame was never set covers the canvas's view rect.
  EXPECT_TRUE(CGRectEqualToRect(layer->GetFrame(), CGRectMake(0, 0, 200, 100)));
}

TEST_F(SpriteLayerTest, VerticalAxesSortByTheirWholePart) {
  ColourSprite *a = AddSprite(layer, CGRectMake(0, 0, 5, 5));
  ColourSprite *b = AddSprite(layer, CGRectMake(0, 0, 5, 5));
  a->SetVerticalAxis(2.3);
  b->SetVerticalAxis(2.9);
  // The view table holds TSpriteProtocol pointers, whose address may differ from that of the
  // ColourSprite, so sprites are cast before they are compared or looked up. Axes 2.3 and 2.9 both
  // count as 2 and tie.
  EXPECT_EQ(SCLayer::SortSpriteVerticallyCallback(static_cast<TSpriteProtocol *>(a), static_cast<TSpriteProtocol *>(b), nullptr),
            kCFCompareEqualTo);
  a->SetVerticalAxis(3.0);
  EXPECT_EQ(SCLayer::SortSpriteVerticallyCallback(static_cast<TSpriteProtocol *>(b), static_cast<TSpriteProtocol *>(a), nullptr),
            kCFCompareLessThan);
  // Sprite b was appended after a but now has the lower axis, 2 against 3, so sorting has to move
  // it to the front.
  layer->SortViewTable();
  EXPECT_EQ(layer->GetViewTable()->GetValue(0), static_cast<TSpriteProtocol *>(b));
}

TEST_F(SpriteLayerTest, PointSearchAnswersTheBottomMostHitUnlessOneStops) {
  ColourSprite *low = AddSprite(layer, CGRectMake(0, 0, 50, 50));
  ColourSprite *mid = AddSprite(layer, CGRectMake(10, 10, 50, 50));
  ColourSprite *top = AddSprite(layer, CGRectMake(20, 20, 50, 50));
  low->SetVerticalAxis(1);
  mid->SetVerticalAxis(2);
  top->SetVerticalAxis(3);
  const CGPoint p = CGPointMake(30, 30);
  // All three sprites cover (30, 30). The answers fit a walk from the highest axis down where a
  // later hit replaces an earlier one, so the lowest wins unless a sprite ends the walk.
  EXPECT_EQ(layer->FindSprite(p), low);
  top->stopsSearch = true;
  EXPECT_EQ(layer->FindSprite(p), top);
  top->stopsSearch = false;
  // Hidden, destroying and hit-ignoring sprites are never found.
  low->SetHidden(true);
  mid->SetIgnoresHits(true);
  EXPECT_EQ(layer->FindSprite(p), top);
  low->SetHidden(false);
  mid->SetIgnoresHits(false);
  // A maximum axis excludes that axis and above; 0 sets no limit.
  EXPECT_EQ(layer->FindSprite(p, nullptr, 2), low);
  // With the other two hidden, only this sprite can answer. An axis of 4.9 is still below the
  // limit of 5, while exactly 5 is shut out.
  top->SetVerticalAxis(4.9);
  low->SetHidden(true);
  mid->SetHidden(true);
  EXPECT_EQ(layer->FindSprite(p, nullptr, 5), top);
  top->SetVerticalAxis(5);
  EXPECT_EQ(layer->FindSprite(p, nullptr, 5), nullptr);
  EXPECT_EQ(layer->FindSprite(p, nullptr, 0), top);
}

TEST_F(SpriteLayerTest, OtherSearches) {
  ColourSprite *a = AddSprite(layer, CGRectMake(0, 0, 10, 10));
  ColourSprite *b = AddSprite(layer, CGRectMake(50, 50, 10, 10));
  a->SetTag(7);
  b->SetTag(7);
  b->SetVerticalAxis(9);
  // Both sprites carry tag 7; the answer is the one added first, whose axis was left unset.
  EXPECT_EQ(layer->FindSprite(int32_t(7)), a);
  EXPECT_EQ(layer->FindSprite(CGRectMake(55, 55, 1, 1)), b);
  // Only a sprite with a higher axis obscures the point: b, at 9, hides it from axis 1 but not
  // from axis 9.
  EXPECT_TRUE(layer->IsPointObscured(CGPointMake(55, 55), 1));
  EXPECT_FALSE(layer->IsPointObscured(CGPointMake(55, 55), 9));
  // With nothing in the way the result is null, not an empty array, so a caller must check before
  // using or releasing it.
  EXPECT_EQ(layer->CopySpritesObscuringPoint(CGPointMake(5, 5), 1), nullptr);
  TObjectArray *found = layer->FindSprites(ColourSprite::StaticClass());
  EXPECT_EQ(found->Count(), 2);
  found->Release();
  // Subclasses count too: both sprites are ColourSprites, yet they are found under TSprite.
  EXPECT_EQ(layer->GetCountOfClass(TSprite::StaticClass()), 2);
}

TEST_F(SpriteLayerTest, MembershipMistakesLeaveTheLayerAsItWas) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 10, 10));
  TSpriteLayer *other = AddLayer();
  {
    // The inner block ends the capture as soon as the warning has been checked.
    StdoutCapture capture;
    other->AppendSprite(sprite);
    EXPECT_NE(capture.Text().find("Warning: The sprite ColourSprite ("), std::string::npos);
  }
  EXPECT_EQ(other->GetSpriteCount(), 0);
  // Appending a sprite that belongs elsewhere only warns, but removing one from a layer that does
  // not hold it throws. Neither may change the sprite's own layer.
  EXPECT_THROW(other->RemoveSprite(sprite), std::runtime_error);
  EXPECT_EQ(sprite->GetLayer(), layer);
}

TEST_F(SpriteLayerTest, RemovingASpriteRedrawsItsArea) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(30, 30, 10, 10));
  canvas->PauseTimer();
  // Adding the sprite left redraw requests of its own; they are cleared so that the union below
  // holds only what the removal asked for.
  canvas->ClearDirtyRects();
  host->invalid.clear();
  sprite->Remove();
  EXPECT_EQ(sprite->GetLayer(), nullptr);
  EXPECT_FALSE(sprite->IsDestroying());
  EXPECT_FALSE(layer->GetViewTable()->ContainsValue(static_cast<TSpriteProtocol *>(sprite)));
  EXPECT_TRUE(CGRectEqualToRect(host->InvalidUnion(), CGRectMake(30, 30, 10, 10)));
}

// Sprites appended one by one each run a frame of the whole canvas; a batch
// of them runs one frame once all are in, however many there are.
TEST_F(SpriteLayerTest, AppendingABatchOfSpritesRunsOneFrame) {
  canvas->AppendOptions(CanvasOptionSet(kCanvasOptionRunInBackground));  // frames run with no window shown
  canvas->SetFrameRate(0);
  canvas->PauseTimer();  // a canvas whose timer does not run takes each change at once
  // Setting up may already have run frames, so the counts are compared with a snapshot, not with
  // zero.
  const uint16_t before = canvas->GetBenchmarks().frames;
  AddSprite(layer, CGRectMake(0, 0, 10, 10));
  AddSprite(layer, CGRectMake(10, 0, 10, 10));
  EXPECT_EQ(canvas->GetBenchmarks().frames, before + 2) << "one frame per sprite appended alone";
  const uint16_t batched = canvas->GetBenchmarks().frames;
  layer->BeginCoalescingSpriteActions();
  layer->BeginCoalescingSpriteActions();  // pairs nest
  for (int i = 0; i < 50; ++i) AddSprite(layer, CGRectMake(i, 20, 10, 10));
  layer->EndCoalescingSpriteActions();
  EXPECT_EQ(canvas->GetBenchmarks().frames, batched) << "nothing runs before the outer end";
  layer->EndCoalescingSpriteActions();
  EXPECT_EQ(canvas->GetBenchmarks().frames, batched + 1);
  // Two sprites added alone plus fifty in the batch.
  EXPECT_EQ(layer->GetSpriteCount(), 52);
  EXPECT_FALSE(layer->IsCoalescingSpriteActions());
  layer->EndCoalescingSpriteActions();  // an unpaired end changes nothing
  EXPECT_EQ(canvas->GetBenchmarks().frames, batched + 1);
}

TEST_F(SpriteLayerTest, LeavingTheCanvasPostsAndLetsGo) {
  TSpriteLayer *leaving = AddLayer();
  AddSprite(leaving, CGRectMake(0, 0, 10, 10));
  leaving->Remove();
  EXPECT_EQ(leaving->GetCanvas(), nullptr);
  EXPECT_EQ(leaving->GetSpriteCount(), 0);
  // The layer from SetUp is the one that stays.
  EXPECT_EQ(canvas->GetLayers()->Count(), 1);
}

}  // namespace

namespace {

using namespace spritetest;

// Removes itself, and the sprite after it, while it is processed.
class LeavingSprite : public ColourSprite {
  TOBJECT_CLASS(LeavingSprite, ColourSprite)
 public:
  // The neighbour goes first and Remove() comes last, since that call can drop the final reference
  // to this object; no member may be read after it.
  void HandleAction() override {
    ++actions;
    if (next) next->Remove();
    Remove();
  }
  TSprite *next = nullptr;
  int actions = 0;
};
TOBJECT_IMPLEMENT(LeavingSprite)

TEST_F(SpriteLayerTest, SpritesMayLeaveWhileTheLayerProcessesThem) {
  LeavingSprite *first = TSprite::CreateIn<LeavingSprite>(layer);
  ColourSprite *second = AddSprite(layer, CGRectMake(0, 0, 5, 5));
  ColourSprite *third = AddSprite(layer, CGRectMake(0, 0, 5, 5));
  third->SetHotRect(CGSizeMake(5, 5));
  second->SetHotRect(CGSizeMake(5, 5));
  first->next = second;
  first->Release();  // the layer holds the only reference
  // During this one pass the first sprite takes out the second and then itself, so the list
  // shrinks from three to one while the layer is working through it.
  layer->Process();
  EXPECT_EQ(layer->GetSpriteCount(), 1);
  EXPECT_EQ(layer->GetSpriteAtIndex(0), third);
  EXPECT_EQ(second->hitTests, 0);  // gone before its turn
}

}  // namespace
