// The dock's side of its popovers: opening its settings, the interface they
// show, the palette's drag types, and popovers hung at the dock following
// their items.

#include <AppKit/NSPopover.h>
#include <AppKit/NSView.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>

#include "App/Globals.h"
#include "Popovers/TDockInfoController.h"
#include "Docks/UDock.h"

namespace UDock {

NSString *DragFlavorItemClass() {
  static NSString *type = NSString::stringWithUTF8String("com.quorvane.Varnel.itemClass")->retain();
  return type;
}

NSString *DragFlavorParameter() {
  static NSString *type = NSString::stringWithUTF8String("com.quorvane.Varnel.parameter")->retain();
  return type;
}

}  // namespace UDock

void TDock::Edit(CGRect frame) {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  NSView *view = canvas ? canvas->GetView() : nullptr;
  if (!view) return;
  auto *controller = new TDockInfoController(this);
  controller->showRelativeToRect(frame, view, NSRectEdge(Globals::CGRectEdgeForOrientation(GetOrientation())));
  controller->release();
}

NSString *TDock::GetInfoNibName() { return NSString::stringWithUTF8String("DockInfo"); }

// ---- Popovers hung at the dock ----------------------------------------------------------------------
//
// Whoever shows a popover at a dock item passes the item's rectangle on the
// canvas and nothing else; the dock finds the anchor again from it: of the
// frames that hold the rectangle's middle or whose middle it holds (a frame
// may be empty), the one nearest it.

void TDock::AnchorPopover(NSPopover *popover) {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  NSView *view = canvas ? canvas->GetView() : nullptr;
  if (!popover || !view || popover->positioningView() != view) return;
  ForgetPopover(popover);
  const CGRect rect = popover->positioningRect();
  const CGPoint middle = CGPointMake(CGRectGetMidX(rect), CGRectGetMidY(rect));
  PopoverAnchor best{popover, false, {}, 0, 0, 0, 0};
  CGFloat nearest = INFINITY;
  auto consider = [&](TSpriteView *sprite, CGRect frame) {
    if (!CGRectContainsPoint(frame, middle) &&
        !CGRectContainsPoint(rect, CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame))))
      return;
    const CGFloat minX = CGRectGetMinX(rect) - CGRectGetMinX(frame), minY = CGRectGetMinY(rect) - CGRectGetMinY(frame);
    const CGFloat maxX = CGRectGetMaxX(rect) - CGRectGetMaxX(frame), maxY = CGRectGetMaxY(rect) - CGRectGetMaxY(frame);
    const CGFloat distance = std::fabs(minX) + std::fabs(minY) + std::fabs(maxX) + std::fabs(maxY);
    if (distance >= nearest) return;
    nearest = distance;
    best.atDock = !sprite;
    best.sprite = sprite;
    best.minX = minX, best.minY = minY, best.maxX = maxX, best.maxY = maxY;
  };
  for (CFIndex i = 0; i < items_->Count(); ++i) {
    auto *item = static_cast<TDockItemProtocol *>(items_->GetObjectValue(i));
    consider(item, item->GetCanvasFrame());
  }
  if (TDockEditButton *button = editButton_.Get(); button && !button->IsHidden())
    consider(button, button->GetCanvasFrame());
  consider(nullptr, GetTargetFrame());
  if (nearest == INFINITY) return;
  popover->retain();
  popoverAnchors_.push_back(best);
  // Shown at what it points at, the body may stand over the items (the edit
  // button lies among them) or a neighbouring dock: it is placed clear of
  // them before it shows.
  PlacePopover(best, false);
}

