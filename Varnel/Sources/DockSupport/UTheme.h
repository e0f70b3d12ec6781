#pragma once

// Dock themes: bundles "<name>.vltheme" whose "properties.plist" gives a dock
// its look (background, borders, gradients, shadow, title, badge, spacing),
// optionally inheriting every property it does not set from another theme.
// One table holds every theme, loaded once at start-up: the built-in bundles
// of the resources folder "Themes", then those of the data folder's "Themes",
// which replace built-in ones of the same name.
//
// Theme bundles come from anywhere, so every reading is defensive: a
// "properties.plist" that does not parse reads as empty, a value of the wrong
// type reads as missing, numbers are limited to +-512 points so that no theme
// can make layout or drawing run away, and unknown blend modes draw normally.

#include <AppKit/NSGeometry.h>
#include <CoreGraphics/CGContext.h>

#include <string>
#include <vector>

#include "CGUtilities.h"
#include "ShortString.h"
#include "TDictionaryUnit.h"
#include "TObjectUnit.h"

class NSColor;
class NSFont;
class NSImage;
class NSMutableDictionary;
class NSString;

// Dock edges, shared with the dock core.
enum : int32_t {
  kDockOrientationLeft = 0,
  kDockOrientationRight = 1,
  kDockOrientationTop = 2,
  kDockOrientationBottom = 3,
};

// A two-colour linear gradient whose points are fractions of the rect filled.
struct TThemeGradient {
  ATSURGBAlphaColor startColor;
  ATSURGBAlphaColor endColor;
  CGPoint startPoint{0, 0};
  CGPoint endPoint{0, 0};
};

// Reaches a theme's bundle and typed properties for its tests (defined with them).
class TThemeTestAccess;

class TTheme : public TObject {
  TOBJECT_CLASS(TTheme, TObject)
 public:
  // The theme of the bundle folder, not yet loaded; owned by the caller.
  static TTheme *Create(CFStringRef bundlePath);

  // Installs the bundle at the path: loads its properties at once (its parent
  // must be in the table) and stores it in the table under its name, replacing
  // a theme of that name. A theme whose parent is missing, or that would close
  // an "inherit" cycle, is shown in the "Theme Error" alert and left out: nil.
  static TTheme *LoadTheme(CFStringRef path);
  // The themes of the table as an autoreleased array, in the table's order.
  static TObjectArray *Standard();
  // The theme of that name; nil when there is none or no table.
  static TTheme *FindTheme(const ShortString &name);

  ShortString GetName() const { return name_; }
  TPropertyList *GetProperties() const { return properties_; }
  // The bundle path followed by "/" and the name (owned by the caller).
  CFStringRef CopyResourcePath(CFStringRef name) const;

  // Typed readings of the properties. Missing keys and values of another type
  // read as 0, false, an empty string, clear or (0, 0); numbers, sizes and
  // points are limited to +-kMaximumValue.
  static constexpr double kMaximumValue = 512;
  bool IsPropertySet(const ShortString &key) const;
  int32_t GetIntegerProperty(const ShortString &key) const;
  bool GetBooleanProperty(const ShortString &key) const;
  ShortString GetStringProperty(const ShortString &key) const;
  // The colour as a calibrated colour (autoreleased); clear when missing.
  NSColor *GetColorProperty(const ShortString &key) const;
  CGSize GetSizeProperty(const ShortString &key) const;
  CGPoint GetPointProperty(const ShortString &key) const;

  int32_t GetFixedSize() const;
  // Whether the theme fixes the item size: a "fixedSize" above 0 (0 or none
  // leaves the size to the dock).
  bool HasFixedSize() const { return GetFixedSize() > 0; }
  bool IsColorAllowed() const;
  bool IsDarkStyle() const;
  bool IsOrientationSupported(int32_t orientation) const;
  bool IsBadgeVisible(NSImage *image, ATSURGBAlphaColor color) const;

