/*
 * Reads and writes typed values in the application's Core Foundation preferences, with the
 * handler's domain put in front of each key. Typed setters turn their argument into Core
 * Foundation values and end in SetTypeValue; typed getters start from GetTypeValue and check the
 * type that came back before using it. Fonts and colors are spread over several suffixed keys.
 * Writes and removals raise writeCount_, and Synchronize flushes when that count is above zero and
 * the handler is not locked. Raw data passes through an optional byte-swap callback on its way in
 * and out.
 */
#include "TPreferencesUnit.h"

#include <AppKit/NSFont.h>
#include <CoreFoundation/CFPreferences.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSString.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "CFUtilities.h"
#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "TDictionaryUnit.h"

TOBJECT_IMPLEMENT(TPreferenceHandler)

namespace TPreferencesUnit {
// Shared by all handlers and left at their last values after SwapTypeBytes. SwapValue reads them
// afresh for each data leaf, so a callback that starts another SwapTypeBytes would change the key
// and order for the leaves still to come.
ShortString ByteSwapTypeKey;
int32_t ByteSwapOrder = 0;
}  // namespace TPreferencesUnit

namespace {

// The null test has to come first, because CFGetTypeID must not be called on null. A missing
// preference therefore simply matches no type.
bool IsType(CFTypeRef value, CFTypeID type) { return value && CFGetTypeID(value) == type; }

CFNumberRef Float32Number(float value) { return CFNumberCreate(nullptr, kCFNumberFloat32Type, &value); }

}  // namespace

void TPreferenceHandler::Deallocate() {
  if (applicationID_) CFRelease(applicationID_);
  applicationID_ = nullptr;
  inherited::Deallocate();
}

// Joins domain and key with nothing in between, so a separator must be part of one of them: domain
// "Doc." and key "Size" give "Doc.Size".
CFStringRef TPreferenceHandler::Key(const ShortString &key) const {
  return CFUtilities::CFSTR(ShortString(domain_) + key);
}

// ---------------------------------------------------------------------------
// Writes

void TPreferenceHandler::SetTypeValue(const ShortString &key, CFPropertyListRef value) {
  // A null value passed to CFPreferencesSetAppValue would delete the key. Stopping here keeps a
  // failed conversion from erasing a stored value; RemoveValue is the deliberate way to delete.
  if (!value) return;
  CFPreferencesSetAppValue(Key(key), value, GetApplicationID());
  ++writeCount_;
}

