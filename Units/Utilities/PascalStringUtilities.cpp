/*
 * Works on short strings: byte strings of at most 255 bytes whose positions count from 1, with
 * conversions to and from CFString. Bytes that are not valid UTF-8 are read as Mac Roman on the
 * way out, and text coming back is written as UTF-8. Slicing goes largely through Range, which
 * clamps positions, so out-of-range requests give shorter or empty text. Splitting and parsing
 * functions return arrays that the caller releases, or nullptr when there are too few elements.
 * Several functions use a CFRange as a pair of positions, first and last, and not as location and
 * length.
 */
#include "PascalStringUtilities.h"

#include <Foundation/Diagnostics.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool IsWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool IsWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// --- UTF-8 with a Mac Roman fallback -------------------------------------

// The code point of the UTF-8 sequence at offset i and its length in bytes;
// length 0 when the byte there does not begin a valid sequence.
struct Utf8Sequence {
  int length;
  char32_t codePoint;
};

// The offset must lie inside the text. For the bytes C3 A9 the lead gives 3 and the next byte adds
// 0x29, so the result is 3 * 64 + 41 = 0xE9 with length 2.
Utf8Sequence DecodeUtf8At(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {1, lead};
  int length;
  char32_t cp;
  // C0 and C1 are left out because they could only begin overlong forms; leads above F4 would go
  // past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return {0, 0};
  }
  // Checked before the loop reads on, so a sequence cut off at the end of the text is invalid and
  // does not cause a read past it.
  if (i + length > text.size()) return {0, 0};
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return {0, 0};
  if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return {0, 0};
  return {length, cp};
}

// The characters of the bytes 0x80 to 0xFF in Mac Roman, read once from the
// platform's converter so that the mapping lives in one place.
const std::array<UniChar, 128> &MacRomanHighHalf() {
  static const std::array<UniChar, 128> table = [] {
    std::array<UniChar, 128> t{};
    for (int i = 0; i < 128; ++i) {
      const UInt8 b = static_cast<UInt8>(0x80 + i);
      CFStringRef one = CFStringCreateWithBytes(nullptr, &b, 1, kCFStringEncodingMacRoman, false);
      t[i] = one && CFStringGetLength(one) == 1 ? CFStringGetCharacterAtIndex(one, 0) : 0xFFFD;
      if (one) CFRelease(one);
    }
    return t;
  }();
  return table;
}

// Does not check for surrogates; Utf8OfRange replaces unpaired ones before it calls this.
void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Lets CFSTR use the original bytes directly when they are valid, so that the Mac Roman conversion
// and its extra string are needed only for other text.
bool IsValidUtf8(std::string_view text) {
  // Names and keys are nearly always ASCII: skip such bytes without decoding.
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
  for (size_t i = ascii; i < text.size();) {
    const int n = DecodeUtf8At(text, i).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The text as valid UTF-8: valid sequences are kept, every other byte is read
// as Mac Roman.
std::string ToValidUtf8(std::string_view text) {
  std::string out;
  // Only an estimate: a Mac Roman byte can need three bytes in UTF-8, and the string grows if it
  // must.
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size();) {
    const Utf8Sequence seq = DecodeUtf8At(text, i);
    if (seq.length > 0) {
      out.append(text.substr(i, seq.length));
      i += seq.length;
    } else {
      // Bytes below 0x80 decode as themselves, so a byte that arrives here is at least 0x80 and
      // the index lies in 0 to 127. The byte 8E, for example, becomes U+00E9 and is written as C3
      // A9.
      AppendUtf8(out, MacRomanHighHalf()[static_cast<unsigned char>(text[i]) - 0x80]);
      ++i;
    }
  }
  return out;
}

// The byte offset in text at which the UTF-16 unit with the given index begins
// once the text is decoded as above (the text's length past its end).
CFIndex ByteOffsetOfUnit(std::string_view text, CFIndex unit) {
  CFIndex units = 0;
  size_t i = 0;
  while (i < text.size() && units < unit) {
    const Utf8Sequence seq = DecodeUtf8At(text, i);
    // A failed decode reports code point 0 and therefore counts as one unit, which agrees with the
    // table, where each Mac Roman character is a single unit.
    units += seq.codePoint > 0xFFFF ? 2 : 1;
    // An invalid byte moves ahead by one, just as in ToValidUtf8. The two loops must keep the same
    // steps, or offsets would no longer match the converted text.
    i += seq.length > 0 ? seq.length : 1;
  }
  return static_cast<CFIndex>(i);
}

// The UTF-8 text of the string's UTF-16 units in the range; an unpaired
// surrogate becomes U+FFFD.
std::string Utf8OfRange(CFStringRef str, CFRange range) {
  std::vector<UniChar> units(range.length);
  if (range.length > 0) CFStringGetCharacters(str, range, units.data());
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Joins the pair: D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The extra
      // increment passes over the second half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// --- Short-string helpers -------------------------------------------------

// The bytes at positions first to last, clamped to the string.
ShortString Range(const ShortString &s, int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, s.length());
  if (last < first) return ShortString();
  return ShortString(s.view().substr(first - 1, last - first + 1));
}

// The standard callbacks make the array retain its elements and release them when it goes away.
CFMutableArrayRef NewStringArray() { return CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks); }

