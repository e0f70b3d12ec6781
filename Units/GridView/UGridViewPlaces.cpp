// The grid's places: content of any size held as a count of places whose
// cells are made only when something needs them. The places are laid out by
// arithmetic, section by section, exactly as the flow of TGridView's
// arrangement would place the cells, so that a grid of places and a grid of
// the same cells look and measure alike.

#include <algorithm>
#include <climits>
#include <cmath>

#include "UGridView.h"

#include <AppKit/NSScrollView.h>
#include <CoreFoundation/CFClock.h>

// Whatever the grid held goes first, and a null source stops right there. Places are numbered in
// one run over all sections, a header taking the place before its cells: a header with 3 cells,
// then 2 cells without a header, give header 0, cells 1 to 3, cells 4 and 5, and a placeCount_ of
// 6.
void TGridView::setCellSource(TGridCellSource *source, const std::vector<TGridSection> &sections) {
  removeAllCells();
  if (!source) return;
  source_ = source;
  firstScreen_ = FirstScreen::ToMake;
  if (!cells) cells = TObjectArray::Create();
  placeCount_ = 0;
  for (const TGridSection &section : sections) {
    PlaceSection place;
    place.header = section.header;
    place.count = std::max<CFIndex>(0, section.count);
    if (place.header) {
      // This reference belongs to sections_ and is given back in endPlaces.
      place.header->Retain();
      place.header->SetGridView(this);
      ++placeCount_;
    }
    placeCount_ += place.count;
    sections_.push_back(place);
  }
  CFIndex place = 0;
  for (PlaceSection &section : sections_) {
    if (section.header) section.headerPlace = place++;
    section.firstPlace = place;
    place += section.count;
  }
  // The headers are made cells from the start; the arrangement lays them out.
  for (PlaceSection &section : sections_)
    if (section.header) {
      // The headers go in by rising place, which gives cells the order that madeCellAtPlace
      // searches by.
      placeMadeCell(section.header, section.headerPlace);
      cells->AppendValue(section.header);
    }
  cellsDidChange();
  redrawCells();
}

void TGridView::endPlaces() {
  for (PlaceSection &section : sections_)
    if (section.header) section.header->Release();
  sections_.clear();
  source_ = nullptr;
  placeCount_ = 0;
  placeColumns_ = 0;
  firstScreen_ = FirstScreen::Drawn;
}

// Null for a place out of range. An empty section without a header starts at the same place as the
// one after it; taking the last such start picks the one that really holds the place.
const TGridView::PlaceSection *TGridView::sectionOfPlace(CFIndex place) const {
  if (place < 0 || place >= placeCount_) return nullptr;
  // The last section that starts at or before the place.
  auto after = std::upper_bound(sections_.begin(), sections_.end(), place, [](CFIndex p, const PlaceSection &s) {
    return p < (s.header ? s.headerPlace : s.firstPlace);
  });
  return after == sections_.begin() ? nullptr : &*(after - 1);
}

// Works only from what arrangePlaces stored, so an arrangement must have run for the current
// sections before a frame means anything.
CGRect TGridView::frameOfPlace(CFIndex place) const {
  const PlaceSection *section = sectionOfPlace(place);
  if (!section) return CGRectZero;
  const CGFloat Ix = contentInset.width;
  if (section->header && place == section->headerPlace) {
    const CGFloat T = sizeForGrid(CGSizeMake(placeColumns_, 0)).width;
    return CGRectMake(Ix, section->headerY, T - Ix, section->headerHeight);
  }
  // With 3 cells to a row, j = 7 is column 1 of row 2, both counted from 0.
  const CFIndex j = place - section->firstPlace;
  const CGFloat W = cellSize_.width, H = cellSize_.height, m = cellMargin_;
  return CGRectMake(Ix + CGFloat(j % cellsPerRow_) * (W + m), section->cellsY + CGFloat(j / cellsPerRow_) * (H + m),
                    W - Ix, H);
}

// A binary search, so cells must stay sorted by index. On a miss, slot still receives the position
// where the cell belongs: with cells at 2, 5 and 9, place 6 returns null and slot 2.
TGridCell *TGridView::madeCellAtPlace(CFIndex place, CFIndex *slot) const {
  CFIndex low = 0, high = cells ? cells->Count() : 0;
  while (low < high) {
    const CFIndex middle = (low + high) / 2;
    if (static_cast<TGridCell *>(cells->GetValue(middle))->index < place)
      low = middle + 1;
    else
      high = middle;
  }
  if (slot) *slot = low;
  if (!cells || low >= cells->Count()) return nullptr;
  auto *cell = static_cast<TGridCell *>(cells->GetValue(low));
  return cell->index == place ? cell : nullptr;
}

