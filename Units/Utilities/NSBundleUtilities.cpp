/*
 * Builds paths and URLs under a bundle's resource folder, with a null bundle or name giving
 * nullptr, and looks up localized text.
 */
#include "NSBundleUtilities.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

namespace NSBundleUtilities {

NSString *pathForResource(const NSBundle *bundle, const NSString *name) {
  NSString *resources = bundle ? bundle->resourcePath() : nullptr;
  return resources && name ? resources->stringByAppendingPathComponent(name) : nullptr;
}

NSURL *URLForResource(const NSBundle *bundle, const NSString *name) {
  NSString *path = pathForResource(bundle, name);
  return path ? NSURL::fileURLWithPath(path) : nullptr;
}

NSString *localizedString(const NSBundle *, const NSString *key) {
  NSBundle *main = NSBundle::mainBundle();
  // Without a main bundle the caller's own key object comes back, its const cast away.
  if (!main) return const_cast<NSString *>(key);
  return main->localizedStringForKeyValueTable(key, key, nullptr);
}

}
