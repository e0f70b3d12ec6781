// The item bar: layout as tables on the virtual clock, the list operations,
// reloading, drops of this bar's, another bar's and forged items, and the
// contextual menu.

#include <AppKit/Testing/NSDraggingTesting.h>
#include <gtest/gtest.h>

#include <AppKit/NSCursor.h>
#include <AppKit/Testing/NSCursorTesting.h>
#include <AppKit/NSMenu.h>
#include <AppKit/Testing/NSMenuTesting.h>

#include <stdexcept>

#include "ItemBarSupport.h"
#include "ItemBarTestAccess.h"

namespace {

using namespace bartest;

// Tests start with a 300-point bar and a margin of 2, so three 50-point items stand at 0, 52 and
// 104 unless a test changes something.
class ItemBarTest : public BarFixture {};

TEST_F(ItemBarTest, ArrangingPlacesTheRowByMarginCentringInsetAndDropGap) {
  // The row counts a margin after every item: 3 * 52 = 156, plus 5 at both ends with the inset.
  // Centring starts it at (300 - 156) / 2 = 72. The gap moves the second item from 52 to 120,
  // which is the 64-point gap and two margins.
  struct Case {
    const char *name;
    bool centre, resize;
    CGFloat inset, dropAt;  // dropAt: a drag location, or -1 for none
    std::vector<CGFloat> xs;
    CGFloat barWidth;
  } cases[] = {
      {"plain", false, false, 0, -1, {0, 52, 104}, 300},
      {"fitted", false, true, 0, -1, {0, 52, 104}, 156},
      {"fitted with inset", false, true, 5, -1, {5, 57, 109}, 166},
      {"centred in 300", true, false, 0, -1, {72, 124, 176}, 300},
      {"gap at 1 for a 64-point item", false, false, 0, 60, {0, 120, 172}, 300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NSItemBarTestAccess::setCenterHorizontally(bar, c.centre);
    NSItemBarTestAccess::setResizeToWidth(bar, c.resize);
    NSItemBarTestAccess::setEdgeInset(bar, c.inset);
    // A fitted case leaves the bar narrowed, so the full width is restored before the next case;
    // centring depends on it.
    bar->setFrame(NSMakeRect(0, 0, 300, 24));
    fill({50, 50, 50});
    if (c.dropAt >= 0) {
      NSDraggingInfo *drag = dragAt(c.dropAt, TextBoard("a text"));
      // The fill above set no animation, so the gap opens on the first update without the pointer
      // having to rest.
      bar->draggingEntered(drag);
      bar->draggingUpdated(drag);
      EXPECT_EQ(NSItemBarTestAccess::dropTrackingIndex(bar), 1);
      EXPECT_EQ(NSItemBarTestAccess::dropIndicatorWidth(bar), 64);
    }
    EXPECT_EQ(xs(), c.xs);
    EXPECT_EQ(bar->frame().size.width, c.barWidth);
    EXPECT_EQ(bar->itemAtIndex(1)->frame().size.height, 24) << "items take the bar's height";
    // Closes the gap of the last case; the call is made with no drag info, and also for cases that
    // had no drag.
    bar->draggingEnded(nullptr);
  }
}

TEST_F(ItemBarTest, AnEmptyFittedBarShrinksToNothingWithoutTellingTheDelegate) {
  NSItemBarTestAccess::setResizeToWidth(bar, true);
  fill({});
  // Arranges again because fill clears the log, so a message sent during the reload would not be
  // seen.
  bar->arrangeItems();
  EXPECT_EQ(bar->frame().size.width, 0);
  EXPECT_EQ(recorder.count("arranged"), 0);
}

// With animation on, an arrangement within a quarter second of the last one
// does nothing then (the running moves are not disturbed); the skipped change
// is made once the first arrangement had its quarter second.
TEST_F(ItemBarTest, ASecondAnimatedArrangementWithinAQuarterSecondDoesNothing) {
  fill({50, 50, 50}, 0.25);
  // Lets the quarter second of the reload's own arrangement pass; otherwise the next call would be
  // the one skipped.
  Advance(0.3);
  recorder.log.clear();
  NSItemBarTestAccess::setItemMargin(bar, 10);
  bar->arrangeItems();
  EXPECT_EQ(recorder.count("arranged"), 1);
  Advance(0.1);
  NSItemBarTestAccess::setItemMargin(bar, 20);
  bar->arrangeItems();
  bar->arrangeItems();
  EXPECT_EQ(recorder.count("arranged"), 1) << "skipped";
  EXPECT_TRUE(NSItemBarTestAccess::hasDeferredArrangement(bar));
  // Only 0.24 seconds have passed since the arrangement that ran, just short of the limit.
  Advance(0.14);
  EXPECT_EQ(recorder.count("arranged"), 1) << "not before the first had its quarter second";
  Advance(0.4);
  EXPECT_EQ(recorder.count("arranged"), 2) << "one catch-up for both skipped calls";
  EXPECT_EQ(xs(), (std::vector<CGFloat>{0, 60, 120}));
  EXPECT_FALSE(NSItemBarTestAccess::hasDeferredArrangement(bar));

  // Two arrangements have been counted so far; both of the following calls run at once and bring
  // the count to 4.
  bar->setAnimationDuration(0);
  bar->arrangeItems();
  bar->arrangeItems();
  EXPECT_EQ(recorder.count("arranged"), 4) << "without animation every arrangement runs";
}

TEST_F(ItemBarTest, InsertsClampTheirIndexAndADuplicateAddSendsNothing) {
  fill({50, 50, 50});
  NSBarItem *first = NSBarItem::view<NSBarItem>();
  NSBarItem *last = NSBarItem::view<NSBarItem>();
  // An index below zero becomes 0 and one past the end becomes the count: after the first insert
  // the bar holds four items, so 99 turns into 4.
  NSItemBarTestAccess::insertItem(bar, first, -5);
  NSItemBarTestAccess::insertItem(bar, last, 99);
  EXPECT_EQ(bar->indexOfItem(first), 0);
  EXPECT_EQ(bar->indexOfItem(last), 4);
  EXPECT_EQ(first->itemBar(), bar);
  EXPECT_EQ(first->superview(), bar);
  recorder.log.clear();
  // The item is already in the bar, so the add is dropped before any message goes out and the
  // count stays at 5.
  bar->addItem(first);
  EXPECT_TRUE(recorder.log.empty());
  EXPECT_EQ(bar->numberOfItems(), 5);
  EXPECT_EQ(bar->itemAtIndex(5), nullptr);
  EXPECT_EQ(bar->itemAtIndex(-1), nullptr);

  // Removing clears both links of the item, to its bar and to its superview, and reports a single
  // change.
  bar->removeItem(first);
  EXPECT_EQ(first->itemBar(), nullptr);
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(recorder.count("changed"), 1);
}

TEST_F(ItemBarTest, ReloadingAsksTheDataSourceAndSkipsNilItems) {
  // The recorder answers null for a width of 0, so the bar asks for three items and keeps two.
  fill({50, 0, 50});
  EXPECT_EQ(bar->numberOfItems(), 2);
  // The log was cleared by fill, so the counts below belong to this reload alone. The old items
  // are replaced: 10 + 2 puts the second at 12, and 12 + 20 + 2 puts the third at 34.
  recorder.widths = {10, 20, 30};
  bar->reloadData();
  EXPECT_EQ(recorder.count("will-add"), 3);
  EXPECT_EQ(recorder.count("did-add"), 3);
  EXPECT_EQ(recorder.count("changed"), 0) << "a reload is no change of the user's";
  EXPECT_EQ(xs(), (std::vector<CGFloat>{0, 12, 34}));

  // Dropping the data source keeps the items. The reload then throws before touching them, and the
  // reloading flag must not stay set after the exception.
  bar->setDataSource(nullptr);
  try {
    bar->reloadData();
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "NSItemBar has no data source.");
  }
  EXPECT_EQ(bar->numberOfItems(), 3) << "nothing changed";
  EXPECT_FALSE(NSItemBarTestAccess::isReloadingData(bar));
}

// The drop index comes from the bounding frames (item plus margin); where two
// overlap, the later item's answer wins.
TEST_F(ItemBarTest, TheDropIndexFollowsTheBoundingFramesAndTheLaterOneWins) {
  fill({50, 2});
  // The first item covers 0 to 50, so 10 in its left half means before it and 30 in its right half
  // means after it. The second covers 52 to 54, yet 57 still counts as after it because the
  // bounding frame reaches further. A point far to the right, 200, gives no index.
  struct Case {
    CGFloat x;
    NSInteger index;
  } cases[] = {{10, 0}, {30, 1}, {53.5, 2}, {57, 2}, {200, kItemBarNoDropIndex}};
  NSPasteboard *board = TextBoard("x");
  for (const Case &c : cases) {
    EXPECT_EQ(NSItemBarTestAccess::dropIndexForDrag(bar, dragAt(c.x, board)), c.index) << c.x;
  }
}

TEST_F(ItemBarTest, ADraggedItemOfThisBarMovesToTheDropPosition) {
  // At 140 the pointer is in the right half of the third item (104 to 154), which is position 3.
  // Taking the dragged item out of slot 0 shifts the rest down by one, so it ends at index 2.
  // Position 0 needs no such correction.
  struct Case {
    CGFloat dropX;
    NSInteger expectedIndex;
  } cases[] = {{140, 2}, {10, 0}};  // drop position 3, drop position 0
  for (const Case &c : cases) {
    fill({50, 50, 50});
    NSBarItem *first = bar->itemAtIndex(0);
    // The board carries only the item's token, and the bar finds the live item again from it.
    NSPasteboard *board = BoardWith(first->pasteboardToken(), NSPasteboardTypeBarItem);
    NSDraggingInfo *drag = dragAt(c.dropX, board);
    EXPECT_EQ(bar->draggingEntered(drag), NSDragOperationMove);
    EXPECT_EQ(NSItemBarTestAccess::dropIndicatorWidth(bar), 50) << "the gap is as wide as the dragged item";
    bar->draggingUpdated(drag);
    EXPECT_TRUE(bar->performDragOperation(drag));
    // Performing the drop is followed by the end of the drag, after which neither the gap nor the
    // timer may remain.
    bar->draggingEnded(drag);
    EXPECT_EQ(bar->indexOfItem(first), c.expectedIndex);
    EXPECT_EQ(NSItemBarTestAccess::dropTrackingIndex(bar), kItemBarNoDropIndex) << "the gap closed";
    EXPECT_FALSE(NSItemBarTestAccess::isDragTimerRunning(bar));
  }
}

// Only a live item of this process, on a board this process wrote, is a bar
// item; another bar's item is offered to the delegate and data source like
// any other content, and forged or foreign bytes are not a bar item at all.
TEST_F(ItemBarTest, DropsOfAnotherBarsItemOfForgedAndOfForeignTokens) {
  fill({50, 50});
  NSItemBar *other = new NSItemBar(NSMakeRect(0, 0, 100, 24));
  NSBarItem *stranger = NSBarItem::view<NSBarItem>();
  other->addItem(stranger);

  // The bytes have the length of a real token, so a length check alone could not reject them.
  NSData *forged = NSData::dataWithBytesLength("0123456789abcdef01234567", NSPasteboardObjectTokens::kTokenLength);
  struct Case {
    const char *name;
    NSPasteboard *board;
    NSDragOperation entered;
  } cases[] = {
      {"another bar's item", BoardWith(stranger->pasteboardToken(), NSPasteboardTypeBarItem), NSDragOperationMove},
      {"forged bytes", BoardWith(forged, NSPasteboardTypeBarItem), NSDragOperationMove},
      {"this bar's item from elsewhere",
       BoardWith(bar->itemAtIndex(0)->pasteboardToken(), NSPasteboardTypeBarItem, true), NSDragOperationMove},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    recorder.log.clear();
    recorder.acceptInserts = false;
    // The two items end at 102, so 200 is past the row and gives no drop index; the drop then
    // counts as an append, which the log shows as index 2.
    NSDraggingInfo *drag = dragAt(200, c.board);
    EXPECT_EQ(bar->draggingEntered(drag), c.entered);
    // A recognised bar item sets the gap to its own width, and this one was made without a width.
    // Bytes that name no item get the 64 points used for other content.
    EXPECT_EQ(NSItemBarTestAccess::dropIndicatorWidth(bar), strcmp(c.name, "another bar's item") == 0 ? 0 : 64);
    bar->draggingUpdated(drag);
    EXPECT_FALSE(bar->performDragOperation(drag)) << "nobody took it";
    // The order matters: the delegate is first asked for a ready item, and only when it has none
    // is the data source offered the content.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"add-item", "insert-object 2", "arranged"}));
    EXPECT_EQ(bar->numberOfItems(), 2);
  }

  // The data source takes it: the bar asks for the new item at the index.
  recorder.acceptInserts = true;
  // With the pointer in the left half of the first item the index is 0. The recorder then stores a
  // width of 30 there, and the bar fetches the new item from it.
  NSDraggingInfo *drag = dragAt(10, cases[0].board);
  bar->draggingEntered(drag);
  bar->draggingUpdated(drag);
  EXPECT_TRUE(bar->performDragOperation(drag));
  EXPECT_EQ(bar->numberOfItems(), 3);
  EXPECT_EQ(bar->itemAtIndex(0)->frame().size.width, 30);
  EXPECT_EQ(stranger->itemBar(), other) << "the other bar keeps its item";
  bar->draggingEnded(drag);
  other->release();
}

TEST_F(ItemBarTest, AStaleTokenNamesNoItem) {
  NSBarItem *item = new NSBarItem(CGFloat(10));
  NSData *token = item->pasteboardToken();
  // Keeps the token usable after its item is gone; the release at the end balances it.
  token->retain();
  EXPECT_EQ(NSBarItem::itemForToken(token), item);
  item->release();
  // Serves the run loop once so that work still pending for the released item is finished before
  // the lookup.
  Pass();
  EXPECT_EQ(NSBarItem::itemForToken(token), nullptr);
  NSBarItem *next = new NSBarItem(CGFloat(10));
  EXPECT_EQ(NSBarItem::itemForToken(token), nullptr) << "even where a new item took the old one's place";
  next->release();
  token->release();
}

TEST_F(ItemBarTest, TheMenuHoldsAddSeparatorAloneWhenTheDelegateAddsNothing) {
  fill({50});
  std::vector<std::string> titles;
  // The handler takes the place of the menu on screen: it notes the titles and then chooses the
  // last entry, so the separator's action runs inside rightMouseDown.
  NSMenuSetPopUpHandler([&](NSMenu *menu, NSView *) {
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i)
      titles.push_back(menu->itemAtIndex(i)->isSeparatorItem() ? "-" : menu->itemAtIndex(i)->title()->UTF8String());
    menu->itemAtIndex(menu->numberOfItems() - 1)->performAction();
  });
  NSEvent *click = NSEvent::mouseEventWithType(NSEventTypeRightMouseDown, NSMakePoint(200, 10), 0, 0, 0, nullptr, 0,
                                               1, 1);
  bar->rightMouseDown(click);
  // The handler captures a local by reference and must not outlive the test.
  NSMenuSetPopUpHandler(nullptr);
  EXPECT_EQ(titles, std::vector<std::string>{"Add Separator"});
  EXPECT_EQ(bar->numberOfItems(), 1) << "a data source that stores nothing gets no separator";
}

