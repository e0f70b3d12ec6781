/*
 * Loads dock themes from .vltheme bundles into one shared table and draws docks, titles, badges
 * and indicators from their property lists. LoadThemeTable gathers the bundles folder by folder;
 * ThemeLoading then checks the chains of inheritance, drops the faulty themes and has the others
 * merge in their parents' properties. The typed getters read that merged dictionary and turn a
 * value of the wrong type into a default such as 0, false or no text. A theme reads as empty until
 * LoadProperties has run and its text colours are cached on first use, so loading must come before
 * drawing.
 */
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSStringDrawing.h>
#include <CoreFoundation/CFFileOperations.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "Application.h"
#include "CFUtilities.h"
#include "CocoaImageUtilities.h"
#include "CocoaViewUtilities.h"
#include "TArrayUnit.h"
#include "TPreferencesUnit.h"
#include "TUserNotificationUnit.h"
#include "Docks/UDockProtocols.h"

TOBJECT_IMPLEMENT(TTheme)

using namespace CGUtilities;

namespace {

// Maps theme names to themes and holds the reference that keeps each theme alive. Null means that
// nothing has been loaded, which LoadStandardThemes uses to load only once.
TObjectDictionary *themeTable = nullptr;

constexpr const char *kThemeExtension = ".vltheme";
// The title size of the preferences' defaults, for a run without preferences.
constexpr double kDefaultTitleFontSize = 11;

// Bounds a number from a theme file before it reaches geometry or an integer cast. Infinities and
// NaN become 0 rather than the nearest bound, because std::clamp would let a NaN through.
double Limit(double value) {
  if (!std::isfinite(value)) return 0;
  return std::clamp(value, -TTheme::kMaximumValue, TTheme::kMaximumValue);
}

// The type tests check for null first, since CFGetTypeID must not be given null. They let the
// getters accept whatever a property list holds under a key.
bool IsNumber(CFTypeRef value) { return value && CFGetTypeID(value) == CFNumberGetTypeID(); }
bool IsString(CFTypeRef value) { return value && CFGetTypeID(value) == CFStringGetTypeID(); }
bool IsDictionary(CFTypeRef value) { return value && CFGetTypeID(value) == CFDictionaryGetTypeID(); }
bool IsArray(CFTypeRef value) { return value && CFGetTypeID(value) == CFArrayGetTypeID(); }

// Reads a number as a double, or 0 for anything else. A property list boolean has its own type, so
// true reads as 0 here and not as 1.
double RealOf(CFTypeRef value) {
  double number = 0;
  if (!IsNumber(value) || !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &number)) return 0;
  return Limit(number);
}

// A theme's properties: a regular file of at most kPropertiesLimit bytes.
// Anything else (a FIFO, a device, a huge file) would block or fill the dock
// at every start, so it reads as no properties, with a warning.
constexpr NSUInteger kPropertiesLimit = NSUInteger(1) << 20;

// Returns an autoreleased dictionary, or null when the file is missing, unreadable, malformed or
// has another type at its top level. Callers treat null as a theme that sets nothing.
NSDictionary *ReadProperties(CFStringRef file) {
  int error = 0;
  NSData *data = NSData::dataWithContentsOfRegularFile(NSString::fromCF(file), kPropertiesLimit, &error);
  if (!data) {
    const char *why = error == EINVAL ? "it is not a regular file"
                      : error == EFBIG ? "it is larger than 1 MiB"
                                       : std::strerror(error);
    // A bundle without a properties file gives no warning; the other read errors do.
    if (error != ENOENT)
      diagnostics::WarningFormat("the theme properties %s could not be read: %s.", NSString::fromCF(file)->UTF8String(),
                                 why);
    return nullptr;
  }
  CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data->cf(), kCFPropertyListImmutable, nullptr, nullptr);
  if (!list) return nullptr;
  // The created list is owned here, so it is handed to the autorelease pool before its type is
  // tested. That way a list that is not a dictionary is released as well.
  NSObject *object = NSBridgeObject(list)->autorelease();
  return IsDictionary(list) ? static_cast<NSDictionary *>(object) : nullptr;
}

// Views the value as a string without copying it, or gives null for another type. An "inherit"
// entry that is a number therefore counts as no parent.
NSString *StringOf(CFTypeRef value) {
  return IsString(value) ? NSString::fromCF(static_cast<CFStringRef>(value)) : nullptr;
}

// Takes a null dictionary as one without the key. The result is borrowed from the dictionary.
CFTypeRef DictionaryValue(CFDictionaryRef dictionary, const char *key) {
  return dictionary ? CFDictionaryGetValue(dictionary, CFUtilities::CFSTR(key)) : nullptr;
}

NSColor *CalibratedColor(ATSURGBAlphaColor c) {
  return NSColor::colorWithCalibratedRedGreenBlueAlpha(c.red, c.green, c.blue, c.alpha);
}

ATSURGBAlphaColor RGBA(CGFloat r, CGFloat g, CGFloat b, CGFloat a) { return CGRGBColorMake(r, g, b, a); }

// The orientation's offset of a theme's shadow: below the dock, except on
// bottom docks, whose shadow falls upward onto the screen.
CGSize ShadowOffset(int32_t orientation, double offset) {
  // Only the sign depends on the edge: an offset of 3 gives (0, 3) on a bottom dock and (0, -3) on
  // the others.
  return CGSizeMake(0, orientation == kDockOrientationBottom ? offset : -offset);
}

// Changes the context's graphics state, so the shadow falls under everything drawn later until the
// caller restores the state. The colour can be released at once because the context keeps its own
// reference.
void SetShadow(CGContextRef context, CGSize offset, double blur, ATSURGBAlphaColor color) {
  CGColorRef shadow = CGColorCreateRGB(color);
  CGContextSetShadowWithColor(context, offset, blur, shadow);
  CGColorRelease(shadow);
}

// The horizontal line across a vertical dock, the vertical one across a horizontal dock.
void StrokeAcross(CGContextRef context, CGRect rect, int32_t orientation) {
  CGContextBeginPath(context);
  if (UTheme::IsOrientationVertical(orientation)) {
    CGContextMoveToPoint(context, CGRectGetMinX(rect), CGRectGetMidY(rect));
    CGContextAddLineToPoint(context, CGRectGetMaxX(rect), CGRectGetMidY(rect));
  } else {
    CGContextMoveToPoint(context, CGRectGetMidX(rect), CGRectGetMinY(rect));
    CGContextAddLineToPoint(context, CGRectGetMidX(rect), CGRectGetMaxY(rect));
  }
  CGContextStrokePath(context);
}

