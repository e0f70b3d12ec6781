#pragma once

// The keyed containers. Each wraps one Core Foundation mutable dictionary
// whose keys are platform strings (made once per distinct short string); the
// kinds differ in how values are held: TTypeDictionary holds platform values
// and reads them back typed, TObjectDictionary owns TObjects,
// TReferenceDictionary holds raw pointers. TPropertyList is a typed
// dictionary bound to a property-list file.

#include <Carbon/Files.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <cstdint>

#include "ShortString.h"
#include "TArrayUnit.h"
#include "TObjectUnit.h"

class TDictionary : public TObject {
  TOBJECT_CLASS(TDictionary, TObject)
 public:
  // A mutable copy of the given dictionary (values shared, callbacks of the
  // source), then Initialize.
  static TDictionary *Create(CFDictionaryRef dictionary) { return MakeWithDictionary<TDictionary>(dictionary); }
  // Nil callbacks stand for the platform's standard ones.
  static TDictionary *Create(const CFDictionaryKeyCallBacks *keyCallBacks,
                             const CFDictionaryValueCallBacks *valueCallBacks) {
    return MakeWithCallBacks<TDictionary>(keyCallBacks, valueCallBacks);
  }

  // Create(dictionary) on a class found at run time (a notification class
  // named in a posted dictionary); nil when it is no dictionary class.
  static TDictionary *CreateOfClass(const TObjectClass &cls, CFDictionaryRef dictionary);

  template <class T>
  static T *MakeWithDictionary(CFDictionaryRef dictionary) {
    T *object = new T();
    if (dictionary && CFGetTypeID(dictionary) == CFDictionaryGetTypeID())
      object->dictionary_ = CFDictionaryCreateMutableCopy(nullptr, 0, dictionary);
    object->Initialize();
    return object;
  }
  template <class T>
  static T *MakeWithCallBacks(const CFDictionaryKeyCallBacks *keyCallBacks,
                              const CFDictionaryValueCallBacks *valueCallBacks) {
    T *object = new T();
    object->dictionary_ = CFDictionaryCreateMutable(nullptr, 0,
                                                    keyCallBacks ? keyCallBacks : &kCFTypeDictionaryKeyCallBacks,
                                                    valueCallBacks ? valueCallBacks : &kCFTypeDictionaryValueCallBacks);
    object->Initialize();
    return object;
  }

  // Entries. A short-string key becomes a constant platform string; the
  // overloads with a platform string take the key itself. A nil value is
  // never stored.
  void SetValue(const ShortString &key, const void *value);
  void SetValue(CFStringRef key, const void *value);
  // Stores the value only when the key is absent.
  void AddValue(const ShortString &key, const void *value);
  void AddValue(CFStringRef key, const void *value);
  void AddKey(const ShortString &key) { AddValue(key, kCFNull); }
  void AddKey(CFStringRef key) { AddValue(key, kCFNull); }
  void *GetValue(const ShortString &key) const;
  void *GetValue(CFStringRef key) const;
  bool GetValueIfPresent(const ShortString &key, void *&value) const;
  bool GetValueIfPresent(CFStringRef key, void *&value) const;
  bool ContainsKey(const ShortString &key) const;
  bool ContainsKey(CFStringRef key) const;
  bool ContainsValue(const void *value) const;
  void Remove(const ShortString &key);
  void Remove(CFStringRef key);
  void RemoveValue(const ShortString &key) { Remove(key); }
  void RemoveValue(CFStringRef key) { Remove(key); }
  void RemoveAll();
  CFIndex Count() const { return dictionary_ ? CFDictionaryGetCount(dictionary_) : 0; }
  CFMutableDictionaryRef CFType() const { return dictionary_; }

  // A new TDictionary over a copy of the dictionary under the key, owned by
  // the caller; nil when the key holds no dictionary.
  TDictionary *CopyDictionary(const ShortString &key) const;
  // A new array of the given TArray class holding every key / value, owned by
  // the caller; nil when the class is no array class.
  TArray *CopyKeys(const TObjectClass &arrayClass) const;
  TArray *CopyValues(const TObjectClass &arrayClass) const;

  // Calls ApplierFunction with each key and its value.
  void ApplyFunction();
  virtual void ApplierFunction(const ShortString &key, const void *value);

  // Writes the dictionary as an XML property list to the file at the path:
  // 0, the writer's error code, or -1 when no data could be made.
  OSStatus Save(CFStringRef path) const;

