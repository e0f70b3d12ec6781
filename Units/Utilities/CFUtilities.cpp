/*
 * Wraps Core Foundation calls in forms that put up with null or wrongly typed arguments and that
 * convert between short strings, UTF-8 and platform strings. Text that becomes a new string passes
 * mostly through the private helpers NewString and Utf8, with JoinPath between them for paths,
 * while the data routines check an object's type before they read its bytes. Several names here
 * match Core Foundation's own, so a leading :: picks the system's function and a bare name the
 * overload in this namespace. The code keeps no variables between calls; what matters is whether a
 * result is owned, autoreleased or constant.
 */
#include "CFUtilities.h"

#include <CoreFoundation/CFBundle.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSFileManager.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Null is tested first because CFGetTypeID must not be given it, so callers get one answer for a
// missing object and for one of the wrong type.
bool IsOfType(CFTypeRef object, CFTypeID type) { return object && CFGetTypeID(object) == type; }

// The caller owns the result, which is null when the bytes are not valid UTF-8. The final false
// says that no byte order mark is expected.
CFStringRef NewString(std::string_view utf8) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(utf8.data()),
                                 static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

// Converts twice: the first pass has no buffer and only counts bytes, the second fills a string of
// that size. The count is needed because units and bytes differ: "é" is one unit but two bytes.
std::string Utf8(CFStringRef str) {
  if (!str) return std::string();
  const CFIndex length = CFStringGetLength(str);
  CFIndex used = 0;
  // The loss byte of 0 means that a character without a UTF-8 form is not replaced; the conversion
  // stops there.
  CFStringGetBytes(str, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
  std::string out(used, '\0');
  CFStringGetBytes(str, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8 *>(out.data()), used, &used);
  return out;
}

// Slashes are trimmed on both sides of the joint, so "/a/" and "/b" are joined as "/a" and "b".
// The path keeps at least one character, which lets the root "/" survive.
std::string JoinPath(std::string path, std::string_view component) {
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  // An empty component, or one made only of slashes, gives the path back as it came, trailing
  // slashes included.
  if (component.empty()) return path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return NSFileSystemPathByJoining(path, std::string(component));
}

// The main bundle's resource folder with the name appended; nothing when
// there is no bundle.
std::optional<std::string> MainBundleResourcePath(std::string_view name) {
  // The bundle is borrowed, but each Copy call below hands over an object. Each is released as
  // soon as the next form has been taken from it, and before the test that may return early.
  CFBundleRef bundle = CFBundleGetMainBundle();
  CFURLRef url = bundle ? CFBundleCopyResourcesDirectoryURL(bundle) : nullptr;
  if (!url) return std::nullopt;
  // The folder's URL can be relative to the bundle's; without this step the path could come out
  // relative too.
  CFURLRef absolute = CFURLCopyAbsoluteURL(url);
  CFRelease(url);
  if (!absolute) return std::nullopt;
  CFStringRef path = CFURLCopyFileSystemPath(absolute, kCFURLPOSIXPathStyle);
  CFRelease(absolute);
  if (!path) return std::nullopt;
  const std::string folder = Utf8(path);
  CFRelease(path);
  return JoinPath(folder, name);
}

// A borrowed string: it lives in the calling thread's autorelease pool.
CFStringRef Autoreleased(CFStringRef str) { return static_cast<CFStringRef>(NSAutoreleaseCF(str)); }

}  // namespace

