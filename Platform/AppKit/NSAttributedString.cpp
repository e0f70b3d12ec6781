/*
 * Keeps a string together with runs that cover it from start to end without gaps, in order, each
 * owning a reference to its dictionary. Creation makes one run over the whole text, and
 * setAttributesRange splits the runs while keeping that cover. Single-line measuring and drawing
 * walk the runs from left to right and hand each piece to NSStringDrawing; wrapped text goes there
 * whole with the first run's attributes. An empty string still has one run of length 0, which is
 * why the first run can be read without a check.
 */
#include <AppKit/NSAttributedString.h>


#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSStringDrawing.h>
#include <CoreText/Private/CTRichText.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <algorithm>

NSAttributedString *NSAttributedString::allocInitWithStringAttributes(const NSString *string,
                                                                      const NSDictionary *attributes) {
  auto *result = new NSAttributedString;
  // The string and the attributes are copied, so later changes to the caller's objects don't reach
  // this one. A null string becomes an empty one, and the run's length is taken from the copy for
  // that reason.
  result->string_ = (string ? string : NSString::string())->copy();
  NSDictionary *own = attributes ? attributes->copy() : NSDictionary::dictionary()->retain();
  result->runs_.push_back({0, result->string_->length(), own});
  return result;
}

NSAttributedString *NSAttributedString::allocInitWithString(const NSString *string) {
  return allocInitWithStringAttributes(string, nullptr);
}

NSAttributedString *NSAttributedString::allocInitWithRTF(const NSData *data) {
  CTRichText rich;
  if (!data || !CTRichTextReadRTF(static_cast<const uint8_t *>(data->bytes()), data->length(), rich)) return nullptr;
  std::string text;
  for (const CTRichRun &run : rich.runs) text += run.text;
  // Null here would mean the joined text made no string; the result is then empty rather than
  // nullptr, which is kept for data that can't be read as RTF.
  NSString *string = NSString::stringWithUTF8String(text.c_str());
  return allocInitWithString(string ? string : NSString::string());
}

NSAttributedString *NSAttributedString::attributedStringWithString(const NSString *string,
                                                                   const NSDictionary *attributes) {
  return static_cast<NSAttributedString *>(allocInitWithStringAttributes(string, attributes)->autorelease());
}

NSAttributedString::~NSAttributedString() {
  for (Run &run : runs_) run.attributes->release();
  string_->release();
}

NSString *NSAttributedString::string() const { return string_; }

NSUInteger NSAttributedString::length() const { return string_->length(); }

// Searches the runs in order; a run holds its start but not its end. An index at or past the
// length, or any index into an empty string, gives nullptr and a range at NSNotFound. The
// dictionary still belongs to the run, so the caller must retain it to keep it.
NSDictionary *NSAttributedString::attributesAtIndexEffectiveRange(NSUInteger index, NSRange *range) const {
  for (const Run &run : runs_) {
    if (index >= run.location && index < run.location + run.length) {
      if (range) *range = NSMakeRange(run.location, run.length);
      return run.attributes;
    }
  }
  if (range) *range = NSMakeRange(NSNotFound, 0);
  return nullptr;
}

// Builds a new run list beside the old one. With one run {0, 10} and the range {3, 4}, end is 7
// and the result is {0, 3}, {3, 4} with the new attributes, and {7, 3}. Runs wholly inside the
// range drop out, and neighbours with equal attributes aren't merged.
void NSAttributedString::setAttributesRange(const NSDictionary *attributes, NSRange range) {
  const NSUInteger end = std::min(range.location + range.length, length());
  if (range.location >= end) return;
  std::vector<Run> runs;
  for (const Run &run : runs_) {
    const NSUInteger runEnd = run.location + run.length;
    if (run.location < range.location)
      runs.push_back({run.location, std::min(runEnd, range.location) - run.location, run.attributes->retain()});
    // Just one run contains the start of the range, so the new run is added once however many old
    // runs the range crosses.
    if (run.location <= range.location && runEnd > range.location)
      runs.push_back({range.location, end - range.location,
                      (attributes ? attributes->copy() : NSDictionary::dictionary()->retain())});
    if (runEnd > end) {
      const NSUInteger from = std::max(run.location, end);
      runs.push_back({from, runEnd - from, run.attributes->retain()});
    }
  }
  // The kept pieces took their own references above, so releasing the old runs last never frees a
  // dictionary still in use.
  for (Run &run : runs_) run.attributes->release();
  runs_ = std::move(runs);
}

