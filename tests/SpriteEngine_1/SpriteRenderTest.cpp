#include "SpriteTestSupport.h"

namespace {

using namespace spritetest;

class SpriteRenderTest : public CanvasFixture {
 protected:
  void SetUp() override {
    CanvasFixture::SetUp();
    layer = AddLayer();
    canvas->PauseTimer();  // redraw requests reach the host at once
  }
  TSpriteLayer *layer = nullptr;
};

// An animator that only exists: the sprite is animating while it is set.
class IdleAnimator : public TSpriteAnimatorProtocol {
  TOBJECT_CLASS(IdleAnimator, TSpriteAnimatorProtocol)
 public:
  void Stop() override { ++stops; }
  void Pause() override {}
  void Resume() override {}
  void HandleTargetRemoved() override {}
  int stops = 0;
};
TOBJECT_IMPLEMENT(IdleAnimator)

// A host that draws only a part of the canvas (the part of a long desktop
// that shows) has only the sprites of that part made and drawn; the others,
// dirty as they are, wait until the host draws where they are.
TEST_F(SpriteRenderTest, SpritesOutsideWhatTheHostDrawsAreNeitherMadeNorDrawn) {
  std::vector<ColourSprite *> row;
  for (int i = 0; i < 5; ++i) {
    ColourSprite *sprite = AddSprite(layer, CGRectMake(10 + 35 * i, 10, 30, 30));
    sprite->SetNeedsComposite();  // drawn from an image, made at its drawing
    row.push_back(sprite);
  }
  auto draws = [&] {
    std::vector<int> counts;
    for (ColourSprite *sprite : row) counts.push_back(sprite->draws);
    return counts;
  };
  Bitmap bitmap(host->bounds.size);
  DrawPass(bitmap, CGRectMake(0, 0, 80, 100));  // the first two
  EXPECT_EQ(draws(), (std::vector<int>{1, 1, 0, 0, 0}));
  EXPECT_EQ(row[2]->GetImage(), nullptr) << "no image made for what the host does not draw";
  DrawPass(bitmap, CGRectMake(80, 0, 120, 100));
  EXPECT_EQ(draws(), (std::vector<int>{1, 1, 1, 1, 1}));
  const uint8_t *last = bitmap.Pixel(165, 25);
  EXPECT_EQ(last[0], 255);
  EXPECT_EQ(last[3], 255);
}

// Sprites changing one after another where the host does not draw (out of
// sight, so no pass takes their rectangles) hand each rectangle to the host
// once: handing over every waiting rectangle again at each change cost the
// square of their number, a flood of changes out of sight a stall.
TEST_F(SpriteRenderTest, EachDirtyRectangleIsHandedToTheHostOnce) {
  constexpr int kSprites = 40;
  std::vector<ColourSprite *> row;
  for (int i = 0; i < kSprites; ++i) row.push_back(AddSprite(layer, CGRectMake(4 * i, 60, 3, 3)));
  Bitmap bitmap(host->bounds.size);
  DrawPass(bitmap, host->bounds);
  host->invalid.clear();
  for (ColourSprite *sprite : row) sprite->SetNeedsDisplay();
  EXPECT_EQ(host->invalid.size(), size_t(kSprites));
  for (int i = 0; i < kSprites; ++i)
    EXPECT_EQ(std::count_if(host->invalid.begin(), host->invalid.end(),
                            [&](const CGRect &r) { return CGRectContainsRect(r, row[i]->GetFrame()); }),
              1)
        << "sprite " << i;
  // Handed over, they still count for the pass that draws them.
  EXPECT_FALSE(canvas->HasRedrawsToHandOver());
  DrawPass(bitmap, CGRectMake(0, 50, 40, 20));
  EXPECT_EQ(row[0]->draws, 2);
  EXPECT_EQ(row[9]->draws, 2);
  EXPECT_EQ(row[10]->draws, 1);
}

TEST_F(SpriteRenderTest, ZeroSizedRedrawRequestsMarkNothing) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(10, 10, 20, 20));
  canvas->ClearDirtyRects();
  host->invalid.clear();
  sprite->SetNeedsDisplayInRect(CGRectMake(0, 0, 0, 10));
  sprite->SetNeedsDisplayInRect(CGRectMake(0, 0, 10, 0));
  EXPECT_FALSE(canvas->IsDirty());
  EXPECT_TRUE(host->invalid.empty());
}

TEST_F(SpriteRenderTest, AFrameInsetGrowsTheDirtyRectAndTheCompositeImage) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(50, 40, 20, 10));
  sprite->SetFrameInset(CGSizeMake(-10, -10));
  canvas->ClearDirtyRects();
  host->invalid.clear();
  sprite->SetNeedsDisplay();
  ASSERT_EQ(host->invalid.size(), 1u);
  EXPECT_TRUE(CGRectEqualToRect(host->invalid[0], CGRectMake(40, 30, 40, 30)));
  sprite->CompositeImage();
  ASSERT_NE(sprite->GetImage(), nullptr);
  EXPECT_EQ(CGImageGetWidth(sprite->GetImage()), 40u);
  EXPECT_EQ(CGImageGetHeight(sprite->GetImage()), 30u);
}

