/*
 * Implements strings as UTF-16 text held in a std::u16string. Bytes coming in are decoded once and
 * wrapped by MakeString or MakeMutableString; bytes going out are encoded from the text on
 * request, with ranges first cut to fit by ClampRange. Constant strings are interned in a locked
 * table and made immortal, so equal bytes yield the same object. The editing functions change the
 * text in place, and several copy their argument first because it may be the very string being
 * edited. Indices and lengths count UTF-16 units, not characters.
 */
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/Diagnostics.h>

#include "CFPrivate.h"
#include "CFUnicode.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

using namespace cfprivate;

namespace {

// A constant string; ASCII ones keep their bytes for CFStringGetCStringPtr
// (hasConstantASCII), which ordinary strings do without.
class CFConstantString : public CFString {
public:
  explicit CFConstantString(std::u16string text) : CFString(std::move(text), false) {}
  // Filled when hasConstantASCII is set and empty otherwise. It must not change afterwards,
  // because CFStringGetCStringPtr hands out its address.
  std::string ascii;
};

}  // namespace
using namespace cfunicode;

// Objects ---------------------------------------------------------------------

bool CFString::Equal(const CFRuntimeBase *other) const {
  // Compares unit by unit without normalizing: a precomposed é and an e followed by a combining
  // accent are different. The cast relies on CFEqual having compared the type ids.
  return text == static_cast<const CFString *>(other)->text;
}

// Folds in each UTF-16 unit by xor and then a multiply, so the order of units counts and equal
// texts hash alike. Editing a mutable string changes its hash, so it must not be edited while it
// serves as a key in a hash table.
CFHashCode CFString::Hash() const {
  CFHashCode hash = 14695981039346656037UL;
  for (char16_t unit : text) hash = (hash ^ unit) * 1099511628211UL;
  return hash;
}

// A string describes itself: an immutable one is just retained, a mutable one copied, and the
// caller owns the result either way.
CFStringRef CFString::CopyDescription() const {
  return CFStringCreateCopy(nullptr, this);
}

namespace cfprivate {

CFStringRef MakeString(std::u16string text) {
  return new CFString(std::move(text), false);
}

CFMutableStringRef MakeMutableString(std::u16string text) {
  return new CFString(std::move(text), true);
}

CFStringRef MakeStringUTF8(std::string_view utf8) {
  return MakeString(DecodeUTF8OrMacRoman(utf8));
}

// Cuts a range to what lies inside 0 to length. With length 5, {3, 10} becomes {3, 2}, {-2, 4}
// becomes {0, 2}, and {8, 1} becomes {5, 0}. A negative range length counts as empty.
CFRange ClampRange(CFRange range, CFIndex length) {
  CFIndex start = std::clamp<CFIndex>(range.location, 0, length);
  CFIndex end = range.length > 0 ? std::clamp<CFIndex>(range.location + range.length, start, length) : start;
  return CFRangeMake(start, end - start);
}

}  // namespace cfprivate

CFTypeID CFStringGetTypeID(void) {
  return kCFStringTypeID;
}

// Constant strings --------------------------------------------------------------

