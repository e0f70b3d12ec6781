/*
 * Tests the layer tree by moving time by hand: the fixture switches to a virtual clock, puts child
 * layers under a root, and advances in display frames with a run loop pass after each. Model
 * values change at once, while running animations decide what is presented and drawn. Redraw
 * requests are collected by a recording host and animation events by recording delegates, so tests
 * can check order and number. Rendering tests draw the tree into bitmaps and compare pixels,
 * including text and shadows drawn a second time.
 */
#include <QuartzCore/QuartzCore.h>
#include <QuartzCore/Testing/CADisplayClockTesting.h>

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/Foundation.h>

#include "../CoreGraphics/PixelProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records what the tree asks its host to redraw.
struct RecordingHost : CALayerHost {
  // Keeps the requests in the order they came, without merging them, so a test can count them.
  // Setting up layers may add entries too, so tests clear it just before the change they look at.
  std::vector<CGRect> rects;
  void layerTreeNeedsDisplayInRect(CALayer *, CGRect rect) override { rects.push_back(rect); }
};

// Writes events down as plain words, so one comparison checks their order, their number and
// whether the stop was a natural end.
struct RecordingDelegate : CAAnimationDelegate {
  std::vector<std::string> events;
  void animationDidStart(CAAnimation *) override { events.push_back("start"); }
  void animationDidStop(CAAnimation *, bool finished) override {
    events.push_back(finished ? "stop finished" : "stop unfinished");
  }
};

// Every test runs on the virtual clock and moves frames by hand.
class CALayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The clock becomes virtual before any layer exists, so no animation can start on real time
    // and later be measured on virtual time.
    CFClockSetVirtual(true);
    // The fixture keeps its own reference to the root, which the release in TearDown balances.
    root = static_cast<CALayer *>(CALayer::layer()->retain());
    root->setFrame(CGRectMake(0, 0, 200, 100));
    root->setHost(&host);
  }
  void TearDown() override {
    // The host goes first, so that taking the children away below sends it no redraw requests.
    root->setHost(nullptr);
    // Goes through a copy of the list, because each removal changes the root's own list and would
    // upset a loop over it.
    for (CALayer *layer : std::vector<CALayer *>(root->sublayers())) layer->removeFromSuperlayer();
    root->release();
    // One last pass lets the run loop handle what the removals left behind while the clock is
    // still virtual.
    pass();
    CFClockSetVirtual(false);
  }
  // Asks the main run loop for its next date, which makes it serve what is due now without waiting
  // for real time to go by.
  void pass() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }
  // Moves the clock in display frames, letting the run loop serve each.
  void advance(CFTimeInterval seconds) {
    const CFTimeInterval step = 1.0 / 60.0;
    // The small margin absorbs rounding: 0.5 seconds should be 30 steps, but a sum of sixtieths
    // can end just below it and would cause an extra, nearly empty step. The last step is cut to
    // what remains, so 0.02 seconds gives one full frame and one of about 0.0033.
    for (CFTimeInterval done = 0; done + 1e-9 < seconds; done += step) {
      CFClockAdvance(std::min(step, seconds - done));
      pass();
    }
  }
  // The frame is set before the layer joins the tree. The returned pointer is borrowed, so callers
  // use it without releasing it.
  CALayer *child(CGRect frame) {
    CALayer *layer = CALayer::layer();
    layer->setFrame(frame);
    root->addSublayer(layer);
    return layer;
  }
  // The opacity animation only carries the two values; duration, curve and delegate sit on the
  // group, so one group brings one start and one stop event. A null delegate means that nobody
  // listens.
  static CAAnimationGroup *fade(CGFloat from, CGFloat to, CFTimeInterval duration, CAAnimationDelegate *delegate) {
    CABasicAnimation *opacity = CABasicAnimation::animationWithKeyPath("opacity");
    opacity->setFromValue(from);
    opacity->setToValue(to);
    CAAnimationGroup *group = CAAnimationGroup::animation();
    group->setAnimations({opacity});
    group->setDuration(duration);
    group->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn));
    group->setDelegate(delegate);
    return group;
  }

  // Declared before the host and therefore destroyed after it. Layers that the pool still holds
  // then outlive the host, which is why TearDown must detach it from the root.
  NSAutoreleasePool pool;
  RecordingHost host;
  CALayer *root = nullptr;
};