// A text drawn with the title attributes and a foreground colour, in the
// flipped Cocoa context over the Quartz context.
void DrawText(CFStringRef text, CGRect rect, NSMutableDictionary *attributes, NSColor *color) {
  // The colour is written into the caller's dictionary and replaces the one of the previous call,
  // which lets DrawTitle use one dictionary for both the shadow and the text.
  attributes->setObjectForKey(color, NSForegroundColorAttributeName);
  NSStringDrawing::drawInRectWithAttributes(NSString::fromCF(text), rect, attributes);
}

void ShowThemeError(CFStringRef message) {
  TUserNotification *alert =
      TUserNotification::Create(kCFUserNotificationStopAlertLevel, CFSTR("Theme Error"), message);
  // Without an alert the error is not lost, because Report has already written the same text as a
  // warning.
  if (alert) alert->GetResponse();
}

}  // namespace

// ---- Creation and loading -------------------------------------------------------

TTheme *TTheme::Create(CFStringRef bundlePath) {
  // The path is stored before Initialize, which derives the theme's name from it. The properties
  // are not read here, and the caller owns the returned reference.
  TTheme *theme = new TTheme();
  theme->bundlePath_ = bundlePath ? CFStringCreateCopy(nullptr, bundlePath) : CFSTR("");
  theme->Initialize();
  return theme;
}

void TTheme::Initialize() {
  inherited::Initialize();
  const std::string path = CFUtilities::CFStringToPascal(bundlePath_).str();
  struct stat info {};
  if (CFFileGetStatus(path, info) != 0) {
    // A missing bundle only gives a warning. The theme is still made, and its properties then read
    // as empty.
    diagnostics::WarningFormat("the theme bundle can not be found at %s", path.c_str());
  }
  // The name is the last path component without its last extension: "/Themes/Blue.Dark.vltheme"
  // gives "Blue.Dark". A dot at the very start is kept as part of the name, so the name does not
  // become empty.
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  name_ = name;
}

// Releases what the theme owns: its merged properties, its copy of the path, and the colours that
// CachedColor retained. A colour that was never asked for is still null.
void TTheme::Deallocate() {
  TObjectUnit::ReleaseObject(properties_);
  for (NSColor *color : {hiliteColor_, textColor_, textShadowColor_})
    if (color) color->release();
  if (bundlePath_) CFRelease(bundlePath_);
  inherited::Deallocate();
}

// Reads "properties.plist" and takes every key of the parent that this theme
// does not set. The loading code has checked the chain of parents before, so
// the parent is in the table and the recursion ends.
void TTheme::LoadProperties() {
  if (loaded_) return;
  // Set before the parent is visited, so each theme reads its file and merges once, however many
  // children ask for it.
  loaded_ = true;
  CFStringRef file = CopyResourcePath(CFSTR("properties.plist"));
  NSDictionary *read = ReadProperties(file);
  CFRelease(file);
  properties_ = TDictionary::MakeWithDictionary<TPropertyList>(read ? static_cast<CFDictionaryRef>(read->cf()) : nullptr);
  NSString *parentName = StringOf(GetProperty("inherit"));
  if (!parentName) return;
  TTheme *parent = FindTheme(CFUtilities::CFStringToPascal(parentName->cf()));
  // LoadTheme can replace a theme of the same name, and a parent can be absent from the table if
  // this is called without the check; in both cases the theme keeps only its own properties.
  if (!parent || parent == this) return;
  // The parent merges its own parent first, so its dictionary already holds the whole chain and
  // one level of copying is enough here.
  parent->LoadProperties();
  CFDictionaryRef inherited = parent->properties_->CFType();
  if (!inherited) return;
  const CFIndex count = CFDictionaryGetCount(inherited);
  std::vector<const void *> keys(count), values(count);
  CFDictionaryGetKeysAndValues(inherited, keys.data(), values.data());
  // Values are taken over whole. If the child sets "opacity" and the parent sets "opacity" and
  // "borderRadius", the child keeps its opacity and gains the radius; a child's own "gradients"
  // array replaces the parent's and is not joined to it.
  for (CFIndex i = 0; i < count; ++i)
    if (!CFDictionaryContainsKey(properties_->CFType(), keys[i]))
      CFDictionarySetValue(properties_->CFType(), keys[i], values[i]);
}

// The chain of parents of each theme is checked before any is loaded: a
// missing parent, or a parent that is itself left out, leaves the theme out;
// so does an "inherit" cycle, which would otherwise never end.
struct ThemeLoading {
  // kMissingParent also covers a parent that exists but cannot be used, because its own chain is
  // broken or cyclic.
  enum Fault { kNone, kMissingParent, kCycle };

  // Reads the file directly, because the check runs before LoadProperties has filled the theme's
  // dictionary. An empty name means that the theme has no parent.
  static ShortString ParentName(TTheme *theme) {
    CFStringRef file = theme->CopyResourcePath(CFSTR("properties.plist"));
    NSDictionary *read = ReadProperties(file);
    CFRelease(file);
    NSString *parent = read ? StringOf(DictionaryValue(static_cast<CFDictionaryRef>(read->cf()), "inherit")) : nullptr;
    return parent ? CFUtilities::CFStringToPascal(parent->cf()) : ShortString();
  }

