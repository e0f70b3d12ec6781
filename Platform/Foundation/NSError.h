// NSError, toll-free bridged to CFError: a domain, a code and a user-info
// dictionary. Class methods answer autoreleased errors.
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFError.h>

class NSDictionary;
class NSString;

#define NSPOSIXErrorDomain NSString::fromCF(CFSTR("NSPOSIXErrorDomain"))
#define NSCocoaErrorDomain NSString::fromCF(CFSTR("NSCocoaErrorDomain"))
#define NSOSStatusErrorDomain NSString::fromCF(CFSTR("NSOSStatusErrorDomain"))
#define NSLocalizedDescriptionKey NSString::fromCF(CFSTR("NSLocalizedDescription"))
#define NSFilePathErrorKey NSString::fromCF(CFSTR("NSFilePath"))

// Codes of the Cocoa domain for files.
enum : NSInteger {
  NSFileNoSuchFileError = 4,
  NSFileReadUnknownError = 256,
  NSFileReadNoPermissionError = 257,
  NSFileReadNoSuchFileError = 260,
  NSFileWriteUnknownError = 512,
  NSFileWriteNoPermissionError = 513,
  NSFileWriteFileExistsError = 516,
  NSFileWriteOutOfSpaceError = 640,
};

class NSError : public NSObject {
  NS_BRIDGED_CLASS(NSError, CFErrorRef)

public:
  static bool isBridgedInstance(CFTypeRef cf);
  static NSError *errorWithDomainCodeUserInfo(const NSString *domain, NSInteger code, const NSDictionary *userInfo);
  // A POSIX-domain error for errno, with the path and the system's message.
  static NSError *errorWithPOSIXCodePath(int code, const NSString *path);
  // The same for a File Manager status, told by the errno it stands for.
  static NSError *errorWithOSStatusPath(OSStatus status, const NSString *path);

  NSString *domain() const;
  NSInteger code() const;
  NSDictionary *userInfo() const;  // autoreleased
  NSString *localizedDescription() const;  // autoreleased
};