namespace {

// Looked up by string_view, so that finding an existing constant allocates nothing.
struct TextHash {
  using is_transparent = void;
  // Stored std::string keys convert to string_view on the way in, so a key and a view of the same
  // bytes hash alike, as the lookup requires.
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// Maps the bytes as they were passed to the string made from them. Entries are not removed, so a
// pointer found here stays valid.
struct ConstantTable {
  std::mutex mutex;
  std::unordered_map<std::string, const CFString *, TextHash, std::equal_to<>> strings;
};

ConstantTable &Constants() {
  static ConstantTable *table = new ConstantTable;  // never destroyed: constants outlive everything
  return *table;
}

}  // namespace

// Equal bytes give the same object on each call, and the caller owes no release. The explicit
// length allows embedded zero bytes.
CFStringRef CFStringMakeConstantString(const char *bytes, CFIndex length) {
  if (!bytes || length < 0) return nullptr;
  std::string_view text(bytes, static_cast<size_t>(length));
  ConstantTable &table = Constants();
  // Held from the lookup to the insertion; otherwise two threads could each create a string for
  // the same bytes.
  std::lock_guard lock(table.mutex);
  auto found = table.strings.find(text);
  if (found != table.strings.end()) return found->second;
  std::string key(text);
  auto *string = new CFConstantString(DecodeUTF8OrMacRoman(key));
  // Pure ASCII decodes to one unit per byte, so differing sizes rule it out early: é in UTF-8 is
  // two bytes but one unit. Equal sizes alone prove nothing, hence the check of each byte.
  if (string->text.size() == key.size()) {
    bool ascii = true;
    for (unsigned char c : key) ascii = ascii && c < 0x80;
    if (ascii) string->ascii = key, string->hasConstantASCII = true;
  }
  // Done before the string enters the table, while no other thread can see it.
  string->MakeImmortal();
  // Moves key away, so this has to follow the copy into ascii.
  table.strings.emplace(std::move(key), string);
  return string;
}

// Measures with strlen, so the text ends at the first zero byte; the overload with a length keeps
// what follows.
CFStringRef CFStringMakeConstantString(const char *cStr) {
  return cStr ? CFStringMakeConstantString(cStr, static_cast<CFIndex>(std::strlen(cStr))) : nullptr;
}

CFStringRef CFSTR(const char *cStr) {
  return CFStringMakeConstantString(cStr);
}

// Creating --------------------------------------------------------------------

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation) {
  // NULL bytes are accepted when numBytes is 0.
  if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
  std::u16string text;
  // Bytes that Decode rejects give NULL, not a partial string.
  if (!Decode(bytes, static_cast<size_t>(numBytes), encoding, isExternalRepresentation, text)) return nullptr;
  return MakeString(std::move(text));
}

CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes,
                                          CFStringEncoding encoding, Boolean isExternalRepresentation,
                                          CFAllocatorRef contentsDeallocator) {
  CFStringRef string = CFStringCreateWithBytes(alloc, bytes, numBytes, encoding, isExternalRepresentation);
  // The text has been copied, so the buffer is given up right away, even when decoding failed and
  // string is NULL. The caller must not use bytes afterwards unless the deallocator is
  // kCFAllocatorNull; a NULL deallocator means free.
  CFAllocatorDeallocate(contentsDeallocator, const_cast<UInt8 *>(bytes));
  return string;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding) {
  if (!cStr) return nullptr;
  return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8 *>(cStr), std::strlen(cStr), encoding, false);
}

CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding,
                                            CFAllocatorRef contentsDeallocator) {
  CFStringRef string = CFStringCreateWithCString(alloc, cStr, encoding);
  // As above, the buffer is released whether or not a string was made.
  CFAllocatorDeallocate(contentsDeallocator, const_cast<char *>(cStr));
  return string;
}

CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStringPtr pStr, CFStringEncoding encoding) {
  if (!pStr) return nullptr;
  // The first byte is the length, so the bytes 3, 'a', 'b', 'c' give "abc"; at most 255 bytes can
  // follow.
  return CFStringCreateWithBytes(alloc, pStr + 1, pStr[0], encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *chars, CFIndex numChars) {
  // Missing characters or a count of zero or less give an empty string, not NULL.
  if (numChars <= 0 || !chars) return MakeString(std::u16string());
  return MakeString(std::u16string(reinterpret_cast<const char16_t *>(chars), static_cast<size_t>(numChars)));
}

CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef alloc, const UniChar *chars, CFIndex numChars,
                                               CFAllocatorRef contentsDeallocator) {
  CFStringRef string = CFStringCreateWithCharacters(alloc, chars, numChars);
  // The characters were copied above, so the deallocator runs at once here too.
  CFAllocatorDeallocate(contentsDeallocator, const_cast<UniChar *>(chars));
  return string;
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
  if (!theString) return nullptr;
  // An immutable string cannot change, so a new reference serves as the copy. A mutable one needs
  // its own text, or later edits would show through.
  if (!theString->isMutable) return static_cast<CFStringRef>(CFRetain(theString));
  return MakeString(theString->text);
}

// A range that reaches outside the string is cut to fit, so the result may be shorter than asked
// for, or empty.
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
  if (!str) return nullptr;
  CFRange r = ClampRange(range, CFStringGetLength(str));
  return MakeString(str->text.substr(r.location, r.length));
}

CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data, CFStringEncoding encoding) {
  if (!data) return nullptr;
  return CFStringCreateWithBytes(alloc, CFDataGetBytePtr(data), CFDataGetLength(data), encoding, true);
}

CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef, CFStringRef theString, CFStringEncoding encoding,
                                               UInt8 lossByte) {
  if (!theString || !IsSupportedEncoding(encoding)) return nullptr;
  const std::u16string &text = theString->text;
  size_t used = 0;
  // This first pass has no buffer and just measures the bytes needed; the second writes them with
  // the same arguments.
  size_t converted = Encode(text, 0, text.size(), encoding, lossByte, true, nullptr, 0, &used);
  // Fewer units converted than the text holds means something could not be expressed in the
  // encoding, so no partial data is returned.
  if (converted != text.size()) return nullptr;
  std::vector<UInt8> bytes(used);
  Encode(text, 0, text.size(), encoding, lossByte, true, bytes.data(), bytes.size(), &used);
  return CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(used));
}

CFStringRef CFStringCreateWithFileSystemRepresentation(CFAllocatorRef, const char *buffer) {
  // Any bytes name a file: those that are no UTF-8 are kept (see
  // DecodeFileSystemName), never refused.
  return buffer ? MakeString(DecodeFileSystemName(buffer)) : nullptr;
}

// The maximum length is ignored; the string grows as needed.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
  return MakeMutableString(std::u16string());
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef theString) {
  return MakeMutableString(Text(theString));
}

// Access ----------------------------------------------------------------------

CFIndex CFStringGetLength(CFStringRef theString) {
  // A character beyond U+FFFF takes a surrogate pair and counts as 2.
  return theString ? static_cast<CFIndex>(theString->text.size()) : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
  // An index out of range answers 0, which a stored U+0000 would answer as well.
  if (!theString || idx < 0 || idx >= CFStringGetLength(theString)) return 0;
  return theString->text[idx];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar *buffer) {
  if (!theString || !buffer) return;
  CFRange r = ClampRange(range, CFStringGetLength(theString));
  // The buffer needs room for the clamped range; no terminator is written.
  std::memcpy(buffer, theString->text.data() + r.location, r.length * sizeof(UniChar));
}

const UniChar *CFStringGetCharactersPtr(CFStringRef theString) {
  // Points into the string's own storage: an edit may move it and the last release ends it.
  return theString ? reinterpret_cast<const UniChar *>(theString->text.data()) : nullptr;
}

// Answers NULL for ordinary strings, whatever their content, so callers need CFStringGetCString to
// fall back on.
const char *CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
  if (!theString || !theString->hasConstantASCII) return nullptr;
  switch (encoding) {
    // These encodings share their first 128 codes with ASCII, so the same stored bytes serve for
    // each of them.
    case kCFStringEncodingASCII:
    case kCFStringEncodingUTF8:
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingWindowsLatin1:
      // The flag is set by CFStringMakeConstantString on CFConstantString objects, which is what
      // makes this cast valid; setting it on a plain CFString would break it.
      return static_cast<const CFConstantString *>(theString)->ascii.c_str();
    default:
      return nullptr;
  }
}

const unsigned char *CFStringGetPascalStringPtr(CFStringRef, CFStringEncoding) {
  // No string keeps a Pascal form, so callers have to copy one out with CFStringGetPascalString.
  return nullptr;
}

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen) {
  // Cleared first, so that the early return below reports no bytes.
  if (usedBufLen) *usedBufLen = 0;
  if (!theString || !IsSupportedEncoding(encoding)) return 0;
  CFRange r = ClampRange(range, CFStringGetLength(theString));
  size_t used = 0;
  // The result counts UTF-16 units taken from the string, while used counts bytes produced.
  // Callers find an incomplete conversion by comparing the result with the range's length. A
  // negative maxBufLen is treated as no room.
  size_t converted = Encode(theString->text, r.location, r.location + r.length, encoding, lossByte,
                            isExternalRepresentation, buffer, maxBufLen > 0 ? maxBufLen : 0, &used);
  if (usedBufLen) *usedBufLen = static_cast<CFIndex>(used);
  return static_cast<CFIndex>(converted);
}

