/*
 * Provides error raising, localized text, builders of platform objects from constant lists, and
 * bridges between file references and paths. Text and lists flow one way: a VarRec becomes an
 * object through VarRecToNSObj, and NSArr and NSDict collect those objects and return immutable
 * containers. The file routines signal failure by value, nullptr for strings and an all-zero
 * reference for FSGetPathRef, and FSConformsToUTIdentifier tests for that zero reference before it
 * asks Launch Services.
 */
#include "CocoaUtilities.h"

#include <CoreFoundation/CFBundle.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/UTType.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "TObjectUnit.h"

namespace CocoaUtilities {

namespace {

NSAutoreleasePool *GlobalPool = nullptr;
int32_t GlobalPoolDepth = 0;

// Recognises the reference that FSGetPathRef returns on failure, so its result can be passed on
// unchecked.
bool IsZero(const FSRef &ref) {
  for (UInt8 byte : ref.hidden)
    if (byte) return false;
  return true;
}

NSString *FromShortString(const ShortString &text) {
  return NSString::stringWithBytesLengthEncoding(text.data(), static_cast<NSUInteger>(text.length()),
                                                 NSUTF8StringEncoding);
}

}  // namespace

void Fatal(const ShortString &message) { throw TObjectException(message.str()); }

void Fatal(bool condition, const ShortString &message) {
  if (condition) Fatal(message);
}

// The leading :: is needed, since a plain NSLog would name this wrapper. Passing the text as an
// argument of "%s" keeps percent signs in it from being read as formats.
void NSLog(const ShortString &message) { ::NSLog("%s", message.str().c_str()); }

void NSShow(const void *object) {
  if (object)
    CFShow(object);
  else
    diagnostics::Note("(null)");
}

void NSShow(NSRange range) { diagnostics::OutputFormat("location: %lu, length: %lu", range.location, range.length); }

NSString *NSLocalizedString(const NSString *key) {
  if (!key) return nullptr;
  CFBundleRef bundle = CFBundleGetMainBundle();
  CFStringRef text = bundle ? CFBundleCopyLocalizedString(bundle, key->cf(), CFSTR(""), nullptr) : nullptr;
  // A missing translation and an empty one are treated alike. The key is then returned itself, not
  // a copy, so the caller gets no reference of its own.
  if (!text || CFStringGetLength(text) == 0) {
    if (text) CFRelease(text);
    return const_cast<NSString *>(key);
  }
  return NSString::fromCF(text)->autorelease();
}

NSString *NSLocalizedString(const NSString *key, std::initializer_list<const NSString *> arguments) {
  NSString *text = NSLocalizedString(key);
  if (!text) return nullptr;
  // Works on a copy, because the text may be the caller's own key. The replacements run in order
  // over the growing result, so an inserted argument that contains "^2" is itself subject to the
  // second replacement.
  NSMutableString *result = text->mutableCopy();
  int number = 0;
  for (const NSString *argument : arguments) {
    // Counts nil arguments too, so later ones keep their numbers: "Copy ^1 to ^2" with nil and "B"
    // gives "Copy ^1 to B".
    ++number;
    if (!argument) continue;
    NSString *placeholder = NSString::stringWithFormat("^%d", number);
    // The range is taken anew each time, as every replacement can change the length.
    result->replaceOccurrencesOfStringWithStringOptionsRange(placeholder, argument, 0,
                                                             NSMakeRange(0, result->length()));
  }
  return result->autorelease();
}

NSString *NSLocalizedString(const ShortString &key, std::initializer_list<const NSString *> arguments) {
  return NSLocalizedString(FromShortString(key), arguments);
}

NSNumber *NSNum(int32_t value) { return NSNumber::numberWithInt(value); }
NSNumber *NSNum(float value) { return NSNumber::numberWithFloat(value); }
NSNumber *NSNum(double value) { return NSNumber::numberWithDouble(value); }
NSNumber *NSNum(bool value) { return NSNumber::numberWithBool(value); }
NSNumber *NSNum(uint64_t value) { return NSNumber::numberWithUnsignedLong(value); }

NSObject *VarRecToNSObj(const VarRec &value) {
  switch (value.tag) {
    case VarRec::kInteger: return NSNum(value.integer);
    case VarRec::kChar: return FromShortString(ShortString(std::string(1, value.character)));
    case VarRec::kShortString: return FromShortString(ShortString(value.text));
    case VarRec::kPChar:
    case VarRec::kAnsiString:
      return NSString::stringWithBytesLengthEncoding(value.text.data(), value.text.size(), NSUTF8StringEncoding);
    default:
      diagnostics::OutputFormat("VarRecToNSObj: got undefined type of %d", value.tag);
      return nullptr;
  }
}

NSArray *NSArr(std::initializer_list<VarRec> values) {
  NSMutableArray *array = NSMutableArray::array();
  for (const VarRec &value : values)
    if (NSObject *object = VarRecToNSObj(value)) array->addObject(object);
  return NSArray::arrayWithArray(array);
}

NSDictionary *NSDict(std::initializer_list<VarRec> values) {
  std::vector<NSObject *> converted;
  // Everything is converted before pairing, so positions stay fixed even where a conversion gives
  // nil, and each unconvertible element writes its diagnostic line.
  for (const VarRec &value : values) converted.push_back(VarRecToNSObj(value));
  NSMutableDictionary *dictionary = NSMutableDictionary::dictionary();
  // Written as i + 1 < size so that an empty list does not wrap below zero. Five values give the
  // pairs (0, 1) and (2, 3), and the fifth is dropped.
  for (size_t i = 0; i + 1 < converted.size(); i += 2)
    if (converted[i] && converted[i + 1]) dictionary->setObjectForKey(converted[i + 1], converted[i]);
  return NSDictionary::dictionaryWithDictionary(dictionary);
}

// Limits the start first and then the length. With limit 10, location 8 and length 5 become 8 and
// 2, while location 12 becomes 10 with length 0.
NSRange NSRangeConstrain(NSRange range, uint64_t limit) {
  if (range.location > limit) range.location = limit;
  if (range.location + range.length > limit) range.length = limit - range.location;
  return range;
}

CFStringRef FSCopyPath(const FSRef &ref) {
  // A path that does not fit in 4096 bytes makes the call fail, and the result is then nullptr.
  std::vector<UInt8> path(4096);
  if (FSRefMakePath(&ref, path.data(), static_cast<UInt32>(path.size())) != 0) return nullptr;
  return CFStringCreateWithCString(nullptr, reinterpret_cast<const char *>(path.data()), kCFStringEncodingUTF8);
}

CFStringRef FSCopyName(const FSRef &ref) {
  HFSUniStr255 name{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) != 0) return nullptr;
  // The name is UTF-16 with an explicit length, so no terminator is looked for.
  return CFStringCreateWithCharacters(nullptr, name.unicode, name.length);
}