// The array when it holds at least `minimum` elements; otherwise releases it.
CFMutableArrayRef KeepIfAtLeast(CFMutableArrayRef array, CFIndex minimum) {
  if (CFArrayGetCount(array) >= minimum) return array;
  CFRelease(array);
  return nullptr;
}

}  // namespace

namespace PascalStringUtilities {

// --- Conversions ----------------------------------------------------------

CFStringRef CFSTR(const ShortString &s) {
  // Explicit lengths: a full 255-byte string has no room for a terminator.
  if (IsValidUtf8(s.view())) return CFStringMakeConstantString(s.data(), s.length());
  // Reached for text with at least one byte outside valid UTF-8. Sequences that are valid stay as
  // they are, so mixed text keeps its good parts.
  const std::string text = ToValidUtf8(s.view());
  return CFStringMakeConstantString(text.data(), static_cast<CFIndex>(text.size()));
}

// A null string becomes the empty short string. Limiting the units first avoids converting a long
// text of which at most 255 bytes can be kept.
ShortString PCFSTR(CFStringRef str) {
  if (!str) return ShortString();
  // 255 bytes never hold more than 255 units, and one more unit completes a
  // surrogate pair that starts at the last of them.
  const CFIndex units = std::min<CFIndex>(CFStringGetLength(str), ShortString::kCapacity + 1);
  return ShortString(Utf8OfRange(str, CFRangeMake(0, units)));
}

// Makes white space visible in the diagnostic output: carriage return and line feed appear as
// their codes, space as "/s" and tab as "/t", so "a b" is written as "a/sb".
void WriteLn_ASCII(const ShortString &s) {
  std::string line;
  for (char c : s.view()) {
    switch (c) {
      case '\r': line += "#13"; break;
      case '\n': line += "#10"; break;
      case ' ': line += "/s"; break;
      case '\t': line += "/t"; break;
      default: line += c;
    }
  }
  diagnostics::Output(line);
}

// --- Characters, case and sums --------------------------------------------

void AppendStringCharacter(ShortString &s, char c) { s.append(c); }

// With scroll, a full string loses bytes at its start to make room: "abcd" with limit 4 and 'e'
// becomes "bcde". Without scroll the new character is dropped.
void AppendStringCharacterWithLimit(ShortString &s, int limit, bool scroll, char c) {
  // At least 1, so that limit - 1 below is not negative, and at most what a short string can hold.
  limit = std::clamp(limit, 1, ShortString::kCapacity);
  if (scroll && s.length() >= limit) s = TruncateString(s, limit - 1, 0);
  if (s.length() < limit) s.append(c);
}

// The amount is clamped, so a negative n removes nothing and one that is too large empties the
// string.
void ShrinkString(ShortString &s, int n) { s.truncate(s.length() - std::clamp(n, 0, s.length())); }

ShortString ReverseString(const ShortString &s) {
  std::string r(s.view());
  std::reverse(r.begin(), r.end());
  return ShortString(r);
}

// Removes white space everywhere, not just at the ends: " a b " becomes "ab".
ShortString CompactString(const ShortString &s) {
  ShortString out;
  for (char c : s.view())
    if (!IsWhiteSpace(c)) out.append(c);
  return out;
}

// Only the letters A to Z change. Bytes from 0x80 up are left alone, so UTF-8 sequences survive
// and the length stays the same.
ShortString LowerCaseString(const ShortString &s) {
  ShortString out = s;
  for (int i = 1; i <= out.length(); ++i)
    if (out.at(i) >= 'A' && out.at(i) <= 'Z') out.setAt(i, static_cast<char>(out.at(i) + ('a' - 'A')));
  return out;
}

ShortString UpperCaseString(const ShortString &s) {
  ShortString out = s;
  for (int i = 1; i <= out.length(); ++i)
    if (out.at(i) >= 'a' && out.at(i) <= 'z') out.setAt(i, static_cast<char>(out.at(i) - ('a' - 'A')));
  return out;
}

// Bytes are added as unsigned values, so characters from 0x80 up do not lower the sum. "AB" gives
// 65 + 66 = 131, and the largest sum, 255 * 255 = 65025, fits easily.
int32_t CalculateStringValue(const ShortString &s) {
  int32_t sum = 0;
  for (char c : s.view()) sum += static_cast<unsigned char>(c);
  return sum;
}

ShortString GetTabIndent(const ShortString &s) {
  ShortString out;
  for (char c : s.view())
    if (c == '\t') out.append('\t');
  return out;
}

// --- Tests and comparisons --------------------------------------------------

bool StringStartsWith(const ShortString &s, const ShortString &prefix) { return s.view().starts_with(prefix.view()); }

bool StringContainsCharacters(const ShortString &s) {
  return std::any_of(s.view().begin(), s.view().end(), [](char c) { return !IsWhiteSpace(c); });
}

bool StringIsWrapped(const ShortString &s, char first, char last) {
  return !s.empty() && s.at(1) == first && s.at(s.length()) == last;
}

bool StringIsNumber(const ShortString &s) {
  return std::all_of(s.view().begin(), s.view().end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; });
}

