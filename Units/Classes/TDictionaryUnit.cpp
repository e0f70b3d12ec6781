/*
 * Keyed storage in a Core Foundation mutable dictionary, with typed reading and writing, snapshot
 * enumeration and property-list files built on top. Factories put a dictionary into dictionary_
 * before calling Initialize, which makes an empty one only when none is there. Short-string keys
 * are converted by Key and then take the same route as platform strings; typed setters turn their
 * argument into a Core Foundation value and pass it down to SetValue or AddValue. Typed getters
 * and their enumeration counterparts share the same reading functions, so both give the same
 * answer for the same value. A pass of Enumerate keeps its state in the two snapshots and cursor_,
 * which the GetNext methods read.
 */
#include "TDictionaryUnit.h"

#include <Foundation/Diagnostics.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CFUtilities.h"
#include "TArchiverUnit.h"

namespace {

// The string is borrowed: callers here neither release it nor hand it to StoreOwned.
CFStringRef Key(const ShortString &key) { return CFUtilities::CFSTR(key); }

// The null test comes first because CFGetTypeID must not be given null. A non-null value must be a
// Core Foundation object.
bool IsOfType(CFTypeRef value, CFTypeID type) { return value && CFGetTypeID(value) == type; }

// A void pointer only converts back correctly to the type it came from, so values must go in as
// TObject pointers, not as pointers to some other base of the object.
TObject *AsObject(const void *value) { return static_cast<TObject *>(const_cast<void *>(value)); }

// The returned pointer is what the dictionary stores, so it must be the value itself.
const void *RetainObjectValue(CFAllocatorRef, const void *value) {
  AsObject(value)->Retain();
  return value;
}
void ReleaseObjectValue(CFAllocatorRef, const void *value) { AsObject(value)->Release(); }

// With no equality callback, ContainsValue compares object values by address: two objects with
// equal contents are still different values.
const CFDictionaryValueCallBacks kObjectValueCallBacks = {0, RetainObjectValue, ReleaseObjectValue, nullptr, nullptr};
const CFDictionaryValueCallBacks kReferenceValueCallBacks = {0, nullptr, nullptr, nullptr, nullptr};

// Pointer values are data holding the pointer's bytes, tagged in memory by
// this process; bytes read from a file or sent by another process carry no
// tag and never turn into a pointer here, whatever they hold.
UInt64 ProcessTag() {
  // The static is set on the first call and then stays fixed, so data tagged early in the run
  // still matches later.
  static const UInt64 tag = [] {
    std::random_device random;
    // The first draw fills the upper 32 bits and the second the lower: draws of 1 and 2 give
    // 0x0000000100000002. A result of zero is replaced by 1, so the tag is never zero.
    const UInt64 value = (static_cast<UInt64>(random()) << 32) ^ random();
    return value ? value : 1;
  }();
  return tag;
}

// The typed readings shared by the keyed getters and the enumeration getters.
int32_t IntegerOf(CFTypeRef value) {
  // Missing and unreadable are kept apart: null gives -1, while a value of an unsuitable kind
  // gives 0. A stored -1 reads the same as a missing key, so use ContainsKey where that matters.
  if (!value) return -1;
  if (IsOfType(value, CFStringGetTypeID())) return CFStringGetIntValue(static_cast<CFStringRef>(value));
  int32_t result = 0;
  // CFNumberGetValue reports failure when the conversion loses information, so 3.5 gives 0, not 3.
  // A CFBoolean has a type of its own and also gives 0 here.
  if (!IsOfType(value, CFNumberGetTypeID()) ||
      !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &result))
    return 0;
  return result;
}

// Text is returned as it is and a number is spelled out: 42 gives "42". A number that does not fit
// a signed 32-bit integer exactly, such as 2.5, gives an empty string.
ShortString StringOf(CFTypeRef value) {
  if (IsOfType(value, CFStringGetTypeID())) return CFUtilities::PCFStr(static_cast<CFStringRef>(value));
  int32_t number = 0;
  if (IsOfType(value, CFNumberGetTypeID()) &&
      CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &number))
    return ShortString(std::to_string(number));
  return {};
}

// True and false are single shared objects, so comparing addresses is enough. Anything else that
// is present counts as true, including the number 0, the string "false" and the null object stored
// by AddKey.
bool BooleanOf(CFTypeRef value) { return value && value != kCFBooleanFalse; }

