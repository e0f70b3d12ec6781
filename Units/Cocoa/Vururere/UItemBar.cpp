/*
 * Lays out a row of item views, animates them into place and handles dragging them within the bar,
 * out of it and into it. Inserting, removing and moving change the list and the view tree;
 * arrangeItems then turns widths, margins and the drop gap into frames. A drag starts in the
 * item's mouseDragged, which puts a token on the pasteboard. The dragged item leaves its superview
 * but stays in items_, performDragOperation resolves the token and moves or inserts, and
 * draggingSessionEndedAtPoint settles where the item ends up. Timers and animations call back into
 * the bar, so its destructor cuts them off.
 */
#include "UItemBar.h"

#include <AppKit/NSCursor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSViewAnimator.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFDate.h>
#include <Foundation/Foundation.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "CGUtilities.h"
#include "CocoaImageUtilities.h"
#include "CocoaViewUtilities.h"
#include "NSPasteboardUtilities.h"
#include "NSStringUtilities.h"

// The type under which an item's token travels. Its presence on a pasteboard turns the drop from a
// copy into a move.
NSString *const NSPasteboardTypeBarItem = NSSTR("NSBarItem.pasteboardType");

namespace {

// In seconds; it is also the period of the timer that watches a drag.
constexpr double kRestInterval = 0.25;  // arrangement and drop-gap rest

double Now() { return CFAbsoluteTimeGetCurrent(); }

NSBarItem *ItemAt(const NSArray *items, NSUInteger index) {
  return static_cast<NSBarItem *>(items->objectAtIndex(index));
}

CGFloat Trunc(CGFloat v) { return std::trunc(v); }

// Cuts towards zero, so 10.7 becomes 10. Frames set from a truncated target compare equal to it on
// the next pass, and arrangeItems then leaves the item alone.
NSRect TruncRect(NSRect r) {
  return NSMakeRect(Trunc(r.origin.x), Trunc(r.origin.y), Trunc(r.size.width), Trunc(r.size.height));
}

// The live items by serial: a token names the serial, so a token of an item
// that is gone never resolves, even when another item took its address.
std::map<uint64_t, NSBarItem *> &LiveItems() {
  static std::map<uint64_t, NSBarItem *> items;
  return items;
}
// The way back from an address to its serial. The item's destructor erases the entry, so a new
// item at the same address gets a serial of its own.
std::map<const NSBarItem *, uint64_t> &Serials() {
  static std::map<const NSBarItem *, uint64_t> serials;
  return serials;
}

}  // namespace

// Data source and delegate defaults ------------------------------------------

bool NSItemBarDataSource::itemBarInsertObjectForPasteboardItem(NSItemBar *, NSPasteboardItem *, NSInteger) {
  return false;
}
bool NSItemBarDataSource::itemBarInsertObjectForIdentifier(NSItemBar *, NSString *, NSInteger) { return false; }

// Without an item from the delegate, performDragOperation goes on to the data source.
NSBarItem *NSItemBarDelegate::itemBarAddItemForPasteboardItem(NSItemBar *, NSPasteboardItem *) { return nullptr; }
void NSItemBarDelegate::itemBarAddDataForItem(NSItemBar *, NSBarItem *, NSInteger, NSPasteboard *) {}
bool NSItemBarDelegate::itemBarWillPopupContextualMenu(NSItemBar *, NSMenu *) { return true; }
void NSItemBarDelegate::itemBarDraggingItemWillBeginAtPoint(NSItemBar *, NSBarItem *, NSPoint) {}
// False leaves the choice of cursor to the dragged item.
bool NSItemBarDelegate::itemBarDraggingItemMovedToPoint(NSItemBar *, NSBarItem *, NSPoint) { return false; }
// False lets the dragged item carry out the standard ending: removal, or return to the bar.
bool NSItemBarDelegate::itemBarDraggingItemEndedAtPoint(NSItemBar *, NSBarItem *, NSPoint, NSDragOperation) {
  return false;
}
// Without an image the drag shows a picture of the item itself.
NSImage *NSItemBarDelegate::itemBarImageForDraggingItem(NSItemBar *, NSBarItem *) { return nullptr; }
bool NSItemBarDelegate::itemBarAcceptDrop(NSItemBar *, NSDraggingInfo *, NSBarItem *) { return true; }
void NSItemBarDelegate::itemBarItemsChanged(NSItemBar *) {}
void NSItemBarDelegate::itemBarItemsArranged(NSItemBar *) {}
void NSItemBarDelegate::itemBarResized(NSItemBar *) {}
void NSItemBarDelegate::itemBarItemDoubleClicked(NSItemBar *, NSBarItem *) {}
void NSItemBarDelegate::itemBarWillAddItemToBar(NSItemBar *, NSBarItem *) {}
void NSItemBarDelegate::itemBarDidAddItemToBar(NSItemBar *, NSBarItem *) {}
void NSItemBarDelegate::itemBarWillRemoveItemFromBar(NSItemBar *, NSBarItem *) {}
void NSItemBarDelegate::itemBarDidRemoveItemFromBar(NSItemBar *, NSBarItem *) {}
void NSItemBarDelegate::itemBarWillMoveItem(NSItemBar *, NSBarItem *, NSInteger) {}
void NSItemBarDelegate::itemBarDidMoveItem(NSItemBar *, NSBarItem *, NSInteger) {}

// NSItemBar ---------------------------------------------------------------

NSItemBar::NSItemBar(NSRect frame) : NSView(frame), items_(static_cast<NSMutableArray *>(NSMutableArray::array()->retain())) {
  // Goes through the setter, which also switches the layer on for the animations.
  setAnimationDuration(0.25);
  NSDragging::registerForDraggedTypes(this, this, dragTypes());
  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(this, &NSItemBar::frameChanged,
                                                                      NSViewFrameDidChangeNotification, this);
}

NSItemBar::~NSItemBar() {
  // Both timers' blocks hold a bare pointer to this bar, so they must be invalidated before it
  // goes.
  stopDragTimer();
  if (deferredArrangement_) {
    deferredArrangement_->invalidate();
    deferredArrangement_->release();
  }
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  NSDragging::unregisterDraggedTypes(this);
  // The items do not keep the bar alive (that would be a cycle): they forget it.
  for (NSObject *object : *items_) {
    auto *item = static_cast<NSBarItem *>(object);
    // An item that has since been given to another bar must keep that one. For the rest,
    // setItemBar also takes the view out and detaches a running move that would report here.
    if (item->itemBar() == this) item->setItemBar(nullptr);
  }
  items_->release();
}

