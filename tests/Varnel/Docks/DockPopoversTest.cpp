// Popovers hung at a dock: one shown at an item's rectangle, at the edit
// button's or at the dock's own follows it when the dock is laid out again,
// one whose item has gone stays where it was, and a closed one is let go.

#include <gtest/gtest.h>

#include <AppKit/NSPopover.h>
#include <AppKit/NSView.h>

#include <functional>
#include <string>

#include "PopoverDockFixture.h"

namespace {

class DockPopovers : public popoverdock::PopoverDockTest {
 protected:
  // A popover without content shown at the rectangle of the canvas.
  NSPopover *Show(CGRect rect) {
    auto *popover = new NSPopover();
    popover->setAnimates(false);
    popover->setContentSize(NSMakeSize(80, 40));
    popover->showRelativeToRect(rect, canvas->GetView(), NSMaxYEdge);
    return popover;
  }
  static CGRect Grown(CGRect rect, CGFloat by) { return CGRectInset(rect, -by, -by); }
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
    const NSRect opened = popover->popoverWindow()->frame();
    // An item more, then a larger size: the dock grows about its middle.
    AddItem(dock);
    dock->Reposition();
    docktest::ExpectRect(popover->positioningRect(), anchor.rect(), "after an item was added");
    dock->SetItemSize(48);
    dock->Reposition();
    docktest::ExpectRect(popover->positioningRect(), anchor.rect(), "after the size grew");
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
