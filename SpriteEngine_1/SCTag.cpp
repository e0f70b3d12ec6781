/*
 * Shows small tags beside a target sprite: a base class that places, fades and hides one, a
 * subclass that adds a rounded background with an arrow, and one that puts text on it. Alignment
 * asks the tag for its content size, which the arrow class enlarges by its arrow and the text
 * class derives from its measured text, then sets the frame next to the target. FinishShow makes a
 * tag the shared one, and Hide acts on that shared tag. Drawing goes from background to arrow to
 * text, and has to split the frame just as the size was built up.
 */
#include "SCTag.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSShadow.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CGUtilities.h"
#include "CocoaImageUtilities.h"
#include "NSStringUtilities.h"
#include "SCAnimators.h"
#include "SCCanvas.h"
#include "TTimerUnit.h"

TOBJECT_IMPLEMENT(TContextualTag)
TOBJECT_IMPLEMENT(TContextualArrowTag)
TOBJECT_IMPLEMENT(TTextTag)

TContextualTag *TContextualTag::sharedTag_ = nullptr;

namespace {

// By edge: above, left of, right of and below the target.
CGImageRef ArrowImages[4] = {};
bool ArrowImagesLoaded = false;
// Same order as ArrowImages. The arrow points back at the target, so a tag above it takes
// down.png.
const char *const ArrowNames[4] = {"down.png", "right.png", "left.png", "up.png"};

}  // namespace

// ---- TContextualTag --------------------------------------------------------------------

void TContextualTag::Initialize() {
  inherited::Initialize();
  // The timer calls back into this tag, so Deallocate has to invalidate it.
  trackingTimer_ = TTimer::InvokeMethod(0, 0.05, TMethod(&TContextualTag::HandleMouseTracking), this);
  SetVerticalAxis(2147483647);
  animationDuration_ = 0.2;
  ObserveNotification(ShortString("application.deactivated"), TMethod(&TContextualTag::HandleApplicationDeactivated));
}

void TContextualTag::Deallocate() {
  // Another tag may have become the shared one meanwhile; that one must stay registered.
  if (sharedTag_ == this) sharedTag_ = nullptr;
  TTimer::Invalidate(trackingTimer_);
  inherited::Deallocate();
}

// When a tag was already up, the new one appears at full opacity at once instead of fading in
// again. The animated flag is kept because Hide fades out only a tag that was shown animated.
void TContextualTag::FinishShow(bool existed, bool animated) {
  animated_ = animated;
  if (!existed && animated)
    Fade(true);
  else
    SetOpacity(GetMaximumOpacity());
  sharedTag_ = this;
}

// Does nothing if there is no shared tag or it fails the class test. Otherwise a running fade-out
// is cut short, a tag shown animated starts fading, and any other is removed at once. A fading tag
// stays the shared one, which is how a second call finds it.
void TContextualTag::Hide(bool animated, const TObjectClass &cls) {
  TContextualTag *tag = sharedTag_;
  if (!tag || !TObjectUnit::MemberOfClass(tag, cls)) return;
  if (tag->IsAnimating() && tag->IsHiding()) {
    // Stopping the fade-out ends it, which removes the tag.
    sharedTag_ = nullptr;
    tag->StopAnimation();
  } else if (animated && tag->animated_) {
    tag->Fade(false);
  } else {
    tag->Remove();
  }
}

void TContextualTag::AlignWithTarget() {
  TSprite *target = target_.Get();
  if (!target) {
    diagnostics::Warning("Can't align because the tag has no target.");
    return;
  }
  // Must come before the size is measured, so that anything an override changes here is counted.
  HandleWillShow();
  const CGSize size = GetContentSize();
  const CGRect rect = target->ConvertRectToCanvas(targetRect_);
  const CGFloat offset = GetTargetOffset();
  CGRect frame = CGRectMake(0, 0, size.width, size.height);
  // With a target rect of x 100, y 50, 40 by 20 on the canvas, an offset of 5 and a content size
  // of 80 by 24, a tag above lands at x 120 - 40 = 80, y 50 - 29 = 21, leaving 5 points between
  // them. Only the axis along the edge is constrained afterwards, so that gap is kept.
  switch (edge_) {
    case kEdgeAbove:
    case kEdgeBelow:
      frame.origin.y = edge_ == kEdgeAbove ? CGRectGetMinY(rect) - (offset + size.height) : CGRectGetMaxY(rect) + offset;
      frame.origin.x = CGRectGetMidX(rect) - size.width * 0.5;
      SetFrame(frame);
      ConstrainHorizantally();
      return;
    case kEdgeLeft:
    case kEdgeRight:
      frame.origin.x = edge_ == kEdgeLeft ? CGRectGetMinX(rect) - (offset + size.width) : CGRectGetMaxX(rect) + offset;
      frame.origin.y = CGRectGetMidY(rect) - size.height * 0.5;
      SetFrame(frame);
      ConstrainVertically();
      return;
    default:
      SetFrame(CGRectZero);
      return;
  }
}

