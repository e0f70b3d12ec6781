// The bubble popup: the outline for each pointer side, the drawn bubble
// (fill, shadow below, light inner edge, outline), a clear colour drawing
// nothing, a subclass's fill kept inside the bubble, and the bubble as a
// popup: where its content sits, the side and arrow it takes, its fades.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/NSAutoreleasePool.h>

#include <string>

#include "../Platform/CoreGraphics/PixelProbe.h"
#include "PopupHostTest.h"
#include "RunLoopSteps.h"
#include "UBubblePopupWindow.h"

namespace {

using testsupport::AdvanceInFrames;

std::string Text(CGRect r) {
  char buffer[128];
  snprintf(buffer, sizeof buffer, "(%.2f, %.2f, %.2f, %.2f)", r.origin.x, r.origin.y, r.size.width, r.size.height);
  return buffer;
}

// Runs the drawing with the bitmap as the current, flipped context.
template <class Draw>
void DrawFlipped(Bitmap &bitmap, Draw draw) {
  CGContextRef context = bitmap.context();
  CGContextSaveGState(context);
  CGContextTranslateCTM(context, 0, bitmap.height());
  CGContextScaleCTM(context, 1, -1);
  NSGraphicsContext::saveCurrentGraphicsState();
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(context, true));
  draw();
  NSGraphicsContext::restoreCurrentGraphicsState();
  CGContextRestoreGState(context);
}

TEST(BubblePath, EachPointerSideReachesOutOfTheBody) {
  const CGRect f = CGRectMake(0, 0, 300, 200);
  // Arrow rects in the middle of the side they point from.
  const CGRect bottom = CGRectMake(138, 176, 24, 24), top = CGRectMake(138, 0, 24, 24);
  const CGRect side = CGRectMake(0, 88, 24, 24);
  struct Case {
    int32_t edge;
    CGRect arrow;
    const char *bounds;
  } cases[] = {
      // The plain body: 9.5 to 292.5 across, 10.5 to 184.69 down.
      {0, CGRectZero, "(9.50, 10.50, 283.00, 174.19)"},
      // Pointer at the bottom: its tip at B - 5.5.
      {4, bottom, "(9.50, 10.50, 283.00, 184.00)"},
      // A pointer rect of no width: the plain body.
      {4, CGRectMake(138, 176, 0, 24), "(9.50, 10.50, 283.00, 174.19)"},
      // Pointer on top: the tip at T + 4.5, the body from T + 14.31 to B - 11.5.
      {3, top, "(9.50, 4.50, 283.00, 184.00)"},
      // Pointer on the left: the tip at L + 5.5.
      {1, side, "(5.50, 5.50, 286.00, 183.19)"},
      // Pointer on the right: the tip at R - 6.5.
      {2, side, "(9.50, 5.50, 284.00, 183.19)"},
  };
  for (const Case &c : cases) {
    CGPathRef path = CreatePopupBubblePath(f, c.edge, c.arrow);
    EXPECT_EQ(Text(CGPathGetBoundingBox(path)), c.bounds) << "edge " << c.edge;
    CGPathRelease(path);
  }
  CGPathRef none = CreatePopupBubblePath(f, 7, bottom);
  EXPECT_TRUE(CGPathIsEmpty(none));
  CGPathRelease(none);
}

TEST(BubbleDrawing, ATranslucentBodyWithAShadowBelowALightEdgeAndAnOutline) {
  NSAutoreleasePool pool;
  Bitmap bitmap(300, 220);
  DrawFlipped(bitmap, [] {
    DrawPopupBubble(CGRectMake(0, 0, 300, 200), 0, CGRectZero, NSColor::colorWithCalibratedWhiteAlpha(0, 0.7), nullptr,
                    nullptr);
  });
  // Inside: black at 0.7, darkened a little by the shadow under it.
  const Pixel inside = bitmap.at(150, 100);
  EXPECT_EQ(inside.r, 0);
  EXPECT_GE(inside.a, 176) << inside;
  EXPECT_LE(inside.a, 230) << inside;
  // Just inside the top edge the light inner edge shows.
  const Pixel edge = bitmap.at(150, 11);
  EXPECT_GT(edge.r, 40) << edge;
  // The outline is darker than the fill along the left side.
  EXPECT_GT(bitmap.at(9, 100).a, 150) << bitmap.at(9, 100);
  // The shadow falls downwards: below the body there is some, above none.
  EXPECT_GT(bitmap.at(150, 190).a, 10) << bitmap.at(150, 190);
  EXPECT_LT(bitmap.at(150, 190).a, inside.a);
  EXPECT_EQ(bitmap.at(150, 2).a, 0) << bitmap.at(150, 2);
  // The rounded corner leaves the frame's corner clear.
  EXPECT_LT(bitmap.at(10, 11).a, inside.a) << bitmap.at(10, 11);
}

// A bubble whose fill paints the whole rect red.
class RedBubble : public NSBubblePopupWindow {
 public:
  using NSBubblePopupWindow::NSBubblePopupWindow;
  void fillBackground(NSRect rect) override {
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, rect);
  }
};