TEST(CAMediaTimingFunctionTest, EaseInFollowsItsCubic) {
  NSAutoreleasePool pool;
  CAMediaTimingFunction *easeIn = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
  float point[2];
  easeIn->getControlPointAtIndex(1, point);
  EXPECT_FLOAT_EQ(point[0], 0.42f);
  easeIn->getControlPointAtIndex(2, point);
  EXPECT_FLOAT_EQ(point[0], 1.0f);
  // Reference values of the curve (0.42, 0, 1, 1).
  const struct { double t, value; } table[] = {{0, 0}, {0.25, 0.0935}, {0.5, 0.3153}, {0.75, 0.6218}, {1, 1}};
  // The time is the curve's x, not its parameter, so it has to be solved for first. For 0.5 the
  // parameter is about 0.374, where x is 0.185 + 0.315 = 0.5 and y, the value returned, is 0.315.
  for (const auto &row : table) EXPECT_NEAR(easeIn->valueAtTime(row.t), row.value, 2e-3) << row.t;
  CAMediaTimingFunction *linear = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear);
  EXPECT_NEAR(linear->valueAtTime(0.3), 0.3, 1e-6);
}

TEST_F(CALayerTest, ModelValuesChangeAtOnceAndFrameFollowsAnchor) {
  CALayer *layer = child(CGRectMake(10, 20, 30, 40));
  // The position is the middle of the frame: 10 + 30/2 = 25 and 20 + 40/2 = 40. Moving it to (100,
  // 50) below puts the frame's origin at 100 - 15 = 85 and 50 - 20 = 30, with the size unchanged.
  EXPECT_TRUE(CGPointEqualToPoint(layer->position(), CGPointMake(25, 40)));
  EXPECT_TRUE(CGRectEqualToRect(layer->bounds(), CGRectMake(0, 0, 30, 40)));
  layer->setOpacity(0.25f);
  layer->setPosition(CGPointMake(100, 50));
  EXPECT_FLOAT_EQ(layer->opacity(), 0.25f);
  EXPECT_TRUE(CGRectEqualToRect(layer->frame(), CGRectMake(85, 30, 30, 40)));
  // With nothing animating there is no presentation layer at all, so code that reads one must
  // expect null.
  EXPECT_EQ(layer->presentationLayer(), nullptr);
  EXPECT_FALSE(CADisplayClockIsRunning());
}

TEST_F(CALayerTest, PresentationValuesFollowTheEaseInCurve) {
  CALayer *layer = child(CGRectMake(0, 0, 10, 10));
  layer->addAnimationForKey(fade(0, 1, 1.0, nullptr), "present");
  layer->setOpacity(1);
  EXPECT_FLOAT_EQ(layer->opacity(), 1);  // the model is already at its end
  // No time has passed yet, so what is shown is still the start of the fade although the model
  // already says 1.
  EXPECT_NEAR(layer->presentationLayer()->opacity(), 0, 1e-6);
  advance(0.5);
  EXPECT_NEAR(layer->presentationLayer()->opacity(), 0.3153, 3e-3);
  EXPECT_NEAR(layer->presentationValueForKeyPath("opacity").number, 0.3153, 3e-3);
  advance(0.25);
  EXPECT_NEAR(layer->presentationLayer()->opacity(), 0.6218, 3e-3);
  // Brings the total to 1.05 seconds, past the end of the one-second fade. The animation is then
  // gone from its key, and the presentation layer with it.
  advance(0.3);
  EXPECT_EQ(layer->presentationLayer(), nullptr);
  EXPECT_TRUE(layer->animationKeys().empty());
}

