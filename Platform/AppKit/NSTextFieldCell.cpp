/*
 * Draws one line of text in a colour inside the frame it is given, over a fill when one is both
 * asked for and set. The two colours are retained members read at each drawing, so a change shows
 * the next time the cell draws. The string and the font come from NSCell.
 */
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSTextFieldCell.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

NSTextFieldCell::NSTextFieldCell(const NSString *string) : NSCell(string) {}

NSTextFieldCell::~NSTextFieldCell() {
  if (textColor_) textColor_->release();
  if (backgroundColor_) backgroundColor_->release();
}

NSColor *NSTextFieldCell::textColor() const { return textColor_ ? textColor_ : NSColor::blackColor(); }

void NSTextFieldCell::setTextColor(NSColor *color) {
  // Retained before the old colour is released: setting the colour already held could free it
  // otherwise.
  if (color) color->retain();
  if (textColor_) textColor_->release();
  textColor_ = color;
}

void NSTextFieldCell::setBackgroundColor(NSColor *color) {
  if (color) color->retain();
  if (backgroundColor_) backgroundColor_->release();
  backgroundColor_ = color;
}

void NSTextFieldCell::drawInteriorWithFrame(NSRect cellFrame, NSView *controlView) {
  (void)controlView;
  NSGraphicsContext *context = NSGraphicsContext::currentContext();
  if (!context) return;
  CGContextRef cg = context->CGContext();
  // The clip and the fill colour set below end with the matching restore, so the caller's context
  // keeps its own.
  CGContextSaveGState(cg);
  CGContextClipToRect(cg, cellFrame);
  if (drawsBackground_ && backgroundColor_) {
    backgroundColor_->setFill();
    CGContextFillRect(cg, cellFrame);
  }
  NSDictionary *attributes = NSDictionary::dictionaryWithObjectsAndKeys(
      {font(), NSFontAttributeName, textColor(), NSForegroundColorAttributeName});
  // One line from the frame's top edge, whichever way the context is turned.
  NSStringDrawing::drawWithRectOptionsAttributes(stringValue(), cellFrame, 0, attributes);
  CGContextRestoreGState(cg);
}
