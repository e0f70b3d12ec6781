#pragma once

// The plain routines of the Cocoa unit: Fatal, localized strings with
// numbered placeholders, the two diagnostic outputs, builders of platform
// numbers, arrays and dictionaries from short lists of constants, bridges
// between file references and paths, and an autorelease-pool interface that
// creates no pools (the event loop's pools and the object framework's table
// do the draining).

#include <Carbon/Files.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSObjCRuntime.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "ShortString.h"

class NSArray;
class NSDictionary;
class NSNumber;
class NSObject;
class NSString;

namespace CocoaUtilities {

// One element of a list of constants: a type tag and a value. The tags that
// convert: 0 integer, 2 character, 4 short string, 6 zero-terminated string,
// 11 reference-counted string.
struct VarRec {
  enum : int32_t { kInteger = 0, kChar = 2, kShortString = 4, kPChar = 6, kAnsiString = 11 };

  VarRec(int32_t value) : tag(kInteger), integer(value) {}
  VarRec(char value) : tag(kChar), character(value) {}
  VarRec(const ShortString &value) : tag(kShortString), text(value.str()) {}
  VarRec(const char *value) : tag(kPChar), text(value ? value : "") {}
  VarRec(const std::string &value) : tag(kAnsiString), text(value) {}
  // A value of a tag that does not convert (for other kinds of constants).
  static VarRec OfTag(int32_t tag) {
    VarRec value(0);
    value.tag = tag;
    return value;
  }

  int32_t tag;
  int32_t integer = 0;
  char character = 0;
  std::string text;
};

// Ends the program through an exception (TObjectException) carrying the text.
[[noreturn]] void Fatal(const ShortString &message);
void Fatal(bool condition, const ShortString &message);

// The text, unchanged (a percent sign means nothing), as one log entry on
// standard error.
void NSLog(const ShortString &message);
// The object's description on standard error (nil is accepted).
void NSShow(const void *object);
// "location: L, length: N" on standard output.
void NSShow(NSRange range);

// Localized text of the key from the main bundle's default strings table (the
// key itself when missing); with arguments, every "^1" becomes the first
// argument, then "^2" the second, and so on; a nil argument leaves its
// placeholder.
NSString *NSLocalizedString(const NSString *key);
NSString *NSLocalizedString(const NSString *key, std::initializer_list<const NSString *> arguments);
NSString *NSLocalizedString(const ShortString &key, std::initializer_list<const NSString *> arguments);

// Autoreleased values.
NSNumber *NSNum(int32_t value);
NSNumber *NSNum(float value);
NSNumber *NSNum(double value);
NSNumber *NSNum(bool value);
NSNumber *NSNum(uint64_t value);
// nil (after the line "VarRecToNSObj: got undefined type of <tag>") for a tag
// that does not convert.
NSObject *VarRecToNSObj(const VarRec &value);
// Elements that convert to nil are left out.
NSArray *NSArr(std::initializer_list<VarRec> values);
// Key, value, key, value, ...; a trailing key is dropped, as is a pair whose
// key or value converts to nil.
NSDictionary *NSDict(std::initializer_list<VarRec> values);
NSRange NSRangeConstrain(NSRange range, uint64_t limit);

// File references and paths. Copy results are owned by the caller.
CFStringRef FSCopyPath(const FSRef &ref);
CFStringRef FSCopyName(const FSRef &ref);
// All zero for NULL, a path that cannot be made a reference or no item.
FSRef FSGetPathRef(CFStringRef path);
bool FSConformsToUTIdentifier(const FSRef &ref, CFStringRef typeIdentifier);

// Pools: none is ever created.
void OpenPool();
void OpenPool(NSAutoreleasePool *&pool);
void ClosePool(NSAutoreleasePool *pool);
void ClosePool();
bool IsPoolOpen();

}  // namespace CocoaUtilities