void TGridView::placeMadeCell(TGridCell *cell, CFIndex place) const {
  cell->SetGridView(const_cast<TGridView *>(this));
  cell->index = place;
  const CGRect frame = frameOfPlace(place);
  const CGRect old = cell->GetFrame();
  const PlaceSection *section = sectionOfPlace(place);
  if (section)
    cell->column = place == section->headerPlace ? section->headerColumn : (place - section->firstPlace) % cellsPerRow_;
  if (!CGRectIsEmpty(old) && (old.size.width != frame.size.width || old.size.height != frame.size.height))
    cell->ChangedSized();
  cell->SetFrame(frame);
}

// Makes the cell on first need. The slot is found before the source is called, so makeCellForPlace
// must not itself add or remove made cells, or the insertion would break the order.
TGridCell *TGridView::cellForPlace(CFIndex place) const {
  if (!source_ || place < 0 || place >= placeCount_) return nullptr;
  CFIndex slot = 0;
  if (TGridCell *made = madeCellAtPlace(place, &slot)) return made;
  TGridCell *cell = source_->makeCellForPlace(place);
  if (!cell) return nullptr;
  placeMadeCell(cell, place);
  cells->InsertValue(slot, cell);
  // The array holds the cell now, so the reference handed over by the source is given up.
  cell->Release();
  return cell;
}

std::vector<CFIndex> TGridView::placesInRect(CGRect rect) const {
  std::vector<CFIndex> places;
  if (!source_ || CGRectIsEmpty(rect)) return places;
  const CGFloat H = cellSize_.height, m = cellMargin_;
  for (const PlaceSection &section : sections_) {
    if (section.header && CGRectIntersectsRect(frameOfPlace(section.headerPlace), rect))
      places.push_back(section.headerPlace);
    if (section.count == 0) continue;
    const CFIndex lastRow = (section.count - 1) / cellsPerRow_;
    const CGFloat step = H + m > 0 ? H + m : 1;
    // H is taken off to catch a row whose lower part still enters the rect. That can start one row
    // early: with H 50, m 10 and cellsY 0, a rect from y 130 starts at row 1, which ends at 110,
    // and the intersection test below drops it.
    const CFIndex first = std::max<CFIndex>(0, CFIndex(std::floor((CGRectGetMinY(rect) - section.cellsY - H) / step)));
    const double lastInRect = std::floor((CGRectGetMaxY(rect) - section.cellsY) / step);
    if (lastInRect < 0) continue;
    // Capped while still a double, since converting a value too large for CFIndex is undefined.
    const CFIndex last = std::min<CFIndex>(lastRow, CFIndex(std::min(lastInRect, double(LONG_MAX / 2))));
    for (CFIndex row = first; row <= last; ++row)
      for (CFIndex column = 0; column < cellsPerRow_; ++column) {
        const CFIndex j = row * cellsPerRow_ + column;
        if (j >= section.count) break;
        if (CGRectIntersectsRect(frameOfPlace(section.firstPlace + j), rect)) places.push_back(section.firstPlace + j);
      }
  }
  return places;
}

void TGridView::redrawPlacesWithoutCells() {
  for (CFIndex place : placesInRect(documentVisibleRect()))
    if (!madeCellAtPlace(place)) setNeedsDisplayInRect(frameOfPlace(place));
}

// A positive until is a moment on the monotonic clock, not a duration. False means the time ran
// out with a place still lacking its cell. The clock is read before each making, so one slow cell
// can overrun the end.
bool TGridView::makeCellsInRect(CGRect rect, bool toldVisible, double until) {
  const double end = until > 0 ? until : CFClockGetMonotonicTime() + kMakingBudget;
  for (CFIndex place : placesInRect(rect)) {
    if (madeCellAtPlace(place)) continue;
    if (CFClockGetMonotonicTime() > end) return false;
    TGridCell *cell = cellForPlace(place);
    if (cell && toldVisible) cell->ScrolledVisible();
  }
  return true;
}

TGridCell *TGridView::cellAtPlacePoint(CGPoint point) const {
  // placesInRect returns nothing for an empty rect, hence the small square around the point;
  // ContainsPoint then decides exactly.
  for (CFIndex place : placesInRect(CGRectMake(point.x - 1, point.y - 1, 2, 2)))
    if (TGridCell *cell = cellForPlace(place); cell && cell->ContainsPoint(point)) return cell;
  return nullptr;
}

