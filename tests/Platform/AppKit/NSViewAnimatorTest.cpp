// The view animator steps frames and alpha values on the one clock: tests
// move the virtual clock by hand and let the run loop serve the timer.

#include <AppKit/NSView.h>
#include <AppKit/NSViewAnimator.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/Foundation.h>
#include <QuartzCore/QuartzCore.h>

#include <gtest/gtest.h>

#include "RunLoopSteps.h"

#include <string>
#include <vector>

namespace {

struct StopLog : CAAnimationDelegate {
  std::vector<std::string> events;
  void animationDidStop(CAAnimation *, bool finished) override { events.push_back(finished ? "finished" : "stopped"); }
};

class NSViewAnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override { CFClockSetVirtual(true); }
  void TearDown() override {
    view->release();
    pass();
    CFClockSetVirtual(false);
  }
  static void pass() { testsupport::ServeRunLoop(); }
  static void advance(CFTimeInterval seconds) { testsupport::AdvanceInFrames(seconds); }
  // Gives the view an animation of the duration for the key, told to log.
  CABasicAnimation *animate(const char *key, CFTimeInterval duration) {
    CABasicAnimation *animation = CABasicAnimation::animationWithKeyPath(key);
    animation->setDuration(duration);
    animation->setDelegate(&log);
    view->setAnimations(NSDictionary::dictionaryWithObjectForKey(animation, NSString::stringWithUTF8String(key)));
    return animation;
  }

  NSAutoreleasePool pool;
  NSView *view = new NSView(NSMakeRect(0, 0, 50, 20));
  StopLog log;
};

TEST_F(NSViewAnimatorTest, AFrameMovesOverItsDurationAndEndsExactly) {
  animate("frame", 0.5);
  view->animator()->setFrame(NSMakeRect(100, 0, 50, 20));
  EXPECT_EQ(view->frame().origin.x, 0) << "nothing moves before the clock does";
  advance(0.25);
  EXPECT_NEAR(view->frame().origin.x, 50, 4);
  EXPECT_TRUE(NSViewAnimator::isAnimating(view, "frame"));
  advance(0.3);
  EXPECT_TRUE(NSEqualRects(view->frame(), NSMakeRect(100, 0, 50, 20)));
  EXPECT_EQ(log.events, std::vector<std::string>{"finished"});
  EXPECT_FALSE(NSViewAnimator::isRunning()) << "the timer stops when nothing animates";
}

TEST_F(NSViewAnimatorTest, AlphaFadesWithTheViewsOwnAnimation) {
  view->setAlphaValue(0);
  animate("alphaValue", 0.2);
  view->animator()->setAlphaValue(1);
  advance(0.1);
  EXPECT_NEAR(view->alphaValue(), 0.5, 0.1);
  advance(0.15);
  EXPECT_EQ(view->alphaValue(), 1);
  EXPECT_EQ(log.events, std::vector<std::string>{"finished"});
}

// A second move replaces the first (which stops unfinished) and starts from
// where the view is; a direct set stops the move and its value stays.
TEST_F(NSViewAnimatorTest, ReplacingOrSettingDirectlyStopsTheRunningMove) {
  animate("frame", 0.4);
  view->animator()->setFrame(NSMakeRect(100, 0, 50, 20));
  advance(0.2);
  const CGFloat halfway = view->frame().origin.x;
  view->animator()->setFrame(NSMakeRect(0, 0, 50, 20));
  EXPECT_EQ(log.events, std::vector<std::string>{"stopped"});
  advance(0.1);
  EXPECT_LT(view->frame().origin.x, halfway);
  EXPECT_GT(view->frame().origin.x, 0);

  view->setFrame(NSMakeRect(7, 0, 50, 0));
  EXPECT_EQ(log.events, (std::vector<std::string>{"stopped", "stopped"}));
  advance(0.5);
  EXPECT_TRUE(NSEqualRects(view->frame(), NSMakeRect(7, 0, 50, 0)));
  EXPECT_FALSE(NSViewAnimator::isRunning());
}

TEST_F(NSViewAnimatorTest, WithoutAnAnimationAMoveTakesAQuarterSecond) {
  view->animator()->setFrameOrigin(NSMakePoint(0, 40));
  advance(0.2);
  EXPECT_LT(view->frame().origin.y, 40);
  advance(0.1);
  EXPECT_EQ(view->frame().origin.y, 40);
}

}  // namespace
