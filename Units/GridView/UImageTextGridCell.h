#pragma once

// A general grid cell: an image with a line of text under it, the text
// shortened in the middle when it does not fit and shown whole in a hover
// label.

#include "UGridView.h"

class NSColor;
class NSFont;

class TImageTextGridCell : public TGridCell {
  TOBJECT_CLASS(TImageTextGridCell, TGridCell)
 public:
  void Initialize() override;
  void Deallocate() override;

  virtual CGSize GetImageSize() { return imageSize; }
  // The image area: the image size centred at the top, moved by the offset.
  virtual CGRect GetImageFrame();
  virtual bool ShowContextualLabel() { return textTruncated; }
  // Mode 0 stretches the image over the rect, mode 1 fits it inside.
  virtual void DrawImage(CGContextRef context, CGRect rect);

  void WillRemoveFromView() override;
  void MouseEntered(NSEvent *event) override;
  void MouseExited(NSEvent *event) override;
  void Draw(CGContextRef context) override;
  void DrawDragImage(CGContextRef context) override;

  void SetText(NSString *string);  // copied
  NSString *GetText() const { return text; }
  void SetFont(NSFont *value);       // retained
  void SetTextColor(NSColor *color);  // retained
  void SetTextWidth(int32_t width) { textWidth = width; }
  void SetContentOffset(CGPoint offset) { contentOffset = offset; }
  void SetImageMode(int32_t mode) { imageMode = mode; }
  void SetImageSize(CGSize size) { imageSize = size; }
  void SetImage(CGImageRef value);  // retained; nullptr clears
  bool IsTextTruncated() const { return textTruncated; }
  CGRect GetTextFrame() const { return textFrame; }
  NSView *GetLabelView() const { return labelView; }

 protected:
  void ForgetLabel(bool fade);

  CGImageRef image = nullptr;
  CGSize imageSize{32, 32};
  int32_t imageMode = 0;
  NSString *text = nullptr;
  NSFont *font = nullptr;
  NSColor *textColor = nullptr;
  int32_t textWidth = 0;
  CGPoint contentOffset{};
  NSView *labelView = nullptr;  // retained while shown
  bool textTruncated = false;
  CGRect textFrame{};
};
