/*
 * Follows a change from a sprite to the screen and checks each stop on the way. A moved sprite
 * marks dirty rectangles, the frame loop hands them to the host, which collects them in its
 * invalid list, and a drawing pass for those rectangles paints and clears them. Time comes from a
 * test clock, so frames run only when a test advances it or calls the loop itself. The invalid
 * list and the draw counters add up, so tests clear them just before the change they measure.
 * Further tests cover image copies, conversions under zoom, nested locks and pauses, and the text
 * output.
 */
#include "SpriteTestSupport.h"

#include <CoreFoundation/Testing/CFClockTesting.h>

#include <cstring>

#include "ToolboxAll.h"

namespace {

using namespace spritetest;

class SpriteCanvasTest : public CanvasFixture {
 protected:
  // A red sprite at the top left over a black ground, drawn whole and
  // settled, then moved 30 points to the right: the move is marked, not drawn.
  ColourSprite *MoveSpriteOverGround(Bitmap &screen) {
    ColourSprite *ground = AddSprite(AddLayer(), host->bounds);
    ground->red = 0;
    ColourSprite *sprite = AddSprite(AddLayer(), CGRectMake(0, 0, 10, 10));
    DrawPass(screen, host->bounds);
    AdvanceTicks(3);
    host->invalid.clear();
    // The old frame spans x 0 to 10 and the new one 30 to 40, so the union the tests look for is
    // 40 by 10 at the origin.
    sprite->MoveBy(30, 0);
    return sprite;
  }
};

// Two layers drawn whole, then one sprite moved: only the union of its old and
// new frames reaches the host and is redrawn, and only the sprites there draw.
TEST_F(SpriteCanvasTest, AMoveRedrawsOnlyTheUnionOfTheOldAndNewFrames) {
  // Layers draw in the order they are added, so the ground lies behind the two small sprites.
  TSpriteLayer *background = AddLayer();
  TSpriteLayer *front = AddLayer();
  ColourSprite *ground = AddSprite(background, CGRectMake(0, 0, 200, 100));
  ground->red = ground->green = ground->blue = 0.5;
  ColourSprite *moving = AddSprite(front, CGRectMake(10, 10, 20, 20));
  ColourSprite *still = AddSprite(front, CGRectMake(100, 50, 30, 30));
  still->red = 0;
  still->blue = 1;

  Bitmap screen(CGSizeMake(200, 100));
  DrawPass(screen, host->bounds);
  EXPECT_EQ(screen.RGBA(15, 15), 0xFF0000FFu);
  EXPECT_EQ(screen.RGBA(110, 60), 0x0000FFFFu);
  EXPECT_EQ(screen.RGBA(150, 20), 0x808080FFu);
  EXPECT_FALSE(canvas->IsDirty());

  host->invalid.clear();
  // The whole pass above has drawn all three, so the counters restart to count the partial redraw
  // alone.
  ground->draws = moving->draws = still->draws = 0;
  moving->SetLocation(40, 10);
  AdvanceTicks(1);  // the frame loop forwards the layer's rectangles
  ASSERT_FALSE(host->invalid.empty());
  const CGRect redrawn = host->InvalidUnion();
  // The frames span x 10 to 30 and 40 to 60, both at y 10 to 30, which makes a union 50 wide and
  // 20 high.
  EXPECT_TRUE(CGRectEqualToRect(redrawn, CGRectMake(10, 10, 50, 20)));

  // The pass for what the host was asked to redraw touches exactly that area.
  Bitmap touched(CGSizeMake(200, 100));
  for (const CGRect &rect : host->invalid) DrawPass(touched, rect);
  // The ground is opaque and covers the canvas, so on an empty bitmap the opaque pixels are
  // exactly the redrawn area.
  EXPECT_EQ(touched.CountOpaque(), 50 * 20);
  EXPECT_EQ(still->draws, 0);
  EXPECT_EQ(moving->draws, 1);
  // Exactly one draw also means the area arrived as a single rectangle; the ground would draw once
  // for each.
  EXPECT_EQ(ground->draws, 1);

  // Drawn over the old screen, the result is the new scene.
  for (const CGRect &rect : host->invalid) DrawPass(screen, rect);
  // The place the sprite left shows the grey ground again.
  EXPECT_EQ(screen.RGBA(15, 15), 0x808080FFu);
  EXPECT_EQ(screen.RGBA(45, 15), 0xFF0000FFu);
  EXPECT_EQ(screen.RGBA(110, 60), 0x0000FFFFu);
}

TEST_F(SpriteCanvasTest, TheContextIsValidOnlyDuringADrawingPass) {
  TSpriteLayer *layer = AddLayer();
  AddSprite(layer, CGRectMake(0, 0, 10, 10));
  Bitmap screen(CGSizeMake(200, 100));
  DrawPass(screen, host->bounds);
  // The context belongs to the pass, so the canvas must not hold on to it once the pass has
  // returned.
  EXPECT_EQ(canvas->GetContext(), nullptr);
}

TEST_F(SpriteCanvasTest, TheFrameGateCountsTicksAndLetsDirtyCanvasesThrough) {
  AddLayer();
  // The gate needs one tick at rate 60 and two at rate 30, while rate 0 lets each call through. A
  // dirty canvas passes at once, even with no tick gone by.
  struct Case {
    uint16_t rate;
    int ticksLater;
    bool dirty;
    bool processed;
  } cases[] = {
      {60, 0, false, false}, {60, 1, false, true}, {30, 1, false, false}, {30, 2, false, true},
      {0, 0, false, true},   {60, 0, true, true},  {30, 1, true, true},
  };
  for (const Case &c : cases) {
    canvas->SetFrameRate(c.rate);
    // Leftover rectangles would let a call through whatever the tick count, so they are cleared
    // both before and after the starting frame.
    canvas->ClearDirtyRects();
    canvas->ProcessLoop();  // start counting from a processed frame
    canvas->ClearDirtyRects();
    const uint16_t before = canvas->GetBenchmarks().frames;
    // The step is slightly over a thirtieth of a second, so that rounding does not leave it short
    // of a tick.
    CFClockAdvance(0.033334 * c.ticksLater);
    if (c.dirty) canvas->AppendDirtyRect(CGRectMake(0, 0, 5, 5));
    canvas->ProcessLoop();
    EXPECT_EQ(canvas->GetBenchmarks().frames != before, c.processed)
        << "rate " << c.rate << " ticks " << c.ticksLater << " dirty " << c.dirty;
  }
}

TEST_F(SpriteCanvasTest, TheMeasuredRateReplacesTheWantedOneAfterAWindow) {
  AddLayer();
  canvas->SetFrameRate(0);  // every call processes a frame
  // Until a window has been measured, the wanted rate is what is reported.
  EXPECT_EQ(canvas->GetFrameRate(), 0);
  // Two frames per tick over a window of 60 ticks.
  for (int i = 0; i < 60; ++i) {
    CFClockAdvance(0.033334);
    canvas->ProcessLoop();
    canvas->ProcessLoop();
  }
  // One more tick takes the clock past the window. About 120 frames over 60 ticks are reported as
  // a rate of 120, and the tolerance covers the frames at the edges.
  CFClockAdvance(0.033334);
  canvas->ProcessLoop();
  EXPECT_NEAR(canvas->GetFrameRate(), 120, 2);
}

TEST_F(SpriteCanvasTest, AnIdleCanvasStopsItsFrameTimerAndAChangeWakesIt) {
  TSpriteLayer *layer = AddLayer();
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 10, 10));
  Bitmap screen(CGSizeMake(200, 100));
  DrawPass(screen, host->bounds);
  AdvanceTicks(3);
  EXPECT_TRUE(canvas->IsFrameLoopAsleep());
  const uint16_t frames = canvas->GetBenchmarks().frames;
  AdvanceTicks(30);
  EXPECT_EQ(canvas->GetBenchmarks().frames, frames);  // nothing ran while idle

  host->invalid.clear();
  sprite->MoveBy(5, 0);
  // The move itself wakes the loop, before the clock has advanced at all.
  EXPECT_FALSE(canvas->IsFrameLoopAsleep());
  AdvanceTicks(1);
  EXPECT_GT(canvas->GetBenchmarks().frames, frames);
  EXPECT_FALSE(host->invalid.empty());
  // Drawing clears the rectangles, so the following ticks find nothing new and the loop goes back
  // to sleep.
  DrawPass(screen, host->InvalidUnion());
  AdvanceTicks(3);
  EXPECT_TRUE(canvas->IsFrameLoopAsleep());
}

