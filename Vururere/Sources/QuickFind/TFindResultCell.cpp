/*
 * Makes the rows of the find list as dictionaries, draws them ahead of time, and shows them. A
 * path that matches the query becomes a row with highlighted text and an icon; addPicture then
 * renders that row through the inherited drawing into a bitmap and stores the result in the same
 * dictionary. When the cell is drawn, a stored picture of exactly the frame's size is used, and
 * otherwise the text is laid out live, so a missing or outdated picture costs time but not
 * correctness. The icon cache is shared between threads under a mutex, while the image objects
 * handed out are separate for each row.
 */
#include "TFindResultCell.h"

#include <AppKit/NSAttributedString.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSStringDrawing.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFString.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include "NSStringFileObjectUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr CGFloat kFontSize = 12, kIconSide = 16;
// On reaching this many icons the cache is emptied whole, not trimmed entry by entry.
constexpr size_t kIconCapacity = 256;

// "/a/b.txt" gives "b.txt". A path without a slash, or ending in one such as "/a/", comes back
// whole, and a null path gives an empty string. Searching bytes is sound because in UTF-8 a slash
// byte is never part of a longer character.
NSString *LastComponent(const NSString *path) {
  NSString *whole = path ? const_cast<NSString *>(path) : NSString::string();
  const char *text = whole->UTF8String();
  const char *slash = text ? std::strrchr(text, '/') : nullptr;
  return slash && slash[1] ? NSString::stringWithUTF8String(slash + 1) : whole;
}

// A bitmap context of the size at the scale, its origin at the top left and
// y down when flipped, current for AppKit drawing until the scope ends: the
// calling thread's own, so that rows can be drawn on a worker.
class BitmapScope {
 public:
  BitmapScope(NSSize size, CGFloat scale, bool flipped, uint32_t bitmapInfo) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // Pixel sizes are rounded up and are at least 1: 100.5 points at scale 1 take 101 pixels.
    // drawnPictureForSize repeats this rounding and must stay in step with it.
    context_ = CGBitmapContextCreate(nullptr, std::max<size_t>(1, size_t(std::ceil(size.width * scale))),
                                     std::max<size_t>(1, size_t(std::ceil(size.height * scale))), 8, 0, space,
                                     bitmapInfo);
    CGColorSpaceRelease(space);
    // On failure the thread's current context is left untouched, and the destructor likewise
    // restores nothing.
    if (!context_) return;
    CGContextScaleCTM(context_, scale, scale);
    if (flipped) {
      // The scale is already applied, so the height is in points. For a height of 20 at scale 2, y
      // = 0 lands on pixel row 40, the top edge, and y = 20 on 0.
      CGContextTranslateCTM(context_, 0, size.height);
      CGContextScaleCTM(context_, 1, -1);
    }
    previous_ = NSGraphicsContext::currentContext();
    // Kept until the destructor puts it back, since replacing the current context may drop the
    // last other reference.
    if (previous_) previous_->retain();
    NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(context_, flipped));
  }
  ~BitmapScope() {
    if (!context_) return;
    NSGraphicsContext::setCurrentContext(previous_);
    if (previous_) previous_->release();
    CGContextRelease(context_);
  }
  BitmapScope(const BitmapScope &) = delete;
  BitmapScope &operator=(const BitmapScope &) = delete;
  bool ready() const { return context_ != nullptr; }
  // What was drawn so far, as an image of the size that shows upright in a
  // flipped view (owned; nullptr when nothing could be drawn).
  NSImage *createImage(NSSize size) const {
    // Releasing a null CGImageRef is allowed, so the failure path needs no branch of its own. The
    // image must hold its own reference to the picture, as this one is given up here.
    CGImageRef drawn = context_ ? CGBitmapContextCreateImage(context_) : nullptr;
    NSImage *image = drawn ? FlippedImage(drawn, size) : nullptr;
    CGImageRelease(drawn);
    return image;
  }
  CGImageRef createCGImage() const { return context_ ? CGBitmapContextCreateImage(context_) : nullptr; }
  // An image of the picture that shows upright in a flipped view (owned).
  static NSImage *FlippedImage(CGImageRef picture, NSSize size) {
    auto *image = new NSImage(picture, size);
    image->setFlipped(true);
    return image;
  }

 private:
  CGContextRef context_ = nullptr;
  NSGraphicsContext *previous_ = nullptr;
};

