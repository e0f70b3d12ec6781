/*
 * Renders a string into a bitmap and draws that bitmap as the layer's own content. Each setter
 * returns early on an equal value and otherwise calls textChanged, which drops the layer's image
 * and asks for a redraw. The image is built again only when drawInContext calls renderedText. That
 * tries the layer's own image, then a list of recent images shared by the text layers, and lays
 * out text only when both miss.
 */
#include <QuartzCore/CATextLayer.h>

#include <CoreGraphics/CGBitmapContext.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreText/Private/CTTextLayout.h>

#include <cmath>
#include <list>
#include <string>
#include <utility>

const char *const kCAAlignmentNatural = "natural";
const char *const kCAAlignmentLeft = "left";
const char *const kCAAlignmentRight = "right";
const char *const kCAAlignmentCenter = "center";
const char *const kCAAlignmentJustified = "justified";
const char *const kCATruncationNone = "none";
const char *const kCATruncationStart = "start";
const char *const kCATruncationEnd = "end";
const char *const kCATruncationMiddle = "middle";

CATextLayer *CATextLayer::layer() { return static_cast<CATextLayer *>((new CATextLayer())->autorelease()); }

CATextLayer::~CATextLayer() {
  if (font_) CFRelease(font_);
  if (foregroundColor_) CGColorRelease(foregroundColor_);
  if (cache_) CGImageRelease(cache_);
}

// Size and scale changes don't come through here; renderedText notices those by comparing them
// with the values the image was made for.
void CATextLayer::textChanged() {
  if (cache_) CGImageRelease(cache_);
  cache_ = nullptr;
  setNeedsDisplay();
}

void CATextLayer::setString(const std::string &string) {
  if (string == string_) return;
  string_ = string;
  textChanged();
}

void CATextLayer::setFont(CTFontRef font) {
  // Fonts and colours are compared by pointer. An equal but distinct object still drops the image,
  // but the next draw can find it again in RenderedTexts, whose key uses the font's name and the
  // colour's components.
  if (font == font_) return;
  if (font) CFRetain(font);
  if (font_) CFRelease(font_);
  font_ = font;
  textChanged();
}

void CATextLayer::setFontSize(CGFloat size) {
  if (size == fontSize_) return;
  fontSize_ = size;
  textChanged();
}

void CATextLayer::setForegroundColor(CGColorRef color) {
  if (color == foregroundColor_) return;
  if (color) CGColorRetain(color);
  if (foregroundColor_) CGColorRelease(foregroundColor_);
  foregroundColor_ = color;
  textChanged();
}

void CATextLayer::setAlignmentMode(const std::string &mode) {
  if (mode == alignmentMode_) return;
  alignmentMode_ = mode;
  textChanged();
}

void CATextLayer::setTruncationMode(const std::string &mode) {
  if (mode == truncationMode_) return;
  truncationMode_ = mode;
  textChanged();
}

void CATextLayer::setWrapped(bool wrapped) {
  if (wrapped == wrapped_) return;
  wrapped_ = wrapped;
  textChanged();
}

namespace {

// Texts rendered lately, by everything that decides their pixels: a layer
// that goes back to an earlier text (a tag moving from item to item, a font
// or colour set again to the same value) draws it without laying it out.
class RenderedTexts {
 public:
  static RenderedTexts &Shared() {
    // Allocated once and never deleted, so no destructor releases images while the process exits.
    static auto *shared = new RenderedTexts;
    return *shared;
  }
  // Retained by the cache; nullptr when not there.
  CGImageRef find(const std::string &key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first != key) continue;
      // Moves the hit to the front without copying it, which keeps the list in order of use so
      // that add drops the entry unused for longest.
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().second;
    }
    return nullptr;
  }
  // Doesn't look for an existing entry with this key, so call it only after find has missed. The
  // 65th entry pushes out the last one; a layer still showing that image holds its own reference.
  void add(const std::string &key, CGImageRef image) {
    entries_.emplace_front(key, CGImageRetain(image));
    while (entries_.size() > kLimit) {
      CGImageRelease(entries_.back().second);
      entries_.pop_back();
    }
  }

 private:
  static constexpr size_t kLimit = 64;
  std::list<std::pair<std::string, CGImageRef>> entries_;  // most recent first
};

// Leaves out the font's own size, because the text is drawn at the layer's font size, which goes
// into the key separately.
std::string FontKey(CTFontRef font) {
  if (!font) return "system";
  CFStringRef name = CTFontCopyFullName(font);
  std::string key = name ? CFStringToStdString(name) : std::string();
  if (name) CFRelease(name);
  return key;
}

}  // namespace

