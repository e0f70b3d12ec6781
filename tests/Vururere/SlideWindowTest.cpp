// The slide window on the virtual clock: its resting places at each edge,
// the animated slides with their delegate messages, a slide turned round
// midway, the immediate paths, whether it may close, and the background
// view's hover timers driven by the pointer.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include <AppKit/Private/AppKitQt.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "NSSlideWindowController.h"
#include "RunLoopSteps.h"
#include "SlideWindowControllerTestAccess.h"

namespace slidewindowtest {

// Records the messages in order.
class Recorder : public NSSlideWindowDelegate {
 public:
  void slideWindowWillExpand(NSWindow *) override { said.push_back("will-expand"); }
  void slideWindowDidExpand(NSWindow *) override { said.push_back("did-expand"); }
  void slideWindowWillCollapse(NSWindow *) override { said.push_back("will-collapse"); }
  void slideWindowDidCollapse(NSWindow *) override { said.push_back("did-collapse"); }
  // An empty answer means the delegate has no opinion; the closing test expects the same result
  // from it as from having no delegate at all.
  std::optional<bool> slideWindowShouldClose(NSWindow *) override { return answer; }
  std::vector<std::string> said;
  std::optional<bool> answer;
};

class SlideWindowTest : public ::testing::Test {
 protected:
  // The clock turns virtual before any controller exists, so slide and hover timers fire only when
  // a test advances time.
  void SetUp() override {
    NSApplication::sharedApplication();
    CFClockSetVirtual(true);
    // Held in an optional so that a test can drain it midway and start a new one, as the release
    // test does.
    pool.emplace();
    screen = NSScreen::mainScreen()->frame();
    window = new NSWindow(NSMakeRect(0, 0, 200, 600), NSWindowStyleMaskBorderless);
    background = new NSSlideWindowBackgroundView(NSMakeRect(0, 0, 200, 600));
    window->setContentView(background);
    // The window retains its content view, so the pointer stays usable until TearDown releases the
    // window.
    background->release();
  }
  void TearDown() override {
    // Null when a test has already released its controller, as the table of edges does after each
    // case.
    if (controller) {
      // A failed ASSERT leaves the test body at once, perhaps in the middle of a slide, so a timer
      // may still be pending here.
      NSSlideWindowControllerTestAccess::invalidateTimer(controller);
      controller->setDelegate(nullptr);
      controller->release();
    }
    window->release();
    pool.reset();
    // The pointer state and the clock mode are set through free functions and outlive the fixture,
    // so both are put back for the next test.
    appkit::NotePointerLeft();
    CFClockSetVirtual(false);
  }
  // Edge codes used here are 0 for left, 1 for right and 2 for top. Edge and exposed depth must be
  // set before reposition(), which places the window from them. The delegate comes last, so the
  // recorder starts with nothing from the setup.
  NSSlideWindowController *Make(int32_t edge, CGFloat exposed) {
    controller = new NSSlideWindowController(window);
    controller->setSlideEdge(edge);
    NSSlideWindowControllerTestAccess::setExposedEdge(controller, exposed);
    controller->reposition();
    controller->setDelegate(&recorder);
    return controller;
  }
  // Serves the timers one tick at a time until the slide ends; the origins
  // on the axis after each tick.
  std::vector<CGFloat> Run(bool xAxis) {
    std::vector<CGFloat> seen;
    // The bound of 100 ticks makes a slide that never ends fail an expectation instead of hanging.
    // If no slide is running, the result is empty.
    for (int i = 0; i < 100 && NSSlideWindowControllerTestAccess::isAnimating(controller); ++i) {
      testsupport::AdvanceInFrames(NSSlideWindowControllerTestAccess::animationInterval(controller));
      seen.push_back(xAxis ? window->frame().origin.x : window->frame().origin.y);
    }
    return seen;
  }

