#pragma once

// A theme's bundle and the typed readings its own code alone uses otherwise.

#include "DockSupport/UTheme.h"

class TThemeTestAccess {
 public:
  static CFStringRef GetBundlePath(const TTheme *theme) { return theme->bundlePath_; }
  static double GetRealProperty(const TTheme *theme, const ShortString &key) { return theme->GetRealProperty(key); }
  static ATSURGBAlphaColor GetRGBColorProperty(const TTheme *theme, const ShortString &key) {
    return theme->GetRGBColorProperty(key);
  }
};