// The result belongs to the layer and stays valid until its text, size or scale changes; a caller
// that keeps it longer must retain it. Null means there is nothing to draw.
CGImageRef CATextLayer::renderedText() {
  const CGSize size = bounds().size;
  const CGFloat scale = contentsScale();
  if (cache_ && cacheSize_.width == size.width && cacheSize_.height == size.height && cacheScale_ == scale)
    return cache_;
  if (cache_) CGImageRelease(cache_);
  cache_ = nullptr;
  // Rounded up so that a partial pixel still gets a column or row: 50.2 points at scale 2 is
  // 100.4, so 101 pixels.
  const size_t width = size_t(std::ceil(size.width * scale)), height = size_t(std::ceil(size.height * scale));
  if (string_.empty() || width == 0 || height == 0) return nullptr;
  cacheSize_ = size;
  cacheScale_ = scale;

  std::string key = string_;
  // The zero bytes keep neighbouring fields apart, so that the end of one can't be read as the
  // start of the next.
  key += '\0' + FontKey(font_) + '\0' + alignmentMode_ + '\0' + truncationMode_ + (wrapped_ ? "\1" : "\0");
  // The last four slots are the colour. They start as opaque white, matching what is drawn below
  // when no colour is set.
  CGFloat numbers[] = {fontSize_, CGFloat(width), CGFloat(height), scale, 1, 1, 1, 1};
  if (foregroundColor_) {
    const size_t count = CGColorGetNumberOfComponents(foregroundColor_);
    const CGFloat *c = CGColorGetComponents(foregroundColor_);
    for (size_t i = 0; i < count && i < 4; ++i) numbers[4 + i] = c[i];
    // Grey 0.5 with alpha 1 gives 0.5, 1, 1, 2, while the RGBA colour 0.5, 1, 1, 1 ends in 1.
    // Without the mark both would share one key and one image.
    if (count == 2) numbers[7] = 2;  // grey and alpha, told apart from RGB
  }
  key.append(reinterpret_cast<const char *>(numbers), sizeof numbers);
  if (CGImageRef kept = RenderedTexts::Shared().find(key)) {
    cache_ = CGImageRetain(kept);
    return cache_;
  }

  CTTextStyle style;
  // Both branches create a font owned by this method, released at the end. A font set on the layer
  // is copied at fontSize_, so its own size has no effect.
  style.font = font_ ? CTFontCreateCopyWithAttributes(font_, fontSize_, nullptr, nullptr)
                     : CTFontCreateUIFontForLanguage(kCTFontUIFontSystem, fontSize_, nullptr);
  if (foregroundColor_ && CGColorGetNumberOfComponents(foregroundColor_) >= 4) {
    const CGFloat *c = CGColorGetComponents(foregroundColor_);
    for (int i = 0; i < 4; ++i) style.color[i] = c[i];
  } else if (foregroundColor_ && CGColorGetNumberOfComponents(foregroundColor_) == 2) {
    const CGFloat *c = CGColorGetComponents(foregroundColor_);
    style.color[0] = style.color[1] = style.color[2] = c[0];
    style.color[3] = c[1];
  } else {
    style.color[0] = style.color[1] = style.color[2] = style.color[3] = 1;
  }
  // Natural, like an unknown mode, matches no branch and keeps the alignment the style starts
  // with.
  if (alignmentMode_ == kCAAlignmentLeft) style.alignment = CTTextAlignment::Left;
  else if (alignmentMode_ == kCAAlignmentRight) style.alignment = CTTextAlignment::Right;
  else if (alignmentMode_ == kCAAlignmentCenter) style.alignment = CTTextAlignment::Center;
  else if (alignmentMode_ == kCAAlignmentJustified) style.alignment = CTTextAlignment::Justified;
  // A truncation mode wins over wrapping; wrapped_ counts only when the mode is none or unknown.
  if (truncationMode_ == kCATruncationStart) style.lineBreak = CTTextLineBreak::TruncateHead;
  else if (truncationMode_ == kCATruncationEnd) style.lineBreak = CTTextLineBreak::TruncateTail;
  else if (truncationMode_ == kCATruncationMiddle) style.lineBreak = CTTextLineBreak::TruncateMiddle;
  else style.lineBreak = wrapped_ ? CTTextLineBreak::WordWrap : CTTextLineBreak::Clip;

  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, width, height, 8, 0, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  if (context) {
    // Lets the text be laid out in points while the bitmap is measured in pixels.
    CGContextScaleCTM(context, scale, scale);
    CTTextDraw(context, string_, style, CGRectMake(0, 0, size.width, size.height), false);
    cache_ = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    // The list takes its own reference beside the layer's. A failed render is not stored, so the
    // next draw tries again.
    if (cache_) RenderedTexts::Shared().add(key, cache_);
  }
  if (style.font) CFRelease(style.font);
  return cache_;
}

void CATextLayer::drawInContext(CGContextRef context) {
  // The bitmap was drawn from origin (0, 0); drawing it into bounds() puts it in place when the
  // bounds origin is elsewhere.
  if (CGImageRef image = renderedText()) CGContextDrawImage(context, bounds(), image);
}
