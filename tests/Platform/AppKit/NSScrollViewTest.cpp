// Scroll views, frame and bounds change notifications, and the first click
// into a window that is not key.

#include <AppKit/NSApplication.h>
#include <AppKit/NSScrollView.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <QApplication>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <string>
#include <vector>

#include "AppKitTestSupport.h"

namespace {

// Flipped, so y runs down from the document's top and a larger scroll offset shows later content.
class Document : public NSView {
 public:
  using NSView::NSView;
  bool isFlipped() const override { return true; }
};

TEST(ScrollViews, ScrollingMovesTheClipViewWithinTheDocument) {
  auto *scroll = new NSScrollView(NSMakeRect(0, 0, 100, 100));
  auto *document = new Document(NSMakeRect(0, 0, 100, 300));
  scroll->setDocumentView(document);
  EXPECT_EQ(document->enclosingScrollView(), scroll);
  EXPECT_EQ(scroll->enclosingScrollView(), nullptr);

  std::vector<std::string> posted;
  NSClipView *clip = scroll->contentView();
  // Switched on before the observer is added and the first scroll; the frame notifications further
  // down need no such call.
  clip->setPostsBoundsChangedNotifications(true);
  // The address of the local vector is the observer's identity, which removeObserver takes later.
  // With no name given and the clip view as object, whatever the clip view posts is recorded by
  // name.
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &posted, [&](NSNotification *n) { posted.push_back(n->name()->UTF8String()); }, nullptr, clip);

  clip->scrollToPoint(NSMakePoint(0, 500));  // past the end: the last page
  // The document is 300 high and the clip 100, so the offset ends at 300 - 100 = 200 and the asked
  // 500 is cut to that.
  EXPECT_TRUE(NSEqualRects(scroll->documentVisibleRect(), NSMakeRect(0, 200, 100, 100)));
  // Document y 200 is the top of the visible page, which is y 100 in the scroll view, whose own y
  // grows upward.
  EXPECT_TRUE(NSEqualPoints(document->convertPointToView(NSMakePoint(0, 200), scroll), NSMakePoint(0, 100)));

  // Two notches up show what lies above: each as many lines as the
  // desktop's wheel setting says.
  const CGFloat lines = std::max(1, QApplication::wheelScrollLines());
  NSEvent *wheel = NSEvent::scrollWheelEventWithLocation(NSZeroPoint, 0, 0, 0, 0, 2, false);
  document->scrollWheel(wheel);  // up the responder chain to the scroll view
  // With 3 lines a notch and a line of 10, for example, the offset would go from 200 to 200 - 2 *
  // 3 * 10 = 140.
  EXPECT_TRUE(NSEqualRects(scroll->documentVisibleRect(), NSMakeRect(0, 200 - 2 * lines * scroll->lineScroll(), 100, 100)));
  // One notification for the scroll past the end and one for the wheel: two notches in one event
  // move the bounds once.
  EXPECT_EQ(posted, (std::vector<std::string>{"NSViewBoundsDidChangeNotification",
                                              "NSViewBoundsDidChangeNotification"}));
  // The handler holds a reference to a local, so it must be taken off before the test returns.
  NSNotificationCenter::defaultCenter()->removeObserver(&posted);

  // Frame changes post by default.
  int frames = 0;
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &frames, [&](NSNotification *) { ++frames; }, NSViewFrameDidChangeNotification, document);
  document->setFrameSize(NSMakeSize(100, 400));
  document->setFrameSize(NSMakeSize(100, 400));  // no change, no notification
  // Must come before the next resize, which does change the size and would otherwise raise the
  // count to 2.
  document->setPostsFrameChangedNotifications(false);
  document->setFrameSize(NSMakeSize(100, 500));
  EXPECT_EQ(frames, 1);
  NSNotificationCenter::defaultCenter()->removeObserver(&frames);
  document->release();
  scroll->release();
}