// Oversized data is refused, not cut short: 8 stored bytes with a capacity of 4 give false and
// leave the buffer untouched. The length is not reported, so callers whose data varies in size
// cannot learn how much was written.
bool DataOf(CFTypeRef value, void *buffer, size_t capacity) {
  if (!IsOfType(value, CFDataGetTypeID())) return false;
  CFDataRef data = static_cast<CFDataRef>(value);
  const size_t length = static_cast<size_t>(CFDataGetLength(data));
  if (length > capacity) return false;
  // Empty data succeeds without touching the buffer, which may then be null.
  if (length) CFDataGetBytes(data, CFRangeMake(0, static_cast<CFIndex>(length)), static_cast<UInt8 *>(buffer));
  return true;
}

// The keys and values of a dictionary, in its iteration order.
void GetEntries(CFDictionaryRef dictionary, std::vector<const void *> &keys, std::vector<const void *> &values) {
  // A null dictionary yields two empty vectors. Otherwise keys[i] belongs to values[i]; the
  // pointers are borrowed and stay valid only while the dictionary holds the entries.
  const CFIndex count = dictionary ? CFDictionaryGetCount(dictionary) : 0;
  keys.resize(static_cast<size_t>(count));
  values.resize(static_cast<size_t>(count));
  if (count) CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
}

// The class is known only at run time, so the new object is checked with a cast; one that is no
// TArray is released again and the answer is null. On success the caller owns the array.
TArray *CreateArrayOfClass(const TObjectClass &arrayClass, const std::vector<const void *> &elements) {
  TObject *object = arrayClass.Create();
  TArray *array = dynamic_cast<TArray *>(object);
  if (!array) {
    if (object) object->Release();
    return nullptr;
  }
  for (const void *element : elements) array->AppendValue(element);
  return array;
}

}  // namespace

TOBJECT_IMPLEMENT(TDictionary)
TOBJECT_IMPLEMENT(TObjectDictionary)
TOBJECT_IMPLEMENT(TReferenceDictionary)
TOBJECT_IMPLEMENT(TTypeDictionary)
TOBJECT_IMPLEMENT(TPropertyList)

// ---------------------------------------------------------------------------
// TDictionary: life cycle

TDictionary *TDictionary::CreateOfClass(const TObjectClass &cls, CFDictionaryRef dictionary) {
  // The dictionary has to be in place before Initialize runs, or Initialize would make an empty
  // one first.
  TObject *object = cls.Allocate();
  TDictionary *result = dynamic_cast<TDictionary *>(object);
  if (!result) {
    if (object) object->Release();
    return nullptr;
  }
  // The capacity 0 means no limit. The copy keeps the callbacks of its source, so ValueCallBacks
  // of the class is not consulted for it. An argument of another type is ignored and Initialize
  // decides what the object starts with.
  if (IsOfType(dictionary, CFDictionaryGetTypeID()))
    result->dictionary_ = CFDictionaryCreateMutableCopy(nullptr, 0, dictionary);
  result->Initialize();
  return result;
}

// The class comparison is exact, so subclasses do not trigger the warning. ValueCallBacks is
// virtual and needs the finished object, which is why the dictionary is made here and not in a
// constructor. A plain TDictionary made without a dictionary stays without one; its setters then
// do nothing and its getters find nothing.
void TDictionary::Initialize() {
  inherited::Initialize();
  if (&GetClass() == &TDictionary::StaticClass()) diagnostics::Warning("allocated an abstract TDictionary.");
  if (!dictionary_) {
    if (const CFDictionaryValueCallBacks *callbacks = ValueCallBacks())
      dictionary_ = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, callbacks);
  }
}

// The snapshots are separate objects owned by this one, so they are let go together with the
// dictionary. The inherited step comes last, once these fields are no longer needed.
void TDictionary::Deallocate() {
  ResetEnumeration();
  if (dictionary_) CFRelease(dictionary_);
  dictionary_ = nullptr;
  inherited::Deallocate();
}

