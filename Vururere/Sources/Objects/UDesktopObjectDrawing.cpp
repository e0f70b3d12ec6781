// The look of desktop objects: the title measured, cut to its lines and
// drawn with its shadow, the label and caption, the selection, the drag
// image, and the in-place rename of the title.

#include "UDesktopObject.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSShadow.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <cmath>
#include <cstdio>

#include "NSStringUtilities.h"
#include "SCCanvas.h"
#include "StartupTrace.h"
#include "UContextualHelpTag.h"

namespace {

// Label positions of the desktop.
constexpr int32_t kTitleBelowIcon = 1;
constexpr int32_t kTitleBesideIcon = 2;
// Titles are laid out without a height limit; the line count cuts them.
constexpr CGFloat kUnlimited = 2147483648.0;
// What shows above and below an object scrolled into view.
constexpr CGFloat kScrollRoom = 8;

// These two keys belong to this file, not to the text system. GetTitleAttributes stores both
// colours under them, and DrawingAttributes puts one at a time under the real foreground key, so a
// single dictionary serves the shadow, halo and text passes.
NSString *const kTextColorKey = NSSTR("textColor");
NSString *const kShadowColorKey = NSSTR("shadowColor");

// Wraps the text at the given width and returns the size it takes. The line fragment option is
// what makes the text system measure several lines; without it the title would be measured as one
// line.
CGRect MeasureTitle(const NSString *title, CGFloat width, const NSDictionary *attributes) {
  return NSStringDrawing::boundingRectWithSizeOptionsAttributes(title, CGSizeMake(width, kUnlimited),
                                                                NSStringDrawingUsesLineFragmentOrigin, attributes);
}

NSMutableParagraphStyle *AlignedStyle(NSTextAlignment alignment) {
  // The default style is shared and immutable, so the alignment goes into a copy. The copy is
  // owned here and handed to the autorelease pool on return; callers that need it longer must
  // retain it, as a dictionary does.
  NSMutableParagraphStyle *style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
  style->setAlignment(alignment);
  return static_cast<NSMutableParagraphStyle *>(style->autorelease());
}

// The attributes with the colour under the key as the text's colour (and
// the shadow, when given).
NSDictionary *DrawingAttributes(NSDictionary *attributes, NSColor *color, NSShadow *shadow) {
  // Works on a copy, so the caller's dictionary keeps both private colours for its next pass.
  NSMutableDictionary *drawing = NSMutableDictionary::dictionaryWithDictionary(attributes);
  drawing->removeObjectForKey(kTextColorKey);
  drawing->removeObjectForKey(kShadowColorKey);
  if (color) drawing->setObjectForKey(color, NSForegroundColorAttributeName);
  if (shadow) drawing->setObjectForKey(shadow, NSShadowAttributeName);
  return drawing;
}

void SetFill(CGContextRef context, NSColor *color) {
  CGContextSetFillColorWithColor(context, color->CGColor());
}

// The theme's selection colour: the primary highlight in an active window,
// the secondary one otherwise.
NSColor *SelectionColor(bool enabled) {
  return enabled ? NSColor::alternateSelectedControlColor() : NSColor::secondarySelectedControlColor();
}

}  // namespace

// ---- Title layout ----------------------------------------------------------------------------

