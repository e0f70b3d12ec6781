// The grid's input: selection and arrow keys, mouse routing to cells, the
// rubber band, dragging a cell, hover and hover scrolling.

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSTimer.h>

#include <cmath>

#include "CGUtilities.h"
#include "CocoaViewUtilities.h"
#include "NSContextualLabelView.h"
#include "TDragSelectionWindowController.h"
#include "UGridView.h"

using namespace CGUtilities;
using NSEventUtilities::isCommandKeyDown;
using NSEventUtilities::isControlKeyDown;
using NSEventUtilities::isShiftKeyDown;

// ---- Selection -------------------------------------------------------------------

void TGridView::addSelection(TGridCell *cell) {
  // A null cell is ignored. Others go to the end of the selection, so its last value is the one
  // added latest, which is where keyDown starts its walk. The cell is told after it has joined.
  if (!cell) return;
  selection_->AppendValue(cell);
  cell->SetNeedsDisplay();
  cell->SelectionChanged();
}

void TGridView::clearSelection() {
  if (!selection_ || selection_->Count() == 0) return;
  // The selection is emptied before any cell is told, so a cell that looks at it from
  // SelectionChanged finds it already empty. The copy is what the loop walks, and it has to be
  // released here.
  TObjectArray *former = TArray::MakeWithArray<TObjectArray>(selection_->CFType());
  selection_->RemoveAllValues();
  for (void *value : *former) {
    auto *cell = static_cast<TGridCell *>(value);
    cell->SelectionChanged();
    cell->SetNeedsDisplay();
  }
  former->Release();
}

void TGridView::selectCellAtIndex(CFIndex position) {
  // A position without a cell leaves the present selection as it was.
  if (TGridCell *cell = cellAtPosition(position)) {
    clearSelection();
    addSelection(cell);
  }
}

int64_t TGridView::selectionCellIndex() const {
  if (selection_->Count() != 1) return -1;
  return static_cast<TGridCell *>(selection_->GetFirstValue())->GetIndex();
}

void TGridView::setStyleForAppearance(int32_t appearance) {
  switch (appearance) {
    case 0:
      setTextColor(NSColor::colorWithCalibratedWhiteAlpha(0.2, 1));
      setContextualLabelClass(TPopoverContextualLabelView::labelWithStringFontFrameParent);
      break;
    case 1:
      setTextColor(NSColor::whiteColor());
      setContextualLabelClass(TPopoverDarkContextualLabelView::labelWithStringFontFrameParent);
      break;
    default:
      return;
  }
  // Both appearances share the black selected text; an unknown value has returned above, before
  // changing any colour.
  setSelectedTextColor(NSColor::blackColor());
}

// ---- Keys ------------------------------------------------------------------------

