/*
 * Shows a short text on a rounded plate that fades in over its parent and later fades out and
 * removes itself. The class methods all go through one template, which sets the text and font,
 * adds the view to its parent and then sizes it. Sizing measures the text and stores the result,
 * which also decides the corner size used by the later drawing. Drawing goes through two virtual
 * steps, plate and title; the popover classes replace both, and the dark one only changes the
 * colours they ask for.
 */
#include "NSContextualLabelView.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <cmath>

#include "CGUtilities.h"
#include "CocoaImageUtilities.h"
#include "CocoaViewUtilities.h"
#include "NSStringUtilities.h"

using namespace CGUtilities;

// The order matters: string and font must be set before alignWithSuperview measures them, and the
// label must already be in its parent to be kept inside it. Alpha goes to 0 before the fade begins
// so the label doesn't start out visible. The autorelease gives up the reference from new, so
// without a parent the caller must retain the label to keep it.
template <class T>
NSView *NSContextualLabelView::make(NSString *string, NSFont *font, NSRect frame, NSView *parent) {
  auto *label = new T(frame);
  label->setLabelString(string);
  label->setLabelFont(font);
  if (parent) parent->addSubview(label);
  label->setAlphaValue(0);
  label->alignWithSuperview();
  NSViewFading::fadeIn(label, nullptr, 0.1);
  return static_cast<NSView *>(label->autorelease());
}

NSView *NSContextualLabelView::labelWithStringFontFrameParent(NSString *string, NSFont *font, NSRect frame,
                                                              NSView *parent) {
  return make<NSContextualLabelView>(string, font, frame, parent);
}

NSView *TPopoverContextualLabelView::labelWithStringFontFrameParent(NSString *string, NSFont *font, NSRect frame,
                                                                    NSView *parent) {
  return make<TPopoverContextualLabelView>(string, font, frame, parent);
}

NSView *TPopoverDarkContextualLabelView::labelWithStringFontFrameParent(NSString *string, NSFont *font,
                                                                        NSRect frame, NSView *parent) {
  return make<TPopoverDarkContextualLabelView>(string, font, frame, parent);
}

NSContextualLabelView::~NSContextualLabelView() {
  if (labelString_) labelString_->release();
  if (labelFont_) labelFont_->release();
}

void NSContextualLabelView::setLabelString(NSString *string) {
  if (string) string->retain();
  if (labelString_) labelString_->release();
  labelString_ = string;
}

NSFont *NSContextualLabelView::labelFont() const {
  // Falls back here and not in the field, so measuring and drawing use the same font even when
  // none was set.
  return labelFont_ ? labelFont_ : NSFont::boldSystemFontOfSize(12);
}

void NSContextualLabelView::setLabelFont(NSFont *font) {
  if (font) font->retain();
  if (labelFont_) labelFont_->release();
  labelFont_ = font;
}

NSDictionary *NSContextualLabelView::attributes() const {
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  attributes->setObjectForKey(NSColor::blackColor(), NSForegroundColorAttributeName);
  attributes->setObjectForKey(labelFont(), NSFontAttributeName);
  attributes->setObjectForKey(NSParagraphStyleUtilities::paragraphWithAlignment(NSTextAlignmentCenter),
                              NSParagraphStyleAttributeName);
  return attributes;
}

void NSContextualLabelView::fadeFromSuperview() {
  // A second call returns early, so there is one fade-out and one retain to balance.
  if (wantsRemoveFromSuperview_) return;
  wantsRemoveFromSuperview_ = true;
  // The completion captures a bare pointer and removal from the superview may drop the last other
  // reference, so this one keeps the label alive until the block has finished with it.
  retain();
  NSViewFading::fadeOut(
      this,
      [this](bool finished) {
        animationDidStop(finished);
        release();
      },
      0.1);
}

void NSContextualLabelView::animationDidStop(bool finished) {
  (void)finished;
  if (wantsRemoveFromSuperview_ && superview()) removeFromSuperview();
  setAnimations(nullptr);
}

void NSContextualLabelView::alignWithSuperview() {
  // Must come first, because labelBevel depends on the stored text height. A text of 60 by 15 has
  // a bevel of 7, giving a plate of 60 + 14 + 10 = 84 by 18.
  textSize_ = labelString_ ? NSStringDrawing::sizeWithAttributes(labelString_, attributes()) : CGSizeZero;
  NSRect frame = this->frame();
  const CGSize size = CGSizeMake(textSize_.width + 2 * labelBevel() + 2 * contentInset(), textSize_.height + 3);
  // Moves the left edge by half the change in width, which keeps the horizontal centre: going from
  // 100 to 84 wide shifts the origin right by 8.
  frame.origin.x -= (size.width - bounds().size.width) / 2;
  frame.size = size;
  if (NSView *parent = superview()) {
    const NSRect limits = parent->bounds();
    // The right edge is corrected before the left, so a label too wide for its parent ends at the
    // left edge and is then cut. With limits from 0 to 100, a 120 wide label at 10 moves to -20,
    // then to 0, and its width becomes 100.
    if (NSMaxX(frame) > NSMaxX(limits)) frame.origin.x -= NSMaxX(frame) - NSMaxX(limits);
    if (NSMinX(frame) < NSMinX(limits)) frame.origin.x = NSMinX(limits);
    if (frame.size.width > limits.size.width) frame.size.width = limits.size.width;
  }
  // The plate was fitted without its margin; growing the frame by 5 on each side leaves room for
  // the shadow, and contentBounds takes the same 5 off again when drawing.
  frame = NSInsetRect(frame, -contentInset(), -contentInset());
  setFrame(CGRectTruncate(frame));
}

