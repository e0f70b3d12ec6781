#include "CFPrivate.h"

#include <CoreFoundation/CFStringStd.h>

#include <cstdio>

namespace cfprivate {

const void *RetainTypeCallBack(CFAllocatorRef, const void *value) { return CFRetain(value); }

void ReleaseTypeCallBack(CFAllocatorRef, const void *value) { CFRelease(value); }

const void *CopyStringCallBack(CFAllocatorRef, const void *value) {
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