NSMutableDictionary *TDesktopObject::GetTitleAttributes() {
  // The desktop supplies the title font, so without one there is nothing to lay out with.
  // GetTitleFrame, HandleDrawTitle and EditTitle all test for this null.
  TDesktopProtocol *desktop = GetDesktop();
  if (!desktop) return nullptr;
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  // A selected title in an inactive window reads dark on its grey selection.
  const bool dark = !IsEnabled() && IsSelected() && !HasLabel();
  attributes->setObjectForKey(dark ? NSColor::colorWithCalibratedWhiteAlpha(0.33, 1) : NSColor::whiteColor(),
                              kTextColorKey);
  // Black, with the metrics' single1 as its opacity; HandleDrawLabel uses the same value for the
  // shadow under the label.
  attributes->setObjectForKey(NSColor::colorWithCalibratedWhiteAlpha(0, GetMetrics().single1), kShadowColorKey);
  if (NSFont *font = desktop->GetTitleFont()) attributes->setObjectForKey(font, NSFontAttributeName);
  // Any other label position sets no paragraph style, which leaves the text system's default
  // alignment.
  switch (GetLabelPosition()) {
    case kTitleBelowIcon:
      attributes->setObjectForKey(AlignedStyle(NSTextAlignmentCenter), NSParagraphStyleAttributeName);
      break;
    case kTitleBesideIcon:
      attributes->setObjectForKey(AlignedStyle(NSTextAlignmentLeft), NSParagraphStyleAttributeName);
      break;
    default:
      break;
  }
  return attributes;
}

NSMutableDictionary *TDesktopObject::GetCaptionAttributes() {
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  attributes->setObjectForKey(NSColor::whiteColor(), NSForegroundColorAttributeName);
  // The font is two points smaller than the caption strip, so the base height of 12 gives 10 point
  // text.
  attributes->setObjectForKey(NSFont::systemFontOfSize(GetCaptionHeight() - 2), NSFontAttributeName);
  attributes->setObjectForKey(AlignedStyle(NSTextAlignmentCenter), NSParagraphStyleAttributeName);
  return attributes;
}

// Lays the title out on demand and caches the frame together with the cut text in truncatedTitle_.
// The title's length is the only cache key: after a change of text with equal length, of font or
// of width, ResetTitleFrame has to be called or the old layout is returned.
CGRect TDesktopObject::GetTitleFrame() {
  if (!GetDesktop() || !title_) return CGRectZero;
  const CFIndex length = CFStringGetLength(title_);
  if (length == titleFrameLength_) return titleFrame_;
  NSDictionary *attributes = GetTitleAttributes();
  if (!attributes) return CGRectZero;
  titleTruncated_ = false;
  const NSString *title = NSString::fromCF(title_);
  const CGFloat width = GetMaximumTitleWidth();
  const CGRect measured = MeasureTitle(title, width, attributes);
  // A line as the text system lays it out in this face (taller than the
  // font's ascent and descent), so that a title of n lines fits n of them.
  auto *font = static_cast<NSFont *>(attributes->objectForKey(NSFontAttributeName));
  // The descender is negative, so subtracting it adds the depth below the baseline: ascender 11.6
  // and descender -3.1 give 14.7, floored to 14. If the text system measures an "X" at 14.2, that
  // rounds up to 15 and wins.
  const CGFloat fontLine = font ? std::floor(font->ascender() - font->descender()) : 0;
  const CGFloat lineHeight = std::max(fontLine, std::ceil(MeasureTitle(NSSTR("X"), kUnlimited, attributes).size.height));
  const DesktopObjectDrawingMetrics &metrics = GetMetrics();
  CGRect frame{GetBounds().origin, {measured.size.width + metrics.size1.width, measured.size.height + metrics.size1.height}};
  const CGFloat tallest = GetMaximumTitleLines() * lineHeight;
  // With the base limit of 3 lines and a line height of 15, a title measured at 75 is held to 45.
  // A shorter one keeps its measured height plus the margin from size1.
  if (frame.size.height > tallest) frame.size.height = tallest;
  // The title as drawn: cut in the middle to what the frame holds.
  // (no wider than the title is measured at, or the cut wraps to one more line there)
  const CGSize room = CGSizeMake(std::min(frame.size.width, width), frame.size.height);
  NSString *truncated = NSStringUtilities::stringByTruncatingWithBounds(title, attributes, room);
  // When no cut text comes back, the full title stands in, so truncatedTitle_ is still filled for
  // drawing.
  if (!truncated) truncated = const_cast<NSString *>(title);
  if (truncatedTitle_) CFRelease(truncatedTitle_);
  truncatedTitle_ = CFStringCreateCopy(nullptr, truncated->cf());
  // The cut text is measured again because it may wrap to fewer lines than the frame allowed. If
  // 45 was allowed and the cut text takes 30, the frame becomes 30, with no blank line under the
  // title.
  const CGRect cut = MeasureTitle(truncated, width, attributes);
  if (cut.size.height != frame.size.height) {
    frame.size.height = cut.size.height;
    titleTruncated_ = true;
  }
  // The kinds adjust the frame before it is truncated and cached, so their change is kept with it.
  // An override must not call GetTitleFrame or GetLabelFrame: the new length is not stored yet, so
  // the layout would start again without end.
  HandleAdjustTitleFrame(frame);
  titleFrame_ = CGUtilities::CGRectTruncate(frame);
  titleFrameLength_ = length;
  return titleFrame_;
}