// A source that is no dictionary, or has none inside, leaves the current entries alone. Otherwise
// they are replaced by a copy that also brings the source's callbacks, so source and target should
// hold their values in the same way. Snapshots and cursor are not taken over.
void TDictionary::CopyInstanceVariables(TObject *source) {
  inherited::CopyInstanceVariables(source);
  TDictionary *other = dynamic_cast<TDictionary *>(source);
  if (!other || !other->dictionary_) return;
  if (dictionary_) CFRelease(dictionary_);
  dictionary_ = CFDictionaryCreateMutableCopy(nullptr, 0, other->dictionary_);
}

void TDictionary::Show() {
  if (dictionary_) CFShow(dictionary_);
}

// ---------------------------------------------------------------------------
// TDictionary: entries

void TDictionary::SetValue(const ShortString &key, const void *value) { SetValue(Key(key), value); }

// A null value is ignored and does not remove anything: setting null on an existing key leaves the
// old value there. Use Remove to delete an entry.
void TDictionary::SetValue(CFStringRef key, const void *value) {
  if (key && value && dictionary_) CFDictionarySetValue(dictionary_, key, value);
}

void TDictionary::AddValue(const ShortString &key, const void *value) { AddValue(Key(key), value); }

// An existing entry wins: adding 2 under a key that holds 1 leaves 1, and the caller is not told.
void TDictionary::AddValue(CFStringRef key, const void *value) {
  if (key && value && dictionary_) CFDictionaryAddValue(dictionary_, key, value);
}

void *TDictionary::GetValue(const ShortString &key) const { return GetValue(Key(key)); }

// The result is borrowed from the dictionary. Retain it, or use one of the Copy methods, if it
// must outlive the removal or replacement of its entry.
void *TDictionary::GetValue(CFStringRef key) const {
  if (!key || !dictionary_) return nullptr;
  return const_cast<void *>(CFDictionaryGetValue(dictionary_, key));
}

bool TDictionary::GetValueIfPresent(const ShortString &key, void *&value) const {
  return GetValueIfPresent(Key(key), value);
}

// On false the output argument keeps whatever the caller had in it.
bool TDictionary::GetValueIfPresent(CFStringRef key, void *&value) const {
  const void *found = nullptr;
  if (!key || !dictionary_ || !CFDictionaryGetValueIfPresent(dictionary_, key, &found)) return false;
  value = const_cast<void *>(found);
  return true;
}

bool TDictionary::ContainsKey(const ShortString &key) const { return ContainsKey(Key(key)); }

bool TDictionary::ContainsKey(CFStringRef key) const {
  return key && dictionary_ && CFDictionaryContainsKey(dictionary_, key);
}

// What counts as equal depends on the value callbacks: the standard Core Foundation ones compare
// contents, those of the object and reference kinds compare addresses. The search goes through the
// values one by one, unlike a key lookup.
bool TDictionary::ContainsValue(const void *value) const {
  return value && dictionary_ && CFDictionaryContainsValue(dictionary_, value);
}

void TDictionary::Remove(const ShortString &key) { Remove(Key(key)); }

void TDictionary::Remove(CFStringRef key) {
  if (key && dictionary_) CFDictionaryRemoveValue(dictionary_, key);
}

void TDictionary::RemoveAll() {
  if (dictionary_) CFDictionaryRemoveAllValues(dictionary_);
}

// The entries are copied into the new object, so later changes to it do not reach the dictionary
// stored here.
TDictionary *TDictionary::CopyDictionary(const ShortString &key) const {
  const void *value = GetValue(key);
  if (!IsOfType(value, CFDictionaryGetTypeID())) return nullptr;
  return TDictionary::Create(static_cast<CFDictionaryRef>(value));
}

TArray *TDictionary::CopyKeys(const TObjectClass &arrayClass) const {
  std::vector<const void *> keys, values;
  GetEntries(dictionary_, keys, values);
  return CreateArrayOfClass(arrayClass, keys);
}

TArray *TDictionary::CopyValues(const TObjectClass &arrayClass) const {
  std::vector<const void *> keys, values;
  GetEntries(dictionary_, keys, values);
  return CreateArrayOfClass(arrayClass, values);
}

