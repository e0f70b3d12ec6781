// Windows: key and main status, closing through the delegate, child windows,
// geometry, window-manager hints and modal runs.

#include <AppKit/CGWindowList.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSWindowController.h>
#include <AppKit/Testing/NSViewTesting.h>
#include <AppKit/Testing/NSWindowTesting.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/Testing/NSRunLoopTesting.h>
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QRegion>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

#include "../CoreGraphics/PixelProbe.h"
#include "AppKitTestSupport.h"

namespace {

// Runs windows inside the test process and checks them from several sides: the state NSWindow and
// NSApp report, the Qt widget behind the window, notifications, draw counts and pixels. This
// helper turns off release on close, so a test can still question a window after closing it and
// must release it itself. The tests share one NSApp, so the key window and the active state carry
// over unless a test puts them back. A modal run blocks its caller, so what should happen during
// it is queued on a zero timer beforehand. The repaint tests first let the event loop settle, then
// compare with counts taken at that point.
NSWindow *MakeWindow(NSRect frame, NSWindowStyleMask style = NSWindowStyleMaskTitled) {
  auto *window = new NSWindow(frame, style);
  window->setReleasedWhenClosed(false);
  return window;
}

// Both notifications are noted in one list, so the test can compare their order with each other
// and not just how often each came.
struct Observer {
  std::vector<std::string> seen;
  void note(NSNotification *n) { seen.push_back(n->name()->UTF8String()); }
};

TEST(Windows, KeyAndMainStatusMoveBetweenWindows) {
  Observer observer;
  // The observer's address is the token for both registrations, so a single removeObserver drops
  // the two handlers together. They hold the observer by reference and must be gone before it
  // leaves scope.
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &observer, [&](NSNotification *n) { observer.note(n); }, NSWindowDidBecomeKeyNotification, nullptr);
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &observer, [&](NSNotification *n) { observer.note(n); }, NSWindowDidResignKeyNotification, nullptr);
  NSWindow *first = MakeWindow(NSMakeRect(0, 0, 100, 100));
  NSWindow *second = MakeWindow(NSMakeRect(200, 0, 100, 100));
  first->makeKeyAndOrderFront(nullptr);
  EXPECT_TRUE(first->isKeyWindow());
  EXPECT_TRUE(first->isMainWindow());
  EXPECT_EQ(NSApp->keyWindow(), first);
  second->makeKeyAndOrderFront(nullptr);
  EXPECT_FALSE(first->isKeyWindow());
  EXPECT_EQ(NSApp->mainWindow(), second);
  // The first entry comes from the first window. Ordering the second one front adds two more: the
  // old key window resigns before the new one becomes key.
  EXPECT_EQ(observer.seen, (std::vector<std::string>{"NSWindowDidBecomeKeyNotification",
                                                     "NSWindowDidResignKeyNotification",
                                                     "NSWindowDidBecomeKeyNotification"}));
  // Removed here so that the borderless windows below add nothing to the list and no handler
  // outlives the local it refers to.
  NSNotificationCenter::defaultCenter()->removeObserver(&observer);

  // Borderless windows become key only when a subclass says they can.
  class Panel : public NSWindow {
   public:
    using NSWindow::NSWindow;
    bool canBecomeKeyWindow() const override { return true; }
  };
  NSWindow *plain = MakeWindow(NSMakeRect(0, 0, 50, 50), NSWindowStyleMaskBorderless);
  plain->makeKeyAndOrderFront(nullptr);
  EXPECT_FALSE(plain->isKeyWindow());
  auto *panel = new Panel(NSMakeRect(0, 0, 50, 50), NSWindowStyleMaskBorderless);
  panel->setReleasedWhenClosed(false);
  panel->makeKeyAndOrderFront(nullptr);
  EXPECT_TRUE(panel->isKeyWindow());
  // The cast gives the braced list a single element type; with a Panel pointer among NSWindow
  // pointers the loop could not deduce one.
  for (NSWindow *w : {first, second, plain, static_cast<NSWindow *>(panel)}) {
    w->close();
    w->release();
  }
  // With its windows closed, the application has no key window left, so the next test does not
  // start with one from here.
  EXPECT_EQ(NSApp->keyWindow(), nullptr);
}

// Refuses to close until allow is set. The count goes up only when a close really goes ahead, so a
// refused performClose leaves it at 0.
class Closer : public NSWindowDelegate {
 public:
  std::optional<bool> windowShouldClose(NSWindow *) override { return allow; }
  void windowWillClose(NSNotification *) override { ++willClose; }
  bool allow = false;
  int willClose = 0;
};

