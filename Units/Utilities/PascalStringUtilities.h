#pragma once

// The short-string toolkit: conversions between short strings and platform
// strings, and trimming, searching, slicing, component and parsing routines.
//
// Short strings hold UTF-8. The routines that look at single characters (case,
// white space, word characters, delimiters) work byte by byte and count
// positions in bytes from 1; the conversions to platform strings decode UTF-8,
// reading any byte that is not part of a valid UTF-8 sequence as Mac Roman.
// Results longer than 255 bytes are cut.

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFSet.h>
#include <CoreFoundation/CFString.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "ShortString.h"

// A character buffer longer than a short string, addressed by 32-bit positions:
// character i lies at byte offset i of the buffer.
using PascalExtendedString = std::string;
using PascalExtendedStringPtr = PascalExtendedString *;
using PascalExtendedStringHandle = PascalExtendedStringPtr *;

// Flags of the parsing routines.
using ParseOptions = uint32_t;
enum : ParseOptions {
  kIgnoreWhiteSpace = 1,
  kReturnPartialResults = 2,
  kStrictCharacterSet = 4,
  kAlphaCharacterSet = 8,
};

namespace PascalStringUtilities {

// Conversions.

// The interned constant platform string of the text (same text, same object);
// never release it.
CFStringRef CFSTR(const ShortString &s);
// The platform string as UTF-8; a string longer than 255 bytes is cut at the
// last character boundary within 255 bytes. NULL gives the empty string.
ShortString PCFSTR(CFStringRef str);
// Writes s as one line on standard output with carriage returns, line feeds,
// spaces and tabs made visible as "#13", "#10", "/s" and "/t".
void WriteLn_ASCII(const ShortString &s);

// Characters, case and sums.

void AppendStringCharacter(ShortString &s, char c);
// Keeps s at most limit (1 to 255) bytes long; with scroll, a full string first
// drops its oldest bytes to make room for c.
void AppendStringCharacterWithLimit(ShortString &s, int limit, bool scroll, char c);
void ShrinkString(ShortString &s, int n);
ShortString ReverseString(const ShortString &s);
ShortString CompactString(const ShortString &s);
ShortString LowerCaseString(const ShortString &s);
ShortString UpperCaseString(const ShortString &s);
int32_t CalculateStringValue(const ShortString &s);
ShortString GetTabIndent(const ShortString &s);

// Tests and comparisons.

bool StringStartsWith(const ShortString &s, const ShortString &prefix);
bool StringContainsCharacters(const ShortString &s);
bool StringIsWrapped(const ShortString &s, char first, char last);
bool StringIsNumber(const ShortString &s);
bool CompareStringAlphaOrder(const ShortString &a, const ShortString &b);
bool IsValidRange(CFRange range);

// Positions and searching.

int GetFirstCharacter(const ShortString &s);
int GetLastCharacter(const ShortString &s);
int FindStringCharacter(const ShortString &s, char c, int start);
// Where find occurs in s, as a range of byte offsets counted from 0; location
// kCFNotFound when it does not occur.
CFRange StringFind(const ShortString &s, const ShortString &find, CFStringCompareFlags options);
ShortString StringReplace(const ShortString &s, const ShortString &find, const ShortString &replacement,
                          CFStringCompareFlags options);
// (position of the first open, position of the last close) from start on; 0
// where that character does not occur.
CFRange GetStringDelimiterRange(const ShortString &s, int start, char open, char close);

// Slicing.

ShortString GetStringRange(const ShortString &s, int first, int last);
ShortString GetExtendedStringRange(std::string_view ext, int32_t first, int32_t last);
ShortString SliceString(const ShortString &s, int first, int last);
// Mode 1: the first count bytes; mode 0: the last count bytes; otherwise empty.
ShortString TruncateString(const ShortString &s, int count, int mode);
void TrimStringBounds(ShortString &s, int n);
ShortString GetRangeAtChar(const ShortString &s, char c, int start);
ShortString GetStringPrefix(const ShortString &s, char c);
ShortString GetStringSuffix(const ShortString &s, char c);
ShortString SliceStringPrefix(const ShortString &s, char c);
ShortString SliceStringSuffix(const ShortString &s, char c);
ShortString GetLeadingWord(const ShortString &s, int index);
ShortString GetTrailingWord(const ShortString &s, int index);

// Replacing, stripping and trimming.

ShortString ReplaceStringCharacter(const ShortString &s, char c, const ShortString &replacement);
// target overwritten by source from position on (positions below 1 count as 1);
// the result is as long as target.
ShortString WriteToString(const ShortString &target, const ShortString &source, int position);
ShortString TrimString(const ShortString &s, char c);
ShortString TrimWhiteSpace(const ShortString &s);
// Keeps the bytes whose one-character platform string the set (of platform
// strings) contains.
ShortString StripWordWithCharacterSet(const ShortString &s, CFSetRef set);
ShortString StripWordSymbolCharacters(const ShortString &s);
ShortString StripWordAlphaCharacters(const ShortString &s);

// Components. The arrays are new (owned by the caller), hold constant platform
// strings, and are NULL when there are fewer than two components.

CFMutableArrayRef ExplodeString(const ShortString &s, char delimiter);
int CountStringComponents(const ShortString &s, char delimiter);
ShortString GetStringAtIndex(CFArrayRef array, int index);
ShortString GetStringComponentAtIndex(const ShortString &s, char delimiter, int index);
void JoinStrings(ShortString &s, const ShortString &add, const ShortString63 &separator);
ShortString ImplodeString(CFArrayRef array, char delimiter, int first, int last);
void GetStringDelimiterPack(ShortString &s, char delimiter, int first, int last);
ShortString TrimStringComponents(const ShortString &s, int dropFirst, int dropLast, char delimiter);
CFMutableArrayRef ChunkString(const ShortString &s, int size);
void SliceResultsArray(CFMutableArrayRef &array, int first, int last);

// Parsing.

// The texts enclosed by nested pairs of open and close, outer ones first.
// Nesting deeper than 32 levels and closing characters without an opening one
// are ignored.
CFMutableArrayRef GetStringNestedDelimiter(const ShortString &s, int start, char open, char close);
// The texts that the "*" wildcards of the expression capture from the text.
CFMutableArrayRef GetStringExpression(const ShortString &expression, bool byCharacter, const ShortString &text,
                                      int start, ParseOptions options);
// (first position, position after the end) of the word's characters in the
// text; characterSet, when not NULL, is a set of one-character platform strings.
CFRange FindStringWord(const ShortString &text, const ShortString &word, CFSetRef characterSet,
                       ParseOptions options);
// Comparator of two CFRange blocks holding (first, last) position pairs.
CFComparisonResult SortNestedResultsToLinear(const void *a, const void *b, void *context);
// Array callbacks for elements that are blocks from std::malloc.
const void *CFRetainPointerCallback(CFAllocatorRef allocator, const void *value);
void CFReleasePointerCallback(CFAllocatorRef allocator, const void *value);

}  // namespace PascalStringUtilities

// The platform-string extension of the toolkit (NSString is the same object as
// CFString, so these take CFStrings).
namespace NSStringPascalUtilities {

// The string's UTF-8 bytes, cut at the last character boundary within 255 bytes.
ShortString pascalString(CFStringRef str);
// The constant platform string of the text (borrowed; constants live forever).
CFStringRef stringWithPascalString(const ShortString &s);
// A platform string of the text, owned by the caller.
CFStringRef initWithPascalString(const ShortString &s);
bool compareWithPascal(CFStringRef str, const ShortString &s);
// As a message to nil: false for NULL.
bool isEmpty(CFStringRef str);
// The low byte of the UTF-16 unit at index (from 0); 0 outside the string.
unsigned char charAtIndex(CFStringRef str, CFIndex index);

}  // namespace NSStringPascalUtilities
