/*
 * Implements the error object, an immutable holder of a domain, a code and a user-info dictionary.
 * CFErrorCreate refuses a null domain, and the constructor takes its own copies, which the
 * destructor releases. Descriptions are not stored but worked out from the user info on request.
 */
#include <CoreFoundation/CFStringStd.h>

#include "CFPrivate.h"

using namespace cfprivate;

class CFError : public CFRuntimeBase {
public:
  CFError(CFStringRef domain, CFIndex code, CFDictionaryRef userInfo)
      : domain(CFStringCreateCopy(nullptr, domain)),
        code(code),
        userInfo(userInfo ? CFDictionaryCreateCopy(nullptr, userInfo)
                          : CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks)) {}
  ~CFError() override {
    if (domain) CFRelease(domain);
    CFRelease(userInfo);
  }
  CFTypeID GetTypeID() const override { return kCFErrorTypeID; }
  bool Equal(const CFRuntimeBase *other) const override {
    auto *that = static_cast<const CFError *>(other);
    return code == that->code && CFEqual(domain, that->domain) && CFEqual(userInfo, that->userInfo);
  }
  // Equal errors have equal codes, so the code alone is a valid hash; errors differing only in
  // domain or user info collide.
  CFHashCode Hash() const override { return static_cast<CFHashCode>(code); }
  CFStringRef CopyDescription() const override { return CFErrorCopyDescription(this); }

  CFStringRef domain;
  CFIndex code;
  CFDictionaryRef userInfo;
};

CFTypeID CFErrorGetTypeID(void) {
  return kCFErrorTypeID;
}

CFErrorRef CFErrorCreate(CFAllocatorRef, CFStringRef domain, CFIndex code, CFDictionaryRef userInfo) {
  if (!domain) return nullptr;
  return new CFError(domain, code, userInfo);
}

CFStringRef CFErrorGetDomain(CFErrorRef err) {
  return err ? err->domain : nullptr;
}

CFIndex CFErrorGetCode(CFErrorRef err) {
  return err ? err->code : 0;
}

CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err) {
  return err ? static_cast<CFDictionaryRef>(CFRetain(err->userInfo)) : nullptr;
}

CFStringRef CFErrorCopyDescription(CFErrorRef err) {
  if (!err) return nullptr;
  // The first key holding a string wins. The type is checked because user info can hold other
  // objects; a value that is not a string is passed over and the next key tried.
  for (CFStringRef key : {kCFErrorLocalizedDescriptionKey, kCFErrorDescriptionKey, kCFErrorDebugDescriptionKey}) {
    CFTypeRef value = CFDictionaryGetValue(err->userInfo, key);
    if (value && CFGetTypeID(value) == CFStringGetTypeID()) return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value));
  }
  // For code 2 in the POSIX domain the text ends "(NSPOSIXErrorDomain error 2.)".
  return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("The operation couldn't be completed. (%@ error %ld.)"),
                                  err->domain, static_cast<long>(err->code));
}