void TPreferenceHandler::SetBooleanValue(const ShortString &key, bool value) {
  SetTypeValue(key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

void TPreferenceHandler::SetIntegerValue(const ShortString &key, int32_t value) {
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
  SetTypeValue(key, number);
  CFRelease(number);
}

void TPreferenceHandler::SetFloatValue(const ShortString &key, float value) {
  CFNumberRef number = Float32Number(value);
  SetTypeValue(key, number);
  CFRelease(number);
}

void TPreferenceHandler::SetStringValue(const ShortString &key, const ShortString &value) {
  CFStringRef text = CFUtilities::CFStringCreateWithPascalString(value);
  SetTypeValue(key, text);
  // A failed conversion leaves text null, which SetTypeValue ignores but CFRelease would crash on.
  if (text) CFRelease(text);
}

// Stores a font as two entries, so key "Title" becomes "Title.name" and "Title.size". A null font
// leaves both old entries in place. ContainsValue and RemoveValue on the bare key do not see these
// entries.
void TPreferenceHandler::SetFontValue(const ShortString &key, NSFont *font) {
  if (!font) return;
  SetTypeValue(key + ".name", font->fontName()->cf());
  SetFloatValue(key + ".size", float(font->pointSize()));
}

// Four separate float entries, hence four counted writes. GetColorValue depends on the same
// suffixes.
void TPreferenceHandler::SetColorValue(const ShortString &key, const ATSURGBAlphaColor &color) {
  SetFloatValue(key + ".red", color.red);
  SetFloatValue(key + ".green", color.green);
  SetFloatValue(key + ".blue", color.blue);
  SetFloatValue(key + ".alpha", color.alpha);
}

void TPreferenceHandler::SetDataValue(const ShortString &key, void *data, size_t length) {
  // The swap must precede CFDataCreate, which copies the bytes as they are at that moment. The
  // buffer can go away once this method returns.
  SwapBytes(key, 1, data);
  CFDataRef value = CFDataCreate(nullptr, static_cast<const UInt8 *>(data), CFIndex(length));
  if (!value) return;
  SetTypeValue(key, value);
  CFRelease(value);
}

void TPreferenceHandler::SetArrayValue(const ShortString &key, CFPropertyListRef value) {
  if (!value) return;
  // Stored values are immutable, so the array is copied, extended and written back whole. A stored
  // value of another type is dropped in favor of a new array.
  CFPropertyListRef stored = GetTypeValue(key);
  CFMutableArrayRef array = IsType(stored, CFArrayGetTypeID())
                                ? CFArrayCreateMutableCopy(nullptr, 0, static_cast<CFArrayRef>(stored))
                                : CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (stored) CFRelease(stored);
  // Equality is by content, not by pointer. With "a" and "b" stored, adding "b" writes nothing and
  // leaves writeCount_ alone, while adding "c" stores three elements.
  if (!CFArrayContainsValue(array, CFRangeMake(0, CFArrayGetCount(array)), value)) {
    CFArrayAppendValue(array, value);
    SetTypeValue(key, array);
  }
  CFRelease(array);
}

void TPreferenceHandler::RemoveValue(const ShortString &key) {
  CFPreferencesSetAppValue(Key(key), nullptr, GetApplicationID());
  ++writeCount_;
}

// A missing key reads false and so becomes true; a stored number 0 reads true and becomes false.
// The result is read back from the preferences instead of being assumed from the write.
bool TPreferenceHandler::ToggleBooleanValue(const ShortString &key) {
  SetBooleanValue(key, !GetBooleanValue(key));
  return GetBooleanValue(key);
}

// An object that yields no archive leaves the earlier stored value untouched. The archiver
// returned by CopyArchive is owned here and released once its contents are stored.
void TPreferenceHandler::ArchiveObject(const ShortString &key, TObject *object) {
  if (!object) return;
  TArchiver *archiver = object->CopyArchive();
  if (!archiver) return;
  SetTypeValue(key, archiver->CFType());
  archiver->Release();
}

// ---------------------------------------------------------------------------
// Reads

CFPropertyListRef TPreferenceHandler::GetTypeValue(const ShortString &key) {
  // The Copy call hands over a reference, so each caller must release a non-null result.
  return CFPreferencesCopyAppValue(Key(key), GetApplicationID());
}

bool TPreferenceHandler::ContainsValue(const ShortString &key) {
  CFPropertyListRef value = GetTypeValue(key);
  if (value) CFRelease(value);
  return value != nullptr;
}

bool TPreferenceHandler::GetBooleanValue(const ShortString &key) {
  CFPropertyListRef value = GetTypeValue(key);
  if (!value) return false;
  // Anything but the false constant reads true, a number 0 included.
  const bool result = !(IsType(value, CFBooleanGetTypeID()) && !CFBooleanGetValue(static_cast<CFBooleanRef>(value)));
  CFRelease(value);
  return result;
}

// Accepts text as well as numbers: the string "42" reads as 42, and text that does not start with
// a number reads as 0.
int32_t TPreferenceHandler::GetIntegerValue(const ShortString &key) {
  CFPropertyListRef value = GetTypeValue(key);
  int32_t result = 0;
  if (IsType(value, CFNumberGetTypeID()))
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &result);
  else if (IsType(value, CFStringGetTypeID()))
    result = CFStringGetIntValue(static_cast<CFStringRef>(value));
  if (value) CFRelease(value);
  return result;
}

float TPreferenceHandler::GetFloatValue(const ShortString &key) {
  CFPropertyListRef value = GetTypeValue(key);
  float result = 0;
  if (IsType(value, CFNumberGetTypeID())) {
    // The conversion reports failure when a number does not fit a float exactly. A stored double
    // 0.1 is such a case, so it is read at full width and then narrowed. Strings are not parsed
    // here, unlike in GetIntegerValue.
    if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat32Type, &result)) {
      double wide = 0;
      CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &wide);
      result = float(wide);
    }
  }
  if (value) CFRelease(value);
  return result;
}

