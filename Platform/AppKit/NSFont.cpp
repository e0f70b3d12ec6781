#include <AppKit/NSFont.h>
#include <Foundation/NSString.h>

#include <string>

#include "Private/NSFontNames.h"

NSFont::NSFont(CTFontRef font) : font_(font) {}
NSFont::~NSFont() { CFRelease(font_); }

namespace {
NSFont *Wrap(CTFontRef font, NSFont *(*make)(CTFontRef)) { return font ? make(font) : nullptr; }
}

NSFont *NSFont::fontWithNameSize(const NSString *name, CGFloat size) {
  if (!name) return nullptr;
  // A PostScript name of an installed font (the form fontName gives) names
  // exactly that font; other names go to Core Text as family and style.
  const std::string description = appkit::DescriptionForPostScriptName(name->UTF8String());
  CFStringRef resolved = description.empty() ? nullptr : CFStringCreateWithCString(nullptr, description.c_str(), kCFStringEncodingUTF8);
  CTFontRef font = CTFontCreateWithName(resolved ? resolved : name->cf(), size > 0 ? size : 12, nullptr);
  if (resolved) CFRelease(resolved);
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

namespace {

// The description Core Text reads the font's name as ("Helvetica-Bold" is
// family and style).
std::string DescriptionOf(CTFontRef font) {
  CFStringRef name = CTFontCopyFullName(font);
  std::string text = NSString::fromCF(name)->autorelease()->UTF8String();
  const auto dash = text.rfind('-');
  if (dash != std::string::npos && dash > 0) text[dash] = ' ';
  return text;
}

}  // namespace

// The PostScript name of the installed font this one resolves to.
NSString *NSFont::fontName() const {
  const appkit::FontNames names = appkit::NamesOfResolvedFont(DescriptionOf(font_));
  if (!names.postScript.empty()) return NSString::stringWithUTF8String(names.postScript.c_str());
  CFStringRef name = CTFontCopyFullName(font_);
  return NSString::fromCF(name)->autorelease();
}

NSString *NSFont::familyName() const {
  CFStringRef name = CTFontCopyFamilyName(font_);
  return NSString::fromCF(name)->autorelease();
}

NSString *NSFont::displayName() const {
  const appkit::FontNames names = appkit::NamesOfResolvedFont(DescriptionOf(font_));
  if (!names.full.empty()) return NSString::stringWithUTF8String(names.full.c_str());
  CFStringRef name = CTFontCopyFullName(font_);
  return NSString::fromCF(name)->autorelease();
}
