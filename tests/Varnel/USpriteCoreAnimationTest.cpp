// The overlay of animated layers, on the virtual clock.

#include <gtest/gtest.h>

#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSRunLoop.h>
#include <QuartzCore/Private/CADisplayClock.h>

#include "TObjectUnit.h"
#include "USpriteCoreAnimation.h"
#include "VarnelTestSupport.h"

namespace {

// Drives the overlay controller through presenting, dismissing, moving and resizing layers while
// time stands still between explicit steps. Each test gets a fresh controller; advance() moves the
// virtual clock frame by frame and turns the run loop, so animations progress and their finish
// handling runs. The checks tell a layer's model value, which changes at once, from its
// presentation value, which follows the animation. They also follow the main layer that holds the
// shown layers, since it and the overlay's visibility come and go with them.
class SpriteCoreAnimationTest : public ::testing::Test {
protected:
  // The clock turns virtual before the controller exists, so nothing in it starts on real time.
  void SetUp() override {
    CFClockSetVirtual(true);
    controller = new TSpriteCoreAnimation();
  }
  // Releasing first and then turning the run loop lets pending work finish while the clock is
  // still virtual. The next test then finds no shared controller left.
  void TearDown() override {
    controller->release();
    pass();
    CFClockSetVirtual(false);
  }
  // One turn of the run loop in the default mode, without waiting for a future timer.
  void pass() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }
  void advance(CFTimeInterval seconds) {
    const CFTimeInterval step = 1.0 / 60.0;
    // Steps by frames of 1/60 s and trims the last: 0.02 s becomes about 0.0167 and 0.0033. The
    // 1e-9 margin absorbs rounding, so 0.1 s takes six steps and not a seventh of almost no
    // length.
    for (CFTimeInterval done = 0; done + 1e-9 < seconds; done += step) {
      CFClockAdvance(std::min(step, seconds - done));
      pass();
    }
  }
  static CALayer *tag() {
    CALayer *layer = CALayer::layer();
    layer->setBounds(CGRectMake(0, 0, 40, 20));
    return layer;
  }
  bool inOverlay(CALayer *layer) const {
    // The null check matters: without a main layer, a detached layer's null superlayer would
    // compare equal and count as shown.
    return controller->mainLayer() && layer->superlayer() == controller->mainLayer();
  }

  // Lives as long as the fixture, so autoreleased layers from tag() stay valid through the test
  // body and TearDown.
  NSAutoreleasePool pool;
  TSpriteCoreAnimation *controller = nullptr;
};

TEST_F(SpriteCoreAnimationTest, ItIsTheSharedControllerUntilFreed) {
  EXPECT_EQ(TSpriteCoreAnimation::sharedController(), controller);
  NSWindow *overlay = controller->window();
  EXPECT_TRUE(overlay->isOverlay());
  EXPECT_TRUE(overlay->ignoresMouseEvents());
  // An empty input shape goes with ignoring mouse events: the overlay takes no clicks from the
  // windows below it.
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
  // The given point becomes the frame's origin, not its centre; the 40 by 20 size comes from
  // tag().
  EXPECT_TRUE(CGRectEqualToRect(layer->frame(), CGRectMake(100, 50, 40, 20)));
  EXPECT_FALSE(controller->isEmpty());
  // With nothing animating, the display clock must stay off.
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
  // Half of the 0.2 s has passed, yet the opacity is well under the 0.5 of a linear fade, so the
  // fade starts slowly.
  EXPECT_NEAR(layer->presentationValueForKeyPath("opacity").number, 0.3153, 0.01);
  // Presenting again while presenting is ignored.
  controller->presentLayer(layer, NSMakePoint(300, 300), 0.2, nullptr);
  EXPECT_TRUE(CGRectEqualToRect(layer->frame(), CGRectMake(0, 0, 40, 20)));
  // 0.3 s in total is past the 0.2 s fade, so its animation must be gone while the layer stays.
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
  // The dismiss also starts slowly, so halfway through its time more than half of the opacity is
  // left.
  EXPECT_GT(midway, 0.5);
  controller->presentLayer(layer, NSMakePoint(10, 10), 0.2, nullptr);
  EXPECT_FALSE(CALayerSpriteCoreAnimation::containsAnimationKey(layer, "dismiss"));
  // The fade back starts where the dismiss was drawn, not at 0.
  EXPECT_NEAR(layer->presentationValueForKeyPath("opacity").number, midway, 1e-6);
  // Runs past the end of both the cancelled dismiss and the new fade. Had the dismiss kept its
  // removal pending, the layer would be gone by now.
  advance(0.5);
  EXPECT_TRUE(inOverlay(layer));
  EXPECT_FLOAT_EQ(layer->opacity(), 1);
}