TEST_F(CALayerTest, GeometryAnimatesBetweenItsValues) {
  CALayer *layer = child(CGRectMake(0, 0, 10, 10));
  CABasicAnimation *move = CABasicAnimation::animationWithKeyPath("position");
  move->setFromValue(CGPointMake(5, 5));
  move->setToValue(CGPointMake(105, 5));
  move->setDuration(1.0);
  CABasicAnimation *grow = CABasicAnimation::animationWithKeyPath("bounds");
  grow->setFromValue(CGRectMake(0, 0, 10, 10));
  grow->setToValue(CGRectMake(0, 0, 30, 10));
  grow->setDuration(1.0);
  CAAnimationGroup *group = CAAnimationGroup::animation();
  group->setAnimations({move, grow});
  group->setDuration(1.0);
  layer->addAnimationForKey(group, "move");
  layer->setPosition(CGPointMake(105, 5));
  advance(0.5);
  const CALayer *drawn = layer->presentationLayer();
  // Without a timing function the group runs evenly, so halfway the centre is at 5 + 100/2 = 55
  // and the width is 10 + 20/2 = 20. The model position stays at its end value all along.
  EXPECT_NEAR(drawn->position().x, 55, 0.01);
  EXPECT_NEAR(drawn->bounds().size.width, 20, 0.01);
  EXPECT_TRUE(CGPointEqualToPoint(layer->position(), CGPointMake(105, 5)));
}

TEST_F(CALayerTest, StopIsFinishedOnlyAtANaturalEnd) {
  // These live in the test body, so every fade that points to one has to stop before the body
  // returns; the final advance is twice the fades' length.
  RecordingDelegate natural, removed, replaced, detached;
  CALayer *a = child(CGRectMake(0, 0, 10, 10));
  CALayer *b = child(CGRectMake(20, 0, 10, 10));
  CALayer *c = child(CGRectMake(40, 0, 10, 10));
  CALayer *d = child(CGRectMake(60, 0, 10, 10));
  a->addAnimationForKey(fade(0, 1, 0.1, &natural), "present");
  b->addAnimationForKey(fade(0, 1, 0.1, &removed), "present");
  c->addAnimationForKey(fade(0, 1, 0.1, &replaced), "present");
  d->addAnimationForKey(fade(0, 1, 0.1, &detached), "present");
  // Lets one frame go by, a sixth of the fade, so the three interruptions below hit animations
  // that are already running.
  advance(1.0 / 60);
  b->removeAnimationForKey("present");
  // Adding under a key already in use ends the earlier animation, which counts as unfinished. The
  // new fade has no delegate, so it adds nothing to the recorded events.
  c->addAnimationForKey(fade(1, 0, 0.1, nullptr), "present");
  d->removeFromSuperlayer();
  advance(0.2);
  EXPECT_EQ(natural.events, (std::vector<std::string>{"start", "stop finished"}));
  EXPECT_EQ(removed.events, (std::vector<std::string>{"start", "stop unfinished"}));
  EXPECT_EQ(replaced.events, (std::vector<std::string>{"start", "stop unfinished"}));
  EXPECT_EQ(detached.events, (std::vector<std::string>{"start", "stop unfinished"}));
}

TEST_F(CALayerTest, ALayerMovedInTheTreeKeepsItsAnimations) {
  RecordingDelegate delegate;
  CALayer *a = child(CGRectMake(0, 0, 10, 10));
  CALayer *b = child(CGRectMake(20, 0, 10, 10));
  a->addAnimationForKey(fade(0, 1, 0.1, &delegate), "present");
  // Adding a layer that already has a superlayer moves it. Unlike removeFromSuperlayer, which ends
  // the animations, this must keep them, both on the way into b and on the way back.
  b->addSublayer(a);
  root->addSublayer(a);  // to the top again
  EXPECT_EQ(root->sublayers().back(), a);
  EXPECT_EQ(a->animationKeys(), (std::vector<std::string>{"present"}));
  // A layer never becomes a sublayer of itself or of its own sublayer.
  a->addSublayer(a);
  // The root already contains b, so this would close a loop in the tree. The call must change
  // nothing, and the root stays without a superlayer.
  b->addSublayer(root);
  EXPECT_TRUE(a->sublayers().empty());
  EXPECT_TRUE(b->sublayers().empty());
  EXPECT_EQ(root->superlayer(), nullptr);
  advance(0.2);
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"start", "stop finished"}));
}

