#pragma once

// The content view of every popup window: it holds the shown view, turns the
// shown view's size into its own and back, works out where the body, the
// content and the arrow lie, and draws the body from a nine-part image, the
// arrow and a shadow. Before drawing it asks its popup whether to draw the
// standard body at all, so that a popup can paint a background of its own.
//
// Arrow edges: 0 no arrow, 1 on the left side, 2 on the right side, 3 on the
// top, 4 on the bottom.

#include <AppKit/NSView.h>
#include <CoreGraphics/CGImage.h>

class NSPopupWindow;

class NSPopupBackgroundView : public NSView {
 public:
  // initWithFrame: content inset (-32, -32), draws its background. Owned by
  // the caller.
  explicit NSPopupBackgroundView(NSRect frame);
  // initWithContentSize:
  explicit NSPopupBackgroundView(NSSize contentSize);
  // A new autoreleased view of no content size that asks the popup.
  static NSPopupBackgroundView *backgroundViewForPopupWindow(NSPopupWindow *popup);

  // How far the popup frame is grown for the arrow.
  static CGFloat arrowInset() { return 10; }
  // How far the body is lowered to leave room for the arrow.
  static CGFloat backgroundOffset() { return 10; }
  // The closest the arrow may come to a corner of the body.
  static CGFloat cornerLimit() { return 22; }
  // Room for the shadow above and below the body when the arrow is on a side.
  static CGFloat shadowSize() { return 12; }
  // The arrow image's size; 24 by 24 when it has none.
  static NSSize arrowSize();
  // The images are loaded once, from the main bundle's resources.
  static CGImageRef arrowImageForEdge(int32_t edge);

  NSSize contentInset() const { return contentInset_; }
  void setContentInset(NSSize inset) { contentInset_ = inset; }
  NSSize contentSize() const { return contentSize_; }
  // Stores the size; the view's frame size follows.
  void setContentSize(NSSize size);
  // Sets the frame; the content size follows.
  void setFrameAndContentSize(NSRect frame);
  NSSize boundingSizeForContentSize(NSSize size) const;
  NSSize contentSizeForBoundingSize(NSSize size) const;

  NSPopupWindow *popupWindow() const { return popupWindow_; }
  void setPopupWindow(NSPopupWindow *popup) { popupWindow_ = popup; }
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool flag) { drawsBackground_ = flag; }
  NSRect targetFrame() const { return targetFrame_; }
  void setTargetFrame(NSRect frame) { targetFrame_ = frame; }
  int32_t arrowEdge() const { return arrowEdge_; }
  void setArrowEdge(int32_t edge) { arrowEdge_ = edge; }

  // The body: the bounds lowered by the background offset unless the arrow
  // is on top, as the popup adjusts it.
  NSRect backgroundFrame() const;
  // Where the shown view goes, in the view's coordinates.
  NSRect contentFrame() const;
  // The same measured from the top.
  NSRect flippedContentFrame() const;
  // The arrow's rectangle on the body for a target in screen coordinates, in
  // the flipped coordinates the view draws in; empty when the arrow would
  // come too close to a corner of the body.
  NSRect arrowFrameForRectTargetEdge(NSRect body, NSRect target, int32_t edge) const;

  void drawRect(NSRect dirtyRect) override;
  void drawBackground(CGContextRef context);
  void drawArrow(CGContextRef context);

  bool isFlipped() const override { return false; }
  bool acceptsFirstResponder() override { return true; }
  bool becomeFirstResponder() override { return true; }
  bool resignFirstResponder() override { return true; }

 protected:
  ~NSPopupBackgroundView() override = default;

 private:
  NSPopupWindow *popupWindow_ = nullptr;
  bool drawsBackground_ = true;
  NSRect targetFrame_ = NSZeroRect;
  int32_t arrowEdge_ = 0;
  NSSize contentInset_ = NSMakeSize(-32, -32);
  NSSize contentSize_ = NSZeroSize;
};