// Counts the presses and drags that reach it. The answer to acceptsFirstMouse is a plain field, so
// a test can change it between clicks.
class Clicked : public NSView {
 public:
  using NSView::NSView;
  bool acceptsFirstMouse(NSEvent *) override { return takesFirst; }
  void mouseDown(NSEvent *) override { ++downs; }
  void mouseDragged(NSEvent *) override { ++drags; }
  bool takesFirst = false;
  int downs = 0, drags = 0;
};

TEST(ScrollViews, AClickThatMakesTheWindowKeyReachesOnlyViewsThatAcceptIt) {
  auto *window = new NSWindow(NSMakeRect(0, 0, 100, 100), NSWindowStyleMaskTitled);
  // A window that releases itself on close would be gone by the time of the release at the end of
  // the test.
  window->setReleasedWhenClosed(false);
  auto *view = new Clicked(NSMakeRect(0, 0, 100, 100));
  window->contentView()->addSubview(view);
  window->orderFront(nullptr);
  // Sends press and release straight to the view's widget; sendEvent returns after delivery, so
  // the counts can be checked at once.
  auto click = [&] {
    auto *widget = static_cast<QWidget *>(view->platformWidget());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    // The buttons argument tells what is still held after the event: the left one for a press,
    // none for a release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
  };
  // Ordering the window to the front must not have made it key, or the first click would be an
  // ordinary one.
  ASSERT_FALSE(window->isKeyWindow());
  click();
  EXPECT_TRUE(window->isKeyWindow());
  // The first click was spent on making the window key; the second, into a key window, arrives.
  EXPECT_EQ(view->downs, 0);
  click();
  EXPECT_EQ(view->downs, 1);

  auto *other = new NSWindow(NSMakeRect(200, 0, 50, 50), NSWindowStyleMaskTitled);
  other->setReleasedWhenClosed(false);
  // Takes the key state from the first window, so the next click there is again one that makes it
  // key. This time the view accepts it, and the count goes from 1 to 2.
  other->makeKeyAndOrderFront(nullptr);
  view->takesFirst = true;
  click();
  EXPECT_EQ(view->downs, 2);
  other->close();
  other->release();
  window->close();
  view->release();
  window->release();
}

// A press whose release never came (a drag loop took it) leaves its view
// behind: the next press, even one that only makes the window key, starts
// a gesture of its own, whose moves never reach that view.
TEST(ScrollViews, APressEndsTheLastGestureEvenWhenItOnlyMakesTheWindowKey) {
  auto *window = new NSWindow(NSMakeRect(0, 0, 100, 100), NSWindowStyleMaskTitled);
  window->setReleasedWhenClosed(false);
  auto *first = new Clicked(NSMakeRect(0, 0, 50, 100));
  auto *second = new Clicked(NSMakeRect(50, 0, 50, 100));
  window->contentView()->addSubview(first);
  window->contentView()->addSubview(second);
  window->makeKeyAndOrderFront(nullptr);
  // Sends one event with the left button held, whatever its type. No release is sent in this test:
  // that is the unfinished gesture it is about.
  auto send = [](NSView *view, QEvent::Type type) {
    auto *widget = static_cast<QWidget *>(view->platformWidget());
    QMouseEvent event(type, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
  };
  send(first, QEvent::MouseButtonPress);
  send(first, QEvent::MouseMove);
  // The window is key already, so the press and the move both arrive. This shows that the first
  // view really owned a gesture before the second press.
  ASSERT_EQ(first->downs, 1);
  ASSERT_EQ(first->drags, 1);

  auto *other = new NSWindow(NSMakeRect(200, 0, 50, 50), NSWindowStyleMaskTitled);
  other->setReleasedWhenClosed(false);
  // The first window loses the key state here, which turns the next press into one that only makes
  // it key.
  other->makeKeyAndOrderFront(nullptr);
  send(second, QEvent::MouseButtonPress);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(second->downs, 0) << "the press only made the window key";
  send(second, QEvent::MouseMove);
  // A view still remembered from the first press would get this move too and count 2.
  EXPECT_EQ(first->drags, 1) << "a move of the new gesture reached the view of the last one";

  other->close();
  other->release();
  window->close();
  first->release();
  second->release();
  window->release();
}

}  // namespace