CGRect TDesktopObject::GetLabelFrame() {
  const CGSize outset = GetMetrics().size3;
  // Negative insets grow the rectangle on both sides: an outset of 4 by 2 turns a 60 by 30 title
  // into a 68 by 34 label.
  return CGRectInset(GetTitleFrame(), -outset.width, -outset.height);
}

void TDesktopObject::ResetTitleFrame() {
  titleFrame_ = CGRectZero;
  // No string has length -1, so the next GetTitleFrame must lay the title out again. The old
  // truncatedTitle_ stays until then.
  titleFrameLength_ = -1;
}

// ---- Drawing ------------------------------------------------------------------------------------

void TDesktopObject::HandleDraw(CGContextRef context) {
  StartupTrace::MarkOnce("object: first drawn");
  // The inherited drawing comes first, so the title and its label lie over it. The saved state
  // keeps what the title drawing changes from reaching the caller.
  inherited::HandleDraw(context);
  CGContextSaveGState(context);
  HandleDrawTitle(context);
  CGContextRestoreGState(context);
}

void TDesktopObject::HandleDrawTitle(CGContextRef context) {
  // While the title is edited the in-place editor shows the text; drawing it here too would show
  // it twice.
  if (editing_ || !title_) return;
  NSMutableDictionary *attributes = GetTitleAttributes();
  const bool labelled = HasLabel();
  if (selected_ || labelled) {
    CGContextSaveGState(context);
    // The label is a background and must be painted before any of the text passes below.
    HandleDrawLabel(context, GetLabelFrame());
    CGContextRestoreGState(context);
  }
  if (!attributes) return;
  // This call has to come before truncatedTitle_ is read, since the layout is what fills it.
  const CGRect frame = GetTitleFrame();
  if (!truncatedTitle_) return;
  const NSString *text = NSString::fromCF(truncatedTitle_);
  // String drawing goes to the current Cocoa context rather than to a context passed in. All early
  // returns lie above this line, so the close at the end always matches it.
  CGUtilities::CGContextOpenCocoaContext(context);
  const DesktopObjectDrawingMetrics &metrics = GetMetrics();
  CGRect rect = CGRectOffset(frame, metrics.size2.width, metrics.size2.height);
  // Beside the icon the text is left-aligned, so it is moved right by the label's outset. Centred
  // text needs no such shift.
  if (GetLabelPosition() == kTitleBesideIcon) rect.origin.x += metrics.size3.width;
  const bool enabled = IsEnabled();
  if (enabled) {
    // An engraved shadow one point below.
    auto *shadowColor = static_cast<NSColor *>(attributes->objectForKey(kShadowColorKey));
    NSStringDrawing::drawInRectWithAttributes(text, CGRectOffset(rect, 0, 1),
                                              DrawingAttributes(attributes, shadowColor, nullptr));
  }
  if (!selected_ && !labelled) {
    // A dark halo keeps a bare title readable on any picture.
    TDesktopProtocol *desktop = GetDesktop();
    // Text size 11, or a contained object at any size, gets one pass with blur 2 at 0.9 opacity.
    // Size 12 outside a container gets two passes with blur 3 at 0.85, the second darkening the
    // first.
    const bool small = (desktop && desktop->GetTextSize() < 12) || IsContained();
    NSShadow *halo = NSShadow::create();
    halo->setShadowOffset(CGSizeMake(0, 0));
    halo->setShadowBlurRadius(small ? 2 : 3);
    halo->setShadowColor(NSColor::colorWithCalibratedWhiteAlpha(0, small ? 0.9 : 0.85));
    NSDictionary *haloAttributes = DrawingAttributes(attributes, NSColor::blackColor(), halo);
    for (int pass = small ? 1 : 2; pass > 0; --pass) NSStringDrawing::drawInRectWithAttributes(text, rect, haloAttributes);
    // The attribute dictionary retains the shadow while it is in use, so only the reference from
    // create is given up here.
    halo->release();
  }
  auto *textColor = static_cast<NSColor *>(attributes->objectForKey(kTextColorKey));
  // The readable text goes last, over the shadow and halo passes, which would otherwise cover it.
  NSStringDrawing::drawInRectWithAttributes(text, rect, DrawingAttributes(attributes, textColor, nullptr));
  if (IsShowingCaption() && GetCaption()) {
    const CGRect bounds = GetBounds();
    const CGFloat height = GetCaptionHeight();
    // The caption takes the bottom strip of the bounds, as y grows downwards here: bounds 80 high
    // from 0 with a caption height of 12 give a strip from 68 to 80. It is drawn before the Cocoa
    // context closes because HandleDrawCaption relies on that context.
    HandleDrawCaption(context, CGRectMake(CGRectGetMinX(bounds), CGRectGetMaxY(bounds) - height,
                                          bounds.size.width, height));
  }
  CGUtilities::CGContextCloseCocoaContext(context);
}

