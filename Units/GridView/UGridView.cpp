/*
 * Keeps, lays out and draws a grid of cells inside a scroll view. The cells come either from an
 * array the grid holds or, when a source is set, from numbered places whose cells are made as they
 * come into sight; many methods branch on source_ first. Changing the cells cancels delayed work,
 * and the additions then start a timed redraw; frames and indexes are given out by the arranging
 * methods. Drawing, scrolling and the timer share each cell's needsDisplay flag: whatever could
 * not be drawn keeps it set and is picked up by a later scroll or tick.
 */
#include "UGridView.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>

#include <climits>
#include <cmath>

#include "CGUtilities.h"
#include "CocoaViewUtilities.h"
#include "NSContextualLabelView.h"
#include "NSObjectWrapper.h"
#include "NSStringUtilities.h"

using namespace CGUtilities;

// ---- TGridCell ---------------------------------------------------------------------

TOBJECT_IMPLEMENT(TGridCell);

void TGridCell::Initialize() {
  inherited::Initialize();
  needsDisplay = true;
  needsInitialRedraw = false;
}

CGSize TGridCell::GetGridSize() { return gridView ? gridView->cellSize() : CGSizeZero; }

bool TGridCell::ContainsPoint(CGPoint point) { return CGRectContainsPoint(frame, point); }

// A cell that was marked while out of sight could not invalidate the view then, so the request is
// repeated now that it can be drawn.
void TGridCell::ScrolledVisible() {
  if (needsDisplay) SetNeedsDisplay();
}

// Must run while gridView is still set, since the key cell is dropped through it. Clearing the
// shown flag tells whoever holds it that the cell has gone.
void TGridCell::WillRemoveFromView() {
  SetShown(false);
  if (gridView && gridView->keyCell() == this) gridView->setKeyCell(nullptr);
}

void TGridCell::DrawSelection(CGContextRef context) {
  CGContextSaveGState(context);
  // The alpha and the rounded clip belong to the graphics state, so the save and restore around
  // them keep the cell's own drawing, which follows, opaque and unclipped.
  CGContextSetAlpha(context, 0.5);
  const CGRect bounds = GetBounds();
  CGContextAddRoundedRect(context, bounds, 8, 8);
  CGContextClip(context);
  CGContextDrawRGBGradient(context, false, CGRGBColorMake(1, 1, 1, 1), CGRGBColorMake(0.2, 0.2, 0.2, 1), bounds);
  CGContextRestoreGState(context);
}

void TGridCell::SetFrame(CGRect rect) { frame = CGRectTruncate(rect); }

// The area to invalidate for the cell, with the margin to its left and above. A frame of (84, 84,
// 64, 64) with margin 20 gives (64, 64, 84, 84), whose right and bottom edges stay at 148. With
// hover scrolling it spans the view's whole width instead.
CGRect TGridCell::GetBoundingFrame() {
  const CGFloat m = gridView ? gridView->cellMargin() : 0;
  if (gridView && gridView->hoverScroll())
    return CGRectMake(0, frame.origin.y - m, gridView->frame().size.width + m, frame.size.height + m);
  return CGRectMake(frame.origin.x - m, frame.origin.y - m, frame.size.width + m, frame.size.height + m);
}

bool TGridCell::IsPressed() { return gridView && gridView->getHitCell() == this && AllowPressing(); }

bool TGridCell::IsSelected() {
  return gridView && gridView->selection() && gridView->selection()->ContainsValue(this);
}

CGFloat TGridCell::GetBackingScaleFactor() {
  NSWindow *window = gridView ? gridView->window() : nullptr;
  return window ? window->backingScaleFactor() : 1;
}

CGRect TGridCell::ConvertRectToView(CGRect rect) const {
  return CGRectOffset(rect, frame.origin.x, frame.origin.y);
}

bool TGridCell::IsVisible() { return gridView && CGRectIntersectsRect(frame, gridView->documentVisibleRect()); }

// The flag is made at the first request, starting from the cell's present visibility. It is atomic
// and shared, so another thread can read it and it outlives the cell if a holder keeps it.
std::shared_ptr<const std::atomic<bool>> TGridCell::GetShownFlag() {
  if (!shown_) shown_ = std::make_shared<std::atomic<bool>>(IsVisible());
  return shown_;
}

void TGridCell::SetShown(bool shown) {
  // Nothing to store until somebody has asked for the flag.
  if (shown_) shown_->store(shown);
}

bool TGridCell::IsAbleToRedraw() { return gridView && gridView->isAbleToRedraw(frame); }

