/*
 * Implements string objects on top of CFString. New strings come from Core Foundation as owned
 * references and go through Adopt into the autorelease pool, while copy and mutableCopy leave that
 * reference to the caller. Path operations leave CFString altogether: the text becomes bytes in a
 * std::string, the helpers at the top rework it, and PathFromBytes turns the result back into a
 * string. Searches and comparisons translate options and ranges to their CF forms first. Replacing
 * in an immutable string edits a mutable copy, so the mutable class holds the actual replacement
 * code.
 */
#include <CoreFoundation/CFFileWriting.h>
#include <Foundation/NSString.h>

#include <CoreFoundation/CFStringStd.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSFoundationPrivate.h>

#include <CoreFoundation/CFArray.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes over the reference that a CF create call returned. A failed creation passes through as
// nullptr, which is how the factories report bad input.
NSString *Adopt(CFStringRef created) {
  return created ? NSString::fromCF(created)->autorelease() : nullptr;
}

NSMutableString *AdoptMutable(CFMutableStringRef created) {
  return created ? NSMutableString::fromCF(created)->autorelease() : nullptr;
}

CFStringRef Ref(const NSString *string) { return string ? string->cf() : nullptr; }

// A file name's bytes that are no UTF-8 come back as they were.
std::string Utf8(CFStringRef string) { return string ? CFStringToStdString(string) : std::string(); }

// A path made by the path operations: a file name may hold bytes that are no
// UTF-8, which are kept (see CFStringCreateWithFileSystemRepresentation).
NSString *PathFromBytes(const std::string &bytes) {
  return Adopt(CFStringCreateWithFileSystemRepresentation(nullptr, bytes.c_str()));
}

// The remaining bits are cast unchanged, so the NS option values must stay numerically equal to
// the CF flags. Only the literal-search bit is stripped before the call.
CFStringCompareFlags CompareFlags(NSStringCompareOptions options) {
  return static_cast<CFStringCompareFlags>(options & ~NSLiteralSearch);
}

CFRange CFRangeOf(NSRange range) {
  return CFRangeMake(static_cast<CFIndex>(range.location), static_cast<CFIndex>(range.length));
}

NSRange NSRangeOf(CFRange range) {
  // kCFNotFound is negative and would turn into a huge unsigned location, so it is mapped to
  // NSNotFound explicitly.
  if (range.location == kCFNotFound) return NSMakeRange(NSNotFound, 0);
  return NSMakeRange(static_cast<NSUInteger>(range.location), static_cast<NSUInteger>(range.length));
}

// The bytes and a terminating zero in an autoreleased buffer.
const char *AutoreleasedCString(const std::string &bytes) {
  // The length includes the zero that c_str() guarantees, so "ab" is stored as 3 bytes.
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.c_str()),
                                static_cast<CFIndex>(bytes.size() + 1));
  // The pool now owns the buffer; the pointer returned below dies when that pool drains, so a
  // caller that needs it longer must copy the bytes.
  NSAutoreleaseCF(data);
  return reinterpret_cast<const char *>(CFDataGetBytePtr(data));
}