  NSColor *GetTextColor();
  NSColor *GetTextShadowColor();
  NSColor *GetHiliteColor();
  NSFont *GetTitleFont() const;
  // A new autoreleased dictionary: the title font and a centred paragraph.
  NSMutableDictionary *GetTitleAttributes() const;

  // The badge image as this theme draws it: on a dark theme a template image
  // is inverted, its alpha kept (autoreleased); otherwise the image itself.
  NSImage *BadgeImageForDrawing(NSImage *image) const;

  // Drawing, in a flipped (y-down) context as the canvas gives it. The item
  // size and the tab flag of DrawBackground do not change the drawing.
  void DrawBackground(CGContextRef context, int32_t orientation, double itemSize, bool shadow, bool tab,
                      ATSURGBAlphaColor color, double opacity, CGRect rect);
  void DrawTitle(CGContextRef context, CFStringRef title, int32_t orientation, NSImage *image,
                 ATSURGBAlphaColor color, double opacity, CGRect rect);
  void DrawBadge(CGContextRef context, NSImage *image, int32_t orientation, ATSURGBAlphaColor color,
                 double opacity, CGRect badgeRect, CGRect titleRect);
  void DrawSeparator(CGContextRef context, CGRect rect, int32_t orientation) const;
  void DrawTrackingIndicator(CGContextRef context, CGRect rect, int32_t orientation) const;
  void DrawProcessIndicator(CGContextRef context, CGPoint point) const;
  void ApplyDockItemProperties(CGContextRef context) const;
  void ApplyShadow(CGContextRef context, int32_t orientation) const;

  void Initialize() override;
  void Deallocate() override;

 private:
  friend class TThemeTestAccess;

  double GetRealProperty(const ShortString &key) const;
  ATSURGBAlphaColor GetRGBColorProperty(const ShortString &key) const;

  friend struct ThemeLoading;
  void LoadProperties();
  // The blend mode of the integer property; unknown values draw normally.
  CGBlendMode GetBlendModeProperty(const ShortString &key) const;
  CFTypeRef GetProperty(const ShortString &key) const;
  void StrokeOutline(CGContextRef context, CGRect rect, double radius, int32_t width, ATSURGBAlphaColor color) const;
  void DrawGradients(CGContextRef context, int32_t orientation, CGRect rect, double radius) const;
  NSColor *CachedColor(NSColor *&cache, const ShortString &key, NSColor *fallback);

  ShortString name_;
  CFStringRef bundlePath_ = nullptr;
  TPropertyList *properties_ = nullptr;
  bool loaded_ = false;
  NSColor *hiliteColor_ = nullptr;
  NSColor *textColor_ = nullptr;
  NSColor *textShadowColor_ = nullptr;
};

namespace UTheme {

// The table from theme name to theme, owning the themes; nil until loaded.
TObjectDictionary *StandardThemes();

// Loads the table from the resources folder "Themes" and the data folder's
// "Themes"; nothing when the table exists.
void LoadStandardThemes();

// The theme of that name; when there is none, the "Missing Theme" alert and
// the theme "Default". When "Default" is missing too, a stop alert and the
// program ends with a failure status: no dock can be drawn.
TTheme *FindThemeOrDefault(const ShortString &name, bool &fellBack);

ShortString GetOrientationName(int32_t orientation);
int32_t GetNamedOrientation(const ShortString &name);
bool IsOrientationVertical(int32_t orientation);

// The colour of the text form "{{r, g, b}, {a, ...}}" (the numbers of a
// rectangle's text), components limited to 0...1; (0, 0, 0, 0) for nil.
ATSURGBAlphaColor ColorFromString(CFStringRef text);
// A calibrated colour (autoreleased) from the real values "red", "green",
// "blue", "alpha"; nil for a nil dictionary.
NSColor *ColorFromDictionary(CFDictionaryRef dictionary);
TThemeGradient GradientForDictionary(CFDictionaryRef dictionary);

}  // namespace UTheme
