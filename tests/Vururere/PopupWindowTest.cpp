// The popup window and its background view: sizes, the side chosen from the
// preferred edge and the room on the screen, staying on the screen, the
// arrow, the fades and notifications on the virtual clock, closing by
// itself, the view controller helpers, and the drawn body and arrow.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSView.h>
#include <AppKit/NSViewController.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../Platform/CoreGraphics/PixelProbe.h"
#include "PopupHostTest.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "UPopupWindow.h"

namespace {

using testsupport::AdvanceInFrames;

constexpr Pixel kBody{246, 246, 246, 255};

// Geometry compared and printed as "(x, y, w, h)".
std::string RectText(NSRect r) {
  char buffer[96];
  snprintf(buffer, sizeof buffer, "(%g, %g, %g, %g)", r.origin.x, r.origin.y, r.size.width, r.size.height);
  return buffer;
}
std::string RectText(NSSize s) { return RectText(NSMakeRect(0, 0, s.width, s.height)); }
#define EXPECT_RECT(a, b) EXPECT_EQ(RectText(a), RectText(b))

// Records the popup notifications as "name:object-is-window".
class PopupListener {
 public:
  PopupListener() {
    for (NSString *name : {NSPopupWindowWillShowNotification, NSPopupWindowDidShowNotification,
                           NSPopupWindowWillHideNotification, NSPopupWindowDidHideNotification}) {
      NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
          this,
          [this](NSNotification *n) {
            std::string name = n->name()->UTF8String();
            name = name.substr(std::string("NSPopupWindow").size());
            name = name.substr(0, name.size() - std::string("Notification").size());
            if (dynamic_cast<NSWindow *>(n->object())) name += "(window)";
            seen.push_back(name);
          },
          name, nullptr);
    }
  }
  ~PopupListener() { NSNotificationCenter::defaultCenter()->removeObserver(this); }
  std::vector<std::string> seen;
};

class PopupWindowTest : public PopupHostTest {
 protected:
  // A popup of a 200 by 100 view, owned by the caller until shown.
  static NSPopupWindow *MakePopup(NSSize size = NSMakeSize(200, 100)) {
    auto *content = new NSView(NSMakeRect(0, 0, size.width, size.height));
    auto *popup = new NSPopupWindow(content);
    content->release();
    return popup;
  }
  // Shows the popup for a screen rect (the host view covers the usable area)
  // and gives it up to itself.
  NSPopupWindow *Show(NSRect screenRect, int32_t edge, NSSize size = NSMakeSize(200, 100)) {
    NSPopupWindow *popup = MakePopup(size);
    popup->popupInViewAtRectPreferredEdge(host, host->convertRectFromView(parent->convertRectFromScreen(screenRect), nullptr), edge);
    popup->release();
    return popup;
  }
  // A 20 by 20 target centred on the point.
  static NSRect Target(CGFloat x, CGFloat y) { return NSMakeRect(x - 10, y - 10, 20, 20); }
};

TEST(PopupBackgroundView, SizesFollowTheContentAndTheInset) {
  NSAutoreleasePool pool;
  auto *view = new NSPopupBackgroundView(NSMakeSize(200, 100));
  EXPECT_RECT(view->frame().size, NSMakeSize(244, 144));
  EXPECT_RECT(view->contentSizeForBoundingSize(view->boundingSizeForContentSize(NSMakeSize(123, 45))),
            NSMakeSize(123, 45));
  view->setContentInset(NSMakeSize(-16, -16));
  view->setContentSize(NSMakeSize(200, 100));
  EXPECT_RECT(view->frame().size, NSMakeSize(212, 112));
  view->setFrameAndContentSize(NSMakeRect(0, 0, 300, 200));
  EXPECT_RECT(view->contentSize(), NSMakeSize(288, 188));
  view->release();
}

