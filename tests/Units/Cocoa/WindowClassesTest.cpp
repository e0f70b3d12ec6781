// The window classes: fades on the virtual clock as a table of steps, closing
// during and after fades, self-owning controllers, the transparent window and
// the rubber band.

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "NSFadeWindowController.h"
#include "NSManagedWindowController.h"
#include "NSTransparentWindow.h"
#include "TDragSelectionWindowController.h"

namespace {

// Puts time under the test's control, so a fade's progress depends on wait() and not on the speed
// of the machine. TearDown goes back to the real clock because the setting is not tied to the
// fixture.
class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { CFClockSetVirtual(true); }
  void TearDown() override { CFClockSetVirtual(false); }
  // Moves the clock in frames, letting the run loop fire what became due.
  void wait(double seconds) {
    // Rounded rather than truncated, so a product that falls just short of a whole number does not
    // lose a frame: 0.075 s gives 18 frames, 0.2 s gives 48.
    const int frames = int(std::lround(seconds * 240));
    for (int i = 0; i < frames; ++i) {
      CFClockAdvance(1.0 / 240);
      // Makes one pass that fires due timers and returns without waiting for input. A pass per
      // frame also lets a timer set during one frame fire in a later frame of the same wait.
      NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
    }
  }
  NSAutoreleasePool pool;
};

// Writes the hooks and the window's closing into a log.
class LoggingFadeController : public NSFadeWindowController {
 public:
  // The log is held by reference, so the caller's string has to outlive the controller.
  LoggingFadeController(NSWindow *window, std::string &log) : NSFadeWindowController(window), log_(log) {
    // The handler captures this, so the observer must be removed before the controller goes.
    // Naming the window as the object keeps the closing of other windows out of the log.
    NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
        this, [this](NSNotification *) { log_ += "closed "; }, NSWindowWillCloseNotification, window);
  }
  void windowWillFadeIn() override {
    NSFadeWindowController::windowWillFadeIn();
    log_ += "willIn ";
  }
  void windowWillFadeOut() override {
    NSFadeWindowController::windowWillFadeOut();
    log_ += "willOut ";
  }
  // Logged before the base hook runs, so whatever the base sets off from there is written after
  // "didIn ".
  void windowDidFadeIn() override {
    log_ += "didIn ";
    NSFadeWindowController::windowDidFadeIn();
  }
  // Logged first for the same reason: if the base closes the window here, "closed " still follows
  // "didOut ", the order the table expects.
  void windowDidFadeOut() override {
    log_ += "didOut ";
    NSFadeWindowController::windowDidFadeOut();
  }

 private:
  std::string &log_;
};

struct FadeCase {
  const char *name;
  // Steps, separated by spaces: show, close, in, out, outOrder, showNow (a
  // duration of 0), closeNow, min=<opacity>, max=<opacity>, dur=<seconds>,
  // wait=<seconds>, mark (writes the alpha, "mid" between the limits, and
  // the visibility: "[1.00 v]", "[mid -]").
  const char *steps;
  // The exact text expected. Every entry ends with a space, the last one included.
  const char *log;
};

const FadeCase kFadeCases[] = {
    {"a fade-in takes its duration", "show mark wait=0.075 mark wait=0.1 mark",
     "willIn [0.00 v] [mid v] didIn [1.00 v] "},
    {"without a duration the window shows at once", "dur=0 show mark", "didIn [1.00 v] "},
    {"showing with a duration of 0 keeps the stored one", "showNow mark close wait=0.2 mark",
     "didIn [1.00 v] willOut didOut closed [0.00 -] "},
    {"a fade-out ends at the minimum and stays on screen", "min=0.3 dur=0 show dur=0.15 out wait=0.2 mark",
     "didIn willOut didOut [0.30 v] "},
    {"a fade-out asked to order out does", "dur=0 show dur=0.15 outOrder wait=0.2 mark",
     "didIn willOut didOut [0.00 -] "},
    {"close at full opacity fades out first", "dur=0 show dur=0.15 close mark wait=0.05 mark wait=0.2 mark",
     "didIn willOut [1.00 v] [mid v] didOut closed [0.00 -] "},
    {"closing with a duration of 0 closes at once", "show wait=0.2 closeNow mark",
     "willIn didIn didOut closed [1.00 -] "},
    // Closing during a fade-in turns it round and closes at its end.
    {"close while fading in", "show wait=0.075 close mark wait=0.2 mark",
     "willIn willOut [mid v] didOut closed [0.00 -] "},
    {"close while fading out closes at the fade's end", "dur=0 show dur=0.15 out wait=0.05 close wait=0.2 mark",
     "didIn willOut didOut closed [0.00 -] "},
    // Shown again before the fading close ends: the close is forgotten.
    {"show after a fading close", "dur=0 show dur=0.15 close wait=0.05 show wait=0.2 mark out wait=0.2 mark",
     "didIn willOut willIn didIn [1.00 v] willOut didOut [0.00 v] "},
    {"equal limits close at once", "min=1 dur=0 show dur=0.15 close mark", "didIn closed [1.00 -] "},
};

