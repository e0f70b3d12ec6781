// The overlay of animated layers, on the virtual clock.

#include <gtest/gtest.h>

#include <AppKit/NSWindow.h>
#include <AppKit/Testing/NSWindowTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSRunLoop.h>
#include <QuartzCore/Testing/CADisplayClockTesting.h>

#include <string>

#include "Docks/SpriteCoreAnimationViewTestAccess.h"
#include "TObjectUnit.h"
#include "DockSupport/USpriteCoreAnimation.h"
#include "VarnelTestSupport.h"

namespace {

// Used only in failure messages. std::to_string prints six decimals, so a fractional edge such as
// 62.5 shows up as 62.500000.
std::string CoverRectText(NSRect r) {
  return "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " + std::to_string(r.size.width) +
         " x " + std::to_string(r.size.height) + ")";
}

// Each test gets its own controller and a clock that moves only through advance(). Tests of this
// fixture can therefore look at an animation at a chosen moment and get the same values on every
// run.
class SpriteCoreAnimationTest : public ::testing::Test {
protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    controller = new TSpriteCoreAnimation();
  }
  // The controller is released and the run loop gets one more pass while the clock is still
  // virtual, so work due at that point does not run on real time. Releasing it also leaves no
  // shared controller behind, which EffectsNeedAController asserts.
  void TearDown() override {
    controller->release();
    pass();
    CFClockSetVirtual(false);
  }
  // limitDateForMode makes a single pass that fires the timers already due and returns without
  // waiting, so virtual time does not move here.
  void pass() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }
  // Time moves in frames of 1/60 s with a run loop pass after each, so animation ticks and finish
  // callbacks happen in order instead of in one jump. The last step is cut to what is left:
  // advance(0.05) takes three full steps. The 1e-9 keeps rounding in the running sum from adding a
  // tiny extra step.
  void advance(CFTimeInterval seconds) {
    const CFTimeInterval step = 1.0 / 60.0;
    for (CFTimeInterval done = 0; done + 1e-9 < seconds; done += step) {
      CFClockAdvance(std::min(step, seconds - done));
      pass();
    }
  }
  // The 40 x 20 size is built into the expected rects below: presented at (100, 50), the layer has
  // the frame (100, 50, 40, 20).
  static CALayer *tag() {
    CALayer *layer = CALayer::layer();
    layer->setBounds(CGRectMake(0, 0, 40, 20));
    return layer;
  }
  // The null check matters: without a main layer, a layer that has no superlayer would compare
  // nullptr with nullptr and count as shown.
  bool inOverlay(CALayer *layer) const {
    return controller->mainLayer() && layer->superlayer() == controller->mainLayer();
  }

  // Constructed before SetUp and destroyed after TearDown, so layers autoreleased in a test body
  // stay valid until the test is over, even once the overlay has let go of them.
  NSAutoreleasePool pool;
  TSpriteCoreAnimation *controller = nullptr;
};

TEST_F(SpriteCoreAnimationTest, ItIsTheSharedControllerUntilFreed) {
  EXPECT_EQ(TSpriteCoreAnimation::sharedController(), controller);
  NSWindow *overlay = controller->window();
  EXPECT_TRUE(overlay->isOverlay());
  EXPECT_TRUE(overlay->ignoresMouseEvents());
  EXPECT_TRUE(overlay->inputShape().empty());
  EXPECT_FALSE(overlay->isOpaque());
  EXPECT_TRUE(controller->isEmpty());
}

TEST_F(SpriteCoreAnimationTest, PresentWithNoDurationShowsTheLayerAtOnce) {
  CALayer *layer = tag();
  layer->setOpacity(0);
  controller->presentLayer(layer, NSMakePoint(100, 50), 0, nullptr);
  EXPECT_TRUE(inOverlay(layer));
  EXPECT_FLOAT_EQ(layer->opacity(), 1);
  EXPECT_TRUE(layer->animationKeys().empty());
  EXPECT_TRUE(CGRectEqualToRect(layer->frame(), CGRectMake(100, 50, 40, 20)));
  EXPECT_FALSE(controller->isEmpty());
  // With a duration of 0 there is nothing to animate, so the display clock must not be left
  // ticking.
  EXPECT_FALSE(CADisplayClockIsRunning());
}