TEST(Windows, TheDelegateDecidesWhetherTheWindowCloses) {
  Closer closer;
  NSWindow *window = MakeWindow(NSMakeRect(0, 0, 100, 100));
  window->setDelegate(&closer);
  window->makeKeyAndOrderFront(nullptr);
  window->performClose(nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(closer.willClose, 0);
  closer.allow = true;
  window->performClose(nullptr);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(closer.willClose, 1);
  window->release();

  // Released when closed, as on the original platform: the close is the last release.
  auto *once = new NSWindow(NSMakeRect(0, 0, 10, 10), NSWindowStyleMaskTitled);
  // The number is read while the window still exists. After the close the pointer may dangle, so
  // the test asks the application for the number instead of touching the window.
  const NSInteger number = once->windowNumber();
  once->orderFront(nullptr);
  once->close();
  NSRunLoopEndTurnForTesting();  // the notifications of the close held it until the end of the turn
  EXPECT_EQ(NSApp->windowWithWindowNumber(number), nullptr);
}

// Command-W, as the key window gets it: a window with a close button closes
// as its button closes it; a window without one, another key or a modal
// window stays.
TEST(Windows, TheCloseKeyClosesAWindowThatShowsACloseButton) {
  constexpr NSWindowStyleMask kClosable = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable;
  // Sends the key press through the application, as a real one would come, addressed by the
  // window's number. The same text serves as the characters with and without modifiers, so a
  // shifted key has to be passed as a capital letter.
  auto press = [](NSWindow *window, const char *key, NSEventModifierFlags flags) {
    NSString *text = NSString::stringWithUTF8String(key);
    NSApp->sendEvent(NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, flags, 0, window->windowNumber(),
                                               nullptr, text, text, false, 13));
  };
  // The first row is the one that closes. Each later row departs from it in one respect: the style
  // lacks the close button, Shift is added, or Command is missing.
  const struct {
    const char *what;
    NSWindowStyleMask style;
    const char *key;
    NSEventModifierFlags flags;
    bool closes;
  } cases[] = {
      {"Command-W", kClosable, "w", NSEventModifierFlagCommand, true},
      {"no close button", NSWindowStyleMaskTitled, "w", NSEventModifierFlagCommand, false},
      {"Command-Shift-W", kClosable, "W", NSEventModifierFlagCommand | NSEventModifierFlagShift, false},
      {"W alone", kClosable, "w", 0, false},
  };
  for (const auto &c : cases) {
    // A new delegate for each row starts the count at 0. It allows closing, so a window that stays
    // open does so because the key was not taken as a close, not because the delegate refused.
    Closer closer;
    closer.allow = true;
    NSWindow *window = MakeWindow(NSMakeRect(0, 0, 100, 100), c.style);
    window->setDelegate(&closer);
    window->makeKeyAndOrderFront(nullptr);
    press(window, c.key, c.flags);
    EXPECT_EQ(window->isVisible(), !c.closes) << c.what;
    EXPECT_EQ(closer.willClose, c.closes ? 1 : 0) << c.what;
    // The checks come before this cleanup, since for the rows that stay open the close below is
    // the real one. The delegate is detached first so that it hears nothing of it.
    window->setDelegate(nullptr);
    window->close();
    window->release();
  }

  // A modal window answers through its buttons only.
  NSWindow *modal = MakeWindow(NSMakeRect(0, 0, 100, 100), kClosable);
  // runModalForWindow returns only once the run is stopped, so the key press has to be queued
  // before it and arrives inside the modal loop. Without the stop at the end the test would hang.
  QTimer::singleShot(0, [&] {
    press(modal, "w", NSEventModifierFlagCommand);
    EXPECT_TRUE(modal->isVisible());
    EXPECT_EQ(NSApp->modalWindow(), modal);
    NSApp->stopModalWithCode(NSAlertFirstButtonReturn);
  });
  EXPECT_EQ(NSApp->runModalForWindow(modal), NSAlertFirstButtonReturn);
  modal->release();
}

