// Where a dock stands and how its parts are laid out: its size from its items
// and the theme's margins, its location at its edge from the stored position,
// the frames that drawing and hit testing use, the item layout, the tab's
// place along the edge and the stacking order of docks.

#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>

#include "CocoaImageUtilities.h"
#include "SCCanvas.h"
#include "Docks/UDock.h"
#include "Items/UDockItem.h"

using namespace CGUtilities;

namespace {

constexpr double kEmptyDockLength = 64;
constexpr double kSmallestFittedItem = 12;
constexpr double kEditButtonInset = 8;
constexpr double kUnbounded = 2147483647;

}  // namespace

TDockTitleMetrics &TDock::TitleMetrics() {
  static TDockTitleMetrics metrics{
      [](CFStringRef title, TTheme *theme) -> double {
        if (!title || !theme) return 0;
        return NSStringDrawing::boundingRectWithSizeOptionsAttributes(
                   NSString::fromCF(title), CGSizeMake(kUnbounded, kUnbounded), 0, theme->GetTitleAttributes())
            .size.width;
      },
      [](TTheme *theme) -> double {
        NSFont *font = theme ? theme->GetTitleFont() : nullptr;
        return font ? std::ceil(font->ascender() - font->descender()) : 0;
      }};
  return metrics;
}

CGRect TDock::ToCanvasView() const {
  TSpriteCanvasProtocol *canvas = const_cast<TDock *>(this)->GetCanvas();
  return canvas ? canvas->GetViewRect() : CGRectZero;
}

// ---- Frames ---------------------------------------------------------------------------------

CGRect TDock::GetTitleFrame() {
  CGRect r = GetBounds();
  TTheme *theme = GetTheme();
  const double text = showImageOnly_ ? 0 : TitleMetrics().textWidth(title_, theme);
  const double line = TitleMetrics().lineHeight(theme);
  double length = ThemeInteger("titleEdgePadding") + text;
  const double thickness = ThemeInteger("titleScreenPadding") + line;
  if (theme && theme->IsBadgeVisible(badgeImage_, color_))
    length += text > 0 ? ThemeInteger("badgePadding") : ThemeInteger("contentMargin") - ThemeInteger("imageOnlyInset");
  if (IsVertical())
    r.size = CGSizeMake(thickness, length);
  else
    r.size = CGSizeMake(length, thickness);

  const CGRect frame = GetFrame();
  const CGRect view = ToCanvasView();
  const double hidden = HideTab() ? thickness - ThemeInteger("tabOffscreenMargin") : 0;
  switch (orientation_) {
    case kDockOrientationLeft: r.origin.x = -CGRectGetMinX(frame) - hidden; break;
    case kDockOrientationRight: r.origin.x = CGRectGetMaxX(view) - CGRectGetMinX(frame) - thickness + hidden; break;
    case kDockOrientationTop: r.origin.y = -CGRectGetMinY(frame) - hidden; break;
    case kDockOrientationBottom: r.origin.y = CGRectGetMaxY(view) - CGRectGetMinY(frame) - thickness + hidden; break;
  }
  if (IsVertical())
    r.origin.y = GetTitlePosition();
  else
    r.origin.x = GetTitlePosition();
  return CGRectTruncate(r);
}

double TDock::GetTitleMargin() {
  const CGRect title = GetTitleFrame();
  return IsVertical() ? title.size.width : title.size.height;
}

CGRect TDock::GetBackgroundFrame() {
  CGRect r = GetBounds();
  const double m = GetTitleMargin();
  switch (orientation_) {
    case kDockOrientationLeft: r.size.width -= m; break;
    case kDockOrientationRight: r.size.width -= m, r.origin.x += m; break;
    case kDockOrientationTop: r.size.height -= m; break;
    case kDockOrientationBottom: r.size.height -= m, r.origin.y += m; break;
  }
  return r;
}

// The background inset on the three sides away from the screen edge.
CGRect TDock::GetInteriorFrame() {
  const double v = ThemeInteger("interiorInset");
  CGRect r = CGRectInset(GetBackgroundFrame(), v, v);
  switch (orientation_) {
    case kDockOrientationLeft: r.origin.x -= v, r.size.width += v; break;
    case kDockOrientationRight: r.size.width += v; break;
    case kDockOrientationTop: r.origin.y -= v, r.size.height += v; break;
    case kDockOrientationBottom: r.size.height += v; break;
  }
  return r;
}