CGRect TDock::PopoverRectClearOfDocks(CGRect rect, NSPopover *popover) {
  TSpriteLayerProtocol *layer = GetLayer();
  TArray *table = layer ? layer->GetTable() : nullptr;
  if (!popover || !table) return rect;
  // The body's stretch along the edge: centred on the rectangle, kept on the
  // display as the popover keeps itself.
  const bool vertical = IsVertical();
  const CGRect view = ToCanvasView();
  const NSSize content = popover->contentSize();
  const CGFloat length = (vertical ? content.height : content.width) + 2 * NSPopover::kMargin;
  const CGFloat start = vertical ? CGRectGetMinY(view) : CGRectGetMinX(view);
  const CGFloat end = vertical ? CGRectGetMaxY(view) : CGRectGetMaxX(view);
  const CGFloat middle = vertical ? CGRectGetMidY(rect) : CGRectGetMidX(rect);
  const CGFloat from = std::max(start, std::min(middle - length / 2, end - length)), to = from + length;
  CGFloat minX = CGRectGetMinX(rect), minY = CGRectGetMinY(rect);
  CGFloat maxX = CGRectGetMaxX(rect), maxY = CGRectGetMaxY(rect);
  // Across the edge, the body stays on the display: a popover sized for
  // the room beyond what it points at (a large folder's) is moved out only
  // as far as that room allows.
  const CGFloat depth = (vertical ? content.width : content.height) + 2 * NSPopover::kMargin + NSPopover::kArrowLength;
  for (CFIndex i = 0; i < table->Count(); ++i) {
    auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(table->GetValue(i)));
    if (!dock || dock->IsHidden() || !dock->GetCanvas() || dock->GetOrientation() != orientation_) continue;
    const CGRect f = dock->GetTargetFrame();
    const CGFloat a = vertical ? CGRectGetMinY(f) : CGRectGetMinX(f), b = vertical ? CGRectGetMaxY(f) : CGRectGetMaxX(f);
    if (b <= from || a >= to) continue;
    switch (orientation_) {
      case kDockOrientationLeft:
        maxX = std::max(maxX, std::min(CGRectGetMaxX(f), CGRectGetMaxX(view) - depth));
        break;
      case kDockOrientationRight:
        minX = std::min(minX, std::max(CGRectGetMinX(f), CGRectGetMinX(view) + depth));
        break;
      case kDockOrientationTop:
        maxY = std::max(maxY, std::min(CGRectGetMaxY(f), CGRectGetMaxY(view) - depth));
        break;
      default: minY = std::min(minY, std::max(CGRectGetMinY(f), CGRectGetMinY(view) + depth)); break;
    }
  }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

void TDock::ForgetPopover(NSPopover *popover) {
  for (auto it = popoverAnchors_.begin(); it != popoverAnchors_.end(); ++it) {
    if (it->popover != popover) continue;
    popoverAnchors_.erase(it);
    popover->release();
    return;
  }
}

void TDock::ForgetPopovers() {
  std::vector<PopoverAnchor> anchors;
  anchors.swap(popoverAnchors_);
  for (PopoverAnchor &anchor : anchors) anchor.popover->release();
}

// Left standing, a popover would point at an empty screen edge and its
// keys would still act on the dock's items: opening a folder's file, or
// changing or deleting a dock the user cannot see.
void TDock::ClosePopovers() {
  TDockInfoController::CloseForDock(this);
  // Each closing forgets its anchor.
  const std::vector<PopoverAnchor> anchors = popoverAnchors_;
  for (const PopoverAnchor &anchor : anchors) {
    anchor.popover->retain();
    anchor.popover->close();
    anchor.popover->release();
  }
}

void TDock::HandleVisibilityChanged(bool visible) {
  inherited::HandleVisibilityChanged(visible);
  // Hidden while its image slides in, the dock is still there.
  if (visible || coreAnimating_) return;
  ClosePopovers();
  HideTags();
}

void TDock::HandleWillRemoveFromLayer(TSpriteLayerProtocol *layer) {
  ClosePopovers();
  HideTags();
  inherited::HandleWillRemoveFromLayer(layer);
}

// The anchor's rectangle now, on the side the dock's edge gives; a popover
// whose item has gone stays where it is.
bool TDock::PlacePopover(const PopoverAnchor &anchor, bool evenUnmoved) {
  NSView *view = anchor.popover->positioningView();
  if (!view) return false;
  CGRect frame;
  if (anchor.atDock)
    frame = GetTargetFrame();
  else if (TSpriteView *sprite = anchor.sprite.Get())
    frame = sprite->GetCanvasFrame();
  else
    return true;
  const CGFloat minX = CGRectGetMinX(frame) + anchor.minX, minY = CGRectGetMinY(frame) + anchor.minY;
  const CGRect rect = PopoverRectClearOfDocks(
      CGRectMake(minX, minY, CGRectGetMaxX(frame) + anchor.maxX - minX, CGRectGetMaxY(frame) + anchor.maxY - minY),
      anchor.popover);
  const auto edge = NSRectEdge(Globals::CGRectEdgeForOrientation(GetOrientation()));
  if (!evenUnmoved && CGRectEqualToRect(rect, anchor.popover->positioningRect())) return true;
  anchor.popover->showRelativeToRect(rect, view, edge);
  return true;
}

bool TDock::RepositionPopover(NSPopover *popover) {
  for (const PopoverAnchor &anchor : popoverAnchors_)
    if (anchor.popover == popover) return PlacePopover(anchor, true);
  return false;
}

void TDock::RepositionPopovers() {
  if (IsHeldStill()) return;
  // Placing one may close another (a transient popover losing the keyboard).
  const std::vector<PopoverAnchor> anchors = popoverAnchors_;
  for (const PopoverAnchor &anchor : anchors) {
    anchor.popover->retain();
    PlacePopover(anchor, false);
    anchor.popover->release();
  }
}
