// Where the objects of the grid show on a canvas narrower (or shorter) than
// the one they were arranged on: each object keeps the place the user gave
// it, in the document too; one whose place lies outside the canvas shows in
// a free cell near it, over no other object, and at its place again once the
// canvas is wide enough.

#include "UDesktop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "UDesktopObject.h"

namespace {

bool IsFinite(CGRect r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

// The cells of the grid that objects cover. Columns count from the grid's
// first column; rows from its top, down to a limit past which no object is
// shown (a document's object of any size covers no more).
class CellMap {
 public:
  CellMap(CGRect firstCell, long columns, long rows) : first_(firstCell), columns_(columns), rows_(rows) {}
  CGRect Cell(long column, long row) const {
    return CGRectMake(first_.origin.x + CGFloat(column) * first_.size.width,
                      first_.origin.y + CGFloat(row) * first_.size.height, first_.size.width, first_.size.height);
  }
  // The cell holding the point, kept to the grid's columns and rows.
  void CellAt(CGPoint point, long rows, long &column, long &row) const {
    column = std::clamp(long(std::floor((point.x - first_.origin.x) / first_.size.width)), 0L, columns_ - 1);
    row = std::clamp(long(std::floor((point.y - first_.origin.y) / first_.size.height)), 0L, std::max(rows - 1, 0L));
  }
  // Every cell the frame overlaps by more than an edge.
  void Cover(CGRect frame) {
    if (CGRectIsEmpty(frame)) return;
    const long left = std::max(0L, long(std::floor((CGRectGetMinX(frame) - first_.origin.x) / first_.size.width)));
    const long right = std::min(columns_, long(std::ceil((CGRectGetMaxX(frame) - first_.origin.x) / first_.size.width)));
    const long top = std::max(0L, long(std::floor((CGRectGetMinY(frame) - first_.origin.y) / first_.size.height)));
    const long bottom = std::min(rows_, long(std::ceil((CGRectGetMaxY(frame) - first_.origin.y) / first_.size.height)));
    for (long row = top; row < bottom; ++row)
      for (long column = left; column < right; ++column) taken_.insert(Key(column, row));
  }
  bool IsFree(long column, long row) const { return !taken_.count(Key(column, row)); }
  // Whether the frame stands in a cell of the grid, free and its own.
  bool IsFreeCell(CGRect frame) const {
    long column = 0, row = 0;
    CellAt(frame.origin, rows_, column, row);
    return CGPointEqualToPoint(Cell(column, row).origin, frame.origin) && IsFree(frame);
  }
  // Whether the frame covers only free cells of the grid.
  bool IsFree(CGRect frame) const {
    CellMap probe(first_, columns_, rows_);
    probe.Cover(frame);
    for (uint64_t key : probe.taken_)
      if (taken_.count(key)) return false;
    return true;
  }

 private:
  static uint64_t Key(long column, long row) { return (uint64_t(uint32_t(row)) << 32) | uint32_t(column); }
  CGRect first_;
  long columns_, rows_;
  std::unordered_set<uint64_t> taken_;
};

// The frame moved inside the canvas, as far as it goes.
CGRect Clamped(CGRect frame, CGRect canvas) {
  frame.origin.x = std::max(CGRectGetMinX(canvas), std::min(frame.origin.x, CGRectGetMaxX(canvas) - frame.size.width));
  frame.origin.y = std::max(CGRectGetMinY(canvas), std::min(frame.origin.y, CGRectGetMaxY(canvas) - frame.size.height));
  return frame;
}

struct Shown {
  TDesktopObject *object;
  CGRect place;  // where the user put it
  CGRect shown;  // where it showed before
  CGRect target = CGRectNull;
};

// Where each object shows on the grid within the bounds (the rule above).
void PlaceWithin(std::vector<Shown> &objects, CGRect bounds, CGRect firstCell, long columns, bool grows) {
  const long rows = long(std::floor(bounds.size.height / firstCell.size.height));
  // Rows below a growing canvas: one for each object at most.
  CellMap cells(firstCell, columns, rows + long(objects.size()) + 1);
  auto fits = [&](CGRect frame) { return CGRectContainsRect(bounds, frame); };
  // What fits stays at its place; then what already shows in a cell of the
  // grid stays there while the cell is free: a canvas that grows or gets a
  // new object moves nothing.
  std::vector<Shown *> left;
  for (Shown &entry : objects)
    if (fits(entry.place)) {
      entry.target = entry.place;
      if (entry.object->IsVisible()) cells.Cover(entry.place);
    } else {
      left.push_back(&entry);
    }
  std::stable_sort(left.begin(), left.end(), [](const Shown *a, const Shown *b) {
    return a->place.origin.y != b->place.origin.y ? a->place.origin.y < b->place.origin.y
                                                  : a->place.origin.x < b->place.origin.x;
  });
  for (Shown *entry : left)
    if (entry->object->IsVisible() && fits(entry->shown) && cells.IsFreeCell(entry->shown)) {
      entry->target = entry->shown;
      cells.Cover(entry->shown);
    }
  // The others take the free cell nearest to where their place would be
  // pushed inside the canvas: forward in reading order, then backward, then
  // in rows below a growing canvas. A hidden object (a group's member) or
  // one larger than a cell is only pushed inside.
  for (Shown *entry : left) {
    if (!CGRectIsNull(entry->target)) continue;
    const CGRect pushed = Clamped(entry->place, bounds);
    entry->target = pushed;
    if (!entry->object->IsVisible()) continue;
    if (columns < 1 || rows < 1 || entry->place.size.width > firstCell.size.width ||
        entry->place.size.height > firstCell.size.height) {
      cells.Cover(pushed);
      continue;
    }
    long column = 0, row = 0;
    cells.CellAt(CGPointMake(CGRectGetMidX(pushed), CGRectGetMidY(pushed)), rows, column, row);
    const long start = row * columns + column;
    long found = -1;
    for (long at = start; found < 0 && at < rows * columns; ++at)
      if (cells.IsFree(at % columns, at / columns)) found = at;
    for (long at = start - 1; found < 0 && at >= 0; --at)
      if (cells.IsFree(at % columns, at / columns)) found = at;
    // Below the last row every cell is free but those just taken there.
    for (long at = rows * columns; grows && found < 0; ++at)
      if (cells.IsFree(at % columns, at / columns)) found = at;
    if (found >= 0) entry->target.origin = cells.Cell(found % columns, found / columns).origin;
    cells.Cover(entry->target);
  }
}

}  // namespace

void TDesktop::ShowObjectsWithinCanvas() {
  TSpriteLayer *layer = GetLayer();
  if (!layer || placingObjects_) return;
  placingObjects_ = true;
  std::vector<Shown> objects;
  for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i) {
    auto *object = dynamic_cast<TDesktopObject *>(layer->GetSpriteAtIndex(i));
    if (!object || !object->IsPlacedOnGrid() || object->IsDragging() || !IsFinite(object->GetFrame())) continue;
    CGPoint place = object->GetLocation();
    object->GetStoredLocation(place);
    objects.push_back({object, CGRect{place, object->GetFrame().size}, object->GetFrame()});
  }
  // The canvas reaches as far down as the places do (as far as it may); it
  // keeps its rows, among them one just made for a new object.
  for (Shown &entry : objects) entry.object->ShowAt(entry.place.origin);
  FitCanvasToObjects(CGRectGetMaxY(GetBounds()));
  const CGRect bounds = GetBounds();
  const CGRect firstCell = GetFirstObjectCell();
  if (!CGRectIsEmpty(bounds) && !CGRectIsEmpty(firstCell)) {
    const long columns = long(std::floor(GetAvailableObjectBounds().size.width / firstCell.size.width + 0.5));
    PlaceWithin(objects, bounds, firstCell, columns, CanvasGrowsDownward());
    CGFloat bottom = 0;
    for (const Shown &entry : objects) bottom = std::max(bottom, CGRectGetMaxY(entry.target));
    if (bottom > CGRectGetMaxY(bounds)) FitCanvasToObjects(bottom);
    for (Shown &entry : objects) entry.object->ShowAt(entry.target.origin);
  }
  placingObjects_ = false;
}