CGRect TDock::GetContentFrame() {
  const double cm = ThemeInteger("contentMargin");
  const double sm = ThemeInteger("itemScreenMargin");
  CGRect r = CGRectInset(GetInteriorFrame(), cm, cm);
  switch (orientation_) {
    case kDockOrientationLeft: r.origin.x += sm, r.size.width -= sm; break;
    case kDockOrientationRight: r.size.width -= sm; break;
    case kDockOrientationTop: r.origin.y += sm, r.size.height -= sm; break;
    case kDockOrientationBottom: r.size.height -= sm; break;
  }
  return r;
}

CGRect TDock::GetTargetFrame() {
  return ConvertRectToCanvas(IsCollapsed() ? GetTitleFrame() : GetBackgroundFrame());
}

CGRect TDock::GetPositioningFrame() {
  CGRect r = GetTargetFrame();
  const CGRect view = ToCanvasView();
  switch (orientation_) {
    case kDockOrientationLeft: r.origin.x = CGRectGetMinX(view); break;
    case kDockOrientationRight: r.origin.x = CGRectGetMaxX(view) - r.size.width; break;
    case kDockOrientationTop: r.origin.y = CGRectGetMinY(view); break;
    case kDockOrientationBottom: r.origin.y = CGRectGetMaxY(view) - r.size.height; break;
  }
  return r;
}

CGRect TDock::ShownAt(CGRect itemRect) { return IsCollapsed() ? ConvertRectToCanvas(GetTitleFrame()) : itemRect; }

CGRect TDock::GetDisplayFrame() {
  return IsCollapsed() ? ConvertRectToCanvas(GetTitleFrame()) : inherited::GetDisplayFrame();
}

// ---- Size and location ------------------------------------------------------------------------

double TDock::NaturalLength() {
  // The items measure themselves by the dock's scaled size.
  const double scaled = scaledItemSize_;
  scaledItemSize_ = GetItemSize();
  const bool vertical = IsVertical();
  const CFIndex count = items_->Count();
  double length = count ? 0 : kEmptyDockLength;
  for (CFIndex i = 0; i < count; ++i) {
    const CGSize size = static_cast<TDockItemProtocol *>(items_->GetObjectValue(i))->GetSize();
    length += (vertical ? size.height : size.width) + ThemeInteger("itemMargin");
  }
  scaledItemSize_ = scaled;
  length += 2 * ThemeInteger("contentMargin") + ThemeInteger("interiorInset");
  const CGRect title = GetTitleFrame();
  return std::trunc(std::max(length, vertical ? title.size.height : title.size.width));
}

double TDock::LeastLength() {
  const CFIndex count = items_->Count();
  if (count == 0) return NaturalLength();
  const double least = count * (kSmallestFittedItem + ThemeInteger("itemMargin")) + 2 * ThemeInteger("contentMargin") +
                       ThemeInteger("interiorInset");
  const CGRect title = GetTitleFrame();
  return std::min(NaturalLength(), std::ceil(std::max(least, IsVertical() ? title.size.height : title.size.width)));
}

CGSize TDock::CalculateSize() {
  overflowing_ = false;
  scaledItemSize_ = GetItemSize();
  const CGSize old = GetSize();
  const double cm = ThemeInteger("contentMargin"), im = ThemeInteger("itemMargin");
  const double ii = ThemeInteger("interiorInset"), sm = ThemeInteger("itemScreenMargin");
  const CFIndex count = items_->Count();
  const CGRect view = ToCanvasView();
  const bool vertical = IsVertical();

  double length = NaturalLength();
  // The display's length, or less where the dock shares its edge.
  double room = vertical ? view.size.height : view.size.width;
  if (edgeRoom_ > 0) room = std::min(room, edgeRoom_);
  if (room < length) {
    length = room;
    // An empty dock whose title outgrows the display has no items to shrink.
    if (count > 0) {
      scaledItemSize_ = std::max(kSmallestFittedItem, (length - (2 * cm + ii)) / count - im);
      overflowing_ = true;
    }
  }
  // As thick as the items it shows, at any edge: items made smaller to fit
  // leave no empty band beside them.
  const double thickness = std::trunc(2 * cm + GetScaledItemSize() + ii + GetTitleMargin() + sm);
  length = std::trunc(length);
  const CGSize result = vertical ? CGSizeMake(thickness, length) : CGSizeMake(length, thickness);

  if (!CGSizeEqualToSize(result, old)) {
    const double before = vertical ? old.height : old.width;
    const double after = vertical ? result.height : result.width;
    if (after > before)
      HandleSizeIncreased(static_cast<int32_t>(std::trunc(before - after)));
    else
      HandleSizeDecreased(static_cast<int32_t>(std::trunc(std::fabs(after - before))));
  }
  return result;
}