void TGridView::keyDown(NSEvent *event) {
  // The selected cells see the key first; a copy, since a cell may change
  // the selection.
  TObjectArray *selected = TArray::MakeWithArray<TObjectArray>(selection_->CFType());
  bool handled = false;
  // The first cell that takes the key ends the round; the cells after it never see it.
  for (void *value : *selected)
    if (static_cast<TGridCell *>(value)->KeyDown(event)) {
      handled = true;
      break;
    }
  selected->Release();
  // Without a selection (a grid that selects nothing, as a stack's viewer)
  // the cell under the pointer sees it.
  if (!handled && selection_->Count() == 0 && window()) {
    // The pointer's place is asked of the window now, in window coordinates, and converted to the
    // grid's.
    const NSPoint point = convertPointFromView(window()->mouseLocationOutsideOfEventStream(), nullptr);
    if (TGridCell *cell = findCellAtPoint(point)) {
      // Retained across the call, since taking the key may lead the cell to be removed from the
      // grid.
      cell->Retain();
      handled = cell->KeyDown(event);
      cell->Release();
    }
  }
  // A grid whose clicks press cells (mode 0: the folder, stack and smart
  // folder viewers) still walks one cell at a time with the arrows, so that
  // the keys its cells take (Return opens the selected one) reach them
  // without the pointer.
  if (handled || cellCount() == 0) return;

  const uint16_t key = NSEventUtilities::keyUnicode(event);
  // The four arrow keys have consecutive codes, up, down, left, right, so one range check lets
  // just them through.
  if (key < NSUpArrowFunctionKey || key > NSRightArrowFunctionKey) return;
  int64_t index;
  // The walk goes on from the cell selected last. With nothing selected, the start is set so that
  // one step lands well: right goes from -1 to 0, left from 1 to 0, and up from 0 to below zero,
  // which wraps to the last cell.
  if (TGridCell *last = static_cast<TGridCell *>(selection_->GetLastValue()))
    index = last->GetIndex();
  else
    index = key == NSRightArrowFunctionKey ? -1 : key == NSLeftArrowFunctionKey ? 1 : 0;
  // Up and down move by a full row's worth of indexes.
  int64_t step;
  switch (key) {
    case NSLeftArrowFunctionKey: step = -1; break;
    case NSRightArrowFunctionKey: step = 1; break;
    case NSUpArrowFunctionKey: step = -tableColumns_; break;
    default: step = tableColumns_; break;
  }
  // A cell that takes no selection (a section's header) is passed over, in
  // the same direction.
  const int64_t lastPosition = cellCount() - 1;
  TGridCell *cell = nullptr;
  // At most one try per cell, so the loop ends even when no cell takes a selection or the step is
  // 0.
  for (int64_t tried = 0; tried <= lastPosition && !cell; ++tried) {
    index += step;
    // Leaving one end enters at the other, without keeping the column. With 10 cells in 4 columns,
    // down from index 8 gives 12, past 9, so it goes to 0; should 0 be a header, the next try is
    // 4.
    if (index < 0)
      index = lastPosition;
    else if (index > lastPosition)
      index = 0;
    cell = findCellAtIndex(index);
    if (cell && !cell->AllowSelection()) cell = nullptr;
  }
  if (!cell) return;
  // Only the Command key in mode 2 adds to the selection; otherwise the arrow moves it.
  if (!(isCommandKeyDown(event) && selectionMode == 2)) clearSelection();
  addSelection(cell);
  if (!cell->IsVisible()) scrollToVisible(cell);
}

// ---- Mouse -----------------------------------------------------------------------

void TGridView::mouseDown(NSEvent *event) {
  // Kept for mouseDragged, which measures from here whether the pointer has gone far enough to
  // drag a cell.
  mouseDownLocation = NSEventUtilities::locationInView(event, this);
  TGridCell *cell = findCellAtPoint(mouseDownLocation);
  // A control-click the cell declines goes on as an ordinary press.
  if (cell && isControlKeyDown(event) && cell->ContextualClick(event)) return;
  // A cell that takes the press ends it here: no selection, no rubber band and no new hit cell.
  if (cell && cell->MouseDown(event)) return;
  if (selectionMode == 1) {
    if (cell && cell->AllowSelection()) {
      clearSelection();
      addSelection(cell);
    }
  } else if (selectionMode == 2) {
    // The press itself selects nothing in this mode; it starts the rubber band, and mouseDragged
    // selects what the band meets.
    if (!isCommandKeyDown(event)) clearSelection();
    if (TDragSelectionWindowController *band = TDragSelectionWindowController::startDrag(event)) {
      // One level above the grid's window, so that the band is not hidden behind it.
      if (window() && band->window()) band->window()->setLevel(window()->level() + 1);
      NSNotificationCenter::defaultCenter()->removeObserver(band);
    }
    return;
  } else {
    // Both the former and the new hit cell are redrawn, since being pressed may change how each
    // looks.
    if (hitCell) hitCell->SetNeedsDisplay();
    hitCell = cell;
    if (hitCell) hitCell->SetNeedsDisplay();
  }
  // Clearing the hit cell keeps the second release from counting as another click. When the cell
  // leaves the mouse events to the grid, a double click gives Clicked on the first release and
  // DoubleClicked on the second press.
  if (event->clickCount() == 2 && hitCell) {
    hitCell->DoubleClicked();
    clearHitCell();
  }
}

