#pragma once

// The layer of the desktop objects that lays an object out as an icon with a
// title under it or to its right. It adds no fields: it fixes the geometry
// that drawing, hit testing, the rubber band, keyboard navigation and the
// title editor rely on.

#include "UDesktopObject.h"

class TImageAndTextObject : public TDesktopObject {
  TOBJECT_CLASS(TImageAndTextObject, TDesktopObject)
 public:
  using TSprite::HitTest;
  using TDesktopObject::HandleDraw;

  // ---- Added, in this order ----
  // The desktop's icon size; (0, 0) without a desktop.
  virtual CGSize GetIconSize();
  // The icon's cell inside the object (local coordinates): the icon size plus
  // the margin, at the top for titles below, at the left for titles beside.
  virtual CGRect GetIconFrame();
  // Exactly the icon size, centred in the icon frame, in whole points.
  virtual CGRect GetActualIconFrame();

  // ---- Overridden ----
  void HandleDraw(CGContextRef context) override;
  bool HitTest(CGPoint point) override;
  bool SelectionTest(CGRect rect) override;
  CGRect GetNavigationFrame() override;
  void AddDrawnParts(std::vector<CGRect> &parts) override;
  CGRect GetDragTargetFrame() override { return GetActualIconFrame(); }
  int32_t GetMaximumTitleWidth() override;
  int32_t GetMaximumTitleLines() override { return IsContained() ? 1 : inherited::GetMaximumTitleLines(); }
  void AdjustFrame() override;
  void HandleAdjustTitleFrame(CGRect &rect) override;
  void HandleUpdateSelectionImage(CGContextRef context) override;

  // Previews are worth making for icons above 16 points on both sides.
  bool IsIconSizeValidForPreview();

 private:
  // The title and icon frames in canvas coordinates.
  CGRect CanvasTitleFrame();
  CGRect CanvasIconFrame();
};