TEST_F(SpriteCoreAnimationTest, PresentFadesInFromTheDrawnOpacity) {
  CALayer *layer = tag();
  layer->setOpacity(0);
  controller->presentLayer(layer, NSMakePoint(0, 0), 0.2, nullptr);
  EXPECT_FLOAT_EQ(layer->opacity(), 1);  // the model value at once
  EXPECT_TRUE(CALayerSpriteCoreAnimation::containsAnimationKey(layer, "present"));
  EXPECT_NEAR(layer->presentationValueForKeyPath("opacity").number, 0, 1e-6);
  advance(0.1);
  // Half of the 0.2 s has passed but the opacity is only about 0.315, because the fade is eased
  // and starts slowly. A cubic curve with control points (0.42, 0) and (1, 1) gives this value at
  // its midpoint; a linear fade would give 0.5.
  EXPECT_NEAR(layer->presentationValueForKeyPath("opacity").number, 0.3153, 0.01);
  // Presenting again while presenting is ignored.
  controller->presentLayer(layer, NSMakePoint(300, 300), 0.2, nullptr);
  EXPECT_TRUE(CGRectEqualToRect(layer->frame(), CGRectMake(0, 0, 40, 20)));
  advance(0.2);
  EXPECT_TRUE(layer->animationKeys().empty());
  EXPECT_TRUE(inOverlay(layer));
}

TEST_F(SpriteCoreAnimationTest, PresentDuringADismissKeepsTheLayer) {
  CALayer *layer = tag();
  controller->presentLayer(layer, NSMakePoint(10, 10), 0, nullptr);
  controller->dismissLayer(layer, 0.2, true, nullptr);
  advance(0.1);
  const CGFloat midway = layer->presentationValueForKeyPath("opacity").number;
  // The dismiss is eased as well: at half its time a linear fade would stand at exactly 0.5, so
  // more than that is still drawn.
  EXPECT_GT(midway, 0.5);
  controller->presentLayer(layer, NSMakePoint(10, 10), 0.2, nullptr);
  EXPECT_FALSE(CALayerSpriteCoreAnimation::containsAnimationKey(layer, "dismiss"));
  // The fade back starts where the dismiss was drawn, not at 0.
  EXPECT_NEAR(layer->presentationValueForKeyPath("opacity").number, midway, 1e-6);
  // This runs well past the moment the dismiss would have ended, so a removal left pending from it
  // would show up as a missing layer.
  advance(0.5);
  EXPECT_TRUE(inOverlay(layer));
  EXPECT_FLOAT_EQ(layer->opacity(), 1);
}

TEST_F(SpriteCoreAnimationTest, DismissWithRemovalRemovesOnlyAtTheFinish) {
  CALayer *layer = tag();
  controller->presentLayer(layer, NSMakePoint(10, 10), 0, nullptr);
  controller->dismissLayer(layer, 0.1, true, nullptr);
  // The model opacity drops to 0 at once while the drawn value is still fading, so the model value
  // does not tell whether the dismiss has finished.
  EXPECT_FLOAT_EQ(layer->opacity(), 0);
  advance(0.05);
  EXPECT_TRUE(inOverlay(layer));
  advance(0.1);
  EXPECT_EQ(layer->superlayer(), nullptr);
  // The main layer goes with the last layer in it, and the display clock stops too, so an empty
  // overlay costs no ticks.
  EXPECT_EQ(controller->mainLayer(), nullptr);
  EXPECT_TRUE(controller->isEmpty());
  EXPECT_FALSE(CADisplayClockIsRunning());
}

TEST_F(SpriteCoreAnimationTest, AStoppedAnimationRemovesNothing) {
  CALayer *layer = tag();
  controller->presentLayer(layer, NSMakePoint(10, 10), 0, nullptr);
  controller->dismissLayer(layer, 0.1, true, nullptr);
  advance(0.05);
  // Taking the animation off ends it unfinished. Removal depends on a real finish, so the layer
  // stays in the overlay even after the 0.1 s have long passed.
  layer->removeAllAnimations();
  advance(0.2);
  EXPECT_TRUE(inOverlay(layer));

  // Dismissing a layer that is not shown is ignored.
  CALayer *loose = tag();
  controller->dismissLayer(loose, 0.1, true, nullptr);
  EXPECT_TRUE(loose->animationKeys().empty());
}