  // Walks the parents from the theme: kCycle when the walk comes back to the
  // theme itself, kMissingParent when it reaches a name that is not in the
  // table or a cycle that the theme is not part of.
  static Fault Check(TTheme *theme, const std::map<std::string, std::string> &parents, ShortString &parent) {
    // The theme's name must be a key of `parents`, or at() throws. The direct parent is handed
    // back even when the fault lies further up the chain, since that is the name the message
    // shows.
    parent = ShortString(parents.at(theme->GetName().str()));
    std::vector<std::string> seen{theme->GetName().str()};
    std::string name = parent.str();
    while (!name.empty()) {
      // With A inheriting B and B inheriting A, the walk from A comes back to A and gives kCycle;
      // a theme naming itself ends here on the first step. With A to B, B to C and C to B, the
      // walk from A meets B again, so A gets kMissingParent while B and C get kCycle.
      if (name == seen.front()) return kCycle;
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) return kMissingParent;
      const auto found = parents.find(name);
      if (found == parents.end()) return kMissingParent;
      seen.push_back(name);
      name = found->second;
    }
    return kNone;
  }

  // Tells the user and the log about one theme that is left out. The theme must still be alive, so
  // callers report before they change the table entry that may hold its last reference.
  static void Report(TTheme *theme, Fault fault, const ShortString &parent) {
    const std::string name = theme->GetName().str();
    const std::string text =
        fault == kCycle
            ? "The theme " + name + " is trying to inherit from a theme (" + parent.str() +
                  ") which inherits from it in turn."
            : "The theme " + name + " is trying to inherit from a theme (" + parent.str() +
                  ") which hasn't been installed.";
    CFStringRef message = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    diagnostics::WarningFormat("%s The theme is left out.", text.c_str());
    ShowThemeError(message);
    CFRelease(message);
  }

  // Every theme of the table with its parent's name.
  static std::map<std::string, std::string> Parents() {
    // A snapshot read from the files, which the callers then edit alongside the table. Check walks
    // this map and not the table, so the two must be kept in step.
    std::map<std::string, std::string> parents;
    TObjectArray *themes = TTheme::Standard();
    for (CFIndex i = 0; i < themes->Count(); ++i) {
      TTheme *theme = static_cast<TTheme *>(themes->GetObjectValue(i));
      parents[theme->GetName().str()] = ParentName(theme).str();
    }
    return parents;
  }

  // Takes the faulty themes out of the table, in rounds: every theme of a
  // round is judged against the same table, and leaving one out can break the
  // chain of another in the next round. Then loads the rest.
  // `shadowed` holds the themes of earlier folders that a later folder's
  // theme of the same name replaced (each retained); when that theme is left
  // out, the one it replaced comes back and is judged in the next round.
  static void Settle(std::map<std::string, TTheme *> &shadowed) {
    std::map<std::string, std::string> parents = Parents();
    // First the faulty themes that replaced another, before their children
    // are judged against them.
    for (bool restored = true; restored;) {
      // Another pass is needed after a restoration, because the returned theme may have a
      // different parent and so change the result for themes already judged in this pass. Each
      // restoration erases an entry of `shadowed`, so the loop ends.
      restored = false;
      for (auto replaced = shadowed.begin(); replaced != shadowed.end();) {
        TTheme *theme = TTheme::FindTheme(ShortString(replaced->first));
        ShortString parent;
        const Fault fault = Check(theme, parents, parent);
        if (fault == kNone) {
          ++replaced;
          continue;
        }
        Report(theme, fault, parent);
        // The table takes its own reference to the earlier theme, so the one held by `shadowed` is
        // dropped two steps later. The order matters: releasing first could destroy the theme
        // before it is stored.
        themeTable->SetValue(ShortString(replaced->first), replaced->second);
        // The restored theme can name another parent than the one it takes over from, so the map
        // is updated at once and later entries of this pass are judged against it.
        parents[replaced->first] = ParentName(replaced->second).str();
        replaced->second->Release();
        replaced = shadowed.erase(replaced);
        restored = true;
      }
    }
    // The remaining replacements are good, so the themes they hide are no longer needed and the
    // references taken in AddBundles are given back.
    for (auto &[name, theme] : shadowed) theme->Release();
    shadowed.clear();
    for (bool removed = true; removed;) {
      struct Found {
        TTheme *theme;
        Fault fault;
        ShortString parent;
      };
      // Faults are collected first and removed afterwards, because erasing from `parents` would
      // break the loop that walks it. Check follows the whole chain, so if A inherits B and B
      // inherits an absent X, both are found in the same round, A reported with B as its parent
      // and B with X.
      std::vector<Found> faults;
      for (const auto &entry : parents) {
        Found found{TTheme::FindTheme(entry.first), kNone, {}};
        found.fault = Check(found.theme, parents, found.parent);
        if (found.fault != kNone) faults.push_back(found);
      }
      for (const Found &found : faults) {
        // The name is copied before the removal, which may destroy the theme.
        const ShortString name = found.theme->GetName();
        Report(found.theme, found.fault, found.parent);
        parents.erase(name.str());
        themeTable->Remove(name);
      }
      removed = !faults.empty();
    }
    // Only now are all chains known to end, which the recursion in LoadProperties depends on. The
    // order of the themes does not matter, since a parent is loaded on demand.
    TObjectArray *themes = TTheme::Standard();
    for (CFIndex i = 0; i < themes->Count(); ++i) static_cast<TTheme *>(themes->GetObjectValue(i))->LoadProperties();
  }

  // Adds the bundles of one folder to the table, where a theme takes the place of an earlier one
  // with the same name. Nothing is judged yet, because a parent may come from a folder that has
  // not been read.
  static void AddBundles(const std::string &folder, std::map<std::string, TTheme *> &shadowed) {
    const FileDescriptor dir(CFFileOpenFolder(folder));
    std::vector<std::string> names = CFFileFolderEntries(dir.get());
    const size_t length = std::strlen(kThemeExtension);
    // Exactly the lower-case extension: "Name.VLTHEME" is no theme.
    std::erase_if(names, [length](const std::string &name) {
      // A name must be longer than the extension, so a bundle called just ".vltheme" is passed
      // over.
      return name.size() <= length || name.compare(name.size() - length, length, kThemeExtension) != 0;
    });
    // Sorting makes the result independent of the order in which the file system lists the folder.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
      const std::string path = folder + "/" + name;
      CFStringRef cfPath = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
      TTheme *theme = TTheme::Create(cfPath);
      CFRelease(cfPath);
      if (TTheme *earlier = TTheme::FindTheme(theme->GetName())) {
        // Only the theme replaced last is kept for each name. With the same name in three folders,
        // the third theme puts the second into `shadowed` and the first is released.
        if (TTheme *&kept = shadowed[theme->GetName().str()]) kept->Release();
        // Retained before the table's entry is overwritten, since the table may hold the only
        // other reference.
        earlier->Retain();
        shadowed[theme->GetName().str()] = earlier;
      }
      themeTable->SetValue(theme->GetName(), theme);
      // Gives up the reference from Create; the table's reference keeps the theme alive.
      theme->Release();
    }
  }
};

// Loads a single theme into the table and returns it, or null after reporting a broken chain of
// parents. The returned theme is borrowed from the table, so a caller that keeps it across a
// reload must retain it.
TTheme *TTheme::LoadTheme(CFStringRef path) {
  if (!themeTable) themeTable = TObjectDictionary::Create();
  TTheme *theme = Create(path);
  std::map<std::string, std::string> parents = ThemeLoading::Parents();
  // Overwrites the entry of an installed theme with the same name, so the check follows the new
  // theme's parent. The table itself stays unchanged until the check has passed.
  parents[theme->GetName().str()] = ThemeLoading::ParentName(theme).str();
  ShortString parent;
  const ThemeLoading::Fault fault = ThemeLoading::Check(theme, parents, parent);
  if (fault != ThemeLoading::kNone) {
    ThemeLoading::Report(theme, fault, parent);
    theme->Release();
    return nullptr;
  }
  theme->LoadProperties();
  // Themes that inherited from a replaced theme keep the values they merged earlier, because
  // LoadProperties does not run twice for a theme.
  themeTable->SetValue(theme->GetName(), theme);
  theme->Release();
  return theme;
}