void TDesktopObject::HandleDrawLabel(CGContextRef context, CGRect rect) {
  if (editing_) return;
  const CGFloat radius = GetMetrics().value1;
  // The label's shadow, a point below it.
  CGContextSetRGBFillColor(context, 0, 0, 0, GetMetrics().single1);
  CGUtilities::CGContextAddRoundedRect(context, CGRectOffset(rect, 0, 1), radius);
  CGContextFillPath(context);
  const bool enabled = IsEnabled();
  if (HasLabel()) {
    const ATSURGBAlphaColor color = GetLabelColor();
    CGContextSaveGState(context);
    // Luminosity keeps the brightness of the label but takes hue and saturation from what lies
    // beneath, so a selected label in an inactive window loses its own colour.
    if (!enabled && selected_) CGContextSetBlendMode(context, kCGBlendModeLuminosity);
    CGContextSetAlpha(context, 1);
    CGUtilities::CGContextAddRoundedRect(context, rect, radius);
    // The gradient is drawn into the whole rectangle, so the clip gives it its round corners. The
    // clip must be undone before the outline below, whose 2 point line lies half outside the
    // label's edge.
    CGContextClip(context);
    CGUtilities::CGContextDrawRGBGradient(context, false, CGUtilities::CGRGBColorAdjustValues(color, 0.3),
                                          CGUtilities::CGRGBColorAdjustValues(color, -0.05), rect);
    CGContextRestoreGState(context);
    if (selected_) {
      CGContextSetStrokeColorWithColor(context, SelectionColor(enabled)->CGColor());
      CGContextSetLineWidth(context, 2);
      CGUtilities::CGContextAddRoundedRect(context, rect, radius);
      CGContextStrokePath(context);
    }
    // A labelled title shows selection by the outline alone, so the label colour stays visible.
    // The solid selection fill below is for titles without a label, which HandleDrawTitle sends
    // here only when selected.
    return;
  }
  SetFill(context, SelectionColor(enabled));
  CGUtilities::CGContextAddRoundedRect(context, rect, radius);
  CGContextFillPath(context);
}

void TDesktopObject::HandleDrawCaption(CGContextRef context, CGRect rect) {
  (void)context;
  CFStringRef caption = GetCaption();
  if (!caption) return;
  // Draws into the current Cocoa context, not the one passed in, so a caller must have opened it
  // first, as HandleDrawTitle does.
  NSStringDrawing::drawInRectWithAttributes(NSString::fromCF(caption), rect, GetCaptionAttributes());
}