void TGridView::mouseUp(NSEvent *event) {
  if (TGridCell *cell = hitCell) {
    // Clicked may do away with the cell, and hitCell does not retain it, so it is held until the
    // press has been cleared.
    cell->Retain();
    // Clicked comes only when the cell does not take the release itself.
    if (!cell->MouseUp(event)) cell->Clicked();
    clearHitCell();
    cell->Release();
  }
  // Asked apart from the hit cell, because a press that starts the band sets none.
  if (TDragSelectionWindowController::isTracking()) {
    if (TDragSelectionWindowController *band = TDragSelectionWindowController::sharedDragController()) {
      band->endDrag();
      band->autorelease();
    }
  }
}

void TGridView::clearHitCell() {
  // The hover is forgotten too, so the next mouse move over a cell enters it afresh.
  hoverCell = nullptr;
  if (TGridCell *cell = hitCell) {
    // Set to null before the redraw is asked for, so that the cell is no longer the hit cell when
    // it marks itself dirty.
    hitCell = nullptr;
    cell->SetNeedsDisplay();
  }
}

void TGridView::mouseDragged(NSEvent *event) {
  if (TDragSelectionWindowController::isTracking()) {
    TDragSelectionWindowController *band = TDragSelectionWindowController::sharedDragController();
    if (!band) return;
    const CGRect rect = band->trackDrag(event, this);
    // The selection is built anew on each drag event, so cells the band has drawn back from drop
    // out. Command or Shift keeps what was selected.
    if (!isCommandKeyDown(event) && !isShiftKeyDown(event)) clearSelection();
    if (source_) {
      // With a cell source, a cell the band reaches may not be made yet; cellForPlace makes it,
      // and a place that stays empty is skipped.
      for (CFIndex place : placesInRect(rect))
        if (TGridCell *cell = cellForPlace(place)) addSelection(cell);
    } else if (cells) {
      for (void *value : *cells)
        if (CGRectIntersectsRect(static_cast<TGridCell *>(value)->GetFrame(), rect))
          addSelection(static_cast<TGridCell *>(value));
    }
    return;
  }
  if (!hitCell) {
    NSView::mouseDragged(event);
    return;
  }
  // Small movements of a press stay a click: the hit cell is kept, and mouseUp still reports it.
  if (DragOriginCanStartDrag(mouseDownLocation, NSEventUtilities::locationInView(event, this)) &&
      hitCell->AllowDragging())
    beginDragOfHitCell(event);
}

void TGridView::beginDragOfHitCell(NSEvent *event) {
  (void)event;
  TGridCell *cell = hitCell;
  // The grid does not retain its hit cell, and the cell is still needed after the calls below.
  cell->Retain();
  const CGRect frame = cell->GetFrame();
  // The cell's drag image at half its opacity; a drag without an image
  // still goes ahead.
  CGImageRef image = nullptr;
  CGCompositingContext compositing;
  if (CGContextBeginCompositing(frame.size, kCGCompositingOptionCocoaContext, compositing)) {
    cell->DrawDragImage(compositing.context);
    if (CGImageRef drawn = CGContextEndCompositing(compositing)) {
      // The drawn image is painted once more into a second bitmap, because the alpha has to apply
      // to the finished picture and not to each overlapping stroke of the cell.
      if (CGContextRef faded = CGBitmapContextCreate(compositing.size)) {
        CGContextSetAlpha(faded, 0.5);
        CGContextDrawImage(faded, compositing.bounds, drawn);
        image = CGBitmapContextCreateImage(faded);
        CGContextRelease(faded);
      }
      CGImageRelease(drawn);
    }
  }
  NSPasteboard *pasteboard = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  // Emptied first, so that nothing from an earlier drag is offered along with this cell.
  pasteboard->clearContents();
  cell->DragPasteboard(pasteboard);
  // The grid is flipped, so the cell's lower-left corner has the larger y: a frame at (100, 200)
  // that is 64 high gives (100, 264).
  const NSPoint at = NSMakePoint(CGRectGetMinX(frame), CGRectGetMinY(frame) + frame.size.height);
  cell->WillDrag();
  NSDragging::dragImage(this, image, at, pasteboard, this, true);
  if (image) CGImageRelease(image);
  // With the hit cell gone, a release that comes after the drag does not click the cell.
  clearHitCell();
  cell->Release();
}