NSArray *NSItemBar::dragTypes() {
  return NSArray::arrayWithObjects({NSPasteboardTypeString, NSPasteboardTypeFileURL, NSPasteboardTypeBarItem});
}

NSArray *NSItemBar::representedObjects() const {
  NSMutableArray *objects = NSMutableArray::array();
  for (NSObject *object : *items_) {
    // Items without a represented object are skipped, so positions in the result can differ from
    // positions in the bar: three items of which the second has none give two objects.
    if (NSObject *represented = static_cast<NSBarItem *>(object)->representedObject()) objects->addObject(represented);
  }
  return objects;
}

NSInteger NSItemBar::numberOfItems() const { return NSInteger(items_->count()); }

void NSItemBar::setItems(const NSArray *items) {
  removeAllItems();
  if (!items) return;
  // Runs over a copy, because addItem calls the delegate, which could change the caller's array
  // meanwhile. Nothing is placed until arrangeItems runs.
  for (NSObject *object : *NSArray::arrayWithArray(items)) addItem(static_cast<NSBarItem *>(object));
}

void NSItemBar::addItem(NSBarItem *item) { insertItem(item, numberOfItems()); }

void NSItemBar::insertItem(NSBarItem *item, NSInteger index) {
  // A null item or one already in the bar is ignored without telling the delegate; moveItem
  // therefore has to take its item out of the list first.
  if (!item || items_->containsObject(item)) return;
  if (delegate_) delegate_->itemBarWillAddItemToBar(this, item);
  // The index is brought into the range from 0 to the count: with three items 9 becomes 3 and -2
  // becomes 0.
  items_->insertObjectAtIndex(item, NSUInteger(std::clamp<NSInteger>(index, 0, numberOfItems())));
  item->setItemBar(this);
  if (delegate_) delegate_->itemBarDidAddItemToBar(this, item);
  // During reloadData this notice is held back, while the two calls about the single item are
  // still made.
  if (delegate_ && !reloadingData_) delegate_->itemBarItemsChanged(this);
}

void NSItemBar::removeItem(NSBarItem *item) {
  if (!item || !items_->containsObject(item)) return;
  if (delegate_) delegate_->itemBarWillRemoveItemFromBar(this, item);
  // The list may hold the last reference, and the delegate is still handed the item after it has
  // left. By then its itemBar is already null.
  item->retain();
  item->setItemBar(nullptr);
  items_->removeObjectIdenticalTo(item);
  if (delegate_) delegate_->itemBarDidRemoveItemFromBar(this, item);
  if (delegate_ && !reloadingData_) delegate_->itemBarItemsChanged(this);
  item->release();
}

// An index out of range gives a null item, which removeItem ignores.
void NSItemBar::removeItemAtIndex(NSInteger index) { removeItem(itemAtIndex(index)); }

void NSItemBar::removeAllItems() {
  while (items_->count() > 0) removeItem(ItemAt(items_, 0));
}

NSBarItem *NSItemBar::itemAtIndex(NSInteger index) const {
  if (index < 0 || index >= numberOfItems()) return nullptr;
  return ItemAt(items_, NSUInteger(index));
}

NSInteger NSItemBar::indexOfItem(const NSBarItem *item) const {
  // Compares addresses, not equality, and maps the unsigned "not found" to the signed one callers
  // test for.
  const NSUInteger index = items_->indexOfObjectIdenticalTo(item);
  return index == NSUInteger(NSNotFound) ? NSNotFound : NSInteger(index);
}

// The index counts in the list without the item: in A, B, C, moving A to 2 gives B, C, A. The
// delegate hears of an addition but not of a removal.
void NSItemBar::moveItem(NSBarItem *item, NSInteger index) {
  if (!item || !items_->containsObject(item)) return;
  // The height of 0 makes the next arrangeItems run without waiting for the rest interval and
  // place the item directly instead of sliding it.
  item->invalidate();
  item->retain();
  items_->removeObjectIdenticalTo(item);
  insertItem(item, index);
  item->release();
}

// Replaces the items with those of the data source, which must be set, or std::logic_error is
// thrown. The old items leave without the delegate's removal calls, and null items from the data
// source are skipped.
void NSItemBar::reloadData() {
  if (!dataSource_) throw std::logic_error("NSItemBar has no data source.");
  reloadingData_ = true;
  while (items_->count() > 0) {
    NSBarItem *item = ItemAt(items_, items_->count() - 1);
    // Keeps the item alive between leaving the list and forgetting the bar.
    item->retain();
    items_->removeLastObject();
    item->setItemBar(nullptr);
    item->release();
  }
  const NSInteger count = dataSource_->itemBarItemCount(this);
  for (NSInteger i = 0; i < count; ++i) {
    if (NSBarItem *item = dataSource_->itemBarCreatetem(this, i)) addItem(item);
  }
  arrangeItems();
  reloadingData_ = false;
}