// Returns an autoreleased array, which is empty when no table exists. Being separate from the
// table, it can be walked while themes are added or removed.
TObjectArray *TTheme::Standard() {
  TObjectArray *themes = TObjectArray::Create();
  themes->Autorelease();
  if (!themeTable) return themes;
  TObjectArray *values = themeTable->GetValues();
  std::vector<TTheme *> sorted;
  for (CFIndex i = 0; i < values->Count(); ++i) sorted.push_back(static_cast<TTheme *>(values->GetObjectValue(i)));
  // Menus list the themes by name.
  std::sort(sorted.begin(), sorted.end(),
            [](TTheme *a, TTheme *b) { return a->GetName().str() < b->GetName().str(); });
  for (TTheme *theme : sorted) themes->AppendValue(theme);
  return themes;
}

// Returns a borrowed theme, or null when the name is unknown or nothing is loaded.
TTheme *TTheme::FindTheme(const ShortString &name) {
  return themeTable ? static_cast<TTheme *>(themeTable->GetObjectValue(name)) : nullptr;
}

// Joins the bundle's path and the name without looking whether the file exists. The caller
// releases the string.
CFStringRef TTheme::CopyResourcePath(CFStringRef name) const {
  return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@/%@"), bundlePath_, name);
}

// ---- Typed properties -------------------------------------------------------------

CFTypeRef TTheme::GetProperty(const ShortString &key) const {
  // Every typed getter reads through here. The value is borrowed from the merged dictionary, and
  // null stands both for a key that is not set and for a theme that is not loaded.
  return properties_ ? static_cast<CFTypeRef>(properties_->GetValue(key)) : nullptr;
}

bool TTheme::IsPropertySet(const ShortString &key) const { return GetProperty(key) != nullptr; }

int32_t TTheme::GetIntegerProperty(const ShortString &key) const {
  // Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. RealOf has already turned
  // non-finite values into 0, which could not be cast.
  return static_cast<int32_t>(std::trunc(RealOf(GetProperty(key))));
}

double TTheme::GetRealProperty(const ShortString &key) const { return RealOf(GetProperty(key)); }

