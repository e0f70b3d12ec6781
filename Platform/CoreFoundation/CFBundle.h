// Bundles: a folder X.app/Contents with Info.plist, MacOS/ and Resources/.
// The main bundle is the one whose Contents/MacOS holds the running
// executable; an executable outside a bundle gets the bundle named by the
// environment variable VARNEL_MAIN_BUNDLE, else a bundle-less main bundle
// whose lookups answer NULL.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

class CFBundle;
typedef CFBundle *CFBundleRef;

// Info.plist keys (constant strings).
#define kCFBundleInfoDictionaryVersionKey CFSTR("CFBundleInfoDictionaryVersion")
#define kCFBundleExecutableKey CFSTR("CFBundleExecutable")
#define kCFBundleIdentifierKey CFSTR("CFBundleIdentifier")
#define kCFBundleVersionKey CFSTR("CFBundleVersion")
#define kCFBundleNameKey CFSTR("CFBundleName")
#define kCFBundleDevelopmentRegionKey CFSTR("CFBundleDevelopmentRegion")
#define kCFBundleLocalizationsKey CFSTR("CFBundleLocalizations")

CFTypeID CFBundleGetTypeID(void);
// Not owned by the caller; lives as long as the process.
CFBundleRef CFBundleGetMainBundle(void);
// A bundle at a folder URL (owned); NULL when the folder does not exist.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
CFURLRef CFBundleCopySharedSupportURL(CFBundleRef bundle);
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
// Looks in Resources/<subDirName>, then Resources/en.lproj/<subDirName>; the
// name may already carry the extension when resourceType is NULL or empty.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);
// The translation of key from Resources/en.lproj/<tableName or
// "Localizable">.strings; without one, value, or key when value is NULL or
// empty. Owned by the caller.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName);

// Reads a strings file ("key" = "value"; with comments and escapes, UTF-8 or
// UTF-16 with a byte-order mark) into a new dictionary; NULL when the text is
// malformed. Old-style property-list dictionaries are accepted as well.
CFDictionaryRef CFBundleCreateStringsTableFromData(CFDataRef data);

// Functions rather than macros, so that units can overload the names.
inline CFStringRef CFCopyLocalizedString(CFStringRef key, const void * /*comment*/) {
  return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
}
inline CFStringRef CFCopyLocalizedStringFromTable(CFStringRef key, CFStringRef table, const void * /*comment*/) {
  return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, table);
}