// A host that is never drawn (an unmapped window) clears no rectangles: the
// frame loop sleeps once it has handed them over, and they wait for the next pass.
TEST_F(SpriteCanvasTest, AnUndrawnHostLetsTheFrameLoopSleepAndKeepsItsRedraws) {
  Bitmap screen(CGSizeMake(200, 100));
  ColourSprite *sprite = MoveSpriteOverGround(screen);
  AdvanceTicks(3);
  EXPECT_TRUE(CGRectEqualToRect(host->InvalidUnion(), CGRectMake(0, 0, 40, 10)));
  EXPECT_TRUE(canvas->IsFrameLoopAsleep());
  const uint16_t frames = canvas->GetBenchmarks().frames;
  AdvanceTicks(300);
  EXPECT_EQ(canvas->GetBenchmarks().frames, frames) << "no wake-ups while nothing new is marked";
  // A loop that woke and skipped its frames would leave the count unchanged too, so this checks
  // that no timer is waiting.
  EXPECT_FALSE(TimerDueWithin(60));
  // Handing the rectangles to the host does not clear them; only a drawing pass does.
  EXPECT_TRUE(canvas->IsDirty());

  // The next pass draws what waited.
  DrawPass(screen, host->InvalidUnion());
  EXPECT_FALSE(canvas->IsDirty());
  EXPECT_EQ(screen.RGBA(5, 5), 0x000000FFu);
  EXPECT_EQ(screen.RGBA(35, 5), 0xFF0000FFu);
  // And a new change wakes the loop again.
  sprite->MoveBy(5, 0);
  EXPECT_FALSE(canvas->IsFrameLoopAsleep());
}