FSRef FSGetPathRef(CFStringRef path) {
  FSRef ref{};
  if (!path) return ref;
  const CFIndex size = CFStringGetMaximumSizeOfFileSystemRepresentation(path);
  std::vector<char> bytes(static_cast<size_t>(size));
  if (!CFStringGetFileSystemRepresentation(path, bytes.data(), size)) return ref;
  // Returns a fresh zero reference, so nothing the failed call may have written reaches the
  // caller.
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(bytes.data()), &ref, nullptr) != 0) return FSRef{};
  return ref;
}

// Judges by the file name extension alone and does not read the contents. An item without an
// extension conforms to nothing here. The copied extension and the created type are both owned and
// are released on every path that obtains them.
bool FSConformsToUTIdentifier(const FSRef &ref, CFStringRef typeIdentifier) {
  if (IsZero(ref) || !typeIdentifier) return false;
  LSItemInfoRecord info{};
  if (LSCopyItemInfoForRef(&ref, kLSRequestExtension, &info) != 0 || !info.extension) return false;
  CFStringRef type = UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, info.extension, nullptr);
  CFRelease(info.extension);
  if (!type) return false;
  const bool conforms = UTTypeConformsTo(type, typeIdentifier);
  CFRelease(type);
  return conforms;
}

void OpenPool() {}

void OpenPool(NSAutoreleasePool *&pool) { pool = nullptr; }

void ClosePool(NSAutoreleasePool *pool) { delete pool; }

void ClosePool() {
  if (GlobalPoolDepth > 0 && --GlobalPoolDepth == 0) {
    delete GlobalPool;
    GlobalPool = nullptr;
  }
}

bool IsPoolOpen() { return GlobalPoolDepth > 0; }

}  // namespace CocoaUtilities