// Joins the virtual clock with the table's parameter, so each row runs with its own SetUp and
// TearDown.
class FadeTable : public VirtualClock, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(FadeTable, RunsTheSteps) {
  // Declared ahead of the controller, which keeps a reference to it.
  std::string log;
  auto *window = new NSWindow(NSMakeRect(0, 0, 100, 100), NSWindowStyleMaskTitled);
  auto *controller = new LoggingFadeController(window, log);
  // The controller holds the window from here on, so the window lives as long as the controller
  // does.
  window->release();
  std::istringstream steps(GetParam().steps);
  std::string step;
  while (steps >> step) {
    // Without '=' find gives npos and substr returns the whole step: "mark" stays "mark", while
    // "dur=0.15" gives the key "dur" and the value 0.15.
    const std::string key = step.substr(0, step.find('='));
    const double value = step.find('=') == std::string::npos ? 0 : std::stod(step.substr(step.find('=') + 1));
    // The tests are independent and a step matching none of them does nothing, so the spelling in
    // the table has to match these keys exactly.
    if (key == "show") controller->showWindow(nullptr);
    if (key == "showNow") controller->showWindowWithDuration(0);
    if (key == "close") controller->close();
    if (key == "closeNow") controller->closeWithDuration(0);
    if (key == "in") controller->fadeIn(false);
    if (key == "out") controller->fadeOut(false);
    // True asks for the window to leave the screen at the fade's end, which the table sees as "-"
    // in place of "v".
    if (key == "outOrder") controller->fadeOut(true);
    if (key == "min") controller->setMinimumOpacity(value);
    if (key == "max") controller->setMaximumOpacity(value);
    if (key == "dur") controller->setFadeDuration(value);
    if (key == "wait") wait(value);
    if (key == "mark") {
      const double alpha = controller->window()->alphaValue();
      // Strict on both sides, so an alpha resting on a limit is printed as a number. Only a value
      // on its way becomes "mid", which keeps the table free of exact values partway through a
      // fade.
      const bool between = alpha > controller->minimumOpacity() && alpha < controller->maximumOpacity();
      // An opacity from 0 to 1 prints as four characters such as "1.00" plus the terminator, well
      // within 16.
      char value[16];
      snprintf(value, sizeof value, "%.2f", alpha);
      log += std::string("[") + (between ? "mid" : value) + (controller->window()->isVisible() ? " v] " : " -] ");
    }
  }
  EXPECT_EQ(log, GetParam().log);
  EXPECT_FALSE(controller->isAnimating());
  // Nothing in the steps took a reference the controller keeps.
  EXPECT_EQ(controller->retainCount(), 1u);
  // Must come before the release, as the handler would otherwise still point at the controller and
  // at this test's log.
  NSNotificationCenter::defaultCenter()->removeObserver(controller);
  controller->release();
}

