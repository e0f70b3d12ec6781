#pragma once

// A grid's layout, hover, hit and redraw state and the cell steps that its
// own code alone uses otherwise.

#include "UGridView.h"

class TGridViewTestAccess {
 public:
  // Cells kept made beyond those near what shows before the far ones go.
  static constexpr CFIndex MadeCellsKept() { return TGridView::kMadeCellsKept; }

  static void AddSelection(TGridView *o, TGridCell *cell) { o->addSelection(cell); }
  static TGridCell *CellAtPosition(const TGridView *o, CFIndex position) { return o->cellAtPosition(position); }
  static void ClearHitCell(TGridView *o) { o->clearHitCell(); }
  static TGridCell *FindCellAtIndex(const TGridView *o, int64_t index) { return o->findCellAtIndex(index); }
  static TGridCell *GetHoverCell(const TGridView *o) { return o->hoverCell; }
  static CGRect GetScrollDownFrame(const TGridView *o) { return o->scrollDownFrame; }
  static CGRect GetScrollUpFrame(const TGridView *o) { return o->scrollUpFrame; }
  static CGSize GridForSize(const TGridView *o, CGSize size) { return o->gridForSize(size); }
  static bool IsHoverScrolling(const TGridView *o) { return o->scrollTimer != nullptr; }
  static bool IsRedrawing(const TGridView *o) { return o->redrawTimer != nullptr; }
  static void RemoveCell(TGridView *o, TGridCell *cell) { o->removeCell(cell); }
  static void SetSelectionMode(TGridView *o, int32_t mode) { o->selectionMode = mode; }
  static void SortCells(TGridView *o) { o->sortCells(); }
  static int32_t TableRows(const TGridView *o) { return o->tableRows_; }
  static CGSize TotalSizeForColumns(TGridView *o, int32_t columns, int32_t *rows) { return o->totalSizeForColumns(columns, rows); }
  static void TrackHoverCell(TGridView *o, NSEvent *event) { o->trackHoverCell(event); }
  // A new array of the visible cells, owned by the caller.
  static TObjectArray *VisibleCells(const TGridView *o) { return o->visibleCells(); }
};