void TGridView::rightMouseDown(NSEvent *event) {
  if (TGridCell *cell = findCellAtPoint(NSEventUtilities::locationInView(event, this))) cell->ContextualClick(event);
}

// ---- Hover -----------------------------------------------------------------------

void TGridView::trackHoverCell(NSEvent *event) {
  // No cell is hovered while the grid scrolls under the pointer.
  if (scrollTimer) {
    hoverCell = nullptr;
    return;
  }
  if (!cells) return;
  NSPoint point = NSEventUtilities::locationInView(event, this);
  point = NSMakePoint(std::trunc(point.x), std::trunc(point.y));
  TGridCell *cell = findCellAtPoint(point);
  if (cell) cell->MouseMoved(event);
  // Leaving and entering take separate events. Going straight from cell A to cell B, the first
  // move ends A's hover, and the next one enters B; B gets MouseMoved both times.
  if (hoverCell && hoverCell != cell) {
    TGridCell *old = hoverCell;
    old->MouseExited(event);
    old->SetNeedsDisplay();
    hoverCell = nullptr;
  } else if (!hoverCell && cell) {
    hoverCell = cell;
    cell->MouseEntered(event);
    cell->SetNeedsDisplay();
  }
}

void TGridView::mouseMoved(NSEvent *event) {
  // Locations are relative to the event's own window, so a move from another window would point at
  // the wrong cell.
  if (event->window() != window()) return;
  if (hoverScroll()) {
    const NSPoint point = NSEventUtilities::locationInView(event, this);
    if (CGRectContainsPoint(scrollUpFrame, point)) {
      // Moves inside the strip keep coming; the timer already running is left alone.
      if (!scrollTimer) startScrollTimer(&TGridView::scrollViewUp);
      return;
    }
    if (CGRectContainsPoint(scrollDownFrame, point)) {
      if (!scrollTimer) startScrollTimer(&TGridView::scrollViewDown);
      return;
    }
    // Stopped before the hover is tracked, since trackHoverCell finds no cell while a scroll timer
    // exists.
    stopScrollTimer();
  }
  trackHoverCell(event);
}

void TGridView::mouseExited(NSEvent *event) {
  if (TGridCell *cell = hoverCell) {
    cell->MouseExited(event);
    cell->SetNeedsDisplay();
    hoverCell = nullptr;
  }
  // Without this the grid would go on scrolling after the pointer has left.
  stopScrollTimer();
}

// ---- Scrolling -------------------------------------------------------------------

void TGridView::startScrollTimer(void (TGridView::*action)(NSTimer *)) {
  // Repeats about 33 times a second until stopScrollTimer. Callers first check that no timer runs,
  // since a second would overwrite the only pointer through which the first can be stopped.
  scrollTimer = NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(0.03, this, action, nullptr,
                                                                                     true);
  scrollTimer->retain();
}

void TGridView::stopScrollTimer() {
  if (!scrollTimer) return;
  // Invalidating takes the timer off the run loop, and the release balances the retain at its
  // start. The null pointer then tells the hover code that scrolling is over.
  scrollTimer->invalidate();
  scrollTimer->release();
  scrollTimer = nullptr;
}