TEST_F(SpriteCanvasTest, APausedCanvasStillRedrawsOnInvalidation) {
  TSpriteLayer *layer = AddLayer();
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 10, 10));
  canvas->PauseTimer();
  // Pauses nest: after two of them a single resume leaves the canvas paused.
  canvas->PauseTimer();
  canvas->ResumeTimer();
  EXPECT_TRUE(canvas->IsPaused());
  EXPECT_FALSE(canvas->IsRunning());
  host->invalid.clear();
  sprite->MoveBy(20, 0);
  // No tick has passed since the move. A paused canvas has no frame to wait for, so the rectangle
  // reaches the host at once: x 0 to 10 joined with 20 to 30.
  EXPECT_TRUE(CGRectEqualToRect(host->InvalidUnion(), CGRectMake(0, 0, 30, 10)));
  canvas->ResumeTimer();
  EXPECT_FALSE(canvas->IsPaused());
  EXPECT_TRUE(canvas->IsRunning());
}

TEST_F(SpriteCanvasTest, AHiddenHostStopsTheFrameLoopUnlessItRunsInTheBackground) {
  AddLayer();
  host->hidden = true;
  const uint16_t frames = canvas->GetBenchmarks().frames;
  // A dirty canvas would pass the frame gate, so only the hidden host can hold this frame back.
  canvas->AppendDirtyRect(CGRectMake(0, 0, 5, 5));
  canvas->ProcessLoop();
  EXPECT_EQ(canvas->GetBenchmarks().frames, frames);
  canvas->SetOptions(CanvasOptionSet(kCanvasOptionRunInBackground));
  // The rectangle is still waiting, so the frame runs without advancing the clock.
  canvas->ProcessLoop();
  EXPECT_EQ(canvas->GetBenchmarks().frames, frames + 1);
}

TEST_F(SpriteCanvasTest, DirtyRectLocksNest) {
  StdoutCapture capture;
  // An unlock without a lock prints a warning and leaves the root in place, so the locks that
  // follow still count correctly.
  canvas->UnlockDirtyRects();
  EXPECT_EQ(capture.Text(), "Warning: attempted to remove the root dirty rect stack.\n");
  EXPECT_FALSE(canvas->AreDirtyRectsLocked());
  canvas->LockDirtyRects();
  canvas->LockDirtyRects();
  canvas->UnlockDirtyRects();
  EXPECT_TRUE(canvas->AreDirtyRectsLocked());
  // While locked, even a rectangle at (500, 500), outside the canvas and marked by nothing, reads
  // as dirty.
  EXPECT_TRUE(canvas->IsRectDirty(CGRectMake(500, 500, 1, 1)));
  canvas->UnlockDirtyRects();
  EXPECT_FALSE(canvas->AreDirtyRectsLocked());
}

