#include "TFindResultCell.h"

#include <AppKit/NSAttributedString.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSStringDrawing.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFString.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include "NSStringFileObjectUtilities.h"

#include <cstring>

namespace {

constexpr CGFloat kFontSize = 12;

NSString *Key(const char *key) { return NSString::stringWithUTF8String(key); }

NSString *LastComponent(const NSString *path) {
  NSString *whole = path ? const_cast<NSString *>(path) : NSString::string();
  const char *text = whole->UTF8String();
  const char *slash = text ? std::strrchr(text, '/') : nullptr;
  return slash && slash[1] ? NSString::stringWithUTF8String(slash + 1) : whole;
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
  if (text) cell->setObjectForKey(text, Key("text"));
  if (image) cell->setObjectForKey(image, Key("image"));
  return cell;
}

NSMutableDictionary *TFindResultCell::cellWithPathAndQueryString(const NSString *path, const NSString *queryString,
                                                                 NSImage *icon) {
  if (!path || !queryString || queryString->length() == 0) return nullptr;
  NSString *name = LastComponent(path);
  CFArrayRef found = CFStringCreateArrayWithFindResults(nullptr, name->cf(), queryString->cf(),
                                                        CFRangeMake(0, CFIndex(name->length())),
                                                        kCFCompareCaseInsensitive);
  if (!found) return nullptr;
  NSAttributedString *text = attributedStringWithPath(path);
  NSDictionary *bold = NSDictionary::dictionaryWithObjectsAndKeys(
      {NSFont::boldSystemFontOfSize(kFontSize), NSFontAttributeName, NSColor::whiteColor(),
       NSForegroundColorAttributeName});
  for (CFIndex i = 0; i < CFArrayGetCount(found); ++i) {
    const auto *range = static_cast<const CFRange *>(CFArrayGetValueAtIndex(found, i));
    text->setAttributesRange(bold, NSMakeRange(NSUInteger(range->location), NSUInteger(range->length)));
  }
  CFRelease(found);
  NSImage *image = icon;
  if (!image && (image = NSStringFileObjectUtilities::fileImage(path, 16))) image->setFlipped(true);
  NSMutableDictionary *cell = cellWithTextAndImage(text, image);
  cell->setObjectForKey(const_cast<NSString *>(path), Key("path"));
  return cell;
}

NSMutableDictionary *TFindResultCell::cellWithPath(const NSString *path) {
  NSMutableDictionary *cell = cellWithTextAndImage(attributedStringWithPath(path), nullptr);
  if (path) cell->setObjectForKey(const_cast<NSString *>(path), Key("path"));
  return cell;
}

NSObject *TFindResultCell::attributedString() const {
  auto *row = objectValue() ? objectValue()->as<NSDictionary>() : nullptr;
  return row ? row->objectForKey(Key("text")) : nullptr;
}

NSImage *TFindResultCell::image() const {
  auto *row = objectValue() ? objectValue()->as<NSDictionary>() : nullptr;
  NSObject *image = row ? row->objectForKey(Key("image")) : nullptr;
  return image ? image->as<NSImage>() : nullptr;
}
