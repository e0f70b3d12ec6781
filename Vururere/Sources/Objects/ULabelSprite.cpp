/*
 * Sizes, places and paints a short text badge on a sprite canvas. Text, font, offset and position
 * are to be set before FadeIn, which reads them to work out the frame and then starts the
 * animation; later changes to them leave the frame alone until FadeIn runs again. Painting goes
 * through a static routine that depends only on its arguments, so it needs no sprite.
 */
#include "ULabelSprite.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSString.h>

#include <cstdio>

#include "CGUtilities.h"
#include "NSStringUtilities.h"
#include "SCAnimators.h"

TOBJECT_IMPLEMENT(TLabelSprite);
TOBJECT_IMPLEMENT(THideApplicationLabel);

namespace {

// The plate is this much wider than its text, and this tall.
constexpr CGFloat kLabelPadding = 12;
constexpr CGFloat kLabelHeight = 18;

}  // namespace

void TLabelSprite::Initialize() {
  inherited::Initialize();
  SetFont(NSFont::boldSystemFontOfSize(10));
  offset_ = CGPointMake(8, 8);
  position_ = kLabelTopLeft;
}

void TLabelSprite::Deallocate() {
  if (labelString_) CFRelease(labelString_);
  labelString_ = nullptr;
  if (font_) font_->release();
  font_ = nullptr;
  inherited::Deallocate();
}

void TLabelSprite::SetFont(NSFont *font) {
  // Retaining before releasing keeps the font alive when the same one is set again; SetLabelString
  // uses the same order. Null clears the field.
  if (font) font->retain();
  if (font_) font_->release();
  font_ = font;
}

void TLabelSprite::SetLabelString(CFStringRef text) {
  if (text) CFRetain(text);
  if (labelString_) CFRelease(labelString_);
  labelString_ = text;
}

void TLabelSprite::FadeIn() {
  const CGFloat textWidth =
      labelString_ && font_ ? NSStringUtilities::sizeWithFont(NSString::fromCF(labelString_), font_).width : 0;
  // A text 60 points wide gives a plate of 72, 6 points to spare on each side; without a text or
  // font the plate is 12 wide.
  SetSize(CGSizeMake(textWidth + kLabelPadding, kLabelHeight));
  const CGFloat width = GetWidth(), height = GetHeight();
  if (TSpriteCanvasProtocol *canvas = GetCanvas()) {
    const CGRect dest = canvas->GetDestRect();
    switch (position_) {
      case kLabelTopLeft:
        SetLocation(CGRectGetMinX(dest) + offset_.x, CGRectGetMinY(dest) + offset_.y);
        break;
      case kLabelTopRight:
        // Offsets count inwards from the corner: with a right edge at 800, a width of 72 and an
        // offset of 8, x is 720 and 8 points stay free.
        SetLocation(CGRectGetMaxX(dest) - (width + offset_.x), CGRectGetMinY(dest) + offset_.y);
        break;
      case kLabelBottomLeft:
        SetLocation(CGRectGetMinX(dest) + offset_.x, CGRectGetMaxY(dest) - (height + offset_.y));
        break;
      case kLabelBottomRight:
        SetLocation(CGRectGetMaxX(dest) - (width + offset_.x), CGRectGetMaxY(dest) - (height + offset_.y));
        break;
      case kLabelCentre:
        // The offset is subtracted here, so a positive one moves the badge left and up from the
        // middle; only (0, 0) centres it exactly.
        SetLocation(CGRectGetMidX(dest) - (width * 0.5 + offset_.x), CGRectGetMidY(dest) - (height * 0.5 + offset_.y));
        break;
      default:
        break;
    }
  }
  SetNeedsComposite();
  SetVisible(true);
  // Starting from zero lets a repeated call fade in from nothing again.
  SetOpacity(0);
  TSpriteFadeAnimator::Animate(this, 1.0, kFadeDuration, 0);
}

void TLabelSprite::HandleDraw(CGContextRef context) { DrawLabel(context, GetBounds(), labelString_, false); }

NSFont *TLabelSprite::LabelFont() { return NSFont::boldSystemFontOfSize(10); }

void TLabelSprite::DrawLabel(CGContextRef context, CGRect rect, CFStringRef text, bool flipped) {
  CGContextSaveGState(context);
  // Set before the layer begins, the alpha applies to plate and text as one picture; applied to
  // each separately, the plate would show through the text.
  CGContextSetAlpha(context, 0.5);
  // The layer is as large as the clip: the label's, not the whole view's.
  CGContextClipToRect(context, rect);
  CGContextBeginTransparencyLayer(context, nullptr);
  CGUtilities::CGContextAddRoundedRect(context, rect, 8);
  CGContextSetRGBFillColor(context, 1, 1, 1, 1);
  // The rounded path becomes the clip, so the plain rectangle filled next gets round corners, and
  // the text cannot run past them.
  CGContextClip(context);
  CGContextFillRect(context, rect);
  CGTextOptions options = kCGTextOptionCenter;
  if (flipped) options = CGTextOptions(options | kCGTextOptionFlipVertically);
  if (text)
    CGUtilities::CGContextDrawText(context, rect, text, LabelFont(), NSColor::blackColor(),
                                   options);
  CGContextEndTransparencyLayer(context);
  CGContextRestoreGState(context);
}

SpriteDragOperation THideApplicationLabel::HandleDraggingEntered(NSDraggingInfo *) {
  // The command belongs to dashboard mode, which this program never enters,
  // so the application performs none: say so rather than do nothing.
  diagnostics::Warning("the application performs no hideDesktops:");
  return 4;
}