// Places the visible items from left to right and numbers them. Passes that follow each other too
// quickly are put off, so that running animations are not restarted over and over; invalidated
// items override that.
void NSItemBar::arrangeItems() {
  NSRect barFrame = frame();
  if (items_->count() == 0) {
    // An empty bar that follows its content shrinks to no width and keeps its height.
    if (resizeToWidth_) setFrameSize(NSMakeSize(0, barFrame.size.height));
    return;
  }
  const double now = Now();
  // Invalidated items (height 0) are placed now whatever ran before: they
  // would stay invisible until the next arrangement.
  bool invalidated = false;
  for (NSObject *object : *items_) {
    auto *item = static_cast<NSBarItem *>(object);
    invalidated = invalidated || (item->superview() == this && !item->isHidden() && item->frame().size.height == 0);
  }
  if (!invalidated && arrangeTime_ > 0 && now - arrangeTime_ < kRestInterval) {
    // Waits for what is left of the interval: a pass at 10.00 and a call at 10.10 give a delay of
    // 0.15 seconds.
    deferArrangement(kRestInterval - (now - arrangeTime_));
    return;
  }
  // An unanimated pass leaves no time behind, so it does not hold back the next one.
  if (animationDuration_ > 0) arrangeTime_ = now;

  CGFloat x = itemOffset_.x;
  // Half the bar minus half the content: a bar of 400 with items of 300 in all starts at 50,
  // before the offset and the edge inset.
  if (centerHorizontally_) x += bounds().size.width * 0.5 - calculateItemWidth() * 0.5;
  x += edgeInset_;
  if (x < 0) x = 0;
  const CGFloat h = bounds().size.height;
  CGFloat total = 0;
  // Retained for the pass: the delegate or an item may change the list.
  NSArray *items = NSArray::arrayWithArray(items_);
  for (NSUInteger i = 0; i < items->count(); ++i) {
    NSBarItem *item = ItemAt(items, i);
    if (item->isHidden()) continue;
    // Must come before the width is read, since an item may size itself here, as
    // NSImageAndTextBarItem does.
    item->itemWillArrange();
    const CGFloat w = item->frame().size.width;
    const CGFloat y = item->verticalOffset() + itemOffset_.y;
    // Opens the drop gap in front of this item. It stands before the superview check, so the gap
    // also opens at the place of an item that is being dragged. An index equal to the count opens
    // no gap.
    if (NSInteger(i) == dropTrackingIndex_) x += itemMargin_ + dropIndicatorWidth_;
    // An item being dragged has no superview: it takes no room and keeps the index it had.
    if (item->superview() != this) continue;
    const NSRect target = TruncRect(NSMakeRect(x, y, w, h));
    total += w + itemMargin_ * 0.5;
    if (!NSEqualRects(target, item->frame())) {
      // An item of height 0 has no visible place to slide from and gets its frame at once. The bar
      // is the animation's delegate, so animationDidStop follows each such move.
      if (animationDuration_ > 0 && item->frame().size.height > 0) {
        CABasicAnimation *animation = CABasicAnimation::animationWithKeyPath("frame");
        animation->setDelegate(this);
        animation->setDuration(animationDuration_);
        item->setAnimations(NSDictionary::dictionaryWithObjectForKey(animation, NSSTR("frame")));
        item->animator()->setFrame(target);
      } else {
        item->setFrame(target);
      }
    }
    item->setItemIndex(NSInteger(i));
    // With a margin above 0 half of it is added and the step rounded: a width of 30 and a margin
    // of 8 give 34. A negative margin counts in full and makes items overlap: 30 and -4 give 26.
    x += itemMargin_ > 0 ? std::nearbyint(w + itemMargin_ * 0.5) : w + itemMargin_;
  }
  // During a drag the bar keeps its width, so that it does not shrink under the mouse when the
  // dragged item leaves the row.
  if (resizeToWidth_ && !trackingDrag_) {
    setFrameSize(NSMakeSize(std::nearbyint(total) + edgeInset_ * 2, frame().size.height));
    if (delegate_) delegate_->itemBarResized(this);
  }
  if (delegate_) delegate_->itemBarItemsArranged(this);
}

// The skipped changes are not lost: the layout catches up once the running
// moves had their time.
void NSItemBar::deferArrangement(double delay) {
  // One pending pass is enough, as it reads the state of the bar when it fires.
  if (deferredArrangement_) return;
  NSTimer *timer = NSTimer::timerWithTimeIntervalRepeatsBlock(delay, false, [this](NSTimer *) {
    deferredArrangement_->release();
    // Cleared before arranging, because arrangeItems may have to defer again and would otherwise
    // find a timer still pending.
    deferredArrangement_ = nullptr;
    arrangeItems();
  });
  // The common modes let the timer fire during event tracking as well.
  NSRunLoop::mainRunLoop()->addTimerForMode(timer, NSRunLoopCommonModes);
  deferredArrangement_ = static_cast<NSTimer *>(timer->retain());
}

void NSItemBar::arrangeItemsWithDuration(CGFloat duration) {
  if (items_->count() == 0) return;
  const CGFloat old = animationDuration_;
  // Writes the field directly, so the layer setting stays untouched. A pass that gets deferred
  // runs later with the old duration.
  animationDuration_ = duration;
  arrangeItems();
  animationDuration_ = old;
}

// Sums the widths with half a margin per item, the same step arrangeItems takes for a positive
// margin before rounding: items of 40 and 60 with a margin of 8 give 108.
CGFloat NSItemBar::calculateItemWidth() const {
  CGFloat width = 0;
  for (NSObject *object : *items_) {
    auto *item = static_cast<NSBarItem *>(object);
    if (item->superview() == this && !item->isClipped()) width += item->frame().size.width + itemMargin_ * 0.5;
  }
  return width;
}

void NSItemBar::setAnimationDuration(CGFloat duration) {
  animationDuration_ = duration;
  setWantsLayer(duration > 0);
}

void NSItemBar::addSeparatorItem(NSObject *) {
  if (!dataSource_) return;
  // The data source has to accept the separator's identifier first; after a refusal the bar stays
  // as it is, so that both keep the same items.
  if (!dataSource_->itemBarInsertObjectForIdentifier(this, NSSeparatorBarItem::stringValue(), numberOfItems())) return;
  addItem(NSSeparatorBarItem::separatorItem());
  arrangeItems();
}

NSFont *NSItemBar::contextualMenuFont() { return NSFont::systemFontOfSize(11); }

void NSItemBar::popupContextualMenu(NSEvent *event) {
  NSMenu *menu = static_cast<NSMenu *>((new NSMenu(NSString::string()))->autorelease());
  // The delegate may fill the menu, or answer false to keep it from opening.
  if (delegate_ && !delegate_->itemBarWillPopupContextualMenu(this, menu)) return;
  // Divides the delegate's entries from the bar's own one; an empty menu needs no divider.
  if (menu->numberOfItems() > 0) menu->addItem(NSMenuItem::separatorItem());
  menu->addItem(NSMenuItemUtilities::itemWithTitleActionTarget(NSSTR("Add Separator"),
                                                               SEL(&NSItemBar::addSeparatorItem, "addSeparatorItem:"),
                                                               this));
  NSMenu::popUpContextMenu(menu, event, this, contextualMenuFont());
}

void NSItemBar::mouseDown(NSEvent *event) {
  if (NSEventUtilities::isControlKeyDown(event)) popupContextualMenu(event);
  NSView::mouseDown(event);
}

void NSItemBar::rightMouseDown(NSEvent *event) {
  popupContextualMenu(event);
  NSView::rightMouseDown(event);
}