bool TTheme::GetBooleanProperty(const ShortString &key) const {
  CFTypeRef value = GetProperty(key);
  // Only a real boolean counts: the number 1 or the string "true" reads as false.
  return value && CFGetTypeID(value) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

ShortString TTheme::GetStringProperty(const ShortString &key) const {
  NSString *text = StringOf(GetProperty(key));
  return text ? CFUtilities::CFStringToPascal(text->cf()) : ShortString();
}

ATSURGBAlphaColor TTheme::GetRGBColorProperty(const ShortString &key) const {
  CFTypeRef value = GetProperty(key);
  return UTheme::ColorFromString(IsString(value) ? static_cast<CFStringRef>(value) : nullptr);
}

NSColor *TTheme::GetColorProperty(const ShortString &key) const {
  // An unset key gives the clear colour, while a key that is set goes through the parser even if
  // its value is not a string.
  return IsPropertySet(key) ? CalibratedColor(GetRGBColorProperty(key)) : NSColor::clearColor();
}

CGSize TTheme::GetSizeProperty(const ShortString &key) const {
  const NSSize size = NSSizeFromString(StringOf(GetProperty(key)));
  return CGSizeMake(Limit(size.width), Limit(size.height));
}

CGPoint TTheme::GetPointProperty(const ShortString &key) const {
  const NSPoint point = NSPointFromString(StringOf(GetProperty(key)));
  return CGPointMake(Limit(point.x), Limit(point.y));
}

CGBlendMode TTheme::GetBlendModeProperty(const ShortString &key) const {
  const int32_t mode = GetIntegerProperty(key);
  // A number outside the known modes falls back to normal blending, so that no invalid enumerator
  // reaches the context.
  return mode >= kCGBlendModeNormal && mode <= kCGBlendModePlusLighter ? static_cast<CGBlendMode>(mode)
                                                                       : kCGBlendModeNormal;
}

int32_t TTheme::GetFixedSize() const { return GetIntegerProperty("fixedSize"); }
bool TTheme::IsColorAllowed() const { return GetBooleanProperty("colorAllowed"); }
bool TTheme::IsDarkStyle() const { return GetBooleanProperty("darkStyle"); }

bool TTheme::IsOrientationSupported(int32_t orientation) const {
  CFTypeRef value = GetProperty("orientations");
  // A theme has to list its orientations. Without an array it supports none of them, and entries
  // that are not strings are passed over.
  if (!IsArray(value)) return false;
  const ShortString name = UTheme::GetOrientationName(orientation);
  CFArrayRef names = static_cast<CFArrayRef>(value);
  for (CFIndex i = 0; i < CFArrayGetCount(names); ++i) {
    CFTypeRef entry = CFArrayGetValueAtIndex(names, i);
    if (IsString(entry) && CFUtilities::CFStringToPascal(static_cast<CFStringRef>(entry)) == name) return true;
  }
  return false;
}

bool TTheme::IsBadgeVisible(NSImage *image, ATSURGBAlphaColor color) const {
  // With colorStyle 3 the dock's colour appears as a disc in the badge's place, so any colour that
  // is not clear makes a badge even without an image. The other styles need an image. DrawBadge
  // tests the same style and must agree with this.
  if (GetIntegerProperty("colorStyle") == 3) return color.alpha > 0 || image;
  return image != nullptr;
}

// Fills the cache on the first call and returns the same object from then on. A call before
// LoadProperties would fix the fallback colour for the theme's lifetime. The retain is matched by
// the release in Deallocate.
NSColor *TTheme::CachedColor(NSColor *&cache, const ShortString &key, NSColor *fallback) {
  if (!cache) {
    cache = IsPropertySet(key) ? CalibratedColor(GetRGBColorProperty(key)) : fallback;
    cache->retain();
  }
  return cache;
}

NSColor *TTheme::GetTextColor() { return CachedColor(textColor_, "textColor", NSColor::whiteColor()); }
NSColor *TTheme::GetTextShadowColor() {
  return CachedColor(textShadowColor_, "textShadowColor", NSColor::blackColor());
}
NSColor *TTheme::GetHiliteColor() { return CachedColor(hiliteColor_, "hiliteColor", NSColor::whiteColor()); }

NSFont *TTheme::GetTitleFont() const {
  // The preference is read on every call, so a changed title size takes effect the next time a
  // title is drawn.
  TPreferenceHandler *prefs = TApplication::Prefs();
  double preferred = prefs ? Limit(prefs->GetFloatValue("titleFontSize")) : 0;
  if (preferred <= 0) preferred = kDefaultTitleFontSize;
  // A size of 0 or less is no size: the preference's size stands.
  const double themed = GetRealProperty("fontSize");
  // With a preference of 12, a theme's fontSize of 14 gives 14, and a fontSize of 0 or none gives
  // 12.
  const double size = themed > 0 ? themed : preferred;
  NSFont *font = nullptr;
  const ShortString name = GetStringProperty("font");
  if (name == ShortString("systemFont") || name == ShortString("menuBarFont")) {
    // The menu bar of this desktop uses the system font.
    font = NSFont::systemFontOfSize(size);
  } else if (name == ShortString("boldSystemFont")) {
    font = NSFont::boldSystemFontOfSize(size);
  } else if (!name.empty()) {
    font = NSFont::fontWithNameSize(NSString::stringWithUTF8String(name.str().c_str()), size);
  }
  // A theme without a font, or with one that cannot be found, gets the system font at the
  // preference's size and not at the theme's. With fontSize 14 and a preference of 12, an unknown
  // font gives 12 while "systemFont" gives 14.
  return font ? font : NSFont::systemFontOfSize(preferred);
}

NSMutableDictionary *TTheme::GetTitleAttributes() const {
  // A new dictionary for each call, because DrawText writes its colour into it.
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  attributes->setObjectForKey(GetTitleFont(), NSFontAttributeName);
  attributes->setObjectForKey(NSParagraphStyleUtilities::paragraphWithAlignment(NSTextAlignmentCenter),
                              NSParagraphStyleAttributeName);
  return attributes;
}

NSImage *TTheme::BadgeImageForDrawing(NSImage *image) const {
  // Only template images are inverted, and only for dark themes, since other images carry colours
  // of their own. If the inversion fails the original is used.
  if (!image || !IsDarkStyle() || !image->isTemplate()) return image;
  NSImage *inverted = NSImageUtilities::invertedImage(image);
  return inverted ? inverted : image;
}

// ---- Drawing ------------------------------------------------------------------------

void TTheme::ApplyShadow(CGContextRef context, int32_t orientation) const {
  // A negative orientation means no shadow; GetNamedOrientation gives -1 for a name it does not
  // know. The caller must save and restore the graphics state around this call.
  if (orientation < 0) return;
  SetShadow(context, ShadowOffset(orientation, GetIntegerProperty("shadowOffset")),
            std::max(0, GetIntegerProperty("shadowBlur")), GetRGBColorProperty("shadowColor"));
}

void TTheme::ApplyDockItemProperties(CGContextRef context) const {
  // Blend mode and shadow stay set in the context until the caller restores its state.
  CGContextSetBlendMode(context, GetBlendModeProperty("blendMode"));
  const int32_t shadow = GetIntegerProperty("itemShadow");
  // One number sets both the distance and the blur: an itemShadow of 4 gives an offset of (4, -4)
  // and a blur of 4.
  if (shadow > 0) CGContextSetShadow(context, CGSizeMake(shadow, -shadow), shadow);
}

// Strokes the outline of the rect inside a clip to it, so that only the inner
// half of the line shows.
void TTheme::StrokeOutline(CGContextRef context, CGRect rect, double radius, int32_t width,
                           ATSURGBAlphaColor color) const {
  CGContextSaveGState(context);
  CGContextSetRGBStrokeColor(context, color);
  CGContextSetLineWidth(context, width);
  CGContextBeginPath(context);
  CGContextAddRoundedRect(context, rect, radius, radius);
  CGContextClip(context);
  CGContextBeginPath(context);
  // Clipping uses up the current path, so the same outline is added again for the stroke. The line
  // is centred on the outline, so a width of 2 shows 1 inside it.
  CGContextAddRoundedRect(context, rect, radius, radius);
  CGContextStrokePath(context);
  CGContextRestoreGState(context);
}

// The gradients run along the dock's thickness whatever its edge: the context
// is turned so that each is drawn as for a top dock.
void TTheme::DrawGradients(CGContextRef context, int32_t orientation, CGRect rect, double radius) const {
  CFTypeRef value = GetProperty("gradients");
  if (!IsArray(value)) return;
  CFArrayRef gradients = static_cast<CFArrayRef>(value);
  for (CFIndex i = 0; i < CFArrayGetCount(gradients); ++i) {
    CFTypeRef entry = CFArrayGetValueAtIndex(gradients, i);
    if (!IsDictionary(entry)) continue;
    const TThemeGradient gradient = UTheme::GradientForDictionary(static_cast<CFDictionaryRef>(entry));
    // Saved for each gradient, so that the clip and the turn below do not add up from one entry to
    // the next. Entries are painted in the order of the array, later ones over earlier ones.
    CGContextSaveGState(context);
    CGRect g = rect;
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, rect, radius, radius);
    // The clip is set before the context is turned, so it stays on the dock's real outline.
    CGContextClip(context);
    switch (orientation) {
      case kDockOrientationLeft:
        CGContextRotateCCW(context, rect);
        // On a vertical dock the thickness is the width, so it becomes the length of the
        // gradient's vertical axis.
        g.size.height = g.size.width + radius;
        break;
      case kDockOrientationRight:
        CGContextRotateCW(context, rect);
        g.size.height = g.size.width + radius;
        break;
      case kDockOrientationTop:
        g.size.height += radius;
        break;
      case kDockOrientationBottom:
        CGContextFlipVertically(context, rect);
        g.size.height += radius;
        break;
    }
    // The points are fractions of the rectangle. With a top at 0, a height of 60 and a radius of
    // 8, the height becomes 68, so a y of 0.5 lands at 34 and a y of 1 at 68.
    const CGPoint start = CGPointMake(CGRectGetMinX(g) + g.size.width * gradient.startPoint.x,
                                      CGRectGetMinY(g) + g.size.height * gradient.startPoint.y);
    const CGPoint end = CGPointMake(CGRectGetMinX(g) + g.size.width * gradient.endPoint.x,
                                    CGRectGetMinY(g) + g.size.height * gradient.endPoint.y);
    // Themes are written for the end colour at the start point.
    CGContextDrawRGBGradient(context, gradient.endColor, gradient.startColor, start, end);
    CGContextRestoreGState(context);
  }
}

