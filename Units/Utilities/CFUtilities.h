#pragma once

// Small routines over Core Foundation: short-string conversions, localized
// strings with numbered placeholders, bundle resource paths, searching and
// line endings, byte copies, collection copies, ranges, limits and release.
//
// Ownership follows the platform's naming rule: routines with Create or Copy
// in their names answer objects or memory blocks that the caller owns; memory
// blocks come from std::malloc and are freed with std::free. Constant strings
// (CFSTR, CFNStr) live as long as the process; the other borrowed strings that
// these routines make are autoreleased into the calling thread's pool.

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFSet.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

#include <cstdint>
#include <initializer_list>

#include "PascalStringUtilities.h"

struct CFLimit {
  int64_t minimum;
  int64_t maximum;
};

struct CFLimitFloat {
  double minimum;
  double maximum;
};

namespace CFUtilities {

// Strings from and to short strings.

// The interned constant platform string of the text; never release it.
CFStringRef CFSTR(const ShortString &s);
inline CFStringRef CFStr(const ShortString &s) { return CFSTR(s); }
// CFSTR of the decimal text of n.
CFStringRef CFNStr(int32_t n);
inline CFStringRef CFNSTR(int32_t n) { return CFNStr(n); }
// The string as UTF-8, cut at the last character boundary within 255 bytes;
// NULL gives the empty string.
ShortString CFStringToPascal(CFStringRef str);
inline ShortString PCFStr(CFStringRef str) { return CFStringToPascal(str); }
inline ShortString PCFSTR(CFStringRef str) { return CFStringToPascal(str); }
// The string's characters (UTF-16 units) at positions range.location to
// range.length, both counted from 1 and clamped to the string, as UTF-8.
ShortString CFStringToPascalRange(CFStringRef str, CFRange range);
CFStringRef CFStringCreateWithPascalString(const ShortString &s);
CFStringRef CFStringCreateWithInteger(int64_t n);
// The number's text as "%@" formats it; NULL when it is not a number.
CFStringRef CFStringCreateFromNumber(CFNumberRef number);
// The number as a signed 32-bit integer; 0 when it is not one exactly.
int32_t CFNumberGetValue(CFNumberRef number);

// Localized strings and bundle paths.

// The main bundle's text for the key in its default table; the key itself when
// the bundle has none.
CFStringRef CFCopyLocalizedString(const ShortString &key);
// The same, with every "^i" (i from 1, in order) replaced by argument i; a NULL
// argument leaves its placeholder.
CFMutableStringRef CFCopyLocalizedString(const ShortString &key, std::initializer_list<CFStringRef> arguments);
// The main bundle's resource folder with the name appended (borrowed); NULL
// when there is no bundle.
CFStringRef CFBundleGetResourcePath(const ShortString &name);
CFStringRef CFBundleCopyResourcePath(const ShortString &name);
// The path with the component appended (borrowed).
CFStringRef CFStringAppendPathComponent(CFStringRef path, const ShortString &component);

// Searching, comparing and line endings.

bool CFStringFind(CFStringRef str, CFStringRef find);
bool CFStringFind(CFStringRef str, const ShortString &find);
bool CFStringFind(CFStringRef str, std::initializer_list<CFStringRef> strings);
CFIndex CFStringFindAndReplace(CFMutableStringRef str, CFStringRef find, CFStringRef replacement);
bool CFStringCompare(CFStringRef a, CFStringRef b);
bool CFURLCompareCFURLRefs(CFURLRef a, CFURLRef b);
CFComparisonResult CFArrayCompareAlphaOrder(const void *a, const void *b, void *context);
bool CFStringIsLineEnding(CFStringRef str);
UniChar CFStringGetLineEnding(CFStringRef str);
bool CFStringLineBreakOffset(CFStringRef str, CFIndex index);
CFIndex CFStringConstrainIndex(CFStringRef str, CFIndex &index);
CFRange CFStringGetRange(CFStringRef str);
CFRange CFDataGetRange(CFDataRef data);
void CFStringAppendLine(CFMutableStringRef str, CFStringRef line);
void CFStringWriteLn(CFMutableStringRef str, const ShortString &s);

// Memory copies of strings and data (blocks to be freed with std::free).

UniChar *CFStringCopyUnicodeString(CFStringRef str);
CFDataRef CFStringCopyData(CFStringRef str);
// A NUL-terminated copy in the encoding; NULL for a NULL or empty string or
// when a character has no representation in the encoding.
char *CFStringCopyCString(CFStringRef str, CFStringEncoding encoding);
// The same in UTF-8, the encoding of C strings on this system.
char *CFStringCopyCString(CFStringRef str);
// NULL when data is not a CFData or the range lies outside it.
UInt8 *CFDataCopyBytes(CFDataRef data, CFRange range);
UInt8 *CFDataCopyBytes(CFDataRef data);
// Copies all bytes into the caller's buffer; false when data is not a CFData.
bool CFDataGetBytes(CFDataRef data, void *buffer);
void CFDataAppendData(CFMutableDataRef data, CFDataRef appended);
CFDataRef CFDataCreateWithDataRange(CFAllocatorRef allocator, CFDataRef data, CFRange range);
// Copies the bytes of the CFData stored under the key (at most bufferSize)
// into the buffer; false when there is none.
bool CFDictionaryGetPointerValue(CFDictionaryRef dictionary, const void *key, void *buffer,
                                 CFIndex bufferSize = sizeof(void *));

// Collections (of Core Foundation objects).

void CFDictionaryCreateIndexedCopy(CFDictionaryRef dictionary, CFMutableArrayRef &keys, CFMutableArrayRef &values);
CFMutableArrayRef CFArrayCreateCopyFromSet(CFSetRef set);
CFMutableSetRef CFSetCreateCopyFromArray(CFArrayRef array);
void CFSetAddArray(CFMutableSetRef set, CFArrayRef array);

// Ranges, limits and release.

inline CFLimit CFLimitMake(int64_t minimum, int64_t maximum) { return CFLimit{minimum, maximum}; }
inline CFLimitFloat CFLimitFloatMake(double minimum, double maximum) { return CFLimitFloat{minimum, maximum}; }
inline bool CFLimitEmpty(CFLimit limit) { return limit.minimum == 0 && limit.maximum == 0; }
inline bool CFLimitFloatEmpty(CFLimitFloat limit) { return limit.minimum == 0 && limit.maximum == 0; }
// The range read as a first and a last position: true when either is positive
// and the last is not before the first.
bool CFRangeEmpty(CFRange range);
bool CFRangeValidBounds(CFRange range, CFIndex size);
CFRange CFRangeConstrain(CFRange &range, CFIndex size);
void CFRangeShow(CFRange range);

template <typename Ref>
void CFReleaseSafe(Ref &object) {
  if (object) {
    CFRelease(object);
    object = nullptr;
  }
}

// Stores newObject retained in place of the released old object. The new one
// is retained first, so storing the object already held keeps it alive.
template <typename Ref>
void CFRetainAndRelease(Ref &object, Ref newObject) {
  if (newObject) CFRetain(newObject);
  CFReleaseSafe(object);
  object = newObject;
}

}  // namespace CFUtilities
