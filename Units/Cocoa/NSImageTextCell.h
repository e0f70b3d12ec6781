#pragma once

// A text cell that draws an image left of its text, for table columns and
// fields: the text can be centred vertically and shortened with "...".
// NSFileObjectFieldCell shows a file's icon and display name for a path held
// as the cell's value; its HUD form writes the name in white.

#include <AppKit/NSTextFieldCell.h>

class NSString;

class NSImageTextCell : public NSTextFieldCell {
 public:
  explicit NSImageTextCell(const NSString *string = nullptr) : NSTextFieldCell(string) {}

  // The text drawn: the object value.
  virtual NSObject *text() const;
  // White while highlighted, black otherwise.
  NSColor *textColor() const override;
  virtual NSPoint imageOffset() const { return NSMakePoint(2, 0); }
  virtual CGFloat imageTextMargin() const { return 8; }
  // 0, 1 or 2 shorten the text at its end, middle or start; 3 leaves it whole.
  virtual int textTruncation() const { return 3; }
  virtual CGFloat maximumTextWidth(NSRect cellFrame) const { return cellFrame.size.width - 16; }

  NSSize imageSize() const { return imageSize_; }
  void setImageSize(NSSize size) { imageSize_ = size; }
  // The image size; the first call gives it its default of 16 by 16, over
  // any size set before.
  NSSize imageSizeForView(NSView *view);
  bool flippedImage() const { return flippedImage_; }
  void setFlippedImage(bool flag) { flippedImage_ = flag; }
  bool alignTextVertically() const { return alignTextVertically_; }
  void setAlignTextVertically(bool flag) { alignTextVertically_ = flag; }

  // The image at the frame's origin moved by the image offset; the zero
  // rectangle without an image.
  NSRect imageFrame(NSRect cellFrame) const;
  // The rest of the frame right of the image and the margin.
  NSRect textFrame(NSRect cellFrame) const;
  void drawWithFrame(NSRect cellFrame, NSView *controlView) override;

 protected:
  ~NSImageTextCell() override = default;

 private:
  NSSize imageSize_{};
  bool alignTextVertically_ = false;
  bool flippedImage_ = false;
  bool didSetImage_ = false;
};

class NSFileObjectFieldCell : public NSImageTextCell {
 public:
  using NSImageTextCell::NSImageTextCell;

  // The path of the value (the plain string of an attributed string).
  NSString *path() const;
  // The path's display name.
  NSObject *text() const override;
  NSSize maximumImageSize() const { return NSMakeSize(128, 128); }
  // The file's icon at the maximum image size, drawn scaled to the image size.
  NSImage *image() const override;

 protected:
  ~NSFileObjectFieldCell() override = default;
};

class NSFileObjectFieldHUDCell : public NSFileObjectFieldCell {
 public:
  using NSFileObjectFieldCell::NSFileObjectFieldCell;
  NSColor *textColor() const override;

 protected:
  ~NSFileObjectFieldHUDCell() override = default;
};
