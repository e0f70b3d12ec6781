#pragma once

// Colour gradients: colours at locations from 0 to 1 in one colour space.

#include <CoreGraphics/CGColorSpace.h>

typedef struct CGGradient *CGGradientRef;

CFTypeID CGGradientGetTypeID();

typedef enum : uint32_t {
  kCGGradientDrawsBeforeStartLocation = 1 << 0,
  kCGGradientDrawsAfterEndLocation = 1 << 1,
} CGGradientDrawingOptions;

// components: count colours of the space's components plus alpha; locations
// nullptr spreads the colours evenly from 0 to 1.
CGGradientRef CGGradientCreateWithColorComponents(CGColorSpaceRef space,
                                                  const CGFloat *components,
                                                  const CGFloat *locations, size_t count);
CGGradientRef CGGradientRetain(CGGradientRef gradient);
void CGGradientRelease(CGGradientRef gradient);