void NSContextualLabelView::drawRect(NSRect dirtyRect) {
  (void)dirtyRect;
  const NSRect content = contentBounds();
  drawBackground(content);
  NSRect text = NSInsetRect(NSInsetRect(content, 1, 1), labelBevel(), 0);
  if (!labelString_) return;
  NSDictionary *attributes = this->attributes();
  // Needed when the width was cut to the parent's; the full string is drawn if no shortened one
  // comes back.
  NSString *shortened = NSStringUtilities::stringByTruncating(labelString_, attributes, text.size.width, 1);
  drawTitle(shortened ? shortened : labelString_, text, attributes);
}

void NSContextualLabelView::drawBackground(NSRect rect) {
  CGContextRef context = NSViewUtilities::flippedContext(this);
  if (!context) return;
  // The shadow is confined to this save and restore, so it applies to the dark outer shape and not
  // to the gradient or the title drawn later.
  CGContextSaveGState(context);
  CGContextSetShadow(context, CGSizeMake(0, -2), 2);
  CGContextSetRGBFillColor(context, 0, 0, 0, 0.4);
  CGContextFillRoundedRect(context, rect, labelBevel(), labelBevel());
  CGContextRestoreGState(context);
  CGContextSaveGState(context);
  CGContextAddRoundedRect(context, NSInsetRect(rect, 1, 1), labelBevel(), labelBevel());
  CGContextClip(context);
  CGContextDrawRGBGradient(context, false, CGRGBColorMake(0.9, 1), CGRGBColorMake(0.5, 1), rect);
  CGContextRestoreGState(context);
}

static NSDictionary *WithColor(NSDictionary *attributes, NSColor *color) {
  // Works on a copy, so the engraving's two passes can use different colours without changing the
  // caller's dictionary.
  NSMutableDictionary *copy = NSMutableDictionary::dictionaryWithDictionary(attributes);
  copy->setObjectForKey(color, NSForegroundColorAttributeName);
  return copy;
}

void NSContextualLabelView::drawTitle(NSString *string, NSRect rect, NSDictionary *attributes) {
  // Engraved: a light copy a point below, then the text itself.
  NSStringDrawing::drawInRectWithAttributes(string, NSOffsetRect(rect, 0, -1),
                                            WithColor(attributes, NSColor::colorWithCalibratedWhiteAlpha(1, 0.5)));
  NSStringDrawing::drawInRectWithAttributes(string, rect, WithColor(attributes, NSColor::blackColor()));
}

NSColor *TPopoverContextualLabelView::textColor() const { return NSColor::colorWithCalibratedWhiteAlpha(0.2, 1); }
NSColor *TPopoverContextualLabelView::frameColor() const { return NSColor::colorWithCalibratedWhiteAlpha(0.6, 1); }
NSColor *TPopoverContextualLabelView::backgroundColor() const {
  return NSColor::colorWithCalibratedWhiteAlpha(0.9, 1);
}

void TPopoverContextualLabelView::drawBackground(NSRect rect) {
  CGContextRef context = NSViewUtilities::flippedContext(this);
  if (!context) return;
  CGContextSetRGBFillColor(context, frameColor());
  // The border is no stroke: the whole plate is filled in the frame colour, then covered by the
  // background one point further in, leaving a one point ring.
  CGContextFillRoundedRect(context, rect, 4, 4);
  CGContextSetRGBFillColor(context, backgroundColor());
  CGContextFillRoundedRect(context, NSInsetRect(rect, 1, 1), 4, 4);
}

void TPopoverContextualLabelView::drawTitle(NSString *string, NSRect rect, NSDictionary *attributes) {
  NSStringDrawing::drawInRectWithAttributes(string, rect, WithColor(attributes, textColor()));
}

NSColor *TPopoverDarkContextualLabelView::textColor() const {
  return NSColor::colorWithCalibratedWhiteAlpha(0.9, 1);
}
NSColor *TPopoverDarkContextualLabelView::frameColor() const {
  return NSColor::colorWithCalibratedWhiteAlpha(0.0, 1);
}
NSColor *TPopoverDarkContextualLabelView::backgroundColor() const {
  return NSColor::colorWithCalibratedWhiteAlpha(0.1, 1);
}
