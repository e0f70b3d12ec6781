#pragma once

// Fonts by name and point size (a point is one unit of user space).

#include <CoreText/CTFont.h>
#include <Foundation/NSObject.h>

class NSString;

class NSFont : public NSObject {
 public:
  // Autoreleased; nullptr for a missing name. Unknown families fall back to a
  // similar installed font.
  static NSFont *fontWithNameSize(const NSString *name, CGFloat size);
  static NSFont *systemFontOfSize(CGFloat size);
  static NSFont *boldSystemFontOfSize(CGFloat size);
  // The size of the system font for controls.
  static CGFloat systemFontSize() { return 13; }

  // The PostScript name of the installed font it resolves to ("DejaVuSans-Bold").
  NSString *fontName() const;
  NSString *familyName() const;
  // The name to show people (the family and style, "DejaVu Sans Bold").
  NSString *displayName() const;
  CGFloat pointSize() const { return CTFontGetSize(font_); }
  CGFloat ascender() const { return CTFontGetAscent(font_); }
  CGFloat descender() const { return -CTFontGetDescent(font_); }
  // The Core Text font behind it (owned by the receiver).
  CTFontRef CTFont() const { return font_; }

 protected:
  explicit NSFont(CTFontRef font);
  ~NSFont() override;

 private:
  CTFontRef font_;
};