CGSize TGridView::arrangePlaces(int32_t columns, int32_t *rowsOut) {
  const CGFloat W = cellSize_.width, H = cellSize_.height, m = cellMargin_;
  const CGFloat Iy = contentInset.height;
  const CGFloat T = sizeForGrid(CGSizeMake(columns, 0)).width;
  placeColumns_ = columns;
  // A row takes cells until the next one would pass the width.
  CFIndex perRow = 1;
  // With T 340, W 100 and m 10, a third cell ends at 320 and a fourth would end at 430, so perRow
  // is 3. It stays 1 when even one cell is too wide.
  if (W + m > 0)
    while (perRow < (CFIndex(1) << 24) && CGFloat(perRow) * (W + m) + W <= T) ++perRow;
  else
    perRow = CFIndex(1) << 24;
  cellsPerRow_ = perRow;
  // The flow's own bookkeeping, a section at a time.
  CGFloat y = Iy, height = H;
  // c counts the cells in the open row and p the fill of the last row, which tells a following
  // header whether that row is still open.
  int64_t rows = 1, c = 0, p = 0;
  CFIndex place = 0;
  for (PlaceSection &section : sections_) {
    if (section.header) {
      const bool last = place == placeCount_ - 1;
      const CGFloat hs = section.header->GetGridSize().height;
      section.headerColumn = CFIndex(c);
      ++c;
      // With 3 columns and 3 to a row, a section of 7 cells under a header leaves p at 1, so the
      // next header first steps past the unfinished row. 6 cells leave p at 3, and their last wrap
      // has already moved y.
      if (p < columns && rows > 1) {
        y += H + m;
        height += H + m;
      }
      section.headerPlace = place++;
      section.headerY = y;
      section.headerHeight = hs;
      p = c;
      y += m + hs;
      c = 0;
      if (!last) {
        ++rows;
        height += m + hs;
      }
    }
    section.firstPlace = place;
    section.cellsY = y;
    const CFIndex n = section.count;
    if (n == 0) continue;
    // With 3 to a row, 6 cells wrap twice. If they are the last places only one wrap is counted,
    // which adds one row to the one already open.
    const CFIndex wraps = n / perRow;
    const bool endsOnWrap = n % perRow == 0;
    place += n;
    // A wrap after the very last cell adds no row.
    const CFIndex counted = wraps - (place == placeCount_ && endsOnWrap ? 1 : 0);
    y += CGFloat(wraps) * (H + m);
    rows += counted;
    height += CGFloat(counted) * (m + H);
    c = n % perRow;
    p = endsOnWrap ? perRow : c;
  }
  if (rowsOut) *rowsOut = int32_t(std::min<int64_t>(rows, INT32_MAX));
  // The cells made so far take their new places and sizes.
  if (cells)
    for (void *value : *cells) {
      auto *cell = static_cast<TGridCell *>(value);
      placeMadeCell(cell, cell->index);
    }
  return CGSizeMake(T, height + 4);
}

// The width is that of the widest section, a header counting as the full T: 2 cells of 100 with a
// margin of 10 need 210.
CGSize TGridView::placesContentSize() const {
  if (placeCount_ == 0) return CGSizeZero;
  const CGFloat W = cellSize_.width, m = cellMargin_, Ix = contentInset.width, Iy = contentInset.height;
  const CGFloat T = sizeForGrid(CGSizeMake(placeColumns_, 0)).width;
  CGFloat maxX = 0;
  for (const PlaceSection &section : sections_) {
    if (section.header) maxX = std::max(maxX, T);
    if (section.count > 0) maxX = std::max(maxX, CGFloat(std::min(section.count, cellsPerRow_) - 1) * (W + m) + W);
  }
  const CGFloat minX = std::min<CGFloat>(0, Ix);
  const CGRect first = frameOfPlace(0), last = frameOfPlace(placeCount_ - 1);
  return CGSizeMake(std::trunc(maxX - minX + Ix), std::trunc(CGRectGetMaxY(last) - CGRectGetMinY(first) + Iy + 4));
}

// These cells are still referred to by the grid's hover, hit, key or selection state. A dropped
// section header would be asked of the source instead of coming from its section.
bool TGridView::keepsCell(TGridCell *cell) const {
  return cell->IsMember(TGridSectionCell::StaticClass()) || cell == hoverCell || cell == hitCell ||
         cell == keyCell_ || selection_->ContainsValue(cell);
}

void TGridView::forgetDistantCells() {
  if (!source_ || !cells || cells->Count() <= kMadeCellsKept) return;
  const CGRect visible = documentVisibleRect();
  // What shows, and a screenful above and below it.
  const CGRect near = CGRectInset(visible, 0, -std::max<CGFloat>(visible.size.height, cellSize_.height));
  // Runs backwards because a removal shifts the cells after it.
  for (CFIndex i = cells->Count() - 1; i >= 0; --i) {
    auto *cell = static_cast<TGridCell *>(cells->GetValue(i));
    if (CGRectIntersectsRect(cell->GetFrame(), near) || keepsCell(cell)) continue;
    // Told while it still has its grid view, and before the array lets go of it.
    cell->WillRemoveFromView();
    cell->SetGridView(nullptr);
    cells->RemoveValueAtIndex(i);
  }
}