// The entries are listed before the first call, so an override may add keys without disturbing the
// loop; they are not visited. The list does not retain anything, so an override must not remove or
// replace entries still to come. Keys are taken to be strings.
void TDictionary::ApplyFunction() {
  if (!dictionary_) return;
  std::vector<const void *> keys, values;
  GetEntries(dictionary_, keys, values);
  for (size_t i = 0; i < keys.size(); ++i)
    ApplierFunction(CFUtilities::PCFStr(static_cast<CFStringRef>(keys[i])), values[i]);
}

// Does nothing by default; subclasses override it to receive the entries from ApplyFunction.
void TDictionary::ApplierFunction(const ShortString &, const void *) {}

// The XML data is owned here and released whether or not the write succeeds.
OSStatus TDictionary::Save(CFStringRef path) const {
  CFDataRef data = TArchiverUnit::CreateXMLData(dictionary_);
  if (!data) return -1;
  const OSStatus result = TArchiverUnit::WriteFile(path, data);
  CFRelease(data);
  return result;
}

// ---------------------------------------------------------------------------
// TDictionary: enumeration

bool TDictionary::Enumerate(const TObjectClass &arrayClass) {
  if (Count() == 0) return false;
  // cursor_ counts from 1, and 0 means that no pass is running. With two entries, successive calls
  // set it to 1 and 2 and return true; the third sets it to 3, finds it past the end, resets and
  // returns false, so a fourth starts a new pass. The array class matters only on the call that
  // starts a pass.
  if (cursor_ > 0) {
    ++cursor_;
  } else {
    ResetEnumeration();
    // Both snapshots are taken with no change to the dictionary between them, so the same index
    // gives a key and its value. If the class is no array class, valueSnapshot_ is null and the
    // pass ends at once.
    keySnapshot_ = CopyKeys(TTypeArray::StaticClass());
    valueSnapshot_ = CopyValues(arrayClass);
    cursor_ = 1;
  }
  // The pass walks its snapshot to the end, even when entries were removed
  // from the dictionary meanwhile.
  if (keySnapshot_ && valueSnapshot_ && cursor_ <= keySnapshot_->Count()) return true;
  ResetEnumeration();
  return false;
}

// Subclasses override this to pick a snapshot array that suits the way they hold values.
bool TDictionary::Enumerate() { return Enumerate(TTypeArray::StaticClass()); }

ShortString TDictionary::GetNextKey() const { return CFUtilities::PCFStr(GetNextKeyType()); }

// The index is cursor_ minus 1, so the first step of a pass reads element 0. The string belongs to
// the snapshot and should be retained if it is needed after the pass.
CFStringRef TDictionary::GetNextKeyType() const {
  return keySnapshot_ ? static_cast<CFStringRef>(keySnapshot_->GetValue(GetEnumerationIndex())) : nullptr;
}

void *TDictionary::GetNextValue() const {
  return valueSnapshot_ ? valueSnapshot_->GetValue(GetEnumerationIndex()) : nullptr;
}

const void *TDictionary::GetNextSnapshotValue() const { return GetNextValue(); }

// Call this after leaving an enumeration loop early. Otherwise cursor_ stays above 0 and the next
// Enumerate carries on with the old snapshot.
void TDictionary::ResetEnumeration() {
  TObjectUnit::ReleaseObject(keySnapshot_);
  TObjectUnit::ReleaseObject(valueSnapshot_);
  cursor_ = 0;
}

// ---------------------------------------------------------------------------
// TObjectDictionary and TReferenceDictionary

const CFDictionaryValueCallBacks *TObjectDictionary::ValueCallBacks() const { return &kObjectValueCallBacks; }

// The dictionary retains the object, so the caller keeps its own reference and must still release
// it. The result is autoreleased: retain it to keep it. A null object gives an empty dictionary.
TObjectDictionary *TObjectDictionary::DictionaryWithObject(const ShortString &key, TObject *object) {
  TObjectDictionary *dictionary = Create();
  dictionary->SetValue(key, object);
  return static_cast<TObjectDictionary *>(dictionary->Autorelease());
}

// Autorelease takes over the reference that CopyKeys hands out, so the caller must not release the
// array.
TTypeArray *TObjectDictionary::GetKeys() const {
  return static_cast<TTypeArray *>(CopyKeys(TTypeArray::StaticClass())->Autorelease());
}

TObjectArray *TObjectDictionary::GetValues() const {
  return static_cast<TObjectArray *>(CopyValues(TObjectArray::StaticClass())->Autorelease());
}