void TTheme::DrawBackground(CGContextRef context, int32_t orientation, double itemSize, bool shadow, bool tab,
                            ATSURGBAlphaColor color, double opacity, CGRect rect) {
  (void)itemSize;
  (void)tab;
  CGContextSaveGState(context);
  const double themeOpacity = GetRealProperty("opacity");
  // The caller can make the dock fainter than its theme but not stronger. With a theme opacity of
  // 0.8, a request of 0.5 gives 0.5, while 0.9 or 0 gives 0.8.
  CGContextSetAlpha(context, opacity > 0 && opacity < themeOpacity ? opacity : themeOpacity);
  if (shadow) ApplyShadow(context, orientation);
  // Everything up to the end of the layer is composed first and then gets the opacity and the
  // shadow as one picture. Without the layer each fill and stroke would cast its own shadow, and
  // overlapping parts would show through. Both settings must therefore be made before this call.
  CGContextBeginTransparencyLayer(context, nullptr);

  const double radius = std::max(0.0, GetRealProperty("borderRadius"));
  const double width = std::max(0.0, GetRealProperty("borderWidth"));
  const double t = radius + width;
  // The corners and border on the screen edge's side lie beyond the screen.
  CGRect r = rect;
  // Only the side at the screen edge moves. A left dock at x 0 with a width of 60, a radius of 8
  // and a border of 2 becomes x -10 with a width of 70, so its inner side stays at 60.
  switch (orientation) {
    case kDockOrientationLeft: r.origin.x -= t; r.size.width += t; break;
    case kDockOrientationRight: r.size.width += t; break;
    case kDockOrientationTop: r.origin.y -= t; r.size.height += t; break;
    case kDockOrientationBottom: r.size.height += t; break;
  }

  const CGSize inset = GetSizeProperty("backgroundInset");
  CGContextSetRGBFillColor(context, GetRGBColorProperty("backgroundColor"));
  CGContextFillRoundedRect(context, CGRectInset(r, inset.width, inset.height), radius, radius);

  // The tint takes its alpha from the theme, so the dock's own alpha only decides below whether
  // there is a tint at all. That test has to use `color` and not `c`.
  const ATSURGBAlphaColor c = CGRGBColorSetAlpha(color, GetRealProperty("colorOpacity"));
  const bool vertical = UTheme::IsOrientationVertical(orientation);
  // The tint's gradient runs across the thickness: from left to right on vertical docks, along y
  // on horizontal ones.
  const CGPoint from = vertical ? CGPointMake(CGRectGetMinX(r), CGRectGetMinY(r))
                                : CGPointMake(CGRectGetMidX(r), CGRectGetMinY(r));
  const CGPoint to = vertical ? CGPointMake(CGRectGetMaxX(r), CGRectGetMinY(r))
                              : CGPointMake(CGRectGetMidX(r), CGRectGetMaxY(r));
  // A dock of no colour (a clear one) is drawn without any tint.
  const int32_t colorStyle = color.alpha > 0 ? GetIntegerProperty("colorStyle") : 0;
  if (colorStyle == 1) {
    CGContextSetRGBFillColor(context, c);
    CGContextFillRoundedRect(context, r, radius, radius);
  } else if (colorStyle == 2 || colorStyle == 4) {
    CGContextSaveGState(context);
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, r, radius, radius);
    CGContextClip(context);
    if (colorStyle == 2)
      CGContextDrawRGBGradient(context, RGBA(0, 0, 0, 0), c, from, to);
    else
      CGContextDrawRGBGradient(context, CGRGBColorAdjustValues(c, -0.3), CGRGBColorAdjustValues(c, 0.3), from, to);
    CGContextRestoreGState(context);
  }

  const int32_t border = GetIntegerProperty("borderWidth");
  if (border > 0) StrokeOutline(context, r, radius, border, GetRGBColorProperty("borderColor"));
  const int32_t outer = GetIntegerProperty("outerBorderWidth");
  if (outer > 0) {
    // Without an inset of its own, the outer border is moved outward by its width: a width of 2
    // places each side of the outline 2 further out.
    const CGSize o = IsPropertySet("outerBorderInset") ? GetSizeProperty("outerBorderInset") : CGSizeMake(-outer, -outer);
    StrokeOutline(context, CGRectInset(r, o.width, o.height), radius, outer, GetRGBColorProperty("outerBorderColor"));
  }
  const int32_t inner = GetIntegerProperty("innerBorderWidth");
  if (inner > 0) {
    const CGSize i = GetSizeProperty("innerBorderInset");
    StrokeOutline(context, CGRectInset(r, i.width, i.height), radius, inner, GetRGBColorProperty("innerBorderColor"));
  }
  // Drawn last, so the gradients lie over the fill, the tint and the borders.
  DrawGradients(context, orientation, r, radius);

  CGContextEndTransparencyLayer(context);
  CGContextRestoreGState(context);
}

void TTheme::DrawTitle(CGContextRef context, CFStringRef title, int32_t orientation, NSImage *image,
                       ATSURGBAlphaColor color, double opacity, CGRect rect) {
  // One set of attributes serves both the text's shadow and the text.
  NSMutableDictionary *attributes = GetTitleAttributes();
  const int32_t offset = GetIntegerProperty("titleOffset");
  const bool badge = IsBadgeVisible(image, color);
  if (badge) {
    // The badge is drawn in its own saved state and before the context is turned for the text,
    // because DrawBadge works out the orientation itself from the unturned rectangle.
    CGContextSaveGState(context);
    CGContextSetAlpha(context, opacity);
    DrawBadge(context, image, orientation, color, opacity, rect, rect);
    CGContextRestoreGState(context);
  }

  CGContextSaveGState(context);
  CGContextSetAlpha(context, opacity);
  CGRect r = rect;
  switch (orientation) {
    case kDockOrientationLeft:
      CGContextRotateCCW(context, r);
      // After the turn the text runs along the dock's length, so a rectangle 22 wide and 120 high
      // gets a text width of 120.
      r.size.width = r.size.height;
      r.origin.y += offset;
      break;
    case kDockOrientationRight:
      CGContextRotateCW(context, r);
      r.size.width = r.size.height;
      r.origin.y += offset;
      break;
    case kDockOrientationTop:
      r.origin.y += offset;
      break;
    case kDockOrientationBottom:
      r.origin.y += offset + GetIntegerProperty("outerEdgeInset");
      break;
  }
  r = CGRectTruncate(r);
  if (title && CFStringGetLength(title) > 0) {
    // The text moves aside only when a badge is shown; otherwise it is centred in the full
    // rectangle.
    const double margin = badge ? GetIntegerProperty("badgeTitleMargin") : 0;
    NSGraphicsContextOpenCGContext(true, context);
    // The shadow text goes first so that the title covers it. It is left out at partial opacity,
    // where the alpha applies to each text separately and the shadow would show through the title.
    if (opacity == 1 && IsPropertySet("textShadowOffset")) {
      const CGPoint shift = GetPointProperty("textShadowOffset");
      DrawText(title, CGRectOffset(r, shift.x + margin, shift.y), attributes, GetTextShadowColor());
    }
    DrawText(title, CGRectOffset(r, margin, 0), attributes, GetTextColor());
    NSGraphicsContextCloseCGContext(context);
  }
  CGContextRestoreGState(context);
}