TEST(Windows, ChildWindowsMoveWithTheirParent) {
  NSWindow *parent = MakeWindow(NSMakeRect(100, 100, 200, 200));
  NSWindow *child = MakeWindow(NSMakeRect(120, 120, 50, 50), NSWindowStyleMaskBorderless);
  parent->orderFront(nullptr);
  // The child is never ordered front by the test; being attached to a visible parent is what shows
  // it.
  parent->addChildWindow(child, NSWindowAbove);
  EXPECT_EQ(child->parentWindow(), parent);
  EXPECT_TRUE(child->isVisible());
  parent->setFrameOrigin(NSMakePoint(150, 90));
  // The parent went from (100, 100) to (150, 90), which is 50 right and 10 down. The child follows
  // by the same amount, from (120, 120) to (170, 110), and keeps its size.
  EXPECT_TRUE(NSEqualRects(child->frame(), NSMakeRect(170, 110, 50, 50)));
  parent->removeChildWindow(child);
  parent->setFrameOrigin(NSMakePoint(0, 0));
  // Once detached, the child stays where the last shared move left it, although the parent moves
  // again.
  EXPECT_TRUE(NSEqualRects(child->frame(), NSMakeRect(170, 110, 50, 50)));
  EXPECT_EQ(child->parentWindow(), nullptr);
  child->release();
  parent->release();
}

TEST(Windows, GeometryAndHints) {
  NSWindow *window = MakeWindow(NSMakeRect(10, 20, 300, 200), NSWindowStyleMaskBorderless);
  // The top edge stays put when the content size changes.
  window->setContentSize(NSMakeSize(100, 150));
  // The y axis points up, so the top edge lies at 20 + 200 = 220. With a height of 150 the origin
  // has to rise to 220 - 150 = 70. The window has no border, so frame and content have the same
  // size.
  EXPECT_TRUE(NSEqualRects(window->frame(), NSMakeRect(10, 70, 100, 150)));
  EXPECT_TRUE(NSEqualRects(window->contentView()->frame(), NSMakeRect(0, 0, 100, 150)));

  // The widget is fetched once and read after every change below, so the test also relies on the
  // window keeping the same widget as its flags change.
  auto *widget = static_cast<QWidget *>(window->platformWidget());
  EXPECT_TRUE(widget->windowFlags() & Qt::FramelessWindowHint);
  window->setOpaque(false);
  EXPECT_TRUE(widget->testAttribute(Qt::WA_TranslucentBackground));
  // Above other programs' windows while the program is active, only.
  const bool wasActive = NSApplication::sharedApplication()->isActive();
  NSApp->activateIgnoringOtherApps(true);
  window->setLevel(NSStatusWindowLevel);
  EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
  // The level is not touched here. The hint goes and comes back with the program's active state
  // alone.
  NSApp->deactivate();
  EXPECT_FALSE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
  NSApp->activateIgnoringOtherApps(true);
  EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
  // The active state belongs to the shared application, so it is put back for the tests that
  // follow.
  if (!wasActive) NSApp->deactivate();
  window->setLevel(kCGDesktopWindowLevel);
  EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnBottomHint);
  window->setIgnoresMouseEvents(true);
  EXPECT_TRUE(widget->windowFlags() & Qt::WindowTransparentForInput);
  window->setAlphaValue(0.5);
  // Qt keeps a widget's opacity in steps of 1/255, so 0.5 can come back as about 0.498.
  EXPECT_NEAR(widget->windowOpacity(), 0.5, 0.01);
  window->release();
}

TEST(Windows, AModalRunEndsWithTheCodeItWasStoppedWith) {
  NSWindow *window = MakeWindow(NSMakeRect(0, 0, 100, 100));
  QTimer::singleShot(0, [] {
    EXPECT_NE(NSApp->modalWindow(), nullptr);
    // Checked from within the run, because the mode and the modal window hold only while it lasts.
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->currentMode()->isEqualToString(NSModalPanelRunLoopMode));
    NSApp->stopModalWithCode(NSAlertSecondButtonReturn);
  });
  EXPECT_EQ(NSApp->runModalForWindow(window), NSAlertSecondButtonReturn);
  EXPECT_EQ(NSApp->modalWindow(), nullptr);
  // Nobody closed the window; the end of the run took it off the screen.
  EXPECT_FALSE(window->isVisible());
  window->release();
}

}  // namespace

