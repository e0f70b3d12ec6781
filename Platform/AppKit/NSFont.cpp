#include <AppKit/NSFont.h>
#include <Foundation/NSString.h>

NSFont::NSFont(CTFontRef font) : font_(font) {}
NSFont::~NSFont() { CFRelease(font_); }

namespace {
NSFont *Wrap(CTFontRef font, NSFont *(*make)(CTFontRef)) { return font ? make(font) : nullptr; }
}

NSFont *NSFont::fontWithNameSize(const NSString *name, CGFloat size) {
  if (!name) return nullptr;
  CTFontRef font = CTFontCreateWithName(name->cf(), size > 0 ? size : 12, nullptr);
  return Wrap(font, [](CTFontRef f) { return static_cast<NSFont *>((new NSFont(f))->autorelease()); });
}

NSFont *NSFont::systemFontOfSize(CGFloat size) {
  CTFontRef font = CTFontCreateUIFontForLanguage(kCTFontUIFontSystem, size > 0 ? size : 13, nullptr);
  return Wrap(font, [](CTFontRef f) { return static_cast<NSFont *>((new NSFont(f))->autorelease()); });
}

NSFont *NSFont::boldSystemFontOfSize(CGFloat size) {
  CTFontRef font = CTFontCreateUIFontForLanguage(kCTFontUIFontEmphasizedSystem, size > 0 ? size : 13, nullptr);
  return Wrap(font, [](CTFontRef f) { return static_cast<NSFont *>((new NSFont(f))->autorelease()); });
}

NSString *NSFont::fontName() const {
  CFStringRef name = CTFontCopyFullName(font_);
  return NSString::fromCF(name)->autorelease();
}

NSString *NSFont::familyName() const {
  CFStringRef name = CTFontCopyFamilyName(font_);
  return NSString::fromCF(name)->autorelease();
}

NSString *NSFont::displayName() const {
  CFStringRef name = CTFontCopyFullName(font_);
  return NSString::fromCF(name)->autorelease();
}