namespace CFUtilities {

// --- Strings from and to short strings --------------------------------------

CFStringRef CFSTR(const ShortString &s) { return PascalStringUtilities::CFSTR(s); }

// Each distinct number leaves a constant behind for the life of the process, so
// CFStringCreateWithInteger suits a wide run of values better.
CFStringRef CFNStr(int32_t n) { return CFSTR(ShortString(std::to_string(n))); }

ShortString CFStringToPascal(CFStringRef str) { return PascalStringUtilities::PCFSTR(str); }

// Here range.length is the last position and not a count: location 3 and length 5 in "abcdefg"
// give "cde".
ShortString CFStringToPascalRange(CFStringRef str, CFRange range) {
  if (!str) return ShortString();
  const CFIndex first = std::max<CFIndex>(range.location, 1);
  const CFIndex last = std::min(range.length, CFStringGetLength(str));
  // This also catches the empty string, where last is 0 while first is at least 1.
  if (last < first) return ShortString();
  // No more units than 255 bytes can hold, plus one to finish a surrogate pair.
  const CFIndex units = std::min<CFIndex>(last - first + 1, ShortString::kCapacity + 1);
  // Positions count from 1 here and from 0 in Core Foundation, hence first - 1.
  CFStringRef part = CFStringCreateWithSubstring(nullptr, str, CFRangeMake(first - 1, units));
  const ShortString result = PascalStringUtilities::PCFSTR(part);
  CFRelease(part);
  return result;
}

CFStringRef CFStringCreateWithPascalString(const ShortString &s) {
  return NSStringPascalUtilities::initWithPascalString(s);
}

CFStringRef CFStringCreateWithInteger(int64_t n) { return NewString(std::to_string(n)); }

CFStringRef CFStringCreateFromNumber(CFNumberRef number) {
  if (!IsOfType(number, CFNumberGetTypeID())) return nullptr;
  return CFStringCreateWithFormat(nullptr, nullptr, ::CFSTR("%@"), number);
}

// The system call answers false when the value does not fit or loses a fraction, so 3.5 and
// 5000000000 both give 0 and not the approximation it may have stored.
int32_t CFNumberGetValue(CFNumberRef number) {
  int32_t value = 0;
  if (!IsOfType(number, CFNumberGetTypeID()) || !::CFNumberGetValue(number, kCFNumberSInt32Type, &value)) return 0;
  return value;
}

// --- Localized strings and bundle paths -------------------------------------

CFStringRef CFCopyLocalizedString(const ShortString &key) {
  CFStringRef text = CFSTR(key);
  CFBundleRef bundle = CFBundleGetMainBundle();
  CFStringRef localized = bundle ? CFBundleCopyLocalizedString(bundle, text, text, nullptr) : nullptr;
  // Copied so that the caller owns the result on both paths and releases it in the same way.
  return localized ? localized : CFStringCreateCopy(nullptr, text);
}

// Each replacement runs over the whole text left by the one before, so the range is measured
// afresh every time: "^1 of ^2" with "3" and "10" becomes "3 of ^2" and then "3 of 10".
CFMutableStringRef CFCopyLocalizedString(const ShortString &key, std::initializer_list<CFStringRef> arguments) {
  CFStringRef localized = CFCopyLocalizedString(key);
  if (!localized) return nullptr;
  CFMutableStringRef text = CFStringCreateMutableCopy(nullptr, 0, localized);
  CFRelease(localized);
  int i = 0;
  for (CFStringRef argument : arguments) {
    // Counted before the null test, so a null argument still uses up its number and the later ones
    // keep theirs.
    ++i;
    if (!argument) continue;
    ::CFStringFindAndReplace(text, CFSTR(ShortString("^" + std::to_string(i))), argument,
                             CFRangeMake(0, CFStringGetLength(text)), 0);
  }
  return text;
}

// The pool takes over the new string's reference; a caller that needs the path after the pool
// drains must retain it.
CFStringRef CFBundleGetResourcePath(const ShortString &name) {
  const std::optional<std::string> path = MainBundleResourcePath(name.view());
  return path ? Autoreleased(NewString(*path)) : nullptr;
}

CFStringRef CFBundleCopyResourcePath(const ShortString &name) {
  const std::optional<std::string> path = MainBundleResourcePath(name.view());
  return path ? NewString(*path) : nullptr;
}

// A null path is treated as an empty one, because Utf8 turns it into an empty string.
CFStringRef CFStringAppendPathComponent(CFStringRef path, const ShortString &component) {
  return Autoreleased(NewString(JoinPath(Utf8(path), component.view())));
}

// --- Searching, comparing and line endings ----------------------------------

bool CFStringFind(CFStringRef str, CFStringRef find) {
  // The length is tested and not the location, so an empty search text, whose match could have no
  // length, counts as not found.
  return str && find && ::CFStringFind(str, find, 0).length > 0;
}

bool CFStringFind(CFStringRef str, const ShortString &find) { return CFStringFind(str, CFSTR(find)); }

// An empty list gives false, and null entries are passed over.
bool CFStringFind(CFStringRef str, std::initializer_list<CFStringRef> strings) {
  return std::any_of(strings.begin(), strings.end(), [&](CFStringRef find) { return CFStringFind(str, find); });
}

// Answers the number of replacements made, 0 when an argument is null.
CFIndex CFStringFindAndReplace(CFMutableStringRef str, CFStringRef find, CFStringRef replacement) {
  if (!str || !find || !replacement) return 0;
  return ::CFStringFindAndReplace(str, find, replacement, CFRangeMake(0, CFStringGetLength(str)), 0);
}

// Null equals nothing here, not even another null.
bool CFStringCompare(CFStringRef a, CFStringRef b) {
  return a && b && ::CFStringCompare(a, b, 0) == kCFCompareEqualTo;
}

// Compares the URLs' own strings without resolving them, so a relative and an absolute URL of the
// same file differ.
bool CFURLCompareCFURLRefs(CFURLRef a, CFURLRef b) {
  return a && b && CFStringCompare(CFURLGetString(a), CFURLGetString(b));
}

// Has the form that CFArraySortValues asks of a comparator. Case counts, so "Z" sorts before "a".
CFComparisonResult CFArrayCompareAlphaOrder(const void *a, const void *b, void *) {
  if (!IsOfType(a, CFStringGetTypeID()) || !IsOfType(b, CFStringGetTypeID())) return kCFCompareLessThan;
  return ::CFStringCompare(static_cast<CFStringRef>(a), static_cast<CFStringRef>(b), 0);
}

// Looks at the first unit only. Null and empty text count as a line ending, whereas
// CFStringLineBreakOffset answers false for them.
bool CFStringIsLineEnding(CFStringRef str) {
  if (!str || CFStringGetLength(str) == 0) return true;
  const UniChar c = CFStringGetCharacterAtIndex(str, 0);
  return c == '\r' || c == '\n';
}

// Text with CR LF endings gives '\r', the first of the pair; 0 means that no line ending was
// found.
UniChar CFStringGetLineEnding(CFStringRef str) {
  const CFIndex length = str ? CFStringGetLength(str) : 0;
  for (CFIndex i = 0; i < length; ++i) {
    const UniChar c = CFStringGetCharacterAtIndex(str, i);
    if (c == '\r' || c == '\n') return c;
  }
  return 0;
}

bool CFStringLineBreakOffset(CFStringRef str, CFIndex index) {
  if (!str || index < 0 || index >= CFStringGetLength(str)) return false;
  const UniChar c = CFStringGetCharacterAtIndex(str, index);
  return c == '\r' || c == '\n';
}

CFIndex CFStringConstrainIndex(CFStringRef str, CFIndex &index) {
  const CFIndex length = str ? CFStringGetLength(str) : 0;
  // The empty string is split off because its upper limit would be -1, and std::clamp needs limits
  // in order. With 5 units, 9 becomes 4 and -2 becomes 0.
  index = length == 0 ? 0 : std::clamp<CFIndex>(index, 0, length - 1);
  return index;
}

CFRange CFStringGetRange(CFStringRef str) { return CFRangeMake(0, str ? CFStringGetLength(str) : 0); }

CFRange CFDataGetRange(CFDataRef data) { return CFRangeMake(0, data ? CFDataGetLength(data) : 0); }

void CFStringAppendLine(CFMutableStringRef str, CFStringRef line) {
  if (!str) return;
  if (line) CFStringAppend(str, line);
  CFStringAppend(str, ::CFSTR("\n"));
}

void CFStringWriteLn(CFMutableStringRef str, const ShortString &s) { CFStringAppendLine(str, CFSTR(s)); }

// --- Memory copies of strings and data --------------------------------------

UniChar *CFStringCopyUnicodeString(CFStringRef str) {
  if (!str) return nullptr;
  const CFIndex length = CFStringGetLength(str);
  // Asks for at least one unit, as malloc of 0 bytes may answer null and look like a failure. No
  // terminating zero is written, so the caller needs the string's length too.
  auto *block = static_cast<UniChar *>(std::malloc(std::max<CFIndex>(length, 1) * sizeof(UniChar)));
  if (block && length > 0) CFStringGetCharacters(str, CFRangeMake(0, length), block);
  return block;
}

// The data holds the UTF-16 units in the machine's byte order, without a byte order mark: "ab"
// gives 4 bytes.
CFDataRef CFStringCopyData(CFStringRef str) {
  if (!str) return nullptr;
  const CFIndex length = CFStringGetLength(str);
  std::vector<UniChar> units(length);
  if (length > 0) CFStringGetCharacters(str, CFRangeMake(0, length), units.data());
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(units.data()), length * sizeof(UniChar));
}

