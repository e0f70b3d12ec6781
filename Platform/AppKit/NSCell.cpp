/*
 * Keeps a value, an image and a font, each retained, and leaves painting to subclasses:
 * drawWithFrame only forwards to drawInteriorWithFrame, which draws nothing here.
 */
#include <AppKit/NSCell.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <Foundation/NSString.h>

NSCell::NSCell(const NSString *string) {
  if (string) value_ = string->copy();
}

NSCell::NSCell(NSImage *image) { setImage(image); }

NSCell::~NSCell() {
  if (value_) value_->release();
  if (image_) image_->release();
  if (font_) font_->release();
}

void NSCell::setObjectValue(NSObject *value) {
  // Retained before the old value is released, so setting the same object again cannot free it;
  // setImage and setFont keep this order too.
  if (value) value->retain();
  if (value_) value_->release();
  value_ = value;
}

NSString *NSCell::stringValue() const {
  if (!value_) return NSString::string();
  if (value_->isKindOfClass<NSString>()) return static_cast<NSString *>(value_);
  return value_->description();
}

void NSCell::setStringValue(const NSString *string) {
  // The autorelease balances the copy, leaving the cell with just the reference setObjectValue
  // takes.
  setObjectValue(string ? string->copy()->autorelease() : nullptr);
}

void NSCell::setImage(NSImage *image) {
  if (image) image->retain();
  if (image_) image_->release();
  image_ = image;
}

NSFont *NSCell::font() const { return font_ ? font_ : NSFont::systemFontOfSize(NSFont::systemFontSize()); }

void NSCell::setFont(NSFont *font) {
  if (font) font->retain();
  if (font_) font_->release();
  font_ = font;
}

void NSCell::drawWithFrame(NSRect cellFrame, NSView *controlView) { drawInteriorWithFrame(cellFrame, controlView); }

void NSCell::drawInteriorWithFrame(NSRect cellFrame, NSView *controlView) {
  (void)cellFrame;
  (void)controlView;
}
