/*
 * Turns mouse events into one of four button states and draws the button from that state. The
 * handlers let the base control update its mouse-over flag first, since RestoreState reads it
 * together with the enabled flag to pick the next state. HandleDraw then paints the background,
 * any extra image and the title in that order. While hovered or pressed, the button has its sprite
 * render directly, because the composited copy holds the normal look. The action runs from the
 * click, the mouse-down or the end of a simulated press.
 */
#include "SCControl.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <algorithm>

#include "CGUtilities.h"
#include "CocoaImageUtilities.h"
#include "NSStringUtilities.h"
#include "SCGlobals.h"
#include "TTimerUnit.h"

TOBJECT_IMPLEMENT(TSpriteControl)
TOBJECT_IMPLEMENT(TSpriteButton)

// ---- TSpriteControl --------------------------------------------------------------------

void TSpriteControl::Initialize() {
  inherited::Initialize();
  // The flag starts out false, so without this call a control stays disabled. The call is virtual:
  // for a button it reaches TSpriteButton::SetEnabled, which runs RestoreState before the button's
  // own Initialize goes on.
  SetEnabled(true);
}

void TSpriteControl::SetEnabled(bool flag) {
  enabled_ = flag;
  SetNeedsDisplay();
}

void TSpriteControl::HandleMouseEntered(CGPoint point) {
  inherited::HandleMouseEntered(point);
  mouseOver_ = true;
}

void TSpriteControl::HandleMouseExited(CGPoint point) {
  inherited::HandleMouseExited(point);
  mouseOver_ = false;
}

// The point arrives in the control's own coordinates: the mouse is over the
// control when its bounds hold it. No subview gets the mouse-up.
void TSpriteControl::HandleMouseUp(CGPoint point, int32_t &) { mouseOver_ = CGRectContainsPoint(GetBounds(), point); }

// ---- TSpriteButton ---------------------------------------------------------------------

void TSpriteButton::Initialize() {
  inherited::Initialize();
  SetDisplayInset(CGSizeMake(-5, -5));
  state_ = kStateNormal;
  SetTextColor(NSColor::blackColor());
  SetFont(NSFont::systemFontOfSize(12));
}

void TSpriteButton::Deallocate() {
  // The press timer does not own the button: it must not fire into one that is gone.
  TTimer::Invalidate(pressTimer_);
  for (int state = 1; state <= 4; ++state) {
    if (stateImages_[state]) CGImageRelease(stateImages_[state]);
    stateImages_[state] = nullptr;
    HICommonThemes::HIThemeRelease3PartImage(state3PartImages_[state]);
    HICommonThemes::HIThemeRelease9PartImage(state9PartImages_[state]);
  }
  SetImage(nullptr);
  SetFont(nullptr);
  SetTextColor(nullptr);
  SetTextHilightColor(nullptr);
  if (title_) CFRelease(title_);
  title_ = nullptr;
  inherited::Deallocate();
}

void TSpriteButton::SetTitle(CFStringRef title) {
  // Copied before the old title is released, so the caller may pass the string GetTitle returned.
  // Null clears the title and leaves the width as it is, since ResizeWidth returns without one.
  CFStringRef copy = title ? CFStringCreateCopy(nullptr, title) : nullptr;
  if (title_) CFRelease(title_);
  title_ = copy;
  if (variableWidth_) ResizeWidth();
}

void TSpriteButton::SetFont(NSFont *font) {
  // Retained before the release, so setting the font already held cannot free it in between. The
  // color and image setters keep the same order.
  if (font) font->retain();
  if (font_) font_->release();
  font_ = font;
}

void TSpriteButton::SetTextColor(NSColor *color) {
  if (color) color->retain();
  if (textColor_) textColor_->release();
  textColor_ = color;
}

void TSpriteButton::SetTextHilightColor(NSColor *color) {
  if (color) color->retain();
  if (textHilightColor_) textHilightColor_->release();
  textHilightColor_ = color;
}

void TSpriteButton::SetImage(CGImageRef image) {
  if (image) CGImageRetain(image);
  if (image_) CGImageRelease(image_);
  image_ = image;
}

