#pragma once

// Engraved artwork drawn with Cocoa calls into the current Cocoa graphics
// context: text with a one-point highlight, disclosure triangles and rounded
// bevels that look cut into the surface.
//
// Styles: 0 is the dark artwork for light backgrounds, 1 the light artwork for
// dark backgrounds; any other style draws nothing.

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSParagraphStyle.h>
#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>

class NSString;

namespace NSDrawingThemes {

// Shades the inside of the path as if it were cut into the surface (a shadow
// of the colour, offset and blur cast by the surroundings onto the shape),
// then strokes the path with the stroke colour and line width (which the path
// keeps). A nil shadow colour leaves out the shading, a nil stroke colour the
// stroke.
void NSDrawInnerShadow(NSBezierPath *path, NSColor *strokeColour, CGFloat lineWidth,
                       CGFloat blurRadius, CGSize offset, NSColor *shadowColour);

// The text in the font, first as a highlight one point off (style 0: white at
// alpha 0.5 one point down in y; style 1: black at alpha 0.5 one point up),
// then in black (style 0) or white (style 1) in the rect.
void NSDrawRecessedText(CGRect rect, NSString *text, NSFont *font, int32_t style);
// The same with the given alignment.
void NSDrawRecessedText(CGRect rect, NSString *text, NSFont *font, NSTextAlignment alignment,
                        int32_t style);

// The disclosure triangle fitted to the rect, point at min y, with a soft drop
// shadow.
void NSDrawDiscolsureTriangle(CGRect rect, int32_t style);
// The triangle with an inner shadow instead.
void NSDrawRecessedDiscolsureTriangle(CGRect rect, int32_t style);

// A recessed rounded panel inset from the rect onto half points, with an
// inner shadow and, for a stroke width above 0, an outer stroke.
void NSDrawRecessedBevel(CGRect rect, CGFloat radius, CGFloat strokeWidth, CGFloat blurRadius,
                         CGSize offset, int32_t style);
// Stroke width 0, blur radius 1, offset (0.1, -1.1).
void NSDrawRecessedBevel(CGRect rect, CGFloat radius, int32_t style);
// Corner radius 10.
void NSDrawRecessedBevel(CGRect rect, int32_t style);
// The drawing itself, with explicit colours (a nil colour leaves out its part).
void NSDrawRecessedBevel(CGRect rect, CGFloat radius, CGFloat strokeWidth, CGFloat blurRadius,
                         CGSize offset, NSColor *outerStrokeColour, NSColor *shadowColour,
                         NSColor *fillColour);

}
