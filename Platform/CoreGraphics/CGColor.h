#pragma once

// Immutable, reference-counted colours: the colour space's components followed
// by alpha.

#include <CoreGraphics/CGColorSpace.h>

typedef struct CGColor *CGColorRef;

CFTypeID CGColorGetTypeID();

// components holds the space's components and then alpha; nullptr without a space.
CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat *components);
CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha);
CGColorRef CGColorCreateCopyWithAlpha(CGColorRef color, CGFloat alpha);
CGColorRef CGColorRetain(CGColorRef color);
void CGColorRelease(CGColorRef color);

bool CGColorEqualToColor(CGColorRef a, CGColorRef b);
// Components including alpha.
size_t CGColorGetNumberOfComponents(CGColorRef color);
const CGFloat *CGColorGetComponents(CGColorRef color);
CGFloat CGColorGetAlpha(CGColorRef color);
// Borrowed from the colour.
CGColorSpaceRef CGColorGetColorSpace(CGColorRef color);
