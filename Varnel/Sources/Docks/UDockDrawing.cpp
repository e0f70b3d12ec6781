// What a dock draws and when: its body and items once into the sprite's
// composite image; per frame only that image, the items the canvas reports
// dirty while something hovers or a drag is tracked, and the tab.

#include <AppKit/NSImage.h>

#include <cmath>

#include "SCCanvas.h"
#include "Docks/UDock.h"

using namespace CGUtilities;

namespace {

void StrokeFrame(CGContextRef context, CGRect rect, CGFloat r, CGFloat g, CGFloat b) {
  CGContextSetRGBStrokeColor(context, r, g, b, 1);
  CGContextStrokePlainRect(context, rect);
}

}  // namespace

void TDock::HandleDraw(CGContextRef context) {
  TTheme *theme = GetTheme();
  if (!theme) return;
  CGContextSaveGState(context);
  theme->DrawBackground(context, orientation_, itemSize_, IsExpanded(), false, color_, tabOpacity_,
                        GetBackgroundFrame());
  CGContextRestoreGState(context);
  if (insertionIndex_ != -1 && !IsCompositing()) DrawDragTracking(context);
  if (items_->Count() == 0) DrawEmptyDock(context);
  if (!IsRenderingDirectly()) {
    CGContextSaveGState(context);
    theme->ApplyDockItemProperties(context);
    DrawViews(context, false);
    CGContextRestoreGState(context);
  }
  if (IsExpanded() && theme->GetBooleanProperty("debug")) {
    CGContextSaveGState(context);
    StrokeFrame(context, GetTitleFrame(), 1, 0.5, 0.5);
    StrokeFrame(context, GetInteriorFrame(), 1, 1, 1);
    StrokeFrame(context, GetContentFrame(), 0, 1, 1);
    StrokeFrame(context, GetBackgroundFrame(), 1, 1, 0);
    StrokeFrame(context, GetBounds(), 1, 0, 1);
    CGContextRestoreGState(context);
  }
}

void TDock::HandleRender(CGContextRef context) {
  // A dock moved by dragging or by the constraint keeps its place on this
  // display. One that stands where its record puts it leaves the record as it
  // is: its frame, in whole points, is half a point short of a centre on an
  // odd length, and taking that for a move walked the dock away a point at a
  // time; on a display resized since, the record keeps the chosen place.
  // Held in by the display, it stands there while the display keeps its
  // size, the record keeping the user's place: only the user's drag moves
  // that.
  const CGRect frame = GetFrame();
  const CGRect placed = CGRectTruncate(CGRect{FindScreenPosition(IsCollapsed()), frame.size});
  const bool vertical = IsVertical();
  const double centre = vertical ? CGRectGetMidY(frame) : CGRectGetMidX(frame);
  if (centre != (vertical ? CGRectGetMidY(placed) : CGRectGetMidX(placed))) {
    if (moving_)
      SetPosition(static_cast<int32_t>(std::trunc(centre)));
    else
      MakeWay(static_cast<int32_t>(std::trunc(centre)));
  }
  inherited::HandleRender(context);
  TTheme *theme = GetTheme();
  if (!theme) return;
  // Items left out of the composite are drawn here whenever they are.
  if ((TSprite::IsHoverTarget() || IsTrackingDrag() || drawingItems_) && !IsAnimating() && !moving_) {
    CGContextSaveGState(context);
    theme->ApplyDockItemProperties(context);
    DrawViews(context, true);
    CGContextRestoreGState(context);
  }
  if (tabOpacity_ > 0) {
    CGContextSaveGState(context);
    CGContextSetAlpha(context, tabOpacity_);
    const CGRect title = GetTitleFrame();
    theme->DrawBackground(context, orientation_, itemSize_, true, true, color_, tabOpacity_, title);
    theme->DrawTitle(context, showImageOnly_ ? nullptr : title_, orientation_, GetTabBadgeImage(), color_,
                     tabOpacity_, title);
    CGContextRestoreGState(context);
  }
}

NSImage *TDock::GetTabBadgeImage() {
  TTheme *theme = GetTheme();
  if (!badgeImage_ || !theme || !theme->IsDarkStyle() || !badgeImage_->isTemplate()) return badgeImage_;
  if (!badgeCache_) {
    badgeCache_ = theme->BadgeImageForDrawing(badgeImage_);
    if (badgeCache_) badgeCache_->retain();
  }
  return badgeCache_ ? badgeCache_ : badgeImage_;
}

void TDock::DrawDragTracking(CGContextRef context) {
  UpdateTrackingFrame();
  DrawTrackingIndicator(context, trackingFrame_);
}

void TDock::DrawTrackingIndicator(CGContextRef context, CGRect rect) {
  if (TTheme *theme = GetTheme()) theme->DrawTrackingIndicator(context, rect, GetOrientation());
}

// The gap before the item at the insertion index, or after the last item.
void TDock::UpdateTrackingFrame() {
  if (insertionIndex_ == -1) return;
  // The indicator takes over from the tag of the item the drag was over.
  HideDragTag();
  const double im = ThemeInteger("itemMargin");
  const CFIndex count = items_->Count();
  CGRect r;
  if (insertionIndex_ >= 0 && insertionIndex_ < count) {
    r = static_cast<TSpriteView *>(items_->GetObjectValue(insertionIndex_))->GetFrame();
    if (IsVertical())
      r.origin.y -= im;
    else
      r.origin.x -= im;
  } else if (insertionIndex_ == count && count > 0) {
    r = static_cast<TSpriteView *>(items_->GetObjectValue(count - 1))->GetFrame();
    if (IsVertical())
      r.origin.y = CGRectGetMaxY(r);
    else
      r.origin.x = CGRectGetMaxX(r);
  } else {
    return;
  }
  if (IsVertical()) {
    r.size.height = im;
    r = CGRectInset(r, -2, 0);
  } else {
    r.size.width = im;
    r = CGRectInset(r, 0, -2);
  }
  trackingFrame_ = r;
}