TEST_F(SpriteCoreAnimationTest, DismissWithNoDurationRemovesAtOnce) {
  CALayer *layer = tag();
  controller->presentLayer(layer, NSMakePoint(10, 10), 0, nullptr);
  layer->retain();
  controller->dismissLayer(layer, 0, true, nullptr);
  EXPECT_EQ(layer->superlayer(), nullptr);
  EXPECT_FLOAT_EQ(layer->opacity(), 0);
  layer->release();
}

TEST_F(SpriteCoreAnimationTest, TheMainLayerIsDroppedAndMadeAgainOnTop) {
  CALayer *layer = tag();
  // The layer was never added: resizing puts it into the overlay, which creates the main layer.
  // The final true asks for removal once the resize finishes.
  controller->resizeLayer(layer, NSMakeRect(0, 0, 80, 80), 0.1, true);
  CALayer *first = controller->mainLayer();
  ASSERT_NE(first, nullptr);
  // The root is fetched now because the main layer, the only way to it here, is gone after the
  // advance. The root itself stays and is used again.
  CALayer *root = first->superlayer();
  advance(0.2);
  EXPECT_EQ(controller->mainLayer(), nullptr);
  EXPECT_TRUE(root->sublayers().empty());

  // Something else joined the root meanwhile; the new main layer goes above it.
  root->addSublayer(CALayer::layer());
  controller->addLayer(tag());
  ASSERT_NE(controller->mainLayer(), nullptr);
  EXPECT_EQ(root->sublayers().back(), controller->mainLayer());
  // Two sublayers are the one just added by hand and the new main layer, so the dropped main layer
  // did not stay behind.
  EXPECT_EQ(root->sublayers().size(), 2u);
  EXPECT_TRUE(CGRectEqualToRect(controller->mainLayer()->frame(), root->bounds()));
}

TEST_F(SpriteCoreAnimationTest, ResizeAndMoveAnimateFromWhatIsDrawn) {
  CALayer *layer = tag();
  controller->addLayer(layer);
  // This sets the start of the resize: the drawn width must then lie between 40 and 80 halfway
  // through.
  layer->setFrame(CGRectMake(0, 0, 40, 40));
  controller->resizeLayer(layer, NSMakeRect(0, 0, 80, 80), 0.2, false);
  EXPECT_TRUE(CGRectEqualToRect(layer->frame(), CGRectMake(0, 0, 80, 80)));
  advance(0.1);
  const CGFloat width = layer->presentationLayer()->bounds().size.width;
  EXPECT_GT(width, 40);
  EXPECT_LT(width, 80);
  // A shrink during the growth starts from the drawn size.
  controller->resizeLayer(layer, NSMakeRect(0, 0, 40, 40), 0.2, false);
  EXPECT_NEAR(layer->presentationLayer()->bounds().size.width, width, 1e-6);
  advance(0.3);
  EXPECT_TRUE(inOverlay(layer));

  // The two numbers are offsets, not a destination. Here the layer starts at (0, 0), so both
  // readings give the same frame; the move from (50, 50) in
  // AnAnimatedLayerIsCoveredAlongItsWholeWay tells them apart.
  controller->moveLayer(layer, 30, -10, 0.2, nullptr);
  EXPECT_TRUE(CGRectEqualToRect(layer->frame(), CGRectMake(30, -10, 40, 40)));
  EXPECT_TRUE(CALayerSpriteCoreAnimation::containsAnimationKey(layer, "move"));
  advance(0.3);
  EXPECT_TRUE(layer->animationKeys().empty());
}

TEST_F(SpriteCoreAnimationTest, TheOverlayIsMappedOnlyWhileItHasLayers) {
  NSWindow *overlay = controller->window();
  // Asking for the window while there are no layers must not map it; presenting the first layer
  // does.
  controller->showWindow(nullptr);
  EXPECT_FALSE(overlay->isVisible());
  CALayer *layer = tag();
  controller->presentLayer(layer, NSMakePoint(0, 0), 0, nullptr);
  EXPECT_TRUE(overlay->isVisible());
  controller->dismissLayer(layer, 0.1, true, nullptr);
  advance(0.2);
  EXPECT_FALSE(overlay->isVisible());
}

