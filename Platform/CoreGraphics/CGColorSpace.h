#pragma once

// Colour spaces: device grey and device RGB (generic and sRGB spaces answer the
// same models). Reference counted; Create and Copy results belong to the caller.

#include <CoreGraphics/CGBase.h>

typedef struct CGColorSpace *CGColorSpaceRef;

CFTypeID CGColorSpaceGetTypeID();

typedef enum : int32_t {
  kCGColorSpaceModelUnknown = -1,
  kCGColorSpaceModelMonochrome = 0,
  kCGColorSpaceModelRGB = 1,
  kCGColorSpaceModelCMYK = 2,
  kCGColorSpaceModelLab = 3,
  kCGColorSpaceModelDeviceN = 4,
  kCGColorSpaceModelIndexed = 5,
  kCGColorSpaceModelPattern = 6,
} CGColorSpaceModel;

CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceGray();
// A pattern colour space (colours made in it have no components of their own).
CGColorSpaceRef CGColorSpaceCreatePattern(CGColorSpaceRef base);
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space);

// Colour components without alpha: 1 for grey, 3 for RGB, 0 for patterns.
size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);
CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space);
