/*
 * Paints a scroller's slot and knob as rounded bands filled with a gradient, copied from kept
 * pictures where possible. drawRect works out the colours and gives NSRoundedScroller::Paint two
 * callbacks; both end in drawBand, which asks bandImage for a picture, and bandImage has
 * fillGradient paint one when no entry matches. The slot's picture belongs to its scroller, while
 * the knob pictures and the use counter are shared by the whole class. prepareKnob sends a
 * throwaway drawing down the same path to fill the shared store early.
 */
#include "TGradientScroller.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSWindow.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGGradient.h>
#include <CoreGraphics/CGPath.h>

#include <algorithm>
#include <cmath>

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

bool Same(const ATSURGBAlphaColor &a, const ATSURGBAlphaColor &b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// The weights add up to 1, so a grey of 0.6 comes out as 0.6. Alpha takes no part.
CGFloat Luminosity(const ATSURGBAlphaColor &c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

void Store(NSColor *&field, NSColor *color) {
  // The copy is made and retained before the old colour goes, so a setter may be given the very
  // colour its field holds. Null clears the field.
  NSColor *calibrated = CalibratedRGB(color);
  if (calibrated) calibrated->retain();
  if (field) field->release();
  field = calibrated;
}

}  // namespace

// Entries start with no image and a use count of 0, below that of a drawn band, so bandImage fills
// them before it replaces a picture.
TGradientScroller::Band TGradientScroller::knobs_[TGradientScroller::kKnobsKept];
uint64_t TGradientScroller::drawn_ = 0;

TGradientScroller::TGradientScroller(NSRect frame) : NSScroller(frame) {
  setSliderColor(NSColor::whiteColor());
  setBackgroundColor(NSColor::whiteColor());
  setArrowsPosition(NSScrollerArrowsNone);
}

TGradientScroller::~TGradientScroller() {
  if (sliderColor_) sliderColor_->release();
  if (backgroundColor_) backgroundColor_->release();
  // The shared knob pictures are left alone, since other scrollers draw from them.
  CGImageRelease(slot_.image);
}

void TGradientScroller::setSliderColor(NSColor *color) { Store(sliderColor_, color); }

void TGradientScroller::setBackgroundColor(NSColor *color) { Store(backgroundColor_, color); }

CGFloat TGradientScroller::bevel() const { return NSRoundedScroller::CornerRadius(controlSize()); }

void TGradientScroller::SlotColors(ATSURGBAlphaColor background, ATSURGBAlphaColor &start, ATSURGBAlphaColor &end) {
  start = CGUtilities::CGRGBColorAdjustValues(background, -0.5);
  // For white, start is 0.5 and end begins at 0.7, whose luminosity is also 0.7; about fifteen
  // steps of 0.01 bring it down to 0.55.
  end = CGUtilities::CGRGBColorAdjustValues(background, -0.3);
  while (Luminosity(end) > 0.55) end = CGUtilities::CGRGBColorAdjustValues(end, -0.01);
}

void TGradientScroller::fillGradient(CGContextRef context, CGRect rect, CGFloat radius, ATSURGBAlphaColor from,
                                     ATSURGBAlphaColor to) const {
  if (CGRectIsEmpty(rect)) return;
  // Core Graphics rejects a corner radius above half a side, so a band 10 thick with radius 8 is
  // drawn with 5.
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

CGImageRef TGradientScroller::bandImage(Band *bands, size_t count, CGSize size, CGFloat radius,
                                        ATSURGBAlphaColor from, ATSURGBAlphaColor to) {
  // The scale is part of the match, so a window moved to a denser display gets a fresh picture
  // instead of a stretched one.
  const CGFloat scale = window() ? window()->backingScaleFactor() : 1;
  const bool vertical = isVertical();
  Band *band = nullptr;
  for (size_t i = 0; i < count && !band; ++i) {
    const Band &b = bands[i];
    if (b.image && b.size.width == size.width && b.size.height == size.height && b.radius == radius &&
        b.scale == scale && b.vertical == vertical && Same(b.from, from) && Same(b.to, to))
      band = &bands[i];
  }
  if (!band) {
    // No match: the least recently used entry gives way. Its image is released by hand because
    // Band has no destructor.
    band = std::min_element(bands, bands + count, [](const Band &a, const Band &b) { return a.used < b.used; });
    CGImageRelease(band->image);
    *band = Band{nullptr, size, radius, scale, from, to, vertical, 0};
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // Rounded up so that a fractional size is not cut off: 10.5 wide at scale 1 takes 11 pixels.
    CGContextRef picture = CGBitmapContextCreate(nullptr, size_t(std::ceil(size.width * scale)),
                                                 size_t(std::ceil(size.height * scale)), 8, 0, space,
                                                 kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGColorSpaceRelease(space);
    // The entry now has no image and a count of 0, so it matches nothing and is among the first to
    // be reused.
    if (!picture) return nullptr;
    CGContextScaleCTM(picture, scale, scale);
    fillGradient(picture, CGRectMake(0, 0, size.width, size.height), radius, from, to);
    band->image = CGBitmapContextCreateImage(picture);
    CGContextRelease(picture);
  }
  // Counted on a hit as well, which is what makes the smallest count the least recently used. The
  // image still belongs to the entry, so the caller must not release it or hold on to it past a
  // later call.
  band->used = ++drawn_;
  return band->image;
}

void TGradientScroller::drawBand(CGContextRef context, Band *bands, size_t count, CGRect rect, CGFloat radius,
                                 ATSURGBAlphaColor from, ATSURGBAlphaColor to, bool sliced) {
  if (CGRectIsEmpty(rect) || (from.alpha <= 0 && to.alpha <= 0)) return;  // nothing shows: a clear slot
  const bool vertical = isVertical();
  const CGFloat length = vertical ? rect.size.height : rect.size.width;
  const CGFloat thickness = vertical ? rect.size.width : rect.size.height;
  // The rounded ends reach this far along the band; the short band has a
  // straight line on either side of its middle one, which a stretched copy
  // then blends only with its equals.
  const CGFloat end = std::ceil(std::clamp<CGFloat>(radius, 0, thickness / 2));
  const CGFloat shortLength = 2 * end + 3;
  // A fractional length falls back to a picture of the whole band, since the far end would lie a
  // broken number of units from the near one.
  if (!sliced || length <= shortLength || length != std::round(length)) {
    if (CGImageRef image = bandImage(bands, count, rect.size, radius, from, to))
      CGContextDrawImage(context, rect, image);
    return;
  }
  // The size leaves out the band's length, so knobs of 40 and 90 share one entry.
  CGImageRef image = bandImage(bands, count, vertical ? CGSizeMake(thickness, shortLength)
                                                      : CGSizeMake(shortLength, thickness),
                               radius, from, to);
  if (!image) return;
  // A stretch of the band from start, size long.
  auto along = [&](CGFloat start, CGFloat size) {
    return vertical ? CGRectMake(rect.origin.x, rect.origin.y + start, thickness, size)
                    : CGRectMake(rect.origin.x + start, rect.origin.y, size, thickness);
  };
  // The short band drawn into `drawn`, showing only between first and last.
  auto piece = [&](CGFloat first, CGFloat last, CGRect drawn) {
    CGContextSaveGState(context);
    CGContextClipToRect(context, along(first, last - first));
    CGContextDrawImage(context, drawn, image);
    CGContextRestoreGState(context);
  };
  // With length 40, end 6 and short length 15, this shows 0 to 6; the next copy lies at 25 to 40
  // and shows 34 to 40; the fill covers 6 to 34 with square corners, to meet both ends flush.
  piece(0, end, along(0, shortLength));
  piece(length - end, length, along(length - shortLength, shortLength));
  // Every line between the ends is the short band's middle one: the gradient
  // across the band, filled there straight (a stretched copy of the picture
  // would be made anew for each length).
  fillGradient(context, along(end, length - 2 * end), 0, from, to);
}

void TGradientScroller::drawRect(NSRect) {
  if (!NSGraphicsContext::currentContext() || !sliderColor_ || !backgroundColor_) return;
  ATSURGBAlphaColor start, end;
  SlotColors(RGBA(backgroundColor_), start, end);
  const ATSURGBAlphaColor slider = RGBA(sliderColor_);
  NSRoundedScroller::Paint(
      this, {knobInset_, isEnabled() ? opacity_ : 0.5, true,
             [&](CGContextRef context, CGRect rect, CGFloat radius) {
               // The slot looks the same from draw to draw until its size, scale, corners or
               // colours change, so one entry serves it.
               drawBand(context, &slot_, 1, rect, radius, start, end);
             },
             [&](CGContextRef context, CGRect rect, CGFloat radius) {
               drawBand(context, knobs_, kKnobsKept, rect, radius, CGUtilities::CGRGBColorSetAlpha(slider, 1.0),
                        CGUtilities::CGRGBColorSetAlpha(slider, 0.5), true);
             }});
}

void TGradientScroller::prepareKnob() {
  const NSRect slot = bounds();
  const CGFloat scale = window() ? window()->backingScaleFactor() : 1;
  if (NSIsEmptyRect(slot)) return;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, size_t(std::ceil(slot.size.width * scale)),
                                               size_t(std::ceil(slot.size.height * scale)), 8, 0, space,
                                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  if (!context) return;
  CGContextScaleCTM(context, scale, scale);
  const CGFloat proportion = knobProportion();
  const bool needed = needsDisplay();
  // Half stands in for the scroller's own proportion, which may leave no knob to draw. What counts
  // is the picture left in the shared store; the bitmap itself is thrown away.
  setKnobProportion(0.5);
  displayRectIgnoringOpacityInCGContext(slot, context);
  setKnobProportion(proportion);
  // Clears a mark left by the detour, but keeps a redraw that was already due.
  if (!needed) setNeedsDisplay(false);
  CGContextRelease(context);
}