// The values are TObjects, not Core Foundation values, so the snapshot uses the matching array
// class.
bool TObjectDictionary::Enumerate() { return Enumerate(TObjectArray::StaticClass()); }

// Only the values go unretained; keys are still retained. Whoever stores a pointer must keep its
// target alive for as long as it may be used.
const CFDictionaryValueCallBacks *TReferenceDictionary::ValueCallBacks() const { return &kReferenceValueCallBacks; }

bool TReferenceDictionary::Enumerate() { return Enumerate(TReferenceArray::StaticClass()); }

// ---------------------------------------------------------------------------
// TTypeDictionary

CFStringRef TTypeDictionary::KeyString(const ShortString &key) { return Key(key); }

TTypeDictionary *TTypeDictionary::DictionaryWithValue(const ShortString &key, CFTypeRef value) {
  TTypeDictionary *dictionary = Create();
  dictionary->SetValue(key, value);
  return static_cast<TTypeDictionary *>(dictionary->Autorelease());
}

// The caller's reference to the value is left as it was; the dictionary takes its own when it
// stores the value.
void TTypeDictionary::Store(const ShortString &key, CFTypeRef value, bool replace) {
  if (replace)
    SetValue(key, value);
  else
    AddValue(key, value);
}

// Takes over the caller's reference. After the release the dictionary is the only owner, or, if an
// add found the key taken, the new value is freed. The null test covers a failed create call,
// since CFRelease must not be given null.
void TTypeDictionary::StoreOwned(const ShortString &key, CFTypeRef value, bool replace) {
  if (!value) return;
  Store(key, value, replace);
  CFRelease(value);
}

CFDataRef TTypeDictionary::CreatePointerData(const void *pointer) const {
  // What is copied is the pointer variable itself, 8 bytes in a 64-bit process, not the memory it
  // points to. The target is not retained.
  return CFDataCreateWithMemoryTag(nullptr, reinterpret_cast<const UInt8 *>(&pointer), sizeof pointer, ProcessTag());
}

void TTypeDictionary::AddBooleanValue(const ShortString &key, bool value) {
  // The boolean constants are shared and not owned here, hence Store and not StoreOwned.
  Store(key, value ? kCFBooleanTrue : kCFBooleanFalse, false);
}

void TTypeDictionary::AddStringValue(const ShortString &key, const ShortString &value) {
  // Key returns a borrowed string, so releasing it through StoreOwned would be one release too
  // many.
  Store(key, Key(value), false);
}

void TTypeDictionary::AddIntegerValue(const ShortString &key, int32_t value) {
  StoreOwned(key, CFNumberCreate(nullptr, kCFNumberSInt32Type, &value), false);
}

void TTypeDictionary::AddDataValue(const ShortString &key, size_t length, const void *bytes) {
  // Null bytes are accepted with a length of 0 and store empty data; with any other length the
  // call does nothing and an existing entry stays.
  if (!bytes && length) return;
  StoreOwned(key, CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length)), false);
}

void TTypeDictionary::AddPointerValue(const ShortString &key, const void *pointer) {
  StoreOwned(key, CreatePointerData(pointer), false);
}

void TTypeDictionary::SetBooleanValue(const ShortString &key, bool value) {
  Store(key, value ? kCFBooleanTrue : kCFBooleanFalse, true);
}

void TTypeDictionary::SetStringValue(const ShortString &key, const ShortString &value) {
  Store(key, Key(value), true);
}

void TTypeDictionary::SetIntegerValue(const ShortString &key, int32_t value) {
  StoreOwned(key, CFNumberCreate(nullptr, kCFNumberSInt32Type, &value), true);
}

void TTypeDictionary::SetDataValue(const ShortString &key, size_t length, const void *bytes) {
  if (!bytes && length) return;
  StoreOwned(key, CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length)), true);
}

void TTypeDictionary::SetPointerValue(const ShortString &key, const void *pointer) {
  StoreOwned(key, CreatePointerData(pointer), true);
}

void TTypeDictionary::SetFloatValue(const ShortString &key, double value) {
  // Precision is lost at this point: 0.1 reads back through GetFloatValue as about 0.10000000149,
  // so do not compare the result with the original double.
  const float narrowed = static_cast<float>(value);
  StoreOwned(key, CFNumberCreate(nullptr, kCFNumberFloat32Type, &narrowed), true);
}