// Compares without regard to ASCII case and decides at the first differing byte. The bytes are
// compared as unsigned, which places characters from 0x80 up after the ASCII letters.
bool CompareStringAlphaOrder(const ShortString &a, const ShortString &b) {
  const ShortString la = LowerCaseString(a), lb = LowerCaseString(b);
  const int n = std::min(la.length(), lb.length());
  for (int i = 1; i <= n; ++i) {
    const auto ca = static_cast<unsigned char>(la.at(i)), cb = static_cast<unsigned char>(lb.at(i));
    if (ca != cb) return ca < cb;
  }
  return false;
}

// Reads the range as two positions, the second of which must lie beyond the first. The (0, 0) that
// FindStringWord returns for no match fails this test.
bool IsValidRange(CFRange range) { return range.location < range.length && range.location != kCFNotFound; }

// --- Positions and searching ----------------------------------------------

int GetFirstCharacter(const ShortString &s) {
  for (int i = 1; i <= s.length(); ++i)
    if (!IsWhiteSpace(s.at(i))) return i - 1;
  // The result is the number of white-space bytes in front, while GetLastCharacter returns a
  // position counted from 1. For "  ab " they give 2 and 4, so the text runs from position 2 + 1
  // to 4. Blank text gives 0 from both.
  return 0;
}

int GetLastCharacter(const ShortString &s) {
  for (int i = s.length(); i >= 1; --i)
    if (!IsWhiteSpace(s.at(i))) return i;
  return 0;
}

// Positions count from 1, which leaves 0 free to mean that the character was not found. A start
// below 1 is taken as 1.
int FindStringCharacter(const ShortString &s, char c, int start) {
  for (int i = std::max(start, 1); i <= s.length(); ++i)
    if (s.at(i) == c) return i;
  return 0;
}

// Returns a byte offset counted from 0 and a byte length, unlike the functions here that return
// positions from 1.
CFRange StringFind(const ShortString &s, const ShortString &find, CFStringCompareFlags options) {
  const CFRange found = ::CFStringFind(CFSTR(s), CFSTR(find), options);
  if (found.location == kCFNotFound) return CFRangeMake(kCFNotFound, 0);
  // The platform counts UTF-16 units; short strings count bytes.
  const CFIndex first = ByteOffsetOfUnit(s.view(), found.location);
  // Start and end are converted separately and then subtracted, since characters differ in byte
  // length. Finding "a" behind a two-byte character gives unit 1 and unit 2, which become bytes 2
  // and 3, so the range is (2, 1).
  const CFIndex end = ByteOffsetOfUnit(s.view(), found.location + found.length);
  return CFRangeMake(first, end - first);
}

