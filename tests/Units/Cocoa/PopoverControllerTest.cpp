// The popover controller: who is handed the controller, the order in which
// the shown controller and the delegate hear of the popover, the delegate's
// veto on closing, the content size, and the controller freeing itself once
// the popover has closed.

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSAutoreleasePool.h>
#include <gtest/gtest.h>

#include <string>

#include "NSPopoverController.h"

namespace {

// One string takes the writes of the contents, the delegate and the controllers, so it shows the
// order of calls across objects. It outlives a single test, which is why SetUp clears it.
std::string Log;

// A plain view controller with a 180 x 90 view.
class PlainContent : public NSViewController {
 protected:
  void loadView() override {
    NSView *view = new NSView(NSMakeRect(0, 0, 180, 90));
    setView(view);
    view->release();
  }
};

// One that wants its controller and hears the popover's calls.
class ListeningContent : public PlainContent, public NSPopoverControllerViewDelegate, public NSPopoverDelegate {
 public:
  // Reads isShown() during the call, so the log tells a handover made before the popover is up
  // ("handed ") from one made while it shows.
  void setPopoverController(NSPopoverController *controller) override {
    Log += controller->isShown() ? "handed(shown) " : "handed ";
    controller_ = controller;
  }
  void popoverWillShow(NSNotification *) override { Log += "content.willShow "; }
  void popoverDidShow(NSNotification *) override { Log += "content.didShow "; }
  void popoverWillClose(NSNotification *) override { Log += "content.willClose "; }
  // The pointer is kept without a retain, and the controller may free itself after closing, so it
  // is dropped here.
  void popoverDidClose(NSNotification *) override {
    Log += "content.didClose ";
    controller_ = nullptr;
  }
  NSPopoverController *controller_ = nullptr;
};

class Delegate : public NSObject, public NSPopoverControllerDelegate {
 public:
  // Hands back what the test stored in answer; an optional left empty is a third state, neither
  // consent nor veto.
  std::optional<bool> popoverControllerShouldClose(NSPopoverController *) override {
    Log += "delegate.should ";
    return answer;
  }
  void popoverControllerWillShow(NSPopoverController *) override { Log += "delegate.willShow "; }
  void popoverControllerDidShow(NSPopoverController *) override { Log += "delegate.didShow "; }
  void popoverControllerWillClose(NSPopoverController *) override { Log += "delegate.willClose "; }
  void popoverControllerDidClose(NSPopoverController *) override { Log += "delegate.didClose "; }
  std::optional<bool> answer;
};

// Says when it is freed.
class CountedController : public NSPopoverController {
 public:
  using NSPopoverController::NSPopoverController;
  ~CountedController() override { Log += "freed "; }
};

class PopoverControllers : public ::testing::Test {
 protected:
  void SetUp() override {
    Log.clear();
    host = new NSWindow(NSScreen::mainScreen()->visibleFrame(), NSWindowStyleMaskBorderless);
    // TearDown closes the window and then releases it. If closing released it too, that second
    // release would be one too many.
    host->setReleasedWhenClosed(false);
    host->orderFront(nullptr);
  }
  void TearDown() override {
    host->close();
    host->release();
  }
  // The point (5, 5) lies well away from the 30 x 30 rectangle at (100, 100) that the shown
  // popovers are anchored to.
  void clickOutside() {
    NSApp->sendEvent(NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, NSMakePoint(5, 5), 0, 0,
                                                 host->windowNumber(), nullptr, 0, 1, 1));
  }
  NSView *view() { return host->contentView(); }

  // As a member it is built before SetUp and destroyed after TearDown, so autoreleased objects
  // last through the test unless the test drains it.
  NSAutoreleasePool pool;
  NSWindow *host = nullptr;
};

TEST_F(PopoverControllers, APlainControllerIsShownWithoutBeingHandedItsController) {
  PlainContent *plain = new PlainContent();
  NSPopover *popover = NSPopoverControllerViewHelpers::showRelativeToRect(plain, NSMakeRect(100, 100, 30, 30), view(),
                                                                          NSMaxYEdge, NSPopoverAppearanceHUD,
                                                                          NSPopoverBehaviorTransient, false);
  // An assertion that stops the test, since the following lines dereference the pointer.
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(popover->isShown());
  EXPECT_EQ(popover->appearance(), NSPopoverAppearanceHUD);
  EXPECT_FALSE(popover->animates());
  EXPECT_EQ(popover->contentViewController(), plain);
  // The test gives up its reference while the popover is still up, so from here the content lives
  // on the popover's hold and is not used again.
  plain->release();
  // Without a delegate a click outside closes it; nothing else was told.
  clickOutside();
  EXPECT_FALSE(popover->isShown());
  EXPECT_EQ(Log, "");
}

