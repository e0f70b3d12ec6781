// NSString and NSMutableString, toll-free bridged to CFString: an NSString *
// is a CFStringRef. Class methods answer autoreleased strings (nullptr where
// the original answers nil); copy and mutableCopy answer owned ones.
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFString.h>

#include <string>

class NSArray;
class NSData;
class NSMutableString;

typedef NSUInteger NSStringEncoding;
enum : NSStringEncoding {
  NSASCIIStringEncoding = 1,
  NSUTF8StringEncoding = 4,
  NSISOLatin1StringEncoding = 5,
  NSUnicodeStringEncoding = 10,
  NSUTF16StringEncoding = 10,
  NSWindowsCP1252StringEncoding = 12,
  NSMacOSRomanStringEncoding = 30,
  NSUTF16BigEndianStringEncoding = 0x90000100,
  NSUTF16LittleEndianStringEncoding = 0x94000100,
  NSUTF32StringEncoding = 0x8c000100,
};

typedef NSUInteger NSStringCompareOptions;
enum : NSStringCompareOptions {
  NSCaseInsensitiveSearch = 1,
  NSLiteralSearch = 2,
  NSBackwardsSearch = 4,
  NSAnchoredSearch = 8,
  NSNumericSearch = 64,
  NSDiacriticInsensitiveSearch = 128,
  NSWidthInsensitiveSearch = 256,
  NSForcedOrderingSearch = 512,
};

// The Core Foundation encoding of a Foundation encoding.
CFStringEncoding NSStringEncodingToCF(NSStringEncoding encoding);

class NSString : public NSObject {
  NS_BRIDGED_CLASS(NSString, CFStringRef)

public:
  static bool isBridgedInstance(CFTypeRef cf);

  // Creating.
  static NSString *string();
  // nullptr for NULL or bytes that are not UTF-8.
  static NSString *stringWithUTF8String(const char *bytes);
  static NSString *stringWithCStringEncoding(const char *bytes, NSStringEncoding encoding);
  static NSString *stringWithCharactersLength(const UniChar *characters, NSUInteger length);
  static NSString *stringWithString(const NSString *other);
  // printf conversions plus %@ (the description of any object).
  static NSString *stringWithFormat(const char *format, ...);
  static NSString *stringWithFormat(const NSString *format, ...);
  static NSString *stringWithFormatArguments(const char *format, va_list arguments);
  // The autoreleased forms of initWithBytes:length:encoding: and initWithData:encoding:.
  static NSString *stringWithBytesLengthEncoding(const void *bytes, NSUInteger length, NSStringEncoding encoding);
  static NSString *stringWithDataEncoding(const NSData *data, NSStringEncoding encoding);
  // nullptr when the file cannot be read or is not in the encoding.
  static NSString *stringWithContentsOfFileEncoding(const NSString *path, NSStringEncoding encoding);
  // UTF-8, else Mac Roman.
  static NSString *stringWithContentsOfFile(const NSString *path);
  static NSString *pathWithComponents(const NSArray *components);

  NSString *copy() const;
  NSMutableString *mutableCopy() const;

  // Characters (UTF-16 units).
  NSUInteger length() const;
  UniChar characterAtIndex(NSUInteger index) const;
  void getCharactersRange(UniChar *buffer, NSRange range) const;

  // Bytes. The buffers are autoreleased: they live as long as an object
  // autoreleased now would.
  const char *UTF8String() const;
  // nullptr when a character has no representation in the encoding.
  const char *cStringUsingEncoding(NSStringEncoding encoding) const;
  NSData *dataUsingEncoding(NSStringEncoding encoding) const;
  NSData *dataUsingEncodingAllowLossyConversion(NSStringEncoding encoding, bool lossy) const;
  NSUInteger lengthOfBytesUsingEncoding(NSStringEncoding encoding) const;
  // Writes to a temporary file beside the path and renames it over the path,
  // atomically or not, as NSData's write does (a link is replaced).
  bool writeToFileAtomicallyEncoding(const NSString *path, bool atomically, NSStringEncoding encoding) const;