// The body is lowered by 10 unless the arrow is on top; the content sits
// 32 in from the body's edges, measured from the top for the subview frame.
TEST(PopupBackgroundView, BodyAndContentFramesPerArrowEdge) {
  NSAutoreleasePool pool;
  auto *view = new NSPopupBackgroundView(NSMakeSize(200, 100));
  view->setFrame(NSMakeRect(0, 0, 264, 164));
  struct Case {
    int32_t edge;
    NSRect background, content, flipped;
  } cases[] = {
      {0, NSMakeRect(0, -10, 264, 164), NSMakeRect(32, 22, 200, 100), NSMakeRect(32, 42, 200, 100)},
      {1, NSMakeRect(0, -10, 264, 164), NSMakeRect(32, 22, 200, 100), NSMakeRect(32, 42, 200, 100)},
      {3, NSMakeRect(0, 0, 264, 164), NSMakeRect(32, 32, 200, 100), NSMakeRect(32, 32, 200, 100)},
      {4, NSMakeRect(0, -10, 264, 164), NSMakeRect(32, 22, 200, 100), NSMakeRect(32, 42, 200, 100)},
  };
  for (const Case &c : cases) {
    view->setArrowEdge(c.edge);
    EXPECT_RECT(view->backgroundFrame(), c.background) << c.edge;
    EXPECT_RECT(view->contentFrame(), c.content) << c.edge;
    EXPECT_RECT(view->flippedContentFrame(), c.flipped) << c.edge;
  }
  view->release();
}

// The arrow points at the target's middle, in the flipped space the view
// draws in, and is left out near a corner of the body.
TEST_F(PopupWindowTest, ArrowRectanglesOnTheBody) {
  NSAutoreleasePool pool;
  NSWindow *window = new NSWindow(NSMakeRect(100, 100, 264, 164), NSWindowStyleMaskBorderless);
  auto *view = new NSPopupBackgroundView(NSMakeSize(200, 100));
  view->setFrame(NSMakeRect(0, 0, 264, 164));
  window->setContentView(view);
  const NSRect body = NSMakeRect(0, -10, 264, 164);
  struct Case {
    int32_t edge;
    NSRect target;  // screen
    NSRect arrow;
  } cases[] = {
      // Left side, the target's middle at 80 up the view: 80 - 12 = 68 from
      // the bottom, mirrored to 164 - 92 = 72 from the top.
      {1, NSMakeRect(60, 170, 20, 20), NSMakeRect(0, 72, 24, 24)},
      {2, NSMakeRect(400, 170, 20, 20), NSMakeRect(240, 72, 24, 24)},
      // The target's middle 10 above the body's bottom (less the shadow).
      {1, NSMakeRect(60, 100 - 10 + 12 + 10 - 10, 20, 20), NSZeroRect},
      // Bottom: x = 150 - 12, at the body's lower end, not mirrored.
      {4, NSMakeRect(240, 60, 20, 20), NSMakeRect(138, 130, 24, 24)},
      // Top: the same x; y = 154 - 24 = 130, mirrored to 10.
      {3, NSMakeRect(240, 300, 20, 20), NSMakeRect(138, 10, 24, 24)},
      // Too close to the right corner.
      {4, NSMakeRect(100 + 264 - 20, 60, 20, 20), NSZeroRect},
      {0, NSMakeRect(240, 60, 20, 20), NSZeroRect},
  };
  for (const Case &c : cases) {
    view->setArrowEdge(c.edge);
    EXPECT_RECT(view->arrowFrameForRectTargetEdge(body, c.target, c.edge), c.arrow)
        << c.edge << " " << c.target.origin.y;
  }
  window->close();
  view->release();
}

// The preferred side when it has room; the opposite side first, then the
// others, when it has not; the most roomy side for -2.
TEST_F(PopupWindowTest, TheSideFollowsThePreferredEdgeAndTheRoom) {
  const NSRect s = Usable();
  const NSPoint mid = NSMakePoint(NSMidX(s), NSMidY(s));
  struct Case {
    const char *name;
    NSRect target;
    int32_t edge;
    int32_t arrow;
  } cases[] = {
      {"above", Target(mid.x, mid.y - 100), 0, 4},
      {"left", Target(mid.x, mid.y), 1, 2},
      {"right", Target(mid.x, mid.y), 2, 1},
      {"below", Target(mid.x, mid.y + 100), 3, 3},
      {"left at the left border", Target(NSMinX(s) + 30, mid.y), 1, 1},
      {"right at the right border", Target(NSMaxX(s) - 30, mid.y), 2, 2},
      {"most room: left border, halfway up", Target(NSMinX(s) + 30, mid.y), -2, 1},
      {"most room: right border", Target(NSMaxX(s) - 30, mid.y), -2, 2},
  };
  for (const Case &c : cases) {
    NSAutoreleasePool pool;
    NSPopupWindow *popup = Show(c.target, c.edge);
    const NSRect f = popup->window()->frame();
    EXPECT_EQ(popup->arrowEdge(), c.arrow) << c.name;
    EXPECT_RECT(f.size, NSMakeSize(264, 164)) << c.name;
    EXPECT_TRUE(NSContainsRect(s, f)) << c.name;
    EXPECT_FALSE(NSIntersectsRect(f, c.target)) << c.name;
    switch (c.arrow) {
      case 4:
        EXPECT_EQ(NSMinY(f), NSMaxY(c.target) + 10) << c.name;
        EXPECT_EQ(NSMidX(f), NSMidX(c.target)) << c.name;
        break;
      case 2: EXPECT_EQ(NSMaxX(f), NSMinX(c.target) - 10) << c.name; break;
      case 1: EXPECT_EQ(NSMinX(f), NSMaxX(c.target) + 10) << c.name; break;
      case 3: EXPECT_EQ(NSMaxY(f), NSMinY(c.target)) << c.name; break;
    }
    // Sticky: the side used is the side tried first next time.
    const int32_t sides[] = {-1, 2, 1, 3, 0};
    EXPECT_EQ(popup->preferredEdge(), sides[c.arrow]) << c.name;
    popup->closeWithDuration(0);
  }
}