TEST_F(PopoverControllers, TheShownControllerHearsFirstThenTheDelegateAndBothLetGoAfterClosing) {
  ListeningContent *content = new ListeningContent();
  Delegate *delegate = new Delegate();
  CountedController *controller = new CountedController(content);
  // Handed over by the test itself. The log below expects "handed " just once, so neither the
  // constructor nor the showing hands it over again.
  content->setPopoverController(controller);
  controller->setDelegate(delegate);
  // Without animation the showing and the closing finish within their calls, so the "did" entries
  // are in the log without running the run loop.
  controller->setAnimates(false);
  controller->showRelativeToRect(NSMakeRect(100, 100, 30, 30), view(), NSMaxYEdge);
  EXPECT_EQ(controller->preferredEdge(), NSMaxYEdge);
  controller->release();  // the showing keeps it
  EXPECT_EQ(Log, "handed content.willShow delegate.willShow content.didShow delegate.didShow ");

  Log.clear();
  delegate->answer = false;
  clickOutside();
  EXPECT_EQ(Log, "delegate.should ");
  EXPECT_TRUE(controller->isShown());

  delegate->answer = true;
  clickOutside();
  // The log was not cleared after the veto: the first "delegate.should " belongs to the refused
  // click, the second to the accepted one.
  EXPECT_EQ(Log, "delegate.should delegate.should content.willClose delegate.willClose content.didClose "
                 "delegate.didClose ");
  EXPECT_EQ(content->controller_, nullptr);
  // The log just compared has no "freed " yet, so it is the drain that ends the controller. It
  // must not be used after this line.
  pool.drain();
  // "freed " has six characters with its space, so this compares the last entry alone.
  EXPECT_EQ(Log.substr(Log.size() - 6), "freed ");
  // The controller released the delegate and the content controller.
  EXPECT_EQ(delegate->retainCount(), 1u);
  EXPECT_EQ(content->retainCount(), 1u);
  delegate->release();
  content->release();
}

TEST_F(PopoverControllers, TheContentSizeIsTheViewsSizeWhenThePopoverIsMade) {
  PlainContent *content = new PlainContent();
  // view() first loads the 180 x 90 view, which then becomes 250 x 120. Finding 250 x 120 below
  // therefore means the size was read from the view as it stood, not as it was loaded.
  content->view()->setFrameSize(NSMakeSize(250, 120));
  NSPopoverController *controller = new NSPopoverController(content);
  NSPopover *popover = controller->popover();
  EXPECT_TRUE(NSEqualSizes(popover->contentSize(), NSMakeSize(250, 120)));
  EXPECT_EQ(popover->delegate(), controller);
  EXPECT_TRUE(popover->animates());
  EXPECT_EQ(popover->behavior(), NSPopoverBehaviorTransient);
  EXPECT_EQ(popover->appearance(), NSPopoverAppearanceMinimal);
  content->view()->setFrameSize(NSMakeSize(10, 10));
  // Asking for the popover again does not measure the view again: 250 x 120 stays although the
  // view is now 10 x 10.
  EXPECT_TRUE(NSEqualSizes(controller->popover()->contentSize(), NSMakeSize(250, 120)));
  controller->setContentSize(NSMakeSize(300, 50));
  EXPECT_TRUE(NSEqualSizes(popover->contentSize(), NSMakeSize(300, 50)));
  controller->release();
  content->release();
}

TEST_F(PopoverControllers, AControllerThatCouldNotShowDoesNotKeepItself) {
  PlainContent *content = new PlainContent();
  // This view is in no window, so the popover has nothing to attach to and the showing fails.
  NSView *loose = new NSView(NSMakeRect(0, 0, 50, 50));
  CountedController *controller = new CountedController(content);
  controller->showRelativeToRect(NSMakeRect(0, 0, 10, 10), loose, NSMaxYEdge);
  EXPECT_FALSE(controller->isShown());
  // Drops the last reference, so "freed " appears at once, without draining the pool. A successful
  // showing would have held one more.
  controller->release();
  EXPECT_EQ(Log, "freed ");
  loose->release();
  content->release();
}

}  // namespace
