// A thin line across the dock between groups of items, drawn by the dock's
// theme. It takes a narrow slot along the dock and never magnifies.
#pragma once

#include "Items/UDockItem.h"

class TSeparatorItem : public TDockItem {
  TOBJECT_CLASS(TSeparatorItem, TDockItem)
 public:
  static constexpr double kThickness = 12;

  // Across a vertical dock: the scaled item size wide and 12 high; along a
  // horizontal one the other way round; nothing without a known edge.
  CGSize GetSize() override;
  bool AllowMagnification() override { return false; }
  void DrawSeparator(CGContextRef context, CGRect rect);
  void HandleDraw(CGContextRef context) override;
  using TDockItem::HandleDraw;
  CGImageRef GetDragImage() override;
};