bool TGridView::hoverScroll() const {
  NSScrollView *scrollView = enclosingScrollView();
  // Hover scrolling stands in for scrollers, so either one turns it off.
  return scrollView && !scrollView->hasVerticalScroller() && !scrollView->hasHorizontalScroller();
}

void TGridView::updateScrollRegions() {
  if (!hoverScroll()) return;
  NSScrollView *scrollView = enclosingScrollView();
  const CGRect frame = convertRectFromView(scrollView->frame(), scrollView);
  scrollUpFrame = frame;
  // Strips 10 points high at the top and bottom of the scroll view, in the grid's coordinates. For
  // a view 200 high whose top is at y 300, they start at 300 and 490.
  scrollUpFrame.size.height = 10;
  scrollDownFrame = scrollUpFrame;
  scrollDownFrame.origin.y += scrollView->frame().size.height - 10;
  setNeedsDisplayInRect(scrollUpFrame);
  setNeedsDisplayInRect(scrollDownFrame);
}

void TGridView::scrollViewUp(NSTimer *timer) {
  (void)timer;
  NSScrollView *scrollView = enclosingScrollView();
  NSClipView *clip = enclosingClipView();
  if (!scrollView || !clip) return;
  const CGRect visible = clip->documentVisibleRect();
  // Never above the top: from y 5, a line scroll of 20 ends at 0.
  clip->scrollToPoint(NSMakePoint(visible.origin.x, std::max<CGFloat>(0, visible.origin.y - scrollView->lineScroll())));
}

void TGridView::scrollViewDown(NSTimer *timer) {
  (void)timer;
  NSScrollView *scrollView = enclosingScrollView();
  NSClipView *clip = enclosingClipView();
  if (!scrollView || !clip) return;
  const CGRect visible = clip->documentVisibleRect();
  // The furthest the content can go: a grid 1000 high with 300 showing stops at 700, so from 690 a
  // line scroll of 20 moves only 10.
  const CGFloat limit = frame().size.height - visible.size.height;
  clip->scrollToPoint(
      NSMakePoint(visible.origin.x, std::min<CGFloat>(limit, visible.origin.y + scrollView->lineScroll())));
}

void TGridView::scrollToVisible(TGridCell *cell) {
  NSScrollView *scrollView = enclosingScrollView();
  if (!scrollView || !cell) return;
  const CGRect frame = cell->GetFrame();
  // Brings the cell's origin to the corner of the view, along the axes that have a scroller; the
  // other axis goes to 0. With only a vertical scroller, a cell at (140, 600) scrolls to (0, 600).
  scrollView->contentView()->scrollToPoint(NSMakePoint(scrollView->hasHorizontalScroller() ? frame.origin.x : 0,
                                                       scrollView->hasVerticalScroller() ? frame.origin.y : 0));
  // Scrolling the clip view directly does not move the scrollers; this brings them in line.
  scrollView->reflectScrolledClipView(scrollView->contentView());
}

void TGridView::updateTrackingAreas() {
  // The former area has to go first, or the grid would get events for both.
  if (trackingArea) {
    removeTrackingArea(trackingArea);
    trackingArea->release();
    trackingArea = nullptr;
  }
  NSClipView *clip = enclosingClipView();
  // Inside a scroll view only the part that shows is tracked. The clip view's bounds move with
  // scrolling, so the area has to be made again when they change.
  const NSRect rect = clip ? clip->bounds() : bounds();
  trackingArea = new NSTrackingArea(
      rect, NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved | NSTrackingActiveAlways, this, nullptr);
  addTrackingArea(trackingArea);
}

// ---- Drag source -----------------------------------------------------------------

NSDragOperation TGridView::draggingSourceOperationMaskForLocal(bool local) {
  (void)local;
  // Every operation is allowed, within the program and outside it; the choice is left to the
  // destination.
  return NSDragOperationEvery;
}

void TGridView::draggedImageEndedAt(NSPoint point, NSDragOperation operation) {
  (void)point;
  if (delegate_) delegate_->gridViewDraggingSessionEndedOperation(this, operation);
}