void TSpriteButton::SetVariableWidth(bool flag) {
  const bool was = variableWidth_;
  variableWidth_ = flag;
  if (was && flag) ResizeWidth();
}

// Fits the frame's width to the title, capped by maximumWidth_: a title 80 wide under a maximum of
// 60 gives 60. The maximum starts at 0, so it has to be set first for the width to exceed 0.
void TSpriteButton::ResizeWidth() {
  if (!title_) return;
  const CGFloat width =
      NSStringUtilities::sizeWithFont(NSString::fromCF(title_), font_ ? font_ : NSFont::systemFontOfSize(12)).width;
  CGRect frame = GetFrame();
  frame.size.width = std::min(width, maximumWidth_);
  SetFrame(frame);
}

void TSpriteButton::SetImageForState(CGImageRef image, int32_t state) {
  if (!ValidState(state)) return;
  // The last call decides the kind for the whole button, not just for this state, and DrawButton
  // then reads that kind's array alone. Images set earlier in another kind stay retained until
  // Deallocate.
  imageKind_ = kImageKindPlain;
  if (image) CGImageRetain(image);
  if (stateImages_[state]) CGImageRelease(stateImages_[state]);
  stateImages_[state] = image;
}

void TSpriteButton::SetImageForState(const HITheme3PartImage &image, int32_t state) {
  if (!ValidState(state)) return;
  imageKind_ = kImageKind3Part;
  HITheme3PartImage retained = HICommonThemes::HIThemeRetain3PartImage(image);
  HICommonThemes::HIThemeRelease3PartImage(state3PartImages_[state]);
  state3PartImages_[state] = retained;
}

void TSpriteButton::SetImageForState(const HITheme9PartImage &image, int32_t state) {
  if (!ValidState(state)) return;
  imageKind_ = kImageKind9Part;
  HITheme9PartImage retained = HICommonThemes::HIThemeRetain9PartImage(image);
  HICommonThemes::HIThemeRelease9PartImage(state9PartImages_[state]);
  state9PartImages_[state] = retained;
}

// ---- States ------------------------------------------------------------------------------

void TSpriteButton::SetRenderingDirectly(bool flag) {
  if (TSpriteProtocol *sprite = GetParent()) sprite->SetRenderDirectly(flag);
}

// A disabled button shows its disabled background (the normal one when it
// has none), at half opacity.
void TSpriteButton::RestoreState() {
  if (!IsEnabled())
    state_ = kStateDisabled;
  else
    state_ = IsMouseOver() ? kStateMouseOver : kStateNormal;
  SetNeedsDisplay();
}

void TSpriteButton::SetEnabled(bool flag) {
  inherited::SetEnabled(flag);
  // Enabling leaves a press in progress alone, while disabling ends it at once and leads to
  // kStateDisabled.
  if (state_ != kStatePressed || !flag) RestoreState();
}

void TSpriteButton::HandleMouseEntered(CGPoint point) {
  // The base call comes first because it sets the flag from which RestoreState picks
  // kStateMouseOver. Direct rendering starts before the state changes; HandleMouseExited goes the
  // other way and restores the state before direct rendering stops.
  inherited::HandleMouseEntered(point);
  SetRenderingDirectly(true);
  RestoreState();
}

void TSpriteButton::HandleMouseExited(CGPoint point) {
  inherited::HandleMouseExited(point);
  RestoreState();
  SetRenderingDirectly(false);
}

// A disabled button takes no part in the mouse sequence, so its action never runs.
// Wherever the action runs, the button and its sprite are held until the
// handler returns: the action may remove either (a button that closes its
// popover), and the handler still writes the button's state.
void TSpriteButton::HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) {
  if (!IsEnabled()) return;
  SCGlobals::DispatchHold hold{this, GetParent()};
  TSpriteView::HandleMouseDown(point, clickCount, ioResult);
  if (invokeOnMouseDown_) InvokeAction(static_cast<void *>(static_cast<TObject *>(this)));
  ioResult = kSpriteEventHandled;
  state_ = kStatePressed;
  SetRenderingDirectly(true);
  SetNeedsDisplay();
}