void TTheme::DrawBadge(CGContextRef context, NSImage *image, int32_t orientation, ATSURGBAlphaColor color,
                       double opacity, CGRect badgeRect, CGRect titleRect) {
  // Only the origin of badgeRect is used; the size comes from the theme.
  CGRect b = CGRectMake(badgeRect.origin, GetSizeProperty("badgeSize"));
  const CGPoint o = GetPointProperty("badgeOffset");
  switch (orientation) {
    case kDockOrientationLeft:
      b = CGRectCenterX(b, titleRect);
      b.origin.y = CGRectGetMaxY(titleRect) - b.size.height;
      // The offset is written for a horizontal dock and turned with the title. A badgeOffset of
      // (4, 2) moves the badge by (2, -4) on a left dock, (2, 4) on a right one and (4, 2) on the
      // others.
      b = CGRectOffset(b, o.y, -o.x);
      break;
    case kDockOrientationRight:
      b = CGRectOffset(CGRectCenterX(b, titleRect), o.y, o.x);
      break;
    default:
      b = CGRectOffset(CGRectCenterY(b, titleRect), o.x, o.y);
      break;
  }
  b = CGRectTruncate(b);

  // An image takes precedence over the colour, so the disc is drawn only without one.
  if (GetIntegerProperty("colorStyle") == 3 && !image) {
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, CGRGBColorSetAlpha(color, GetRealProperty("colorOpacity")));
    CGContextFillOval(context, b);
    CFTypeRef gradientValue = GetProperty("badgeGradient");
    if (IsDictionary(gradientValue)) {
      const TThemeGradient gradient = UTheme::GradientForDictionary(static_cast<CFDictionaryRef>(gradientValue));
      CGContextSaveGState(context);
      CGContextBeginPath(context);
      CGContextAddOvalToPath(context, b);
      // The saved state around this clip ends before the outline is stroked, so the clip does not
      // affect the stroke.
      CGContextClip(context);
      CGContextDrawRGBGradient(context, gradient.startColor, gradient.endColor,
                               CGPointMake(CGRectGetMidX(b), CGRectGetMinY(b)),
                               CGPointMake(CGRectGetMidX(b), CGRectGetMaxY(b)));
      CGContextRestoreGState(context);
    }
    CGContextSetRGBStrokeColor(context, RGBA(0, 0, 0, 0.2));
    CGContextSetLineWidth(context, 1);
    // The inset keeps the line of width 1 inside the disc: for a badge 16 wide the path is 15
    // wide, and half the line on each side brings it back to 16.
    CGContextStrokeOval(context, CGRectInset(b, 0.5, 0.5));
    CGContextRestoreGState(context);
  }

  if (!image) return;
  CGContextSaveGState(context);
  // The image is turned about the badge's place like the text, and only after the disc, which
  // needs no turn.
  if (orientation == kDockOrientationLeft) CGContextRotateCCW(context, b);
  if (orientation == kDockOrientationRight) CGContextRotateCW(context, b);
  // At full opacity the theme's own image opacity applies. During a fade the caller's value
  // replaces it and the two are not multiplied.
  CGContextSetAlpha(context, opacity == 1 ? GetRealProperty("titleImageOpacity") : opacity);
  CGContextFlipVertically(context, b);
  if (GetBooleanProperty("titleImageDrawEtched")) {
    NSGraphicsContextOpenCGContext(false, context);
    NSImageUtilities::drawEtchedInRect(image, b);
    NSGraphicsContextCloseCGContext(context);
  } else {
    CGContextSetBlendMode(context, GetBlendModeProperty("titleImageBlendMode"));
    if (CGImageRef cgImage = NSImageUtilities::CGImage(image)) CGContextDrawImage(context, b, cgImage);
  }
  CGContextRestoreGState(context);
}

void TTheme::DrawSeparator(CGContextRef context, CGRect rect, int32_t orientation) const {
  CGContextSaveGState(context);
  // Without antialiasing a line of width 1 fills whole pixels even when the middle of the
  // rectangle falls between two.
  CGContextSetShouldAntialias(context, false);
  CGContextSetLineWidth(context, 1);
  CGContextSetRGBStrokeColor(context, IsDarkStyle() ? RGBA(1, 1, 1, 0.4) : RGBA(0, 0, 0, 0.5));
  StrokeAcross(context, rect, orientation);
  CGContextRestoreGState(context);
}

void TTheme::DrawTrackingIndicator(CGContextRef context, CGRect rect, int32_t orientation) const {
  CGContextSaveGState(context);
  const bool dark = IsDarkStyle();
  CGContextSetShouldAntialias(context, false);
  CGContextSetLineWidth(context, 2);
  // With no offset the shadow surrounds the line evenly and acts as a glow, light on dark themes
  // and dark on the others.
  SetShadow(context, CGSizeMake(0, 0), 3, dark ? RGBA(1, 1, 1, 1) : RGBA(0, 0, 0, 0.5));
  CGContextSetRGBStrokeColor(context, dark ? RGBA(1, 1, 1, 0.75) : RGBA(0, 0, 0, 0.75));
  StrokeAcross(context, rect, orientation);
  CGContextRestoreGState(context);
}

void TTheme::DrawProcessIndicator(CGContextRef context, CGPoint point) const {
  CGContextSaveGState(context);
  const bool dark = IsDarkStyle();
  SetShadow(context, CGSizeMake(0, 0), 3, dark ? RGBA(1, 1, 1, 0.5) : RGBA(0, 0, 0, 0.5));
  CGContextSetRGBFillColor(context, dark ? RGBA(1, 1, 1, 0.55) : RGBA(0, 0, 0, 0.75));
  // A dot 4 across centred on the point: for (10, 10) it covers 8 to 12 on both axes.
  CGContextFillEllipseInRect(context, CGRectMake(point.x - 2, point.y - 2, 4, 4));
  CGContextRestoreGState(context);
}

