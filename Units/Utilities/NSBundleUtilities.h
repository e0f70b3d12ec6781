#pragma once

// Bundle resources by name: the category NSBundle(NSBundleUtilities).

class NSBundle;
class NSString;
class NSURL;

namespace NSBundleUtilities {

// The resource folder with the name appended (it may hold an extension and
// sub-folders); whether the file exists is not checked.
NSString *pathForResource(const NSBundle *bundle, const NSString *name);
NSURL *URLForResource(const NSBundle *bundle, const NSString *name);
// The main bundle's text for the key (the key itself when missing), whatever
// bundle is asked.
NSString *localizedString(const NSBundle *bundle, const NSString *key);

}
