/*
 * Draws and measures strings by turning an attribute dictionary into a CTTextStyle and handing it,
 * with the text as a std::string, to CTTextMeasure or CTTextDraw. Measuring and drawing both build
 * their style through StyleOf, so the same attributes give the same style on either path. The
 * drawing calls end in drawWithRectOptionsAttributes, the one place that uses the current graphics
 * context. No style is kept between calls.
 */
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSShadow.h>
#include <AppKit/NSStringDrawing.h>
#include <CoreText/Private/CTTextLayout.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

// A const pointer at namespace scope is local to its file by default; the extern declarations in
// the included header let other files link to these keys.
NSString *const NSFontAttributeName = NSString::fromCF(CFSTR("NSFont"));
NSString *const NSForegroundColorAttributeName = NSString::fromCF(CFSTR("NSColor"));
NSString *const NSParagraphStyleAttributeName = NSString::fromCF(CFSTR("NSParagraphStyle"));
NSString *const NSShadowAttributeName = NSString::fromCF(CFSTR("NSShadow"));

namespace {

// Gives null for a null dictionary or an absent key, so callers need to test just the one pointer.
template <class T>
T *Attribute(const NSDictionary *attributes, NSString *key) {
  if (!attributes) return nullptr;
  NSObject *value = attributes->objectForKey(key);
  return value ? value->as<T>() : nullptr;
}

// Each group of fields is written only when its attribute is found; otherwise CTTextStyle's own
// defaults stand, as they all do for null attributes.
CTTextStyle StyleOf(const NSDictionary *attributes) {
  CTTextStyle style;
  if (NSFont *font = Attribute<NSFont>(attributes, NSFontAttributeName)) style.font = font->CTFont();
  if (NSColor *color = Attribute<NSColor>(attributes, NSForegroundColorAttributeName)) {
    style.color[0] = color->redComponent();
    style.color[1] = color->greenComponent();
    style.color[2] = color->blueComponent();
    style.color[3] = color->alphaComponent();
  }
  if (NSParagraphStyle *paragraph = Attribute<NSParagraphStyle>(attributes, NSParagraphStyleAttributeName)) {
    switch (paragraph->alignment()) {
      case NSTextAlignmentCenter: style.alignment = CTTextAlignment::Center; break;
      case NSTextAlignmentRight: style.alignment = CTTextAlignment::Right; break;
      case NSTextAlignmentJustified: style.alignment = CTTextAlignment::Justified; break;
      case NSTextAlignmentLeft: style.alignment = CTTextAlignment::Left; break;
      // Takes natural alignment and any value not listed above.
      default: style.alignment = CTTextAlignment::Natural; break;
    }
    switch (paragraph->lineBreakMode()) {
      case NSLineBreakByCharWrapping: style.lineBreak = CTTextLineBreak::CharWrap; break;
      case NSLineBreakByClipping: style.lineBreak = CTTextLineBreak::Clip; break;
      case NSLineBreakByTruncatingHead: style.lineBreak = CTTextLineBreak::TruncateHead; break;
      case NSLineBreakByTruncatingTail: style.lineBreak = CTTextLineBreak::TruncateTail; break;
      case NSLineBreakByTruncatingMiddle: style.lineBreak = CTTextLineBreak::TruncateMiddle; break;
      default: style.lineBreak = CTTextLineBreak::WordWrap; break;
    }
  }
  if (NSShadow *shadow = Attribute<NSShadow>(attributes, NSShadowAttributeName)) {
    // The attribute's presence alone turns the shadow on, even with a zero offset and blur.
    style.hasShadow = true;
    style.shadowOffset = shadow->shadowOffset();
    style.shadowBlur = shadow->shadowBlurRadius();
    NSColor *color = shadow->shadowColor();
    style.shadowColor[0] = color->redComponent();
    style.shadowColor[1] = color->greenComponent();
    style.shadowColor[2] = color->blueComponent();
    style.shadowColor[3] = color->alphaComponent();
  }
  return style;
}

}

namespace NSStringDrawing {

CGSize sizeWithAttributes(const NSString *text, const NSDictionary *attributes) {
  // A wrap width of 0 with wrapping off measures the text as one line.
  return CTTextMeasure(NSStringToStdString(text), StyleOf(attributes), 0, false);
}

void drawWithRectOptionsAttributes(const NSString *text, CGRect rect, NSStringDrawingOptions options,
                                   const NSDictionary *attributes) {
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  // Without a current context the call does nothing, before any style is built.
  if (!current || !text) return;
  const CTTextStyle style = StyleOf(attributes);
  if (!(options & NSStringDrawingUsesLineFragmentOrigin)) {
    // One line; the rectangle's width does not wrap it.
    const CGSize size = CTTextMeasure(NSStringToStdString(text), style, 0, false);
    // Only ever widens: text 80 wide in a 50-wide rectangle gets 80, while a 200-wide one keeps
    // its 200 for alignment to work within.
    rect.size.width = std::max(rect.size.width, size.width);
  }
  CTTextDraw(current->CGContext(), NSStringToStdString(text), style, rect, current->isFlipped());
}

void drawInRectWithAttributes(const NSString *text, CGRect rect, const NSDictionary *attributes) {
  // The flag skips the widening, so the rectangle's own width stays the limit for wrapping.
  drawWithRectOptionsAttributes(text, rect, NSStringDrawingUsesLineFragmentOrigin, attributes);
}

void drawAtPointWithAttributes(const NSString *text, CGPoint point, const NSDictionary *attributes) {
  // A line measured 40 wide gets a rectangle 41 wide, so a slight rounding difference at draw time
  // does not push its end onto a second line.
  const CGSize size = sizeWithAttributes(text, attributes);
  // Room for the line as measured; no wrapping.
  drawWithRectOptionsAttributes(text, CGRect{point, CGSize{size.width + 1, size.height}},
                                NSStringDrawingUsesLineFragmentOrigin, attributes);
}

CGRect boundingRectWithSizeOptionsAttributes(const NSString *text, CGSize size,
                                             NSStringDrawingOptions options,
                                             const NSDictionary *attributes) {
  const bool lines = options & NSStringDrawingUsesLineFragmentOrigin;
  // The height in size is not consulted, so the result can be taller than the size passed in.
  const CGSize measured = CTTextMeasure(NSStringToStdString(text), StyleOf(attributes), lines ? size.width : 0, lines);
  return CGRect{CGPoint{0, 0}, measured};
}

}