void NSItemBar::frameChanged(NSNotification *) {
  const CGFloat height = frame().size.height;
  // Items always take the bar's height. The loop runs over a copy, and the horizontal places are
  // left to arrangeItems.
  for (NSObject *object : *NSArray::arrayWithArray(items_)) {
    auto *item = static_cast<NSBarItem *>(object);
    NSRect f = item->frame();
    if (f.size.height == height) continue;
    f.size.height = height;
    item->setFrame(f);
  }
  arrangeItems();
}

void NSItemBar::animationDidStop(CAAnimation *, bool finished) {
  // The row has moved while the mouse may have stood still or left, so the gap is checked again.
  // An interrupted move is skipped.
  if (finished) updateDropTrackingOutsideOfEventStream();
}

// Drops ------------------------------------------------------------------

NSDragOperation NSItemBar::dragOperationForPasteboard(NSPasteboard *pasteboard) const {
  return NSPasteboardUtilities::containsType(pasteboard, NSPasteboardTypeBarItem) ? NSDragOperationMove
                                                                                   : NSDragOperationCopy;
}

NSInteger NSItemBar::dropIndexForDrag(NSDraggingInfo *info) const {
  const NSPoint location = convertPointFromView(info->draggingLocation(), nullptr);
  // Starts from the present index, so the gap stays put while the mouse is over no item, for
  // instance over the gap itself.
  NSInteger index = dropTrackingIndex_;
  for (NSUInteger i = 0; i < items_->count(); ++i) {
    NSBarItem *item = ItemAt(items_, i);
    // The dragged item is out of the view tree, and its old frame must not attract the drop.
    if (item->superview() != this) continue;
    const NSRect r = item->boundingFrame();
    // The left half means before the item, the right half after it: for item 2 reaching from 100
    // to 140, 110 gives 2 and 125 gives 3. The frames are widened by the margin and may overlap;
    // the later item then wins.
    if (NSMinX(r) < location.x && location.x < NSMidX(r)) index = NSInteger(i);
    if (NSMidX(r) <= location.x && location.x < NSMaxX(r)) index = NSInteger(i) + 1;
  }
  return index;
}

bool NSItemBar::acceptsDrop(NSDraggingInfo *info, NSBarItem *item) {
  // A null item asks about the bar as a whole. Without a delegate drops are accepted.
  return !delegate_ || delegate_->itemBarAcceptDrop(this, info, item);
}

NSDragOperation NSItemBar::draggingEntered(NSDraggingInfo *info) {
  if (!acceptsDrop(info, nullptr)) return NSDragOperationNone;
  dragTime_ = Now();
  trackingDrag_ = true;
  // Items forward their own entered calls to the bar, so this can run several times in one drag;
  // the running timer is kept.
  if (!dragTimer_) {
    NSTimer *timer =
        NSTimer::timerWithTimeIntervalRepeatsBlock(kRestInterval, true, [this](NSTimer *t) { dragTrackingTimer(t); });
    // In every mode: the drag runs its own loop.
    NSRunLoop::mainRunLoop()->addTimerForMode(timer, NSRunLoopCommonModes);
    dragTimer_ = static_cast<NSTimer *>(timer->retain());
  }
  NSBarItem *dragged = NSBarItem::itemOnPasteboard(info->draggingPasteboard());
  // The gap is as wide as the dragged bar item, or of the default width for other content.
  dropIndicatorWidth_ = dragged ? dragged->frame().size.width : defaultItemWidth();
  return dragOperationForPasteboard(info->draggingPasteboard());
}

NSDragOperation NSItemBar::draggingUpdated(NSDraggingInfo *info) {
  if (!acceptsDrop(info, nullptr)) return NSDragOperationNone;
  const NSInteger index = dropIndexForDrag(info);
  const NSPoint location = convertPointFromView(info->draggingLocation(), nullptr);
  // Each movement restarts the rest time, so the row does not shift while the mouse is travelling
  // across it.
  if (!NSEqualPoints(location, draggingLocation_)) dragTime_ = Now();
  draggingLocation_ = location;
  // The gap moves once the mouse has rested for more than 0.25 seconds: stopped at 5.0, an update
  // at 5.1 does nothing and one at 5.3 moves it. Without animation it follows at once.
  if (Now() - dragTime_ > kRestInterval || animationDuration_ == 0) {
    const bool changed = index != dropTrackingIndex_;
    dropTrackingIndex_ = index;
    if (changed) arrangeItems();
    dragTime_ = Now();
  }
  return dragOperationForPasteboard(info->draggingPasteboard());
}

void NSItemBar::draggingExited(NSDraggingInfo *info) {
  const NSPoint location = convertPointFromView(info->draggingLocation(), nullptr);
  // Moving from the bar onto one of its items also counts as an exit, since items are drop targets
  // themselves. While the mouse is inside the bounds the drag goes on.
  if (NSMouseInRect(location, bounds(), isFlipped())) return;
  // The drag may end elsewhere without telling this bar: nothing of it stays
  // running here (its own items' drags keep their tracking).
  stopDragTimer();
  bool ownItemDragged = false;
  for (NSObject *object : *items_) ownItemDragged = ownItemDragged || static_cast<NSBarItem *>(object)->isDragging();
  if (!ownItemDragged) trackingDrag_ = false;
  dropTrackingIndex_ = kItemBarNoDropIndex;
  arrangeItems();
}

void NSItemBar::dragTrackingTimer(NSTimer *) { updateDropTrackingOutsideOfEventStream(); }

// Closes the gap when the mouse has left the bar without an exit call arriving. The timer and
// finished animations call it, so it asks the window for the mouse position instead of relying on
// an event.
void NSItemBar::updateDropTrackingOutsideOfEventStream() {
  if (dropTrackingIndex_ == kItemBarNoDropIndex || !window()) return;
  const NSPoint location = convertPointFromView(window()->mouseLocationOutsideOfEventStream(), nullptr);
  if (NSMouseInRect(location, bounds(), isFlipped())) return;
  dropTrackingIndex_ = kItemBarNoDropIndex;
  arrangeItems();
}

void NSItemBar::stopDragTimer() {
  if (!dragTimer_) return;
  // Invalidating takes the timer off the run loop; the release then gives back the bar's own
  // reference.
  dragTimer_->invalidate();
  dragTimer_->release();
  dragTimer_ = nullptr;
}

void NSItemBar::draggingEnded(NSDraggingInfo *) {
  stopDragTimer();
  trackingDrag_ = false;
  arrangeItems();
}