TEST_F(SpriteRenderTest, CompositingAZeroWidthSpriteKeepsTheOldImage) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 10, 10));
  sprite->CompositeImage();
  CGImageRef old = sprite->GetImage();
  ASSERT_NE(old, nullptr);
  sprite->SetWidth(0);
  sprite->SetNeedsComposite();
  sprite->CompositeImage();
  EXPECT_FALSE(sprite->NeedsComposite());
  EXPECT_EQ(sprite->GetImage(), old);
}

TEST_F(SpriteRenderTest, AnAnimatingSpriteKeepsItsImageUntilTheAnimationStarts) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 10, 10));
  IdleAnimator *animator = IdleAnimator::Create();
  sprite->SetAnimator(animator);
  sprite->SetNeedsComposite();
  Bitmap bitmap(CGSizeMake(200, 100));
  sprite->Render(bitmap.context);
  EXPECT_TRUE(sprite->NeedsComposite());
  EXPECT_EQ(sprite->GetImage(), nullptr);
  sprite->HandleAnimationStarted(animator);
  EXPECT_FALSE(sprite->NeedsComposite());
  EXPECT_NE(sprite->GetImage(), nullptr);
  sprite->StopAnimation();
  EXPECT_EQ(animator->stops, 1);
  EXPECT_FALSE(sprite->IsAnimating());
  animator->Release();
}

TEST_F(SpriteRenderTest, CopyImageLeavesTheSpriteUntouched) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(30, 20, 10, 10));
  canvas->ClearDirtyRects();
  host->invalid.clear();
  sprite->frameChanges.clear();
  CGImageRef image = sprite->CopyImage(CGSizeMake(16, 8));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), 16u);
  EXPECT_TRUE(CGRectEqualToRect(sprite->GetFrame(), CGRectMake(30, 20, 10, 10)));
  EXPECT_TRUE(sprite->frameChanges.empty());
  EXPECT_FALSE(canvas->IsDirty());
  EXPECT_TRUE(host->invalid.empty());
  EXPECT_FALSE(sprite->IsCopyingImage());
  // Drawn at the new size: the whole image is the sprite's colour.
  Bitmap bitmap(CGSizeMake(16, 8));
  CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 16, 8), image);
  EXPECT_EQ(bitmap.RGBA(15, 7), 0xFF0000FFu);
  CGImageRelease(image);
}

TEST_F(SpriteRenderTest, FrameChangesBetweenDrawingsAreReportedOnceWithThePreviouslyDrawnFrame) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 10, 10));
  Bitmap bitmap(CGSizeMake(200, 100));
  DrawPass(bitmap, CGRectMake(0, 0, 200, 100));  // initial state done
  sprite->SetLocation(5, 5);
  sprite->SetLocation(8, 9);
  sprite->frameChanges.clear();
  DrawPass(bitmap, CGRectMake(0, 0, 200, 100));
  ASSERT_EQ(sprite->frameChanges.size(), 1u);
  EXPECT_TRUE(CGRectEqualToRect(sprite->frameChanges[0], CGRectMake(0, 0, 10, 10)));
  DrawPass(bitmap, CGRectMake(0, 0, 200, 100));
  EXPECT_EQ(sprite->frameChanges.size(), 1u);
}

TEST_F(SpriteRenderTest, DrawIntoAnyContextIgnoresLocalCoordinatesAndClippingForTheCall) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(30, 20, 10, 10));
  Bitmap bitmap(CGSizeMake(200, 100));
  sprite->Draw(bitmap.context);
  // Local coordinates are off: the sprite's bounds land at the origin.
  EXPECT_EQ(bitmap.RGBA(5, 5), 0xFF0000FFu);
  EXPECT_EQ(bitmap.RGBA(35, 25), 0u);
  EXPECT_TRUE(sprite->UsesLocalCoordinates());
  EXPECT_TRUE(sprite->IsClippingEnabled());
}

TEST_F(SpriteRenderTest, DisplayPropertiesShapeTheDrawing) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(20, 20, 10, 10));
  sprite->SetOpacity(0.5);
  Bitmap bitmap(CGSizeMake(200, 100));
  DrawPass(bitmap, CGRectMake(0, 0, 200, 100));
  EXPECT_NEAR(bitmap.Pixel(25, 25)[3], 128, 1);
  // Scaled by two but clipped to its frame: nothing beyond the frame.
  sprite->SetOpacity(1);
  sprite->SetScale(CGSizeMake(2, 2));
  Bitmap scaled(CGSizeMake(200, 100));
  DrawPass(scaled, CGRectMake(0, 0, 200, 100));
  EXPECT_EQ(scaled.RGBA(29, 29), 0xFF0000FFu);
  EXPECT_EQ(scaled.RGBA(35, 35), 0u);
}

}  // namespace