TEST_F(SpriteCoreAnimationTest, TheOverlayCoversWhatItsLayersDrawAndClearsWhatLeft) {
  NSWindow *overlay = controller->window();
  auto *view = static_cast<TSpriteCoreAnimationView *>(overlay->contentView());
  const NSRect space = TSpriteCoreAnimationViewTestAccess::space(view);
  // The far layer reaches x = 640 and y = 320, so a smaller space would clip the rects expected
  // below.
  ASSERT_GT(space.size.width, 700);
  ASSERT_GT(space.size.height, 400);
  EXPECT_TRUE(NSIsEmptyRect(TSpriteCoreAnimationViewTestAccess::coveredRect(view)));
  CGColorRef red = CGColorCreateGenericRGB(1, 0, 0, 1);
  CALayer *layer = tag();
  layer->setBackgroundColor(red);
  CALayer *far = tag();
  far->setBackgroundColor(red);
  CGColorRelease(red);
  // The pixel of the window at a point of the overlay's coordinates (y up
  // from the bottom of the space).
  auto pixelAt = [&](CGImageRef shown, CGFloat x, CGFloat y) {
    // The cover is read at each call, so the image passed in must have been copied since the cover
    // last changed. Image rows run down from the top: with a cover of (68, 18, 104, 84), the point
    // (120, 60) is column 52, row 102 - 1 - 60 = 41.
    const NSRect covered = TSpriteCoreAnimationViewTestAccess::coveredRect(view);
    return ImagePixel(shown, int(x - covered.origin.x), int(NSMaxY(covered) - 1 - y));
  };

  controller->presentLayer(layer, NSMakePoint(100, 50), 0, nullptr);
  NSRect covered = TSpriteCoreAnimationViewTestAccess::coveredRect(view);
  EXPECT_TRUE(NSContainsRect(covered, NSMakeRect(100, 50, 40, 20))) << CoverRectText(covered);
  EXPECT_LT(covered.size.width * covered.size.height, space.size.width * space.size.height / 8);
  // The window stands over that part of the screen; layers keep the space's
  // coordinates wherever it stands.
  EXPECT_TRUE(NSEqualRects(overlay->frame(), NSOffsetRect(covered, space.origin.x, space.origin.y)));
  EXPECT_TRUE(CGRectEqualToRect(controller->mainLayer()->frame(), NSMakeRect(0, 0, space.size.width, space.size.height)));
  overlay->displayIfNeeded();
  CGImageRef shown = NSWindowTestAccess::CopyWindowImage(overlay);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(Near(pixelAt(shown, 120, 60), kRed)) << pixelAt(shown, 120, 60);
  // This point is 10 to the left of the layer but inside the window's margin, so it must be
  // transparent.
  EXPECT_EQ(pixelAt(shown, 90, 60).a, 0);
  CGImageRelease(shown);

  // A layer far away grows the window over both; the first still shows.
  controller->presentLayer(far, NSMakePoint(600, 300), 0, nullptr);
  covered = TSpriteCoreAnimationViewTestAccess::coveredRect(view);
  // The union of both layers runs from x = 100 to 640 and from y = 50 to 320, hence 540 x 270.
  EXPECT_TRUE(NSContainsRect(covered, NSMakeRect(100, 50, 540, 270))) << CoverRectText(covered);
  overlay->displayIfNeeded();
  shown = NSWindowTestAccess::CopyWindowImage(overlay);
  EXPECT_TRUE(Near(pixelAt(shown, 120, 60), kRed));
  EXPECT_TRUE(Near(pixelAt(shown, 620, 310), kRed));
  CGImageRelease(shown);

  controller->dismissLayer(layer, 0, true, nullptr);
  overlay->displayIfNeeded();
  shown = NSWindowTestAccess::CopyWindowImage(overlay);
  EXPECT_EQ(pixelAt(shown, 120, 60).a, 0);
  EXPECT_TRUE(Near(pixelAt(shown, 620, 310), kRed));
  CGImageRelease(shown);

  // Emptied, it covers nothing again.
  controller->dismissLayer(far, 0.1, true, nullptr);
  advance(0.2);
  EXPECT_EQ(controller->mainLayer(), nullptr);
  EXPECT_TRUE(NSIsEmptyRect(TSpriteCoreAnimationViewTestAccess::coveredRect(view)));
  // An area of at most 1 accepts a window that keeps a 1 x 1 frame instead of an empty one.
  EXPECT_LE(overlay->frame().size.width * overlay->frame().size.height, 1);
}