void TDesktopObject::HandleDrawEditingFrame(CGContextRef context, CGRect rect) {
  CGContextSetRGBFillColor(context, 1, 1, 1, 1);
  CGContextFillRect(context, rect);
  CGContextSaveGState(context);
  // A zero offset spreads the shadow evenly, which makes a focus glow around the line.
  // Antialiasing is off so that the 1 point line stays sharp.
  CGContextSetShadowWithColor(context, CGSizeMake(0, 0), 4, NSColor::keyboardFocusIndicatorColor()->CGColor());
  CGContextSetShouldAntialias(context, false);
  CGContextSetStrokeColorWithColor(context, NSColor::keyboardFocusIndicatorColor()->CGColor());
  CGContextSetLineWidth(context, 1);
  CGContextStrokeRect(context, rect);
  CGContextSetShouldAntialias(context, true);
  CGContextRestoreGState(context);
}

void TDesktopObject::HandleDrawSelection(CGContextRef context, CGRect rect) {
  if (selected_ && !dragging_) DrawSelection(context, rect);
}

void TDesktopObject::DrawSelection(CGContextRef context, CGRect rect) {
  CGContextSaveGState(context);
  CGContextSetRGBStrokeColor(context, 1, 1, 1, 0.5);
  CGContextSetLineWidth(context, 2);
  // The 2 point outline is centred 2 points inside the rectangle and so covers 1 to 3 points from
  // the edge. The dark fill starts at 3, so along the straight sides the two meet without
  // overlapping.
  CGUtilities::CGContextAddRoundedRect(context, CGRectInset(rect, 2, 2), 6);
  CGContextStrokePath(context);
  CGContextSetRGBFillColor(context, 0, 0, 0, 0.2);
  CGUtilities::CGContextAddRoundedRect(context, CGRectInset(rect, 3, 3), 6);
  CGContextFillPath(context);
  CGContextRestoreGState(context);
}

void TDesktopObject::HandleDrawDragImage(CGContextRef context, CGRect rect) {
  CGContextSaveGState(context);
  // Only the rectangle's origin counts; its size neither scales nor clips the object.
  CGContextTranslateCTM(context, rect.origin.x, rect.origin.y);
  HandleDraw(context);
  CGContextRestoreGState(context);
}

// ---- Renaming ---------------------------------------------------------------------------------------

// An object in the part of a scrolling canvas that does not show (a new
// folder made at the bottom, a paste that found room further down) comes
// into view: the user sees where it went, whole, not cut by the edge of
// what shows; before its title is edited, the field too.
void TDesktopObject::ScrollIntoView(const std::vector<TDesktopObject *> &objects) {
  // The null rectangle adds nothing to a union. Starting from a zero rectangle would pull the
  // canvas origin into the area to be shown.
  CGRect shown = CGRectNull;
  TSpriteCanvas *canvas = nullptr;
  for (TDesktopObject *object : objects) {
    if (!object) continue;
    // The first object on a sprite canvas decides which canvas scrolls, so the objects passed in
    // should share one.
    if (!canvas) canvas = dynamic_cast<TSpriteCanvas *>(object->GetCanvas());
    shown = CGRectUnion(shown, object->ConvertRectToCanvas(object->GetBounds()));
  }
  // With an empty list, or with no object on such a canvas, nothing scrolls.
  if (canvas) canvas->ScrollRectToVisible(shown, kScrollRoom);
}