// Path helpers on UTF-8 text ("/" and "." are single bytes in UTF-8).

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Keeps the first slash of each run: "a//b///c" becomes "a/b/c".
std::string CollapseSlashes(const std::string &path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

// "/usr/lib/" gives "lib", a name without a slash gives itself, and a path made only of slashes
// gives "/".
std::string LastComponent(const std::string &path) {
  const std::string trimmed = WithoutTrailingSlashes(path);
  if (trimmed == "/") return trimmed;
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The position of the "." that starts the extension of the last component.
size_t ExtensionDot(const std::string &trimmed) {
  // Expects a path without trailing slashes; with "a.b/" the start would lie past the end and the
  // dot would be missed.
  const size_t slash = trimmed.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = trimmed.rfind('.');
  // A dot in a parent folder does not count: in "dir.d/file" the dot is at 3 but the last
  // component starts at 6.
  if (dot == std::string::npos || dot < start) return std::string::npos;
  // A leading dot marks a hidden file and a final dot has nothing after it, so ".profile" and
  // "name." have no extension. "a.tar.gz" yields the last dot, at 5.
  if (dot == start || dot + 1 == trimmed.size()) return std::string::npos;
  return dot;
}

// An empty user name means the current user. The answer is empty when no home can be found, and
// callers must test for that.
std::string HomeFolder(const std::string &user) {
  if (user.empty()) {
    // HOME takes precedence over the password database; when set but empty it counts as unset.
    if (const char *home = getenv("HOME"); home && *home) return home;
    if (passwd *entry = getpwuid(getuid())) return entry->pw_dir;
    return {};
  }
  if (passwd *entry = getpwnam(user.c_str())) return entry->pw_dir;
  return {};
}

std::string ExpandTilde(const std::string &path) {
  if (path.empty() || path[0] != '~') return path;
  const size_t slash = path.find('/');
  // In "~bob/x" the slash is at 4, so 3 characters from position 1 give "bob". In "~/x" the length
  // is 0, which selects the current user.
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string home = HomeFolder(user);
  // An unknown user leaves the path as it was, tilde included.
  if (home.empty()) return path;
  // Trimming makes "~/" come out as the bare home folder, the same as "~".
  return WithoutTrailingSlashes(home + (slash == std::string::npos ? std::string() : path.substr(slash)));
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". Whether the path was absolute is lost
// here, and callers look at the first character themselves.
std::vector<std::string> SplitPath(const std::string &path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The start may equal the size after a trailing slash; that last round finds an empty piece and
  // leaves through the break.
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Works on the text alone and never asks the file system, so links are not resolved. "/a/./b/../c"
// becomes "/a/c".
std::string Standardize(const std::string &input) {
  const std::string path = ExpandTilde(input);
  if (path.empty()) return path;
  const bool absolute = path[0] == '/';
  std::vector<std::string> out;
  for (const std::string &part : SplitPath(path)) {
    if (part == ".") continue;
    // At the root ".." has nowhere to go and is dropped, so "/../x" becomes "/x". In a relative
    // path the parent is unknown, so ".." is kept: "a/../b" stays as it is.
    if (part == ".." && absolute) {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) result += (i ? "/" : "") + out[i];
  // Reached with an empty result when a relative path consisted only of "." parts; "." keeps it
  // meaning the current folder. Empty input has already returned above.
  return result.empty() ? "." : result;
}

// Every write goes through a temporary file, asked for atomically or not: a
// write in place would go through a link at the path, block on a FIFO or
// feed a device. A link is replaced, as the platform's atomic writes did;
// a caller that keeps a user's own file behind a link says so with
// NSStringEncodingFiles.
bool WriteFile(const std::string &path, const void *bytes, size_t length) {
  // The CF call answers 0 on success, which becomes true here.
  return CFFileWriteAtomically(path, bytes, length, kCFFileReplaceLink) == 0;
}

}  // namespace

std::string NSFileSystemPathLastComponent(const std::string &path) { return LastComponent(path); }

// Adds a slash only where one is missing, and an empty folder gives the bare name, not a path at
// the root. Unlike the string methods, it neither collapses nor trims slashes.
std::string NSFileSystemPathByJoining(const std::string &folder, const std::string &name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  if (!folder.empty() && folder.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

bool NSFoundationWriteFile(const std::string &path, const void *bytes, size_t length) {
  return WriteFile(path, bytes, length);
}

// An encoding outside this list becomes the invalid id, which
// dataUsingEncodingAllowLossyConversion checks before converting. A new encoding must be added
// here before the string methods can use it.
CFStringEncoding NSStringEncodingToCF(NSStringEncoding encoding) {
  switch (encoding) {
    case NSASCIIStringEncoding: return kCFStringEncodingASCII;
    case NSUTF8StringEncoding: return kCFStringEncodingUTF8;
    case NSISOLatin1StringEncoding: return kCFStringEncodingISOLatin1;
    case NSUnicodeStringEncoding: return kCFStringEncodingUnicode;
    case NSWindowsCP1252StringEncoding: return kCFStringEncodingWindowsLatin1;
    case NSMacOSRomanStringEncoding: return kCFStringEncodingMacRoman;
    case NSUTF16BigEndianStringEncoding: return kCFStringEncodingUTF16BE;
    case NSUTF16LittleEndianStringEncoding: return kCFStringEncodingUTF16LE;
    case NSUTF32StringEncoding: return kCFStringEncodingUTF32;
    default: return kCFStringEncodingInvalidId;
  }
}

bool NSString::isBridgedInstance(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFStringGetTypeID(); }

NSString *NSString::string() { return Adopt(CFStringCreateWithCharacters(nullptr, nullptr, 0)); }

// The length comes from strlen, so the text ends at the first zero byte. Bytes that are not valid
// UTF-8 make the creation fail and give nullptr.
NSString *NSString::stringWithUTF8String(const char *bytes) {
  return bytes ? Adopt(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes),
                                               static_cast<CFIndex>(strlen(bytes)), kCFStringEncodingUTF8, false))
               : nullptr;
}

// Goes through a C string, as does the conversion back below, so text past an embedded zero is not
// carried over.
NSString *NSStringFromStdString(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

std::string NSStringToStdString(const NSString *string) {
  return string ? std::string(string->UTF8String()) : std::string();
}

NSString *NSString::stringWithCStringEncoding(const char *bytes, NSStringEncoding encoding) {
  return bytes ? Adopt(CFStringCreateWithCString(nullptr, bytes, NSStringEncodingToCF(encoding))) : nullptr;
}

NSString *NSString::stringWithCharactersLength(const UniChar *characters, NSUInteger length) {
  return Adopt(CFStringCreateWithCharacters(nullptr, characters, static_cast<CFIndex>(length)));
}

NSString *NSString::stringWithString(const NSString *other) { return Adopt(CFStringCreateCopy(nullptr, Ref(other))); }

// Shared by the variadic methods that take a C format. The caller keeps charge of the va_list: it
// starts and ends it, and must not read from it again after this call has consumed the arguments.
NSString *NSString::stringWithFormatArguments(const char *format, va_list arguments) {
  CFStringRef formatString = CFStringCreateWithCString(nullptr, format, kCFStringEncodingUTF8);
  if (!formatString) return nullptr;
  CFStringRef result = CFStringCreateWithFormatAndArguments(nullptr, nullptr, formatString, arguments);
  // The format string is only needed during the call above; the result does not depend on it.
  CFRelease(formatString);
  return Adopt(result);
}

NSString *NSString::stringWithFormat(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  NSString *result = stringWithFormatArguments(format, arguments);
  va_end(arguments);
  return result;
}

NSString *NSString::stringWithFormat(const NSString *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  NSString *result = Adopt(CFStringCreateWithFormatAndArguments(nullptr, nullptr, Ref(format), arguments));
  va_end(arguments);
  return result;
}

// The final false says that the bytes are not expected to carry a byte order mark. The length is
// explicit, so embedded zeros are part of the text.
NSString *NSString::stringWithBytesLengthEncoding(const void *bytes, NSUInteger length, NSStringEncoding encoding) {
  return Adopt(CFStringCreateWithBytes(nullptr, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length),
                                       NSStringEncodingToCF(encoding), false));
}

NSString *NSString::stringWithDataEncoding(const NSData *data, NSStringEncoding encoding) {
  if (!data) return nullptr;
  return stringWithBytesLengthEncoding(data->bytes(), data->length(), encoding);
}

// An unreadable file gives no data, which the data factory turns into nullptr; so does data that
// does not fit the encoding.
NSString *NSString::stringWithContentsOfFileEncoding(const NSString *path, NSStringEncoding encoding) {
  return stringWithDataEncoding(NSData::dataWithContentsOfFile(path), encoding);
}

NSString *NSString::stringWithContentsOfFile(const NSString *path) {
  NSData *data = NSData::dataWithContentsOfFile(path);
  if (!data) return nullptr;
  // UTF-8 has to be tried first because it rejects malformed bytes. Mac OS Roman assigns a
  // character to every byte value, so tried first it would accept UTF-8 files too and garble their
  // accents.
  if (NSString *text = stringWithDataEncoding(data, NSUTF8StringEncoding)) return text;
  return stringWithDataEncoding(data, NSMacOSRomanStringEncoding);
}

// Joins non-empty parts with single slashes: "/", "usr", "lib/" give "/usr/lib". A null array
// gives an empty path. The elements are cast without a check, so they must all be strings.
NSString *NSString::pathWithComponents(const NSArray *components) {
  std::string path;
  const NSUInteger count = components ? components->count() : 0;
  for (NSUInteger i = 0; i < count; ++i) {
    const std::string part = Utf8(static_cast<NSString *>(components->objectAtIndex(i))->cf());
    if (part.empty()) continue;
    // After a leading "/" component the path already ends in a slash, so none is added.
    if (!path.empty() && path.back() != '/') path += '/';
    path += part;
  }
  return PathFromBytes(WithoutTrailingSlashes(CollapseSlashes(path)));
}

// Not autoreleased, unlike the factories: the caller owns the result and must release it. The same
// holds for mutableCopy.
NSString *NSString::copy() const { return fromCF(CFStringCreateCopy(nullptr, cf())); }

NSMutableString *NSString::mutableCopy() const {
  return NSMutableString::fromCF(CFStringCreateMutableCopy(nullptr, 0, cf()));
}

NSUInteger NSString::length() const { return static_cast<NSUInteger>(CFStringGetLength(cf())); }

// Counts UTF-16 units, as length does, so a character outside the basic plane takes two indexes.
// The index must be below length().
UniChar NSString::characterAtIndex(NSUInteger index) const {
  return CFStringGetCharacterAtIndex(cf(), static_cast<CFIndex>(index));
}

// The buffer must have room for range.length units, and the range must lie within the string; no
// terminator is written.
void NSString::getCharactersRange(UniChar *buffer, NSRange range) const {
  CFStringGetCharacters(cf(), CFRangeOf(range), buffer);
}

// The bytes live in the autorelease pool, not in the string, so each call makes a new buffer and
// the pointer outlasts later edits of a mutable string but not the pool.
const char *NSString::UTF8String() const { return AutoreleasedCString(Utf8(cf())); }

const char *NSString::cStringUsingEncoding(NSStringEncoding encoding) const {
  NSData *data = dataUsingEncoding(encoding);
  if (!data) return nullptr;
  // The converted data has no terminator, so it takes a detour through std::string, from which the
  // helper gets one.
  return AutoreleasedCString(std::string(static_cast<const char *>(data->bytes()), data->length()));
}

NSData *NSString::dataUsingEncoding(NSStringEncoding encoding) const {
  return dataUsingEncodingAllowLossyConversion(encoding, false);
}

NSData *NSString::dataUsingEncodingAllowLossyConversion(NSStringEncoding encoding, bool lossy) const {
  const CFStringEncoding cfEncoding = NSStringEncodingToCF(encoding);
  if (cfEncoding == kCFStringEncodingInvalidId) return nullptr;
  // With loss allowed, a character the encoding lacks becomes "?". A loss byte of 0 makes the
  // conversion fail instead, and the method answers nullptr.
  CFDataRef data = CFStringCreateExternalRepresentation(nullptr, cf(), cfEncoding, lossy ? '?' : 0);
  return data ? NSData::fromCF(data)->autorelease() : nullptr;
}

NSUInteger NSString::lengthOfBytesUsingEncoding(NSStringEncoding encoding) const {
  CFIndex used = 0;
  const CFIndex length = CFStringGetLength(cf());
  // The null buffer makes this a dry run that only counts bytes; the loss byte of 0 stops it at
  // the first character that cannot be converted.
  const CFIndex converted = CFStringGetBytes(cf(), CFRangeMake(0, length), NSStringEncodingToCF(encoding), 0, false,
                                             nullptr, 0, &used);
  // Fewer characters converted than the string has means it does not fit the encoding. The answer
  // is then 0, the same as for an empty string.
  return converted == length ? static_cast<NSUInteger>(used) : 0;
}

// The unnamed flag has no effect, since WriteFile works one way only. If the text does not fit the
// encoding, the method fails before the file is touched.
bool NSString::writeToFileAtomicallyEncoding(const NSString *path, bool, NSStringEncoding encoding) const {
  NSData *data = dataUsingEncoding(encoding);
  return data && path && WriteFile(Utf8(path->cf()), data->bytes(), data->length());
}

bool NSString::isEqualToString(const NSString *other) const {
  return other && CFStringCompare(cf(), other->cf(), 0) == kCFCompareEqualTo;
}

NSComparisonResult NSString::compare(const NSString *other) const { return compareOptions(other, 0); }

NSComparisonResult NSString::compareOptions(const NSString *other, NSStringCompareOptions options) const {
  // A missing string sorts before any other, even an empty one, so this one counts as greater. The
  // other comparisons follow the same rule.
  if (!other) return NSOrderedDescending;
  // The cast relies on both enumerations using -1, 0 and 1 for less, equal and greater.
  return static_cast<NSComparisonResult>(CFStringCompare(cf(), other->cf(), CompareFlags(options)));
}

// The range selects part of this string only; the other string takes part in full.
NSComparisonResult NSString::compareOptionsRange(const NSString *other, NSStringCompareOptions options,
                                                 NSRange range) const {
  if (!other) return NSOrderedDescending;
  return static_cast<NSComparisonResult>(
      CFStringCompareWithOptions(cf(), other->cf(), CFRangeOf(range), CompareFlags(options)));
}

NSComparisonResult NSString::caseInsensitiveCompare(const NSString *other) const {
  return compareOptions(other, NSCaseInsensitiveSearch);
}

NSComparisonResult NSString::localizedCompare(const NSString *other) const {
  if (!other) return NSOrderedDescending;
  return static_cast<NSComparisonResult>(CFStringCompare(cf(), other->cf(), kCFCompareLocalized));
}

NSComparisonResult NSString::localizedCaseInsensitiveCompare(const NSString *other) const {
  if (!other) return NSOrderedDescending;
  return static_cast<NSComparisonResult>(
      CFStringCompare(cf(), other->cf(), kCFCompareLocalized | kCFCompareCaseInsensitive));
}

// Digit runs compare as numbers, so "file2" comes before "file10", where a plain comparison would
// put "file10" first.
NSComparisonResult NSString::localizedStandardCompare(const NSString *other) const {
  if (!other) return NSOrderedDescending;
  return static_cast<NSComparisonResult>(CFStringCompare(
      cf(), other->cf(), kCFCompareLocalized | kCFCompareCaseInsensitive | kCFCompareNumerically));
}

bool NSString::hasPrefix(const NSString *prefix) const { return prefix && CFStringHasPrefix(cf(), prefix->cf()); }

bool NSString::hasSuffix(const NSString *suffix) const { return suffix && CFStringHasSuffix(cf(), suffix->cf()); }

NSRange NSString::rangeOfString(const NSString *other) const { return rangeOfStringOptions(other, 0); }

NSRange NSString::rangeOfStringOptions(const NSString *other, NSStringCompareOptions options) const {
  return rangeOfStringOptionsRange(other, options, NSMakeRange(0, length()));
}

NSRange NSString::rangeOfStringOptionsRange(const NSString *other, NSStringCompareOptions options,
                                            NSRange range) const {
  CFRange found;
  // An empty target counts as not found, so containsString answers false for it. The order of the
  // tests matters: found is read only after a successful search has filled it.
  if (!other || other->length() == 0 ||
      !CFStringFindWithOptions(cf(), other->cf(), CFRangeOf(range), CompareFlags(options), &found))
    return NSMakeRange(NSNotFound, 0);
  return NSRangeOf(found);
}

bool NSString::containsString(const NSString *other) const { return rangeOfString(other).location != NSNotFound; }

NSString *NSString::substringFromIndex(NSUInteger from) const {
  // from must not exceed length(), because the unsigned subtraction would wrap around to a huge
  // length. Equal to length() it gives an empty string.
  return substringWithRange(NSMakeRange(from, length() - from));
}

NSString *NSString::substringToIndex(NSUInteger to) const { return substringWithRange(NSMakeRange(0, to)); }

NSString *NSString::substringWithRange(NSRange range) const {
  return Adopt(CFStringCreateWithSubstring(nullptr, cf(), CFRangeOf(range)));
}

NSString *NSString::stringByAppendingString(const NSString *other) const {
  CFMutableStringRef result = CFStringCreateMutableCopy(nullptr, 0, cf());
  // Without another string the result is a plain copy. stringByAppendingFormat relies on this when
  // its format yields nothing.
  if (other) CFStringAppend(result, other->cf());
  return Adopt(result);
}

NSString *NSString::stringByAppendingFormat(const char *format, ...) const {
  va_list arguments;
  va_start(arguments, format);
  NSString *tail = stringWithFormatArguments(format, arguments);
  va_end(arguments);
  return stringByAppendingString(tail);
}

NSString *NSString::stringByReplacingOccurrencesOfStringWithString(const NSString *target,
                                                                   const NSString *replacement) const {
  return stringByReplacingOccurrencesOfStringWithStringOptionsRange(target, replacement, 0,
                                                                    NSMakeRange(0, length()));
}

NSString *NSString::stringByReplacingOccurrencesOfStringWithStringOptionsRange(const NSString *target,
                                                                               const NSString *replacement,
                                                                               NSStringCompareOptions options,
                                                                               NSRange range) const {
  // The copy is owned here, so the autorelease at the end balances it. The receiver is never
  // changed, even if it is itself mutable.
  NSMutableString *result = mutableCopy();
  result->replaceOccurrencesOfStringWithStringOptionsRange(target, replacement, options, range);
  return result->autorelease();
}

NSString *NSString::stringByReplacingCharactersInRangeWithString(NSRange range, const NSString *replacement) const {
  NSMutableString *result = mutableCopy();
  result->replaceCharactersInRangeWithString(range, replacement);
  return result->autorelease();
}

NSString *NSString::stringByTrimmingWhitespaceAndNewlines() const {
  CFMutableStringRef result = CFStringCreateMutableCopy(nullptr, 0, cf());
  CFStringTrimWhitespace(result);
  return Adopt(result);
}

NSArray *NSString::componentsSeparatedByString(const NSString *separator) const {
  // Nothing to split at gives an array holding the string itself; the cast is needed because
  // arrays take non-const objects.
  if (!separator) return NSArray::arrayWithObject(const_cast<NSString *>(this));
  // Neighbouring separators produce empty strings: "a,,b" split at "," has three elements.
  return NSArray::fromCF(CFStringCreateArrayBySeparatingStrings(nullptr, cf(), separator->cf()))->autorelease();
}

NSString *NSString::lowercaseString() const {
  CFMutableStringRef result = CFStringCreateMutableCopy(nullptr, 0, cf());
  // No locale is given, so the mapping does not follow the user's language; the upper-case and
  // capitalizing methods do the same.
  CFStringLowercase(result, nullptr);
  return Adopt(result);
}

NSString *NSString::uppercaseString() const {
  CFMutableStringRef result = CFStringCreateMutableCopy(nullptr, 0, cf());
  CFStringUppercase(result, nullptr);
  return Adopt(result);
}

NSString *NSString::capitalizedString() const {
  CFMutableStringRef result = CFStringCreateMutableCopy(nullptr, 0, cf());
  CFStringCapitalize(result, nullptr);
  return Adopt(result);
}

NSString *NSString::lastPathComponent() const { return PathFromBytes(LastComponent(Utf8(cf()))); }

NSString *NSString::pathExtension() const {
  const std::string trimmed = WithoutTrailingSlashes(Utf8(cf()));
  const size_t dot = ExtensionDot(trimmed);
  // The result leaves out the dot, and a name without an extension gives an empty string, not
  // nullptr.
  return PathFromBytes(dot == std::string::npos ? std::string() : trimmed.substr(dot + 1));
}

NSString *NSString::stringByAppendingPathComponent(const NSString *component) const {
  const std::string path = Utf8(cf());
  const std::string tail = Utf8(Ref(component));
  std::string joined = path;
  // A leading slash in the component does not restart at the root: "/a" and "/b" join to "/a//b",
  // which collapses to "/a/b". An empty receiver gives the component alone, so a relative path
  // stays relative.
  if (!tail.empty()) joined = path.empty() ? tail : path + "/" + tail;
  return PathFromBytes(WithoutTrailingSlashes(CollapseSlashes(joined)));
}

// "/a/b/" gives "/a", "a" gives an empty string, and the root stays the root.
NSString *NSString::stringByDeletingLastPathComponent() const {
  const std::string trimmed = WithoutTrailingSlashes(CollapseSlashes(Utf8(cf())));
  if (trimmed == "/") return PathFromBytes(trimmed);
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return PathFromBytes("");
  // A slash at 0 means the parent is the root; the plain substring would be empty and lose it.
  return PathFromBytes(slash == 0 ? "/" : trimmed.substr(0, slash));
}

NSString *NSString::stringByDeletingPathExtension() const {
  const std::string trimmed = WithoutTrailingSlashes(Utf8(cf()));
  const size_t dot = ExtensionDot(trimmed);
  return PathFromBytes(dot == std::string::npos ? trimmed : trimmed.substr(0, dot));
}

NSString *NSString::stringByAppendingPathExtension(const NSString *extension) const {
  const std::string trimmed = WithoutTrailingSlashes(Utf8(cf()));
  // An empty path or the root has no file name to extend, so callers must be ready for nullptr.
  if (trimmed.empty() || trimmed == "/") return nullptr;
  return PathFromBytes(trimmed + "." + Utf8(Ref(extension)));
}

NSString *NSString::stringByStandardizingPath() const { return PathFromBytes(Standardize(Utf8(cf()))); }

NSString *NSString::stringByExpandingTildeInPath() const { return PathFromBytes(ExpandTilde(Utf8(cf()))); }

NSString *NSString::stringByAbbreviatingWithTildeInPath() const {
  const std::string path = Utf8(cf());
  const std::string home = WithoutTrailingSlashes(HomeFolder(""));
  // With the root as home nearly every absolute path would be abbreviated, so such paths are left
  // alone.
  if (home.empty() || home == "/") return PathFromBytes(path);
  if (path == home) return PathFromBytes("~");
  // The slash is part of the comparison so that only whole components match: with home
  // "/home/ann", "/home/ann/x" becomes "~/x" but "/home/ann2" stays.
  if (path.compare(0, home.size() + 1, home + "/") == 0) return PathFromBytes("~" + path.substr(home.size()));
  return PathFromBytes(path);
}

// The root is a component of its own and a trailing slash adds another: "/usr/lib/" gives "/",
// "usr", "lib", "/".
NSArray *NSString::pathComponents() const {
  const std::string path = Utf8(cf());
  NSMutableArray *components = NSMutableArray::array();
  if (!path.empty() && path[0] == '/') components->addObject(NSSTR("/"));
  for (const std::string &part : SplitPath(path)) components->addObject(PathFromBytes(part));
  // The size test keeps a lone "/" from being listed twice.
  if (path.size() > 1 && path.back() == '/') components->addObject(NSSTR("/"));
  return components;
}

// A leading tilde counts as absolute because it stands for a home folder, even though it has not
// been expanded yet.
bool NSString::isAbsolutePath() const {
  return length() > 0 && (characterAtIndex(0) == '/' || characterAtIndex(0) == '~');
}

const char *NSString::fileSystemRepresentation() const { return UTF8String(); }

int NSString::intValue() const { return CFStringGetIntValue(cf()); }

NSInteger NSString::integerValue() const { return static_cast<NSInteger>(longLongValue()); }

long long NSString::longLongValue() const {
  const std::string text = Utf8(cf());
  // Leading spaces are skipped and reading stops at the first non-digit, so "12abc" gives 12 and
  // text without a number gives 0. Values out of range are clamped to the limits of long long.
  return strtoll(text.c_str(), nullptr, 10);
}

double NSString::doubleValue() const { return CFStringGetDoubleValue(cf()); }

float NSString::floatValue() const { return static_cast<float>(doubleValue()); }

// Only the first character after spaces, one sign and any zeros decides: "-007" is true through
// its 7, "no" is false.
bool NSString::boolValue() const {
  const std::string text = Utf8(cf());
  size_t i = 0;
  while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  // Nothing is left of texts such as "", "+" or "000", which all count as false.
  if (i >= text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// The 0 sets no limit on the length, as in the mutable copies made elsewhere.
NSMutableString *NSMutableString::string() { return AdoptMutable(CFStringCreateMutable(nullptr, 0)); }

// The capacity is only a hint and is ignored, since the string grows as needed.
NSMutableString *NSMutableString::stringWithCapacity(NSUInteger) { return string(); }

NSMutableString *NSMutableString::stringWithString(const NSString *other) {
  return AdoptMutable(CFStringCreateMutableCopy(nullptr, 0, Ref(other)));
}

NSMutableString *NSMutableString::stringWithUTF8String(const char *bytes) {
  // Decoding is left to the immutable factory, so null or malformed bytes end in nullptr here as
  // well.
  NSString *text = NSString::stringWithUTF8String(bytes);
  return text ? stringWithString(text) : nullptr;
}

NSMutableString *NSMutableString::stringWithFormat(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  NSString *text = stringWithFormatArguments(format, arguments);
  va_end(arguments);
  return text ? stringWithString(text) : nullptr;
}

void NSMutableString::appendString(const NSString *other) {
  if (other) CFStringAppend(cf(), other->cf());
}

void NSMutableString::appendFormat(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  NSString *text = stringWithFormatArguments(format, arguments);
  va_end(arguments);
  // If formatting failed, text is null and appendString leaves the string as it was.
  appendString(text);
}

void NSMutableString::setString(const NSString *other) {
  // A null argument empties the string, since CF needs a real string to copy from.
  CFStringReplaceAll(cf(), other ? other->cf() : CFSTR(""));
}

// The index may run from 0 to length(), where inserting at length() appends.
void NSMutableString::insertStringAtIndex(const NSString *other, NSUInteger index) {
  if (other) CFStringInsert(cf(), static_cast<CFIndex>(index), other->cf());
}

void NSMutableString::deleteCharactersInRange(NSRange range) { CFStringDelete(cf(), CFRangeOf(range)); }

// A null replacement stands for an empty one and so deletes the range. The range must lie within
// the string.
void NSMutableString::replaceCharactersInRangeWithString(NSRange range, const NSString *replacement) {
  CFStringReplace(cf(), CFRangeOf(range), replacement ? replacement->cf() : CFSTR(""));
}

// Returns the number of replacements made. The immutable variants reach this method through their
// mutable copy, so the rules for null and empty arguments are set here for them too.
NSUInteger NSMutableString::replaceOccurrencesOfStringWithStringOptionsRange(const NSString *target,
                                                                             const NSString *replacement,
                                                                             NSStringCompareOptions options,
                                                                             NSRange range) {
  // An empty target matches nowhere, in keeping with the search methods, so nothing is replaced.
  if (!target || target->length() == 0) return 0;
  return static_cast<NSUInteger>(CFStringFindAndReplace(cf(), target->cf(),
                                                        replacement ? replacement->cf() : CFSTR(""),
                                                        CFRangeOf(range), CompareFlags(options)));
}