TEST_F(SpriteCanvasTest, CopyImageMapsTheRectsOriginToTheBitmapsOrigin) {
  TSpriteLayer *layer = AddLayer();
  AddSprite(layer, CGRectMake(60, 30, 10, 10));
  // A rectangle without width or without finite bounds has no bitmap size, so the result is null
  // and there is nothing to release.
  EXPECT_EQ(canvas->CopyImage(CGRectMake(5, 5, 0, 10), 1), nullptr);
  EXPECT_EQ(canvas->CopyImage(CGRectInfinite, 1), nullptr);
  CGImageRef image = canvas->CopyImage(CGRectMake(50, 20, 40, 30), 1);
  ASSERT_NE(image, nullptr);
  // The copy draws through a context of its own, and both the context and the copying flag must be
  // reset afterwards.
  EXPECT_EQ(canvas->GetContext(), nullptr);
  EXPECT_FALSE(canvas->IsCopyingImage());
  Bitmap bitmap(CGSizeMake(40, 30));
  CGContextSaveGState(bitmap.context);
  SCGlobals::CanvasDrawImage(bitmap.context, CGRectMake(0, 0, 40, 30), image);
  CGContextRestoreGState(bitmap.context);
  // The sprite at (60, 30) is at (10, 10) of the image, and only there.
  EXPECT_EQ(bitmap.RGBA(10, 10), 0xFF0000FFu);
  EXPECT_EQ(bitmap.RGBA(19, 19), 0xFF0000FFu);
  EXPECT_EQ(bitmap.RGBA(9, 9), 0u);
  EXPECT_EQ(bitmap.RGBA(20, 20), 0u);
  // The 10 by 10 sprite makes 100 opaque pixels; the rest of the image stays transparent.
  EXPECT_EQ(bitmap.CountOpaque(), 100);
  CGImageRelease(image);
}

// The overlay copies the canvas while a change waits for the next frame: the
// copy must not take the change away from the screen.
TEST_F(SpriteCanvasTest, CopyImageLeavesPendingRedrawsPending) {
  Bitmap screen(CGSizeMake(200, 100));
  MoveSpriteOverGround(screen);
  ASSERT_TRUE(host->invalid.empty()) << "the running canvas hands rectangles over on its next frame";
  CGImageRef image = canvas->CopyImage(host->bounds, 1);
  ASSERT_NE(image, nullptr);
  CGImageRelease(image);
  // The copy draws the whole scene, yet unlike a drawing pass it must leave the marked rectangles
  // in place.
  EXPECT_TRUE(canvas->IsDirty());
  AdvanceTicks(1);
  EXPECT_TRUE(CGRectEqualToRect(host->InvalidUnion(), CGRectMake(0, 0, 40, 10)));
  for (const CGRect &rect : host->invalid) DrawPass(screen, rect);
  EXPECT_EQ(screen.RGBA(5, 5), 0x000000FFu);
  EXPECT_EQ(screen.RGBA(35, 5), 0xFF0000FFu);
}

// A sprite that draws a margin around its frame (a shadow, a glow) and says
// so with a negative inset.
class HaloSprite : public TSprite {
  // The drawing reaches 4 points past the bounds on each side, so a 16 by 16 frame paints 24 by
  // 24. The margin must match the frame inset the test sets, or a move would leave blue edges
  // behind.
  TOBJECT_CLASS(HaloSprite, TSprite)
 public:
  using TSprite::HandleDraw;
  void HandleDraw(CGContextRef context) override {
    CGContextSetRGBFillColor(context, 0, 0, 1, 1);
    CGContextFillRect(context, CGRectInset(GetBounds(), -4, -4));
    CGContextSetRGBFillColor(context, 1, 1, 0, 1);
    CGContextFillRect(context, GetBounds());
  }
};
TOBJECT_IMPLEMENT(HaloSprite)

TEST_F(SpriteCanvasTest, ANegativeInsetRedrawsBothPositionsAsDrawn) {
  ColourSprite *ground = AddSprite(AddLayer(), host->bounds);
  // Red and green make the ground yellow like the body of the sprite, so the blue halo is what
  // gives away a stale pixel.
  ground->green = 1;
  TSpriteLayer *layer = AddLayer();
  HaloSprite *sprite = TSprite::CreateIn<HaloSprite>(layer);
  // This sprite is not made by AddSprite, so it is entered in the fixture's list by hand.
  sprites.push_back(sprite);
  sprite->SetFrameInset(CGSizeMake(-4, -4));
  sprite->SetFrame(CGRectMake(20, 20, 16, 16));
  sprite->UpdateViewTable();
  Bitmap screen(CGSizeMake(200, 100));
  DrawPass(screen, host->bounds);
  // The moves add up on one screen: the frame goes from (20, 20) to (27, 23), (15, 23), (15, 14)
  // and (45, 44). The first three overlap the previous drawing; the last shifts a 24-point drawing
  // by 30, so old and new are apart.
  for (const CGPoint delta : {CGPointMake(7, 3), CGPointMake(-12, 0), CGPointMake(0, -9), CGPointMake(30, 30)}) {
    host->invalid.clear();
    sprite->MoveBy(delta);
    AdvanceTicks(1);
    for (const CGRect &rect : host->invalid) DrawPass(screen, rect);
    Bitmap whole(CGSizeMake(200, 100));
    // Marks the whole canvas so that the pass into the empty bitmap paints the full scene for
    // comparison.
    canvas->AppendDirtyRect(host->bounds);
    DrawPass(whole, host->bounds);
    // Compares 80000 bytes, four per pixel, which relies on the rows lying end to end in the
    // buffer.
    EXPECT_EQ(std::memcmp(screen.buffer, whole.buffer, size_t(200 * 100 * 4)), 0)
        << "the incremental redraw after a move by " << delta.x << ", " << delta.y << " differs from a full one";
  }
}