ShortString TPreferenceHandler::GetStringValue(const ShortString &key) {
  CFPropertyListRef value = GetTypeValue(key);
  ShortString result;
  if (IsType(value, CFStringGetTypeID())) result = CFUtilities::PCFStr(static_cast<CFStringRef>(value));
  if (value) CFRelease(value);
  return result;
}

NSFont *TPreferenceHandler::GetFontValue(const ShortString &key) {
  const ShortString name = GetStringValue(key + ".name");
  NSFont *font = nullptr;
  if (!name.empty())
    font = NSFont::fontWithNameSize(NSString::fromCF(CFUtilities::CFSTR(name)), GetFloatValue(key + ".size"));
  // Covers both a missing name and a name for which no font is found, so callers get the system
  // font at 12 points instead.
  return font ? font : NSFont::systemFontOfSize(12);
}

// Components are read independently and a missing one is 0, so a color that was never stored comes
// back as black with alpha 0.
ATSURGBAlphaColor TPreferenceHandler::GetColorValue(const ShortString &key) {
  ATSURGBAlphaColor color;
  color.red = GetFloatValue(key + ".red");
  color.green = GetFloatValue(key + ".green");
  color.blue = GetFloatValue(key + ".blue");
  color.alpha = GetFloatValue(key + ".alpha");
  return color;
}

CFPropertyListRef TPreferenceHandler::GetArrayValue(const ShortString &key, CFIndex index) {
  CFPropertyListRef value = GetTypeValue(key);
  if (!value) return nullptr;
  CFPropertyListRef element = nullptr;
  if (IsType(value, CFArrayGetTypeID())) {
    CFArrayRef array = static_cast<CFArrayRef>(value);
    if (index >= 0 && index < CFArrayGetCount(array)) element = CFArrayGetValueAtIndex(array, index);
  }
  // Borrowed by the caller: the array lives until the end of the turn, even
  // when the store reads its file again meanwhile.
  TObjectUnit::CFAutorelease(value);
  return element;
}

bool TPreferenceHandler::CopyDataValue(const ShortString &key, void *destination, size_t capacity) {
  CFPropertyListRef value = GetTypeValue(key);
  bool copied = false;
  if (IsType(value, CFDataGetTypeID())) {
    CFDataRef data = static_cast<CFDataRef>(value);
    const size_t length = size_t(CFDataGetLength(data));
    // The whole value must fit: 16 stored bytes with a capacity of 8 return false and leave
    // destination alone.
    if (destination && length <= capacity) {
      // The callback works on this private block because the bytes of a CFData must not be
      // modified. It receives no length, so it has to know the size from the key.
      std::vector<UInt8> block(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + length);
      SwapBytes(key, 2, block.data());
      // Empty data still counts as copied, but the vector's pointer may then be null and must not
      // reach memcpy.
      if (length) std::memcpy(destination, block.data(), length);
      copied = true;
    }
  }
  if (value) CFRelease(value);
  return copied;
}

TTypeDictionary *TPreferenceHandler::CopyDictionary(const ShortString &key) {
  CFPropertyListRef value = GetTypeValue(key);
  TTypeDictionary *dictionary =
      IsType(value, CFDictionaryGetTypeID()) ? TTypeDictionary::Create(static_cast<CFDictionaryRef>(value)) : nullptr;
  if (value) CFRelease(value);
  return dictionary;
}

TTypeArray *TPreferenceHandler::CopyArray(const ShortString &key) {
  CFPropertyListRef value = GetTypeValue(key);
  TTypeArray *array = IsType(value, CFArrayGetTypeID()) ? TTypeArray::Create(static_cast<CFArrayRef>(value)) : nullptr;
  if (value) CFRelease(value);
  return array;
}