// The rect is in the target's local coordinates; it is converted to the canvas when aligning.
void TContextualTag::AlignWithTarget(CGRect rect) {
  targetRect_ = rect;
  AlignWithTarget();
}

void TContextualTag::AlignWithTarget(TSprite *target, CGRect rect) {
  target_ = target;
  targetRect_ = rect;
  // A target without a layer leaves the tag in the layer it has.
  if (target && target->GetLayer()) SetLayer(target->GetLayer());
  AlignWithTarget();
}

// Puts the tag's top left corner at the point, ignoring the edge and offset, and constrains both
// axes. The point is local to the target, or taken as a canvas point when there is none. The 1 by
// 1 target rect gives the arrow something to centre on.
void TContextualTag::AlignWithTarget(CGPoint point) {
  HandleWillShow();
  targetRect_ = CGRectMake(point.x, point.y, 1, 1);
  TSprite *target = target_.Get();
  const CGPoint origin = target ? target->ConvertPointToCanvas(point) : point;
  const CGSize size = GetContentSize();
  SetFrame(CGRect{origin, size});
  Constrain();
}

void TContextualTag::Fade(bool show) {
  if (show) {
    if (animationDuration_ > 0) {
      showing_ = true;
      SetOpacity(0.1);
      TSpriteFadeAnimator *animator =
          TSpriteFadeAnimator::Animate(this, GetMaximumOpacity(), animationDuration_, TSpriteAnimator::kRepeatOnce);
      animator->SetEndedAction(DefineAction(TMethod(&TContextualTag::HandleShowingEnded), this));
    } else {
      SetOpacity(GetMaximumOpacity());
      // With no duration there is no animator to report the end, so the handler is called directly
      // with null; it must not use its argument.
      HandleShowingEnded(nullptr);
    }
    return;
  }
  // A repeated request leaves the running fade-out alone.
  if (hiding_) return;
  if (animationDuration_ > 0) {
    hiding_ = true;
    TSpriteFadeAnimator *animator =
        TSpriteFadeAnimator::Animate(this, 0, animationDuration_, TSpriteAnimator::kRepeatOnce);
    animator->SetEndedAction(DefineAction(TMethod(&TContextualTag::HandleHidingEnded), this));
  } else {
    SetOpacity(0);
    HandleHidingEnded(nullptr);
  }
}

void TContextualTag::HandleShowingEnded(TSpriteAnimator *) {
  showing_ = false;
  SetNeedsDisplay();
}

void TContextualTag::HandleHidingEnded(TSpriteAnimator *) {
  hiding_ = false;
  Remove();
}

void TContextualTag::HandleApplicationDeactivated(TNotification *) {
  if (hideWhenAppDeactivates_) Hide(true);
}

void TContextualTag::HandleMouseTracking(TTimer *) {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  if (!canvas) {
    TTimer::Invalidate(trackingTimer_);
    return;
  }
  if (!CGRectContainsPoint(canvas->GetViewRect(), TSpriteCanvas::MouseLocation())) {
    // Stopped before hiding: another tick would call Hide again, and a second Hide ends the
    // fade-out abruptly.
    TTimer::Invalidate(trackingTimer_);
    Hide(true);
  }
}

// ---- TContextualArrowTag ---------------------------------------------------------------

void TContextualArrowTag::Initialize() {
  inherited::Initialize();
  drawArrows_ = true;
}