// All or nothing: if the whole string and its terminator do not fit, or a character cannot be
// converted, the buffer becomes an empty string. "abc" in ASCII needs a bufferSize of 4.
Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  if (!theString || !buffer || bufferSize <= 0) return false;
  CFIndex used = 0;
  CFIndex length = CFStringGetLength(theString);
  // One byte is held back for the terminator, and a loss byte of 0 is passed.
  CFIndex converted = CFStringGetBytes(theString, CFRangeMake(0, length), encoding, 0, false,
                                       reinterpret_cast<UInt8 *>(buffer), bufferSize - 1, &used);
  if (converted != length) {
    buffer[0] = 0;
    return false;
  }
  buffer[used] = 0;
  return true;
}

Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  if (!theString || !buffer || bufferSize <= 0) return false;
  CFIndex used = 0;
  CFIndex length = CFStringGetLength(theString);
  // The length has to fit in the single leading byte, so room stops at 255 however large the
  // buffer is; 300 ASCII characters fail.
  CFIndex room = std::min<CFIndex>(bufferSize - 1, 255);
  CFIndex converted = CFStringGetBytes(theString, CFRangeMake(0, length), encoding, 0, false, buffer + 1, room, &used);
  if (converted != length) {
    buffer[0] = 0;
    return false;
  }
  buffer[0] = static_cast<unsigned char>(used);
  return true;
}

// An upper bound for any text of that many units, without a terminator. In UTF-8 one unit takes at
// most 3 bytes, and a surrogate pair takes 4 for its two units, below the 6 allowed. The remaining
// supported encodings are counted at one byte per unit.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingUTF8: return length * 3;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: return length * 2;
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE: return length * 4;
    default: return IsSupportedEncoding(encoding) ? length : static_cast<CFIndex>(kCFNotFound);
  }
}

CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string) {
  // The extra byte is for the terminating zero: 10 units need at most 31 bytes.
  return CFStringGetLength(string) * 3 + 1;
}

Boolean CFStringGetFileSystemRepresentation(CFStringRef string, char *buffer, CFIndex maxBufLen) {
  if (!string || !buffer || maxBufLen <= 0) return false;
  // A name's bytes that are no UTF-8 come back as they were.
  const std::string bytes = EncodeUTF8Lenient(string->text.data(), string->text.size());
  // Equality fails too, because the terminator needs a byte: a name of 5 bytes needs a maxBufLen
  // of 6.
  if (CFIndex(bytes.size()) >= maxBufLen) {
    buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
  return true;
}

CFStringEncoding CFStringGetSystemEncoding(void) {
  return kCFStringEncodingMacRoman;
}

CFStringEncoding CFStringGetFastestEncoding(CFStringRef) {
  // The text is already stored as UTF-16 units, so reading it this way converts nothing.
  return kCFStringEncodingUnicode;
}

// Tries the narrowest first: ASCII, then Mac Roman, then Unicode. One unit outside a set rules it
// out for the whole string, and an empty string answers ASCII.
CFStringEncoding CFStringGetSmallestEncoding(CFStringRef theString) {
  const std::u16string &text = Text(theString);
  bool ascii = true, macRoman = true;
  for (char16_t c : text) {
    ascii = ascii && c < 0x80;
    // A negative result marks a unit that Mac Roman lacks.
    macRoman = macRoman && UnicodeToMacRoman(c) >= 0;
  }
  if (ascii) return kCFStringEncodingASCII;
  return macRoman ? kCFStringEncodingMacRoman : kCFStringEncodingUnicode;
}

Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding) {
  return IsSupportedEncoding(encoding);
}

// The names are interned constants, so the caller does not release them.
CFStringRef CFStringGetNameOfEncoding(CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingMacRoman: return CFSTR("Western (Mac OS Roman)");
    case kCFStringEncodingWindowsLatin1: return CFSTR("Western (Windows Latin 1)");
    case kCFStringEncodingISOLatin1: return CFSTR("Western (ISO Latin 1)");
    case kCFStringEncodingASCII: return CFSTR("Western (ASCII)");
    case kCFStringEncodingUTF8: return CFSTR("Unicode (UTF-8)");
    case kCFStringEncodingUTF16: return CFSTR("Unicode (UTF-16)");
    case kCFStringEncodingUTF16BE: return CFSTR("Unicode (UTF-16BE)");
    case kCFStringEncodingUTF16LE: return CFSTR("Unicode (UTF-16LE)");
    case kCFStringEncodingUTF32: return CFSTR("Unicode (UTF-32)");
    case kCFStringEncodingUTF32BE: return CFSTR("Unicode (UTF-32BE)");
    case kCFStringEncodingUTF32LE: return CFSTR("Unicode (UTF-32LE)");
    default: return nullptr;
  }
}