// Takes each pasteboard item by the first route that fits: an item of this bar is moved, otherwise
// the delegate may supply an item, otherwise the data source may store the data and create one.
// True when at least one was taken.
bool NSItemBar::performDragOperation(NSDraggingInfo *info) {
  // The delegate's calls could drop the last reference to the bar while it is still working.
  retain();
  // Read once, since the calls below can change the tracked index before all items are handled.
  const NSInteger d = dropTrackingIndex_;
  bool taken = false;
  for (NSObject *object : *info->draggingPasteboard()->pasteboardItems()) {
    auto *pasteboardItem = static_cast<NSPasteboardItem *>(object);
    NSBarItem *dragged = NSBarItem::itemOnPasteboardItem(pasteboardItem);
    if (dragged && dragged->itemBar() == this) {
      if (delegate_) delegate_->itemBarWillMoveItem(this, dragged, d);
      moveItem(dragged, d >= dragged->itemIndex() ? d - 1 : d);
      if (delegate_) delegate_->itemBarDidMoveItem(this, dragged, d);
      taken = true;
      continue;
    }
    if (NSBarItem *added = delegate_ ? delegate_->itemBarAddItemForPasteboardItem(this, pasteboardItem) : nullptr) {
      insertItem(added, d);
      taken = true;
      continue;
    }
    if (!dataSource_) continue;
    // Without an open gap the new object goes to the end.
    const NSInteger index = std::clamp<NSInteger>(d == kItemBarNoDropIndex ? numberOfItems() : d, 0, numberOfItems());
    // The data source first stores the object at the index and is then asked for the item at that
    // same index, so the order of the two calls matters.
    if (!dataSource_->itemBarInsertObjectForPasteboardItem(this, pasteboardItem, index)) continue;
    if (NSBarItem *item = dataSource_->itemBarCreatetem(this, index)) {
      insertItem(item, index);
      taken = true;
    }
  }
  dropTrackingIndex_ = kItemBarNoDropIndex;
  // Forgets the last pass, so that the drop is laid out at once instead of being deferred.
  arrangeTime_ = 0;
  arrangeItems();
  release();
  return taken;
}

// NSBarItem ---------------------------------------------------------------

NSBarItem::NSBarItem(NSRect frame) : NSView(frame) {
  static uint64_t serial = 0;
  // Serials start at 1 and are not handed out twice while the program runs, which is what lets an
  // old token fail to resolve.
  Serials()[this] = ++serial;
  LiveItems()[serial] = this;
  // Items lie on top of the bar and would hide it from drags; they register for the same types and
  // pass the calls on.
  registerDragTypes();
}

// The height of 0 marks the item as not yet placed, which arrangeItems answers by giving it a
// frame without animation.
NSBarItem::NSBarItem(CGFloat width) : NSBarItem(NSMakeRect(0, 0, width, 0)) {}

// The caller owns the result. A null view gives an empty item of no size.
NSBarItem *NSBarItem::createWithView(NSView *view) {
  auto *item = new NSBarItem(view ? view->bounds() : NSZeroRect);
  if (view) {
    // The view fills the item and follows its size, including the height the bar imposes.
    view->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
    item->addSubview(view);
  }
  return item;
}

NSBarItem *NSBarItem::createWithViewController(NSViewController *controller) {
  NSBarItem *item = createWithView(controller ? controller->view() : nullptr);
  item->setViewController(controller);
  return item;
}

NSBarItem::~NSBarItem() {
  NSDragging::unregisterDraggedTypes(this);
  // The serial is looked up through the second map, so that map has to be erased last.
  LiveItems().erase(Serials()[this]);
  Serials().erase(this);
  if (representedObject_) representedObject_->release();
  if (viewController_) viewController_->release();
  if (trackingArea_) trackingArea_->release();
}

void NSBarItem::registerDragTypes() { NSDragging::registerForDraggedTypes(this, this, NSItemBar::dragTypes()); }

void NSBarItem::setItemBar(NSItemBar *bar) {
  // A move the old bar started may outlive it: it must not report to it.
  CAAnimation *move = animationForKey("frame");
  if (itemBar_ && move && move->delegate() == static_cast<CAAnimationDelegate *>(itemBar_)) move->setDelegate(nullptr);
  itemBar_ = bar;
  if (!bar) {
    removeFromSuperview();
    return;
  }
  // The superview may hold the last reference, and the item has to survive being taken out before
  // it is added again.
  retain();
  removeFromSuperview();
  if (bar->animationDuration() > 0) {
    // Made transparent before it is added, so that the fade does not begin with a flash of the
    // full item.
    setAlphaValue(0);
    bar->addSubview(this);
    CABasicAnimation *fade = CABasicAnimation::animationWithKeyPath("alphaValue");
    fade->setDuration(bar->animationDuration());
    setAnimations(NSDictionary::dictionaryWithObjectForKey(fade, NSSTR("alphaValue")));
    animator()->setAlphaValue(1);
  } else {
    bar->addSubview(this);
  }
  release();
}

void NSBarItem::setRepresentedObject(NSObject *object) {
  // The new object is retained before the old one is released, so setting the same object again
  // does not destroy it.
  if (object) object->retain();
  if (representedObject_) representedObject_->release();
  representedObject_ = object;
}

void NSBarItem::setViewController(NSViewController *controller) {
  if (controller) controller->retain();
  if (viewController_) viewController_->release();
  viewController_ = controller;
}

void NSBarItem::setEnabled(bool flag) {
  enabled_ = flag;
  // Reaches the item's direct subviews that are controls; controls nested deeper are not touched.
  for (NSView *sub : subviewList()) {
    if (auto *control = dynamic_cast<NSControl *>(static_cast<CFRuntimeBase *>(sub))) control->setEnabled(flag);
  }
}

void NSBarItem::setWidth(CGFloat width) {
  NSRect f = frame();
  f.size.width = width;
  setFrame(f);
}

void NSBarItem::invalidate() {
  NSRect f = frame();
  // A height of 0 is the mark arrangeItems looks for when it decides whether it may wait.
  f.size.height = 0;
  setFrame(f);
}

NSRect NSBarItem::boundingFrame() const {
  if (!itemBar_) return frame();
  const CGFloat margin = itemBar_->itemMargin();
  // A negative inset widens the frame: with a margin of 8, 100 to 140 becomes 92 to 148. This
  // makes the space between items count as part of them when a drop index is sought.
  return NSInsetRect(frame(), -margin, -margin);
}