TEST_F(CALayerTest, ADelegateMayChangeTheTreeWhenAnAnimationStops) {
  // Removes its layer from inside the stop callback, while the stopping of animations is still in
  // progress, so that work has to cope with a tree that changes under it.
  struct Remover : CAAnimationDelegate {
    CALayer *layer = nullptr;
    void animationDidStop(CAAnimation *, bool finished) override {
      // Acts only on a natural end. A stop caused by removing the layer arrives as unfinished and
      // so does not ask for a second removal.
      if (finished) layer->removeFromSuperlayer();
    }
  } remover;
  CALayer *layer = child(CGRectMake(0, 0, 10, 10));
  remover.layer = layer;
  layer->addAnimationForKey(fade(1, 0, 0.1, &remover), "dismiss");
  layer->setOpacity(0);
  advance(0.05);
  EXPECT_EQ(root->sublayers().size(), 1u);
  // Makes 0.15 seconds in all, past the fade's 0.1, so the callback has run; at 0.05 the layer had
  // to be still in place.
  advance(0.1);
  EXPECT_TRUE(root->sublayers().empty());
}

TEST_F(CALayerTest, TheDisplayTimerRunsOnlyWhileSomethingAnimates) {
  CALayer *layer = child(CGRectMake(0, 0, 10, 10));
  EXPECT_FALSE(CADisplayClockIsRunning());
  layer->addAnimationForKey(fade(0, 1, 0.1, nullptr), "present");
  // The timer must be running as soon as the animation is added, before any time has passed.
  EXPECT_TRUE(CADisplayClockIsRunning());
  advance(0.2);
  EXPECT_FALSE(CADisplayClockIsRunning());
  const size_t frames = CADisplayClockFrameCount();
  host.rects.clear();
  // Two seconds are 120 steps of the virtual clock, yet the frame count must stay put and no
  // redraw may be asked for, which shows that an idle tree costs nothing.
  advance(2.0);
  EXPECT_EQ(CADisplayClockFrameCount(), frames);
  EXPECT_TRUE(host.rects.empty());
}

TEST_F(CALayerTest, AChangeWithoutAnimationRedrawsOldAndNewFramesOnce) {
  CALayer *layer = child(CGRectMake(10, 10, 20, 20));
  child(CGRectMake(150, 50, 20, 20));
  host.rects.clear();
  layer->setFrame(CGRectMake(60, 10, 20, 20));
  // The requests arrive during the setter itself, with no frame in between: first the place the
  // layer left, then the place it now covers. The second child lies elsewhere and must not appear.
  ASSERT_EQ(host.rects.size(), 2u);
  EXPECT_TRUE(CGRectEqualToRect(host.rects[0], CGRectMake(10, 10, 20, 20)));
  EXPECT_TRUE(CGRectEqualToRect(host.rects[1], CGRectMake(60, 10, 20, 20)));
  EXPECT_FALSE(CADisplayClockIsRunning());
  host.rects.clear();
  advance(1.0);
  EXPECT_TRUE(host.rects.empty());

  // A change that leaves the geometry alone redraws the layer's frame once.
  layer->setOpacity(0.5f);
  ASSERT_EQ(host.rects.size(), 1u);
  EXPECT_TRUE(CGRectEqualToRect(host.rects[0], CGRectMake(60, 10, 20, 20)));
  host.rects.clear();
  // Setting the value the layer already has is not a change and asks for nothing.
  layer->setOpacity(0.5f);
  EXPECT_TRUE(host.rects.empty());
}

