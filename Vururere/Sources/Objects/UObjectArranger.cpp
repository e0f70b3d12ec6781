/*
 * Stacks a container's objects in a column and turns a drag position into an insertion index and a
 * marker bar. The base class keeps the object array, margin and icon size, which the list reads
 * afresh in each call. TrackDrag yields the index that DrawDragTracking later turns into a bar;
 * both rely on the objects' current frames, so the objects must be in place first.
 */
#include "UObjectArranger.h"

#include <AppKit/NSColor.h>

#include <cmath>

#include "UDesktopObject.h"

TOBJECT_IMPLEMENT(TObjectArranger);
TOBJECT_IMPLEMENT(TListObjectArranger);

namespace {

// The insertion index of a point in no zone.
constexpr CFIndex kNoInsertion = -100;

}  // namespace

// CreateFor sets the owner before this runs, so an override can already use GetOwner.
void TObjectArranger::Initialize() {
  inherited::Initialize();
  margin_ = 8;
  iconSize_ = CGSizeMake(16, 16);
  labelPosition_ = 2;
}

void TObjectArranger::Deallocate() {
  TObjectUnit::ReleaseObject(objects_);
  inherited::Deallocate();
}

void TObjectArranger::SetObjects(TObjectArray *objects) { TObjectUnit::RetainObject(objects_, objects); }

CGRect TObjectArranger::GetTrackingIndicatorFrameForIndex(CFIndex) { return CGRectNull; }

// Null for a missing array or an entry that is no desktop object. Callers skip such entries, but
// they still count in the indices.
TDesktopObject *TObjectArranger::ObjectAt(CFIndex index) const {
  return objects_ ? dynamic_cast<TDesktopObject *>(static_cast<TObject *>(const_cast<void *>(objects_->GetValue(index))))
                  : nullptr;
}

CFIndex TObjectArranger::ObjectCount() const { return objects_ ? objects_->Count() : 0; }

// ---- The list ---------------------------------------------------------------------------------

CGSize TListObjectArranger::GetPreferredSizeForObjects() {
  // With 16-point icons and a margin of 8, each row is 216 by 32.
  return CGSizeMake(std::trunc(GetIconSize().width) + 200, GetIconSize().height + 2 * GetMargin());
}

void TListObjectArranger::Arrange(CGPoint origin, bool animated) {
  CGPoint p = origin;
  for (CFIndex i = 0; i < ObjectCount(); ++i)
    if (TDesktopObject *object = ObjectAt(i)) {
      object->MoveTo(p, animated);
      // Rows 32 high with a margin of 8 start 40 apart; an entry skipped above takes no space.
      p.y += object->GetHeight() + GetMargin();
    }
}

bool TListObjectArranger::TrackingFramesForObject(TDesktopObject *object, CGRect &upper, CGRect &lower) const {
  const CGRect frame = object->GetFrame();
  const CGFloat m = GetMargin(), x = object->GetLocation().x, w = object->GetWidth();
  // Each zone takes half the margin, so neighbours meet without a gap. A row at y = 40, 32 high
  // with a margin of 8, has zones 36 to 56 and 56 to 76, and the next row's upper zone starts at
  // 76.
  const CGFloat half = (CGRectGetMidY(frame) - CGRectGetMinY(frame)) + m / 2;
  upper = CGRectMake(x - m, CGRectGetMinY(frame) - m / 2, w + 2 * m, half);
  lower = CGRectMake(x - m, CGRectGetMidY(frame), w + 2 * m, half);
  return true;
}

CFIndex TListObjectArranger::TrackDrag(CGPoint point) {
  for (CFIndex i = 0; i < ObjectCount(); ++i) {
    TDesktopObject *object = ObjectAt(i);
    CGRect upper, lower;
    if (!object || !TrackingFramesForObject(object, upper, lower)) continue;
    if (CGRectContainsPoint(upper, point)) return i;
    // The lower zone of one row and the upper zone of the next give the same index.
    if (CGRectContainsPoint(lower, point)) return i + 1;
  }
  return kNoInsertion;
}

CGRect TListObjectArranger::GetTrackingIndicatorFrameForIndex(CFIndex index) {
  const CFIndex count = ObjectCount();
  for (CFIndex i = 0; i < count; ++i) {
    TDesktopObject *object = ObjectAt(i);
    CGRect upper, lower, bar;
    if (!object || !TrackingFramesForObject(object, upper, lower)) continue;
    if (i == index) {
      bar = CGRectInset(CGRectMake(upper.origin.x, upper.origin.y, upper.size.width, 2), 4, 0);
    } else if (i == index + 1 || (i == count - 1 && index == count)) {
      // An index equal to the count has no row of its own, so the last row supplies its bottom
      // edge: with three rows, index 3 uses row 2.
      bar = CGRectInset(CGRectMake(lower.origin.x, CGRectGetMaxY(lower) - 2, lower.size.width, 2), 4, 0);
    } else {
      continue;
    }
    // Grows the bar from 2 to 4 points high, which leaves DrawDragTracking a one-point pale edge
    // above and below the coloured middle.
    bar = CGRectInset(bar, 0, -1);
    TDesktopObjectProtocol *owner = GetOwner();
    return owner ? owner->ConvertRectToLocal(bar) : bar;
  }
  return CGRectZero;
}

void TListObjectArranger::DrawDragTracking(CGContextRef context, CGRect adjustment, CFIndex index) {
  CGRect frame = GetTrackingIndicatorFrameForIndex(index);
  // The adjustment is no ordinary rectangle: its origin shifts the bar and its size is taken off
  // the bar's.
  frame.origin.x += adjustment.origin.x;
  frame.origin.y += adjustment.origin.y;
  frame.size.width -= adjustment.size.width;
  frame.size.height -= adjustment.size.height;
  CGContextSetRGBFillColor(context, 1, 1, 1, 0.5);
  CGContextFillRect(context, frame);
  // The highlight colour of selected lists.
  CGContextSetFillColorWithColor(context, NSColor::alternateSelectedControlColor()->CGColor());
  CGContextFillRect(context, CGRectInset(frame, 0, 1));
}
