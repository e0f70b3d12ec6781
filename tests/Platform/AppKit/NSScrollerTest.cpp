// Scrollers: the knob's place and size for the value and proportion, the
// knob dragged with the mouse, and a scroll view keeping its scroller in
// line with the clip view both ways.

#include <AppKit/NSScrollView.h>
#include <AppKit/NSScroller.h>
#include <gtest/gtest.h>

#include "AppKitTestSupport.h"

namespace nsscrollertest {

// Flipped, so scroll offset 0 is the document's top and belongs to scroller value 0.
class Document : public NSView {
 public:
  using NSView::NSView;
  bool isFlipped() const override { return true; }
};

// Counts the scroller's actions.
class Target : public NSObject {
 public:
  void changed(NSObject *) { ++actions; }
  int actions = 0;
};

::testing::AssertionResult SameRect(NSRect a, NSRect b) {
  // Compares exactly, without tolerance; a failure prints both rectangles, which a bare
  // NSEqualRects in EXPECT_TRUE would not.
  if (NSEqualRects(a, b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.origin.x << ", " << a.origin.y << ", " << a.size.width << ", "
                                       << a.size.height << ") expected (" << b.origin.x << ", " << b.origin.y << ", "
                                       << b.size.width << ", " << b.size.height << ")";
}

TEST(Scrollers, TheKnobStandsAtTheValueWithTheProportionsLength) {
  auto *scroller = new NSScroller(NSMakeRect(0, 0, 15, 200));
  EXPECT_TRUE(scroller->isVertical());
  EXPECT_TRUE(NSIsEmptyRect(scroller->rectForPart(NSScrollerKnob))) << "nothing to scroll";
  // The knob is 0.25 * 200 = 50 long, which leaves 150 to travel. Value 0.5 puts its top at 75,
  // and the slot after it starts at 125 with 75 left.
  scroller->setKnobProportion(0.25);
  const struct {
    double value;
    NSRect knob, before, after;
  } cases[] = {
      {0, NSMakeRect(0, 0, 15, 50), NSMakeRect(0, 0, 15, 0), NSMakeRect(0, 50, 15, 150)},
      {0.5, NSMakeRect(0, 75, 15, 50), NSMakeRect(0, 0, 15, 75), NSMakeRect(0, 125, 15, 75)},
      {1, NSMakeRect(0, 150, 15, 50), NSMakeRect(0, 0, 15, 150), NSMakeRect(0, 200, 15, 0)},
      {7, NSMakeRect(0, 150, 15, 50), NSMakeRect(0, 0, 15, 150), NSMakeRect(0, 200, 15, 0)},
  };
  for (const auto &c : cases) {
    // The last case sets 7, beyond the range, and expects the same rectangles as 1.
    scroller->setDoubleValue(c.value);
    EXPECT_TRUE(SameRect(scroller->rectForPart(NSScrollerKnob), c.knob)) << c.value;
    EXPECT_TRUE(SameRect(scroller->rectForPart(NSScrollerDecrementPage), c.before)) << c.value;
    EXPECT_TRUE(SameRect(scroller->rectForPart(NSScrollerIncrementPage), c.after)) << c.value;
  }
  // The stored value itself was cut from 7 to 1, not just the place of the knob.
  EXPECT_EQ(scroller->doubleValue(), 1);
  scroller->setKnobProportion(0.01);
  // 0.01 * 200 would be 2, below the least length of 18. At value 1 the knob then covers 182 to
  // 200, so a point at 190 hits it and one at 10 lies in the slot before it.
  EXPECT_EQ(scroller->rectForPart(NSScrollerKnob).size.height, 18) << "a knob stays big enough to grab";
  EXPECT_EQ(scroller->testPart(NSMakePoint(7, 190)), NSScrollerKnob);
  EXPECT_EQ(scroller->testPart(NSMakePoint(7, 10)), NSScrollerDecrementPage);
  // It is drawn again when the knob moves or changes its length, and not for
  // a change that leaves it where it was (a long list growing further).
  const struct {
    const char *change;
    double value;
    CGFloat proportion;
    bool redrawn;
  } redraws[] = {
      {"a shorter knob of the least length", 1, 0.001, false},
      {"a value that moves it by a pixel's hundredth", 0.99995, 0.001, false},
      {"a value that moves it", 0.5, 0.001, true},
      {"a longer knob", 0.5, 0.5, true},
  };
  // Each case starts from the state the last one left. The knob is 18 long with a travel of 182,
  // so going from 1 to 0.99995 moves it by about 0.009 points, too little to draw again, while 0.5
  // takes it to 91.
  for (const auto &r : redraws) {
    // Cleared first, so the flag tells of this case's two setters alone.
    scroller->setNeedsDisplay(false);
    scroller->setDoubleValue(r.value);
    scroller->setKnobProportion(r.proportion);
    EXPECT_EQ(scroller->needsDisplay(), r.redrawn) << r.change;
  }
  scroller->release();

  auto *horizontal = new NSScroller(NSMakeRect(0, 0, 100, 100));
  horizontal->setKnobProportion(0.5);
  // Half of 100 is a knob of 50, and value 1 puts it at the end of the remaining 50: x runs from
  // 50 to 100.
  horizontal->setDoubleValue(1);
  EXPECT_FALSE(horizontal->isVertical()) << "a square one is horizontal";
  EXPECT_TRUE(SameRect(horizontal->rectForPart(NSScrollerKnob), NSMakeRect(50, 0, 50, 100)));
  horizontal->release();
}

// Records the rectangles it is asked to draw.
class DrawnScroller : public NSScroller {
 public:
  using NSScroller::NSScroller;
  // Notes the rectangle and still lets the base class draw.
  void drawRect(NSRect dirtyRect) override {
    drawn.push_back(dirtyRect);
    NSScroller::drawRect(dirtyRect);
  }
  std::vector<NSRect> drawn;
};

TEST(Scrollers, AChangedKnobRedrawsOnlyWhereItWasAndWhereItIs) {
  auto *scroller = new DrawnScroller(NSMakeRect(0, 0, 15, 200));
  scroller->setKnobProportion(0.25);  // a knob of 50 at the top
  // Uses up the redraw still due from creation and the first proportion, so each case records only
  // its own change.
  scroller->displayIfNeeded();
  // Each change from the one before; a point around each place of the knob.
  const struct {
    const char *change;
    double value;
    CGFloat proportion;
    // Spans the old and the new knob with a point on each side, cut at the scroller's ends. From
    // 15-65 to 18-38 that is 14 to 66, a height of 52; from 0-50 to 15-65 it is 0 to 66, as
    // nothing lies above 0.
    NSRect redrawn;
  } cases[] = {
      {"moved a little: from 0-50 to 15-65", 0.1, 0.25, NSMakeRect(0, 0, 15, 66)},
      {"shorter: from 15-65 to 18-38", 0.1, 0.1, NSMakeRect(0, 14, 15, 52)},
      {"moved far: from 18-38 to 180-200", 1, 0.1, NSMakeRect(0, 17, 15, 183)},
      {"gone: nothing to scroll", 1, 1, NSMakeRect(0, 179, 15, 21)},
  };
  for (const auto &c : cases) {
    scroller->drawn.clear();
    scroller->setDoubleValue(c.value);
    scroller->setKnobProportion(c.proportion);
    scroller->displayIfNeeded();
    // Two setters followed by one display must come out as a single rectangle; the assertion also
    // guards the access to the first element.
    ASSERT_EQ(scroller->drawn.size(), 1u) << c.change;
    EXPECT_TRUE(SameRect(scroller->drawn[0], c.redrawn)) << c.change;
  }
  scroller->release();
}

TEST(Scrollers, DraggingTheKnobMovesTheValueAndSendsTheAction) {
  auto *window = new NSWindow(NSMakeRect(0, 0, 50, 200), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  auto *scroller = new NSScroller(NSMakeRect(0, 0, 15, 200));
  window->contentView()->addSubview(scroller);
  Target target;
  scroller->setTarget(&target);
  scroller->setAction(SEL(&Target::changed, "changed:"));
  scroller->setKnobProportion(0.25);  // a knob of 50, a travel of 150
  // Window points are y-up: the scroller's top is y 200.
  auto event = [&](NSEventType type, CGFloat fromTop) {
    // A distance of 10 from the top becomes window y 190. The distance may exceed 200, which puts
    // the point below the window.
    return NSEvent::mouseEventWithType(type, NSMakePoint(7, 200 - fromTop), 0, 0, window->windowNumber(), nullptr,
                                       0, 1, 1);
  };
  scroller->mouseDown(event(NSEventTypeLeftMouseDown, 10));
  EXPECT_EQ(scroller->hitPart(), NSScrollerKnob);
  // The press was at 10, inside the knob at 0-50. Moving to 85 is 75 of the 150 travel, hence 0.5.
  scroller->mouseDragged(event(NSEventTypeLeftMouseDragged, 85));
  EXPECT_DOUBLE_EQ(scroller->doubleValue(), 0.5);
  // 390 points from the press is far more than the travel, so the value stops at 1.
  scroller->mouseDragged(event(NSEventTypeLeftMouseDragged, 400));
  EXPECT_DOUBLE_EQ(scroller->doubleValue(), 1);
  scroller->mouseUp(event(NSEventTypeLeftMouseUp, 400));
  // One action for each of the two drags; neither the press on the knob nor the release sends one.
  EXPECT_EQ(target.actions, 2);
  // A click on the slot brings the knob's middle there.
  scroller->mouseDown(event(NSEventTypeLeftMouseDown, 50));
  // The knob is 50 long, so its middle at 50 puts its top at 25, and 25 of the 150 travel is the
  // value. The action goes out with the press, before the release.
  EXPECT_DOUBLE_EQ(scroller->doubleValue(), 25.0 / 150);
  EXPECT_EQ(target.actions, 3);
  scroller->mouseUp(event(NSEventTypeLeftMouseUp, 50));
  scroller->release();
  window->close();
  window->release();
}

TEST(Scrollers, AScrollViewKeepsItsScrollerInLineWithTheClipView) {
  auto *scroll = new NSScrollView(NSMakeRect(0, 0, 100, 100));
  auto *document = new Document(NSMakeRect(0, 0, 100, 400));
  scroll->setDocumentView(document);
  // The empty frame doesn't matter: the scroll view places the scroller itself, 15 wide and as
  // high as the view, at x 100 - 15 = 85.
  auto *scroller = new NSScroller(NSZeroRect);
  scroll->setVerticalScroller(scroller);
  EXPECT_EQ(scroller->superview(), scroll);
  EXPECT_TRUE(SameRect(scroller->frame(), NSMakeRect(85, 0, 15, 100))) << "over the right edge";
  EXPECT_FALSE(scroller->isHidden());
  // The clip view shows 100 of the document's 400.
  EXPECT_DOUBLE_EQ(scroller->knobProportion(), 0.25);
  EXPECT_DOUBLE_EQ(scroller->doubleValue(), 0);

  scroll->contentView()->scrollToPoint(NSMakePoint(0, 150));
  // The offset can go up to 400 - 100 = 300, so 150 is half way. The other direction below uses
  // the same range: value 1 scrolls to 300.
  EXPECT_DOUBLE_EQ(scroller->doubleValue(), 0.5);
  scroller->setDoubleValue(1);
  scroll->scrollerChanged(scroller);
  EXPECT_TRUE(SameRect(scroll->documentVisibleRect(), NSMakeRect(0, 300, 100, 100)));

  // 80 fits into the 100 shown, so the scroller hides; at 200 it returns with a proportion of 100
  // / 200.
  document->setFrameSize(NSMakeSize(100, 80));
  EXPECT_TRUE(scroller->isHidden()) << "nothing to scroll";
  document->setFrameSize(NSMakeSize(100, 200));
  EXPECT_FALSE(scroller->isHidden());
  EXPECT_DOUBLE_EQ(scroller->knobProportion(), 0.5);
  scroll->setFrame(NSMakeRect(0, 0, 60, 100));
  EXPECT_TRUE(SameRect(scroller->frame(), NSMakeRect(45, 0, 15, 100)));
  scroll->setVerticalScroller(nullptr);
  // The scroller can still be asked after its removal because the test keeps its own reference
  // until the release below.
  EXPECT_EQ(scroller->superview(), nullptr);
  scroller->release();
  document->release();
  scroll->release();
}

}  // namespace nsscrollertest