ShortString StringReplace(const ShortString &s, const ShortString &find, const ShortString &replacement,
                          CFStringCompareFlags options) {
  if (find.empty()) return s;
  CFMutableStringRef text = CFStringCreateMutableCopy(nullptr, 0, CFSTR(s));
  const CFIndex count = ::CFStringFindAndReplace(text, CFSTR(find), CFSTR(replacement),
                                                 CFRangeMake(0, CFStringGetLength(text)), options);
  // Without a replacement the original is returned, so its bytes are not rewritten by a trip
  // through CFString.
  const ShortString result = count > 0 ? PCFSTR(text) : s;
  CFRelease(text);
  return result;
}

// Returns the position of the first opening and the position of the last closing character, with 0
// for one that is missing. For "a(b)c(d)" this is (2, 8); nesting is not considered, which is what
// GetStringNestedDelimiter is for.
CFRange GetStringDelimiterRange(const ShortString &s, int start, char open, char close) {
  CFRange result = CFRangeMake(0, 0);
  for (int i = std::max(start, 1); i <= s.length(); ++i) {
    if (s.at(i) == open && result.location == 0) result.location = i;
    if (s.at(i) == close) result.length = i;
  }
  return result;
}

// --- Slicing --------------------------------------------------------------

ShortString GetStringRange(const ShortString &s, int first, int last) { return Range(s, first, last); }

// Offsets count from 0 here, and both ends are included. The arithmetic is done in 64 bits, so an
// empty text gives an end of -1 and thus the empty string instead of wrapping around.
ShortString GetExtendedStringRange(std::string_view ext, int32_t first, int32_t last) {
  const int64_t from = std::max<int64_t>(first, 0);
  const int64_t to = std::min<int64_t>(last, static_cast<int64_t>(ext.size()) - 1);
  if (to < from) return ShortString();
  return ShortString(ext.substr(from, to - from + 1));
}

// Removes the given positions and joins the rest: "hello" without 2 to 4 is "ho". A range that
// covers nothing returns the string unchanged.
ShortString SliceString(const ShortString &s, int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, s.length());
  if (last < first) return s;
  return Range(s, 1, first - 1) + Range(s, last + 1, s.length());
}

// Mode 1 keeps the first count bytes and mode 0 the last: "hello" with 2 gives "he" or "lo".
// Another mode gives the empty string.
ShortString TruncateString(const ShortString &s, int count, int mode) {
  count = std::clamp(count, 0, s.length());
  switch (mode) {
    case 1: return Range(s, 1, count);
    case 0: return Range(s, s.length() - count + 1, s.length());
    default: return ShortString();
  }
}

// Takes n bytes off each end, so "(ab)" with 1 becomes "ab". When the two cuts would meet or
// cross, nothing is left.
void TrimStringBounds(ShortString &s, int n) {
  n = std::max(n, 0);
  s = s.length() <= 2 * n ? ShortString() : Range(s, n + 1, s.length() - n);
}

// Returns what follows the first match at or after start. The empty string can mean that the
// character is absent or that it is the last one.
ShortString GetRangeAtChar(const ShortString &s, char c, int start) {
  const int at = FindStringCharacter(s, c, start);
  return at == 0 ? ShortString() : Range(s, at + 1, s.length());
}

ShortString GetStringPrefix(const ShortString &s, char c) {
  const int at = FindStringCharacter(s, c, 1);
  // At position 1 there is nothing in front of the character, so that case gives the same empty
  // result as a character that is not found.
  return at <= 1 ? ShortString() : Range(s, 1, at - 1);
}

// Looks from the end, so "a.b.c" with '.' gives "c", whereas GetStringPrefix stops at the first
// match and gives "a".
ShortString GetStringSuffix(const ShortString &s, char c) {
  const size_t at = s.view().rfind(c);
  return at == std::string_view::npos ? ShortString() : ShortString(s.view().substr(at + 1));
}

ShortString SliceStringPrefix(const ShortString &s, char c) {
  const ShortString prefix = GetStringPrefix(s, c);
  // The delimiter stays in the result: "key=value" with '=' becomes "=value".
  return prefix.empty() ? s : Range(s, prefix.length() + 1, s.length());
}

ShortString SliceStringSuffix(const ShortString &s, char c) {
  const ShortString suffix = GetStringSuffix(s, c);
  // Here the delimiter goes together with the suffix, hence the extra 1: "a.b.c" becomes "a.b". A
  // string that ends in the delimiter has an empty suffix and is returned unchanged.
  return suffix.empty() ? s : Range(s, 1, s.length() - suffix.length() - 1);
}