// The mark is set even when the view cannot draw the cell now. It then waits for ScrolledVisible
// or the redraw timer, and drawRect clears it once the cell is drawn.
void TGridCell::SetNeedsDisplay() {
  needsDisplay = true;
  if (IsAbleToRedraw()) gridView->setNeedsDisplayInRect(GetBoundingFrame());
}

void TGridCell::SetNeedsDisplayWhenAble() {
  SetNeedsDisplay();
  // For a window that is still fading in, where no part of the grid can be redrawn: the timer
  // ticks until it can. A cell that is merely scrolled out needs no timer, because scrolling to it
  // repeats the request.
  if (gridView && gridView->window() && !gridView->isAbleToRedraw(gridView->bounds())) gridView->redrawCells();
}

void TGridCell::MakeKey() {
  if (gridView) gridView->setKeyCell(this);
}

// ---- TGridSectionCell ------------------------------------------------------------

TOBJECT_IMPLEMENT(TGridSectionCell);

void TGridSectionCell::SetTitle(NSString *value) {
  // Retained before the old title is released, so that setting the same string again cannot free
  // it in between.
  if (value) value->retain();
  if (title) title->release();
  title = value;
}

NSFont *TGridSectionCell::GetFont() {
  return gridView ? gridView->textFontOfSize(14) : NSFont::systemFontOfSize(14);
}

// The descender is negative, so the subtraction adds up both parts: 13.5 and -3.4 give 16.9,
// rounded up to 17. The layout uses just the height, as it stretches a header over the whole row.
CGSize TGridSectionCell::GetGridSize() {
  NSFont *font = GetFont();
  // The height of the font's glyph bounding box.
  const CGFloat height = font ? std::ceil(font->ascender() - font->descender()) : 0;
  return CGSizeMake(gridView ? gridView->cellSize().width : 0, height);
}

void TGridSectionCell::Draw(CGContextRef context) {
  (void)context;
  NSString *text = GetTitle();
  if (!text || !gridView) return;
  NSFont *font = GetFont();
  const CGRect bounds = GetBounds();
  NSString *shortened = NSStringUtilities::stringByTruncatingWithFont(text, font, bounds.size.width, 0);
  // The full text is drawn when no shortened string comes back.
  NSStringDrawingAdditions::drawInRect(shortened ? shortened : text, bounds, font, gridView->textColor(), 0);
}

void TGridSectionCell::Deallocate() {
  SetTitle(nullptr);
  inherited::Deallocate();
}

// ---- Unit routines ---------------------------------------------------------------

CGSize DivideNumberByGrid(int64_t n, bool prefersWidth) {
  // Also guards the divisions below, which need at least one column. The loop that follows takes n
  // steps, so the cost grows with the number of cells.
  if (n <= 0) return CGSizeZero;
  // The number of distinct quotients n / k, rounded half to even, from k = n
  // down to 1, gives the side of a near-square grid.
  int64_t distinct = 0;
  double previous = 0;
  for (int64_t k = n; k >= 1; --k) {
    const double value = std::nearbyint(double(n) / double(k));
    if (k == n || value != previous) ++distinct;
    previous = value;
  }
  // For n = 10 the quotients are 1, 2, 3, 5 and 10, so distinct is 5 and columns is 3, with 4
  // rows. As that is taller than wide, prefersWidth makes it 4 columns and 3 rows.
  int64_t columns = int64_t(std::nearbyint(double(distinct + 1) * 0.5));
  if (columns < 1) columns = 1;
  const int64_t rows = (n + columns - 1) / columns;
  if (rows > columns && prefersWidth) ++columns;
  return CGSizeMake(double(columns), double((n + columns - 1) / columns));
}

bool DragOriginCanStartDrag(CGPoint origin, CGPoint point) {
  // Either axis is enough by itself, and the distances are not combined: a move by (3, 0) starts a
  // drag, one by (2, 2) does not.
  return std::fabs(point.x - origin.x) >= 3 || std::fabs(point.y - origin.y) >= 3;
}

// ---- TGridView: set-up -----------------------------------------------------------

TGridView::TGridView(NSRect frame) : NSView(frame) { setupDefaults(); }

void TGridView::setupDefaults() {
  redrawCellDelay = 0;
  cellMargin_ = 20;
  cellSize_ = CGSizeMake(64, 64);
  setTextColor(NSColor::whiteColor());
  setSelectedTextColor(NSColor::blackColor());
  selection_ = TObjectArray::Create();
  setPostsBoundsChangedNotifications(true);
  setPostsFrameChangedNotifications(true);
  contextualLabelClass_ = NSContextualLabelView::labelWithStringFontFrameParent;
  // The view observes its own frame, which needs the posting switched on above. The same method
  // also receives the scrolling of the superview and tells the two apart by the notification's
  // object.
  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
      this, &TGridView::boundsChanged, NSViewFrameDidChangeNotification, this);
}