TEST_F(CALayerTest, DirtyRectanglesOfNestedLayersAreInRootCoordinates) {
  CALayer *outer = child(CGRectMake(100, 20, 50, 50));
  CALayer *inner = CALayer::layer();
  inner->setFrame(CGRectMake(5, 5, 10, 10));
  outer->addSublayer(inner);
  host.rects.clear();
  inner->setFrame(CGRectMake(20, 5, 10, 10));
  ASSERT_EQ(host.rects.size(), 2u);
  // The inner origin is shifted by the outer one: 100 + 5 and 20 + 5 give (105, 25) for the old
  // place, and 100 + 20 gives x = 120 for the new.
  EXPECT_TRUE(CGRectEqualToRect(host.rects[0], CGRectMake(105, 25, 10, 10)));
  EXPECT_TRUE(CGRectEqualToRect(host.rects[1], CGRectMake(120, 25, 10, 10)));
}

TEST_F(CALayerTest, AnimationFramesRedrawOnlyTheMovingLayer) {
  CALayer *still = child(CGRectMake(150, 50, 20, 20));
  (void)still;
  CALayer *moving = child(CGRectMake(0, 0, 10, 10));
  CABasicAnimation *move = CABasicAnimation::animationWithKeyPath("position");
  move->setFromValue(CGPointMake(5, 5));
  move->setToValue(CGPointMake(65, 5));
  CAAnimationGroup *group = CAAnimationGroup::animation();
  group->setAnimations({move});
  group->setDuration(1.0);
  moving->addAnimationForKey(group, "move");
  moving->setPosition(CGPointMake(65, 5));
  // Comes after the position is set, so that requests made by adding the animation and by jumping
  // to the end value do not count as frames.
  host.rects.clear();
  advance(0.5);
  ASSERT_FALSE(host.rects.empty());
  for (const CGRect &rect : host.rects) {
    // The layer's centre ends at 65 and its half width is 5, so 70 is as far right as it ever
    // reaches. The still layer starts at 150, and any redraw of it would break this limit.
    EXPECT_LE(CGRectGetMaxX(rect), 70.0);
    EXPECT_LE(CGRectGetMaxY(rect), 10.0);
    // The layer covers 60 units in 60 frames, one in each, so its old and new places together are
    // about 11 wide; the whole path would be 70.
    EXPECT_LE(rect.size.width, 20.0);  // one frame's step, never the whole path
  }
}

TEST_F(CALayerTest, RenderingDrawsOpacityNestingAndContents) {
  CGColorRef red = CGColorCreateGenericRGB(1, 0, 0, 1);
  CGColorRef blue = CGColorCreateGenericRGB(0, 0, 1, 1);
  CALayer *outer = child(CGRectMake(10, 10, 40, 40));
  outer->setBackgroundColor(red);
  CALayer *inner = CALayer::layer();
  inner->setFrame(CGRectMake(10, 10, 10, 10));
  inner->setBackgroundColor(blue);
  outer->addSublayer(inner);
  CALayer *faint = child(CGRectMake(100, 10, 20, 20));
  faint->setBackgroundColor(red);
  faint->setOpacity(0.5f);
  CALayer *hidden = child(CGRectMake(150, 10, 20, 20));
  hidden->setBackgroundColor(red);
  hidden->setHidden(true);

  Bitmap bitmap(200, 100);
  root->renderInContext(bitmap.context());
  // The outer layer covers 10 to 50 on both axes. The inner one starts at (10, 10) inside it and
  // so covers 20 to 30 in the root, which makes (12, 12) red and (25, 25) blue.
  EXPECT_EQ(bitmap.atYUp(12, 12), kRed);
  EXPECT_EQ(bitmap.atYUp(25, 25), kBlue);  // the sublayer sits in its superlayer's bounds
  EXPECT_TRUE(Near(bitmap.atYUp(110, 20), Pixel{128, 0, 0, 128}));
  EXPECT_EQ(bitmap.atYUp(160, 20), kClear);
  EXPECT_EQ(bitmap.atYUp(5, 5), kClear);

  // A layer drawn through a dirty rectangle draws only inside it.
  Bitmap partial(200, 100);
  // The point (40, 40) lies within the outer layer but right of the rectangle's edge at 30, so it
  // must stay clear although its layer is partly drawn.
  root->renderInContextDirtyRect(partial.context(), CGRectMake(0, 0, 30, 100));
  EXPECT_EQ(partial.atYUp(12, 12), kRed);
  EXPECT_EQ(partial.atYUp(40, 40), kClear);
  EXPECT_EQ(partial.atYUp(110, 20), kClear);

  // Contents fill the bounds, upright.
  Bitmap source(2, 2);
  CGContextSetFillColorWithColor(source.context(), blue);
  // The context counts y upwards, so y = 1 is the upper of the two rows; the lower one stays clear
  // and shows which way up the image is drawn.
  CGContextFillRect(source.context(), CGRectMake(0, 1, 2, 1));  // the top row
  CGImageRef image = CGBitmapContextCreateImage(source.context());
  CALayer *picture = child(CGRectMake(60, 60, 20, 20));
  picture->setContents(image);
  // The picture is rendered after this release, so the layer has to hold a reference of its own to
  // its contents.
  CGImageRelease(image);
  Bitmap withImage(200, 100);
  root->renderInContext(withImage.context());
  // The picture spans 60 to 80, and its two rows meet at y = 70. Both samples keep well away from
  // that line, where enlarging the image may mix the rows.
  EXPECT_TRUE(Near(withImage.atYUp(70, 78), kBlue, 8)) << withImage.atYUp(70, 78);
  EXPECT_TRUE(Near(withImage.atYUp(70, 61), kClear, 8)) << withImage.atYUp(70, 61);
  CGColorRelease(red);
  CGColorRelease(blue);
}