// No row, a value that is not a dictionary and a missing key all give nullptr, so callers need a
// single check.
NSObject *RowValue(NSObject *row, const char *key) {
  auto *dictionary = row ? row->as<NSDictionary>() : nullptr;
  return dictionary ? dictionary->objectForKey(NSSTR(key)) : nullptr;
}

}  // namespace

NSAttributedString *TFindResultCell::attributedStringWithPath(const NSString *path) {
  NSDictionary *attributes = NSDictionary::dictionaryWithObjectsAndKeys(
      {NSFont::systemFontOfSize(kFontSize), NSFontAttributeName, NSColor::lightGrayColor(),
       NSForegroundColorAttributeName});
  return NSAttributedString::attributedStringWithString(LastComponent(path), attributes);
}

NSMutableDictionary *TFindResultCell::cellWithTextAndImage(NSAttributedString *text, NSImage *image) {
  NSMutableDictionary *cell = NSMutableDictionary::dictionary();
  if (text) cell->setObjectForKey(text, NSSTR("text"));
  if (image) cell->setObjectForKey(image, NSSTR("image"));
  return cell;
}

NSMutableDictionary *TFindResultCell::cellWithPathAndQueryString(const NSString *path, const NSString *queryString,
                                                                 TFindResultIcons *icons) {
  if (!path || !queryString || queryString->length() == 0) return nullptr;
  NSString *name = LastComponent(path);
  // Just the last component is searched: "docs" does not match "/docs/Banana.txt", while "AN"
  // does, at the ranges (1, 2) and (3, 2). Without a match the result is null, not an empty array.
  CFArrayRef found = CFStringCreateArrayWithFindResults(nullptr, name->cf(), queryString->cf(),
                                                        CFRangeMake(0, CFIndex(name->length())),
                                                        kCFCompareCaseInsensitive);
  if (!found) return nullptr;
  // Built from the same last component as the searched name, so the ranges found fit this text.
  NSAttributedString *text = attributedStringWithPath(path);
  NSDictionary *bold = NSDictionary::dictionaryWithObjectsAndKeys(
      {NSFont::boldSystemFontOfSize(kFontSize), NSFontAttributeName, NSColor::whiteColor(),
       NSForegroundColorAttributeName});
  for (CFIndex i = 0; i < CFArrayGetCount(found); ++i) {
    // The array owns the ranges it points to, so it is released after the loop.
    const auto *range = static_cast<const CFRange *>(CFArrayGetValueAtIndex(found, i));
    // This replaces all attributes in the range, which is why the bold set carries both font and
    // colour.
    text->setAttributesRange(bold, NSMakeRange(NSUInteger(range->location), NSUInteger(range->length)));
  }
  CFRelease(found);
  NSImage *image = icons ? icons->iconForPath(path) : NSStringFileObjectUtilities::fileImage(path, kIconSide);
  if (image) image->setFlipped(true);
  NSMutableDictionary *cell = cellWithTextAndImage(text, image);
  cell->setObjectForKey(const_cast<NSString *>(path), NSSTR("path"));
  return cell;
}

NSMutableDictionary *TFindResultCell::cellWithPath(const NSString *path) {
  NSMutableDictionary *cell = cellWithTextAndImage(attributedStringWithPath(path), nullptr);
  if (path) cell->setObjectForKey(const_cast<NSString *>(path), NSSTR("path"));
  return cell;
}

NSObject *TFindResultCell::attributedString() const { return RowValue(objectValue(), "text"); }

NSImage *TFindResultCell::image() const {
  NSObject *image = RowValue(objectValue(), "image");
  return image ? image->as<NSImage>() : nullptr;
}

