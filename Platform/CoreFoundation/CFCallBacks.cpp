#include "CFPrivate.h"

#include <CoreFoundation/CFStringStd.h>

#include <cstdio>

namespace cfprivate {

const void *RetainTypeCallBack(CFAllocatorRef, const void *value) { return CFRetain(value); }

void ReleaseTypeCallBack(CFAllocatorRef, const void *value) { CFRelease(value); }

// A dictionary of string keys copies a string key, so that changing it later
// does not move the entry; a key of another type (a URL, a number) is
// immutable and is kept as it is.
const void *CopyStringCallBack(CFAllocatorRef, const void *value) {
  if (value && CFGetTypeID(value) != CFStringGetTypeID()) return CFRetain(value);
  return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value));
}

std::string DescribeValue(CFStringRef (*copyDescription)(const void *), const void *value) {
  if (copyDescription) {
    if (CFStringRef description = copyDescription(value)) {
      std::string text = CFStringToStdString(description);
      CFRelease(description);
      return text;
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "<%p>", value);
  return text;
}

}  // namespace cfprivate