namespace {

TEST(Windows, ControllersShowAndCloseTheirWindow) {
  NSWindow *window = new NSWindow(NSMakeRect(0, 0, 50, 50), NSWindowStyleMaskTitled);
  auto *controller = new NSWindowController(window);
  window->release();  // the controller holds it
  // The window was made with release on close at its default, and the controller turned it off.
  // That is why the window can still be asked whether it is visible after the controller closes
  // it.
  EXPECT_FALSE(window->isReleasedWhenClosed());
  controller->showWindow(nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isKeyWindow());
  controller->close();
  EXPECT_FALSE(window->isVisible());
  controller->release();
}

TEST(Windows, AnImageOfOneWindowInAScreenRect) {
  auto *window = new NSWindow(NSMakeRect(100, 100, 40, 40), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  auto *view = new FillView(NSMakeRect(0, 0, 40, 20), false, 1, 0, 0);  // the bottom half red
  window->contentView()->addSubview(view);
  window->setOpaque(false);
  window->orderFront(nullptr);
  // A rect that reaches 10 points left of the window and covers its bottom half.
  CGImageRef image = CGWindowListCreateImage(CGRectMake(90, 100, 30, 20), kCGWindowListOptionIncludingWindow,
                                             CGWindowID(window->windowNumber()), kCGWindowImageDefault);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), 30u);
  // The image starts at x = 90 and the window at 100, so columns 0 to 9 lie outside the window and
  // stay transparent. Column 20 is screen x = 110, ten points into the red view.
  EXPECT_EQ(ImagePixel(image, 5, 10).a, 0);  // outside the window
  EXPECT_TRUE(Near(ImagePixel(image, 20, 10), kRed));
  CGImageRelease(image);
  // Without the option that includes the given window there is nothing to draw, and the result is
  // null rather than an empty image.
  EXPECT_EQ(CGWindowListCreateImage(CGRectMake(0, 0, 10, 10), 0, CGWindowID(window->windowNumber()), 0), nullptr);
  window->close();
  view->release();
  window->release();
}

// While flushing is disabled a window's repaints wait, nested calls
// counting; flushWindowIfNeeded then repaints everything that changed in one
// paint of the window.
TEST(Windows, RepaintsWaitWhileFlushingIsDisabled) {
  auto *window = new NSWindow(NSMakeRect(0, 0, 60, 40), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  auto *left = new FillView(NSMakeRect(0, 0, 30, 40), false, 1, 0, 0);
  auto *right = new FillView(NSMakeRect(30, 0, 30, 40), false, 1, 0, 0);
  window->contentView()->addSubview(left);
  window->contentView()->addSubview(right);
  window->orderFront(nullptr);
  // Several rounds, because handling one event can queue another, such as the update request that
  // follows a view being marked for display.
  auto settle = [] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  settle();
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
      if (event->type() == QEvent::UpdateRequest) ++paints;
      // Returning false passes the event on, so the window still paints while it is counted.
      return false;
    }
  } counter;
  static_cast<QWidget *>(window->platformWidget())->installEventFilter(&counter);
  const int leftDrawn = NSViewTestAccess::DrawCount(left), rightDrawn = NSViewTestAccess::DrawCount(right);

  // Disabled twice, so a single enable must not be enough to let repaints through.
  window->disableFlushWindow();
  window->disableFlushWindow();
  EXPECT_TRUE(window->isFlushWindowDisabled());
  left->setColor(0, 0, 1);
  left->setNeedsDisplay(true);
  settle();
  // The second view changes in a later turn of the event loop than the first, so the single
  // repaint checked below has to gather changes from separate turns.
  right->setColor(0, 1, 0);
  right->setNeedsDisplay(true);
  settle();
  EXPECT_EQ(NSViewTestAccess::DrawCount(left), leftDrawn) << "held";
  EXPECT_EQ(NSViewTestAccess::DrawCount(right), rightDrawn) << "held";
  window->enableFlushWindow();
  window->flushWindowIfNeeded();
  settle();
  EXPECT_TRUE(window->isFlushWindowDisabled()) << "one disable is still in force";
  EXPECT_EQ(NSViewTestAccess::DrawCount(left), leftDrawn) << "still held";
  window->enableFlushWindow();
  window->enableFlushWindow();  // one too many: nothing to undo
  EXPECT_FALSE(window->isFlushWindowDisabled());
  // Taken after flushing is enabled again and before the flush, so the difference is what the
  // flush itself causes.
  const int asked = counter.paints;
  window->flushWindowIfNeeded();
  settle();
  // One draw each, however many turns of the loop passed while the changes were held.
  EXPECT_EQ(NSViewTestAccess::DrawCount(left), leftDrawn + 1);
  EXPECT_EQ(NSViewTestAccess::DrawCount(right), rightDrawn + 1);
  EXPECT_EQ(counter.paints, asked + 1) << "both views in one repaint of the window";
  CGImageRef shown = NSWindowTestAccess::CopyWindowImage(window);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(Near(ImagePixel(shown, 10, 20), kBlue));
  EXPECT_TRUE(Near(ImagePixel(shown, 50, 20), kGreen));
  CGImageRelease(shown);
  // Enabled, repaints come on their own again.
  left->setColor(1, 0, 0);
  left->setNeedsDisplay(true);
  settle();
  EXPECT_EQ(NSViewTestAccess::DrawCount(left), leftDrawn + 2);
  static_cast<QWidget *>(window->platformWidget())->removeEventFilter(&counter);
  window->close();
  left->release();
  right->release();
  window->release();
}

