/*
 * Draws engraved-looking panels, triangles and text into whichever Cocoa graphics context is
 * current at the call. The styled routines turn style 0 or 1 into colours and return before
 * drawing on any other number. The shorter bevel overloads add defaults and end in the one that
 * takes explicit colours. Recessed shapes are filled first and then handed as the same path to
 * NSDrawInnerShadow, which shades over the fill and strokes the edge.
 */
#include "NSDrawingThemes.h"

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSShadow.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <cmath>

namespace NSDrawingThemes {

namespace {

// The colours are borrowed, not retained, so a record serves only within the call that asked for
// it.
struct StyleColours {
  NSColor *fill = nullptr;
  NSColor *outerStroke = nullptr;
};

// Nil colours for an unknown style.
StyleColours ColoursForStyle(int32_t style) {
  switch (style) {
    case 0:
      return {NSColor::colorWithCalibratedWhiteAlpha(0, 0.5), NSColor::whiteColor()};
    case 1:
      return {NSColor::colorWithCalibratedWhiteAlpha(1, 0.75), NSColor::blackColor()};
    default:
      return {};
  }
}

NSColor *ShadowColour() { return NSColor::colorWithCalibratedWhiteAlpha(0, 0.5); }

NSShadow *MakeShadow(NSColor *colour, CGSize offset, CGFloat blurRadius) {
  NSShadow *shadow = static_cast<NSShadow *>(NSShadow::create()->autorelease());
  shadow->setShadowColor(colour);
  shadow->setShadowOffset(offset);
  shadow->setShadowBlurRadius(blurRadius);
  return shadow;
}

void SaveGraphicsState() {
  if (NSGraphicsContext *current = NSGraphicsContext::currentContext()) current->saveGraphicsState();
}

void RestoreGraphicsState() {
  if (NSGraphicsContext *current = NSGraphicsContext::currentContext())
    current->restoreGraphicsState();
}

// The corners are fractions of the rect, mirrored about its vertical middle. An 18 by 18 rect at
// the origin puts the point at about (9, 1) and the base at y 14, from x 1.5 to 16.5.
NSBezierPath *DisclosureTriangle(CGRect rect) {
  const CGFloat x = CGRectGetMinX(rect), y = CGRectGetMinY(rect);
  const CGFloat w = CGRectGetWidth(rect), h = CGRectGetHeight(rect);
  NSBezierPath *path = NSBezierPath::bezierPath();
  path->moveToPoint(CGPointMake(x + 0.5 * w, y + 0.05556 * h));
  path->lineToPoint(CGPointMake(x + 0.91698 * w, y + 0.77778 * h));
  path->lineToPoint(CGPointMake(x + 0.08302 * w, y + 0.77778 * h));
  path->closePath();
  return path;
}

}

void NSDrawInnerShadow(NSBezierPath *path, NSColor *strokeColour, CGFloat lineWidth,
                       CGFloat blurRadius, CGSize offset, NSColor *shadowColour) {
  if (!path) return;
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  if (shadowColour && current) {
    // Everything around the shape, grown against the shadow's direction so that
    // the shadow covers the whole shape. The offset is in base space (y up):
    // only in a flipped context does user space run the other way.
    const CGRect bounds = path->bounds();
    // With bounds (0, 0, 100, 20), blur 1 and offset (0.1, -1.1) in a flipped context, the grown
    // rect moves to (-1.1, -2.1, 102, 22). Its bottom at 19.9 would cut into the shape, so the
    // union takes it to 20, and the extra point all round gives (-2.1, -3.1, 104, 24.1).
    CGRect drawing = CGRectInset(bounds, -blurRadius, -blurRadius);
    drawing = CGRectOffset(drawing, -offset.width, current->isFlipped() ? offset.height : -offset.height);
    drawing = CGRectInset(CGRectUnion(drawing, bounds), -1, -1);
    NSBezierPath *surround = NSBezierPath::bezierPathWithRect(drawing);
    surround->appendBezierPath(path);
    surround->setWindingRule(NSEvenOddWindingRule);

    // The surround casts the shadow onto the shape; then everything outside the
    // shape (the surround and its outer shadow) is erased again. Our drawing
    // layer clips a shape before it casts its shadow, so a shape clipped away
    // casts none: the erasing does the clip's work, inside one layer so the
    // caller's drawing is untouched. The tenth of a point keeps the shadow's
    // edge off a whole point.
    const CGFloat reach = std::fabs(offset.width) + std::fabs(offset.height) + 2 * blurRadius + 2;
    // The margin must outreach the shadow that spills outward, or a rim of it would survive:
    // offset (0.1, -1.1) with blur 1 gives 0.1 + 1.1 + 2 + 2 = 5.2.
    NSBezierPath *outside = NSBezierPath::bezierPathWithRect(CGRectInset(drawing, -reach, -reach));
    outside->appendBezierPath(path);
    outside->setWindingRule(NSEvenOddWindingRule);
    CGContextRef context = current->CGContext();
    SaveGraphicsState();
    // The shadow is set after the layer begins. Set before, it would be cast by the finished layer
    // as a whole instead of by the surround.
    CGContextBeginTransparencyLayer(context, nullptr);
    MakeShadow(shadowColour,
               CGSizeMake(offset.width + 0.1, offset.height + std::copysign(0.1, offset.height)),
               blurRadius)
        ->set();
    shadowColour->setFill();
    surround->fill();
    // The shadow is switched off first, or the eraser would cast one into the shape. Clear mode
    // ignores the fill colour and reaches only this layer's pixels.
    CGContextSetShadowWithColor(context, CGSizeMake(0, 0), 0, nullptr);
    CGContextSetBlendMode(context, kCGBlendModeClear);
    outside->fill();
    CGContextEndTransparencyLayer(context);
    RestoreGraphicsState();
  }
  if (strokeColour) {
    strokeColour->setStroke();
    path->setLineWidth(lineWidth);
    path->stroke();
  }
}

void NSDrawRecessedText(CGRect rect, NSString *text, NSFont *font, int32_t style) {
  NSDrawRecessedText(rect, text, font, NSTextAlignmentLeft, style);
}

void NSDrawRecessedText(CGRect rect, NSString *text, NSFont *font, NSTextAlignment alignment,
                        int32_t style) {
  // Other styles must stop here, because the test for dark below would take any of them for style
  // 1.
  if (!text || (style != 0 && style != 1)) return;
  NSMutableParagraphStyle *paragraph = NSMutableParagraphStyle::create();
  paragraph->setAlignment(alignment);
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  if (font) attributes->setObjectForKey(font, NSFontAttributeName);
  attributes->setObjectForKey(paragraph, NSParagraphStyleAttributeName);
  paragraph->release();

  const bool dark = style == 0;
  attributes->setObjectForKey(NSColor::colorWithCalibratedWhiteAlpha(dark ? 1 : 0, 0.5),
                              NSForegroundColorAttributeName);
  // The highlight goes first so that the text covers it. A rect at y 20 gets it at 19 for style 0
  // and at 21 for style 1.
  NSStringDrawing::drawInRectWithAttributes(text, CGRectOffset(rect, 0, dark ? -1 : 1), attributes);
  attributes->setObjectForKey(dark ? NSColor::blackColor() : NSColor::whiteColor(),
                              NSForegroundColorAttributeName);
  NSStringDrawing::drawInRectWithAttributes(text, rect, attributes);
}

void NSDrawDiscolsureTriangle(CGRect rect, int32_t style) {
  const StyleColours colours = ColoursForStyle(style);
  if (!colours.fill) return;
  SaveGraphicsState();
  MakeShadow(ShadowColour(), CGSizeMake(0, 0), 2.5)->set();
  colours.fill->setFill();
  DisclosureTriangle(rect)->fill();
  RestoreGraphicsState();
}

void NSDrawRecessedDiscolsureTriangle(CGRect rect, int32_t style) {
  const StyleColours colours = ColoursForStyle(style);
  if (!colours.fill) return;
  NSBezierPath *triangle = DisclosureTriangle(rect);
  colours.fill->setFill();
  triangle->fill();
  // The translucent fill colour is also the stroke, so the inner half of the line lies over the
  // fill and makes a denser edge.
  NSDrawInnerShadow(triangle, colours.fill, 1, 1, CGSizeMake(0.1, -1.1), ShadowColour());
}

void NSDrawRecessedBevel(CGRect rect, CGFloat radius, CGFloat strokeWidth, CGFloat blurRadius,
                         CGSize offset, int32_t style) {
  const StyleColours colours = ColoursForStyle(style);
  if (!colours.fill) return;
  NSDrawRecessedBevel(rect, radius, strokeWidth, blurRadius, offset, colours.outerStroke,
                      ShadowColour(), colours.fill);
}

void NSDrawRecessedBevel(CGRect rect, CGFloat radius, int32_t style) {
  NSDrawRecessedBevel(rect, radius, 0, 1, CGSizeMake(0.1, -1.1), style);
}

void NSDrawRecessedBevel(CGRect rect, int32_t style) { NSDrawRecessedBevel(rect, 10, style); }

void NSDrawRecessedBevel(CGRect rect, CGFloat radius, CGFloat strokeWidth, CGFloat blurRadius,
                         CGSize offset, NSColor *outerStrokeColour, NSColor *shadowColour,
                         NSColor *fillColour) {
  // Inset by whole points and placed on half points, so one-point lines stay sharp.
  const CGFloat w = CGRectGetWidth(rect), h = CGRectGetHeight(rect);
  // A 200 by 28 rect at the origin gives insets 1 and 1 and the panel (1.5, 1.5, 197, 25). The
  // lines fall on half points only if the rect's own origin is whole.
  const CGFloat insetX = std::floor(0.00575 * w), insetY = std::floor(0.05357 * h);
  const CGRect panel = CGRectMake(CGRectGetMinX(rect) + insetX + 0.5,
                                  CGRectGetMinY(rect) + insetY + 0.5,
                                  std::floor(0.99425 * w) - insetX, std::floor(0.94643 * h) - insetY);
  NSBezierPath *path = NSBezierPath::bezierPathWithRoundedRectXRadiusYRadius(panel, radius, radius);
  if (fillColour) {
    fillColour->setFill();
    path->fill();
  }
  // The fill colour doubles as the one-point edge, so a nil fill leaves out both.
  NSDrawInnerShadow(path, fillColour, 1, blurRadius, offset, shadowColour);
  if (strokeWidth > 0 && outerStrokeColour) {
    outerStrokeColour->setStroke();
    path->setLineWidth(strokeWidth);
    path->stroke();
  }
}

}