// Test names may hold only letters, digits and underscores, so "a fade-in takes its duration"
// becomes "a_fade_in_takes_its_duration". Two rows that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Fades, FadeTable, ::testing::ValuesIn(kFadeCases), [](const auto &info) {
  std::string name;
  // The cast is needed because isalnum is undefined for a negative char.
  for (const char *c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

class FadeControllerTest : public VirtualClock {};

TEST_F(FadeControllerTest, StateQueriesAndTheDelegateFollowTheFade) {
  struct Delegate : NSResponder, NSFadeWindowDelegate {
    std::string seen;
    void windowWillFadeIn(NSWindow *) override { seen += "willIn "; }
    void windowDidFadeIn(NSWindow *) override { seen += "didIn "; }
    void windowWillFadeOut(NSWindow *) override { seen += "willOut "; }
    void windowDidFadeOut(NSWindow *) override { seen += "didOut "; }
  };
  auto *window = new NSWindow(NSMakeRect(0, 0, 100, 100), NSWindowStyleMaskTitled);
  auto *controller = new NSFadeWindowController(window);
  window->release();
  auto *delegate = new Delegate;
  controller->setDelegate(delegate);
  // One reference is the test's own, the other the controller's; clearing the delegate below
  // brings the count back to 1.
  EXPECT_EQ(delegate->retainCount(), 2u);
  EXPECT_EQ(window->windowController(), controller);
  controller->showWindow(nullptr);
  EXPECT_TRUE(controller->isAnimating());
  // No time has passed, so the window is still at its minimum opacity: it counts as animating and
  // as faded out at once. Partway through the fade it is neither faded in nor faded out.
  EXPECT_TRUE(controller->isFadedOut());
  wait(0.075);
  EXPECT_FALSE(controller->isFadedIn());
  EXPECT_FALSE(controller->isFadedOut());
  wait(0.1);
  EXPECT_TRUE(controller->isFadedIn());
  EXPECT_FALSE(controller->isAnimating());
  EXPECT_TRUE(window->isKeyWindow());
  controller->fadeOut(false);
  wait(0.2);
  EXPECT_EQ(delegate->seen, "willIn didIn willOut didOut ");
  controller->setDelegate(nullptr);
  EXPECT_EQ(delegate->retainCount(), 1u);
  delegate->release();
  controller->release();
}

// Counts its controllers' ends.
int gControllersGone = 0;

class CountedFadeController : public NSFadeWindowController {
 public:
  using NSFadeWindowController::NSFadeWindowController;

 protected:
  // Protected, so code outside the class cannot delete the controller directly; it has to go
  // through its reference count.
  ~CountedFadeController() override { ++gControllersGone; }
};

class CountedManagedController : public NSManagedWindowController {
 public:
  using NSManagedWindowController::NSManagedWindowController;

 protected:
  ~CountedManagedController() override { ++gControllersGone; }
};

TEST_F(FadeControllerTest, AControllerReleasedWhenClosedGoesOnceItsWindowHasFadedAndClosed) {
  // The counter is shared between tests, so each count starts from 0 here.
  gControllersGone = 0;
  {
    // The inner pool separates the two moments: within it the closed controller still waits, and
    // leaving the scope lets it go.
    NSAutoreleasePool inner;
    auto *window = new NSWindow(NSMakeRect(0, 0, 100, 100), NSWindowStyleMaskTitled);
    auto *controller = new CountedFadeController(window);
    window->release();
    // Closing now gives up the reference that came from new, so the test must not release the
    // controller itself.
    controller->setReleasedWhenClosed(true);
    controller->showWindowWithDuration(0);
    // The duration of 0 applied to the showing only. This close uses the stored duration, which is
    // why the wait follows.
    controller->close();
    wait(0.2);
    EXPECT_EQ(gControllersGone, 0);  // autoreleased, not yet gone
  }
  EXPECT_EQ(gControllersGone, 1);
}

TEST_F(FadeControllerTest, AManagedControllerLivesUntilItsWindowCloses) {
  gControllersGone = 0;
  // Makes sure that no controller from elsewhere is found before this one exists.
  EXPECT_EQ(NSManagedWindowController::findController<CountedManagedController>(), nullptr);
  NSWindow *window = nullptr;
  {
    NSAutoreleasePool inner;
    window = new NSWindow(NSMakeRect(0, 0, 100, 100), NSWindowStyleMaskTitled);
    auto *controller = new CountedManagedController(window);
    // The window is now held by the controller, and the controller by nothing in this test:
    // closing the window is what ends it.
    window->release();
    EXPECT_EQ(window->delegate(), controller);
    controller->showWindow(nullptr);
    EXPECT_EQ(NSManagedWindowController::findController<CountedManagedController>(), controller);
    // A search by the base class finds the derived controller too, so the match is not on the
    // exact type.
    EXPECT_EQ(NSManagedWindowController::findController<NSManagedWindowController>(), controller);
    window->performClose(nullptr);
    // The search stops finding the controller as soon as the window closes, before the pool
    // drains.
    EXPECT_EQ(NSManagedWindowController::findController<CountedManagedController>(), nullptr);
  }
  EXPECT_EQ(gControllersGone, 1);
}

TEST(TransparentWindow, IsAClearShadowlessOverlayThatCanBecomeKey) {
  NSAutoreleasePool pool;
  NSTransparentWindow *window = NSTransparentWindow::windowOfSize(NSMakeSize(40, 30));
  EXPECT_TRUE(NSEqualRects(window->frame(), NSMakeRect(0, 0, 40, 30)));
  EXPECT_EQ(window->styleMask(), NSWindowStyleMaskBorderless);
  EXPECT_FALSE(window->isOpaque());
  EXPECT_FALSE(window->hasShadow());
  EXPECT_TRUE(window->isOverlay());
  EXPECT_TRUE(window->inputShape().empty());  // no clicks until asked
  EXPECT_TRUE(window->canBecomeKeyWindow());
  EXPECT_TRUE(window->canBecomeMainWindow());
  EXPECT_TRUE(NSEqualRects(NSTransparentWindow::fullScreenWindow()->frame(), NSZeroRect));

  // Kept full screen, it covers the main screen again when the screens change.
  window->setKeepFullScreenAlways(true);
  // Turning the setting on also brings the window on screen; nothing here orders it front.
  EXPECT_TRUE(window->isVisible());
  const NSRect screen = NSScreen::mainScreen()->frame();
  EXPECT_TRUE(NSEqualRects(window->frame(), screen));
  // Moved off the screen's frame first, since otherwise the check below would pass even if the
  // notification did nothing. Posting is synchronous, so the frame can be read right after.
  window->setFrame(NSMakeRect(5, 5, 10, 10), false);
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSApplicationDidChangeScreenParametersNotification,
                                                                    NSApp);
  EXPECT_TRUE(NSEqualRects(window->frame(), screen));
  window->setKeepFullScreenAlways(false);
  // The same move and notification with the setting off: the frame now stays where it was put.
  window->setFrame(NSMakeRect(5, 5, 10, 10), false);
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSApplicationDidChangeScreenParametersNotification,
                                                                    NSApp);
  EXPECT_TRUE(NSEqualRects(window->frame(), NSMakeRect(5, 5, 10, 10)));
  // The pool holds the only reference: closing must not let go of it too.
  window->setReleasedWhenClosed(false);
  window->close();
}