// Starts after index, so 0 means the beginning of the string. For "ab cd", index 2 gives "cd" and
// index 1 gives "b", the rest of the word it stands in.
ShortString GetLeadingWord(const ShortString &s, int index) {
  int i = std::max(index + 1, 1);
  while (i <= s.length() && IsWhiteSpace(s.at(i))) ++i;
  const int first = i;
  while (i <= s.length() && !IsWhiteSpace(s.at(i))) ++i;
  return Range(s, first, i - 1);
}

// Works backwards from index, which is included. For "ab cd", index 5 gives "cd" and index 3, the
// space, gives "ab".
ShortString GetTrailingWord(const ShortString &s, int index) {
  int i = std::min(index, s.length());
  while (i >= 1 && IsWhiteSpace(s.at(i))) --i;
  const int last = i;
  while (i >= 1 && !IsWhiteSpace(s.at(i))) --i;
  return Range(s, i + 1, last);
}

// --- Replacing, stripping and trimming --------------------------------------

ShortString ReplaceStringCharacter(const ShortString &s, char c, const ShortString &replacement) {
  ShortString out;
  for (char x : s.view()) {
    if (x == c)
      out += replacement;
    else
      out.append(x);
  }
  return out;
}

// Overwrites in place and does not lengthen the target: writing "XYZ" at position 4 of "abcde"
// gives "abcXY".
ShortString WriteToString(const ShortString &target, const ShortString &source, int position) {
  ShortString out = target;
  const int from = std::max(position, 1);
  for (int i = 1; i <= source.length() && from + i - 1 <= out.length(); ++i) out.setAt(from + i - 1, source.at(i));
  return out;
}

ShortString TrimString(const ShortString &s, char c) {
  const std::string_view v = s.view();
  const size_t first = v.find_first_not_of(c);
  // A string that consists of nothing but c is returned as it is, not emptied.
  if (first == std::string_view::npos) return s;
  const size_t last = v.find_last_not_of(c);
  return ShortString(v.substr(first, last - first + 1));
}

ShortString TrimWhiteSpace(const ShortString &s) {
  ShortString out = s;
  for (char c : {' ', '\t', '\r', '\n', '\n'}) out = TrimString(out, c);
  return out;
}

// Keeps the characters that are in the set and drops the others. Each is looked up as a
// one-character CFString, so the set has to hold such strings. A null set gives the empty string.
ShortString StripWordWithCharacterSet(const ShortString &s, CFSetRef set) {
  ShortString out;
  if (!set) return out;
  for (char c : s.view())
    if (CFSetContainsValue(set, CFSTR(ShortString(std::string_view(&c, 1))))) out.append(c);
  return out;
}

// Keeps letters, digits and the underscore; StripWordAlphaCharacters keeps exactly the bytes that
// are dropped here.
ShortString StripWordSymbolCharacters(const ShortString &s) {
  ShortString out;
  for (char c : s.view())
    if (IsWordCharacter(c)) out.append(c);
  return out;
}

ShortString StripWordAlphaCharacters(const ShortString &s) {
  ShortString out;
  for (char c : s.view())
    if (!IsWordCharacter(c)) out.append(c);
  return out;
}

// --- Components -----------------------------------------------------------

CFMutableArrayRef ExplodeString(const ShortString &s, char delimiter) {
  CFMutableArrayRef array = NewStringArray();
  const std::string_view v = s.view();
  size_t i = 0;
  while (i < v.size()) {
    // Without another delimiter, find returns the largest size value, and the minimum turns it
    // into the end of the text. The last part is then taken and the loop ends.
    const size_t end = std::min(v.find(delimiter, i), v.size());
    if (end > i) CFArrayAppendValue(array, CFSTR(ShortString(v.substr(i, end - i))));
    i = end + 1;
  }
  return KeepIfAtLeast(array, 2);
}

// Follows the rule of ExplodeString that one part is no split, so "abc" counts as 0 and the
// smallest other result is 2.
int CountStringComponents(const ShortString &s, char delimiter) {
  CFMutableArrayRef array = ExplodeString(s, delimiter);
  if (!array) return 0;
  const int count = static_cast<int>(CFArrayGetCount(array));
  CFRelease(array);
  return count;
}