  // Enumeration over a snapshot of the keys and values taken when a pass
  // starts; entries added or removed during the pass are not seen. The values
  // are snapshotted into an array of the given class.
  bool Enumerate(const TObjectClass &arrayClass);
  virtual bool Enumerate();
  ShortString GetNextKey() const;
  CFStringRef GetNextKeyType() const;
  void *GetNextValue() const;
  CFIndex GetEnumerationIndex() const { return static_cast<CFIndex>(cursor_) - 1; }
  void ResetEnumeration();

  void Show() override;
  void Initialize() override;
  void Deallocate() override;
  void CopyInstanceVariables(TObject *source) override;

 protected:
  // The value callbacks with which the kind makes its platform dictionary;
  // nil in TDictionary itself, which makes none.
  virtual const CFDictionaryValueCallBacks *ValueCallBacks() const { return nullptr; }
  const void *GetNextSnapshotValue() const;

  CFMutableDictionaryRef dictionary_ = nullptr;
  TArray *keySnapshot_ = nullptr;
  TArray *valueSnapshot_ = nullptr;
  uint32_t cursor_ = 0;
};

#define TDICTIONARY_CONSTRUCTORS(Self)                                                       \
 public:                                                                                     \
  static Self *Create(CFDictionaryRef dictionary) { return MakeWithDictionary<Self>(dictionary); } \
  static Self *Create(const CFDictionaryKeyCallBacks *keyCallBacks,                          \
                      const CFDictionaryValueCallBacks *valueCallBacks) {                    \
    return MakeWithCallBacks<Self>(keyCallBacks, valueCallBacks);                            \
  }                                                                                          \
                                                                                             \
 private:

// Owns TObject values: storing retains, replacing and removing release.
class TObjectDictionary : public TDictionary {
  TOBJECT_CLASS(TObjectDictionary, TDictionary)
  TDICTIONARY_CONSTRUCTORS(TObjectDictionary)
 public:
  static TObjectDictionary *DictionaryWithObject(const ShortString &key, TObject *object);
  bool ContainsObject(TObject *object) const { return ContainsValue(object); }
  TObject *GetObjectValue(const ShortString &key) const { return static_cast<TObject *>(GetValue(key)); }
  // Autoreleased: the keys in a TTypeArray, the values in a TObjectArray.
  TTypeArray *GetKeys() const;
  TObjectArray *GetValues() const;
  using TDictionary::Enumerate;
  bool Enumerate() override;

 protected:
  const CFDictionaryValueCallBacks *ValueCallBacks() const override;
};

// Holds raw pointers: never retains or releases them.
class TReferenceDictionary : public TDictionary {
  TOBJECT_CLASS(TReferenceDictionary, TDictionary)
  TDICTIONARY_CONSTRUCTORS(TReferenceDictionary)
 public:
  using TDictionary::Enumerate;
  // Snapshots the values into a TReferenceArray, which leaves them untouched.
  bool Enumerate() override;

 protected:
  const CFDictionaryValueCallBacks *ValueCallBacks() const override;
};

// Holds Core Foundation values with typed accessors.
class TTypeDictionary : public TDictionary {
  TOBJECT_CLASS(TTypeDictionary, TDictionary)
  TDICTIONARY_CONSTRUCTORS(TTypeDictionary)
 public:
  static TTypeDictionary *DictionaryWithValue(const ShortString &key, CFTypeRef value);

  // Add stores only when the key is absent; Set replaces.
  void AddBooleanValue(const ShortString &key, bool value);
  void AddStringValue(const ShortString &key, const ShortString &value);
  void AddIntegerValue(const ShortString &key, int32_t value);
  void AddDataValue(const ShortString &key, size_t length, const void *bytes);
  void AddPointerValue(const ShortString &key, const void *pointer);
  void SetBooleanValue(const ShortString &key, bool value);
  void SetStringValue(const ShortString &key, const ShortString &value);
  void SetIntegerValue(const ShortString &key, int32_t value);
  void SetDataValue(const ShortString &key, size_t length, const void *bytes);
  // The pointer is meaningful only inside this process, and GetPointerValue
  // answers only pointers that this process stored.
  void SetPointerValue(const ShortString &key, const void *pointer);
  // Stored as a 32-bit float.
  void SetFloatValue(const ShortString &key, double value);