TEST(RubberBand, StaysInsideTheContainerLeavesTheKeyboardAndEndsWithItsController) {
  gControllersGone = 0;
  NSAutoreleasePool pool;
  auto *host = new NSWindow(NSMakeRect(100, 100, 300, 200), NSWindowStyleMaskTitled);
  host->setReleasedWhenClosed(false);
  auto *container = new NSView(NSMakeRect(50, 40, 200, 100));
  host->contentView()->addSubview(container);
  host->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(host->isKeyWindow());
  // The points are in the host window's coordinates; the container starts at (50, 40) there and
  // the window at (100, 100) on the screen.
  auto event = [&](NSEventType type, CGFloat x, CGFloat y) {
    return NSEvent::mouseEventWithType(type, NSMakePoint(x, y), 0, 0, host->windowNumber(), nullptr, 0, 1, 1);
  };
  EXPECT_FALSE(TDragSelectionWindowController::isTracking());
  TDragSelectionWindowController *band = TDragSelectionWindowController::startDrag(event(NSEventTypeLeftMouseDown, 150, 100));
  EXPECT_TRUE(TDragSelectionWindowController::isTracking());
  EXPECT_EQ(TDragSelectionWindowController::sharedDragController(), band);
  EXPECT_EQ(band->window()->level(), host->level() + 1);
  // The origin is kept in screen coordinates: (150, 100) in the window plus the window's (100,
  // 100).
  EXPECT_TRUE(NSEqualPoints(band->dragOrigin(), NSMakePoint(250, 200)));
  EXPECT_EQ(band->window()->alphaValue(), 1);  // no fading
  EXPECT_TRUE(band->window()->isVisible());
  // The band draws over the window and never takes the keyboard from it.
  EXPECT_TRUE(host->isKeyWindow());

  // Dragged to the left of and above the container: clamped to its corner.
  const NSRect r = band->trackDrag(event(NSEventTypeLeftMouseDragged, 10, 190), container);
  // In the container the press is at (100, 60) and the pointer at (-40, 150), which is clamped to
  // (0, 100). The rectangle between them is 100 wide and 40 high.
  EXPECT_TRUE(NSEqualRects(r, NSMakeRect(0, 60, 100, 40))) << r.origin.x << "," << r.origin.y << " " << r.size.width
                                                          << "x" << r.size.height;
  // The same rectangle on the screen: (0, 60) plus the container's (50, 40) plus the window's
  // (100, 100).
  EXPECT_TRUE(NSEqualRects(band->window()->frame(), NSMakeRect(150, 200, 100, 40)));
  const NSRect inside = band->trackDrag(event(NSEventTypeLeftMouseDragged, 200, 70), container);
  // The pointer is at (150, 30) in the container. The rectangle again starts from the press at
  // (100, 60), not from the previous result.
  EXPECT_TRUE(NSEqualRects(inside, NSMakeRect(100, 30, 50, 30)));

  band->endDrag();
  // The band can still be asked for its window after endDrag, but it must not be used once the
  // pool has drained.
  EXPECT_FALSE(band->window()->isVisible());
  EXPECT_TRUE(host->isKeyWindow());
  pool.drain();
  EXPECT_FALSE(TDragSelectionWindowController::isTracking());
  container->release();
  host->close();
  host->release();
}

}  // namespace