TEST_F(CALayerTest, RenderingUsesDrawnValuesMidAnimation) {
  CGColorRef green = CGColorCreateGenericRGB(0, 1, 0, 1);
  CALayer *layer = child(CGRectMake(0, 0, 20, 20));
  layer->setBackgroundColor(green);
  layer->addAnimationForKey(fade(1, 0, 1.0, nullptr), "dismiss");
  // The model is fully transparent from here on, so a rendering that used model values would come
  // out clear and not partly green.
  layer->setOpacity(0);
  advance(0.5);
  Bitmap bitmap(200, 100);
  root->renderInContext(bitmap.context());
  // 1 - 0.3153 of full green.
  EXPECT_TRUE(Near(bitmap.atYUp(10, 10), Pixel{0, 175, 0, 175}, 3)) << bitmap.atYUp(10, 10);
  CGColorRelease(green);
}

TEST_F(CALayerTest, ATextLayerDrawsItsStringInItsColour) {
  CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
  CATextLayer *text = CATextLayer::layer();
  text->setFrame(CGRectMake(0, 0, 200, 100));
  text->setString("WWWW");
  text->setFontSize(40);
  text->setForegroundColor(black);
  root->addSublayer(text);
  Bitmap bitmap(200, 100);
  root->renderInContext(bitmap.context());
  // The text sits at the top of the layer, drawn in black.
  int inTopHalf = 0, inBottomHalf = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const Pixel p = bitmap.at(x, y);
      // Looks only at nearly solid pixels, because the soft edges of the letters say little about
      // the colour.
      if (p.a > 200) {
        EXPECT_LT(p.r, 60);
        (y < 50 ? inTopHalf : inBottomHalf)++;
      }
    }
  EXPECT_GT(inTopHalf, 100);
  EXPECT_EQ(inBottomHalf, 0);

  // A new string redraws the layer's frame.
  host.rects.clear();
  text->setString("I");
  ASSERT_EQ(host.rects.size(), 1u);
  Bitmap narrow(200, 100);
  root->renderInContext(narrow.context());
  // One narrow letter must leave fewer painted pixels than four wide ones, so text left over from
  // the first string would show.
  EXPECT_LT(narrow.paintedCount(), bitmap.paintedCount());
  CGColorRelease(black);
}