// Releases the images it replaces, so it can be called again to reload them. The loaded flag is
// set even if an image could not be loaded, so GetArrowImage does not retry.
void TContextualArrowTag::LoadArrowImages() {
  for (int edge = 0; edge < 4; ++edge) {
    if (ArrowImages[edge]) CGImageRelease(ArrowImages[edge]);
    ArrowImages[edge] =
        CGUtilities::CGImageLoadFromResource(ShortString(ArrowNames[edge]), ShortString("Images/ContextualTagArrows"));
  }
  ArrowImagesLoaded = true;
}

// The image stays owned by the static table, so callers must not release it. An edge outside 0 to
// 3 gives null.
CGImageRef TContextualArrowTag::GetArrowImage() {
  if (!ArrowImagesLoaded) LoadArrowImages();
  const int32_t edge = GetEdge();
  return edge >= 0 && edge < 4 ? ArrowImages[edge] : nullptr;
}

// Adds room for the arrow on the axis facing the target; GetBackgroundFrame takes the same amount
// off again, so the two must change together.
CGSize TContextualArrowTag::AdjustContentSize(CGSize size) {
  if (!ArrowIsOn()) return size;
  const CGSize arrow = CGUtilities::CGImageGetSize(GetArrowImage());
  switch (GetEdge()) {
    case kEdgeLeft:
    case kEdgeRight:
      size.width += arrow.width;
      break;
    case kEdgeAbove:
    case kEdgeBelow:
      size.height += arrow.height;
      break;
    default:
      break;
  }
  return size;
}

// The part of the bounds left beside the arrow. With bounds of 100 by 32 and an arrow 8 high, a
// tag above its target has its background at y 0, 24 high, and the arrow below it; a tag below has
// its background at y 8.
CGRect TContextualArrowTag::GetBackgroundFrame() {
  CGRect frame = GetBounds();
  if (!ArrowIsOn()) return frame;
  const CGSize arrow = CGUtilities::CGImageGetSize(GetArrowImage());
  switch (GetEdge()) {
    case kEdgeLeft:
      frame.size.width -= arrow.width;
      break;
    case kEdgeRight:
      frame.origin.x += arrow.width;
      frame.size.width -= arrow.width;
      break;
    case kEdgeAbove:
      frame.size.height -= arrow.height;
      break;
    case kEdgeBelow:
      frame.origin.y += arrow.height;
      frame.size.height -= arrow.height;
      break;
    default:
      break;
  }
  return frame;
}

void TContextualArrowTag::HandleDrawBackground(CGContextRef context, CGRect rect) {
  CGContextSetRGBFillColor(context, 0, 0, 0, 1);
  CGUtilities::CGContextAddRoundedRect(context, rect, 10, 10);
  CGContextFillPath(context);
}

void TContextualArrowTag::HandleDraw(CGContextRef context) {
  CGContextSaveGState(context);
  // Applies to the opaque black background and the arrow alike; the restore at the end keeps it
  // from reaching what is drawn later.
  CGContextSetAlpha(context, GetOpacity());
  const CGRect background = GetBackgroundFrame();
  HandleDrawBackground(context, background);
  TSprite *target = GetTarget();
  if (ArrowIsOn() && drawArrows_ && target) {
    // The arrow is centred on the target, not on the tag, so it still points there after
    // constraining has shifted the tag. If the target's middle is at canvas x 120 and the tag
    // starts at 90, the local middle is 30 and an arrow 12 wide goes to x 24.
    const CGRect targetRect = ConvertRectToLocal(target->ConvertRectToCanvas(GetTargetRect()));
    const CGSize arrow = CGUtilities::CGImageGetSize(GetArrowImage());
    CGRect rect = CGRectMake(0, 0, arrow.width, arrow.height);
    switch (GetEdge()) {
      case kEdgeLeft:
      case kEdgeRight:
        rect.origin.x = GetEdge() == kEdgeLeft ? CGRectGetMaxX(background) : background.origin.x - arrow.width;
        rect.origin.y = CGRectGetMidY(targetRect) - arrow.height * 0.5;
        break;
      default:
        rect.origin.y = GetEdge() == kEdgeAbove ? CGRectGetMaxY(background) : background.origin.y - arrow.height;
        rect.origin.x = CGRectGetMidX(targetRect) - arrow.width * 0.5;
        break;
    }
    HandleDrawArrow(context, rect);
  }
  CGContextRestoreGState(context);
}

