// Coordinate conversions between flipped and unflipped views, windows and
// screens, and hit testing.

#include <AppKit/NSScreen.h>
#include <Foundation/NSArray.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "AppKitTestSupport.h"

namespace {

class FlipView : public NSView {
 public:
  FlipView(NSRect frame, bool flipped) : NSView(frame), flipped_(flipped) {}
  bool isFlipped() const override { return flipped_; }

 private:
  bool flipped_;
};

// A window at (100, 200), 400 x 300, holding:
//   a  unflipped (10, 20, 100, 50)
//   b  flipped   (50, 100, 200, 100)
//     c  unflipped (10, 10, 40, 30) inside b
//     d  flipped   (20, 30, 50, 40) inside b
//   e  unflipped (200, 0, 100, 100) with bounds (0, 0, 50, 50): scale 2
class ViewGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    window = new NSWindow(NSMakeRect(100, 200, 400, 300), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    a = new FlipView(NSMakeRect(10, 20, 100, 50), false);
    b = new FlipView(NSMakeRect(50, 100, 200, 100), true);
    c = new FlipView(NSMakeRect(10, 10, 40, 30), false);
    d = new FlipView(NSMakeRect(20, 30, 50, 40), true);
    e = new FlipView(NSMakeRect(200, 0, 100, 100), false);
    e->setBoundsSize(NSMakeSize(50, 50));
    NSView *content = window->contentView();
    content->addSubview(a);
    content->addSubview(b);
    b->addSubview(c);
    b->addSubview(d);
    content->addSubview(e);
  }
  void TearDown() override {
    for (NSView *v : {a, b, c, d, e}) v->release();
    window->release();
  }

  NSWindow *window;
  NSView *a, *b, *c, *d, *e;
};

struct PointCase {
  const char *name;
  int view;  // index into views()
  NSPoint local;
  NSPoint base;
};

TEST_F(ViewGeometry, PointsToAndFromTheWindowBase) {
  NSView *views[] = {a, b, c, d, e};
  const PointCase cases[] = {
      {"unflipped origin", 0, {0, 0}, {10, 20}},
      {"unflipped inside", 0, {5, 5}, {15, 25}},
      {"flipped origin is its top left", 1, {0, 0}, {50, 200}},
      {"flipped point down and right", 1, {10, 10}, {60, 190}},
      {"unflipped in flipped: bottom left", 2, {0, 0}, {60, 160}},
      {"unflipped in flipped: top left", 2, {0, 30}, {60, 190}},
      {"flipped in flipped", 3, {0, 0}, {70, 170}},
      {"flipped in flipped, inside", 3, {5, 10}, {75, 160}},
      {"scaled bounds", 4, {10, 10}, {220, 20}},
  };
  for (const PointCase &t : cases) {
    SCOPED_TRACE(t.name);
    NSView *view = views[t.view];
    const NSPoint base = view->convertPointToView(t.local, nullptr);
    EXPECT_DOUBLE_EQ(base.x, t.base.x);
    EXPECT_DOUBLE_EQ(base.y, t.base.y);
    const NSPoint back = view->convertPointFromView(t.base, nullptr);
    EXPECT_DOUBLE_EQ(back.x, t.local.x);
    EXPECT_DOUBLE_EQ(back.y, t.local.y);
  }
}

TEST_F(ViewGeometry, BetweenViewsAndToTheScreen) {
  // c's bottom left seen from d: 10 points left of d and 10 down from its top.
  const NSPoint inD = d->convertPointFromView(NSMakePoint(0, 0), c);
  EXPECT_DOUBLE_EQ(inD.x, -10);
  EXPECT_DOUBLE_EQ(inD.y, 10);
  EXPECT_TRUE(NSEqualPoints(c->convertPointToView(NSMakePoint(0, 0), d), inD));

  // A rect keeps a positive size across a flip.
  const NSRect r = c->convertRectToView(NSMakeRect(0, 0, 40, 30), b);
  EXPECT_TRUE(NSEqualRects(r, NSMakeRect(10, 10, 40, 30)));
  const NSRect scaled = e->convertRectToView(NSMakeRect(0, 0, 50, 50), nullptr);
  EXPECT_TRUE(NSEqualRects(scaled, NSMakeRect(200, 0, 100, 100)));
  EXPECT_TRUE(NSEqualSizes(e->convertSizeFromView(NSMakeSize(10, 10), nullptr), NSMakeSize(5, 5)));

  // The window's base plus its origin gives the screen.
  const NSRect onScreen = window->convertRectToScreen(c->convertRectToView(c->bounds(), nullptr));
  EXPECT_TRUE(NSEqualRects(onScreen, NSMakeRect(160, 360, 40, 30)));
  EXPECT_TRUE(NSEqualPoints(window->convertPointFromScreen(NSMakePoint(160, 360)), NSMakePoint(60, 160)));
}

