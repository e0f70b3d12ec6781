#pragma once

// The badge of the desktop canvas: a rounded white plate with a short bold
// text, drawn at half opacity.

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include "SCSprite.h"

class TLabelSprite : public TSprite {
  TOBJECT_CLASS(TLabelSprite, TSprite)
 public:
  // Draws the badge with the text centred in the rect into any context;
  // flipped for a context whose y grows upwards.
  static void DrawLabel(CGContextRef context, CGRect rect, CFStringRef text, bool flipped);
};
