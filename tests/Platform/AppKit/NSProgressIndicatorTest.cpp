// A spinning progress indicator turns only while it animates and shows: a
// spinner left animating in a window that went off the screen (a popover
// closed while its search ran) wakes nothing; shown again, it turns again.

#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Testing/NSProgressIndicatorTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSRunLoop.h>
#include <gtest/gtest.h>

#include "AppKitTestSupport.h"

namespace {

void Advance(double seconds) {
  CFClockAdvance(seconds);
  NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
}

TEST(NSProgressIndicator, ASpinnerTurnsOnlyWhileItAnimatesOnTheScreen) {
  CFClockSetVirtual(true);
  {
    NSWindow *window = new NSWindow(NSMakeRect(0, 0, 100, 100), NSWindowStyleMaskBorderless);
    auto *spinner = new NSProgressIndicator(NSMakeRect(10, 10, 32, 32));
    spinner->setStyle(NSProgressIndicatorStyleSpinning);
    window->contentView()->addSubview(spinner);
    spinner->startAnimation(nullptr);
    EXPECT_FALSE(NSProgressIndicatorIsTicking(spinner)) << "nothing turns in a window never shown";

    window->orderFront(nullptr);
    ProcessQtEvents();
    ASSERT_TRUE(NSProgressIndicatorIsTicking(spinner));
    const int phase = NSProgressIndicatorSpinnerPhase(spinner);
    Advance(0.1);
    EXPECT_NE(NSProgressIndicatorSpinnerPhase(spinner), phase) << "a spoke on after a twelfth of a second";

    window->orderOut(nullptr);
    ProcessQtEvents();
    EXPECT_FALSE(NSProgressIndicatorIsTicking(spinner)) << "its window left the screen";
    const int hidden = NSProgressIndicatorSpinnerPhase(spinner);
    Advance(1);
    EXPECT_EQ(NSProgressIndicatorSpinnerPhase(spinner), hidden);

    window->orderFront(nullptr);
    ProcessQtEvents();
    EXPECT_TRUE(NSProgressIndicatorIsTicking(spinner)) << "back on the screen";
    spinner->stopAnimation(nullptr);
    EXPECT_FALSE(NSProgressIndicatorIsTicking(spinner));

    // Going while it turns, it leaves no timer behind to fire into it.
    spinner->startAnimation(nullptr);
    EXPECT_TRUE(NSProgressIndicatorIsTicking(spinner));
    spinner->removeFromSuperview();
    spinner->release();
    Advance(1);
    window->orderOut(nullptr);
    window->release();
  }
  CFClockSetVirtual(false);
}

}  // namespace