namespace {

// The ASCII prefix of the text after leading white space.
std::string LeadingASCII(CFStringRef str) {
  const std::u16string &text = Text(str);
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  std::string out;
  // Stops at the first space, control character or non-ASCII unit: "  12 34" gives "12". The
  // number parsers thus work on plain bytes.
  for (; i < text.size() && text[i] < 0x80 && text[i] > ' '; ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

}  // namespace

// Reads an optional sign and the digits after it, ignoring the rest: "12abc" gives 12, and text
// without leading digits gives 0. Values beyond the 32-bit range stick at its ends.
SInt32 CFStringGetIntValue(CFStringRef str) {
  std::string text = LeadingASCII(str);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holds the value at 2147483648, so a long run of digits cannot overflow. That is one above
    // INT_MAX because the negated value must reach INT_MIN; "3000000000" stops here and is clamped
    // to 2147483647 below, while "-3000000000" gives -2147483648.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<SInt32>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

double CFStringGetDoubleValue(CFStringRef str) {
  std::string text = LeadingASCII(str);
  const char *begin = text.c_str();
  // std::from_chars accepts a leading minus but no plus, so the plus is skipped by hand.
  if (*begin == '+') ++begin;
  double value = 0;
  auto result = std::from_chars(begin, text.c_str() + text.size(), value);
  // Text after the number is ignored, so "1.5abc" gives 1.5. No number at all, or one out of range
  // for a double, gives 0.
  return result.ec == std::errc() ? value : 0.0;
}

// Editing ---------------------------------------------------------------------

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
  if (theString && appendedString) theString->text += appendedString->text;
}

void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar *chars, CFIndex numChars) {
  if (theString && chars && numChars > 0)
    theString->text.append(reinterpret_cast<const char16_t *>(chars), static_cast<size_t>(numChars));
}

void CFStringAppendCString(CFMutableStringRef theString, const char *cStr, CFStringEncoding encoding) {
  if (!theString || !cStr) return;
  std::u16string text;
  // Decoded into a separate text first, so bytes that fail to decode leave the string unchanged.
  if (Decode(reinterpret_cast<const UInt8 *>(cStr), std::strlen(cStr), encoding, false, text)) theString->text += text;
}

void CFStringAppendPascalString(CFMutableStringRef theString, ConstStringPtr pStr, CFStringEncoding encoding) {
  if (!theString || !pStr) return;
  std::u16string text;
  if (Decode(pStr + 1, pStr[0], encoding, false, text)) theString->text += text;
}

void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef insertedStr) {
  if (!str || !insertedStr) return;
  // An index out of range is moved to the nearer end: -1 inserts at the front, and one past the
  // length appends.
  idx = std::clamp<CFIndex>(idx, 0, CFStringGetLength(str));
  std::u16string inserted = insertedStr->text;  // the string may be inserted into itself
  str->text.insert(static_cast<size_t>(idx), inserted);
}

void CFStringDelete(CFMutableStringRef theString, CFRange range) {
  if (!theString) return;
  CFRange r = ClampRange(range, CFStringGetLength(theString));
  theString->text.erase(r.location, r.length);
}

void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement) {
  if (!theString) return;
  CFRange r = ClampRange(range, CFStringGetLength(theString));
  // A copy, because replacement may be the string being edited.
  std::u16string text = Text(replacement);
  theString->text.replace(r.location, r.length, text);
}

void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement) {
  // The new text is built in full before the assignment, so passing the string itself leaves it
  // unchanged.
  if (theString) theString->text = std::u16string(Text(replacement));
}

void CFStringSetValue(CFMutableStringRef theString, CFStringRef newValue) {
  CFStringReplaceAll(theString, newValue);
}

// Cuts the string to length or extends it by repeating the pad, starting at indexIntoPad. "abc"
// padded to 6 with "xy" from index 1 gains y, x, y and becomes "abcyxy".
void CFStringPad(CFMutableStringRef theString, CFStringRef padString, CFIndex length, CFIndex indexIntoPad) {
  if (!theString || length < 0) return;
  std::u16string &text = theString->text;
  if (static_cast<size_t>(length) <= text.size()) {
    text.resize(static_cast<size_t>(length));
    return;
  }
  const std::u16string pad = Text(padString);
  // An empty pad has nothing to add, and the modulo below would divide by zero.
  if (pad.empty()) return;
  // A negative start counts as 0 and a large one wraps around: 5 into a pad of 2 units starts at
  // 1.
  size_t index = static_cast<size_t>(std::max<CFIndex>(indexIntoPad, 0)) % pad.size();
  while (text.size() < static_cast<size_t>(length)) {
    text.push_back(pad[index]);
    index = (index + 1) % pad.size();
  }
}