void TSpriteButton::HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) {
  if (!IsEnabled()) return;
  TSpriteView::HandleMouseDragged(point, secondPoint, ioResult);
  // The second point is the one tested against the bounds. Dragging out of a pressed button shows
  // the normal one, dragging back in shows the press again, and a drag that stays on one side asks
  // for no redraw.
  const bool inside = CGRectContainsPoint(GetBounds(), secondPoint);
  if (!inside && state_ == kStatePressed) {
    state_ = kStateNormal;
    SetNeedsDisplay();
  } else if (inside && state_ == kStateNormal) {
    state_ = kStatePressed;
    SetNeedsDisplay();
  }
}

void TSpriteButton::HandleMouseUp(CGPoint point, int32_t &ioResult) {
  if (!IsEnabled()) return;
  // Sets the mouse-over flag from the release point for RestoreState to read. With bounds of 100
  // by 20 at the origin, a release at (50, 10) gives kStateMouseOver and one at (150, 10) gives
  // kStateNormal.
  inherited::HandleMouseUp(point, ioResult);
  RestoreState();
  SetRenderingDirectly(false);
}

void TSpriteButton::HandleMouseClicked(CGPoint, int32_t &ioResult) {
  if (!IsEnabled()) return;
  SCGlobals::DispatchHold hold{this, GetParent()};
  // Skipped when the mouse-down already ran the action; the click counts as handled either way.
  if (!invokeOnMouseDown_) InvokeAction(static_cast<void *>(static_cast<TObject *>(this)));
  ioResult = kSpriteEventHandled;
}

void TSpriteButton::HandleWillComposite() {
  // The cached image always shows the normal button; hover and press render directly.
  state_ = kStateNormal;
  // Cleared as well because HandleDraw reads it to choose the mouse-over effect. RestoreState is
  // not used here, as it would ask for another redraw.
  SetMouseOver(false);
}

void TSpriteButton::SimulatePress() {
  if (!IsEnabled()) return;
  state_ = kStatePressed;
  SetRenderingDirectly(true);
  SetNeedsDisplay();
  TTimer::InvokeOnce(pressTimer_, 0.1, TMethod(&TSpriteButton::RestorePressState), this);
}

void TSpriteButton::RestorePressState(TTimer *) {
  pressTimer_ = nullptr;  // the one-shot timer goes away after this call
  SCGlobals::DispatchHold hold{this, GetParent()};
  RestoreState();
  SetRenderingDirectly(false);
  // The enabled flag is read again because the button may have been disabled during the 0.1
  // seconds. The action comes last, so its handler finds the press already ended.
  if (!invokeOnMouseDown_ && IsEnabled()) InvokeAction(static_cast<void *>(static_cast<TObject *>(this)));
}

// ---- Drawing -----------------------------------------------------------------------------

void TSpriteButton::HandleDraw(CGContextRef context) {
  if (!IsEnabled()) CGContextSetAlpha(context, 0.5);
  if (IsMouseOver() && mouseOverEffect_)
    mouseOverEffect_(context);
  else if (!IsMouseOver() && state_ == kStatePressed && mouseDownEffect_)
    mouseDownEffect_(context);
  HandleDrawState(context, state_);
  if (title_) HandleDrawTitle(context);
  TSpriteView::HandleDraw(context);
}

void TSpriteButton::HandleDrawState(CGContextRef context, int32_t) { DrawButton(context); }

// Turns the image's pixel size into points with the sprite's backing scale, or 1 without a sprite.
// A 64 by 32 pixel image at scale 2 becomes 32 by 16 points; aligned right in bounds 100 wide, it
// moves by 100 - 32 = 68. Fill ignores the image size, and an unknown alignment centers.
CGRect TSpriteButton::PlaceImage(CGImageRef image, int32_t alignment) const {
  const TSpriteProtocol *sprite = GetParent();
  const CGFloat scale = sprite ? const_cast<TSpriteProtocol *>(sprite)->GetBackingScaleFactor() : 1;
  const CGSize pixels = CGUtilities::CGImageGetSize(image);
  const CGRect rect = CGRectMake(0, 0, pixels.width / scale, pixels.height / scale);
  const CGRect bounds = GetBounds();
  switch (alignment) {
    case kAlignFill:
      return bounds;
    case kAlignRight:
      return CGUtilities::CGRectCenterY(CGRectOffset(rect, bounds.size.width - rect.size.width, 0), bounds);
    case kAlignLeft:
      return CGUtilities::CGRectCenterY(rect, bounds);
    default:
      return CGUtilities::CGRectCenter(rect, bounds);
  }
}