TGridView::~TGridView() {
  if (backgroundColor) backgroundColor->release();
  if (textColor_) textColor_->release();
  if (selectedTextColor_) selectedTextColor_->release();
  if (textFont_) textFont_->release();
  cancelDelayedPerforms();
  if (trackingArea) {
    removeTrackingArea(trackingArea);
    trackingArea->release();
  }
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  // Takes the view pointer out of the cells before their array is released, so a cell that someone
  // else still retains does not point to a destroyed view.
  removeAllCells();
  TObjectUnit::ReleaseObject(cells);
  stopRedrawTimer();
  stopScrollTimer();
  TObjectUnit::ReleaseObject(selection_);
}

void TGridView::viewDidMoveToSuperview() {
  NSView::viewDidMoveToSuperview();
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  // superview() already answers the new parent here, so the one that was observed has to be
  // remembered to end its observation.
  if (observedSuperview_) {
    center->removeObserverNameObject(this, NSViewBoundsDidChangeNotification, observedSuperview_);
    observedSuperview_ = nullptr;
  }
  NSView *superview = this->superview();
  if (!superview) {
    // Taken out of its superview: nothing pending may reach it any more.
    cancelDelayedPerforms();
    stopRedrawTimer();
    return;
  }
  // Set at every move into a superview, so a font chosen before that is replaced.
  setTextFont(NSFont::systemFontOfSize(12));
  // Scrolling shows up as a change of the clip view's bounds, so the parent is observed only when
  // the grid stands in a scroll view.
  if (enclosingScrollView()) {
    superview->setPostsBoundsChangedNotifications(true);
    center->addObserverSelectorNameObject(this, &TGridView::boundsChanged, NSViewBoundsDidChangeNotification,
                                          superview);
    observedSuperview_ = superview;
  }
}

void TGridView::viewDidMoveToWindow() {
  NSView::viewDidMoveToWindow();
  if (!window()) {
    // Out of every window the timed redraw can draw nothing; left running,
    // it would tick for ever and keep the view (its target) alive.
    stopRedrawTimer();
    return;
  }
  NSViewUtilities::makeFirstResponder(this);
  // redrawCells does nothing without a window, so requests made before the move are taken up here.
  if (cells) redrawCells();
}

// ---- Cells -----------------------------------------------------------------------

void TGridView::setCells(TObjectArray *array) {
  // An array and a source exclude each other: removeAllCells ends the places first. addCell and
  // addCells do the same.
  if (source_) removeAllCells();
  cellsWillChange();
  clearHitCell();
  if (cells) {
    for (void *value : *cells) static_cast<TGridCell *>(value)->WillRemoveFromView();
    cells->Release();
  }
  if (array) array->Retain();
  cells = array;
  cellsDidChange();
  redrawCells();
}

void TGridView::addCell(TGridCell *cell) {
  if (source_) removeAllCells();
  cellsWillChange();
  if (!cells) cells = TObjectArray::Create();
  cells->AppendValue(cell);
  cellsDidChange();
  redrawCells();
}

void TGridView::addCells(TArray *array) {
  if (source_) removeAllCells();
  cellsWillChange();
  if (!cells) {
    // The first array is adopted, not copied: it must really be a TObjectArray, and later
    // additions and removals change the caller's array too. Further arrays are appended to it.
    array->Retain();
    cells = static_cast<TObjectArray *>(array);
  } else {
    cells->AppendArray(array);
  }
  cellsDidChange();
  redrawCells();
}

void TGridView::removeCell(TGridCell *cell) {
  cellsWillChange();
  if (hitCell == cell) hitCell = nullptr;
  if (hoverCell == cell) hoverCell = nullptr;
  const CGRect frame = cell->GetFrame();
  // Held across the removal, because the array may own the last reference and the cell is still
  // used until the end of these steps. WillRemoveFromView comes before SetGridView(nullptr) since
  // it needs the view.
  cell->Retain();
  cell->WillRemoveFromView();
  cell->SetGridView(nullptr);
  if (cells) cells->RemoveValue(static_cast<const void *>(cell));
  cell->Release();
  setNeedsDisplayInRect(frame);
  cellsDidChange();
}

