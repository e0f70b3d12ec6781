// Views drawing through our CoreGraphics: only the rectangles marked as
// needing display are redrawn, and a hierarchy renders into an image with
// each view's orientation.

#include <gtest/gtest.h>

#include "../CoreGraphics/PixelProbe.h"
#include "AppKitTestSupport.h"

#include <AppKit/NSScrollView.h>
#include <AppKit/Testing/NSViewTesting.h>
#include <AppKit/Testing/NSWindowTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include <utility>
#include <vector>

namespace {

class ViewDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    window = new NSWindow(NSMakeRect(0, 0, 100, 80), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    back = new FillView(NSMakeRect(0, 0, 100, 80), false, 1, 0, 0);
    window->setContentView(back);
    front = new FillView(NSMakeRect(60, 40, 30, 30), true, 0, 1, 0);
    back->addSubview(front);
    window->orderFront(nullptr);
    window->displayIfNeeded();
  }
  void TearDown() override {
    window->close();
    front->release();
    back->release();
    window->release();
  }

  NSWindow *window;
  FillView *back;
  FillView *front;
};

TEST_F(ViewDrawing, OnlyTheInvalidRectanglesAreRedrawn) {
  EXPECT_EQ(NSViewTestAccess::DrawCount(back), 1);
  EXPECT_EQ(NSViewTestAccess::DrawCount(front), 1);
  EXPECT_FALSE(back->needsDisplay());

  // Blue now, but only two small rectangles of the back view are invalid.
  back->setColor(0, 0, 1);
  back->setNeedsDisplayInRect(NSMakeRect(0, 0, 10, 10));
  back->setNeedsDisplayInRect(NSMakeRect(20, 50, 10, 10));
  back->setNeedsDisplayInRect(NSMakeRect(22, 52, 4, 4));  // inside the last one: nothing new
  EXPECT_TRUE(back->needsDisplay());
  window->displayIfNeeded();

  EXPECT_EQ(NSViewTestAccess::DrawCount(back), 2);
  EXPECT_EQ(NSViewTestAccess::DrawCount(front), 1);  // untouched views are not asked
  ASSERT_EQ(back->lastRectsBeingDrawn.size(), 2u);
  EXPECT_TRUE(NSEqualRects(back->lastRectsBeingDrawn[0], NSMakeRect(0, 0, 10, 10)));
  EXPECT_TRUE(NSEqualRects(back->lastRectsBeingDrawn[1], NSMakeRect(20, 50, 10, 10)));
  EXPECT_TRUE(NSEqualRects(back->dirtyRects.back(), NSMakeRect(0, 0, 30, 60)));

  CGImageRef shown = NSWindowTestAccess::CopyWindowImage(window);
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(CGImageGetWidth(shown), 100u);
  // Rows from the top: the back view's y 0..10 is rows 70..79.
  EXPECT_TRUE(Near(ImagePixel(shown, 5, 75), kBlue));
  EXPECT_TRUE(Near(ImagePixel(shown, 25, 25), kBlue));    // y 50..60
  EXPECT_TRUE(Near(ImagePixel(shown, 15, 75), kRed));     // just beside: the old drawing stays
  EXPECT_TRUE(Near(ImagePixel(shown, 50, 40), kRed));
  EXPECT_TRUE(Near(ImagePixel(shown, 75, 25), kGreen));   // the front view, drawn once
  CGImageRelease(shown);
}

TEST_F(ViewDrawing, ResizingRedrawsTheWholeView) {
  front->setFrameSize(NSMakeSize(20, 20));
  window->displayIfNeeded();
  EXPECT_EQ(NSViewTestAccess::DrawCount(front), 2);
  EXPECT_TRUE(NSEqualRects(front->dirtyRects.back(), NSMakeRect(0, 0, 20, 20)));
}

TEST_F(ViewDrawing, HiddenViewsAreNotDrawn) {
  front->setHidden(true);
  front->setNeedsDisplay(true);
  window->displayIfNeeded();
  EXPECT_EQ(NSViewTestAccess::DrawCount(front), 1);
  CGImageRef image = back->copyImageOfRect(back->bounds());
  EXPECT_TRUE(Near(ImagePixel(image, 75, 25), kRed));
  CGImageRelease(image);
}