void TSpriteButton::DrawButton(CGContextRef context) {
  const CGRect bounds = GetBounds();
  switch (imageKind_) {
    case kImageKindPlain: {
      // A state without its own image falls back to the normal one. The 3-part and 9-part cases
      // test the left and topLeft pieces for the same choice.
      CGImageRef image = stateImages_[state_] ? stateImages_[state_] : stateImages_[kStateNormal];
      if (!image) return;
      // Plain images place themselves as the extra image does, without its offset.
      SCGlobals::CanvasDrawImage(context, PlaceImage(image, imageAlignment_), image);
      break;
    }
    case kImageKind3Part: {
      const HITheme3PartImage &image =
          state3PartImages_[state_].left ? state3PartImages_[state_] : state3PartImages_[kStateNormal];
      if (image.left) HICommonThemes::HIThemeDraw3PartImage(context, image, bounds);
      if (image_) HandleDrawImage(context);
      break;
    }
    case kImageKind9Part: {
      const HITheme9PartImage &image =
          state9PartImages_[state_].topLeft ? state9PartImages_[state_] : state9PartImages_[kStateNormal];
      if (image.topLeft) HICommonThemes::HIThemeDraw9PartImage(context, image, bounds);
      if (image_) HandleDrawImage(context);
      break;
    }
    default:
      break;
  }
}

void TSpriteButton::HandleDrawImage(CGContextRef context) {
  if (!image_) return;
  const CGRect rect = CGRectOffset(PlaceImage(image_, imageAlignment_), imageOffset_.x, imageOffset_.y);
  SCGlobals::CanvasDrawImage(context, rect, image_);
}

NSDictionary *TSpriteButton::TitleAttributes() const {
  NSFont *font = font_ ? font_ : NSFont::systemFontOfSize(12);
  // No color goes in here, because HandleDrawTitle adds one for each pass. The font fallback
  // matches ResizeWidth, so the title is measured and drawn in the same font.
  return NSDictionary::dictionaryWithObjectsAndKeys(
      {font, NSFontAttributeName, NSParagraphStyleUtilities::paragraphWithAlignment(NSTextAlignmentCenter),
       NSParagraphStyleAttributeName});
}

void TSpriteButton::HandleDrawTitle(CGContextRef context) {
  if (!title_) return;
  NSString *title = NSString::fromCF(title_);
  // NSString draws into the current Cocoa context, so one is opened here and must be closed on the
  // way out; a new early return belongs above this line.
  CGUtilities::CGContextOpenCocoaContext(context);
  NSDictionary *attributes = TitleAttributes();
  const CGRect bounds = GetBounds();
  CGRect rect = bounds;
  // The full width is kept for the centered paragraph. In bounds 20 high, a text 14 high starts at
  // y 3, and a text offset of (0, 1) moves it to 4.
  rect.size.height = NSStringDrawing::sizeWithAttributes(title, attributes).height;
  rect = CGRectOffset(CGUtilities::CGRectCenterY(rect, bounds), textOffset_.x, textOffset_.y);
  const auto draw = [&](NSColor *color, CGRect where) {
    // A fresh copy for each pass keeps the highlight color out of the title's own pass.
    NSMutableDictionary *colored = NSMutableDictionary::dictionaryWithDictionary(attributes);
    if (color) colored->setObjectForKey(color, NSForegroundColorAttributeName);
    NSStringDrawing::drawInRectWithAttributes(title, where, colored);
  };
  if (textHilightColor_) draw(textHilightColor_, CGRectOffset(rect, 0, -1));
  draw(textColor_, rect);
  CGUtilities::CGContextCloseCocoaContext(context);
}