TEST_F(SpriteCoreAnimationTest, DismissWithRemovalRemovesOnlyAtTheFinish) {
  CALayer *layer = tag();
  controller->presentLayer(layer, NSMakePoint(10, 10), 0, nullptr);
  controller->dismissLayer(layer, 0.1, true, nullptr);
  // The model opacity drops at once; removal waits for the animation, which is only half done
  // after the next 0.05 s.
  EXPECT_FLOAT_EQ(layer->opacity(), 0);
  advance(0.05);
  EXPECT_TRUE(inOverlay(layer));
  advance(0.1);
  EXPECT_EQ(layer->superlayer(), nullptr);
  // The last layer takes the main layer with it, and the display clock stops as well.
  EXPECT_EQ(controller->mainLayer(), nullptr);
  EXPECT_TRUE(controller->isEmpty());
  EXPECT_FALSE(CADisplayClockIsRunning());
}

TEST_F(SpriteCoreAnimationTest, AStoppedAnimationRemovesNothing) {
  CALayer *layer = tag();
  controller->presentLayer(layer, NSMakePoint(10, 10), 0, nullptr);
  controller->dismissLayer(layer, 0.1, true, nullptr);
  advance(0.05);
  // Ends the dismiss before its finish, so the removal tied to a completed animation must not
  // happen, even long after the 0.1 s.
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
  // Held across the removal because the layer is still read afterwards.
  layer->retain();
  controller->dismissLayer(layer, 0, true, nullptr);
  EXPECT_EQ(layer->superlayer(), nullptr);
  EXPECT_FLOAT_EQ(layer->opacity(), 0);
  layer->release();
}

TEST_F(SpriteCoreAnimationTest, TheMainLayerIsDroppedAndMadeAgainOnTop) {
  CALayer *layer = tag();
  // The layer was never added, yet resizing it creates the main layer. The final true asks for
  // removal at the end of the animation, which empties the overlay again.
  controller->resizeLayer(layer, NSMakeRect(0, 0, 80, 80), 0.1, true);
  CALayer *first = controller->mainLayer();
  ASSERT_NE(first, nullptr);
  // Fetched while the main layer still exists, because the root outlives it and is the only way to
  // see it was detached.
  CALayer *root = first->superlayer();
  advance(0.2);
  EXPECT_EQ(controller->mainLayer(), nullptr);
  EXPECT_TRUE(root->sublayers().empty());

  // Something else joined the root meanwhile; the new main layer goes above it.
  root->addSublayer(CALayer::layer());
  controller->addLayer(tag());
  ASSERT_NE(controller->mainLayer(), nullptr);
  // The last sublayer is drawn on top, so the new main layer must come after the one added in
  // between.
  EXPECT_EQ(root->sublayers().back(), controller->mainLayer());
  EXPECT_EQ(root->sublayers().size(), 2u);
  EXPECT_TRUE(CGRectEqualToRect(controller->mainLayer()->frame(), root->bounds()));
}