  // Comparing and searching.
  bool isEqualToString(const NSString *other) const;
  NSComparisonResult compare(const NSString *other) const;
  NSComparisonResult compareOptions(const NSString *other, NSStringCompareOptions options) const;
  NSComparisonResult compareOptionsRange(const NSString *other, NSStringCompareOptions options, NSRange range) const;
  NSComparisonResult caseInsensitiveCompare(const NSString *other) const;
  NSComparisonResult localizedCompare(const NSString *other) const;
  NSComparisonResult localizedCaseInsensitiveCompare(const NSString *other) const;
  // As file browsers sort names: case-insensitive, digits by numeric value.
  NSComparisonResult localizedStandardCompare(const NSString *other) const;
  bool hasPrefix(const NSString *prefix) const;
  bool hasSuffix(const NSString *suffix) const;
  // {NSNotFound, 0} when not found.
  NSRange rangeOfString(const NSString *other) const;
  NSRange rangeOfStringOptions(const NSString *other, NSStringCompareOptions options) const;
  NSRange rangeOfStringOptionsRange(const NSString *other, NSStringCompareOptions options, NSRange range) const;
  bool containsString(const NSString *other) const;

  // Deriving.
  NSString *substringFromIndex(NSUInteger from) const;
  NSString *substringToIndex(NSUInteger to) const;
  NSString *substringWithRange(NSRange range) const;
  NSString *stringByAppendingString(const NSString *other) const;
  NSString *stringByAppendingFormat(const char *format, ...) const;
  NSString *stringByReplacingOccurrencesOfStringWithString(const NSString *target, const NSString *replacement) const;
  NSString *stringByReplacingOccurrencesOfStringWithStringOptionsRange(const NSString *target,
                                                                        const NSString *replacement,
                                                                        NSStringCompareOptions options,
                                                                        NSRange range) const;
  NSString *stringByReplacingCharactersInRangeWithString(NSRange range, const NSString *replacement) const;
  // White space and line ends removed at both ends.
  NSString *stringByTrimmingWhitespaceAndNewlines() const;
  NSArray *componentsSeparatedByString(const NSString *separator) const;
  NSString *lowercaseString() const;
  NSString *uppercaseString() const;
  NSString *capitalizedString() const;

  // Paths ("/" separated; a trailing "/" is dropped except from "/").
  NSString *lastPathComponent() const;
  // The text after the last "." of the last component; "" when the component
  // has none, begins with its only "." (".profile") or ends with ".".
  NSString *pathExtension() const;
  NSString *stringByAppendingPathComponent(const NSString *component) const;
  NSString *stringByDeletingLastPathComponent() const;
  NSString *stringByDeletingPathExtension() const;
  NSString *stringByAppendingPathExtension(const NSString *extension) const;
  // Tilde expanded, "//" and "/./" collapsed, ".." resolved in absolute paths,
  // trailing "/" removed.
  NSString *stringByStandardizingPath() const;
  NSString *stringByExpandingTildeInPath() const;
  NSString *stringByAbbreviatingWithTildeInPath() const;
  NSArray *pathComponents() const;
  bool isAbsolutePath() const;
  // The path as the file system takes it (UTF-8), autoreleased.
  const char *fileSystemRepresentation() const;

  // Numbers at the start of the text (after white space); 0 when none.
  int intValue() const;
  NSInteger integerValue() const;
  long long longLongValue() const;
  double doubleValue() const;
  float floatValue() const;
  // True for text beginning with Y, y, T, t or a digit 1-9 (after white
  // space, a sign and zeros).
  bool boolValue() const;
};

class NSMutableString : public NSString {
  NS_BRIDGED_CLASS(NSMutableString, CFMutableStringRef)

public:
  static NSMutableString *string();
  static NSMutableString *stringWithCapacity(NSUInteger capacity);
  static NSMutableString *stringWithString(const NSString *other);
  static NSMutableString *stringWithUTF8String(const char *bytes);
  static NSMutableString *stringWithFormat(const char *format, ...);

  void appendString(const NSString *other);
  void appendFormat(const char *format, ...);
  void setString(const NSString *other);
  void insertStringAtIndex(const NSString *other, NSUInteger index);
  void deleteCharactersInRange(NSRange range);
  void replaceCharactersInRangeWithString(NSRange range, const NSString *replacement);
  NSUInteger replaceOccurrencesOfStringWithStringOptionsRange(const NSString *target, const NSString *replacement,
                                                              NSStringCompareOptions options, NSRange range);
};

// A constant string, interned and never freed: the counterpart of @"...".
inline NSString *NSSTR(const char *text) { return NSString::fromCF(CFSTR(text)); }

// Text of the program's own between standard strings and NSString, for the
// strings that are not constants (a constant is NSSTR): an autoreleased string
// of the UTF-8 text as stringWithUTF8String makes it (nullptr where that
// answers nil: text that is no UTF-8), and the UTF-8 text of a string as
// UTF8String gives it ("" for nil).
NSString *NSStringFromStdString(const std::string &text);
std::string NSStringToStdString(const NSString *string);
