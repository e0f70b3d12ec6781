/*
 * Draws a grid cell's image with one line of text below it and swaps that text for a hover label
 * when it was cut short. Drawing also does the layout: Draw stores the text's frame and whether it
 * was truncated, and MouseEntered later uses both to decide on the label and to place it. While a
 * label is held, Draw leaves the text out, so showing or dropping the label is followed by a
 * redraw. The cell owns its text, font, colour, image and label, and gives them all up in
 * Deallocate.
 */
#include "UImageTextGridCell.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSString.h>

#include "CGUtilities.h"
#include "NSContextualLabelView.h"
#include "NSStringUtilities.h"

using namespace CGUtilities;

TOBJECT_IMPLEMENT(TImageTextGridCell);

void TImageTextGridCell::Initialize() {
  inherited::Initialize();
  imageMode = 0;
  imageSize = CGSizeMake(32, 32);
  SetFont(NSFont::boldSystemFontOfSize(12));
  SetTextColor(NSColor::blackColor());
}

void TImageTextGridCell::Deallocate() {
  SetImage(nullptr);
  SetText(nullptr);
  SetFont(nullptr);
  SetTextColor(nullptr);
  ForgetLabel(false);
  inherited::Deallocate();
}

void TImageTextGridCell::SetText(NSString *string) {
  // Copied before the old text is released, so passing in the cell's own text works; the setters
  // below retain first for the same reason.
  NSString *copy = string ? string->copy() : nullptr;
  if (text) text->release();
  text = copy;
}

void TImageTextGridCell::SetFont(NSFont *value) {
  if (value) value->retain();
  if (font) font->release();
  font = value;
}

void TImageTextGridCell::SetTextColor(NSColor *color) {
  if (color) color->retain();
  if (textColor) textColor->release();
  textColor = color;
}

void TImageTextGridCell::SetImage(CGImageRef value) {
  if (value) CGImageRetain(value);
  if (image) CGImageRelease(image);
  image = value;
}

CGRect TImageTextGridCell::GetImageFrame() {
  const CGRect bounds = GetBounds();
  const CGRect rect = CGRectCenterX(CGRectMake(bounds.origin, GetImageSize()), bounds);
  return CGRectOffset(rect, contentOffset.x, contentOffset.y);
}

void TImageTextGridCell::DrawImage(CGContextRef context, CGRect rect) {
  if (!image) return;
  CGRect area = rect;
  if (imageMode == 1) {
    // The fit is made to GetImageSize, not to the rect passed in, which only gives the centre.
    const CGSize fitted = CGSizeScaleToFit(CGImageGetSize(image), GetImageSize());
    area = CGRectCenter(CGRectMake(rect.origin, fitted), rect);
  }
  CGContextDrawFlippedImage(context, area, image);
  if (IsPressed()) {
    // Pressed: darkened by drawing the image over itself in difference.
    CGContextSaveGState(context);
    CGContextSetBlendMode(context, kCGBlendModeDifference);
    // Difference with itself gives black, and half alpha mixes that evenly with what is there: an
    // opaque channel of 0.8 ends at 0.4.
    CGContextSetAlpha(context, 0.5);
    CGContextDrawFlippedImage(context, area, image);
    CGContextRestoreGState(context);
  }
}

void TImageTextGridCell::Draw(CGContextRef context) {
  const CGRect imageArea = GetImageFrame();
  // Control characters show as marks on the one line.
  NSString *shown = NSStringUtilities::stringByMarkingControlCharacters(text);
  CGRect textArea = GetBounds();
  // Only the height of the image area is used, as its origin already includes contentOffset, which
  // is added to the text below. An image 32 high puts the text at 36 before the offset.
  textArea.origin.y = imageArea.size.height + 4;
  textArea.size.height = shown && font ? NSStringUtilities::sizeWithFont(shown, font).height : 0;
  textFrame = CGRectOffset(textArea, contentOffset.x, contentOffset.y);
  DrawImage(context, imageArea);
  if (labelView) return;
  if (!text) {
    textTruncated = false;
    return;
  }
  const CGFloat width = textWidth != 0 ? textWidth : textFrame.size.width;
  NSString *shortened = NSStringUtilities::stringByTruncatingWithFont(shown, font, width, 1);
  if (!shortened) shortened = shown;
  // Compared with the marked string, not with text, as marking may itself change the length.
  textTruncated = shortened->length() != shown->length();
  CGContextDrawText(context, textFrame, shortened->cf(), font, textColor, kCGTextOptionCenterHorizontally);
}

void TImageTextGridCell::DrawDragImage(CGContextRef context) {
  CGContextFlipVertically(context, GetBounds());
  Draw(context);
}

// Gives back the reference taken in MouseEntered. With no label it does nothing, so it can be
// called on exit, on removal and on deallocation in turn.
void TImageTextGridCell::ForgetLabel(bool fade) {
  if (!labelView) return;
  auto *label = dynamic_cast<NSContextualLabelView *>(labelView);
  if (fade && label)
    label->fadeFromSuperview();
  else
    labelView->removeFromSuperview();
  labelView->release();
  labelView = nullptr;
}

void TImageTextGridCell::WillRemoveFromView() {
  inherited::WillRemoveFromView();
  ForgetLabel(false);
}

void TImageTextGridCell::MouseEntered(NSEvent *event) {
  inherited::MouseEntered(event);
  if (labelView || !ShowContextualLabel() || !gridView) return;
  NSWindow *window = gridView->window();
  // A window that is partly transparent gets no label.
  if (!window || window->alphaValue() != 1) return;
  TContextualLabelClass make = gridView->contextualLabelClass();
  if (!make) return;
  labelView = make(NSStringUtilities::stringByMarkingControlCharacters(text), font, ConvertRectToView(textFrame), gridView);
  if (labelView) labelView->retain();
  SetNeedsDisplay();
}

void TImageTextGridCell::MouseExited(NSEvent *event) {
  inherited::MouseExited(event);
  ForgetLabel(true);
  SetNeedsDisplay();
}