// A view is not asked to draw what an opaque subview covers whole (that
// subview paints over it); anything it shows itself still is drawn.
TEST_F(ViewDrawing, WhatAnOpaqueSubviewCoversWholeIsNotDrawnUnderIt) {
  const NSRect inside = NSMakeRect(65, 45, 10, 10), across = NSMakeRect(50, 45, 20, 10);
  struct Case {
    const char *what;
    bool opaque, hidden;
    CGFloat alpha;
    NSRect invalid;
    bool drawn;
  } cases[] = {
      {"covered by an opaque subview", true, false, 1, inside, false},
      {"partly outside it", true, false, 1, across, true},
      {"under a subview that is not opaque", false, false, 1, inside, true},
      {"under a hidden opaque subview", true, true, 1, inside, true},
      {"under a translucent opaque subview", true, false, 0.5, inside, true},
  };
  for (const Case &c : cases) {
    front->opaque = c.opaque;
    front->setHidden(c.hidden);
    front->setAlphaValue(c.alpha);
    window->displayIfNeeded();
    const NSInteger before = NSViewTestAccess::DrawCount(back);
    back->setNeedsDisplayInRect(c.invalid);
    window->displayIfNeeded();
    EXPECT_EQ(NSViewTestAccess::DrawCount(back) - before, c.drawn ? 1 : 0) << c.what;
    EXPECT_FALSE(back->needsDisplay()) << c.what;
  }
}

// Fills one rectangle of a clear view, the way an overlay draws a few small
// things over a whole display.
class SpotView : public NSView {
 public:
  SpotView(NSRect frame, bool flipped) : NSView(frame), flipped_(flipped) {}
  bool isFlipped() const override { return flipped_; }
  void drawRect(NSRect) override {
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    CGContextSetRGBFillColor(context, 0, 0, 1, 1);
    CGContextFillRect(context, spot);
  }
  NSRect spot = NSZeroRect;

 private:
  bool flipped_;
};

// A clear window shows what its view drew, where it drew it, and nothing
// anywhere else; a spot drawn elsewhere later shows there and leaves the old
// place clear, in either orientation.
TEST(ViewDrawingClear, AClearWindowShowsOnlyWhatItsViewDrew) {
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "unflipped");
    NSWindow *window = new NSWindow(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    window->setOpaque(false);
    window->setBackgroundColor(NSColor::clearColor());
    SpotView *view = new SpotView(NSMakeRect(0, 0, 200, 100), flipped);
    view->spot = NSMakeRect(10, 10, 20, 10);
    window->setContentView(view);
    window->orderFront(nullptr);
    window->displayIfNeeded();
    // Rows from the top: y 10..20 of an unflipped view is rows 80..89.
    auto row = [&](int y) { return flipped ? y : 99 - y; };
    CGImageRef shown = NSWindowTestAccess::CopyWindowImage(window);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(Near(ImagePixel(shown, 15, row(15)), kBlue));
    EXPECT_EQ(ImagePixel(shown, 100, row(50)), kClear);
    EXPECT_EQ(ImagePixel(shown, 5, row(5)), kClear);
    CGImageRelease(shown);

    view->setNeedsDisplayInRect(view->spot);
    view->spot = NSMakeRect(150, 70, 30, 20);
    view->setNeedsDisplayInRect(view->spot);
    window->displayIfNeeded();
    shown = NSWindowTestAccess::CopyWindowImage(window);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(Near(ImagePixel(shown, 160, row(80)), kBlue));
    EXPECT_TRUE(Near(ImagePixel(shown, 179, row(89)), kBlue));
    EXPECT_EQ(ImagePixel(shown, 15, row(15)), kClear) << "the old place is clear again";
    EXPECT_EQ(ImagePixel(shown, 100, row(50)), kClear);
    CGImageRelease(shown);
    window->close();
    view->release();
    window->release();
  }
}