// The index counts from 1, while CFArray counts from 0. An index out of range or an element that
// is not a string gives the empty string, which lets callers loop without checking first.
ShortString GetStringAtIndex(CFArrayRef array, int index) {
  if (!array || index < 1 || index > CFArrayGetCount(array)) return ShortString();
  const void *value = CFArrayGetValueAtIndex(array, index - 1);
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return ShortString();
  return PCFSTR(static_cast<CFStringRef>(value));
}

ShortString GetStringComponentAtIndex(const ShortString &s, char delimiter, int index) {
  CFMutableArrayRef array = ExplodeString(s, delimiter);
  if (!array) return ShortString();
  const ShortString result = GetStringAtIndex(array, index);
  CFRelease(array);
  return result;
}

void JoinStrings(ShortString &s, const ShortString &add, const ShortString63 &separator) {
  s += separator.view();
  s += add;
}

// A delimiter goes in front of each element, the first included: "a" and "b" with '/' become
// "/a/b". Indexes past the end of the array add just the delimiter.
ShortString ImplodeString(CFArrayRef array, char delimiter, int first, int last) {
  ShortString out;
  if (first <= 0 || last <= 0) return out;
  // Each round adds at least one byte, so the capacity test also bounds the loop when last is very
  // large.
  for (int i = first; i <= last && out.length() < ShortString::kCapacity; ++i) {
    out.append(delimiter);
    out += GetStringAtIndex(array, i);
  }
  return out;
}

// Replaces the string by a run of its own components: "a/b/c" with 2 and 3 becomes "/b/c". A
// string with fewer than two components stays as it is.
void GetStringDelimiterPack(ShortString &s, char delimiter, int first, int last) {
  CFMutableArrayRef array = ExplodeString(s, delimiter);
  if (!array) return;
  ShortString out;
  for (int i = first; i <= last && out.length() < ShortString::kCapacity; ++i) {
    out.append(delimiter);
    out += GetStringAtIndex(array, i);
  }
  CFRelease(array);
  s = out;
}

ShortString TrimStringComponents(const ShortString &s, int dropFirst, int dropLast, char delimiter) {
  CFMutableArrayRef array = ExplodeString(s, delimiter);
  if (!array) {
    // A single component behind a delimiter, such as "/a", shrinks to the bare delimiter when
    // something is to be dropped.
    if (s.at(1) == delimiter && (dropFirst > 0 || dropLast > 0)) return ShortString(std::string_view(&delimiter, 1));
    return s;
  }
  const int count = static_cast<int>(CFArrayGetCount(array));
  ShortString out;
  // Negative counts drop nothing. "/a/b/c" with one dropped at each end gives "/b"; if the counts
  // overlap, the loop does not run and the result is empty.
  for (int i = std::max(dropFirst, 0) + 1; i <= count - std::max(dropLast, 0); ++i) {
    out.append(delimiter);
    out += GetStringAtIndex(array, i);
  }
  CFRelease(array);
  return out;
}

// Cuts by bytes, and the last piece may be shorter: "abcde" with 2 gives "ab", "cd" and "e". Text
// that fits in one piece gives nullptr.
CFMutableArrayRef ChunkString(const ShortString &s, int size) {
  if (size <= 0) return nullptr;
  CFMutableArrayRef array = NewStringArray();
  for (int i = 0; i < s.length(); i += size)
    CFArrayAppendValue(array, CFSTR(ShortString(s.view().substr(i, size))));
  return KeepIfAtLeast(array, 2);
}

// Removes the elements first to last, counted from 1, by building a new array: of five elements, 2
// to 3 leaves 1, 4 and 5. The caller's pointer is replaced, so other copies of the old pointer
// must not be used without a reference of their own.
void SliceResultsArray(CFMutableArrayRef &array, int first, int last) {
  if (!array) return;
  const CFIndex count = CFArrayGetCount(array);
  CFMutableArrayRef sliced = NewStringArray();
  // The elements before first, then those after last: with last < first an
  // element can be in both runs and is then kept twice.
  for (CFIndex i = 1; i < first && i <= count; ++i) CFArrayAppendValue(sliced, CFArrayGetValueAtIndex(array, i - 1));
  for (CFIndex i = std::max(last + 1, 1); i <= count; ++i)
    CFArrayAppendValue(sliced, CFArrayGetValueAtIndex(array, i - 1));
  // Released only now, because until the new array has retained the kept elements the old one may
  // be their sole owner.
  CFRelease(array);
  array = sliced;
}

