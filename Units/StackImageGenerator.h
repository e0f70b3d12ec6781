#pragma once

// The icon of a stack: up to nine items composed into one image, as a pile of
// randomly turned cards, as nested frames, or as a 3 x 3 grid on a dark plate.
// The generator knows nothing about the items: a caller's callback draws each
// one into the rectangle it should fill.

#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>

class TArray;

// Draws one item into bounds in the context's current coordinate system (the
// generator may have turned and scaled it) and leaves the graphics state as it
// found it.
typedef void (*DrawStackedImageCallback)(CGContextRef context, CGRect bounds, void *item,
                                         void *userContext);

namespace StackImageGenerator {

enum : int32_t {
  kStackImagePile = 0,
  kStackImageNested = 1,
  kStackImageGrid = 2,
};

// A new image of the size (pixels: the size truncated), owned by the caller;
// nil when the array is empty or no bitmap can be made, and then no callback
// is made. Items are the array's elements in order; flip is read by the nested
// style only. The pile takes its scales and turns from the run-time random
// generator. An unknown style gives a transparent image.
CGImageRef CompositeStackImageFromItems(int32_t style, CGSize size, TArray *items, bool flip,
                                        DrawStackedImageCallback callback, void *userContext);

}