void TGridView::removeAllCells() {
  clearSelection();
  cellsWillChange();
  clearHitCell();
  if (cells) {
    for (void *value : *cells) {
      auto *cell = static_cast<TGridCell *>(value);
      cell->WillRemoveFromView();
      cell->SetGridView(nullptr);
    }
    cells->RemoveAllValues();
  }
  endPlaces();
  hoverCell = nullptr;
  cellsDidChange();
  setNeedsDisplay(true);
}

void TGridView::removeCellFromMenu(NSMenuItem *item) {
  if (!cells || !item || !item->representedObject()) return;
  // The item represents the cell through its Cocoa wrapper.
  auto *wrapper = item->representedObject()->as<NSObjectWrapper>();
  if (TObject *cell = wrapper ? wrapper->wrappedObject() : nullptr) cells->RemoveValue(static_cast<const void *>(cell));
}

TGridCell *TGridView::cellAtPosition(CFIndex position) const {
  if (source_) return cellForPlace(position);
  return cells ? static_cast<TGridCell *>(cells->GetValue(position)) : nullptr;
}

// Without a source this searches for the index given at the last layout, not for the position in
// the array. After adding or sorting, the two agree again only once the cells have been arranged;
// cellAtPosition goes by the array.
TGridCell *TGridView::findCellAtIndex(int64_t index) const {
  if (source_) return cellForPlace(CFIndex(index));
  if (!cells) return nullptr;
  for (void *value : *cells)
    if (static_cast<TGridCell *>(value)->index == index) return static_cast<TGridCell *>(value);
  return nullptr;
}

TGridCell *TGridView::findCellAtPoint(CGPoint point) const {
  if (source_) return cellAtPlacePoint(point);
  if (!cells) return nullptr;
  for (void *value : *cells)
    if (static_cast<TGridCell *>(value)->ContainsPoint(point)) return static_cast<TGridCell *>(value);
  return nullptr;
}

// Returns a new array that the caller must release, empty when nothing shows.
TObjectArray *TGridView::visibleCells() const {
  TObjectArray *visible = TObjectArray::Create();
  if (source_) {
    for (CFIndex place : placesInRect(documentVisibleRect()))
      if (TGridCell *cell = cellForPlace(place)) visible->AppendValue(cell);
    return visible;
  }
  if (cells)
    for (void *value : *cells)
      if (static_cast<TGridCell *>(value)->IsVisible()) visible->AppendValue(value);
  return visible;
}