CGPoint TDock::FindScreenPosition(bool collapsed) {
  const double p = GetPosition();
  const double w = GetWidth(), h = GetHeight();
  const double m = GetExposeMargin();
  const CGRect v = ToCanvasView();
  switch (orientation_) {
    case kDockOrientationLeft:
      return CGPointMake(collapsed ? CGRectGetMinX(v) - (w - m) : CGRectGetMinX(v), p - h / 2);
    case kDockOrientationRight:
      return CGPointMake(collapsed ? CGRectGetMaxX(v) - m : CGRectGetMaxX(v) - w, p - h / 2);
    case kDockOrientationTop:
      return CGPointMake(p - w / 2, collapsed ? CGRectGetMinY(v) - (h - m) : CGRectGetMinY(v));
    case kDockOrientationBottom:
      return CGPointMake(p - w / 2, collapsed ? CGRectGetMaxY(v) - m : CGRectGetMaxY(v) - h);
    default:
      // No edge: the dock stays where it is.
      return GetLocation();
  }
}

int32_t TDock::GetAnchoredEdge() {
  const CGRect f = GetFrame(), v = ToCanvasView();
  if (IsVertical()) {
    const bool top = CGRectGetMinY(f) == 0, bottom = CGRectGetMaxY(f) == CGRectGetMaxY(v);
    return top && bottom ? 3 : top ? 1 : bottom ? 7 : 0;
  }
  const bool left = CGRectGetMinX(f) == 0, right = CGRectGetMaxX(f) == CGRectGetMaxX(v);
  return left && right ? 5 : left ? 4 : right ? 6 : 0;
}

// A dock that touches one end of its edge stays attached to it as it shrinks.
void TDock::HandleSizeDecreased(int32_t amount) {
  switch (GetAnchoredEdge()) {
    case 1:
    case 4: ShiftPosition(GetPosition() - amount / 2); break;
    case 6:
    case 7: ShiftPosition(GetPosition() + amount / 2); break;
    default: break;
  }
}

void TDock::Reposition() {
  if (!GetCanvas()) return;
  const std::pair<double, double> before = GetEdgeStretch();
  // A dock never placed on this display (the first start's dock, shipped
  // without knowing the display) starts in the middle of its edge.
  TDockConfiguration *configuration = GetActiveConfiguration();
  if (configuration && !configuration->HasDefinedPosition()) {
    Center();
    // No place of the user's: the one the placement finds becomes its record.
    unplaced_ = true;
  }
  SetSize(CalculateSize());
  SetLocation(FindScreenPosition(IsCollapsed()));
  if (IsVertical())
    ConstrainVertically();
  else
    ConstrainHorizantally();
  AdjustTitlePosition();
  UpdateAxis();
  ArrangeItems();
  ArrangeGroups();
  CompositeImage();
  SetNeedsDisplay();
  RepositionPopovers();
  // Longer, shorter or elsewhere along its edge, it may stand over another
  // dock now.
  if (GetEdgeStretch() != before) KeepDocksApart(GetLayer(), this);
}

// ---- Tab position ------------------------------------------------------------------------------