// Texts rendered before are drawn again from what was kept, and only a text
// rendered with everything the same: the string, font, size, colour and
// bounds.
TEST_F(CALayerTest, ATextLayerGoingBackToAnEarlierTextDrawsItAsBefore) {
  CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
  CGColorRef red = CGColorCreateGenericRGB(1, 0, 0, 1);
  CATextLayer *text = CATextLayer::layer();
  text->setFrame(CGRectMake(0, 0, 120, 40));
  text->setFontSize(20);
  text->setForegroundColor(black);
  root->addSublayer(text);
  // Renders into a fresh bitmap each time and returns a copy of its 120 * 40 * 4 = 19200 bytes, so
  // results can be compared after the bitmap is gone.
  auto render = [&] {
    auto bitmap = std::make_unique<Bitmap>(120, 40);
    root->renderInContext(bitmap->context());
    return std::vector<uint8_t>(bitmap->bytes(), bitmap->bytes() + 120 * 40 * 4);
  };
  text->setString("Alpha");
  const std::vector<uint8_t> alpha = render();
  text->setString("Beta");
  const std::vector<uint8_t> beta = render();
  // Without this, every "same" below could pass just because nothing was drawn.
  EXPECT_NE(alpha, beta);
  struct Case {
    const char *what;
    std::function<void()> change;
    bool sameAsAlpha;
  };
  // The changes build on one another and their order matters: each one that alters the look is
  // undone by the next, so every row differs from the first rendering in one property at most.
  const std::vector<Case> cases = {
      {"back to the string", [&] { text->setString("Alpha"); }, true},
      {"another colour", [&] { text->setForegroundColor(red); }, false},
      {"the colour again", [&] { text->setForegroundColor(black); }, true},
      {"another size", [&] { text->setFontSize(22); }, false},
      {"the size again", [&] { text->setFontSize(20); }, true},
      {"narrower bounds", [&] { text->setBounds(CGRectMake(0, 0, 30, 40)); }, false},
  };
  for (const Case &c : cases) {
    c.change();
    EXPECT_EQ(render() == alpha, c.sameAsAlpha) << c.what;
  }
  CGColorRelease(black);
  CGColorRelease(red);
}

// A background under a shadow, drawn again from the image kept of it, shows
// the pixels that drawing the rounded rectangle with its shadow gives, at
// whole and part-pixel places, at another scale, in a flipped context, and
// in its new colour once the colour changes.
TEST_F(CALayerTest, AShadowedBackgroundDrawsTheSameFromWhatWasKept) {
  CGColorRef grey = CGColorCreateGenericRGB(0.3, 0.3, 0.3, 0.9);
  CGColorRef blue = CGColorCreateGenericRGB(0, 0, 1, 1);
  // Only the shape and shadow are fixed here; each case sets its own place and colour, on the same
  // layer, so what was kept for one case is at hand for the next.
  CALayer *tag = child(CGRectMake(20, 20, 90, 26));
  tag->setCornerRadius(9);
  tag->setShadowOpacity(0.6f);
  tag->setShadowRadius(4);
  tag->setShadowOffset(CGSizeMake(0, -3));
  struct Case {
    const char *what;
    CGPoint origin;
    CGFloat scale;
    bool flipped;
    CGColorRef color;
  };
  const std::vector<Case> cases = {
      {"whole pixels", {20, 20}, 1, false, grey},
      {"again, from the kept image", {20, 20}, 1, false, grey},
      {"half a pixel across, a quarter up", {20.5, 20.25}, 1, false, grey},
      {"at twice the scale", {20, 20}, 2, false, grey},
      {"in a flipped context", {20, 20}, 1, true, grey},
      {"in another colour", {20, 20}, 1, false, blue},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tag->setFrame(CGRectMake(c.origin.x, c.origin.y, 90, 26));
    tag->setBackgroundColor(c.color);
    const int width = int(200 * c.scale), height = int(100 * c.scale);
    // Applied to both bitmaps so that they share one transform. When flipped, y is first negated
    // and then moved up by 100, so 20 lands at 80 before scaling.
    auto prepare = [&](CGContextRef context) {
      CGContextScaleCTM(context, c.scale, c.scale);
      if (c.flipped) {
        CGContextTranslateCTM(context, 0, 100);
        CGContextScaleCTM(context, 1, -1);
      }
    };
    Bitmap drawn(width, height);
    prepare(drawn.context());
    root->renderInContextDirtyRect(drawn.context(), CGRectMake(0, 0, 200, 100));
    Bitmap expected(width, height);
    CGContextRef e = expected.context();
    prepare(e);
    CGColorRef shadow = CGColorCreateGenericGray(0, 0.6f);
    // Repeats the layer's shadow by hand, with the same offset and radius, and with black at 0.6
    // standing for the layer's shadow opacity.
    CGContextSetShadowWithColor(e, CGSizeMake(0, -3), 4, shadow);
    CGColorRelease(shadow);
    // The layer is a direct child of the root, whose origin is zero, so its frame can serve as the
    // path in the context's coordinates.
    CGPathRef path = CGPathCreateWithRoundedRect(tag->frame(), 9, 9, nullptr);
    CGContextAddPath(e, path);
    CGPathRelease(path);
    CGContextSetFillColorWithColor(e, c.color);
    CGContextFillPath(e);
    int differing = 0, painted = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Differences are counted and checked once, so a wrong shadow gives one failure with a
        // number and not thousands. Up to 2 levels of rounding are allowed.
        differing += !Near(drawn.at(x, y), expected.at(x, y), 2);
        painted += drawn.at(x, y).a > 0;
      }
    EXPECT_EQ(differing, 0);
    // Two empty bitmaps would also agree, so more pixels than the bare rectangle must be painted:
    // 90 * 26 = 2340 at scale 1 and 9360 at scale 2.
    EXPECT_GT(painted, int(90 * 26 * c.scale * c.scale));  // the shape and its shadow
  }
  CGColorRelease(grey);
  CGColorRelease(blue);
}