void NSBarItem::updateTrackingAreas() {
  const NSUInteger flags = trackingActivityFlags();
  // An item that asks for no tracking activity gets no tracking area.
  if (flags == 0) return;
  if (trackingArea_) {
    removeTrackingArea(trackingArea_);
    trackingArea_->release();
  }
  // The flags are added, not combined bit by bit, so trackingActivityFlags must not already
  // contain NSTrackingMouseEnteredAndExited.
  trackingArea_ = new NSTrackingArea(bounds(), flags + NSTrackingMouseEnteredAndExited, this, nullptr);
  addTrackingArea(trackingArea_);
}

void NSBarItem::mouseDown(NSEvent *event) {
  // Kept in the item's own coordinates for mouseDragged, which measures the distance from here.
  mouseDownLocation_ = NSEventUtilities::locationInView(event, this);
  if (event->clickCount() == 2 && itemBar_ && itemBar_->delegate())
    itemBar_->delegate()->itemBarItemDoubleClicked(itemBar_, this);
}

bool NSBarItem::mouseDraggedShouldArrange(NSEvent *event) {
  // A bar that requires the edit mode rules out dragging here, whatever the command key says.
  if (!itemBar_ || itemBar_->arrangingRequiresEditMode()) return false;
  if (itemBar_->arrangingRequiresCommandKey()) return NSEventUtilities::isCommandKeyDown(event);
  return true;
}

void NSBarItem::mouseDragged(NSEvent *event) {
  const NSPoint location = NSEventUtilities::locationInView(event, this);
  if (!mouseDraggedShouldArrange(event)) return;
  // A drag begins at 3 points in either direction: from a press at (20, 10), (22, 11) is still a
  // click and (23, 10) starts it.
  const bool moved = std::fabs(location.x - mouseDownLocation_.x) >= 3 || std::fabs(location.y - mouseDownLocation_.y) >= 3;
  if (!moved || mouseDownLocation_.x <= 0 || mouseDownLocation_.y <= 0) return;
  NSItemBar *bar = itemBar_;
  if (!bar) return;
  NSPasteboard *pasteboard = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  pasteboard->clearContents();
  addItemsToPasteboard(pasteboard);
  // Set before the drag runs, because the bar's draggingExited asks its items whether one of them
  // is being dragged.
  dragging_ = true;
  setNeedsDisplay(true);
  NSImage *image = bar->delegate() ? bar->delegate()->itemBarImageForDraggingItem(bar, this) : nullptr;
  if (!image) image = NSViewUtilities::viewImage(this, 0.5);
  CGImageRef cgImage = image ? NSImageUtilities::CGImageWithSize(image, frame().size) : nullptr;
  // Removing the item at the end of the drag clears itemBar_, so the bar is held through a local
  // pointer until the call returns.
  bar->retain();
  NSDragging::dragImage(this, cgImage, NSZeroPoint, pasteboard, this, !bar->arrangingAllowsRemoval());
  bar->release();
}

NSData *NSBarItem::pasteboardToken() {
  const uint64_t serial = Serials()[this];
  // The block captures the serial, not the address, so a lookup after the item's end gives null
  // instead of a dangling pointer.
  return NSPasteboardObjectTokens::tokenForObject(this, [serial]() -> void * {
    auto found = LiveItems().find(serial);
    return found == LiveItems().end() ? nullptr : found->second;
  });
}

NSBarItem *NSBarItem::itemForToken(const NSData *token) {
  return token ? static_cast<NSBarItem *>(NSPasteboardObjectTokens::objectForToken(token)) : nullptr;
}

NSBarItem *NSBarItem::itemOnPasteboardItem(const NSPasteboardItem *item) {
  // A token stands for an object in this process's memory and means nothing when another process
  // wrote it.
  if (!item || !item->isWrittenByThisProcess()) return nullptr;
  return itemForToken(item->dataForType(NSPasteboardTypeBarItem));
}

NSBarItem *NSBarItem::itemOnPasteboard(const NSPasteboard *board) {
  if (!board) return nullptr;
  for (NSObject *object : *board->pasteboardItems()) {
    if (NSBarItem *item = itemOnPasteboardItem(static_cast<NSPasteboardItem *>(object))) return item;
  }
  return nullptr;
}

void NSBarItem::addItemsToPasteboard(NSPasteboard *pasteboard) {
  // The type is declared before its data is set; the delegate can then add further representations
  // with the item's index.
  pasteboard->addTypesOwner(NSArray::arrayWithObject(NSPasteboardTypeBarItem), itemBar_);
  pasteboard->setDataForType(pasteboardToken(), NSPasteboardTypeBarItem);
  if (itemBar_ && itemBar_->delegate())
    itemBar_->delegate()->itemBarAddDataForItem(itemBar_, this, itemIndex_, pasteboard);
}

NSDragOperation NSBarItem::draggingSourceOperationMaskForLocal(bool) { return NSDragOperationEvery; }

void NSBarItem::draggedImageBeganAt(NSPoint point) {
  NSItemBar *bar = itemBar_;
  if (!bar) return;
  // The item leaves the view tree but not the bar's list, which makes arrangeItems close up the
  // row around it.
  removeFromSuperview();
  // Set before arranging, or a bar that follows its content would already shrink in this pass.
  bar->setTrackingDrag(true);
  bar->arrangeItems();
  if (bar->delegate()) bar->delegate()->itemBarDraggingItemWillBeginAtPoint(bar, this, point);
}

void NSBarItem::draggedImageMovedTo(NSPoint point) {
  NSItemBar *bar = itemBar_;
  if (!bar) return;
  // A delegate that answers true has dealt with the movement, cursor included.
  if (bar->delegate() && bar->delegate()->itemBarDraggingItemMovedToPoint(bar, this, point)) return;
  const NSRect inBar = NSViewUtilities::convertRectFromScreen(bar, NSMakeRect(point.x, point.y, 1, 1));
  const bool outside = !NSContainsRect(bar->bounds(), inBar);
  (outside && bar->arrangingAllowsRemoval() ? NSCursor::disappearingItemCursor() : NSCursor::arrowCursor())->set();
}

void NSBarItem::draggedImageEndedAt(NSPoint point, NSDragOperation operation) {
  NSCursor::arrowCursor()->set();
  draggingSessionEndedAtPoint(point, operation);
}