void TFindResultCell::addPicture(NSMutableDictionary *row, NSSize size, CGFloat scale) {
  // Written as negated comparisons so that a NaN size is rejected too.
  if (!row || !(size.width > 0) || !(size.height > 0)) return;
  // As a table draws its cells: premultiplied, alpha first, in native order.
  BitmapScope bitmap(size, scale > 0 ? scale : 1, true, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  if (!bitmap.ready()) return;
  auto *cell = new TFindResultCell();
  cell->setObjectValue(row);
  // The qualified call bypasses this class's override, which would draw an earlier "picture" of
  // the row instead of rendering it afresh.
  cell->NSAttributedStringCell::drawWithFrame(NSMakeRect(0, 0, size.width, size.height), nullptr);
  cell->setObjectValue(nullptr);
  cell->release();
  // Must be taken while the bitmap scope is alive. The row keeps the picture, so the reference
  // from createImage is given up.
  if (NSImage *picture = bitmap.createImage(size)) {
    row->setObjectForKey(picture, NSSTR("picture"));
    picture->release();
  }
}

void TFindResultCell::drawWithFrame(NSRect cellFrame, NSView *controlView) {
  NSObject *value = RowValue(objectValue(), "picture");
  NSImage *picture = value ? value->as<NSImage>() : nullptr;
  // A picture made for a width of 340 is passed over once the column is 300 wide: stretching it
  // would distort the text.
  if (picture && picture->size().width == cellFrame.size.width && picture->size().height == cellFrame.size.height) {
    picture->drawInRect(cellFrame, NSZeroRect, NSCompositingOperationSourceOver, 1);
    return;
  }
  NSAttributedStringCell::drawWithFrame(cellFrame, controlView);
}

CGImageRef TFindResultCell::drawnPictureForSize(NSSize size, CGFloat scale) const {
  NSObject *value = RowValue(objectValue(), "picture");
  NSImage *picture = value ? value->as<NSImage>() : nullptr;
  if (!picture || picture->size().width != size.width || picture->size().height != size.height) return nullptr;
  CGImageRef image = picture->CGImageForProposedRect(nullptr, nullptr, nullptr);
  // A 340 by 20 picture made at scale 2 has 680 by 40 pixels; asked for at scale 1 it does not fit
  // and gives nullptr, though its size in points agrees. The image returned is not retained for
  // the caller.
  if (!image || CGImageGetWidth(image) != size_t(std::ceil(size.width * scale)) ||
      CGImageGetHeight(image) != size_t(std::ceil(size.height * scale)))
    return nullptr;
  return image;
}

TFindResultIcons::~TFindResultIcons() {
  for (auto &entry : icons_) CGImageRelease(entry.second);
}

NSImage *TFindResultIcons::iconForPath(const NSString *path) {
  // The key is the icon's file, not the path asked for, so files that show the same icon share one
  // entry.
  NSString *file = NSStringFileObjectUtilities::fileImagePath(path, int(kIconSide));
  const char *name = file ? file->UTF8String() : nullptr;
  if (!name) return nullptr;
  const std::string key = name;
  const NSSize square = NSMakeSize(kIconSide, kIconSide);
  // Each row has an image of its own over the shared picture: rows drawn on
  // different threads share nothing that changes.
  {
    // Held for the lookup, and again for the insertion, but not while the file is read and drawn,
    // so a slow icon does not block other threads. The new image is made under the lock because
    // another thread could empty the cache and release the picture.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = icons_.find(key);
    if (found != icons_.end()) return static_cast<NSImage *>(BitmapScope::FlippedImage(found->second, square)->autorelease());
  }
  // The theme's image fitted into the square, centred, on a clear
  // background, as file images are.
  NSImage *source = NSImage::createWithContentsOfFile(file);
  // A failure is not remembered; the next row with this icon tries again.
  if (!source) return nullptr;
  const NSSize natural = source->size();
  // A 32 by 64 image gets min(0.5, 0.25) = 0.25, becomes 8 by 16 and is drawn at x = 4, y = 0.
  // Smaller images are enlarged the same way. An empty size takes 1, which avoids dividing by
  // zero.
  const CGFloat fit = natural.width > 0 && natural.height > 0
                          ? std::min(kIconSide / natural.width, kIconSide / natural.height)
                          : 1;
  const NSSize fitted = NSMakeSize(natural.width * fit, natural.height * fit);
  CGImageRef icon = nullptr;
  {
    // Drawn unflipped, unlike a row's picture; FlippedImage marks the result for flipped views.
    BitmapScope bitmap(square, scale_, false, kCGImageAlphaPremultipliedLast);
    if (bitmap.ready()) {
      source->drawInRect(NSMakeRect((kIconSide - fitted.width) / 2, (kIconSide - fitted.height) / 2, fitted.width,
                                    fitted.height),
                         NSZeroRect, NSCompositingOperationSourceOver, 1);
      icon = bitmap.createCGImage();
    }
  }
  source->release();
  if (!icon) return nullptr;
  // Made before the insertion, because when another thread has already stored this key the
  // reference to icon is released below. Otherwise the map takes that reference over.
  auto *image = static_cast<NSImage *>(BitmapScope::FlippedImage(icon, square)->autorelease());
  std::lock_guard<std::mutex> lock(mutex_);
  if (icons_.size() >= kIconCapacity) {
    for (auto &entry : icons_) CGImageRelease(entry.second);
    icons_.clear();
  }
  if (!icons_.emplace(key, icon).second) CGImageRelease(icon);  // another thread was first
  return image;
}
