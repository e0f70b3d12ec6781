// Popovers hung at a dock: one shown at an item's rectangle, at the edit
// button's or at the dock's own follows it when the dock is laid out again,
// one whose item has gone stays where it was, and a closed one is let go.
// What comes to a folded dock shows at its tab.

#include <gtest/gtest.h>

#include <AppKit/NSPopover.h>
#include <AppKit/NSView.h>
#include <Foundation/NSNotification.h>

#include <algorithm>
#include <functional>
#include <string>

#include "Items/UFileItem.h"
#include "PopoverDockFixture.h"
#include "TestFolder.h"
#include "TestStrings.h"

namespace {

class DockPopovers : public popoverdock::PopoverDockTest {
 protected:
  // A popover without content, of the width, shown at the rectangle of the
  // canvas.
  NSPopover *Show(CGRect rect, CGFloat width = 80) {
    auto *popover = new NSPopover();
    popover->setAnimates(false);
    popover->setContentSize(NSMakeSize(width, 40));
    popover->showRelativeToRect(rect, canvas->GetView(), NSMaxYEdge);
    return popover;
  }
  static CGRect Grown(CGRect rect, CGFloat by) { return CGRectInset(rect, -by, -by); }
  // Where a popover hung at the rectangle of a bottom dock points: along the
  // edge at the rectangle, across it from the rectangle's bottom up to the
  // given top (a dock's), so that its body stands above the items there.
  static CGRect UpTo(CGRect rect, CGFloat top) {
    top = std::min(top, CGRectGetMinY(rect));
    return CGRectMake(CGRectGetMinX(rect), top, CGRectGetWidth(rect), CGRectGetMaxY(rect) - top);
  }
};

TEST_F(DockPopovers, APopoverFollowsWhatItWasShownAtAsTheDockChanges) {
  TDockItemProtocol *first = AddItem(dock);
  TDockItemProtocol *second = AddItem(dock);
  dock->Reposition();
  TDockEditButton *button = nullptr;
  for (CFIndex i = 0; i < dock->GetViews()->Count() && !button; ++i)
    button = dynamic_cast<TDockEditButton *>(static_cast<TSpriteView *>(dock->GetViews()->GetObjectValue(i)));
  ASSERT_NE(button, nullptr);

  struct Anchor {
    const char *what;
    std::function<CGRect()> rect;  // where it hangs, now
  } anchors[] = {
      {"an item", [&] { return second->GetCanvasFrame(); }},
      {"the edit button, with a margin", [&] { return Grown(button->GetCanvasFrame(), 10); }},
      {"the dock", [&] { return dock->GetTargetFrame(); }},
  };
  for (const Anchor &anchor : anchors) {
    SCOPED_TRACE(anchor.what);
    NSPopover *popover = Show(anchor.rect());
    ASSERT_TRUE(popover->isShown());
    auto top = [&] { return CGRectGetMinY(dock->GetTargetFrame()); };
    docktest::ExpectRect(popover->positioningRect(), UpTo(anchor.rect(), top()), "when shown");
    const NSRect opened = popover->popoverWindow()->frame();
    // An item more, then a larger size: the dock grows about its middle.
    AddItem(dock);
    dock->Reposition();
    docktest::ExpectRect(popover->positioningRect(), UpTo(anchor.rect(), top()), "after an item was added");
    dock->SetItemSize(48);
    dock->Reposition();
    docktest::ExpectRect(popover->positioningRect(), UpTo(anchor.rect(), top()), "after the size grew");
    EXPECT_NE(NSMinX(popover->popoverWindow()->frame()), NSMinX(opened)) << "the window moved with it";
    dock->SetItemSize(32);
    dock->RemoveItem(static_cast<TDockItemProtocol *>(dock->GetItems()->GetObjectValue(dock->GetItems()->Count() - 1)));
    dock->Reposition();
    popover->close();
    popover->release();
    Pass();
  }

  // Hung at an item that goes, a popover stays where it was; closed, it is
  // placed no more.
  NSPopover *popover = Show(first->GetCanvasFrame());
  const CGRect where = popover->positioningRect();
  dock->RemoveItem(first);
  dock->Reposition();
  docktest::ExpectRect(popover->positioningRect(), where, "after its item went");
  popover->close();
  Pass();
  AddItem(dock);
  dock->Reposition();
  docktest::ExpectRect(popover->positioningRect(), where, "once closed");
  EXPECT_FALSE(dock->RepositionPopover(popover));
  popover->release();
}

// The body of a popover hung at a dock stands clear of the items of every
// dock at that edge that it would stand over: of its own dock's at their
// largest size (the edit button lies among them), and of a taller dock
// beside (a tab's popover next to another dock); one that stands over no
// other dock keeps to its own.
TEST_F(DockPopovers, APopoverStandsClearOfTheDocksAtItsEdge) {
  for (int i = 0; i < 3; ++i) AddItem(dock);
  dock->SetItemSize(128);
  dock->Reposition();
  TDockEditButton *button = nullptr;
  for (CFIndex i = 0; i < dock->GetViews()->Count() && !button; ++i)
    button = dynamic_cast<TDockEditButton *>(static_cast<TSpriteView *>(dock->GetViews()->GetObjectValue(i)));
  ASSERT_NE(button, nullptr);
  const CGFloat ownTop = CGRectGetMinY(dock->GetTargetFrame());
  NSPopover *settings = Show(Grown(button->GetCanvasFrame(), 10), 300);
  ASSERT_GT(CGRectGetMinY(Grown(button->GetCanvasFrame(), 10)), ownTop + 20) << "the button lies among the items";
  docktest::ExpectRect(settings->positioningRect(), UpTo(Grown(button->GetCanvasFrame(), 10), ownTop),
                       "the edit button's at the largest size");
  // Shown there at once: placed at that rectangle again, it stays.
  const NSRect shown = settings->popoverWindow()->frame();
  settings->showRelativeToRect(settings->positioningRect(), canvas->GetView(), NSMaxYEdge);
  EXPECT_TRUE(NSEqualRects(settings->popoverWindow()->frame(), shown));
  settings->close();
  Pass();

  // A small dock at the left end beside a taller one in the middle.
  dock->SetItemSize(64);
  dock->Reposition();
  TDock *small = MakeDock(3, 2, "Small");
  small->SetPosition(int32_t(CGRectGetMinX(dock->GetTargetFrame()) - 60));
  small->Reposition();
  ASSERT_LT(CGRectGetMaxX(small->GetTargetFrame()), CGRectGetMinX(dock->GetTargetFrame()));
  const CGFloat smallTop = CGRectGetMinY(small->GetTargetFrame()), tallTop = CGRectGetMinY(dock->GetTargetFrame());
  ASSERT_LT(tallTop, smallTop);
  auto *item = static_cast<TDockItemProtocol *>(small->GetItems()->GetObjectValue(1));
  struct Case {
    const char *what;
    CGFloat width;
    CGFloat top;
  } cases[] = {{"a wide popover over the tall dock", 300, tallTop}, {"a narrow one beside it", 20, smallTop}};
  for (const Case &c : cases) {
    NSPopover *popover = Show(item->GetCanvasFrame(), c.width);
    docktest::ExpectRect(popover->positioningRect(), UpTo(item->GetCanvasFrame(), c.top), c.what);
    popover->close();
    popover->release();
    Pass();
  }
}

// A dock that leaves the screen takes the popovers hung at it along: hidden
// (from its menu), or taken off the canvas (its workspace gives way to
// another by its hot key, or the dock is deleted). Left standing, a popover
// pointed at an empty edge while its keys still opened the dock's files.
TEST_F(DockPopovers, APopoverGoesWithItsDockWhenTheDockLeavesTheScreen) {
  TDockItemProtocol *item = AddItem(dock);
  dock->Reposition();
  struct Way {
    const char *what;
    std::function<void()> leave, comeBack;
  } ways[] = {
      {"hidden", [&] { dock->SetHidden(true); }, [&] { dock->SetHidden(false); }},
      {"taken off the canvas", [&] { dock->Remove(); }, [&] { dock->SetLayer(layer); }},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.what);
    NSPopover *popover = Show(item->GetCanvasFrame());
    NSPopover *away = Show(CGRectMake(5, 5, 10, 10));
    ASSERT_TRUE(popover->isShown());
    way.leave();
    Pass();
    EXPECT_FALSE(popover->isShown());
    EXPECT_FALSE(dock->RepositionPopover(popover)) << "still hung at the dock";
    EXPECT_TRUE(away->isShown()) << "a popover hung elsewhere went too";
    way.comeBack();
    dock->Reposition();
    away->close();
    popover->release();
    away->release();
    Pass();
  }
}