// Settles the item after the drag. A drop on its own bar has already put it back through moveItem,
// so its superview is the bar again and none of the branches for a foreign destination applies.
void NSBarItem::draggingSessionEndedAtPoint(NSPoint point, NSDragOperation operation) {
  dragging_ = false;
  setNeedsDisplay(true);
  NSItemBar *bar = itemBar_;
  if (!bar) return;
  // Removal below can give up the last reference to the item, and the delegate's to the bar; both
  // are needed to the end.
  bar->retain();
  retain();
  // Cleared before the arrangements below, so that the bar may resize again.
  bar->setTrackingDrag(false);
  if (bar->delegate() && bar->delegate()->itemBarDraggingItemEndedAtPoint(bar, this, point, operation)) {
    // the delegate took over
  } else if (operation == NSDragOperationNone) {
    // Escape cancels: the item comes back, as when removal is not allowed.
    if (bar->arrangingAllowsRemoval() && !NSDragging::dragWasCancelled()) {
      NSShowAnimationEffect(NSAnimationEffectPoof, point, NSZeroSize);
      bar->removeItem(this);
    } else {
      bar->addSubview(this);
    }
    bar->arrangeItems();
  } else if (operation == NSDragOperationDelete && bar->arrangingAllowsRemoval()) {
    // The destination asked for deletion. If the bar does not allow removal, the next branch puts
    // the item back instead.
    bar->removeItem(this);
    bar->arrangeItems();
  } else if (superview() != bar && bar->indexOfItem(this) != NSNotFound) {
    // Taken by another destination: a move takes it out of this bar (when the
    // bar lets items go), anything else leaves it where it was.
    if ((operation & NSDragOperationMove) && bar->arrangingAllowsRemoval()) {
      bar->removeItem(this);
    } else {
      bar->addSubview(this);
    }
    bar->arrangeItems();
  }
  release();
  bar->release();
}

NSDragOperation NSBarItem::draggingEntered(NSDraggingInfo *info) {
  if (!itemBar_) return NSDragOperationNone;
  // The delegate is asked about this item first; the bar then asks once more for itself, and both
  // answers must be yes.
  if (itemBar_->delegate() && !itemBar_->delegate()->itemBarAcceptDrop(itemBar_, info, this)) return NSDragOperationNone;
  return itemBar_->draggingEntered(info);
}

NSDragOperation NSBarItem::draggingUpdated(NSDraggingInfo *info) {
  if (!itemBar_) return NSDragOperationNone;
  if (itemBar_->delegate() && !itemBar_->delegate()->itemBarAcceptDrop(itemBar_, info, this)) return NSDragOperationNone;
  return itemBar_->draggingUpdated(info);
}

void NSBarItem::draggingExited(NSDraggingInfo *info) {
  if (itemBar_) itemBar_->draggingExited(info);
}

void NSBarItem::draggingEnded(NSDraggingInfo *info) {
  if (itemBar_) itemBar_->draggingEnded(info);
}

bool NSBarItem::performDragOperation(NSDraggingInfo *info) { return itemBar_ && itemBar_->performDragOperation(info); }

// NSImageAndTextBarItem ----------------------------------------------------

NSImageAndTextBarItem::NSImageAndTextBarItem(NSRect frame) : NSBarItem(frame) { setDefaults(); }

NSImageAndTextBarItem::NSImageAndTextBarItem(CGFloat width) : NSBarItem(width) { setDefaults(); }

NSImageAndTextBarItem::NSImageAndTextBarItem(NSString *text, NSImage *image, CGFloat width) : NSBarItem(width) {
  setDefaults();
  // Replaces the 92 set by the defaults. A width of 0 is meaningful: adjustWidth then measures the
  // content.
  preferredWidth_ = width;
  if (text) setText(text);
  if (image) setImage(image);
  setTextFont(NSFont::systemFontOfSize(12));
  setTextColor(NSColor::blackColor());
  // Mode 0 shows image and text, 1 the image, 2 the text. With neither given the mode is 1.
  displayMode_ = text && image ? 0 : text ? 2 : 1;
}

NSImageAndTextBarItem::NSImageAndTextBarItem(NSString *text, NSFont *font, NSColor *color)
    : NSImageAndTextBarItem(text, static_cast<NSImage *>(nullptr), CGFloat(0)) {
  setTextFont(font);
  setTextColor(color);
}

NSImageAndTextBarItem::NSImageAndTextBarItem(NSString *text, NSImage *image, NSFont *font, NSColor *color)
    : NSImageAndTextBarItem(text, image, CGFloat(0)) {
  setTextFont(font);
  setTextColor(color);
}

NSImageAndTextBarItem::NSImageAndTextBarItem(NSImage *image)
    : NSImageAndTextBarItem(static_cast<NSString *>(nullptr), image, CGFloat(0)) {}

NSImageAndTextBarItem::~NSImageAndTextBarItem() {
  if (text_) text_->release();
  if (image_) image_->release();
  if (textFont_) textFont_->release();
  if (textColor_) textColor_->release();
}

// The designated initialiser's defaults; an item made with a width keeps the
// preferred width of 92.
void NSImageAndTextBarItem::setDefaults() {
  imageAndTextMargin_ = 4;
  if (preferredWidth_ == 0) preferredWidth_ = 92;
  maximumTextWidth_ = 128;
  truncation_ = 0;
  displayMode_ = 0;
}

namespace {

template <class T>
void Keep(T *&slot, T *value) {
  // Retains before releasing, so that storing the value already held does not destroy it. Null
  // empties the slot.
  if (value) value->retain();
  if (slot) slot->release();
  slot = value;
}

}  // namespace

// These setters neither redraw nor resize; the new width is taken at the next arrangement through
// itemWillArrange.
void NSImageAndTextBarItem::setText(NSString *text) { Keep(text_, text); }
void NSImageAndTextBarItem::setImage(NSImage *image) { Keep(image_, image); }
void NSImageAndTextBarItem::setTextFont(NSFont *font) { Keep(textFont_, font); }
void NSImageAndTextBarItem::setTextColor(NSColor *color) { Keep(textColor_, color); }

NSFont *NSImageAndTextBarItem::textFont() const { return textFont_ ? textFont_ : NSFont::systemFontOfSize(12); }

NSColor *NSImageAndTextBarItem::textColor() const { return textColor_ ? textColor_ : NSColor::blackColor(); }

