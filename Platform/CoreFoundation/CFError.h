// Errors: a domain, a code and a user-info dictionary.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>

class CFError;
typedef const CFError *CFErrorRef;

// Domains and user-info keys (constant strings).
#define kCFErrorDomainPOSIX CFSTR("NSPOSIXErrorDomain")
#define kCFErrorDomainOSStatus CFSTR("NSOSStatusErrorDomain")
#define kCFErrorDomainCocoa CFSTR("NSCocoaErrorDomain")
#define kCFErrorLocalizedDescriptionKey CFSTR("NSLocalizedDescription")
#define kCFErrorDescriptionKey CFSTR("NSDescription")
#define kCFErrorDebugDescriptionKey CFSTR("NSDebugDescription")

// Codes of the property-list reader and writer (Cocoa domain).
enum {
  kCFPropertyListReadCorruptError = 3840,
  kCFPropertyListReadUnknownVersionError = 3841,
  kCFPropertyListReadStreamError = 3842,
  kCFPropertyListWriteStreamError = 3851
};

CFStringRef CFSTR(const char *cStr);

CFTypeID CFErrorGetTypeID(void);
CFErrorRef CFErrorCreate(CFAllocatorRef allocator, CFStringRef domain, CFIndex code, CFDictionaryRef userInfo);
CFStringRef CFErrorGetDomain(CFErrorRef err);
CFIndex CFErrorGetCode(CFErrorRef err);
// A copy of the user info (an empty dictionary when there is none).
CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err);
// The localized description from the user info, else the description, else a
// text made of the domain and the code.
CFStringRef CFErrorCopyDescription(CFErrorRef err);