// Too little room above: the body gives up the overflow and 10 points more,
// and the popup stays above the target.
TEST_F(PopupWindowTest, TooLittleRoomAboveShrinksTheContent) {
  NSAutoreleasePool pool;
  const NSRect s = Usable();
  // 140 points from the top of the target to the usable area's top: the body
  // (144 high, 10 above the target) would end 14 past it.
  const NSRect target = NSMakeRect(NSMidX(s) - 10, NSMaxY(s) - 160, 20, 20);
  NSPopupWindow *popup = Show(target, 0);
  const NSRect f = popup->window()->frame();
  EXPECT_EQ(popup->arrowEdge(), 4);
  EXPECT_EQ(popup->backgroundView()->contentSize().height, 100 - 24);
  EXPECT_EQ(f.size.height, 164 - 24);
  EXPECT_EQ(NSMaxY(f), NSMaxY(s));
  EXPECT_EQ(NSMinY(f), NSMaxY(target));
  EXPECT_EQ(popup->contentView()->frame().size.height, 76);
}

TEST_F(PopupWindowTest, StaysOnTheScreenMovedAndCut) {
  const NSRect s = Usable();
  {
    NSAutoreleasePool pool;
    // Above a target at the left border: moved right onto the screen, the
    // arrow still pointing at the target.
    NSPopupWindow *popup = Show(Target(NSMinX(s) + 15, NSMidY(s)), 0);
    EXPECT_EQ(NSMinX(popup->window()->frame()), NSMinX(s));
    EXPECT_EQ(popup->arrowEdge(), 4);
    popup->closeWithDuration(0);
  }
  {
    NSAutoreleasePool pool;
    // Taller than the screen: cut to its usable height, the content too.
    NSPopupWindow *popup = Show(Target(NSMidX(s), NSMidY(s)), 2, NSMakeSize(200, s.size.height + 50));
    const NSRect f = popup->window()->frame();
    EXPECT_EQ(NSMinY(f), NSMinY(s));
    EXPECT_EQ(f.size.height, s.size.height);
    EXPECT_EQ(popup->backgroundView()->contentSize().height, s.size.height - 64);
    EXPECT_FALSE(NSIntersectsRect(f, Target(NSMidX(s), NSMidY(s))));
    popup->closeWithDuration(0);
  }
}

// A target that leaves no side free: the least-overlap frame without an
// arrow; the search shrinks the body, but never below no content at all.
TEST_F(PopupWindowTest, NoSideFitsFallsBackWithoutArrow) {
  NSAutoreleasePool pool;
  const NSRect s = Usable();
  NSPopupWindow *popup = Show(NSInsetRect(s, 20, 20), 0);
  EXPECT_EQ(popup->arrowEdge(), 0);
  EXPECT_TRUE(NSContainsRect(s, popup->window()->frame()));
  EXPECT_EQ(popup->preferredEdge(), 0) << "no arrow leaves the preferred edge";
  EXPECT_GE(popup->backgroundView()->contentSize().height, 0);
  EXPECT_GE(popup->contentView()->frame().size.height, 0);
}