// A view that takes the drawing memory a gone view of its size left starts
// clear: where it draws two spots apart, nothing of the old drawing shows
// between them (what was drawn there before, the whole memory or a part).
TEST(ViewDrawingClear, MemoryKeptFromAGoneViewComesBackClear) {
  NSView::setKeptDrawingMemory(4 << 20);
  auto show = [](std::vector<NSRect> spots) {
    NSAutoreleasePool pool;  // the gone view gives its memory back at once
    NSWindow *window = new NSWindow(NSMakeRect(0, 0, 300, 200), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    window->setOpaque(false);
    window->setBackgroundColor(NSColor::clearColor());
    SpotView *view = new SpotView(NSMakeRect(0, 0, 300, 200), false);
    window->setContentView(view);
    window->orderFront(nullptr);
    for (const NSRect &spot : spots) {
      view->spot = spot;
      view->setNeedsDisplayInRect(spot);
      window->displayIfNeeded();
    }
    CGImageRef shown = NSWindowTestAccess::CopyWindowImage(window);
    window->close();
    view->release();
    window->release();
    return shown;
  };
  for (const NSRect before : {NSMakeRect(0, 0, 300, 200), NSMakeRect(140, 90, 20, 20)}) {
    CGImageRelease(show({before}));
    CGImageRef next = show({NSMakeRect(10, 10, 20, 20), NSMakeRect(270, 170, 20, 20)});
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(Near(ImagePixel(next, 15, 199 - 15), kBlue));
    EXPECT_TRUE(Near(ImagePixel(next, 280, 199 - 180), kBlue));
    for (const auto &[x, y] : {std::pair{150, 100}, {100, 60}, {250, 150}})
      EXPECT_EQ(ImagePixel(next, x, 199 - y), kClear) << x << "," << y;
    CGImageRelease(next);
  }
  NSView::setKeptDrawingMemory(0);
}

// A view wider than what shows of it (a canvas in a popover being narrowed
// or widened: the window, its content and the canvas take their new sizes
// one after the other): what comes into view as the window widens is drawn
// in the colour marked last, not left clear or stale.
TEST(ViewDrawingOutOfSight, WhatAWideningWindowBringsIntoViewIsDrawn) {
  struct Case {
    const char *name;
    bool canvasFirst;  // the canvas takes its new width before the window
  };
  for (const Case &c : {Case{"the window first", false}, Case{"the canvas first", true}}) {
    SCOPED_TRACE(c.name);
    NSWindow *window = new NSWindow(NSMakeRect(0, 0, 50, 40), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    auto *content = new NSView(NSMakeRect(0, 0, 50, 40));
    content->setAutoresizesSubviews(false);
    window->setContentView(content);
    auto *canvas = new FillView(NSMakeRect(0, 0, 80, 40), false, 1, 0, 0);
    content->addSubview(canvas);
    window->orderFront(nullptr);
    window->displayIfNeeded();

    // Marked in blue while narrow.
    canvas->setColor(0, 0, 1);
    canvas->setNeedsDisplay(true);
    window->displayIfNeeded();
    auto widen = [&](CGFloat width) {
      window->setFrame(NSMakeRect(0, 0, width, 40), true);
      content->setFrameSize(NSMakeSize(width, 40));
    };
    if (c.canvasFirst) {
      canvas->setFrameSize(NSMakeSize(100, 40));
      window->displayIfNeeded();
      widen(100);
    } else {
      widen(100);
      window->displayIfNeeded();
      canvas->setFrameSize(NSMakeSize(100, 40));
    }
    ProcessQtEvents();
    CGImageRef shown = NSWindowTestAccess::CopyWindowImage(window);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(CGImageGetWidth(shown), 100u);
    for (size_t x : {10u, 49u, 50u, 70u, 79u, 95u}) EXPECT_TRUE(Near(ImagePixel(shown, x, 20), kBlue)) << "at " << x;
    CGImageRelease(shown);
    window->close();
    canvas->release();
    content->release();
    window->release();
  }
}

// A document far longer than its scroll view draws the part that shows;
// what was marked elsewhere is drawn as it is scrolled to, never shown stale.
TEST(ViewDrawingOutOfSight, ALongDocumentDrawsWhatShowsAndTheRestWhenScrolledTo) {
  NSWindow *window = new NSWindow(NSMakeRect(0, 0, 100, 100), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  auto *scroll = new NSScrollView(NSMakeRect(0, 0, 100, 100));
  auto *document = new FillView(NSMakeRect(0, 0, 100, 1000), true, 1, 0, 0);
  scroll->setDocumentView(document);
  window->setContentView(scroll);
  window->orderFront(nullptr);
  window->displayIfNeeded();
  NSClipView *clip = scroll->contentView();
  const NSRect top = scroll->documentVisibleRect();
  ASSERT_TRUE(NSEqualRects(top, NSMakeRect(0, 0, 100, 100)));
  auto drawnArea = [&] {
    CGFloat area = 0;
    for (const NSRect &r : document->lastRectsBeingDrawn) area += r.size.width * r.size.height;
    return area;
  };
  auto shownColour = [&] {
    CGImageRef shown = NSWindowTestAccess::CopyWindowImage(window);
    const Pixel pixel = shown ? ImagePixel(shown, 50, 50) : Pixel{};
    CGImageRelease(shown);
    return pixel;
  };
  EXPECT_EQ(NSViewTestAccess::DrawCount(document), 1);
  EXPECT_EQ(drawnArea(), 100 * 100) << "only the part that shows";
  EXPECT_FALSE(document->needsDisplay());

  // Scrolled down, the part that shows now is drawn, and only it.
  clip->scrollToPoint(NSMakePoint(0, 450));
  window->displayIfNeeded();
  EXPECT_EQ(NSViewTestAccess::DrawCount(document), 2);
  EXPECT_EQ(drawnArea(), 100 * 100);
  EXPECT_TRUE(NSIntersectsRect(document->dirtyRects.back(), NSMakeRect(0, 450, 100, 100)));
  EXPECT_TRUE(Near(shownColour(), kRed));

  // Marked whole in blue while there: drawn there; back at the top, the red
  // drawn there first is drawn again in blue before it shows.
  document->setColor(0, 0, 1);
  document->setNeedsDisplay(true);
  window->displayIfNeeded();
  EXPECT_EQ(drawnArea(), 100 * 100);
  EXPECT_TRUE(Near(shownColour(), kBlue));
  clip->scrollToPoint(NSMakePoint(0, 0));
  EXPECT_TRUE(Near(shownColour(), kBlue)) << "the part marked out of sight is drawn anew";
  EXPECT_EQ(drawnArea(), 100 * 100);
  const NSInteger draws = NSViewTestAccess::DrawCount(document);
  clip->scrollToPoint(NSMakePoint(0, 450));
  window->displayIfNeeded();
  EXPECT_EQ(NSViewTestAccess::DrawCount(document), draws) << "drawn already, and unchanged since";

  // Marked but told not to draw after all: nothing waits.
  document->setNeedsDisplay(true);
  document->setNeedsDisplay(false);
  clip->scrollToPoint(NSMakePoint(0, 0));
  window->displayIfNeeded();
  EXPECT_EQ(NSViewTestAccess::DrawCount(document), draws);

  window->close();
  document->release();
  scroll->release();
  window->release();
}

TEST(ViewImage, AHierarchyRendersIntoAnImageWithEachViewsOrientation) {
  // An unflipped parent with a flipped child, each marking its origin corner.
  FillView *parent = new FillView(NSMakeRect(0, 0, 40, 40), false, 1, 1, 1);
  FillView *child = new FillView(NSMakeRect(20, 0, 20, 20), true, 0, 0, 1);
  parent->marker = true;
  child->marker = true;
  parent->addSubview(child);

  CGImageRef image = parent->copyImageOfRect(parent->bounds());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), 40u);
  EXPECT_TRUE(Near(ImagePixel(image, 1, 38), kBlack));   // parent's origin: bottom left
  EXPECT_TRUE(Near(ImagePixel(image, 1, 1), kWhite));
  EXPECT_TRUE(Near(ImagePixel(image, 21, 21), kBlack));  // child's origin: its top left
  EXPECT_TRUE(Near(ImagePixel(image, 21, 38), kBlue));
  EXPECT_TRUE(Near(ImagePixel(image, 10, 30), kWhite));
  CGImageRelease(image);

  // A part of the flipped child alone: its own top left stays at the top.
  CGImageRef part = child->copyImageOfRect(NSMakeRect(0, 0, 10, 10));
  ASSERT_NE(part, nullptr);
  EXPECT_TRUE(Near(ImagePixel(part, 1, 1), kBlack));
  EXPECT_TRUE(Near(ImagePixel(part, 8, 8), kBlue));
  CGImageRelease(part);

  child->release();
  parent->release();
}

}  // namespace