void CFStringTrim(CFMutableStringRef theString, CFStringRef trimString) {
  // An empty trim string would match everywhere without moving forward, so the loops below would
  // not end.
  if (!theString || CFStringGetLength(trimString) == 0) return;
  // Copied because trimString may be the string being trimmed.
  const std::u16string trim = trimString->text;
  std::u16string &text = theString->text;
  size_t start = 0;
  while (text.compare(start, trim.size(), trim) == 0 && start + trim.size() <= text.size()) start += trim.size();
  // The tail loop stops where the front trim ended, so the two cannot overlap. Trimming "aa" from
  // "aaa" moves start to 2; the one unit left is too short for another match, and "a" remains.
  size_t end = text.size();
  while (end >= start + trim.size() && text.compare(end - trim.size(), trim.size(), trim) == 0) end -= trim.size();
  text = text.substr(start, end - start);
}

void CFStringTrimWhitespace(CFMutableStringRef theString) {
  if (!theString) return;
  std::u16string &text = theString->text;
  // The end loop stops at start, so a string of nothing but white space becomes empty.
  size_t start = 0, end = text.size();
  while (start < end && IsWhiteSpace(text[start])) ++start;
  while (end > start && IsWhiteSpace(text[end - 1])) --end;
  text = text.substr(start, end - start);
}

namespace {

// Rebuilds the text one code point at a time, so that a surrogate pair is mapped as one character.
// map gets the code point and its index in the old text, in order from the front, which
// CFStringCapitalize relies on.
template <typename Map>
void MapCharacters(std::u16string &text, Map map) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t count;
    char32_t c = CodePointAt(text, i, &count);
    AppendCodePoint(out, map(c, i));
    // Advances by the units read, not written, since the mapped character may take a different
    // number.
    i += count;
  }
  text = std::move(out);
}

bool IsWordCharacter(char32_t c) {
  // A letter is recognized by its two cases differing, so a character without case counts as a
  // word break unless listed here. Digits and both apostrophes continue a word, which keeps "3rd"
  // and "don't" from becoming "3Rd" and "Don'T".
  return ToLower(c) != ToUpper(c) || IsDecimalDigit(c) || c == '\'' || c == 0x2019;
}

}  // namespace

void CFStringLowercase(CFMutableStringRef theString, CFLocaleRef) {
  // The locale is ignored, so the mapping is the same for each language.
  if (theString) MapCharacters(theString->text, [](char32_t c, size_t) { return ToLower(c); });
}

void CFStringUppercase(CFMutableStringRef theString, CFLocaleRef) {
  if (theString) MapCharacters(theString->text, [](char32_t c, size_t) { return ToUpper(c); });
}

void CFStringCapitalize(CFMutableStringRef theString, CFLocaleRef) {
  if (!theString) return;
  // Carries over from one character to the next: the first of a word is raised and the rest
  // lowered, so "hELLO wORLD" becomes "Hello World".
  bool inWord = false;
  MapCharacters(theString->text, [&](char32_t c, size_t) {
    char32_t mapped = inWord ? ToLower(c) : ToUpper(c);
    // Decided from the original character and after the mapping, so it takes effect from the next
    // one on.
    inWord = IsWordCharacter(c);
    return mapped;
  });
}

void CFShowStr(CFStringRef str) { diagnostics::Note(CFStringToStdString(str)); }

// Standard strings --------------------------------------------------------------

std::string CFUTF16ToStdString(const UniChar *units, size_t length) {
  return EncodeUTF8Lenient(reinterpret_cast<const char16_t *>(units), length);
}

std::string CFStringToStdString(CFStringRef string) {
  // NULL gives empty text, which the default CopyDescription counts on when a type id has no name.
  if (!string) return std::string();
  return EncodeUTF8Lenient(string->text.data(), string->text.size());
}

// The caller owns the new string and must release it.
CFStringRef CFStringCreateWithStdString(std::string_view utf8) {
  return MakeStringUTF8(utf8);
}