// Shown with a fade of 0.15 seconds; a child of the target's window while
// shown; every step told in order with the window as object.
TEST_F(PopupWindowTest, FadesInAndOutWithTheNotificationsInOrder) {
  PopupListener listener;
  NSWindow *window = nullptr;
  {
    NSAutoreleasePool pool;
    NSPopupWindow *popup = Show(Target(NSMidX(Usable()), NSMidY(Usable())), 0);
    window = popup->window();
    window->retain();
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"WillShow(window)"}));
    AdvanceInFrames(0.075);
    EXPECT_GT(window->alphaValue(), 0.2);
    EXPECT_LT(window->alphaValue(), 0.8);
    EXPECT_EQ(window->parentWindow(), nullptr);
    AdvanceInFrames(0.1);
    EXPECT_EQ(window->alphaValue(), 1);
    EXPECT_EQ(window->parentWindow(), parent);
    EXPECT_EQ(listener.seen.back(), "DidShow(window)");
    EXPECT_TRUE(NSPopupWindow::isOpen());
    popup->close();
    EXPECT_EQ(listener.seen.back(), "WillHide(window)");
    EXPECT_TRUE(window->isVisible());
    AdvanceInFrames(0.2);
  }
  { NSAutoreleasePool drain; }
  EXPECT_EQ(listener.seen,
            (std::vector<std::string>{"WillShow(window)", "DidShow(window)", "WillHide(window)", "DidHide(window)"}));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->parentWindow(), nullptr);
  EXPECT_EQ(NSPopupWindow::sharedController(), nullptr) << "freed once closed";
  window->release();
}

// Losing the keyboard closes the popup, except while a sheet is open on it;
// posting the close-all notification closes it too.
TEST_F(PopupWindowTest, ClosesByItself) {
  NSAutoreleasePool pool;
  NSPopupWindow *popup = Show(Target(NSMidX(Usable()), NSMidY(Usable())), 0);
  NSWindow *window = popup->window();
  window->retain();
  AdvanceInFrames(0.2);
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->postNotificationNameObject(NSWindowWillBeginSheetNotification, window);
  window->resignKeyWindow();
  AdvanceInFrames(0.2);
  EXPECT_TRUE(window->isVisible()) << "a sheet keeps it";
  center->postNotificationNameObject(NSWindowDidEndSheetNotification, window);
  window->resignKeyWindow();
  AdvanceInFrames(0.2);
  EXPECT_FALSE(window->isVisible());
  window->release();

  popup = Show(Target(NSMidX(Usable()), NSMidY(Usable())), 0);
  AdvanceInFrames(0.2);
  EXPECT_EQ(NSPopupWindow::sharedController(), popup);
  NSPopupWindow::closeAll();
  AdvanceInFrames(0.2);
  EXPECT_FALSE(popup->isVisible());
}

// Shown again for the same view it follows the new rect; another view is
// refused with a warning.
TEST_F(PopupWindowTest, ShowingAgainFollowsTheTargetButNotAnotherView) {
  NSAutoreleasePool pool;
  const NSRect s = Usable();
  NSPopupWindow *popup = Show(Target(NSMidX(s), NSMidY(s)), 0);
  AdvanceInFrames(0.2);
  const NSRect moved = Target(NSMidX(s) - 100, NSMidY(s) - 50);
  popup->popupInViewAtRectPreferredEdge(host, host->convertRectFromView(parent->convertRectFromScreen(moved), nullptr), 0);
  EXPECT_EQ(NSMinY(popup->window()->frame()), NSMaxY(moved) + 10);
  EXPECT_EQ(NSMidX(popup->window()->frame()), NSMidX(moved));
  const NSRect before = popup->window()->frame();
  auto *stranger = new NSView(NSMakeRect(0, 0, 10, 10));
  host->addSubview(stranger);
  StdoutCapture out;
  popup->popupInViewAtRectPreferredEdge(stranger, NSMakeRect(0, 0, 10, 10), 2);
  EXPECT_EQ(out.Text(), "Warning: attempted to change NSPopupWindow view.\n");
  EXPECT_RECT(popup->window()->frame(), before);
  EXPECT_EQ(popup->targetView(), host);
  stranger->release();
}

TEST_F(PopupWindowTest, ContentChangesPlaceTheOpenPopupAgain) {
  NSAutoreleasePool pool;
  const NSRect s = Usable();
  const NSRect target = Target(NSMidX(s), NSMidY(s));
  NSPopupWindow *popup = Show(target, 0);
  popup->setContentSize(NSMakeSize(300, 120));
  EXPECT_RECT(popup->window()->frame().size, NSMakeSize(364, 184));
  EXPECT_EQ(NSMinY(popup->window()->frame()), NSMaxY(target) + 10);
  EXPECT_RECT(popup->contentView()->frame(), popup->backgroundView()->flippedContentFrame());
  EXPECT_RECT(popup->contentView()->frame().size, NSMakeSize(300, 120));

  auto *replacement = new NSView(NSMakeRect(0, 0, 100, 50));
  popup->setContentViewWithSize(replacement, NSMakeSize(100, 50));
  EXPECT_RECT(popup->window()->frame().size, NSMakeSize(164, 114));
  EXPECT_EQ(replacement->superview(), popup->backgroundView());
  replacement->release();

  popup->window()->setContentView(nullptr);
  try {
    popup->setContentSize(NSMakeSize(10, 10));
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "NSPopupWindow.setContentSize failed. NSPopupWindow content view did not yet load.");
  }
  EXPECT_THROW(popup->setContentInset(NSMakeSize(-8, -8)), std::logic_error);
}