CGSize NSAttributedString::size() const {
  CGSize total = CGSizeMake(0, 0);
  for (const Run &run : runs_) {
    const CGSize part = NSStringDrawing::sizeWithAttributes(string_->substringWithRange(NSMakeRange(run.location, run.length)),
                                                            run.attributes);
    // Runs stand side by side: 30 by 14 and 20 by 18 measure 50 by 18.
    total.width += part.width;
    total.height = std::max(total.height, part.height);
  }
  return total;
}

CGRect NSAttributedString::boundingRectWithSizeOptions(CGSize size, NSInteger options) const {
  // A single run needs no adding up, so it goes to NSStringDrawing below with the options
  // unchanged.
  if (!(options & NSStringDrawingUsesLineFragmentOrigin) && runs_.size() > 1) {
    const CGSize line = this->size();
    return CGRectMake(0, 0, line.width, line.height);
  }
  return NSStringDrawing::boundingRectWithSizeOptionsAttributes(string_, size, options, runs_.front().attributes);
}

void NSAttributedString::drawAtPoint(CGPoint point) const {
  for (const Run &run : runs_) {
    NSString *part = string_->substringWithRange(NSMakeRange(run.location, run.length));
    NSStringDrawing::drawAtPointWithAttributes(part, point, run.attributes);
    point.x += NSStringDrawing::sizeWithAttributes(part, run.attributes).width;
  }
}

void NSAttributedString::drawWithRectOptions(CGRect rect, NSInteger options) const {
  if (options & NSStringDrawingUsesLineFragmentOrigin) {
    drawInRect(rect);
    return;
  }
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  if (!current) return;
  CGContextRef context = current->CGContext();
  const bool flipped = current->isFlipped();
  CGContextSaveGState(context);
  // The line may stand above the baseline by its tallest font: the clip
  // reaches that far up, and as far down for the descenders.
  CGContextClipToRect(context, CGRectMake(rect.origin.x, rect.origin.y - 64, std::max<CGFloat>(0, rect.size.width), 128));
  CGFloat x = rect.origin.x;
  for (const Run &run : runs_) {
    NSString *part = string_->substringWithRange(NSMakeRange(run.location, run.length));
    NSObject *value = run.attributes->objectForKey(NSFontAttributeName);
    NSFont *font = value ? value->as<NSFont>() : nullptr;
    // Needed for the baseline arithmetic below, which has to have a font even when the run names
    // none.
    if (!font) font = NSFont::systemFontOfSize(12);
    const CGSize size = NSStringDrawing::sizeWithAttributes(part, run.attributes);
    // The run's top-left (flipped) or bottom-left corner from its baseline,
    // with room for the line as measured.
    const CGFloat y = flipped ? rect.origin.y - font->ascender() : rect.origin.y + font->descender();
    NSStringDrawing::drawWithRectOptionsAttributes(part, CGRectMake(x, y, size.width + 1, size.height),
                                                   NSStringDrawingUsesLineFragmentOrigin, run.attributes);
    x += size.width;
    // Runs from here on would start beyond the clip. Leaving by break still reaches the restore of
    // the graphics state.
    if (x >= rect.origin.x + rect.size.width) break;
  }
  CGContextRestoreGState(context);
}

void NSAttributedString::drawInRect(CGRect rect) const {
  NSStringDrawing::drawInRectWithAttributes(string_, rect, runs_.front().attributes);
}