char *CFStringCopyCString(CFStringRef str, CFStringEncoding encoding) {
  if (!str || CFStringGetLength(str) == 0) return nullptr;
  // Room for the widest form of every character, not one byte each.
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(str), encoding) + 1;
  auto *block = static_cast<char *>(std::malloc(size));
  // The block is freed here because a null answer leaves the caller nothing to free.
  if (block && !CFStringGetCString(str, block, size, encoding)) {
    std::free(block);
    return nullptr;
  }
  return block;
}

char *CFStringCopyCString(CFStringRef str) { return CFStringCopyCString(str, kCFStringEncodingUTF8); }

UInt8 *CFDataCopyBytes(CFDataRef data, CFRange range) {
  if (!IsOfType(data, CFDataGetTypeID()) || !CFRangeValidBounds(range, CFDataGetLength(data))) return nullptr;
  // An empty range is valid and still gets a block, which leaves null to mean a bad argument or no
  // memory.
  auto *block = static_cast<UInt8 *>(std::malloc(std::max<CFIndex>(range.length, 1)));
  if (block) ::CFDataGetBytes(data, range, block);
  return block;
}

UInt8 *CFDataCopyBytes(CFDataRef data) {
  // Tested before CFDataGetRange asks for the length, since that routine checks only for null.
  if (!IsOfType(data, CFDataGetTypeID())) return nullptr;
  return CFDataCopyBytes(data, CFDataGetRange(data));
}