class Panel : public NSViewController {
 protected:
  void loadView() override { setView(static_cast<NSView *>((new NSView(NSMakeRect(0, 0, 180, 90)))->autorelease())); }
};

TEST_F(PopupWindowTest, ViewControllerHelpers) {
  NSAutoreleasePool pool;
  auto *panel = new Panel();
  const NSRect s = Usable();
  EXPECT_FALSE(NSPopupViewControllerUtilities::isPopupOpen(panel));
  NSPopupWindow *popup = NSPopupViewControllerUtilities::popupInViewAtRectPreferredEdge(
      panel, host, host->convertRectFromView(parent->convertRectFromScreen(Target(NSMidX(s), NSMidY(s))), nullptr), 3);
  EXPECT_EQ(popup->contentViewController(), panel);
  EXPECT_EQ(popup->delegate(), panel);
  EXPECT_TRUE(NSPopupViewControllerUtilities::isPopupOpen(panel));
  EXPECT_RECT(popup->window()->frame().size, NSMakeSize(244, 154));
  panel->view()->setFrameSize(NSMakeSize(200, 100));
  NSPopupViewControllerUtilities::repositionPopupWindow(panel);
  EXPECT_RECT(popup->window()->frame().size, NSMakeSize(264, 164));
  AdvanceInFrames(0.2);
  NSPopupViewControllerUtilities::closePopupWindow(panel);
  AdvanceInFrames(0.2);
  EXPECT_FALSE(popup->isVisible());
  panel->release();
}

// The body in the nine-part image's fill, the arrow reaching out of it
// towards the target, and nothing at all when the popup declines.
class Declining : public NSPopupWindow {
 public:
  bool drawBackgroundContentFrameArrowRectArrowEdge(NSRect, NSRect, NSRect, int32_t) override { return false; }
};

TEST_F(PopupWindowTest, DrawsTheBodyAndTheArrow) {
  NSAutoreleasePool pool;
  const NSRect s = Usable();
  const NSRect target = Target(NSMidX(s), NSMidY(s) - 120);
  NSPopupWindow *popup = Show(target, 0);
  NSPopupBackgroundView *view = popup->backgroundView();
  ASSERT_EQ(view->arrowEdge(), 4);
  CGImageRef image = view->copyImageOfRect(view->bounds());
  ASSERT_NE(image, nullptr);
  Bitmap bitmap(264, 164);
  CGContextDrawImage(bitmap.context(), CGRectMake(0, 0, 264, 164), image);
  CGImageRelease(image);
  EXPECT_TRUE(Near(bitmap.at(132, 60), kBody, 3)) << bitmap.at(132, 60);
  // The body ends 22 above the bottom; the arrow's tip hangs below it in the
  // middle (the target's x) and nowhere else.
  EXPECT_TRUE(Near(bitmap.at(132, 146), kBody, 3)) << bitmap.at(132, 146);
  EXPECT_LT(bitmap.at(40, 146).a, 128) << bitmap.at(40, 146);
  EXPECT_LT(bitmap.at(132, 160).a, 128) << "below the tip";
  // Top-left corner outside the body stays clear.
  EXPECT_LT(bitmap.at(2, 2).a, 64);
  popup->closeWithDuration(0);

  auto *declining = new Declining();
  auto *content = new NSView(NSMakeRect(0, 0, 200, 100));
  declining->setContentViewWithSize(content, NSMakeSize(200, 100));
  content->release();
  declining->popupInViewAtRectPreferredEdge(host, host->convertRectFromView(parent->convertRectFromScreen(target), nullptr), 0);
  declining->release();
  image = declining->backgroundView()->copyImageOfRect(declining->backgroundView()->bounds());
  Bitmap empty(264, 164);
  CGContextDrawImage(empty.context(), CGRectMake(0, 0, 264, 164), image);
  CGImageRelease(image);
  EXPECT_EQ(empty.at(132, 60), kClear);
  declining->closeWithDuration(0);
}

}  // namespace