TEST_F(CALayerTest, KeyedValuesAreRetainedByLayersAndAnimations) {
  CALayer *value = static_cast<CALayer *>(CALayer::layer()->retain());
  CALayer *layer = child(CGRectMake(0, 0, 10, 10));
  CAAnimationGroup *group = fade(0, 1, 0.1, nullptr);
  group->setValueForKey(value, "owner.layer");
  layer->setValueForKey(value, "tag");
  EXPECT_EQ(group->valueForKey("owner.layer"), value);
  EXPECT_EQ(layer->valueForKey("tag"), value);
  EXPECT_EQ(layer->valueForKey("missing"), nullptr);
  // Counted while both the group and the layer hold the value. Storing null under a key must give
  // back exactly one reference, so the count falls by one each time.
  const NSUInteger held = value->retainCount();
  layer->setValueForKey(nullptr, "tag");
  EXPECT_EQ(layer->valueForKey("tag"), nullptr);
  EXPECT_EQ(value->retainCount(), held - 1);
  group->setValueForKey(nullptr, "owner.layer");
  EXPECT_EQ(value->retainCount(), held - 2);
  // Gives back the test's own reference from the first line, the last one taken here.
  value->release();
}

TEST_F(CALayerTest, ATransactionCompletesWhenItsAnimationsStop) {
  int completed = 0;
  CALayer *a = child(CGRectMake(0, 0, 10, 10));
  CALayer *b = child(CGRectMake(20, 0, 10, 10));
  CATransaction::begin();
  CATransaction::setDisableActions(true);
  EXPECT_TRUE(CATransaction::disableActions());
  // The block captures the counter by reference, so it has to run, or be dropped, before the test
  // body ends.
  CATransaction::setCompletionBlock([&] { ++completed; });
  a->addAnimationForKey(fade(0, 1, 0.1, nullptr), "present");
  b->addAnimationForKey(fade(0, 1, 0.3, nullptr), "present");
  CATransaction::commit();
  EXPECT_FALSE(CATransaction::disableActions());
  // At 0.2 seconds the first fade is over but the second, of 0.3, is not, so the block must still
  // wait. The next advance reaches 0.4, and it must have run exactly once.
  advance(0.2);
  EXPECT_EQ(completed, 0);
  advance(0.2);
  EXPECT_EQ(completed, 1);

  // Without animations the block runs at commit.
  CATransaction::begin();
  CATransaction::setCompletionBlock([&] { ++completed; });
  CATransaction::commit();
  EXPECT_EQ(completed, 2);
}

}  // namespace