// --- Parsing --------------------------------------------------------------

CFMutableArrayRef GetStringNestedDelimiter(const ShortString &s, int start, char open, char close) {
  constexpr int kMaxDepth = 32;
  std::array<CFRange, kMaxDepth> levels{};  // (first, last) per nesting level
  int depth = 0;
  int ignoredDepth = 0;  // openings past the deepest level, waiting for their closings
  std::vector<CFRange> pairs;
  for (int i = std::max(start, 1); i <= s.length(); ++i) {
    const char c = s.at(i);
    if (c == open) {
      if (depth == kMaxDepth) {
        // Openings that are too deep are counted, so that their closings are ignored too and do
        // not close a shallower level by mistake.
        ++ignoredDepth;
        continue;
      }
      levels[depth++] = CFRangeMake(i + 1, 0);
    } else if (c == close) {
      if (ignoredDepth > 0) {
        --ignoredDepth;
        continue;
      }
      if (depth == 0) continue;  // a closing without an opening
      // The closing belongs to the most recent opening. For an empty pair the last position lies
      // before the first, and Range turns that into the empty string.
      levels[depth - 1].length = i - 1;
      pairs.push_back(levels[--depth]);
    }
  }
  // Pairs are recorded as they close, so inner ones come first. Sorting by the opening position
  // restores reading order; no two pairs share an opening.
  std::stable_sort(pairs.begin(), pairs.end(), [](const CFRange &a, const CFRange &b) {
    return SortNestedResultsToLinear(&a, &b, nullptr) == kCFCompareLessThan;
  });
  CFMutableArrayRef result = NewStringArray();
  for (const CFRange &pair : pairs)
    CFArrayAppendValue(result, CFSTR(Range(s, static_cast<int>(pair.location), static_cast<int>(pair.length))));
  return KeepIfAtLeast(result, 1);
}

// Walks the text once and collects what each "*" in the pattern stands for. By character,
// "<*>=<*>" on "<a>=<b>" gives "a" and "b". A literal that does not match leaves the pattern
// position unchanged while the text moves on. In word mode a capture ends before the word that
// follows the "*" in the pattern.
CFMutableArrayRef GetStringExpression(const ShortString &expression, bool byCharacter, const ShortString &text,
                                      int start, ParseOptions options) {
  ShortString pattern = expression, input = text;
  if (options & kIgnoreWhiteSpace) {
    input = CompactString(input);
    // In word mode the pattern keeps its spaces, since they separate the words that GetLeadingWord
    // reads from it.
    if (byCharacter) pattern = CompactString(pattern);
  }
  CFMutableArrayRef result = NewStringArray();
  int e = 1;                     // position in the pattern
  ShortString capture;           // the text captured by the current "*"
  ShortString stopWord;          // word mode: the pattern's word that ends the capture
  const auto flush = [&] {
    CFArrayAppendValue(result, CFSTR(capture));
    capture.clear();
    stopWord.clear();
  };
  for (int i = std::max(start, 1); i <= input.length(); ++i) {
    const char t = input.at(i);
    const char x = pattern.at(e);  // 0 past the end: matches no text character
    const ShortString word = byCharacter ? ShortString() : GetLeadingWord(input, i);
    if (x == '*') {
      const bool ends = byCharacter ? pattern.at(e + 1) == t : word == stopWord;
      if (ends) {
        // Passes the "*" and the pattern character after it. By character, that one has just been
        // matched by t.
        e += 2;
        // The word was read from behind position i, so in word mode t is still the last character
        // before the stop word and belongs to the capture.
        if (!byCharacter && !capture.empty()) capture.append(t);
        // Normally the next literal character stores the capture. When another "*" follows at
        // once, as in "*,*", that branch is not reached first, and the two captures would run
        // together.
        if (!capture.empty() && pattern.at(e) == '*') flush();
      } else {
        capture.append(t);
        if (!byCharacter) {
          if (stopWord.empty()) stopWord = GetLeadingWord(pattern, e);
          // The stop word becomes known only with the first captured character. If it already
          // follows here, the capture is one character long and ends now.
          if (word == stopWord) e += 2;
        }
      }
    } else {
      if (byCharacter ? x == t : word != stopWord) ++e;
      if (!capture.empty()) flush();
    }
  }
  // Stores a capture still open when the text runs out, which is how a "*" at the end of the
  // pattern takes the rest.
  if (!capture.empty()) CFArrayAppendValue(result, CFSTR(capture));
  return KeepIfAtLeast(result, 1);
}