// ---- TTextTag --------------------------------------------------------------------------

void TTextTag::Initialize() {
  inherited::Initialize();
  SetFont(NSFont::boldSystemFontOfSize(13));
  hasShadow_ = true;
}

void TTextTag::Deallocate() {
  SetText(nullptr);
  SetFont(nullptr);
  inherited::Deallocate();
}

void TTextTag::SetText(CFStringRef text) {
  // Retaining first keeps the text alive when the same object is set again.
  if (text) CFRetain(text);
  if (text_) CFRelease(text_);
  text_ = text;
}

void TTextTag::SetFont(NSFont *font) {
  if (font) font->retain();
  if (font_) font_->release();
  font_ = font;
}

NSColor *TTextTag::GetColor() { return NSColor::whiteColor(); }

// Returned autoreleased. The zero offset spreads the blur evenly around the letters.
NSShadow *TTextTag::GetShadow() {
  NSShadow *shadow = NSShadow::create();
  shadow->setShadowBlurRadius(4);
  shadow->setShadowOffset(CGSizeMake(0, 0));
  shadow->setShadowColor(NSColor::blackColor());
  return static_cast<NSShadow *>(shadow->autorelease());
}

// Shared by truncating, measuring the width and drawing, so that the three agree. The colour is
// added only for drawing, as it does not affect the size.
NSDictionary *TTextTag::GetTextAttributes() {
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  if (NSFont *font = GetFont()) attributes->setObjectForKey(font, NSFontAttributeName);
  attributes->setObjectForKey(NSParagraphStyleUtilities::paragraphWithAlignment(NSTextAlignmentCenter),
                              NSParagraphStyleAttributeName);
  if (hasShadow_)
    if (NSShadow *shadow = GetShadow()) attributes->setObjectForKey(shadow, NSShadowAttributeName);
  return attributes;
}

NSString *TTextTag::GetTruncatedText() {
  CFStringRef text = GetText();
  if (!text) return nullptr;
  return NSStringUtilities::stringByTruncating(NSString::fromCF(text), GetTextAttributes(), GetMaximumWidth(), 0);
}

CGFloat TTextTag::GetTextWidth() {
  NSString *text = GetTruncatedText();
  if (!text) return 0;
  // The huge box prevents wrapping, so this is the width of the text on unwrapped lines.
  const CGRect bounds = NSStringDrawing::boundingRectWithSizeOptionsAttributes(
      text, CGSizeMake(2147483647, 2147483647), 0, GetTextAttributes());
  return std::min(bounds.size.width, GetMaximumWidth());
}

CGFloat TTextTag::GetTextHeight() {
  CFStringRef text = GetText();
  if (!text) return 0;
  return NSStringUtilities::sizeWithFont(NSString::fromCF(text), GetFont()).height;
}

CGSize TTextTag::GetContentSize() {
  // Text of 80 by 16 gives 102 by 22 before the arrow is added: 11 points free at each side and 3
  // above and below once the text is centred.
  return AdjustContentSize(CGSizeMake(GetTextWidth() + 22, GetTextHeight() + 6));
}

void TTextTag::HandleDraw(CGContextRef context) {
  // Comes first so that the text lies on top of the background.
  inherited::HandleDraw(context);
  const CGRect background = GetBackgroundFrame();
  CGRect rect = background;
  rect.size.height = GetTextHeight();
  HandleDrawText(context, CGUtilities::CGRectCenterY(rect, background));
}

void TTextTag::HandleDrawText(CGContextRef context, CGRect rect) {
  NSString *text = GetTruncatedText();
  if (!text) return;
  // AppKit string drawing goes to the current graphics context, so the given one is made current
  // here and must be closed again on every path after this.
  CGUtilities::NSGraphicsContextOpenCGContext(context);
  // Fully shown, the text is opaque over the half-transparent background.
  if (GetOpacity() == GetMaximumOpacity()) CGContextSetAlpha(context, 1);
  NSMutableDictionary *attributes = NSMutableDictionary::dictionaryWithDictionary(GetTextAttributes());
  attributes->setObjectForKey(GetColor(), NSForegroundColorAttributeName);
  NSStringDrawing::drawInRectWithAttributes(text, rect, attributes);
  CGUtilities::NSGraphicsContextCloseCGContext(context);
}
