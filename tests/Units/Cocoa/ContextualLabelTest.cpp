// The hover label over grid cells: sizing around its text inside its
// superview, the bevel by text height, and a single fade-out to removal.

#include <AppKit/NSFont.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "NSContextualLabelView.h"
#include "TestStrings.h"

namespace {


// Moves the clock, then gives the main run loop one pass, so that a running fade can take its next
// step at the new time.
void Advance(double seconds) {
  CFClockAdvance(seconds);
  NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
}

TEST(NSContextualLabelView, StaysInsideItsSuperview) {
  NSView *parent = new NSView(NSMakeRect(0, 0, 200, 100));
  // The first two cells touch x = 200 and x = 0. A label wider than its 20-point cell could cross
  // that edge if it were not moved back inside.
  struct Case {
    const char *name;
    const char *text;
    NSRect cell;
  } cases[] = {
      {"near the right edge", "Short name", NSMakeRect(180, 10, 20, 20)},
      {"near the left edge", "Short name", NSMakeRect(0, 10, 20, 20)},
      {"wider than the superview", "A name far too long to fit in two hundred points at all", NSMakeRect(50, 10, 40, 20)},
  };
  for (const auto &c : cases) {
    NSView *label = NSContextualLabelView::labelWithStringFontFrameParent(S(c.text), nullptr, c.cell, parent);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->superview(), parent);
    EXPECT_EQ(label->alphaValue(), 0) << "fades in from nothing";
    const NSRect frame = label->frame();
    // Inside the superview once the 5-point inset that grows it is taken off.
    EXPECT_GE(NSMinX(frame) + 5, 0) << c.name;
    EXPECT_LE(NSMaxX(frame) - 5, 200) << c.name;
    EXPECT_EQ(frame.origin.x, std::trunc(frame.origin.x)) << c.name;
    if (std::string(c.name) == "wider than the superview") {
      // The full 200 points of the superview plus the 5-point inset on either side; the frame may
      // thus run from -5 to 205.
      EXPECT_EQ(frame.size.width, 210) << c.name;
    }
    // Each round starts with a parent that holds no label from the round before.
    label->removeFromSuperview();
  }
  parent->release();
}

TEST(NSContextualLabelView, BevelFollowsTheTextHeight) {
  NSView *parent = new NSView(NSMakeRect(0, 0, 400, 100));
  auto *small = static_cast<NSContextualLabelView *>(NSContextualLabelView::labelWithStringFontFrameParent(
      S("Name"), NSFont::boldSystemFontOfSize(10), NSMakeRect(10, 10, 40, 20), parent));
  auto *large = static_cast<NSContextualLabelView *>(NSContextualLabelView::labelWithStringFontFrameParent(
      S("Name"), NSFont::boldSystemFontOfSize(20), NSMakeRect(10, 10, 40, 20), parent));
  // The two font sizes are meant to fall on either side of a text height of 16. Fonts differ
  // between machines, so this is asserted first; otherwise the bevel checks would prove nothing.
  ASSERT_LE(small->textSize().height, 16);
  EXPECT_EQ(small->labelBevel(), 7);
  ASSERT_GT(large->textSize().height, 16);
  EXPECT_EQ(large->labelBevel(), 9);
  // Width: text, two bevels and two insets, grown by the inset on both sides.
  EXPECT_NEAR(small->frame().size.width, small->textSize().width + 2 * 7 + 2 * 5 + 10, 1);
  parent->release();
}

TEST(NSContextualLabelView, FadingAwayTwiceRemovesOnce) {
  // Switched on before the label exists, so that its fade-in already runs on the virtual clock.
  CFClockSetVirtual(true);
  NSView *parent = new NSView(NSMakeRect(0, 0, 200, 100));
  auto *label = static_cast<NSContextualLabelView *>(
      NSContextualLabelView::labelWithStringFontFrameParent(S("Name"), nullptr, NSMakeRect(10, 10, 40, 20), parent));
  // The label is still read after its superview has dropped it, so the test needs a reference of
  // its own.
  label->retain();
  Advance(0.2);
  label->fadeFromSuperview();
  label->fadeFromSuperview();
  EXPECT_TRUE(label->wantsRemoveFromSuperview());
  EXPECT_EQ(label->superview(), parent) << "still fading";
  // Ten steps of 0.05 give the fade half a second, spread over passes in which it can move on and
  // finish.
  for (int i = 0; i < 10; ++i) Advance(0.05);
  EXPECT_EQ(label->superview(), nullptr);
  EXPECT_EQ(parent->subviewList().size(), 0u);
  label->release();
  parent->release();
  CFClockSetVirtual(false);
}

}  // namespace
