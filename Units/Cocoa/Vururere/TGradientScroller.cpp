#include "TGradientScroller.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <CoreGraphics/CGGradient.h>
#include <CoreGraphics/CGPath.h>

#include <algorithm>

namespace {

NSColor *CalibratedRGB(NSColor *color) {
  return color ? NSColor::colorWithCalibratedRedGreenBlueAlpha(color->redComponent(), color->greenComponent(),
                                                               color->blueComponent(), color->alphaComponent())
               : nullptr;
}

ATSURGBAlphaColor RGBA(const NSColor *color) {
  return CGUtilities::CGRGBColorMake(color->redComponent(), color->greenComponent(), color->blueComponent(),
                        color->alphaComponent());
}

CGFloat Luminosity(const ATSURGBAlphaColor &c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

void Store(NSColor *&field, NSColor *color) {
  NSColor *calibrated = CalibratedRGB(color);
  if (calibrated) calibrated->retain();
  if (field) field->release();
  field = calibrated;
}

}  // namespace

TGradientScroller::TGradientScroller(NSRect frame) : NSScroller(frame) {
  setSliderColor(NSColor::whiteColor());
  setBackgroundColor(NSColor::whiteColor());
  setArrowsPosition(NSScrollerArrowsNone);
}

TGradientScroller::~TGradientScroller() {
  if (sliderColor_) sliderColor_->release();
  if (backgroundColor_) backgroundColor_->release();
}

TGradientScroller *TGradientScroller::make(NSRect frame, NSControlSize size, NSColor *slider, NSColor *background) {
  auto *scroller = new TGradientScroller(frame);
  scroller->setControlSize(size);
  if (slider) scroller->setSliderColor(slider);
  if (background) scroller->setBackgroundColor(background);
  return static_cast<TGradientScroller *>(scroller->autorelease());
}

TGradientScroller *TGradientScroller::scroller() { return make(NSZeroRect, NSControlSizeRegular, nullptr, nullptr); }

TGradientScroller *TGradientScroller::horizontalScroller(NSControlSize size) {
  return make(NSMakeRect(0, 0, 1, 0), size, nullptr, nullptr);
}

TGradientScroller *TGradientScroller::verticalScroller(NSControlSize size) {
  return make(NSMakeRect(0, 0, 0, 1), size, nullptr, nullptr);
}

TGradientScroller *TGradientScroller::horizontalScroller(NSControlSize size, NSColor *sliderColor,
                                                         NSColor *backgroundColor) {
  return make(NSMakeRect(0, 0, 1, 0), size, sliderColor, backgroundColor);
}

TGradientScroller *TGradientScroller::verticalScroller(NSControlSize size, NSColor *sliderColor,
                                                       NSColor *backgroundColor) {
  return make(NSMakeRect(0, 0, 0, 1), size, sliderColor, backgroundColor);
}

void TGradientScroller::setSliderColor(NSColor *color) { Store(sliderColor_, color); }

void TGradientScroller::setBackgroundColor(NSColor *color) { Store(backgroundColor_, color); }

CGFloat TGradientScroller::bevel() const {
  switch (controlSize()) {
    case NSControlSizeRegular: return 8;
    case NSControlSizeSmall: return 6;
    case NSControlSizeMini: return 4;
    default: return 0;
  }
}

void TGradientScroller::SlotColors(ATSURGBAlphaColor background, ATSURGBAlphaColor &start, ATSURGBAlphaColor &end) {
  start = CGUtilities::CGRGBColorAdjustValues(background, -0.5);
  end = CGUtilities::CGRGBColorAdjustValues(background, -0.3);
  while (Luminosity(end) > 0.55) end = CGUtilities::CGRGBColorAdjustValues(end, -0.01);
}

void TGradientScroller::fillGradient(CGContextRef context, CGRect rect, CGFloat radius, ATSURGBAlphaColor from,
                                     ATSURGBAlphaColor to) const {
  if (CGRectIsEmpty(rect)) return;
  radius = std::clamp<CGFloat>(radius, 0, std::min(rect.size.width, rect.size.height) / 2);
  CGContextSaveGState(context);
  CGPathRef path = CGPathCreateWithRoundedRect(rect, radius, radius, nullptr);
  CGContextAddPath(context, path);
  CGContextClip(context);
  CGPathRelease(path);
  const CGFloat components[] = {from.red, from.green, from.blue, from.alpha, to.red, to.green, to.blue, to.alpha};
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGGradientRef gradient = CGGradientCreateWithColorComponents(space, components, nullptr, 2);
  CGColorSpaceRelease(space);
  const bool vertical = isVertical();
  // Across the scroller's thickness: left to right, or bottom to top.
  const CGPoint startPoint = vertical ? CGPointMake(CGRectGetMinX(rect), CGRectGetMidY(rect))
                                      : CGPointMake(CGRectGetMidX(rect), CGRectGetMinY(rect));
  const CGPoint endPoint = vertical ? CGPointMake(CGRectGetMaxX(rect), CGRectGetMidY(rect))
                                    : CGPointMake(CGRectGetMidX(rect), CGRectGetMaxY(rect));
  CGContextDrawLinearGradient(context, gradient, startPoint, endPoint, 0);
  CGGradientRelease(gradient);
  CGContextRestoreGState(context);
}

void TGradientScroller::drawRect(NSRect) {
  NSGraphicsContext *graphics = NSGraphicsContext::currentContext();
  if (!graphics || !sliderColor_ || !backgroundColor_) return;
  CGContextRef context = graphics->CGContext();
  CGContextSaveGState(context);
  CGContextSetAlpha(context, isEnabled() ? opacity_ : 0.5);
  const CGFloat radius = bevel();
  ATSURGBAlphaColor start, end;
  SlotColors(RGBA(backgroundColor_), start, end);
  fillGradient(context, CGRectMake(0, 0, frame().size.width, frame().size.height), radius, start, end);
  CGRect knob = rectForPart(NSScrollerKnob);
  knob = isVertical() ? CGRectInset(knob, knobInset_, 0) : CGRectInset(knob, 0, knobInset_);
  const ATSURGBAlphaColor slider = RGBA(sliderColor_);
  fillGradient(context, knob, radius - knobInset_, CGUtilities::CGRGBColorSetAlpha(slider, 1.0), CGUtilities::CGRGBColorSetAlpha(slider, 0.5));
  CGContextRestoreGState(context);
}