void NSImageAndTextBarItem::setMaximumTextWidth(NSInteger width) {
  if (width == maximumTextWidth_) return;
  maximumTextWidth_ = width;
  // Changes this item's own frame only; its neighbours move at the bar's next arrangement.
  adjustWidth();
}

void NSImageAndTextBarItem::setDisplayMode(NSInteger mode) {
  displayMode_ = mode;
  if (superview()) setNeedsDisplay(true);
}

NSDictionary *NSImageAndTextBarItem::textAttributes() const {
  return NSDictionary::dictionaryWithObjectsAndKeys(
      {textColor(), NSForegroundColorAttributeName, textFont(), NSFontAttributeName,
       NSParagraphStyleUtilities::paragraphWithAlignment(NSTextAlignmentLeft), NSParagraphStyleAttributeName});
}

NSSize NSImageAndTextBarItem::imageSize() const { return image_ ? image_->size() : NSZeroSize; }

NSRect NSImageAndTextBarItem::contentFrame() const { return bounds(); }

NSRect NSImageAndTextBarItem::imageFrame() const {
  const NSRect content = contentFrame();
  const NSSize size = imageSize();
  // At the left edge, centred vertically: an image 16 high in an item 24 high starts at 12 - 8 =
  // 4.
  return TruncRect(NSMakeRect(NSMinX(content), NSMidY(content) - size.height * 0.5, size.width, size.height));
}

NSRect NSImageAndTextBarItem::textFrame() const {
  const NSRect content = contentFrame();
  CGFloat x = NSMinX(content), width = content.size.width;
  // Beside an image the text gets what is left: an item of 100 with an image of 16 and a margin of
  // 4 gives text at 20 with a width of 80. In the other modes it gets the full width.
  if (displayMode_ == 0) {
    const NSRect image = imageFrame();
    x = NSMaxX(image) + imageAndTextMargin_;
    width = content.size.width - (image.size.width + imageAndTextMargin_);
  }
  const CGFloat height = text_ ? NSStringDrawing::sizeWithAttributes(text_, textAttributes()).height : 0;
  return TruncRect(NSMakeRect(x, NSMidY(content) - height * 0.5, width, height));
}

NSSize NSImageAndTextBarItem::textSize() const {
  if (!text_) return NSMakeSize(2, 0);
  NSDictionary *attributes = textAttributes();
  const NSString *title = text_;
  if (maximumTextWidth_ > 0)
    title = NSStringUtilities::stringByTruncating(text_, attributes, CGFloat(maximumTextWidth_), int(truncation_));
  NSSize size = NSStringDrawing::sizeWithAttributes(title ? title : text_, attributes);
  size.width += 2;
  return size;
}

// The preferred width wins unless it is 0 or only the image shows. Otherwise the parts are added:
// an image of 16, a margin of 4 and a text of 40 plus 2 give 62. An unknown mode leaves the frame
// alone.
void NSImageAndTextBarItem::adjustWidth() {
  CGFloat width;
  switch (displayMode_) {
    case 1: width = imageFrame().size.width; break;
    case 2: width = preferredWidth_ != 0 ? preferredWidth_ : textSize().width; break;
    case 0:
      width = preferredWidth_ != 0 ? preferredWidth_ : imageFrame().size.width + imageAndTextMargin_ + textSize().width;
      break;
    default: return;
  }
  NSRect f = frame();
  f.size.width = width;
  setFrame(TruncRect(f));
}

void NSImageAndTextBarItem::itemWillArrange() {
  NSBarItem::itemWillArrange();
  // arrangeItems reads the width right after this call, so changes of text, font or image since
  // the last pass count here.
  adjustWidth();
}

void NSImageAndTextBarItem::drawRect(NSRect) {
  if (text_ && displayMode_ != 1) {
    // Without a maximum the text is shortened to the room it has in the item.
    const CGFloat limit = maximumTextWidth_ > 0 ? CGFloat(maximumTextWidth_) : textFrame().size.width;
    NSString *title = NSStringUtilities::stringByTruncating(text_, textAttributes(), limit, int(truncation_));
    drawTitle(title ? title : text_);
  }
  if (image_ && displayMode_ != 2) drawImage();
}

void NSImageAndTextBarItem::drawTitle(NSString *title) {
  NSStringDrawing::drawInRectWithAttributes(title, textFrame(), textAttributes());
}

void NSImageAndTextBarItem::drawImage() {
  // An empty source rect stands for the whole image.
  image_->drawInRect(imageFrame(), NSZeroRect, NSCompositingOperationSourceOver, 1);
}

// Separators and spaces ------------------------------------------------------

NSSeparatorBarItem *NSSeparatorBarItem::separatorItem() {
  auto *item = new NSSeparatorBarItem(CGFloat(1));
  // The represented object is the same identifier the bar offers to its data source for a
  // separator, so the item can be recognised in representedObjects.
  item->setRepresentedObject(stringValue());
  return static_cast<NSSeparatorBarItem *>(item->autorelease());
}

NSString *NSSeparatorBarItem::stringValue() { return NSSTR("---"); }

// A one-point line that fades out towards both ends.
void NSSeparatorBarItem::drawRect(NSRect) {
  CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
  const NSRect b = bounds();
  const ATSURGBAlphaColor clear{0, 0, 0, 0}, black{0, 0, 0, 1};
  const CGFloat half = b.size.height * 0.5;
  CGUtilities::CGContextFillRectWithGradient(context, false, clear, black, NSMakeRect(NSMinX(b), NSMinY(b), b.size.width, half));
  // The lower part takes the height minus the upper half, so the two gradients meet at full black
  // and cover the whole height.
  CGUtilities::CGContextFillRectWithGradient(context, false, black, clear,
                                NSMakeRect(NSMinX(b), NSMinY(b) + half, b.size.width, b.size.height - half));
}

NSSpaceBarItem *NSSpaceBarItem::spaceItemOfWidth(CGFloat width) {
  auto *item = new NSSpaceBarItem(width);
  // Spaces carry their own identifier, which sets them apart from separators; the width is not
  // part of it.
  item->setRepresentedObject(stringValue());
  return static_cast<NSSpaceBarItem *>(item->autorelease());
}

NSSpaceBarItem *NSSpaceBarItem::spaceItem() { return spaceItemOfWidth(4); }

NSString *NSSpaceBarItem::stringValue() { return NSSTR("|%|"); }
