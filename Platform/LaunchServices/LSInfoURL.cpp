// The URL forms of the item information calls.
#include <LaunchServices/LSInfo.h>

#include <cstring>

namespace {

// Turns a URL into a file reference. False covers a null URL, a path that does not fit the buffer
// and a path that names no item; the callers report each as fnfErr.
bool RefFromURL(CFURLRef url, FSRef *ref) {
  UInt8 path[4096];
  // The true argument resolves a relative URL against its base first.
  return url && CFURLGetFileSystemRepresentation(url, true, path, sizeof path) &&
         FSPathMakeRef(path, ref, nullptr) == noErr;
}

}

OSStatus LSCopyItemInfoForURL(CFURLRef inURL, LSRequestedInfo inWhichInfo, LSItemInfoRecord *outItemInfo) {
  FSRef ref;
  // Cleared before the URL is resolved, so a caller that gets fnfErr finds zero flags and NULL
  // strings, not leftovers.
  if (outItemInfo) std::memset(outItemInfo, 0, sizeof *outItemInfo);
  if (!RefFromURL(inURL, &ref)) return fnfErr;
  return LSCopyItemInfoForRef(&ref, inWhichInfo, outItemInfo);
}

OSStatus LSCopyDisplayNameForURL(CFURLRef inURL, CFStringRef *outDisplayName) {
  FSRef ref;
  if (outDisplayName) *outDisplayName = nullptr;
  if (!RefFromURL(inURL, &ref)) return fnfErr;
  return LSCopyDisplayNameForRef(&ref, outDisplayName);
}

OSStatus LSCopyKindStringForURL(CFURLRef inURL, CFStringRef *outKindString) {
  FSRef ref;
  if (outKindString) *outKindString = nullptr;
  if (!RefFromURL(inURL, &ref)) return fnfErr;
  return LSCopyKindStringForRef(&ref, outKindString);
}

OSStatus LSSetExtensionHiddenForURL(CFURLRef inURL, Boolean inHide) {
  FSRef ref;
  if (!RefFromURL(inURL, &ref)) return fnfErr;
  return LSSetExtensionHiddenForRef(&ref, inHide);
}