TEST_F(SpriteCoreAnimationTest, AnAnimatedLayerIsCoveredAlongItsWholeWay) {
  NSWindow *overlay = controller->window();
  auto *view = static_cast<TSpriteCoreAnimationView *>(overlay->contentView());
  CALayer *layer = tag();
  controller->presentLayer(layer, NSMakePoint(50, 50), 0, nullptr);
  controller->moveLayer(layer, 400, 200, 0.2, nullptr);
  // From the start: the window does not chase the layer frame by frame.
  const NSRect covered = TSpriteCoreAnimationViewTestAccess::coveredRect(view);
  // The move ends at (450, 250), so start and end together span x from 50 to 490 and y from 50 to
  // 270.
  EXPECT_TRUE(NSContainsRect(covered, NSMakeRect(50, 50, 440, 220))) << CoverRectText(covered);
  advance(0.3);
  EXPECT_TRUE(NSEqualRects(TSpriteCoreAnimationViewTestAccess::coveredRect(view), covered));
}

TEST(SpriteCoreAnimationCoverTest, GrowsPastWhatMustShowAndStaysInTheSpace) {
  const NSSize space = NSMakeSize(1000, 500);
  struct Case {
    const char *what;
    NSRect covered, needed, grown;
  };
  // Each axis is handled by itself. In the third case the union is 0 to 140 wide, and half of
  // that, 70, is added on the short side to make 210, while the height already suffices and stays.
  // In the fourth, the union of 50 to 250 gains 100 on both sides, and the left edge is clipped
  // from -50 to 0.
  const Case cases[] = {
      {"nothing covered: the rect and a margin", NSZeroRect, NSMakeRect(100, 50, 40, 20), NSMakeRect(68, 18, 104, 84)},
      {"held already", NSMakeRect(68, 18, 104, 84), NSMakeRect(100, 50, 40, 20), NSMakeRect(68, 18, 104, 84)},
      {"short on the right: half the new width past it", NSMakeRect(0, 0, 100, 100), NSMakeRect(80, 10, 60, 20),
       NSMakeRect(0, 0, 210, 100)},
      {"short on both sides of one axis", NSMakeRect(100, 100, 100, 100), NSMakeRect(50, 120, 200, 10),
       NSMakeRect(0, 100, 350, 100)},
      {"clipped to the space", NSZeroRect, NSMakeRect(980, 480, 40, 40), NSMakeRect(948, 448, 52, 52)},
      {"fractions round outwards", NSZeroRect, NSMakeRect(10.5, 10.5, 20, 20), NSMakeRect(0, 0, 63, 63)},
      {"nothing to show", NSMakeRect(10, 10, 50, 50), NSZeroRect, NSMakeRect(10, 10, 50, 50)},
      {"outside the space", NSZeroRect, NSMakeRect(1200, 10, 50, 50), NSZeroRect},
  };
  for (const Case &c : cases) {
    const NSRect grown = TSpriteCoreAnimationViewTestAccess::GrownCover(c.covered, c.needed, space);
    EXPECT_TRUE(NSEqualRects(grown, c.grown)) << c.what << ": " << CoverRectText(grown);
  }

  // A magnified item moving along a dock of 14 items, 48 points apart:
  // the window grows a few times, not at every item.
  NSRect covered = NSZeroRect;
  int resizes = 0;
  for (int i = 0; i < 14; ++i) {
    const NSRect needed = NSMakeRect(250 + 48 * i, 0, 84, 120);
    const NSRect grown = TSpriteCoreAnimationViewTestAccess::GrownCover(covered, needed, space);
    // By the rule of the table, the cover grows at items 0, 1, 3, 6 and 11, with right edges 366,
    // 464, 608, 824 and 1000 (clipped). That is exactly the five allowed below, so a smaller
    // growth step would fail here.
    resizes += !NSEqualRects(grown, covered);
    covered = grown;
  }
  EXPECT_TRUE(NSContainsRect(covered, NSMakeRect(250, 0, 48 * 13 + 84, 120)));
  EXPECT_LE(resizes, 5);
}

// This is a plain TEST because the fixture would create a controller. It relies on every earlier
// test in the process having released its own.
TEST(SpriteCoreAnimationFatalTest, EffectsNeedAController) {
  NSAutoreleasePool pool;
  ASSERT_EQ(TSpriteCoreAnimation::sharedController(), nullptr);
  CALayer *layer = CALayer::layer();
  EXPECT_THROW(CALayerSpriteCoreAnimation::containsAnimationKey(layer, "present"), TObjectException);
  EXPECT_THROW(CALayerSpriteCoreAnimation::presentAt(layer, NSMakePoint(0, 0), 0, nullptr), TObjectException);
}

}  // namespace