// The buffer must have room for CFDataGetLength bytes, as its size is not passed.
bool CFDataGetBytes(CFDataRef data, void *buffer) {
  if (!IsOfType(data, CFDataGetTypeID())) return false;
  ::CFDataGetBytes(data, CFDataGetRange(data), static_cast<UInt8 *>(buffer));
  return true;
}

void CFDataAppendData(CFMutableDataRef data, CFDataRef appended) {
  if (!data || !IsOfType(appended, CFDataGetTypeID())) return;
  // A copy first: appending a data to itself may move its bytes.
  const std::vector<UInt8> bytes(CFDataGetBytePtr(appended), CFDataGetBytePtr(appended) + CFDataGetLength(appended));
  CFDataAppendBytes(data, bytes.data(), static_cast<CFIndex>(bytes.size()));
}

CFDataRef CFDataCreateWithDataRange(CFAllocatorRef allocator, CFDataRef data, CFRange range) {
  if (!IsOfType(data, CFDataGetTypeID()) || !CFRangeValidBounds(range, CFDataGetLength(data))) return nullptr;
  return CFDataCreate(allocator, CFDataGetBytePtr(data) + range.location, range.length);
}

bool CFDictionaryGetPointerValue(CFDictionaryRef dictionary, const void *key, void *buffer, CFIndex bufferSize) {
  if (!dictionary || !buffer) return false;
  const void *value = CFDictionaryGetValue(dictionary, key);
  if (!IsOfType(value, CFDataGetTypeID())) return false;
  auto data = static_cast<CFDataRef>(value);
  // When the data is shorter than the buffer, the rest of the buffer keeps its old bytes: 4 stored
  // bytes change only the first 4 of 8.
  const CFIndex n = std::min(CFDataGetLength(data), bufferSize);
  ::CFDataGetBytes(data, CFRangeMake(0, n), static_cast<UInt8 *>(buffer));
  return true;
}