void TDesktopObject::EditTitle() {
  if (IsAnimating()) {
    // A moving object has no settled place for the editor, so the wish to edit is only recorded
    // and this call ends.
    pendingEdit_ = true;
    return;
  }
  if (!title_) {
    diagnostics::WarningFormat("The desktop object %s has not title to edit.", ClassName().str().c_str());
    return;
  }
  // A second call during an edit must not open another editor over the first.
  if (editing_ || !IsEditable()) return;
  TSpriteCanvasProtocol *canvas = GetCanvas();
  NSView *view = canvas ? canvas->GetView() : nullptr;
  NSMutableDictionary *attributes = GetTitleAttributes();
  const CGRect title = GetTitleFrame();
  ScrollIntoView(std::vector<TDesktopObject *>{this});
  // Of an object taller than what shows, its title at least.
  if (auto *scrolling = dynamic_cast<TSpriteCanvas *>(canvas))
    scrolling->ScrollRectToVisible(ConvertRectToCanvas(title), kScrollRoom);
  // From here HandleDrawTitle and HandleDrawLabel draw nothing, until
  // HandleContextualEditorWillClose clears the flag.
  editing_ = true;
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  if (attributes && view) {
    // The title is bold where it is drawn; it is edited in the plain face.
    if (auto *font = static_cast<NSFont *>(attributes->objectForKey(NSFontAttributeName))) {
      // Asking for the family name alone gives the regular face at the same size. If no font
      // answers to that name, the system font at that size is used.
      NSFont *plain = NSFont::fontWithNameSize(font->familyName(), font->pointSize());
      attributes->setObjectForKey(plain ? plain : NSFont::systemFontOfSize(font->pointSize()), NSFontAttributeName);
    }
    const NSTextAlignment alignment = GetLabelPosition() == kTitleBesideIcon ? NSTextAlignmentLeft : NSTextAlignmentCenter;
    auto *editor = new NSContextualEditorController();
    editor->setText(NSString::fromCF(title_), alignment, attributes, NSMakeRange(0, 2147483647), false);
    editor->setMaximumWidth(GetMaximumTitleWidth());
    editor->setDrawFocusFrame(true);
    editor->setFieldEditor(true);
    editor->setEditorDelegate(this);
    editor->textView()->setTextContainerInset(NSMakeSize(4, 4));
    // The title is converted to view coordinates only now, after the scrolling above, so the
    // editor opens where the title has ended up.
    editor->showAtRect(canvas->ConvertRectToView(ConvertRectToCanvas(title)), view);
    editor->release();
  }
  // Composites the object again, so that the drawn title disappears under the editor.
  SetNeedsComposite();
}

void TDesktopObject::HandleContextualEditorAdjustFrame(NSTextView *textView, CGRect &rect) {
  rect = CGRectOffset(rect, 1, 1);
  // Text starts below the top of the field by the container inset, so the field moves up by that
  // much. With the inset of 4 set in EditTitle, a top at 100 goes to 101 and then to 97, and the
  // text begins at 101.
  rect.origin.y -= textView->textContainerInset().height;
}

void TDesktopObject::HandleContextualEditorWillClose(NSTextView *) {
  // The flag is cleared first, or the redraw and the new selection image would still leave the
  // title out. The layout is dropped explicitly because a new name of the same length would
  // otherwise keep the old cut text.
  editing_ = false;
  ResetTitleFrame();
  SetNeedsComposite();
  UpdateSelectionImage();
  if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->ProcessLoop();
}

// ---- Help tag ---------------------------------------------------------------------------------------

void TDesktopObject::ShowContextualHelpTagForDragOperation(const NSPasteboard *pasteboard,
                                                           SpriteDragOperation operation) {
  // The words depend on what the pasteboard holds, the drag operation and the target's name, which
  // is empty unless a kind overrides GetContextualHelpTagTargetString.
  NSString *text = NSContextualHelpTagPasteboard::contextualHelpDescriptonForDragOperation(
      pasteboard, NSUInteger(operation), NSString::fromCF(GetContextualHelpTagTargetString()));
  ShowContextualHelpTag(text->cf());
}

void TDesktopObject::ShowContextualHelpTag(CFStringRef text) {
  TScreenProtocol *screen = GetScreen();
  // The tag is put in the screen's interface layer, so an object without a screen shows none.
  if (screen) TContextualHelpTag::Show(text, screen->GetGUILayer());
}

void TDesktopObject::HideContextualHelpTag() { TContextualHelpTag::Hide(); }
