/*
 * Wraps a CFBundleRef, of which each NSBundle owns one reference, released in its destructor.
 * Lookups follow Core Foundation's naming rule: URLs from Copy calls are owned here and are either
 * consumed by PathOf or autoreleased, while results of Get calls are passed on without a retain
 * and belong to the bundle. Resource lookups by path and by URL share ResourceURL, so they find
 * the same files.
 */
#include <Foundation/NSBundle.h>

#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <mutex>

namespace {

// Answers an owned URL, which the caller must release or pass to PathOf. A null bundle or name
// finds nothing.
CFURLRef ResourceURL(CFBundleRef bundle, const NSString *name, const NSString *type, const NSString *subpath) {
  if (!bundle || !name) return nullptr;
  return CFBundleCopyResourceURL(bundle, name->cf(), type ? type->cf() : nullptr, subpath ? subpath->cf() : nullptr);
}

}

NSBundle *NSBundle::mainBundle() {
  // The main bundle can be replaced in tests: the wrapper follows it.
  static std::mutex lock;
  static NSBundle *main = nullptr;
  // Guards the shared wrapper, so that two threads cannot both find it outdated and replace it.
  std::lock_guard guard(lock);
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (!bundle) return nullptr;
  // A changed main bundle gets a new wrapper; the former one is not released, so pointers handed
  // out earlier stay usable.
  if (!main || main->bundle_ != bundle) {
    // CFBundleGetMainBundle gives no reference of its own, yet the destructor releases one.
    CFRetain(bundle);
    main = new NSBundle(bundle);  // lives as long as the process, like the original's
  }
  return main;
}

NSBundle *NSBundle::bundleWithPath(const NSString *path) {
  if (!path) return nullptr;
  NSURL *url = NSURL::fileURLWithPathIsDirectory(path, true);
  // CFBundleCreate returns an owned reference, so unlike in mainBundle no retain is needed before
  // the wrapper takes it.
  CFBundleRef bundle = url ? CFBundleCreate(nullptr, url->cf()) : nullptr;
  return bundle ? static_cast<NSBundle *>((new NSBundle(bundle))->autorelease()) : nullptr;
}

NSBundle::~NSBundle() {
  if (bundle_) CFRelease(bundle_);
}

// Consumes the URL, which lets callers pass a Copy result straight in. Never pass it a URL from a
// Get call: the release would not be balanced.
NSString *NSBundle::PathOf(CFURLRef url) const {
  if (!url) return nullptr;
  NSString *path = NSURL::fromCF(url)->path();
  CFRelease(url);
  return path;
}

NSString *NSBundle::bundlePath() const { return PathOf(CFBundleCopyBundleURL(bundle_)); }

NSURL *NSBundle::bundleURL() const {
  CFURLRef url = CFBundleCopyBundleURL(bundle_);
  return url ? NSURL::fromCF(url)->autorelease() : nullptr;
}

NSString *NSBundle::resourcePath() const { return PathOf(CFBundleCopyResourcesDirectoryURL(bundle_)); }

NSString *NSBundle::sharedSupportPath() const { return PathOf(CFBundleCopySharedSupportURL(bundle_)); }

// Composed from the bundle path alone; whether the directory exists is not checked. The same holds
// for builtInPlugInsPath.
NSString *NSBundle::privateFrameworksPath() const {
  NSString *path = bundlePath();
  return path ? path->stringByAppendingPathComponent(NSSTR("Contents/Frameworks")) : nullptr;
}

NSString *NSBundle::builtInPlugInsPath() const {
  NSString *path = bundlePath();
  return path ? path->stringByAppendingPathComponent(NSSTR("Contents/PlugIns")) : nullptr;
}

NSString *NSBundle::executablePath() const { return PathOf(CFBundleCopyExecutableURL(bundle_)); }

// The string is the bundle's own; a caller that needs it longer than the bundle must retain it.
NSString *NSBundle::bundleIdentifier() const {
  CFStringRef identifier = CFBundleGetIdentifier(bundle_);
  return identifier ? NSString::fromCF(identifier) : nullptr;
}

NSDictionary *NSBundle::infoDictionary() const {
  CFDictionaryRef info = CFBundleGetInfoDictionary(bundle_);
  return info ? NSDictionary::fromCF(info) : nullptr;
}

NSObject *NSBundle::objectForInfoDictionaryKey(const NSString *key) const {
  if (!key) return nullptr;
  CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle_, key->cf());
  return value ? NSBridgeObject(value) : nullptr;
}

NSString *NSBundle::pathForResourceOfType(const NSString *name, const NSString *type) const {
  return PathOf(ResourceURL(bundle_, name, type, nullptr));
}

NSString *NSBundle::pathForResourceOfTypeInDirectory(const NSString *name, const NSString *type,
                                                     const NSString *subpath) const {
  return PathOf(ResourceURL(bundle_, name, type, subpath));
}

NSURL *NSBundle::URLForResourceWithExtension(const NSString *name, const NSString *extension) const {
  return URLForResourceWithExtensionSubdirectory(name, extension, nullptr);
}

NSURL *NSBundle::URLForResourceWithExtensionSubdirectory(const NSString *name, const NSString *extension,
                                                         const NSString *subpath) const {
  CFURLRef url = ResourceURL(bundle_, name, extension, subpath);
  return url ? NSURL::fromCF(url)->autorelease() : nullptr;
}

// A null key answers value itself, which may be null. With a key, the key is the last resort when
// the lookup returns no string at all.
NSString *NSBundle::localizedStringForKeyValueTable(const NSString *key, const NSString *value,
                                                    const NSString *table) const {
  if (!key) return value ? const_cast<NSString *>(value) : nullptr;
  CFStringRef text =
      CFBundleCopyLocalizedString(bundle_, key->cf(), value ? value->cf() : nullptr, table ? table->cf() : nullptr);
  return text ? NSString::fromCF(text)->autorelease() : const_cast<NSString *>(key);
}
