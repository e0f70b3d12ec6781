#include "ULabelSprite.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>

#include "CGUtilities.h"

TOBJECT_IMPLEMENT(TLabelSprite);

void TLabelSprite::DrawLabel(CGContextRef context, CGRect rect, CFStringRef text, bool flipped) {
  CGContextSaveGState(context);
  CGContextSetAlpha(context, 0.5);
  CGContextBeginTransparencyLayer(context, nullptr);
  CGUtilities::CGContextAddRoundedRect(context, rect, 8);
  CGContextSetRGBFillColor(context, 1, 1, 1, 1);
  CGContextClip(context);
  CGContextFillRect(context, rect);
  CGTextOptions options = kCGTextOptionCenter;
  if (flipped) options = CGTextOptions(options | kCGTextOptionFlipVertically);
  CGUtilities::CGContextDrawText(context, rect, text, NSFont::boldSystemFontOfSize(10), NSColor::blackColor(), options);
  CGContextEndTransparencyLayer(context);
  CGContextRestoreGState(context);
}