// A missing key quietly gives null, whereas a stored value of the wrong type also logs a warning.
// The caller releases the archiver, as AllocateFromArchive does.
TArchiver *TPreferenceHandler::CopyArchive(const ShortString &key) {
  CFPropertyListRef value = GetTypeValue(key);
  if (!value) return nullptr;
  TArchiver *archiver = nullptr;
  if (IsType(value, CFDictionaryGetTypeID())) {
    archiver = TArchiver::CreateWithDictionary(static_cast<CFDictionaryRef>(value));
  } else {
    diagnostics::WarningFormat("The key %s could not be copied as an archive because it's not a dictionary type.",
                               key.str().c_str());
  }
  CFRelease(value);
  return archiver;
}

TObject *TPreferenceHandler::AllocateFromArchive(const ShortString &key, void *parameters) {
  TArchiver *archiver = CopyArchive(key);
  if (!archiver) return nullptr;
  TObject *object = TObjectUnit::AllocateFromArchive(archiver, parameters);
  archiver->Release();
  return object;
}

void TPreferenceHandler::ShowValue(const ShortString &key) {
  CFPropertyListRef value = GetTypeValue(key);
  CFShow(value);
  if (value) CFRelease(value);
}

// ---------------------------------------------------------------------------
// Settings

void TPreferenceHandler::SetDomain(const ShortString &prefix) { domain_ = ShortString63(prefix); }

void TPreferenceHandler::SetApplicationID(CFStringRef identifier) {
  // Retaining before releasing keeps the string alive when the identifier already held is passed
  // in again. Null returns the handler to the current application.
  if (identifier) CFRetain(identifier);
  if (applicationID_) CFRelease(applicationID_);
  applicationID_ = identifier;
}

CFStringRef TPreferenceHandler::GetApplicationID() const {
  return applicationID_ ? applicationID_ : kCFPreferencesCurrentApplication;
}

void TPreferenceHandler::SwapBytes(const ShortString &key, int32_t order, void *data) {
  // Without a callback, data is stored and read unchanged.
  if (byteSwapper_) byteSwapper_(key, order, data);
}

// Walks nested containers depth first, visiting dictionary values and array elements. Null and
// types other than data, dictionary and array end the walk without effect.
void TPreferenceHandler::SwapValue(CFPropertyListRef value) {
  if (IsType(value, CFDataGetTypeID())) {
    CFDataRef data = static_cast<CFDataRef>(value);
    std::vector<UInt8> copy(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
    SwapBytes(TPreferencesUnit::ByteSwapTypeKey, TPreferencesUnit::ByteSwapOrder, copy.data());
  } else if (IsType(value, CFDictionaryGetTypeID())) {
    CFDictionaryRef dictionary = static_cast<CFDictionaryRef>(value);
    const CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void *> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, nullptr, values.data());
    for (const void *element : values) SwapValue(element);
  } else if (IsType(value, CFArrayGetTypeID())) {
    CFArrayRef array = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) SwapValue(CFArrayGetValueAtIndex(array, i));
  }
}

void TPreferenceHandler::SwapTypeBytes(const ShortString &key, CFPropertyListRef value, int32_t order) {
  // SwapValue takes only the value, so key and order must be set before the walk starts; every
  // data leaf in the tree gets this same pair.
  TPreferencesUnit::ByteSwapTypeKey = key;
  TPreferencesUnit::ByteSwapOrder = order;
  SwapValue(value);
}

void TPreferenceHandler::Synchronize() {
  // Returning before the reset keeps the pending count, so writes made while locked are flushed by
  // the first call after unlocking.
  if (locked_) return;
  // Flushes the identifier in force now, not the one a write was made under, so synchronize before
  // changing the application ID.
  if (writeCount_ > 0) CFPreferencesAppSynchronize(GetApplicationID());
  writeCount_ = 0;
}