CFComparisonResult CompareGridCells(const void *a, const void *b, void *) {
  // Only the sign of the 64-bit order is used, so a large difference is not cut off by a narrower
  // result type.
  const int64_t order =
      static_cast<TGridCell *>(const_cast<void *>(a))->CompareCells(static_cast<TGridCell *>(const_cast<void *>(b)));
  return order < 0 ? kCFCompareLessThan : order > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

void TGridView::sortCells() {
  // Places come in their source's order.
  if (cells && !source_) cells->Sort(CompareGridCells, nullptr);
}

// Delayed redraws were set for the old arrangement, so they are cancelled before the cells change.
void TGridView::cellsWillChange() { cancelDelayedPerforms(); }

// ---- Layout ----------------------------------------------------------------------

CGSize TGridView::totalSizeForColumns(int32_t columns, int32_t *rowsOut) {
  if (source_) return arrangePlaces(columns, rowsOut);
  if (!cells) return CGSizeZero;
  const CGFloat W = cellSize_.width, H = cellSize_.height, m = cellMargin_;
  const CGFloat Ix = contentInset.width, Iy = contentInset.height;
  CGRect slot = CGRectMake(Ix, Iy, W - Ix, H);
  // The row's full width, against which wrapping is tested. With cells 64 wide, margin 20, no
  // inset and 3 columns it is 3 * 84 - 20 = 232.
  const CGFloat T = sizeForGrid(CGSizeMake(columns, 0)).width;
  CGFloat height = H;
  int32_t rows = 1;
  // c counts the cells placed in the current row; p keeps the count as it was before a wrap reset
  // c, so a header can tell a full row from a partial one.
  int64_t c = 0, p = 0;
  const CFIndex count = cells->Count();
  for (CFIndex i = 0; i < count; ++i) {
    auto *cell = static_cast<TGridCell *>(cells->GetValue(i));
    const bool last = i == count - 1;
    cell->column = c;
    cell->index = i;
    // Has to come before GetGridSize below: a header takes its font and width from the view.
    cell->SetGridView(this);
    ++c;
    const CGRect old = cell->GetFrame();
    // An empty frame means that the cell was never laid out, so there is no earlier size to have
    // changed.
    if (!CGRectIsEmpty(old) && (old.size.width != slot.size.width || old.size.height != slot.size.height))
      cell->ChangedSized();
    cell->SetFrame(slot);
    const CGSize grid = cell->GetGridSize();
    if (cell->IsMember(TGridSectionCell::StaticClass())) {
      // After a partial row the slot still stands on that row, so the header steps down past it.
      // After a full one p equals columns and the wrap has already moved the slot.
      if (p < columns && rows > 1) {
        slot.origin.x = Ix;
        slot.origin.y += H + m;
        height += H + m;
      }
      cell->SetFrame(CGRectMake(slot.origin.x, slot.origin.y, T - Ix, grid.height));
      p = c;
      slot.origin.x = Ix;
      slot.origin.y += m + grid.height;
      c = 0;
      if (!last) {
        ++rows;
        height += m + grid.height;
      }
    } else {
      slot.origin.x += W + m;
      // With T = 232 the slots start at 0, 84 and 168. The third just fits, as 168 + 64 = 232; the
      // next would start at 252 and wraps.
      if (slot.origin.x + W - Ix > T) {
        p = c;
        slot.origin.x = Ix;
        slot.origin.y += H + m;
        c = 0;
        // A last cell that fills its row opens no new one, which would add an empty row. Six cells
        // in 3 columns give 2 rows and a height of 64 + 84 + 4 = 152, the same as sizeForGrid.
        if (!last) {
          ++rows;
          height += m + H;
        }
      } else {
        p = c;
      }
    }
  }
  if (rowsOut) *rowsOut = rows;
  return CGSizeMake(T, height + 4);
}

CGSize TGridView::sizeForGrid(CGSize grid) const {
  const CGFloat W = cellSize_.width, H = cellSize_.height, m = cellMargin_;
  // Each column brings one margin and the last one's is taken off again, so a grid of 0 columns
  // measures minus one margin, plus the inset.
  return CGSizeMake(contentInset.width + (W + m) * grid.width - m,
                    contentInset.height + 4 + (H + m) * grid.height - m);
}

void TGridView::arrangeCells(int32_t columns) {
  if (!cells) return;
  for (void *value : *cells) static_cast<TGridCell *>(value)->WillArrange();
  int32_t rows = 0;
  const CGSize size = totalSizeForColumns(columns, &rows);
  setFrameSize(size);
  tableColumns_ = columns;
  tableRows_ = rows;
  updateTrackingAreas();
  updateScrollRegions();
}

void TGridView::arrangeCellsToFit() {
  if (!cells) return;
  // gridForSize starts from 1 by 1, so there is at least one column however narrow the view is.
  const int32_t columns = int32_t(std::trunc(gridForSize(frame().size).width));
  for (void *value : *cells) static_cast<TGridCell *>(value)->WillArrange();
  int32_t rows = 0;
  const CGSize size = totalSizeForColumns(columns, &rows);
  // Only the height follows the layout. Taking over the layout's width would change the view's
  // own, which boundsChanged answers with another arrangement when autoResizeToFit is set.
  setFrameSize(CGSizeMake(bounds().size.width, size.height));
  tableColumns_ = columns;
  tableRows_ = rows;
  updateTrackingAreas();
  updateScrollRegions();
}

CGSize TGridView::gridForSize(CGSize size) const {
  CGSize grid = CGSizeMake(1, 1);
  // A step that measures nothing would never reach the size.
  if (cellSize_.width + cellMargin_ <= 0 || cellSize_.height + cellMargin_ <= 0) return grid;
  CGSize measured = CGSizeZero;
  const CGFloat W = cellSize_.width, H = cellSize_.height;
  // Each side grows by one until its measure plus one more cell, without a margin, reaches the
  // size. With cells 64 wide, margin 20 and no inset, a width of 290 gives 3 columns, as 232 + 64
  // = 296.
  while (!(measured.width + W >= size.width && measured.height + H >= size.height)) {
    measured = sizeForGrid(grid);
    const bool wider = measured.width + W < size.width, taller = measured.height + H < size.height;
    if (wider) grid.width += 1;
    if (taller) grid.height += 1;
    if (!wider && !taller) break;
  }
  return grid;
}

CGSize TGridView::constrainGridForSize(CGSize grid, CGSize size) const {
  // Larger than any usual size, so that the loop measures the real grid at least once.
  CGSize measured = CGSizeMake(INT_MAX, INT_MAX);
  while (measured.width > size.width || measured.height > size.height) {
    measured = sizeForGrid(grid);
    const bool wide = measured.width > size.width, tall = measured.height > size.height;
    if (wide) grid.width -= 1;
    if (tall) grid.height -= 1;
    // Nothing left to take away: the size cannot be met.
    if ((wide && grid.width < 0) || (tall && grid.height < 0)) break;
  }
  return grid;
}

CGSize TGridView::equalGridSize(bool prefersWidth) const { return DivideNumberByGrid(cellCount(), prefersWidth); }

CGSize TGridView::equalGridSizeForCells(int64_t count, bool prefersWidth) {
  return DivideNumberByGrid(count, prefersWidth);
}

CGSize TGridView::contentSize() const {
  if (source_) return placesContentSize();
  if (!cells || cells->Count() == 0) return CGSizeZero;
  CGFloat maxX = 0, minX = 0;
  for (void *value : *cells) {
    const CGRect frame = static_cast<TGridCell *>(value)->GetFrame();
    maxX = std::max(maxX, CGRectGetMaxX(frame));
    minX = std::min(minX, CGRectGetMinX(frame));
  }
  // The height runs from the first cell's top to the last one's bottom, so it relies on the array
  // being in layout order.
  const CGRect first = static_cast<TGridCell *>(cells->GetFirstValue())->GetFrame();
  const CGRect last = static_cast<TGridCell *>(cells->GetLastValue())->GetFrame();
  return CGSizeMake(std::trunc(maxX - minX + contentInset.width),
                    std::trunc(CGRectGetMaxY(last) - CGRectGetMinY(first) + contentInset.height + 4));
}

// ---- Drawing ---------------------------------------------------------------------

// Only a background colour of no transparency covers what lies behind: the
// cells alone leave the popover's or window's own drawing showing.
bool TGridView::isOpaque() const { return backgroundColor && backgroundColor->alphaComponent() >= 1; }

NSClipView *TGridView::enclosingClipView() const {
  NSView *superview = this->superview();
  if (!superview) return nullptr;
  const CFRuntimeBase &base = *superview;
  // The match is exact: a class derived from NSClipView is not accepted, and documentVisibleRect
  // then answers CGRectZero.
  return typeid(base) == typeid(NSClipView) ? static_cast<NSClipView *>(superview) : nullptr;
}

CGRect TGridView::documentVisibleRect() const {
  NSClipView *clip = enclosingClipView();
  return clip ? clip->documentVisibleRect() : CGRectZero;
}

bool TGridView::isAbleToRedraw(CGRect rect) const {
  NSWindow *window = this->window();
  // A window that is partly transparent counts as not ready, which holds back redraws during a
  // fade; the timer keeps ticking meanwhile.
  return window && window->alphaValue() == 1 && CGRectIntersectsRect(rect, documentVisibleRect());
}

namespace {
// Set just around a cell's Draw call, so that code called from there can find out which cell is
// being drawn.
TGridCell *gDrawingCell = nullptr;
}  // namespace

TGridCell *TGridView::drawingCell() { return gDrawingCell; }

void TGridView::drawRect(NSRect dirtyRect) {
  if (!cells) return;
  NSGraphicsContext *graphics = NSGraphicsContext::currentContext();
  if (!graphics) return;
  CGContextRef context = graphics->CGContext();
  CGContextSaveGState(context);
  if (backgroundColor) {
    CGContextClearRect(context, dirtyRect);
    backgroundColor->setFill();
    CGContextFillRect(context, dirtyRect);
  }
  const CGRect visible = documentVisibleRect();
  TObjectArray *drawn = cells;
  // With places, a turn's work is bounded: what does not fit stays to be
  // drawn (needsDisplay), and the redraw timer asks for it in the next turns.
  double until = 0;
  bool drewAny = false;
  if (source_) {
    // The places that show are made now, as many as a turn allows (the
    // whole first screen of a new source); those made but out of sight wait.
    const CGRect area = CGRectIntersection(dirtyRect, visible);
    if (firstScreen_ == FirstScreen::ToMake && !CGRectIsEmpty(area)) {
      // The first drawing of a new source (often its window's first, which
      // costs the window's own memory and frame) makes the cells that show
      // and asks for their icons; they are drawn whole in the next turn,
      // so that neither waits for the other in one long turn.
      makeCellsInRect(area, true, CFClockGetMonotonicTime() + 1e9);
      firstScreen_ = FirstScreen::ToDraw;
      // The generation tells whether the request is still current when the block runs. The view is
      // retained until then, and the release must happen in either case to balance it.
      const uint64_t generation = performGeneration_;
      retain();
      NSPerformAfterDelay(
          [this, area, generation] {
            if (generation == performGeneration_) setNeedsDisplayInRect(area);
            release();
          },
          0);
      CGContextRestoreGState(context);
      return;
    }
    const bool firstScreen = firstScreen_ == FirstScreen::ToDraw && !CGRectIsEmpty(area);
    if (firstScreen) firstScreen_ = FirstScreen::Drawn;
    // The first screen gets a deadline so far off that it is in effect none; later turns get
    // kMakingBudget. Without a source until stays 0, which switches the time check off.
    until = CFClockGetMonotonicTime() + (firstScreen ? 1e9 : kMakingBudget);
    // Marks whatever the dirty area touches, so that cells this turn does not reach are still
    // found by the timer.
    for (void *value : *cells)
      if (CGRectIntersectsRect(static_cast<TGridCell *>(value)->GetFrame(), dirtyRect))
        static_cast<TGridCell *>(value)->needsDisplay = true;
    if (!makeCellsInRect(area, false, until)) redrawCells();
    drawn = TObjectArray::Create();
    for (CFIndex place : placesInRect(area))
      if (TGridCell *cell = madeCellAtPlace(place)) drawn->AppendValue(cell);
  }
  for (void *value : *drawn) {
    auto *cell = static_cast<TGridCell *>(value);
    const CGRect frame = cell->GetFrame();
    if (!CGRectIntersectsRect(frame, dirtyRect)) continue;
    // Marked before the visibility test: a cell in the dirty area but out of sight keeps the mark,
    // and ScrolledVisible asks for it when it comes into view.
    cell->needsDisplay = true;
    if (!CGRectIntersectsRect(frame, visible)) continue;
    // At least one cell is drawn in every turn even when the time is already up, so a slow cell
    // cannot stall the drawing for good.
    if (until > 0 && drewAny && CFClockGetMonotonicTime() > until) {
      redrawCells();
      continue;
    }
    drewAny = true;
    CGContextSaveGState(context);
    // The origin moves to the cell's corner, so cells draw in their own bounds. Selection and
    // hover come first and lie beneath the content.
    CGContextTranslateCTM(context, frame.origin.x, frame.origin.y);
    if (selection_->ContainsValue(cell)) cell->DrawSelection(context);
    if (cell == hoverCell && drawHoverHilite && cell->AllowHovering()) cell->DrawHover(context);
    cell->SetShown(true);
    gDrawingCell = cell;
    cell->Draw(context);
    gDrawingCell = nullptr;
    CGContextRestoreGState(context);
    // Cleared after Draw, so a mark that a cell sets on itself while drawing is lost here.
    cell->needsDisplay = false;
  }
  CGContextRestoreGState(context);
  // With a source, drawn is a temporary array made above; otherwise it is the grid's own and must
  // not be released.
  if (drawn != cells) drawn->Release();
}

void TGridView::redrawCells() {
  // Out of every window there is nothing to refresh, and no tick could
  // change that: moving into a window starts the timed redraw.
  if (redrawTimer || !window()) return;
  redrawTimer = NSTimer::timerWithTimeIntervalTargetSelectorUserInfoRepeats(
      redrawCellDelay, this, &TGridView::redrawNextCellFromTimer, nullptr, true);
  redrawTimer->retain();
  // The common modes keep the timer firing while the run loop tracks events, such as during a
  // scroll.
  NSRunLoop::currentRunLoop()->addTimerForMode(redrawTimer, NSRunLoopCommonModes);
}

void TGridView::stopRedrawTimer() {
  if (!redrawTimer) return;
  redrawTimer->invalidate();
  redrawTimer->release();
  redrawTimer = nullptr;
}

void TGridView::redrawNextCellFromTimer(NSTimer *timer) {
  (void)timer;
  if (!window()) {
    stopRedrawTimer();
    return;
  }
  if (!isAbleToRedraw(bounds())) return;  // a fade passes
  if (!cells) {
    stopRedrawTimer();
    return;
  }
  // Places come into view a batch a turn until all that show are made.
  if (source_) {
    const size_t before = size_t(cells->Count());
    const bool all = makeCellsInRect(documentVisibleRect());
    // Cells that were just made, or places still lacking one, leave the marked cells to a later
    // tick, and the timer runs on.
    if (size_t(cells->Count()) != before || !all) return;
  }
  // The local count starts at drawCount and passes it with the first cell that needs drawing,
  // which ends the loop: one cell is asked for per tick. If it has not moved, no visible cell is
  // waiting and the timer stops.
  int counted = drawCount;
  for (void *value : *cells) {
    auto *cell = static_cast<TGridCell *>(value);
    if (!cell->IsVisible()) continue;
    if (cell->needsInitialRedraw) {
      cell->BecameVisibleAfteDelay();
      cell->SetNeedsDisplay();
      cell->needsInitialRedraw = false;
      ++counted;
    } else if (cell->needsDisplay) {
      cell->SetNeedsDisplay();
      ++counted;
    }
    if (counted > drawCount) break;
  }
  if (counted == drawCount) stopRedrawTimer();
}

void TGridView::redrawCell(CGRect rect) {
  if (isAbleToRedraw(rect)) setNeedsDisplayInRect(rect);
}

void TGridView::redrawCellAfterDelay(CGRect rect, NSTimeInterval delay) {
  // A cancelled redraw still runs its block, which then only gives back the reference taken here.
  const uint64_t generation = performGeneration_;
  retain();
  NSPerformAfterDelay(
      [this, rect, generation] {
        if (generation == performGeneration_) redrawCell(rect);
        release();
      },
      delay);
}

void TGridView::boundsChanged(NSNotification *notification) {
  const void *object = notification->object();
  // Compared as NSObject pointers, because the address of another base of the same view could
  // differ.
  if (object == static_cast<const void *>(static_cast<NSObject *>(this))) {
    const CGSize size = bounds().size;
    // Only a new width changes the number of columns. Reacting to the height would answer the
    // layout's own resizing with another layout.
    if (size.width != previousSize.width && autoResizeToFit) {
      arrangeCellsToFit();
      setNeedsDisplay(true);
    }
    // Read again, since arranging may have changed the height in the meantime.
    previousSize = bounds().size;
    return;
  }
  if (!superview() || object != static_cast<const void *>(static_cast<NSObject *>(superview()))) return;
  updateScrollRegions();
  redrawCells();
  // Scrolling moves the cells under a resting pointer without any mouse event, so one is made up
  // to find the cell now beneath it.
  if (hoverScroll() && window()) {
    NSEvent *event = NSEvent::mouseEventWithType(NSEventTypeMouseMoved, window()->mouseLocationOutsideOfEventStream(),
                                                 0, 0, window()->windowNumber(),
                                                 NSGraphicsContext::currentContext(), 0, 0, 0);
    trackHoverCell(event);
  }
  // What a worker was asked to make for cells that went by is given up.
  updateShownCells();
  if (source_) {
    // Cells are made as they scroll into view (a batch a turn), and those
    // left far behind go.
    for (CFIndex place : placesInRect(documentVisibleRect()))
      if (TGridCell *cell = madeCellAtPlace(place)) cell->ScrolledVisible();
    // A false result means that places in sight still lack their cells, and the timer makes the
    // rest.
    if (!makeCellsInRect(documentVisibleRect())) redrawCells();
    forgetDistantCells();
    return;
  }
  if (cells)
    for (void *value : *cells)
      if (static_cast<TGridCell *>(value)->IsVisible()) static_cast<TGridCell *>(value)->ScrolledVisible();
}

// Covers the cells that left as well as those that came into sight, unlike the drawing, which only
// ever sets the flag.
void TGridView::updateShownCells() {
  if (!cells) return;
  const CGRect visible = documentVisibleRect();
  for (void *value : *cells) {
    auto *cell = static_cast<TGridCell *>(value);
    cell->SetShown(CGRectIntersectsRect(cell->GetFrame(), visible));
  }
}

// ---- Properties ------------------------------------------------------------------

template <class T>
static void Assign(T *&variable, T *value) {
  // Retaining first keeps the object alive when the same value is assigned again; a null value
  // just clears the variable.
  if (value) value->retain();
  if (variable) variable->release();
  variable = value;
}

void TGridView::setTextFont(NSFont *font) { Assign(textFont_, font); }
void TGridView::setTextColor(NSColor *color) { Assign(textColor_, color); }
void TGridView::setSelectedTextColor(NSColor *color) { Assign(selectedTextColor_, color); }
void TGridView::setBackgroundColor(NSColor *color) { Assign(backgroundColor, color); }

NSFont *TGridView::textFontOfSize(int32_t size) const {
  if (!textFont_) return NSFont::systemFontOfSize(size);
  // Only the name of the set font counts, not its size. If no font is found by that name, the
  // system font stands in, so callers get one either way.
  NSFont *font = NSFont::fontWithNameSize(textFont_->fontName(), size);
  return font ? font : NSFont::systemFontOfSize(size);
}