// A dock at an end of its edge keeps the tab where the user moved it, but
// within its body, which may have become shorter since: standing out of
// it, the tab would stand over the dock beside it (only a group lines its
// tabs up beyond its docks).
void TDock::AdjustTitlePosition() {
  if (!GetCanvas()) return;
  const CGRect f = GetFrame(), v = ToCanvasView();
  const bool vertical = IsVertical();
  const bool atEnd = vertical ? CGRectGetMinY(f) == 0 || CGRectGetMaxY(f) == CGRectGetMaxY(v)
                              : CGRectGetMinX(f) == 0 || CGRectGetMaxX(f) == CGRectGetMaxX(v);
  const CGRect bounds = GetBounds(), title = GetTitleFrame();
  const double length = vertical ? bounds.size.height : bounds.size.width;
  const double tab = vertical ? title.size.height : title.size.width;
  if (!atEnd) {
    SetTitlePosition(static_cast<int32_t>(std::trunc(length / 2 - tab / 2)));
    return;
  }
  const int32_t position = GetTitlePosition();
  if (IsGroup() || tab > length) return;
  const int32_t within = static_cast<int32_t>(std::clamp(double(position), 0.0, std::trunc(length - tab)));
  if (within != position) SetTitlePosition(within);
}

void TDock::CenterTitle() {
  const CGRect bounds = GetBounds(), title = GetTitleFrame();
  SetTitlePosition(static_cast<int32_t>(std::nearbyint(IsVertical() ? CGRectGetMidY(bounds) - title.size.height / 2
                                                                    : CGRectGetMidX(bounds) - title.size.width / 2)));
  CompositeImage();
  SetNeedsDisplay();
}

void TDock::Center() {
  const CGRect v = ToCanvasView();
  SetPosition(static_cast<int32_t>(std::nearbyint(IsVertical() ? CGRectGetMidY(v) : CGRectGetMidX(v))));
}

// ---- Items and stacking ---------------------------------------------------------------------------

void TDock::ArrangeItems() {
  const CGRect content = GetContentFrame();
  CGPoint cursor = content.origin;
  const double im = ThemeInteger("itemMargin");
  for (CFIndex i = 0; i < items_->Count(); ++i) {
    auto *item = static_cast<TDockItemProtocol *>(items_->GetObjectValue(i));
    const CGSize size = item->GetSize();
    // Across the dock each item stands in the middle of the content, as
    // thick as the items in whole points.
    if (IsVertical())
      cursor.x = CGRectGetMidX(content) - size.width / 2;
    else
      cursor.y = CGRectGetMidY(content) - size.height / 2;
    item->SetFrame(CGRect{cursor, size});
    if (auto *dockItem = dynamic_cast<TDockItem *>(item)) dockItem->SetBoundingFrame(GetItemBoundingFrame(item));
    if (IsVertical())
      cursor.y += size.height + im;
    else
      cursor.x += size.width + im;
  }
  ArrangeEditButton();
}

void TDock::ArrangeEditButton() {
  TDockEditButton *button = editButton_.Get();
  if (!button) {
    button = TSpriteView::CreateFor<TDockEditButton>(this);
    AppendView(button);
    button->Release();
    editButton_ = button;
  }
  // The vertical pictures stand in a horizontal dock, along its length.
  NSImage *normal = IsVertical() ? TDockEditButton::MoreDetailImage() : TDockEditButton::MoreDetailVerticalImage();
  NSImage *pressed =
      IsVertical() ? TDockEditButton::MoreDetailPressedImage() : TDockEditButton::MoreDetailVerticalPressedImage();
  button->SetImageForState(normal ? NSImageUtilities::CGImage(normal) : nullptr, TSpriteButton::kStateNormal);
  button->SetImageForState(pressed ? NSImageUtilities::CGImage(pressed) : nullptr, TSpriteButton::kStatePressed);
  NSImage *sizing = TDockEditButton::MoreDetailImage();
  const CGSize size = sizing ? CGSize(sizing->size()) : CGSizeZero;
  const CGRect frame = GetEditButtonFrame(size);
  button->SetFrame(frame);
  // Drawn whole in a frame smaller than its picture.
  button->SetImageAlignment(CGSizeEqualToSize(frame.size, size) ? TSpriteButton::kAlignCenter
                                                                : TSpriteButton::kAlignFill);
  button->SetHidden(!UDock::PreferenceBoolean("showDockInfoButton", true));
}

