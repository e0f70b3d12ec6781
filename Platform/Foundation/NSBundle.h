// NSBundle over CFBundle: the bundle layout (Contents/Info.plist, MacOS,
// Resources with en.lproj strings tables, SharedSupport), the main bundle
// found from the running executable (replaceable in tests).
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFBundle.h>

class NSDictionary;
class NSString;
class NSURL;

class NSBundle : public NSObject {
public:
  // Not owned; nullptr when the program runs outside a bundle.
  static NSBundle *mainBundle();
  // Autoreleased; nullptr when no bundle is at the path.
  static NSBundle *bundleWithPath(const NSString *path);

  NSString *bundlePath() const;
  NSURL *bundleURL() const;
  NSString *resourcePath() const;
  NSString *sharedSupportPath() const;
  NSString *privateFrameworksPath() const;
  NSString *builtInPlugInsPath() const;
  NSString *executablePath() const;
  NSString *bundleIdentifier() const;
  NSDictionary *infoDictionary() const;
  NSObject *objectForInfoDictionaryKey(const NSString *key) const;

  // nullptr when the resource is missing; type may be nullptr or empty when
  // the name carries the extension.
  NSString *pathForResourceOfType(const NSString *name, const NSString *type) const;
  NSString *pathForResourceOfTypeInDirectory(const NSString *name, const NSString *type,
                                             const NSString *subpath) const;
  NSURL *URLForResourceWithExtension(const NSString *name, const NSString *extension) const;
  NSURL *URLForResourceWithExtensionSubdirectory(const NSString *name, const NSString *extension,
                                                 const NSString *subpath) const;
  // The translation from the table ("Localizable" for nullptr); value, or
  // the key when value is nullptr or empty, when there is none.
  NSString *localizedStringForKeyValueTable(const NSString *key, const NSString *value, const NSString *table) const;

  CFBundleRef cfBundle() const { return bundle_; }

protected:
  ~NSBundle() override;

private:
  explicit NSBundle(CFBundleRef bundle) : bundle_(bundle) {}
  NSString *PathOf(CFURLRef url) const;

  CFBundleRef bundle_;
};

// The main bundle's translation of key in the default table.
#define NSLocalizedString(key, comment) \
  NSBundle::mainBundle()->localizedStringForKeyValueTable((key), NSString::fromCF(CFSTR("")), nullptr)