TEST_F(SpriteCanvasTest, ViewRectChangesReachTheLayersOnlyWhenTheyChange) {
  canvas->SetOptions(CanvasOptionSet(kCanvasOptionViewBoundsChangeDestRect));
  AddLayer();
  // The rectangle equals the current one, so nothing is marked; the wider one below marks the
  // canvas and, with the option set, becomes the destination rectangle.
  canvas->UpdateViewRect(CGRectMake(0, 0, 200, 100));
  EXPECT_FALSE(canvas->IsDirty());
  canvas->UpdateViewRect(CGRectMake(0, 0, 300, 100));
  EXPECT_TRUE(canvas->IsDirty());
  EXPECT_TRUE(CGRectEqualToRect(canvas->GetDestRect(), CGRectMake(0, 0, 300, 100)));
}

TEST_F(SpriteCanvasTest, ConversionsFollowTheZoom) {
  canvas->SetDrawingEnabled(true);
  canvas->Zoom(2);
  // At a zoom of 2 both origin and size double on the way to the view and halve on the way back.
  const CGRect view = canvas->ConvertRectToView(CGRectMake(10, 10, 5, 5));
  EXPECT_TRUE(CGRectEqualToRect(view, CGRectMake(20, 20, 10, 10)));
  EXPECT_TRUE(CGRectEqualToRect(canvas->ConvertRectToCanvas(view), CGRectMake(10, 10, 5, 5)));
  EXPECT_TRUE(CGRectEqualToRect(canvas->TransformRect(CGRectMake(1, 2, 3, 4)), CGRectMake(2, 4, 6, 8)));
  EXPECT_TRUE(CGPointEqualToPoint(canvas->ConvertPointFromWindow(CGPointMake(3, 4)), CGPointMake(6, 8)));
}

TEST_F(SpriteCanvasTest, StatusTexts) {
  // The overload for a point, a rectangle or a range picks the labels. Whole numbers are written
  // without decimals, so 2 stays 2 next to 1.5.
  canvas->SetStatus(CGPointMake(1.5, 2));
  EXPECT_EQ(canvas->GetStatus(), ShortString("x: 1.5 y: 2"));
  canvas->SetStatus(CGRectMake(1, 2, 3, 4.25));
  EXPECT_EQ(canvas->GetStatus(), ShortString("x: 1 y: 2 width: 3 height: 4.25"));
  canvas->SetStatus(CFRangeMake(3, 9));
  EXPECT_EQ(canvas->GetStatus(), ShortString("location: 3 length: 9"));
}

TEST_F(SpriteCanvasTest, ShowListsTheLayers) {
  TSpriteLayer *layer = AddLayer();
  AddSprite(layer, CGRectMake(0, 0, 1, 1));
  AddSprite(layer, CGRectMake(0, 0, 1, 1));
  StdoutCapture capture;
  canvas->Show();
  // Each line holds the layer's position counted from 1, its class name and its number of sprites.
  EXPECT_EQ(capture.Text(), "TSpriteCanvas:\n  1: TSpriteLayer = 2\n");
}

TEST_F(SpriteCanvasTest, ProcessingRequestsCoalesceIntoOnePass) {
  AddLayer();
  // Rate 0 keeps the frame gate from dropping a request, and the pause keeps the regular timer
  // from adding frames to the count.
  canvas->SetFrameRate(0);
  canvas->PauseTimer();
  const uint16_t frames = canvas->GetBenchmarks().frames;
  canvas->SetNeedsProcessLoop();
  canvas->SetNeedsProcessLoop();
  canvas->SetNeedsProcessLoop();
  CFClockAdvance(0.01);
  Pass();
  EXPECT_EQ(canvas->GetBenchmarks().frames, frames + 1);
  // The pass has used up the earlier request, so a new one must schedule a frame of its own.
  canvas->SetNeedsProcessLoop();
  CFClockAdvance(0.01);
  Pass();
  EXPECT_EQ(canvas->GetBenchmarks().frames, frames + 2);
}

}  // namespace