TEST(BubbleDrawing, ASubclassFillStaysInsideTheBubbleUnderTheEdges) {
  NSAutoreleasePool pool;
  auto *popup = new RedBubble();
  Bitmap bitmap(300, 220);
  DrawFlipped(bitmap, [&] {
    EXPECT_FALSE(popup->drawBackgroundContentFrameArrowRectArrowEdge(NSMakeRect(0, 0, 300, 200), NSZeroRect,
                                                                     NSZeroRect, 0));
  });
  EXPECT_TRUE(Near(bitmap.at(150, 100), kRed, 3)) << bitmap.at(150, 100);
  // Outside the bubble (its left margin) no red: at most the shadow.
  const Pixel margin = bitmap.at(4, 100);
  EXPECT_LT(margin.r, 30) << margin;
  // The outline lies over the red.
  const Pixel outline = bitmap.at(9, 100);
  EXPECT_LT(outline.r, 200) << outline;
  popup->release();
}

TEST(BubbleDrawing, AClearColourDrawsNothingAtAll) {
  NSAutoreleasePool pool;
  auto *popup = new NSBubblePopupWindow();
  popup->setBackgroundColor(NSColor::colorWithCalibratedWhiteAlpha(0, 0));
  Bitmap bitmap(300, 220);
  DrawFlipped(bitmap, [&] {
    EXPECT_FALSE(popup->drawBackgroundContentFrameArrowRectArrowEdge(NSMakeRect(0, 0, 300, 200), NSZeroRect,
                                                                     NSZeroRect, 0));
  });
  EXPECT_EQ(bitmap.paintedCount(), 0);
  popup->release();
}

class BubblePopupTest : public PopupHostTest {
 protected:
  // A bubble of a 200 by 100 view next to a 20 by 20 target at the point of
  // the usable screen (measured from its bottom left).
  NSBubblePopupWindow *Show(NSPoint at, int32_t edge) {
    auto *content = new NSView(NSMakeRect(0, 0, 200, 100));
    auto *popup = new NSBubblePopupWindow(content);
    content->release();
    popup->popupInViewAtRectPreferredEdge(host, NSMakeRect(at.x - 10, at.y - 10, 20, 20), edge);
    popup->release();
    return popup;
  }
};

TEST_F(BubblePopupTest, TheContentSitsInsideTheBubbleOnEachSide) {
  NSAutoreleasePool pool;
  const NSRect bounds = host->bounds();
  // Beside a target in the middle: to the right, the pointer on the left.
  NSBubblePopupWindow *right = Show(NSMakePoint(NSMidX(bounds), NSMidY(bounds)), 2);
  EXPECT_EQ(right->arrowEdge(), 1);
  NSPopupBackgroundView *view = right->backgroundView();
  // Inset 24 all round: the body 248 by 148 around the 200 by 100 content,
  // not lowered for a pointer on a side.
  EXPECT_EQ(view->contentInset().width, -24);
  EXPECT_EQ(Text(view->backgroundFrame()), Text(view->bounds()));
  EXPECT_EQ(Text(view->contentFrame()), Text(NSOffsetRect(NSMakeRect(0, 0, 200, 100), 24, 24)));
  const NSRect frame = right->window()->frame();
  EXPECT_EQ(NSMidY(frame), NSMidY(parent->convertRectToScreen(NSMakeRect(NSMidX(bounds) - 10, NSMidY(bounds) - 10, 20, 20))));
  right->closeWithDuration(0);

  // Above a target low on the screen: the pointer at the bottom, the content
  // 6 points lower than the plain inset would put it.
  NSBubblePopupWindow *above = Show(NSMakePoint(NSMidX(bounds), 60), 0);
  EXPECT_EQ(above->arrowEdge(), 4);
  view = above->backgroundView();
  const NSRect body = view->backgroundFrame();
  EXPECT_EQ(view->contentFrame().origin.y, body.origin.y + 24 - 6);
  above->closeWithDuration(0);
}

TEST_F(BubblePopupTest, FadesInAndOutOnTheClock) {
  NSAutoreleasePool pool;
  const NSRect bounds = host->bounds();
  NSBubblePopupWindow *popup = Show(NSMakePoint(NSMidX(bounds), NSMidY(bounds)), 3);
  NSWindow *window = popup->window();
  window->retain();
  EXPECT_TRUE(window->isVisible());
  AdvanceInFrames(0.075);
  EXPECT_GT(window->alphaValue(), 0.2);
  EXPECT_LT(window->alphaValue(), 0.8);
  AdvanceInFrames(0.2);
  EXPECT_EQ(window->alphaValue(), 1);
  popup->close();
  AdvanceInFrames(0.075);
  EXPECT_TRUE(window->isVisible());
  AdvanceInFrames(0.2);
  EXPECT_FALSE(window->isVisible());
  window->release();
}

}  // namespace