// What comes to a dock folded to its tab shows at the tab, not where its
// items lie beyond the edge (over the dock beside it): a file that came is
// named in a notice there, and a new item's name field (a note dropped on
// the tab opens it) points at the tab, standing in the notice's place.
TEST_F(DockPopovers, WhatComesToAFoldedDockShowsAtItsTab) {
  for (int i = 0; i < 12; ++i) AddItem(dock);
  dock->Reposition();
  dock->SetCollapsed(true, false);
  const CGRect tab = dock->GetTargetFrame();
  const std::string folder = testsupport::MakeScratchFolder("arrivals");
  testsupport::WriteFile(folder + "/Buy milk.txt", "Buy milk");
  auto *item = dynamic_cast<TFileItem *>(TDock::ItemWithPath(S(folder + "/Buy milk.txt")->cf(), false));
  ASSERT_NE(item, nullptr);
  dock->AppendItem(item);
  dock->Reposition();
  ASSERT_GT(CGRectGetMinX(item->GetCanvasFrame()), CGRectGetMaxX(tab)) << "the item lies beyond the tab";
  EXPECT_NE(docktest::ShownTagTexts().find("Buy milk"), std::string::npos) << "the arrival is told";

  NSPopover *shown = nullptr;
  NSObject *observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectUsingBlock(
      NSPopoverWillShowNotification, nullptr,
      [&](NSNotification *notification) { shown = dynamic_cast<NSPopover *>(notification->object()); });
  item->Rename();
  Pass();
  NSNotificationCenter::defaultCenter()->removeObserver(observer);
  ASSERT_NE(shown, nullptr) << "no name field";
  const CGRect at = shown->positioningRect();
  EXPECT_TRUE(CGRectGetMidX(at) > CGRectGetMinX(tab) && CGRectGetMidX(at) < CGRectGetMaxX(tab))
      << "the name field points at " << CGRectGetMinX(at) << ".." << CGRectGetMaxX(at) << ", the tab spans "
      << CGRectGetMinX(tab) << ".." << CGRectGetMaxX(tab);
  EXPECT_EQ(docktest::ShownTagTexts(), "") << "the notice stays under the name field";
}

// A popover shown elsewhere on the canvas hangs at no dock.
TEST_F(DockPopovers, APopoverAwayFromTheDockIsLeftAlone) {
  AddItem(dock);
  dock->Reposition();
  const CGRect away = CGRectMake(5, 5, 10, 10);
  ASSERT_FALSE(CGRectIntersectsRect(away, dock->GetTargetFrame()));
  NSPopover *popover = Show(away);
  EXPECT_FALSE(dock->RepositionPopover(popover));
  AddItem(dock);
  dock->Reposition();
  docktest::ExpectRect(popover->positioningRect(), away, "after the dock changed");
  popover->close();
  popover->release();
}

}  // namespace
