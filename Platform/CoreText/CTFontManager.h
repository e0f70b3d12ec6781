#pragma once

// Fonts that a program carries in its bundle, registered for its own use.

#include <CoreFoundation/CFError.h>
#include <CoreFoundation/CFURL.h>

typedef enum : uint32_t {
  kCTFontManagerScopeNone = 0,
  kCTFontManagerScopeProcess = 1,
  kCTFontManagerScopeUser = 2,
  kCTFontManagerScopeSession = 3,
} CTFontManagerScope;

// Makes the font file available to this process; false (and an error when
// asked for) when the file is not a font or cannot be read.
bool CTFontManagerRegisterFontsForURL(CFURLRef fontURL, CTFontManagerScope scope, CFErrorRef *error);
