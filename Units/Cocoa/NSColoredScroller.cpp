#include "NSColoredScroller.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <CoreGraphics/CGPath.h>

#include <algorithm>

namespace {

void FillRounded(CGContextRef context, CGRect rect, CGFloat radius, NSColor *color) {
  if (CGRectIsEmpty(rect) || !color) return;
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

NSColoredScroller *NSColoredScroller::make(NSRect frame, NSControlSize size, NSColor *slider, NSColor *background) {
  auto *scroller = new NSColoredScroller(frame);
  scroller->setControlSize(size);
  if (slider) scroller->setSliderColor(slider);
  if (background) scroller->setBackgroundColor(background);
  return static_cast<NSColoredScroller *>(scroller->autorelease());
}

NSColoredScroller *NSColoredScroller::scroller() {
  return make(NSZeroRect, NSControlSizeRegular, nullptr, nullptr);
}

NSColoredScroller *NSColoredScroller::horizontalScroller(NSControlSize size) {
  return make(NSMakeRect(0, 0, 1, 0), size, nullptr, nullptr);
}

NSColoredScroller *NSColoredScroller::verticalScroller(NSControlSize size) {
  return make(NSMakeRect(0, 0, 0, 1), size, nullptr, nullptr);
}

NSColoredScroller *NSColoredScroller::horizontalScroller(NSControlSize size, NSColor *sliderColor,
                                                         NSColor *backgroundColor) {
  return make(NSMakeRect(0, 0, 1, 0), size, sliderColor, backgroundColor);
}

NSColoredScroller *NSColoredScroller::verticalScroller(NSControlSize size, NSColor *sliderColor,
                                                       NSColor *backgroundColor) {
  return make(NSMakeRect(0, 0, 0, 1), size, sliderColor, backgroundColor);
}

void NSColoredScroller::setSliderColor(NSColor *color) {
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

CGFloat NSColoredScroller::cornerRadius() const {
  switch (controlSize()) {
    case NSControlSizeRegular: return 8;
    case NSControlSizeSmall: return 6;
    case NSControlSizeMini: return 4;
    default: return 0;
  }
}

void NSColoredScroller::drawRect(NSRect) {
  NSGraphicsContext *graphics = NSGraphicsContext::currentContext();
  if (!graphics) return;
  CGContextRef context = graphics->CGContext();
  CGContextSaveGState(context);
  const CGFloat radius = cornerRadius();
  FillRounded(context, CGRectMake(0, 0, frame().size.width, frame().size.height), radius, backgroundColor_);
  CGRect knob = rectForPart(NSScrollerKnob);
  knob = isVertical() ? CGRectInset(knob, knobInset_, 0) : CGRectInset(knob, 0, knobInset_);
  FillRounded(context, knob, radius - knobInset_, sliderColor_);
  CGContextRestoreGState(context);
}