// A paint of a region of several rectangles (a field and a thin frame line
// far below it) fills each with the window's background, and only them.
TEST(Windows, APaintOfSeveralRectanglesFillsEachWithTheBackgroundAlone) {
  auto *window = new NSWindow(NSMakeRect(0, 0, 80, 60), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  window->setBackgroundColor(NSColor::colorWithCalibratedRedGreenBlueAlpha(0, 0, 1, 1));
  auto *widget = static_cast<QWidget *>(window->platformWidget());
  // The three rectangles do not touch, and the assertion below makes sure that QRegion kept them
  // apart. Their bounding box runs from (5, 5) to (70, 56), and most of it belongs to none of
  // them.
  QRegion region(QRect(5, 5, 30, 8));
  region += QRect(70, 20, 1, 35);
  region += QRect(50, 56, 20, 1);
  ASSERT_EQ(region.rectCount(), 3);
  QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
  // Red marks what the paint leaves alone, since the window's background is blue.
  image.fill(Qt::red);
  // At the region's own place in the picture.
  widget->render(&image, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
  auto pixel = [&](int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return Pixel{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
  };
  struct Case {
    int x, y;
    Pixel expected;
  };
  // The blue points are corners and ends of the rectangles: the first covers columns 5 to 34 and
  // rows 5 to 12, so (34, 12) is its last pixel, while (35, 5) and (5, 13) lie just outside. (40,
  // 40) is inside the bounding box but in no rectangle, so it would turn blue if the whole box
  // were filled.
  const Case cases[] = {{5, 5, kBlue},  {34, 12, kBlue}, {70, 20, kBlue}, {70, 54, kBlue}, {69, 56, kBlue},
                        {35, 5, kRed},  {5, 13, kRed},   {71, 20, kRed},  {69, 30, kRed},  {40, 40, kRed},
                        {0, 0, kRed},   {79, 59, kRed}};
  for (const Case &c : cases)
    EXPECT_TRUE(Near(pixel(c.x, c.y), c.expected)) << "at " << c.x << ", " << c.y << ": " << pixel(c.x, c.y);
  window->release();
}

// Gaining and losing the keyboard focus changes nothing a window shows: no
// repaint follows (Qt's default repaints the whole window, and a dock over a
// whole display cleared its whole buffer once more as it started).
TEST(Windows, FocusChangesRepaintNothing) {
  auto *window = new NSWindow(NSMakeRect(0, 0, 60, 40), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  auto *view = new FillView(NSMakeRect(0, 0, 60, 40), false, 1, 0, 0);
  window->contentView()->addSubview(view);
  window->orderFront(nullptr);
  auto settle = [] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  settle();
  struct RepaintCounter : QObject {
    int requests = 0;
    bool eventFilter(QObject *, QEvent *event) override {
      // Counts both the request and the paint, so a repaint is noticed whichever way it comes. One
      // change can therefore count more than once, and the check at the end asks only for more
      // than 0.
      if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint) ++requests;
      return false;
    }
  } counter;
  auto *widget = static_cast<QWidget *>(window->platformWidget());
  widget->installEventFilter(&counter);
  const int drawn = NSViewTestAccess::DrawCount(view);
  // The events go straight to the widget, so the outcome does not depend on the platform really
  // handing out the focus. Settling after each one gives a queued repaint the time to show up.
  for (QEvent::Type type : {QEvent::FocusIn, QEvent::FocusOut, QEvent::FocusIn}) {
    QFocusEvent focus(type, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(widget, &focus);
    settle();
  }
  EXPECT_EQ(counter.requests, 0);
  EXPECT_EQ(NSViewTestAccess::DrawCount(view), drawn);
  // A change still repaints.
  view->setColor(0, 0, 1);
  view->setNeedsDisplay(true);
  settle();
  EXPECT_GT(counter.requests, 0);
  EXPECT_EQ(NSViewTestAccess::DrawCount(view), drawn + 1);
  widget->removeEventFilter(&counter);
  window->close();
  view->release();
  window->release();
}

}  // namespace
