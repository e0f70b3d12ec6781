/*
 * Draws a scroller as two filled rounded shapes. drawRect hands the knob inset and two fill
 * functions, one for each colour, to the shared rounded scroller painter, which calls back with
 * the geometry; the colours are held here and each setter asks for a redraw.
 */
#include "NSColoredScroller.h"

#include <AppKit/NSColor.h>
#include <CoreGraphics/CGPath.h>

#include <algorithm>

namespace {

void FillRounded(CGContextRef context, CGRect rect, CGFloat radius, NSColor *color) {
  if (CGRectIsEmpty(rect) || !color) return;
  // The radius can't exceed half the shorter side, since a rounded path needs both corners to fit
  // on it: a radius of 8 in a 10 by 100 rectangle becomes 5.
  radius = std::clamp<CGFloat>(radius, 0, std::min(rect.size.width, rect.size.height) / 2);
  CGPathRef path = CGPathCreateWithRoundedRect(rect, radius, radius, nullptr);
  CGContextSetRGBFillColor(context, color->redComponent(), color->greenComponent(), color->blueComponent(),
                           color->alphaComponent());
  CGContextAddPath(context, path);
  CGContextFillPath(context);
  CGPathRelease(path);
}

}  // namespace

NSColoredScroller::NSColoredScroller(NSRect frame) : NSScroller(frame) {
  setSliderColor(NSColor::whiteColor());
  setBackgroundColor(NSColor::whiteColor());
  setArrowsPosition(NSScrollerArrowsNone);
}

NSColoredScroller::~NSColoredScroller() {
  if (sliderColor_) sliderColor_->release();
  if (backgroundColor_) backgroundColor_->release();
}

void NSColoredScroller::setSliderColor(NSColor *color) {
  // Retained before the old colour is released, so setting the same colour again can't free it in
  // between.
  if (color) color->retain();
  if (sliderColor_) sliderColor_->release();
  sliderColor_ = color;
  setNeedsDisplay(true);
}

void NSColoredScroller::setBackgroundColor(NSColor *color) {
  if (color) color->retain();
  if (backgroundColor_) backgroundColor_->release();
  backgroundColor_ = color;
  setNeedsDisplay(true);
}

CGFloat NSColoredScroller::cornerRadius() const { return NSRoundedScroller::CornerRadius(controlSize()); }

void NSColoredScroller::drawRect(NSRect) {
  auto fill = [](NSColor *color) {
    return [color](CGContextRef context, CGRect rect, CGFloat radius) { FillRounded(context, rect, radius, color); };
  };
  NSRoundedScroller::Paint(this, {knobInset_, std::nullopt, false, fill(backgroundColor_), fill(sliderColor_)});
}
