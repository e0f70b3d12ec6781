// A dock item backed by no file: a name and either an icon or an image. The
// folder dock's overflow item is one.
#pragma once

#include <CoreGraphics/CGImage.h>
#include <LaunchServices/IconServices.h>

#include "Items/UDockItem.h"

class NSString;

class TIconTextItem : public TDockItem {
  TOBJECT_CLASS(TIconTextItem, TDockItem)
 public:
  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

  // Nil is ignored; otherwise retained. "Untitled" until set.
  void SetName(NSString *name);
  NSString *GetName() const { return name_; }
  // An image clears the icon and an icon the image; both are retained.
  void SetImage(CGImageRef image);
  CGImageRef GetImage() const { return image_; }
  void SetIcon(IconRef icon);
  IconRef GetIcon() const { return icon_; }
  virtual CGRect GetIconFrame() { return GetFrame(); }
  void DrawIcon(CGContextRef context, CGRect rect);
  void DrawImage(CGContextRef context, CGRect rect);

  std::string GetTagString() override;
  void HandleMouseEntered(CGPoint point) override { inherited::HandleMouseEntered(point); }
  void HandleMouseExited(CGPoint point) override { inherited::HandleMouseExited(point); }
  void HandleDraw(CGContextRef context) override;
  using TDockItem::HandleDraw;
  void DrawMagnification(CGContextRef context, CGRect rect) override;
  CGImageRef GetDragImage() override;

 private:
  NSString *name_ = nullptr;       // retained
  CGImageRef image_ = nullptr;     // retained
  IconRef icon_ = nullptr;         // acquired
};
