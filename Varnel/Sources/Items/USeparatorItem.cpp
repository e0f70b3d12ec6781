/*
 * Works out a divider's size from the dock's edge and item size and leaves its look to the dock's
 * theme. The drag image comes from the same drawing call, aimed at an offscreen context.
 */
#include "Items/USeparatorItem.h"

#include "CGUtilities.h"
#include "DockSupport/UTheme.h"

TOBJECT_IMPLEMENT(TSeparatorItem)
TOBJECT_REGISTER(TSeparatorItem);

CGSize TSeparatorItem::GetSize() {
  TDockProtocol *dock = GetDock();
  if (!dock) return CGSizeMake(0, 0);
  // With a scaled item size of 48, a dock on the left gives 48 by 12 and one at the bottom 12 by
  // 48.
  switch (dock->GetOrientation()) {
    case kDockOrientationLeft:
    case kDockOrientationRight: return CGSizeMake(dock->GetScaledItemSize(), kThickness);
    case kDockOrientationTop:
    case kDockOrientationBottom: return CGSizeMake(kThickness, dock->GetScaledItemSize());
    default: return CGSizeMake(0, 0);
  }
}

void TSeparatorItem::DrawSeparator(CGContextRef context, CGRect rect) {
  TDockProtocol *dock = GetDock();
  if (TTheme *theme = GetDockTheme(); theme && dock) theme->DrawSeparator(context, rect, dock->GetOrientation());
}

void TSeparatorItem::HandleDraw(CGContextRef context) { DrawSeparator(context, GetFrame()); }

CGImageRef TSeparatorItem::GetDragImage() {
  const CGSize size = GetSize();
  // Outside a dock GetSize answers zero, so no context is begun.
  if (size.width <= 0 || size.height <= 0) return nullptr;
  CGCompositingContext compositing;
  if (!CGUtilities::CGContextBeginCompositing(size, 0, compositing)) return nullptr;
  DrawSeparator(compositing.context, CGRectMake(0, 0, size.width, size.height));
  return CGUtilities::CGContextEndCompositing(compositing);
}