// ---- Unit routines ------------------------------------------------------------------

namespace UTheme {

TObjectDictionary *StandardThemes() { return themeTable; }

// Replaces the whole table, so a theme kept from before must have been retained by its holder. The
// order of the folders matters: a later one wins for a name that occurs twice, unless its theme
// has a broken chain of parents.
void LoadThemeTable(const std::vector<std::string> &folders) {
  UnloadStandardThemes();
  themeTable = TObjectDictionary::Create();
  std::map<std::string, TTheme *> shadowed;
  for (const std::string &folder : folders) ThemeLoading::AddBundles(folder, shadowed);
  ThemeLoading::Settle(shadowed);
}

void LoadStandardThemes() {
  // Does nothing while a table exists; UnloadStandardThemes has to come first for a fresh load.
  if (themeTable) return;
  std::vector<std::string> folders;
  if (NSString *resources = NSBundle::mainBundle() ? NSBundle::mainBundle()->resourcePath() : nullptr)
    folders.push_back(std::string(resources->UTF8String()) + "/Themes");
  // The library folder comes after the application's resources, so a theme installed there
  // replaces a built-in one of the same name.
  if (NSString *library = NSApplicationUtilities::libraryFolder())
    folders.push_back(std::string(library->UTF8String()) + "/Themes");
  LoadThemeTable(folders);
}

void UnloadStandardThemes() { TObjectUnit::ReleaseObject(themeTable); }

// Returns the named theme, or "Default" after telling the user, and does not return at all when
// neither exists. A caller therefore needs no null check. `fellBack` tells it that the name it
// asked for is not the theme it got.
TTheme *FindThemeOrDefault(const ShortString &name, bool &fellBack) {
  fellBack = false;
  if (TTheme *theme = TTheme::FindTheme(name)) return theme;
  CFStringRef missing = CFUtilities::CFStringCreateWithPascalString(name);
  // The array retains the name through its callbacks, so both it and the name are released after
  // the alert.
  CFArrayRef arguments = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&missing), 1, &kCFTypeArrayCallBacks);
  if (TUserNotification *alert = TUserNotification::CreateWithLocalized(kCFUserNotificationNoteAlertLevel,
                                                                       "Missing Theme", "ThemeMissing", arguments))
    alert->GetResponse();
  CFRelease(arguments);
  CFRelease(missing);
  fellBack = true;
  if (TTheme *theme = TTheme::FindTheme("Default")) return theme;
  CFStringRef standard = CFSTR("Default");
  arguments = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&standard), 1, &kCFTypeArrayCallBacks);
  if (TUserNotification *alert = TUserNotification::CreateWithLocalized(
          kCFUserNotificationStopAlertLevel, "Missing Theme", "DefaultThemeMissing", arguments))
    alert->GetResponse();
  CFRelease(arguments);
  diagnostics::WarningFormat("neither the theme %s nor the theme Default is installed.", name.str().c_str());
  // No dock can be drawn without a theme: what the user changed so far is
  // saved before the program ends, and the status says it failed.
  if (TScreenProtocol *screen = TScreenProtocol::SharedScreen()) screen->SaveWorkspaces();
  // The reason of a failed end, where a failure's detail goes.
  diagnostics::Note("Varnel ends: no theme to draw its docks with (reinstall it to bring back the theme Default).");
  std::exit(EXIT_FAILURE);
}

// These are the words themes use in their "orientations" list, and GetNamedOrientation reads them
// back. A changed word would no longer match the existing theme files.
ShortString GetOrientationName(int32_t orientation) {
  switch (orientation) {
    case kDockOrientationLeft: return "left";
    case kDockOrientationRight: return "right";
    case kDockOrientationTop: return "top";
    case kDockOrientationBottom: return "bottom";
    default: return "none";
  }
}

int32_t GetNamedOrientation(const ShortString &name) {
  // Relies on the four orientation constants following one another from left to bottom, as a value
  // in between without a name would match "none".
  for (int32_t orientation = kDockOrientationLeft; orientation <= kDockOrientationBottom; ++orientation)
    if (GetOrientationName(orientation) == name) return orientation;
  return -1;
}

bool IsOrientationVertical(int32_t orientation) {
  return orientation == kDockOrientationLeft || orientation == kDockOrientationRight;
}

// A colour is written like a rectangle, with red, green, blue and alpha in the places of x, y,
// width and height: "{{1, 0.5}, {0, 0.8}}" is red 1, green 0.5, blue 0 and alpha 0.8. Components
// are held between 0 and 1, and a non-finite one becomes 0.
ATSURGBAlphaColor ColorFromString(CFStringRef text) {
  const NSRect r = NSRectFromString(text ? NSString::fromCF(text) : nullptr);
  auto unit = [](CGFloat v) { return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0); };
  return CGRGBColorMake(unit(r.origin.x), unit(r.origin.y), unit(r.size.width), unit(r.size.height));
}

NSColor *ColorFromDictionary(CFDictionaryRef dictionary) {
  if (!dictionary) return nullptr;
  // A missing or non-numeric component reads as 0, so a dictionary without "alpha" gives a fully
  // transparent colour.
  auto component = [&](const char *key) { return std::clamp(RealOf(DictionaryValue(dictionary, key)), 0.0, 1.0); };
  return NSColor::colorWithCalibratedRedGreenBlueAlpha(component("red"), component("green"), component("blue"),
                                                       component("alpha"));
}

// Reads both colours and both points from strings, and treats a value of another type as absent.
// The points stay fractions here; DrawGradients scales them to its rectangle, while the badge's
// gradient uses only the colours.
TThemeGradient GradientForDictionary(CFDictionaryRef dictionary) {
  TThemeGradient gradient;
  auto text = [&](const char *key) {
    CFTypeRef value = DictionaryValue(dictionary, key);
    return IsString(value) ? static_cast<CFStringRef>(value) : nullptr;
  };
  auto point = [&](const char *key) {
    const NSPoint p = NSPointFromString(text(key) ? NSString::fromCF(text(key)) : nullptr);
    return CGPointMake(Limit(p.x), Limit(p.y));
  };
  gradient.startColor = ColorFromString(text("startColor"));
  gradient.endColor = ColorFromString(text("endColor"));
  gradient.startPoint = point("startPoint");
  gradient.endPoint = point("endPoint");
  return gradient;
}

}  // namespace UTheme