// An item dragged out of its bar leaves a gap that closes at once; where the
// drag ends decides whether it comes back.
TEST_F(ItemBarTest, AnItemDraggedOutIsRemovedOnlyWhenLetGoOnNothingOrTheTrash) {
  // Only a drag that ends on nothing, with removal allowed and no Escape, removes the item with
  // the poof effect. Delete and move remove it without the effect, since the destination took it;
  // copy brings it back.
  struct Case {
    const char *name;
    bool allowsRemoval, cancelled;
    NSDragOperation operation;
    bool removed, poof;
  } cases[] = {
      {"let go on nothing", true, false, NSDragOperationNone, true, true},
      {"removal not allowed", false, false, NSDragOperationNone, false, false},
      {"cancelled with Escape", true, true, NSDragOperationNone, false, false},
      {"onto the trash", true, false, NSDragOperationDelete, true, false},
      {"copied by another destination", true, false, NSDragOperationCopy, false, false},
      {"moved to another bar", true, false, NSDragOperationMove, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fill({50, 50, 50});
    NSItemBarTestAccess::setArrangingAllowsRemoval(bar, c.allowsRemoval);
    NSBarItem *first = bar->itemAtIndex(0);
    // Removal can drop the bar's reference, and the item is still examined afterwards.
    first->retain();
    bool outOfTheBar = false, carried = false;
    std::vector<CGFloat> during;
    // The runner stands in for the whole drag session and runs inside mouseDragged; its return
    // value is the operation the source is told. What is true only during the drag has to be
    // recorded here.
    NSDragging::setDragRunner([&](NSView *source, NSPasteboard *board) {
      outOfTheBar = source == first && first->superview() == nullptr && bar->isTrackingDrag() && first->isDragging();
      carried = NSBarItem::itemOnPasteboard(board) == first;
      // The dragged item keeps its slot in the list though it has left the view, so the others are
      // still at indexes 1 and 2 while standing at 0 and 52.
      during = {bar->itemAtIndex(1)->frame().origin.x, bar->itemAtIndex(2)->frame().origin.x};
      if (c.cancelled) NSDragging::cancelRunningDrag();
      return c.operation;
    });
    // The count runs on over the cases, so only the difference is compared.
    const NSUInteger effects = NSAnimationEffectCount();
    first->mouseDown(Mouse(NSEventTypeLeftMouseDown, first, NSMakePoint(10, 10)));
    first->mouseDragged(Mouse(NSEventTypeLeftMouseDragged, first, NSMakePoint(11, 10)));
    EXPECT_FALSE(outOfTheBar) << "a move under 3 points starts nothing";
    // Now 3 points from the press at 10, which is enough to start the drag.
    first->mouseDragged(Mouse(NSEventTypeLeftMouseDragged, first, NSMakePoint(13, 10)));
    NSDragging::setDragRunner(nullptr);
    EXPECT_TRUE(outOfTheBar);
    EXPECT_TRUE(carried);
    EXPECT_EQ(during, (std::vector<CGFloat>{0, 52})) << "the others closed the gap";
    EXPECT_EQ(bar->indexOfItem(first) == NSNotFound, c.removed);
    EXPECT_EQ(first->superview() == bar, !c.removed);
    EXPECT_EQ(NSAnimationEffectCount() - effects, c.poof ? 1u : 0u);
    EXPECT_FALSE(bar->isTrackingDrag());
    EXPECT_FALSE(first->isDragging());
    first->release();
  }
}

// The quarter-second timer runs only while a drag is over the bar; one that
// left for good (and may be dropped elsewhere) leaves nothing running.
TEST_F(ItemBarTest, TheDragTimerRunsOnlyWhileADragIsOverTheBar) {
  fill({50, 50}, 0.25);
  NSPasteboard *board = TextBoard("x");
  EXPECT_FALSE(NSItemBarTestAccess::isDragTimerRunning(bar));
  bar->draggingEntered(dragAt(60, board));
  EXPECT_TRUE(NSItemBarTestAccess::isDragTimerRunning(bar));
  EXPECT_TRUE(bar->isTrackingDrag());
  // The location still lies within the bar's 300 points, so the exit is ignored; the one at 400 is
  // outside and ends the tracking.
  bar->draggingExited(dragAt(60, board));
  EXPECT_TRUE(NSItemBarTestAccess::isDragTimerRunning(bar)) << "a leave into an item's view is no leave of the bar";
  bar->draggingExited(dragAt(400, board));
  EXPECT_FALSE(NSItemBarTestAccess::isDragTimerRunning(bar));
  EXPECT_FALSE(bar->isTrackingDrag());
}

// The gap opens only after the pointer rested a quarter second.
TEST_F(ItemBarTest, WithAnimationTheGapMovesAfterTheDragRests) {
  fill({50, 50, 50}, 0.25);
  // Gets the reload's arrangement out of the way, so that the gap's own arrangement is not put
  // off.
  Advance(0.3);
  NSPasteboard *board = TextBoard("x");
  bar->draggingEntered(dragAt(60, board));
  bar->draggingUpdated(dragAt(60, board));
  EXPECT_EQ(NSItemBarTestAccess::dropTrackingIndex(bar), kItemBarNoDropIndex);
  Advance(0.3);
  // The gap moves on this update, since the pointer has stayed at 60 longer than a quarter second.
  bar->draggingUpdated(dragAt(60, board));
  EXPECT_EQ(NSItemBarTestAccess::dropTrackingIndex(bar), 1);
  // Lets the moves run to their end before the positions are read.
  Advance(0.3);
  EXPECT_EQ(xs(), (std::vector<CGFloat>{0, 120, 172}));
  bar->draggingExited(dragAt(400, board));
  EXPECT_EQ(NSItemBarTestAccess::dropTrackingIndex(bar), kItemBarNoDropIndex);
}

TEST_F(ItemBarTest, ItemsFadeInWhenTheyJoinAnAnimatedBar) {
  fill({}, 0.25);
  NSBarItem *item = NSBarItem::view<NSBarItem>();
  bar->addItem(item);
  // The item starts fully transparent, and only the advancing clock brings it to 1.
  EXPECT_EQ(item->alphaValue(), 0);
  Advance(0.3);
  EXPECT_EQ(item->alphaValue(), 1);
}

}  // namespace
