/*
 * Builds NSError objects and reads them back through calls onto CFError. Each factory autoreleases
 * the reference its Create call gave, so the caller owns nothing. A File Manager status is first
 * turned into an errno and then takes the same road as a POSIX code.
 */
#include <Foundation/NSError.h>

#include <Carbon/Private/FileTable.h>

#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <CoreFoundation/CFStringStd.h>

#include <cstring>

bool NSError::isBridgedInstance(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFErrorGetTypeID(); }

NSError *NSError::errorWithDomainCodeUserInfo(const NSString *domain, NSInteger code, const NSDictionary *userInfo) {
  CFErrorRef error = CFErrorCreate(nullptr, domain ? domain->cf() : nullptr, code, userInfo ? userInfo->cf() : nullptr);
  return error ? fromCF(error)->autorelease() : nullptr;
}

NSError *NSError::errorWithPOSIXCodePath(int code, const NSString *path) {
  CFMutableDictionaryRef info =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef message = CFStringCreateWithStdString(std::strerror(code));
  // The dictionary's value callbacks retain the message, so the local reference is dropped right
  // after this.
  CFDictionarySetValue(info, kCFErrorLocalizedDescriptionKey, message);
  CFRelease(message);
  if (path) CFDictionarySetValue(info, CFSTR("NSFilePath"), path->cf());
  CFErrorRef error = CFErrorCreate(nullptr, kCFErrorDomainPOSIX, code, info);
  CFRelease(info);
  return error ? fromCF(error)->autorelease() : nullptr;
}

// A Get call hands over no reference, hence no autorelease here, unlike the two accessors below
// that use Copy calls.
NSString *NSError::domain() const { return NSString::fromCF(CFErrorGetDomain(cf())); }

NSInteger NSError::code() const { return CFErrorGetCode(cf()); }

NSDictionary *NSError::userInfo() const { return NSDictionary::fromCF(CFErrorCopyUserInfo(cf()))->autorelease(); }

// The status is narrowed to the 16 bits of an OSErr before it is mapped.
NSError *NSError::errorWithOSStatusPath(OSStatus status, const NSString *path) {
  return errorWithPOSIXCodePath(carbon::OSErrToErrno(OSErr(status)), path);
}

NSString *NSError::localizedDescription() const {
  return NSString::fromCF(CFErrorCopyDescription(cf()))->autorelease();
}
