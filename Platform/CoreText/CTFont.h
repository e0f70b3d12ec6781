#pragma once

// Fonts by family (or full) name and size in points; a point is one unit of
// user space. Names that no installed font carries fall back to a similar font.

#include <CoreFoundation/CFString.h>
#include <CoreGraphics/CGAffineTransform.h>

typedef const struct CTFont *CTFontRef;

typedef enum : uint32_t {
  kCTFontUIFontSystem = 2,
  kCTFontUIFontEmphasizedSystem = 3,
} CTFontUIFontType;

CFTypeID CTFontGetTypeID();
// matrix is accepted for the platform's signature and not applied.
CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size, const CGAffineTransform *matrix);
// The interface font (regular or bold) at the size; 0 or less picks 13 points.
CTFontRef CTFontCreateUIFontForLanguage(CTFontUIFontType type, CGFloat size, CFStringRef language);
CTFontRef CTFontCreateCopyWithAttributes(CTFontRef font, CGFloat size, const CGAffineTransform *matrix,
                                         void *attributes);
CGFloat CTFontGetSize(CTFontRef font);
// The name the font was asked for (owned by the caller).
CFStringRef CTFontCopyFullName(CTFontRef font);
// The family of the installed font that draws it (owned by the caller).
CFStringRef CTFontCopyFamilyName(CTFontRef font);
CGFloat CTFontGetAscent(CTFontRef font);
CGFloat CTFontGetDescent(CTFontRef font);
CGFloat CTFontGetLeading(CTFontRef font);