TEST_F(SpriteCoreAnimationTest, ResizeAndMoveAnimateFromWhatIsDrawn) {
  CALayer *layer = tag();
  controller->addLayer(layer);
  layer->setFrame(CGRectMake(0, 0, 40, 40));
  // False keeps the layer when the animation ends, unlike the resize in the test above.
  controller->resizeLayer(layer, NSMakeRect(0, 0, 80, 80), 0.2, false);
  EXPECT_TRUE(CGRectEqualToRect(layer->frame(), CGRectMake(0, 0, 80, 80)));
  advance(0.1);
  const CGFloat width = layer->presentationLayer()->bounds().size.width;
  EXPECT_GT(width, 40);
  EXPECT_LT(width, 80);
  // A shrink during the growth starts from the drawn size.
  controller->resizeLayer(layer, NSMakeRect(0, 0, 40, 40), 0.2, false);
  // Checked before the clock moves: the drawn width must not jump to 80, the model width of the
  // interrupted growth.
  EXPECT_NEAR(layer->presentationLayer()->bounds().size.width, width, 1e-6);
  advance(0.3);
  EXPECT_TRUE(inOverlay(layer));

  controller->moveLayer(layer, 30, -10, 0.2, nullptr);
  EXPECT_TRUE(CGRectEqualToRect(layer->frame(), CGRectMake(30, -10, 40, 40)));
  EXPECT_TRUE(CALayerSpriteCoreAnimation::containsAnimationKey(layer, "move"));
  advance(0.3);
  EXPECT_TRUE(layer->animationKeys().empty());
}

TEST_F(SpriteCoreAnimationTest, TheOverlayIsMappedOnlyWhileItHasLayers) {
  NSWindow *overlay = controller->window();
  controller->showWindow(nullptr);
  // Asking for the window while it has no layers must not map it; presenting the first layer does.
  EXPECT_FALSE(overlay->isVisible());
  CALayer *layer = tag();
  controller->presentLayer(layer, NSMakePoint(0, 0), 0, nullptr);
  EXPECT_TRUE(overlay->isVisible());
  controller->dismissLayer(layer, 0.1, true, nullptr);
  advance(0.2);
  EXPECT_FALSE(overlay->isVisible());
}

TEST_F(SpriteCoreAnimationTest, TheOverlayDrawsItsLayersAndClearsWhatLeft) {
  NSWindow *overlay = controller->window();
  const int height = int(overlay->frame().size.height);
  // Keeps the sampled rows inside the image: the layer spans y 50 to 70.
  ASSERT_GT(height, 100);
  CGColorRef red = CGColorCreateGenericRGB(1, 0, 0, 1);
  CALayer *layer = tag();
  layer->setBackgroundColor(red);
  CGColorRelease(red);
  controller->presentLayer(layer, NSMakePoint(100, 50), 0, nullptr);
  overlay->displayIfNeeded();
  CGImageRef shown = overlay->copyWindowImage();
  ASSERT_NE(shown, nullptr);
  // y up from the bottom of the overlay: rows from the top are height - 1 - y.
  EXPECT_TRUE(Near(ImagePixel(shown, 120, height - 1 - 60), kRed)) << ImagePixel(shown, 120, height - 1 - 60);
  EXPECT_EQ(ImagePixel(shown, 90, height - 1 - 60).a, 0);
  CGImageRelease(shown);

  controller->dismissLayer(layer, 0, true, nullptr);
  // The removed layer's pixels must be cleared by this redraw, or the old red would remain in the
  // window.
  overlay->displayIfNeeded();
  shown = overlay->copyWindowImage();
  EXPECT_EQ(ImagePixel(shown, 120, height - 1 - 60).a, 0);
  CGImageRelease(shown);
}

// Runs without the fixture, so no controller exists. Both a query and an effect must then throw
// instead of silently doing nothing.
TEST(SpriteCoreAnimationFatalTest, EffectsNeedAController) {
  NSAutoreleasePool pool;
  // Also shows that the fixtures before it released their controllers; a leftover one would make
  // the checks below meaningless.
  ASSERT_EQ(TSpriteCoreAnimation::sharedController(), nullptr);
  CALayer *layer = CALayer::layer();
  EXPECT_THROW(CALayerSpriteCoreAnimation::containsAnimationKey(layer, "present"), TObjectException);
  EXPECT_THROW(CALayerSpriteCoreAnimation::presentAt(layer, NSMakePoint(0, 0), 0, nullptr), TObjectException);
}

}  // namespace