  // -1 when missing; a string gives the integer at the start of its text; a
  // number its value when it is a signed 32-bit integer exactly; else 0.
  int32_t GetIntegerValue(const ShortString &key) const { return GetIntegerValue(KeyString(key)); }
  int32_t GetIntegerValue(CFStringRef key) const;
  // -1.0 when missing; a number as a double when exact, else as a 32-bit
  // float when exact; else 0.0.
  double GetFloatValue(const ShortString &key) const { return GetFloatValue(KeyString(key)); }
  double GetFloatValue(CFStringRef key) const;
  // A string as a short string; a signed 32-bit integer as its decimal text;
  // empty otherwise.
  ShortString GetStringValue(const ShortString &key) const { return GetStringValue(KeyString(key)); }
  ShortString GetStringValue(CFStringRef key) const;
  bool GetBooleanValue(const ShortString &key) const { return GetBooleanValue(KeyString(key)); }
  bool GetBooleanValue(CFStringRef key) const;
  // Copies the stored bytes into the buffer when they are data that fits in
  // its capacity; False otherwise (theme bundles are outside input).
  bool GetDataValue(const ShortString &key, void *buffer, size_t capacity) const {
    return GetDataValue(KeyString(key), buffer, capacity);
  }
  bool GetDataValue(CFStringRef key, void *buffer, size_t capacity) const;
  // The pointer stored by SetPointerValue in this process; nil when missing or
  // when the bytes came from anywhere else (a file, another process).
  void *GetPointerValue(const ShortString &key) const { return GetPointerValue(KeyString(key)); }
  void *GetPointerValue(CFStringRef key) const;
  // Owned by the caller; nil when missing (or, for the strings and the array,
  // when the value is of another kind).
  CFTypeRef CopyValue(const ShortString &key) const;
  CFStringRef CopyStringValue(const ShortString &key) const;
  CFMutableStringRef CopyMutableStringValue(const ShortString &key) const;
  TTypeArray *CopyArray(const ShortString &key) const;

  // The same readings of the value in hand during Enumerate (-1, empty,
  // False, False when there is none).
  bool GetNextBooleanValue() const;
  ShortString GetNextStringValue() const;
  int32_t GetNextIntegerValue() const;
  bool GetNextDataValue(void *buffer, size_t capacity) const;

  // Autoreleased TTypeArrays of the keys and the values.
  TTypeArray *GetKeys() const;
  TTypeArray *GetValues() const;

 protected:
  const CFDictionaryValueCallBacks *ValueCallBacks() const override { return &kCFTypeDictionaryValueCallBacks; }

 private:
  static CFStringRef KeyString(const ShortString &key);
  void Store(const ShortString &key, CFTypeRef value, bool replace);
  void StoreOwned(const ShortString &key, CFTypeRef value, bool replace);
  CFDataRef CreatePointerData(const void *pointer) const;
};

// A typed dictionary read from and written to a property-list file.
class TPropertyList : public TTypeDictionary {
  TOBJECT_CLASS(TPropertyList, TTypeDictionary)
 public:
  // Parses the text (UTF-8); an empty dictionary when it is no property list
  // with a dictionary at its root.
  static TPropertyList *Create(CFStringRef text);
  // Reads the file; the error is 0, or -43 when the file cannot be read or
  // parsed (the dictionary is then empty).
  static TPropertyList *Create(const FSRef &file, OSStatus &error);
  static TPropertyList *Create(const FSRef &file) {
    OSStatus error = 0;
    return Create(file, error);
  }
  // Makes the file of that name in the folder (see MakeFile) and binds an
  // empty list to it; the error is that of making it.
  static TPropertyList *Create(CFStringRef name, const FSRef &folder, OSStatus &error);

  // Makes the file of that name in the folder and saves to it; the list's own
  // file does not change.
  OSStatus SaveAs(CFStringRef name, const FSRef &folder);
  using TDictionary::Save;
  // Writes the dictionary to the file: 0, the writer's error code, or -1 when
  // no data could be made or the reference names no file.
  OSStatus Save(const FSRef &file) const;
  OSStatus Save() const;
  // The list's file. Saves replace the file by a new one, so the list keeps
  // its path and makes the reference when asked.
  FSRef GetFile() const;

  // The file of that name in the folder: 0 when it exists; otherwise it is
  // created empty, with the unknown type and creator, and the answer is the
  // result of creating it.
  static OSStatus MakeFile(CFStringRef name, const FSRef &folder, FSRef &file);

  void Deallocate() override;

 private:
  void SetFile(const FSRef &file);
  CFStringRef path_ = nullptr;
};