// --- Collections ------------------------------------------------------------

void CFDictionaryCreateIndexedCopy(CFDictionaryRef dictionary, CFMutableArrayRef &keys, CFMutableArrayRef &values) {
  // Both arrays are made before the null test, so the caller always has two to release. What the
  // references held before is overwritten without a release.
  keys = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  values = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (!dictionary) return;
  const CFIndex count = CFDictionaryGetCount(dictionary);
  std::vector<const void *> k(count), v(count);
  // Both lists come in the same order, so keys[i] belongs to values[i]; that order is the
  // dictionary's own and not sorted.
  CFDictionaryGetKeysAndValues(dictionary, k.data(), v.data());
  for (CFIndex i = 0; i < count; ++i) {
    CFArrayAppendValue(keys, k[i]);
    CFArrayAppendValue(values, v[i]);
  }
}

CFMutableArrayRef CFArrayCreateCopyFromSet(CFSetRef set) {
  if (!set) return nullptr;
  // CFSetGetValues fills a plain C array, so the members are gathered there first, in no set
  // order; the new array then retains them.
  std::vector<const void *> items(CFSetGetCount(set));
  CFSetGetValues(set, items.data());
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const void *item : items) CFArrayAppendValue(array, item);
  return array;
}

CFMutableSetRef CFSetCreateCopyFromArray(CFArrayRef array) {
  if (!array) return nullptr;
  CFMutableSetRef set = CFSetCreateMutable(nullptr, 0, &kCFTypeSetCallBacks);
  CFSetAddArray(set, array);
  return set;
}

// CFSetAddValue does nothing when an equal value is present, so the first of several equal
// elements stays.
void CFSetAddArray(CFMutableSetRef set, CFArrayRef array) {
  if (!set || !array) return;
  const CFIndex count = CFArrayGetCount(array);
  for (CFIndex i = 0; i < count; ++i) CFSetAddValue(set, CFArrayGetValueAtIndex(array, i));
}

// --- Ranges -----------------------------------------------------------------

bool CFRangeEmpty(CFRange range) {
  return (range.location > 0 || range.length > 0) && range.length >= range.location;
}

// An empty range at the very end is valid: location 5 and length 0 fit a size of 5.
bool CFRangeValidBounds(CFRange range, CFIndex size) {
  return range.location >= 0 && range.length >= 0 && range.location + range.length <= size;
}

CFRange CFRangeConstrain(CFRange &range, CFIndex size) {
  // With size 10, location 8 and length 5 the length becomes 2. With location 12 it comes out as
  // -2, which the next step raises to 0.
  if (range.location + range.length > size) range.length = size - range.location;
  if (range.length < 0) range.length = 0;
  if (range.location < 0) range.location = 0;
  return range;
}

void CFRangeShow(CFRange range) { diagnostics::OutputFormat("%ld, %ld", range.location, range.length); }

}  // namespace CFUtilities
