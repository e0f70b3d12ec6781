/*
 * Sizes a layer around its first sublayer and keeps one unretained pointer to the current key tag.
 * The text tag stores its text, color and font in setters that also pass them to the label once it
 * exists. Its layout pass creates the label if needed, measures the text through a shared cache
 * and frames the label. The base layout then reads that frame to size the tag, so it has to run
 * last.
 */
#include "DockSupport/UTitleTag.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSParagraphStyle.h>
#include <Foundation/NSString.h>

#include <cmath>
#include <string>
#include <unordered_map>

#include "App/Globals.h"
#include "NSStringUtilities.h"

namespace {

TCATag *gKeyTag = nullptr;  // not retained

}  // namespace

TCATag *TCATag::layer() { return static_cast<TCATag *>((new TCATag())->autorelease()); }

TCATag::~TCATag() {
  if (gKeyTag == this) gKeyTag = nullptr;
}

CALayer *TCATag::contentLayer() const { return sublayers().empty() ? nullptr : sublayers().front(); }

void TCATag::layoutSublayers() {
  CALayer *content = contentLayer();
  const CGSize size = content ? content->frame().size : CGSizeMake(0, 0);
  const CGSize inset = contentInset();
  const CGRect frame = this->frame();
  setFrame(CGRectMake(frame.origin.x, frame.origin.y, size.width + 2 * inset.width, size.height + 2 * inset.height));
}

TCATag *TCATag::sharedTag() { return gKeyTag; }

void TCATag::makeKeyTag() { gKeyTag = this; }

bool TCATag::keyTagAlreadyExists() const { return gKeyTag && gKeyTag != this; }

// The pointer is cleared before the base call, since leaving the superlayer may drop the last
// reference to this tag.
void TCATag::removeFromSuperlayer() {
  if (gKeyTag == this) gKeyTag = nullptr;
  CALayer::removeFromSuperlayer();
}

TCATextTag *TCATextTag::layer() { return static_cast<TCATextTag *>((new TCATextTag())->autorelease()); }

TCATextTag::~TCATextTag() {
  if (textColor_) textColor_->release();
  if (font_) font_->release();
}

void TCATextTag::setText(const std::string &text) {
  text_ = text;
  if (labelLayer_) labelLayer_->setString(text);
}

NSColor *TCATextTag::textColor() {
  if (!textColor_) textColor_ = static_cast<NSColor *>(NSColor::blackColor()->retain());
  return textColor_;
}

// The new color is retained before the old one is released, so passing the current color again
// cannot free it. Null brings back black, because the getter fills an empty field.
void TCATextTag::setTextColor(NSColor *color) {
  if (color) color->retain();
  if (textColor_) textColor_->release();
  textColor_ = color;
  if (labelLayer_) labelLayer_->setForegroundColor(textColor()->CGColor());
}

NSFont *TCATextTag::font() {
  if (!font_) font_ = static_cast<NSFont *>(NSFont::systemFontOfSize(14)->retain());
  return font_;
}

void TCATextTag::setFont(NSFont *font) {
  if (font) font->retain();
  if (font_) font_->release();
  font_ = font;
  if (labelLayer_) {
    labelLayer_->setFont(this->font()->CTFont());
    labelLayer_->setFontSize(this->font()->pointSize());
  }
}

namespace {

struct MeasuredText {
  CGSize size;
  bool wrapped;
};

// The text's size on one line, or wrapped at the width when it is wider
// (its lines then rounded up to whole points, so that laying them out again
// at that size breaks them at the same places).
MeasuredText MeasureText(const std::string &text, NSFont *font, CGFloat maximumWidth) {
  NSString *string = NSString::stringWithUTF8String(text.c_str());
  const CGSize line = NSStringUtilities::sizeWithFont(string, font);
  if (maximumWidth <= 0 || line.width <= maximumWidth) return {line, false};
  // Only the width is bound; the huge height lets the text take as many lines as it needs.
  const CGRect wrapped = NSStringDrawingAdditions::boundingRectWithSize(
      string, CGSizeMake(maximumWidth, 2147483647.0), font, NSTextAlignmentLeft);
  return {CGSizeMake(std::ceil(wrapped.size.width), std::ceil(wrapped.size.height)), true};
}

// A tag shows the same few names over and over (moving along a dock): each
// is measured once per font and width.
MeasuredText Measured(const std::string &text, NSFont *font, CGFloat maximumWidth) {
  static auto *measured = new std::unordered_map<std::string, MeasuredText>;
  // Zero bytes separate text and font name, and the raw bytes of point size and maximum width
  // follow, so a change in any of the four gives a new entry.
  std::string key = text;
  key += '\0';
  key += font->fontName()->UTF8String();
  key += '\0';
  const CGFloat numbers[] = {font->pointSize(), maximumWidth};
  key.append(reinterpret_cast<const char *>(numbers), sizeof numbers);
  if (auto it = measured->find(key); it != measured->end()) return it->second;
  const MeasuredText result = MeasureText(text, font, maximumWidth);
  // The whole cache is emptied before a 257th entry would go in, which bounds texts that keep
  // changing; the result is a local copy and survives this.
  if (measured->size() >= 256) measured->clear();
  measured->emplace(std::move(key), result);
  return result;
}

}  // namespace

CGSize TCATextTag::contentSize() { return Measured(text_, font(), maximumWidth_).size; }

void TCATextTag::layoutSublayers() {
  // Values set before the first layout were only stored, so the new label receives them here.
  if (!labelLayer_) {
    labelLayer_ = CATextLayer::layer();
    labelLayer_->setFont(font()->CTFont());
    labelLayer_->setFontSize(font()->pointSize());
    labelLayer_->setString(text_);
    labelLayer_->setAlignmentMode(kCAAlignmentLeft);
    labelLayer_->setZPosition(0);
    labelLayer_->setContentsScale(NSApplicationUtilities::backingScaleFactor());
    addSublayer(labelLayer_);
  }
  const MeasuredText measured = Measured(text_, font(), maximumWidth_);
  const CGSize size = measured.size;
  const CGSize inset = contentInset();
  CATransaction::begin();
  // Zero duration makes the label jump to its new frame and color instead of animating there.
  CATransaction::setAnimationDuration(0);
  labelLayer_->setWrapped(measured.wrapped);
  labelLayer_->setForegroundColor(textColor()->CGColor());
  // With insets 8 and 4, a text of 40.6 by 16.3 gives a label of 41 by 16 at (8, 4), and then a
  // tag of 57 by 24.
  labelLayer_->setFrame(CGRectMake(inset.width, inset.height, std::round(size.width), std::round(size.height)));
  CATransaction::commit();
  TCATag::layoutSublayers();
}