  std::optional<NSAutoreleasePool> pool;
  NSRect screen{};
  NSWindow *window = nullptr;
  NSSlideWindowBackgroundView *background = nullptr;
  NSSlideWindowController *controller = nullptr;
  Recorder recorder;
};

TEST_F(SlideWindowTest, EachEdgeHasItsRestingPlacesCollapsedAndExpanded) {
  struct Case {
    const char *name;
    int32_t edge;
    CGFloat exposed;
    // Both are frame origins, that is, bottom left corners. At the left edge the collapsed x is
    // the exposed depth minus the width of 200, so a strip of 8 gives -192.
    NSPoint collapsed, expanded;
  };
  // The top edge is measured from below the menu bar: expanded, the 600 high window ends exactly
  // there; collapsed with 10 exposed, its origin lies 10 below that line and the rest reaches
  // above it.
  const CGFloat right = NSMaxX(screen), top = NSMaxY(screen) - NSSlideWindowControllerTestAccess::kMenuBarHeight;
  const Case cases[] = {
      {"left, hidden whole", 0, 0, NSMakePoint(-200, 0), NSMakePoint(0, 0)},
      {"left, a strip of 8", 0, 8, NSMakePoint(-192, 0), NSMakePoint(0, 0)},
      {"right, a strip of 8", 1, 8, NSMakePoint(right - 8, 0), NSMakePoint(right - 200, 0)},
      {"top, under the menu bar", 2, 10, NSMakePoint(0, top - 10), NSMakePoint(0, top - 600)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case puts a fresh controller on the same window, which still stands where the previous
    // case left it.
    Make(c.edge, c.exposed);
    EXPECT_TRUE(controller->isCollapsed());
    EXPECT_TRUE(NSEqualPoints(window->frame().origin, c.collapsed))
        << window->frame().origin.x << "," << window->frame().origin.y;
    NSSlideWindowControllerTestAccess::expand(controller);
    EXPECT_TRUE(NSSlideWindowControllerTestAccess::isExpanded(controller));
    EXPECT_TRUE(NSEqualPoints(window->frame().origin, c.expanded))
        << window->frame().origin.x << "," << window->frame().origin.y;
    NSSlideWindowControllerTestAccess::collapse(controller);
    EXPECT_TRUE(NSEqualPoints(window->frame().origin, c.collapsed));
    EXPECT_TRUE(recorder.said.empty()) << "the immediate paths tell nothing";
    controller->setDelegate(nullptr);
    controller->release();
    // Cleared so that TearDown does not release the controller a second time.
    controller = nullptr;
  }
}

TEST_F(SlideWindowTest, AnimatedSlidesEaseWithinFifteenStepsAndTellTheirEnds) {
  Make(0, 0);
  // The accessor yields the time of one tick, not of the whole slide: the default half second
  // divided by 60, about 8.3 ms.
  ASSERT_NEAR(NSSlideWindowControllerTestAccess::animationInterval(controller), 0.5 / 60, 1e-9);
  controller->slideOut();
  EXPECT_TRUE(NSSlideWindowControllerTestAccess::isSlidingOut(controller));
  EXPECT_TRUE(NSSlideWindowControllerTestAccess::isAnimating(controller));
  std::vector<CGFloat> out = Run(true);
  // The easing check below compares the first and last gaps between samples. With only two samples
  // these would be the same gap, and the strict comparison would fail.
  ASSERT_GE(out.size(), 2u);
  EXPECT_LE(out.size(), 16u);
  // Compared exactly, because the last step has to land on the resting place and not merely near
  // it.
  EXPECT_EQ(out.back(), 0);
  // At the left edge the slide-out starts fast and slows down.
  EXPECT_GT(out[1] - out[0], out.back() - out[out.size() - 2]);
  EXPECT_TRUE(NSSlideWindowControllerTestAccess::isExpanded(controller));
  EXPECT_FALSE(NSSlideWindowControllerTestAccess::isSlidingOut(controller));
  EXPECT_EQ(recorder.said, (std::vector<std::string>{"will-expand", "did-expand"}));

  recorder.said.clear();
  controller->slideIn();
  std::vector<CGFloat> in = Run(true);
  EXPECT_LE(in.size(), 16u);
  EXPECT_EQ(window->frame().origin.x, -200);
  EXPECT_TRUE(controller->isCollapsed());
  EXPECT_EQ(recorder.said, (std::vector<std::string>{"will-collapse", "did-collapse"}));
}

TEST_F(SlideWindowTest, ASlideTurnedRoundMidwayGoesBackFromWhereItIs) {
  Make(1, 8);
  controller->slideOut();
  testsupport::AdvanceInFrames(NSSlideWindowControllerTestAccess::animationInterval(controller) * 3);
  const CGFloat midway = window->frame().origin.x;
  // Strictly between the two resting places; otherwise the reversal below would not start from
  // midway.
  ASSERT_LT(midway, NSMaxX(screen) - 8);
  ASSERT_GT(midway, NSMaxX(screen) - 200);
  controller->slideIn();
  EXPECT_FALSE(NSSlideWindowControllerTestAccess::isSlidingOut(controller));
  EXPECT_TRUE(NSSlideWindowControllerTestAccess::isSlidingIn(controller));
  testsupport::AdvanceInFrames(NSSlideWindowControllerTestAccess::animationInterval(controller));
  // At the right edge collapsing means a growing x, so one tick of sliding in must already exceed
  // the midway position.
  EXPECT_GT(window->frame().origin.x, midway) << "back toward the edge from where it stood";
  Run(true);
  EXPECT_EQ(window->frame().origin.x, NSMaxX(screen) - 8);
  // There is no did-expand, since the slide-out was given up before it arrived.
  EXPECT_EQ(recorder.said, (std::vector<std::string>{"will-expand", "will-collapse", "did-collapse"}));
}

TEST_F(SlideWindowTest, RepeatedDisabledAndUnanimatedSlides) {
  Make(0, 0);
  // A second slide-out while one runs changes nothing and tells nothing.
  controller->slideOut();
  controller->slideOut();
  EXPECT_EQ(recorder.said, std::vector<std::string>{"will-expand"});
  Run(true);

  // Without an interval the window is placed at once, with no "did".
  recorder.said.clear();
  // The immediate collapse tells nothing, so the list cleared above is still empty when the next
  // slide starts.
  NSSlideWindowControllerTestAccess::collapse(controller);
  NSSlideWindowControllerTestAccess::setAnimationDuration(controller, 0);
  controller->slideOut();
  EXPECT_FALSE(NSSlideWindowControllerTestAccess::isAnimating(controller));
  EXPECT_EQ(window->frame().origin.x, 0);
  EXPECT_TRUE(NSSlideWindowControllerTestAccess::isExpanded(controller));
  EXPECT_EQ(recorder.said, std::vector<std::string>{"will-expand"});
  controller->slideIn();
  EXPECT_EQ(window->frame().origin.x, -200);

  // Disabled with display: expanded and kept there; slides do nothing.
  recorder.said.clear();
  // With display set, storing the flag also moves the window from -200 to 0 at once, as no
  // animation is asked for.
  NSSlideWindowControllerTestAccess::setSlidingEnabled(controller, false, true, false);
  EXPECT_TRUE(NSSlideWindowControllerTestAccess::isExpanded(controller));
  EXPECT_EQ(window->frame().origin.x, 0);
  controller->slideIn();
  NSSlideWindowControllerTestAccess::collapse(controller);
  EXPECT_EQ(window->frame().origin.x, 0) << "reposition keeps a disabled window expanded";
  EXPECT_TRUE(recorder.said.empty());
}

TEST_F(SlideWindowTest, WhetherItMayCloseAndLeavingStartsATimerOnlyThen) {
  Make(0, 0);
  struct Case {
    const char *name;
    bool delegate;
    std::optional<bool> answer;
    bool enabled, expected;
  } cases[] = {
      {"no delegate", false, std::nullopt, true, true},
      {"a delegate without an opinion", true, std::nullopt, true, true},
      {"a delegate that says no", true, false, true, false},
      {"sliding disabled", true, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    controller->setDelegate(c.delegate ? &recorder : nullptr);
    recorder.answer = c.answer;
    // Without display only the flag changes; the window stays collapsed through all the cases.
    NSSlideWindowControllerTestAccess::setSlidingEnabled(controller, c.enabled, false, false);
    // Disabled sliding outweighs the delegate: the last case answers yes and still may not close.
    EXPECT_EQ(controller->shouldClose(), c.expected);
    background->mouseExited(nullptr);
    // A timer left from the previous case would spoil this check, which is why each pass ends by
    // stopping it.
    EXPECT_EQ(background->hasMouseTimer(), c.expected);
    background->draggingEnded(nullptr);  // stops the timer
  }
}

TEST_F(SlideWindowTest, ThePointerRestingOverTheWindowSlidesItOutAndLeavingSlidesItIn) {
  Make(0, 30);
  // The test never links the view and the controller itself, yet the hover handling below depends
  // on the view finding it.
  ASSERT_EQ(background->slideWindow(), controller);
  // AppKit counts y upward and X downward, so pointAt subtracts from the top of the screen.
  const CGFloat screenTop = NSMaxY(screen);
  // The pointer as the last input event left it (X coordinates).
  auto pointAt = [&](CGFloat x, CGFloat y) { appkit::NoteInputState(QPointF(x, screenTop - y), 0, 0); };
  pointAt(10, 300);
  background->mouseEntered(nullptr);
  // Moving at every tick: no slide.
  for (int i = 0; i < 5; ++i) {
    // The pointer goes through x = 5, 8, 11, 14 and 17, starting from 10, so every tick finds it
    // moved while it stays on the exposed strip of 30.
    pointAt(5 + i * 3, 300);
    testsupport::AdvanceInFrames(NSSlideWindowBackgroundView::mouseEnteredDelay());
  }
  EXPECT_FALSE(NSSlideWindowControllerTestAccess::isSlidingOut(controller));
  EXPECT_TRUE(background->hasMouseTimer());
  // Still between two ticks: out.
  testsupport::AdvanceInFrames(NSSlideWindowBackgroundView::mouseEnteredDelay());
  // The same advance may also carry the slide along, even to its end, so either state is accepted.
  EXPECT_TRUE(NSSlideWindowControllerTestAccess::isSlidingOut(controller) || NSSlideWindowControllerTestAccess::isExpanded(controller));
  EXPECT_FALSE(background->hasMouseTimer());
  Run(true);
  ASSERT_TRUE(NSSlideWindowControllerTestAccess::isExpanded(controller));

  // Left, but back over the window before the tick: it stays.
  background->mouseExited(nullptr);
  // The expanded window covers x from 0 to 200, so 100 is over it; the timer keeps running and
  // looks again at the next tick.
  pointAt(100, 300);
  testsupport::AdvanceInFrames(NSSlideWindowBackgroundView::mouseExitedDelay());
  EXPECT_TRUE(NSSlideWindowControllerTestAccess::isExpanded(controller));
  EXPECT_TRUE(background->hasMouseTimer());
  // Well beyond the window's right side at 200, so this tick starts the slide-in and ends the
  // hover timer.
  pointAt(600, 300);
  testsupport::AdvanceInFrames(NSSlideWindowBackgroundView::mouseExitedDelay());
  EXPECT_FALSE(background->hasMouseTimer());
  Run(true);
  EXPECT_TRUE(controller->isCollapsed());
  EXPECT_EQ(window->frame().origin.x, 30 - 200);
}

TEST_F(SlideWindowTest, ReleasedWhenCollapsedClosesTheWindowAtTheEndOfASlideIn) {
  Make(0, 0);
  // Closing must not release the window, because TearDown still uses and releases it.
  window->setReleasedWhenClosed(false);
  // Shown first, so that being invisible after the slide proves the close.
  window->orderFront(nullptr);
  controller->setReleaseWhenCollapsed(true);
  NSSlideWindowControllerTestAccess::expand(controller);
  controller->retain();  // kept for the test beside the reference the close lets go of
  const NSUInteger before = controller->retainCount();
  controller->slideIn();
  Run(true);
  EXPECT_FALSE(window->isVisible());
  // The reference is given up through autorelease, so the count drops only once the pool drains.
  pool.reset();  // the controller's autorelease on closing
  pool.emplace();
  // The one reference fewer leaves the test's own for TearDown to release.
  EXPECT_EQ(controller->retainCount(), before - 1);
}

}  // namespace slidewindowtest