// The area that belongs to an item for hovering and drops: across the whole
// interior, half the item margin on each side along the edge, less the drag
// margin on the side away from the screen edge.
CGRect TDock::GetItemBoundingFrame(TDockItemProtocol *item) {
  CGRect r = item->GetFrame();
  const CGRect interior = GetInteriorFrame();
  const double im = ThemeInteger("itemMargin"), margin = ThemeInteger("dragMargin");
  if (IsVertical()) {
    r.origin.x = interior.origin.x, r.size.width = interior.size.width;
    r.origin.y -= im / 2, r.size.height += im;
  } else {
    r.origin.y = interior.origin.y, r.size.height = interior.size.height;
    r.origin.x -= im / 2, r.size.width += im;
  }
  switch (orientation_) {
    case kDockOrientationLeft: r.size.width -= margin; break;
    case kDockOrientationRight: r.origin.x += margin, r.size.width -= margin; break;
    case kDockOrientationTop: r.size.height -= margin; break;
    case kDockOrientationBottom: r.origin.y += margin, r.size.height -= margin; break;
  }
  return r;
}

CGRect TDock::GetEditButtonFrame(CGSize imageSize) {
  const CGRect content = GetContentFrame();
  const bool vertical = IsVertical();
  const CGRect frame =
      vertical ? CGRectMake(CGRectGetMidX(content) - imageSize.width / 2, CGRectGetMaxY(content) - kEditButtonInset,
                            imageSize.width, imageSize.height)
               : CGRectMake(CGRectGetMaxX(content) - imageSize.width / 2, CGRectGetMidY(content) - imageSize.height / 2,
                            imageSize.width, imageSize.height);
  // The button never covers the last item's icon: where it would, it takes
  // the room between that icon and the end of the body, centred there and
  // smaller when the room is.
  const CFIndex count = items_->Count();
  if (count == 0) return frame;
  const CGRect last = static_cast<TDockItemProtocol *>(items_->GetObjectValue(count - 1))->GetFrame();
  const CGRect body = GetBackgroundFrame();
  const double start = vertical ? CGRectGetMaxY(last) : CGRectGetMaxX(last);
  if ((vertical ? CGRectGetMinY(frame) : CGRectGetMinX(frame)) >= start) return frame;
  const double room = (vertical ? CGRectGetMaxY(body) : CGRectGetMaxX(body)) - start;
  const double side = std::max(0.0, std::min({room, imageSize.width, imageSize.height}));
  const double along = start + (room - side) / 2;
  return vertical ? CGRectMake(CGRectGetMidX(content) - side / 2, along, side, side)
                  : CGRectMake(along, CGRectGetMidY(content) - side / 2, side, side);
}

void TDock::UpdateAxis() {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  if (!canvas) return;
  if (IsTrackingDrag()) {
    SetVerticalAxis(kFrontAxis);
    return;
  }
  if (IsCollapsed())
    SetVerticalAxis(0);
  else if (IsAutoHiding())
    SetVerticalAxis(kFrontAxis);
  else
    AlignVerticalAxis();
  if (TDock *parent = groupParent_.Get()) {
    if (!parent->IsTrackingDrag()) parent->UpdateAxis();
    return;
  }
  if (groups_->Count() > 0 && IsCollapsed()) {
    for (CFIndex i = 0; i < groups_->Count(); ++i) {
      auto *dock = dynamic_cast<TDock *>(groups_->GetObjectValue(i));
      if (dock && !dock->IsTrackingDrag()) dock->SetVerticalAxis(GetVerticalAxis() + i + 1);
    }
  }
  canvas->ProcessLoop();
}

// How many items of the current size fit the display. Each step adds at
// least one point, so a size that leaves nothing (item size plus margin of 0
// or less) still ends.
int32_t TDock::GetItemLimit() {
  const CGRect v = ToCanvasView();
  const double room = IsVertical() ? v.size.height : v.size.width;
  const double step = std::max(1.0, double(GetItemSize() + ThemeInteger("itemMargin")));
  double total = 2 * ThemeInteger("contentMargin") + ThemeInteger("interiorInset");
  int32_t count = 0;
  while (room > total) {
    total += step;
    ++count;
  }
  return count;
}