int32_t TTypeDictionary::GetIntegerValue(CFStringRef key) const { return IntegerOf(GetValue(key)); }

double TTypeDictionary::GetFloatValue(CFStringRef key) const {
  // Unlike GetIntegerValue, this does not parse text: the string "2.5" gives 0.0.
  CFTypeRef value = GetValue(key);
  if (!value) return -1.0;
  if (!IsOfType(value, CFNumberGetTypeID())) return 0.0;
  CFNumberRef number = static_cast<CFNumberRef>(value);
  double wide = 0;
  if (CFNumberGetValue(number, kCFNumberFloat64Type, &wide)) return wide;
  float narrow = 0;
  if (CFNumberGetValue(number, kCFNumberFloat32Type, &narrow)) return narrow;
  return 0.0;
}

ShortString TTypeDictionary::GetStringValue(CFStringRef key) const { return StringOf(GetValue(key)); }

bool TTypeDictionary::GetBooleanValue(CFStringRef key) const { return BooleanOf(GetValue(key)); }

bool TTypeDictionary::GetDataValue(CFStringRef key, void *buffer, size_t capacity) const {
  return DataOf(GetValue(key), buffer, capacity);
}

void *TTypeDictionary::GetPointerValue(CFStringRef key) const {
  CFTypeRef value = GetValue(key);
  if (!IsOfType(value, CFDataGetTypeID())) return nullptr;
  CFDataRef data = static_cast<CFDataRef>(value);
  void *pointer = nullptr;
  // Both tests must pass before the bytes are treated as an address; the length test also ensures
  // that the copy below fills the pointer exactly. A pointer that is returned may still refer to
  // an object that is gone, as the dictionary does not keep it alive.
  if (CFDataGetMemoryTag(data) != ProcessTag() || CFDataGetLength(data) != static_cast<CFIndex>(sizeof pointer))
    return nullptr;
  CFDataGetBytes(data, CFRangeMake(0, sizeof pointer), reinterpret_cast<UInt8 *>(&pointer));
  return pointer;
}

CFTypeRef TTypeDictionary::CopyValue(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  // GetValue only lends the value, so it is retained for the caller. CFRetain must not be given
  // null, hence the test.
  return value ? CFRetain(value) : nullptr;
}

CFStringRef TTypeDictionary::CopyStringValue(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  if (!IsOfType(value, CFStringGetTypeID())) return nullptr;
  // A copy, not a retain, so that a mutable string stored in the dictionary cannot change under
  // the caller.
  return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value));
}

CFMutableStringRef TTypeDictionary::CopyMutableStringValue(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  if (!IsOfType(value, CFStringGetTypeID())) return nullptr;
  // The 0 sets no maximum length, so the caller can append freely without affecting the stored
  // string.
  return CFStringCreateMutableCopy(nullptr, 0, static_cast<CFStringRef>(value));
}

TTypeArray *TTypeDictionary::CopyArray(const ShortString &key) const {
  CFTypeRef value = GetValue(key);
  if (!IsOfType(value, CFArrayGetTypeID())) return nullptr;
  return TTypeArray::Create(static_cast<CFArrayRef>(value));
}

// Reading does not advance the pass; only Enumerate does, so one entry can be read several times
// and in different types.
bool TTypeDictionary::GetNextBooleanValue() const { return BooleanOf(GetNextSnapshotValue()); }

ShortString TTypeDictionary::GetNextStringValue() const { return StringOf(GetNextSnapshotValue()); }

int32_t TTypeDictionary::GetNextIntegerValue() const { return IntegerOf(GetNextSnapshotValue()); }

bool TTypeDictionary::GetNextDataValue(void *buffer, size_t capacity) const {
  return DataOf(GetNextSnapshotValue(), buffer, capacity);
}

TTypeArray *TTypeDictionary::GetKeys() const {
  return static_cast<TTypeArray *>(CopyKeys(TTypeArray::StaticClass())->Autorelease());
}

TTypeArray *TTypeDictionary::GetValues() const {
  return static_cast<TTypeArray *>(CopyValues(TTypeArray::StaticClass())->Autorelease());
}

