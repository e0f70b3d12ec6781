// Where a status item's icon stands when the tray tells no geometry (a
// StatusNotifierItem host): a square at the pointer, moved into the strip a
// panel reserves; and the item's view, which lives in a window never shown
// so that it converts to the screen as a view in a menu bar does.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSStatusItem.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>

namespace nsstatusitemtest {

TEST(NSStatusItemFrame, TheSquareStandsInThePanelsStripNearThePointer) {
  // A 1280 x 800 screen; y grows upward.
  const NSRect screen = NSMakeRect(0, 0, 1280, 800);
  struct Case {
    const char *name;
    NSPoint pointer;
    NSRect visible;
    NSRect expected;
  } cases[] = {
      {"top panel of 28, pointer in it", NSMakePoint(1200, 786), NSMakeRect(0, 0, 1280, 772), NSMakeRect(1189, 775, 22, 22)},
      {"top panel, pointer below it", NSMakePoint(1200, 300), NSMakeRect(0, 0, 1280, 772), NSMakeRect(1189, 775, 22, 22)},
      {"bottom panel of 30", NSMakePoint(600, 500), NSMakeRect(0, 30, 1280, 770), NSMakeRect(589, 4, 22, 22)},
      {"both, pointer in the bottom one", NSMakePoint(600, 10), NSMakeRect(0, 30, 1280, 742), NSMakeRect(589, 4, 22, 22)},
      {"a strip thinner than the icon", NSMakePoint(640, 795), NSMakeRect(0, 0, 1280, 790), NSMakeRect(629, 778, 22, 22)},
      {"no panel: at the pointer", NSMakePoint(400, 400), screen, NSMakeRect(389, 389, 22, 22)},
      {"kept on the screen at its right edge", NSMakePoint(1279, 786), NSMakeRect(0, 0, 1280, 772),
       NSMakeRect(1258, 775, 22, 22)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const NSRect frame = NSStatusItemFrameAtPointer(c.pointer, screen, c.visible, 22);
    EXPECT_TRUE(NSEqualRects(frame, c.expected)) << frame.origin.x << "," << frame.origin.y;
  }
}

TEST(NSStatusItemFrame, OnAScreenRightOfAnotherTheSquareStaysOnIt) {
  const NSRect screen = NSMakeRect(1920, 0, 1280, 800);
  const NSRect frame = NSStatusItemFrameAtPointer(NSMakePoint(1921, 790), screen, NSMakeRect(1920, 0, 1280, 772), 22);
  EXPECT_TRUE(NSEqualRects(frame, NSMakeRect(1920, 775, 22, 22))) << frame.origin.x << "," << frame.origin.y;
}

TEST(NSStatusItemView, TheViewLivesInAHiddenWindowThatConvertsToTheScreen) {
  NSApplication::sharedApplication();
  NSStatusItem *item = NSStatusBar::systemStatusBar()->statusItemWithLength(NSVariableStatusItemLength);
  auto *view = new NSView(NSMakeRect(0, 0, 22, 22));
  item->setView(view);
  EXPECT_EQ(item->view(), view);
  ASSERT_NE(view->window(), nullptr);
  EXPECT_FALSE(view->window()->isVisible());
  view->window()->setFrame(NSMakeRect(500, 770, 22, 22), false);
  const NSRect onScreen = view->window()->convertRectToScreen(view->convertRectToView(view->bounds(), nullptr));
  EXPECT_TRUE(NSEqualRects(onScreen, NSMakeRect(500, 770, 22, 22)));
  // A view set again replaces the first in the same window.
  auto *second = new NSView(NSMakeRect(0, 0, 22, 22));
  item->setView(second);
  EXPECT_EQ(view->window(), nullptr);
  EXPECT_NE(second->window(), nullptr);
  NSStatusBar::systemStatusBar()->removeStatusItem(item);
  view->release();
  second->release();
}

}  // namespace nsstatusitemtest
