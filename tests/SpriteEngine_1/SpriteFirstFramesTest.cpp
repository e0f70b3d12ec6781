#include "SpriteTestSupport.h"
#include "Testing/SCCanvasTesting.h"

#include <CoreFoundation/Testing/CFClockTesting.h>

namespace {

using namespace spritetest;

// A sprite whose image takes time to make (on the virtual clock).
class SlowSprite : public ColourSprite {
  TOBJECT_CLASS(SlowSprite, ColourSprite)
 public:
  void HandleDraw(CGContextRef context) override {
    CFClockAdvance(cost);
    ColourSprite::HandleDraw(context);
  }
  double cost = 0.010;
};
TOBJECT_IMPLEMENT(SlowSprite)

class SpriteFirstFramesTest : public CanvasFixture {
 protected:
  void SetUp() override {
    CanvasFixture::SetUp();
    layer = AddLayer();
    canvas->PauseTimer();  // redraw requests reach the host at once
    // Five sprites in a row, each a colour of its own.
    for (int i = 0; i < 5; ++i) {
      SlowSprite *sprite = TSprite::CreateIn<SlowSprite>(layer);
      sprite->SetFrame(CGRectMake(10 + 35 * i, 10, 30, 30));
      sprite->red = 0.2 * i;
      sprite->blue = 1 - 0.2 * i;
      sprite->UpdateViewTable();
      sprite->SetNeedsComposite();  // drawn from an image, made at its first drawing
      sprites.push_back(sprite);
      slow.push_back(sprite);
    }
  }
  std::vector<int> Draws() const {
    std::vector<int> draws;
    for (SlowSprite *sprite : slow) draws.push_back(sprite->draws);
    return draws;
  }
  // Four frames under a 16 ms first budget and 4 ms later ones, each image
  // starting within the budget and taking 10 ms: two images, then one a
  // frame, until all five are made.
  void ExpectTwoImagesThenOneAFrame(Bitmap &bitmap, CGRect all) {
    canvas->SetFirstFramesBudget(0.016, 0.004);
    const std::vector<std::vector<int>> frames = {
        {1, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {1, 1, 1, 1, 1}};
    for (const std::vector<int> &expected : frames) {
      DrawPass(bitmap, all);
      EXPECT_EQ(Draws(), expected);
    }
  }
  // Whether the bitmap shows the sprite's colour at its middle.
  static bool Shows(const Bitmap &bitmap, SlowSprite *sprite) {
    const CGRect frame = sprite->GetFrame();
    const uint8_t *p = bitmap.Pixel(int(CGRectGetMidX(frame)), int(CGRectGetMidY(frame)));
    return p[3] == 255 && std::abs(p[0] - int(sprite->red * 255)) <= 1 && std::abs(p[2] - int(sprite->blue * 255)) <= 1;
  }
  TSpriteLayer *layer = nullptr;
  std::vector<SlowSprite *> slow;
};

TEST_F(SpriteFirstFramesTest, FramesMakeImagesWithinTheBudgetUntilAllShow) {
  canvas->SetFirstFramesBudget(0.016);
  const CGRect all = host->bounds;
  Bitmap bitmap(all.size);

  // 10 ms per image: the first frame makes two (the second starts within
  // the budget), and the rest wait, dirty again for the next frame.
  host->invalid.clear();
  DrawPass(bitmap, all);
  EXPECT_EQ(Draws(), (std::vector<int>{1, 1, 0, 0, 0}));
  EXPECT_TRUE(Shows(bitmap, slow[0]) && Shows(bitmap, slow[1]));
  EXPECT_FALSE(Shows(bitmap, slow[2]));
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(CGRectContainsRect(host->InvalidUnion(), slow[i]->GetFrame())) << i;
  EXPECT_TRUE(canvas->IsDrawingFirstFrames());

  DrawPass(bitmap, all);
  EXPECT_EQ(Draws(), (std::vector<int>{1, 1, 1, 1, 0}));
  DrawPass(bitmap, all);
  EXPECT_EQ(Draws(), (std::vector<int>{1, 1, 1, 1, 1}));
  for (SlowSprite *sprite : slow) EXPECT_TRUE(Shows(bitmap, sprite));
  // That frame left nothing waiting: the canvas draws as always from now on.
  EXPECT_FALSE(canvas->IsDrawingFirstFrames());
  for (SlowSprite *sprite : slow) sprite->SetNeedsComposite();
  DrawPass(bitmap, all);
  EXPECT_EQ(Draws(), (std::vector<int>{2, 2, 2, 2, 2}));
}

TEST_F(SpriteFirstFramesTest, FramesAfterTheFirstKeepToTheLaterBudget) {
  const CGRect all = host->bounds;
  Bitmap bitmap(all.size);
  ExpectTwoImagesThenOneAFrame(bitmap, all);
  for (SlowSprite *sprite : slow) EXPECT_TRUE(Shows(bitmap, sprite));
  EXPECT_FALSE(canvas->IsDrawingFirstFrames());
}

TEST_F(SpriteFirstFramesTest, EachFrameMakesAnImageWhenWhatItDrewBeforeTookTheWholeBudget) {
  // Behind the five, a backdrop drawn straight (no image) that takes longer
  // than either budget, as a big background or a busy machine may: the
  // frames still make the waiting images, one or more each.
  SlowSprite *backdrop = TSprite::CreateIn<SlowSprite>(layer);
  backdrop->SetFrame(CGRectMake(0, 0, 200, 50));
  backdrop->SetVerticalAxis(-1);
  backdrop->cost = 0.020;
  backdrop->UpdateViewTable();
  layer->SortViewTable();
  sprites.push_back(backdrop);
  const CGRect all = host->bounds;
  Bitmap bitmap(all.size);
  ExpectTwoImagesThenOneAFrame(bitmap, all);
  EXPECT_GE(backdrop->draws, 4) << "the backdrop is drawn in every frame";
  for (SlowSprite *sprite : slow) EXPECT_TRUE(Shows(bitmap, sprite));
  EXPECT_FALSE(canvas->IsDrawingFirstFrames());
}

TEST_F(SpriteFirstFramesTest, TheBudgetIsCountedOnTheBudgetClock) {
  // A clock that stands still (as the machine's would for work that takes
  // no time): every image is made in the first frame, whatever the virtual
  // clock says.
  TSpriteCanvasSetBudgetClock([] { return 100.0; });
  canvas->SetFirstFramesBudget(0.016);
  Bitmap bitmap(host->bounds.size);
  DrawPass(bitmap, host->bounds);
  TSpriteCanvasSetBudgetClock(nullptr);  // the platform's clock again
  EXPECT_EQ(Draws(), (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_FALSE(canvas->IsDrawingFirstFrames());
}

TEST_F(SpriteFirstFramesTest, OnlyImagesStillToBeMadeWait) {
  canvas->SetFirstFramesBudget(0.016);
  for (SlowSprite *sprite : slow) sprite->CompositeImage();
  // New images for sprites that show an older one: none waits, whatever
  // the time, since each has something to show.
  for (SlowSprite *sprite : slow) sprite->SetNeedsComposite();
  Bitmap bitmap(host->bounds.size);
  DrawPass(bitmap, host->bounds);
  EXPECT_EQ(Draws(), (std::vector<int>{2, 2, 2, 2, 2}));
  EXPECT_FALSE(canvas->IsDrawingFirstFrames());
}

TEST_F(SpriteFirstFramesTest, ACopyOfTheCanvasHoldsEverySprite) {
  // A copy (a desktop's thumbnail) is no frame on screen: it is never partial.
  canvas->SetFirstFramesBudget(0.016);
  CGImageRef copy = canvas->CopyImage(host->bounds, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Draws(), (std::vector<int>{1, 1, 1, 1, 1}));
  CGImageRelease(copy);
  EXPECT_TRUE(canvas->IsDrawingFirstFrames());  // the screen's first frame is still to come
}

// A canvas at rest (paused: no frame processes its sprites) whose first
// frames are drawn: a sprite that joins it later with no frame and is framed
// then and one moved into sight are drawn by the next redraw of what they
// dirtied; one moved out of sight leaves the sprites drawn.
TEST_F(SpriteFirstFramesTest, SpritesFramedOrMovedAfterTheFirstFramesAreDrawnWhereTheyStand) {
  canvas->SetRedrawMode(1);
  canvas->SetFirstFramesBudget(0.016);
  const CGRect all = host->bounds;
  Bitmap bitmap(all.size);
  for (int pass = 0; pass < 3; ++pass) DrawPass(bitmap, all);
  ASSERT_FALSE(canvas->IsDrawingFirstFrames());

  auto colour = [](TSpriteLayer *in, CGFloat red, CGFloat green) {
    ColourSprite *sprite = TSprite::CreateIn<ColourSprite>(in);
    sprite->red = red, sprite->green = green, sprite->blue = 0;
    return sprite;
  };
  // They join with no frame, as new objects do (a sprite joining a canvas at
  // rest processes the layer once: its frame comes after).
  ColourSprite *late = colour(layer, 0, 1), *away = colour(layer, 1, 1), *leaving = colour(layer, 1, 0.5);
  late->SetFrame(CGRectMake(20, 55, 30, 30));
  late->SetNeedsComposite();
  away->SetFrame(CGRectMake(-100, 55, 30, 30));
  away->SetLocation(CGPointMake(60, 55));
  leaving->SetFrame(CGRectMake(100, 55, 30, 30));
  host->invalid.clear();
  DrawPass(bitmap, all);
  leaving->SetLocation(CGPointMake(300, 55));
  DrawPass(bitmap, host->InvalidUnion());

  auto green = [&](int x, int y) { const uint8_t *p = bitmap.Pixel(x, y); return p[0] < 10 && p[1] > 245 && p[3] == 255; };
  auto yellow = [&](int x, int y) { const uint8_t *p = bitmap.Pixel(x, y); return p[0] > 245 && p[1] > 245 && p[3] == 255; };
  EXPECT_TRUE(green(35, 70)) << "framed after it joined";
  EXPECT_TRUE(yellow(75, 70)) << "moved into sight";
  EXPECT_TRUE(late->IsWithinViewBounds() && away->IsWithinViewBounds());
  EXPECT_FALSE(leaving->IsWithinViewBounds());
  for (TSprite *sprite : {static_cast<TSprite *>(late), static_cast<TSprite *>(away), static_cast<TSprite *>(leaving)})
    sprites.push_back(sprite);
}

}  // namespace