// Searches for the word while passing over characters that do not count, so with
// kAlphaCharacterSet "ab" is found in "a-b". The scan reports the first position and the one after
// the last match, here (1, 4), and (0, 0) when nothing is found.
CFRange FindStringWord(const ShortString &text, const ShortString &word, CFSetRef characterSet,
                       ParseOptions options) {
  if (text == word) return CFRangeMake(1, text.length());
  if (word.empty()) return CFRangeMake(0, 0);

  // A given set decides alone and the option is then not consulted. With neither of them, each
  // character counts.
  const auto counts = [&](char c) {
    if (characterSet) return CFSetContainsValue(characterSet, CFSTR(ShortString(std::string_view(&c, 1)))) != 0;
    return !(options & kAlphaCharacterSet) || IsWordCharacter(c);
  };
  int matchStart = 0;  // position of the match in progress, 0 when none
  int matched = 0;     // characters of the word matched so far
  int reached = 0;     // position of the last matched character
  for (int i = 1; i <= text.length(); ++i) {
    const char c = text.at(i);
    if (!counts(c)) {
      // With this option the first character that does not count ends the search; otherwise it is
      // passed over without breaking a match in progress.
      if (options & kStrictCharacterSet) break;
      continue;
    }
    if (matchStart != 0 && c == word.at(matched + 1)) {
      ++matched;
      reached = i;
    } else if (c == word.at(1)) {
      // The character that breaks one match may begin the next: for "ab" in "aab" the second 'a'
      // restarts the match, and the result is (2, 4).
      matchStart = i;
      matched = 1;
      reached = i;
    } else {
      matchStart = 0;
      matched = 0;
    }
    if (matched == word.length()) return CFRangeMake(matchStart, reached + 1);
  }
  // Only a match still in progress where the scan stopped counts as partial; one that was broken
  // earlier has been reset.
  if (matchStart != 0 && (options & kReturnPartialResults)) return CFRangeMake(matchStart, reached + 1);
  return CFRangeMake(0, 0);
}

// Does not report equality, so equal locations compare as greater. GetStringNestedDelimiter tests
// for less-than alone, which keeps its ordering strict.
CFComparisonResult SortNestedResultsToLinear(const void *a, const void *b, void *) {
  return static_cast<const CFRange *>(a)->location < static_cast<const CFRange *>(b)->location ? kCFCompareLessThan
                                                                                             : kCFCompareGreaterThan;
}

// These two callbacks let a collection own plain memory blocks. Retaining does not count, while
// releasing frees, so a block must come from malloc and be held by one collection at a time.
const void *CFRetainPointerCallback(CFAllocatorRef, const void *value) { return value; }

void CFReleasePointerCallback(CFAllocatorRef, const void *value) {
  if (value) std::free(const_cast<void *>(value));
}

}  // namespace PascalStringUtilities

namespace NSStringPascalUtilities {

ShortString pascalString(CFStringRef str) { return PascalStringUtilities::PCFSTR(str); }

CFStringRef stringWithPascalString(const ShortString &s) { return PascalStringUtilities::CFSTR(s); }

// The caller owns this string and has to release it, unlike the constant string from
// stringWithPascalString. The text is made valid first, because creation from invalid UTF-8 bytes
// would fail.
CFStringRef initWithPascalString(const ShortString &s) {
  const std::string text = ToValidUtf8(s.view());
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                 static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// The short string is converted with the same fallback as elsewhere, so Mac Roman bytes equal the
// characters they stand for. Case matters, and a null string equals nothing.
bool compareWithPascal(CFStringRef str, const ShortString &s) {
  return str && CFStringCompare(str, PascalStringUtilities::CFSTR(s), 0) == kCFCompareEqualTo;
}

// A null string gives false, so a false result does not promise that there is a string.
bool isEmpty(CFStringRef str) { return str && CFStringGetLength(str) == 0; }

// The index counts from 0 here. The result holds the low eight bits of the UTF-16 unit, and 0 also
// stands for a null string or an index out of range.
unsigned char charAtIndex(CFStringRef str, CFIndex index) {
  if (!str || index < 0 || index >= CFStringGetLength(str)) return 0;
  return static_cast<unsigned char>(CFStringGetCharacterAtIndex(str, index) & 0xFF);
}

}  // namespace NSStringPascalUtilities