TEST_F(ViewGeometry, QtWidgetsSitWhereTheFramesSay) {
  // Screen y up from the bottom of the primary screen; Qt's down from its top.
  const int height = QGuiApplication::primaryScreen()->geometry().height();
  auto *top = static_cast<QWidget *>(window->platformWidget());
  EXPECT_EQ(top->geometry(), QRect(100, height - 500, 400, 300));
  EXPECT_EQ(static_cast<QWidget *>(a->platformWidget())->geometry(), QRect(10, 230, 100, 50));
  EXPECT_EQ(static_cast<QWidget *>(b->platformWidget())->geometry(), QRect(50, 100, 200, 100));
  EXPECT_EQ(static_cast<QWidget *>(c->platformWidget())->geometry(), QRect(10, 10, 40, 30));
  EXPECT_EQ(static_cast<QWidget *>(d->platformWidget())->geometry(), QRect(20, 30, 50, 40));

  // Moving the window moves the Qt window the other way in y.
  window->setFrameOrigin(NSMakePoint(0, 0));
  EXPECT_EQ(top->geometry(), QRect(0, height - 300, 400, 300));
  NSScreen *screen = NSScreen::screens() ? static_cast<NSScreen *>(NSScreen::screens()->objectAtIndex(0)) : nullptr;
  ASSERT_NE(screen, nullptr);
  const QSize size = QGuiApplication::primaryScreen()->geometry().size();
  EXPECT_TRUE(NSEqualRects(screen->frame(), NSMakeRect(0, 0, size.width(), size.height())));
  EXPECT_EQ(window->screen(), screen);
}

TEST_F(ViewGeometry, HitTestingFindsTheDeepestViewUnderThePoint) {
  NSView *content = window->contentView();
  struct {
    NSPoint base;
    NSView *expected;
  } const cases[] = {
      {{15, 25}, a},
      {{60, 170}, c},     // c occupies base y 160 to 190
      {{75, 160}, d},     // d occupies base x 70 to 120, y 130 to 170; above c where they meet
      {{240, 110}, b},
      {{250, 50}, e},
      {{5, 5}, content},
      {{500, 5}, nullptr},
  };
  for (const auto &t : cases) {
    EXPECT_EQ(content->hitTest(t.base), t.expected) << t.base.x << ", " << t.base.y;
  }
  d->setHidden(true);
  EXPECT_EQ(content->hitTest(NSMakePoint(75, 165)), c);
}

TEST(ViewHierarchy, SubviewsAreRetainedAndFollowTheirSuperview) {
  NSView *parent = new NSView(NSMakeRect(0, 0, 100, 100));
  NSView *child = new NSView(NSMakeRect(10, 10, 20, 20));
  parent->addSubview(child);
  EXPECT_EQ(child->retainCount(), 2u);
  EXPECT_EQ(child->superview(), parent);
  EXPECT_EQ(child->nextResponder(), parent);
  EXPECT_TRUE(child->isDescendantOf(parent));
  parent->addSubview(parent);  // a view never becomes its own subview
  EXPECT_EQ(parent->subviewList().size(), 1u);

  child->removeFromSuperview();
  EXPECT_EQ(child->retainCount(), 1u);
  EXPECT_EQ(child->superview(), nullptr);
  parent->addSubview(child);
  parent->release();  // the parent's end leaves the child alone, detached
  EXPECT_EQ(child->superview(), nullptr);
  EXPECT_EQ(child->retainCount(), 1u);
  child->release();
}

TEST(ViewHierarchy, AutoresizingFollowsTheMask) {
  NSView *parent = new NSView(NSMakeRect(0, 0, 100, 100));
  NSView *stretch = new NSView(NSMakeRect(10, 10, 80, 20));
  stretch->setAutoresizingMask(NSViewWidthSizable | NSViewMinYMargin);
  NSView *pinned = new NSView(NSMakeRect(10, 10, 10, 10));
  parent->addSubview(stretch);
  parent->addSubview(pinned);
  parent->setFrameSize(NSMakeSize(150, 130));
  EXPECT_TRUE(NSEqualRects(stretch->frame(), NSMakeRect(10, 40, 130, 20)));
  EXPECT_TRUE(NSEqualRects(pinned->frame(), NSMakeRect(10, 10, 10, 10)));
  for (NSView *v : {parent, stretch, pinned}) v->release();
}

}  // namespace
