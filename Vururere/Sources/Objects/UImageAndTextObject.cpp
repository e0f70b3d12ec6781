/*
 * Splits a desktop object into an icon cell and a title that sits below or beside it, depending on
 * the label position. The icon size and the metrics fix the cell, and the title is then placed
 * from the cell's edge, so a change to the cell moves both. Drawing works in local coordinates,
 * while hits, selection and navigation use the same frames converted to the canvas. Both frames
 * depend on the bounds, so AdjustFrame sets the size before it resets the title.
 */
#include "UImageAndTextObject.h"

#include <cmath>

#include "UObjectArranger.h"

TOBJECT_IMPLEMENT(TImageAndTextObject);

namespace {
// Label positions of the desktop.
constexpr int32_t kTitleBelowIcon = 1;
constexpr int32_t kTitleBesideIcon = 2;
}  // namespace

CGSize TImageAndTextObject::GetIconSize() {
  TDesktopProtocol *desktop = GetDesktop();
  if (!desktop) return CGSizeZero;
  // The container's arranger wins over the desktop: in a list with 16-point icons the object
  // reports 16 by 16 whatever size the desktop uses. An arranger of another type, or none, falls
  // through to the desktop.
  if (auto *arranger = dynamic_cast<TObjectArranger *>(GetContainerArranger())) return arranger->GetIconSize();
  return desktop->GetIconSize();
}

CGRect TImageAndTextObject::GetIconFrame() {
  const CGRect bounds = GetBounds();
  // The metrics' fourth size is the margin around an icon.
  CGRect frame{bounds.origin, CGUtilities::CGSizeAddSize(GetIconSize(), GetMetrics().size4)};
  switch (GetLabelPosition()) {
    case kTitleBelowIcon:
      // Only x is centred; y stays at the top of the bounds. In bounds 100 wide from x = 0, a
      // 48-point icon with a margin width of 8 gives a cell 56 wide that starts at x = 22.
      frame = CGUtilities::CGRectCenterX(frame, bounds);
      break;
    case kTitleBesideIcon:
      frame = CGUtilities::CGRectCenterY(frame, bounds);
      break;
    default:
      break;
  }
  return CGUtilities::CGRectTruncate(frame);
}

CGRect TImageAndTextObject::GetActualIconFrame() {
  const CGSize size = GetIconSize();
  return CGUtilities::CGRectTruncate(CGUtilities::CGRectCenter(CGRectMake(0, 0, size.width, size.height),
                                                               GetIconFrame()));
}

CGRect TImageAndTextObject::CanvasTitleFrame() { return ConvertRectToCanvas(GetTitleFrame()); }

CGRect TImageAndTextObject::CanvasIconFrame() { return ConvertRectToCanvas(GetIconFrame()); }

CGRect TImageAndTextObject::GetNavigationFrame() { return CanvasIconFrame(); }

void TImageAndTextObject::AddDrawnParts(std::vector<CGRect> &parts) {
  parts.push_back(CanvasIconFrame());
  const CGRect title = CanvasTitleFrame();
  if (!CGRectIsEmpty(title)) parts.push_back(title);
}

// The title and the whole icon cell, margin included, count as hits; the gap between them does
// not.
bool TImageAndTextObject::HitTest(CGPoint point) {
  if (IgnoresHits()) return false;
  const CGRect title = CanvasTitleFrame();
  return (!CGRectIsEmpty(title) && CGRectContainsPoint(title, point)) ||
         CGRectContainsPoint(CanvasIconFrame(), point);
}

bool TImageAndTextObject::SelectionTest(CGRect rect) {
  const CGRect title = CanvasTitleFrame();
  return (!CGRectIsEmpty(title) && CGRectIntersectsRect(rect, title)) ||
         CGRectIntersectsRect(rect, CanvasIconFrame());
}

int32_t TImageAndTextObject::GetMaximumTitleWidth() {
  const int32_t width = inherited::GetMaximumTitleWidth();
  if (GetLabelPosition() != kTitleBesideIcon) return width;
  // This must match the title's x in HandleAdjustTitleFrame: cell width plus twice the gap. With a
  // 16-point icon, a margin width of 4 and a gap of 3, it takes 26 points, so 200 becomes 174.
  const CGFloat iconShare = GetActualIconFrame().size.width + GetMetrics().size4.width + 2 * GetMetrics().value4;
  return width - int32_t(std::lround(iconShare));
}

void TImageAndTextObject::AdjustFrame() {
  inherited::AdjustFrame();
  if (TDesktopProtocol *desktop = GetDesktop()) {
    // An object in a container takes the size its container's list gives each row.
    auto *arranger = dynamic_cast<TObjectArranger *>(GetContainerArranger());
    SetSize(arranger ? arranger->GetPreferredSizeForObjects() : desktop->GetObjectSize());
  }
  ResetTitleFrame();
  SetNeedsComposite();
}

void TImageAndTextObject::HandleAdjustTitleFrame(CGRect &rect) {
  const CGRect bounds = GetBounds();
  const CGRect icon = GetIconFrame();
  // The metrics' last value is the gap between an icon and its caption.
  const CGFloat gap = GetMetrics().value4;
  switch (GetLabelPosition()) {
    case kTitleBelowIcon:
      rect = CGUtilities::CGRectCenterX(CGRect{CGPointMake(bounds.origin.x, rect.origin.y), rect.size}, bounds);
      // Replaces the incoming y, so only the title's size survives from the caller; for titles
      // beside the icon, x is replaced in the same way.
      rect.origin.y = CGRectGetMaxY(icon) + gap;
      break;
    case kTitleBesideIcon:
      rect = CGUtilities::CGRectCenterY(rect, bounds);
      rect.origin.x = CGRectGetMaxX(icon) + 2 * gap;
      break;
    default:
      break;
  }
}

void TImageAndTextObject::HandleDraw(CGContextRef context) {
  inherited::HandleDraw(context);
  // HandleUpdateSelectionImage draws the selection itself, so it is left out here while that image
  // is being made.
  if (!IsUpdatingSelectionImage()) HandleDrawSelection(context, GetIconFrame());
}

void TImageAndTextObject::HandleUpdateSelectionImage(CGContextRef context) {
  HandleDrawSelection(context, GetIconFrame());
  inherited::HandleUpdateSelectionImage(context);
}

bool TImageAndTextObject::IsIconSizeValidForPreview() {
  const CGSize size = GetIconSize();
  // Both comparisons are strict: 16 by 16, the arrangers' default, fails, and so does 32 by 16.
  return size.width > 16 && size.height > 16;
}