// ---------------------------------------------------------------------------
// TPropertyList

TPropertyList *TPropertyList::Create(CFStringRef text) {
  // Text that yields no dictionary leaves dictionary_ null, and Initialize then supplies an empty
  // one, so the caller gets a usable list either way. No path is set, so Save without arguments
  // answers -1 for such a list.
  TPropertyList *list = new TPropertyList();
  if (text) {
    CFDataRef data = CFStringCreateExternalRepresentation(nullptr, text, kCFStringEncodingUTF8, 0);
    list->dictionary_ = TArchiverUnit::CreateDictionaryFromData(data);
    if (data) CFRelease(data);
  }
  list->Initialize();
  return list;
}

TPropertyList *TPropertyList::Create(const FSRef &file, OSStatus &error) {
  TPropertyList *list = new TPropertyList();
  // The path must be set first because the read uses it. It stays set when the read fails, so a
  // later Save still goes to this file.
  list->SetFile(file);
  list->dictionary_ = TArchiverUnit::CreateDictionaryFromFile(list->path_);
  // The result has to be taken before Initialize, which replaces a null dictionary with an empty
  // one and would hide the failure.
  error = list->dictionary_ ? 0 : fnfErr;
  list->Initialize();
  return list;
}

TPropertyList *TPropertyList::Create(CFStringRef name, const FSRef &folder, OSStatus &error) {
  TPropertyList *list = new TPropertyList();
  FSRef file;
  // An existing file of that name is accepted but not read: the list starts empty, and saving it
  // replaces the old contents.
  error = MakeFile(name, folder, file);
  list->SetFile(file);
  list->Initialize();
  return list;
}

OSStatus TPropertyList::MakeFile(CFStringRef name, const FSRef &folder, FSRef &file) {
  // Clearing the reference gives callers defined bytes even when the call fails before the file is
  // found.
  std::memset(&file, 0, sizeof file);
  if (!name) return paramErr;
  std::vector<UniChar> characters(static_cast<size_t>(CFStringGetLength(name)));
  CFStringGetCharacters(name, CFRangeMake(0, CFStringGetLength(name)), characters.data());
  const OSErr found = FSMakeFSRefUnicode(&folder, characters.size(), characters.data(), 0, &file);
  // Only "file not found" leads on to creating the file. Success returns here with the existing
  // file, and other errors go back unchanged.
  if (found != fnfErr) return found;
  FSCatalogInfo info{};
  const uint32_t unknown = kUnknownType;
  std::memcpy(info.finderInfo, &unknown, 4);      // type
  std::memcpy(info.finderInfo + 4, &unknown, 4);  // creator
  // The flag names the one field of info to apply, so the zeros in its other fields are not used.
  return FSCreateFileUnicode(&folder, characters.size(), characters.data(), kFSCatInfoFinderInfo, &info, &file,
                             nullptr);
}

OSStatus TPropertyList::SaveAs(CFStringRef name, const FSRef &folder) {
  FSRef file;
  // The file must exist first, because Save works from a reference to it. If saving then fails,
  // nothing here removes a file that was just created.
  const OSStatus made = MakeFile(name, folder, file);
  if (made != noErr) return made;
  return Save(file);
}

OSStatus TPropertyList::Save(const FSRef &file) const {
  // The path is a new string owned here, so it is released after the write whatever the result.
  CFStringRef path = TArchiverUnit::CopyPathOfFile(file);
  if (!path) return -1;
  const OSStatus result = Save(path);
  CFRelease(path);
  return result;
}

OSStatus TPropertyList::Save() const { return path_ ? Save(path_) : -1; }

FSRef TPropertyList::GetFile() const {
  FSRef file;
  TArchiverUnit::GetFileOfPath(path_, file);
  return file;
}

void TPropertyList::SetFile(const FSRef &file) {
  // path_ is owned by the list, so the old one is released before it is replaced. It may become
  // null when the reference has no path, and Save then answers -1.
  if (path_) CFRelease(path_);
  path_ = TArchiverUnit::CopyPathOfFile(file);
}

// Releases only what this class adds; the inherited call then lets go of the dictionary and the
// snapshots.
void TPropertyList::Deallocate() {
  if (path_) CFRelease(path_);
  path_ = nullptr;
  inherited::Deallocate();
}
