// The classes behind the opaque references, for the frameworks of the
// platform layer that bridge to them. The system's own code uses the C
// functions only.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <vector>

// Type ids of the built-in classes; CFRuntimeRegisterClass hands out higher ones.
enum : CFTypeID {
  kCFAllocatorTypeID = 2,
  kCFNullTypeID,
  kCFBooleanTypeID,
  kCFNumberTypeID,
  kCFStringTypeID,
  kCFDataTypeID,
  kCFDateTypeID,
  kCFArrayTypeID,
  kCFDictionaryTypeID,
  kCFSetTypeID,
  kCFURLTypeID,
  kCFUUIDTypeID,
  kCFTimeZoneTypeID,
  kCFErrorTypeID,
  kCFBundleTypeID,
  kCFFirstRegisteredTypeID = 32
};

class CFAllocator : public CFRuntimeBase {
public:
  enum Kind { kDefault, kMalloc, kNull };
  constexpr explicit CFAllocator(Kind kind) : CFRuntimeBase(Immortal{}), kind(kind) {}
  CFTypeID GetTypeID() const override { return kCFAllocatorTypeID; }
  Kind kind;
};

class CFNull : public CFRuntimeBase {
public:
  constexpr CFNull() : CFRuntimeBase(Immortal{}) {}
  CFTypeID GetTypeID() const override { return kCFNullTypeID; }
  CFStringRef CopyDescription() const override;
};

// Small fields first in the classes below: they share the base's padding.
class CFString : public CFRuntimeBase {
public:
  CFString() = default;
  CFString(std::u16string text, bool isMutable) : isMutable(isMutable), text(std::move(text)) {}
  CFTypeID GetTypeID() const override { return kCFStringTypeID; }
  bool Equal(const CFRuntimeBase *other) const override;
  CFHashCode Hash() const override;
  CFStringRef CopyDescription() const override;

  bool isMutable = false;
  // A constant string made from ASCII text keeps those bytes too, so that
  // CFStringGetCStringPtr can answer them (CFString.cpp).
  bool hasConstantASCII = false;
  std::u16string text;
};

class CFData : public CFRuntimeBase {
public:
  CFTypeID GetTypeID() const override { return kCFDataTypeID; }
  bool Equal(const CFRuntimeBase *other) const override;
  CFHashCode Hash() const override;
  CFStringRef CopyDescription() const override;

  bool isMutable = false;
  std::vector<UInt8> bytes;
  UInt64 memoryTag = 0;  // never part of the bytes (CFDataCreateWithMemoryTag)
};

class CFDate : public CFRuntimeBase {
public:
  explicit CFDate(CFAbsoluteTime at) : at(at) {}
  CFTypeID GetTypeID() const override { return kCFDateTypeID; }
  bool Equal(const CFRuntimeBase *other) const override;
  CFHashCode Hash() const override;
  CFStringRef CopyDescription() const override;

  CFAbsoluteTime at;
};

class CFArray : public CFRuntimeBase {
public:
  CFArray(const CFArrayCallBacks *callBacks, bool isMutable);
  ~CFArray() override;
  CFTypeID GetTypeID() const override { return kCFArrayTypeID; }
  bool Equal(const CFRuntimeBase *other) const override;
  CFHashCode Hash() const override;
  CFStringRef CopyDescription() const override;

  bool ValuesEqual(const void *a, const void *b) const;
  const void *RetainValue(const void *value) const;
  void ReleaseValue(const void *value) const;

  bool isMutable;
  const CFArrayCallBacks &callBacks;  // interned
  std::vector<const void *> values;
};

// The hash table behind dictionaries and sets: entries in a vector (the
// iteration order); small tables are searched in place, larger ones through
// an open-addressed index of slots.
class CFHashTable {
public:
  struct Entry {
    const void *key;
    const void *value;
    CFHashCode hash;
  };
  typedef Boolean (*EqualFn)(const void *, const void *);
  typedef CFHashCode (*HashFn)(const void *);

  CFHashTable(EqualFn equal, HashFn hash) : equal_(equal), hash_(hash) {}
  CFIndex Find(const void *key) const;        // entry index or -1
  CFIndex FindValue(const void *value, EqualFn valueEqual) const;
  void Insert(const void *key, const void *value);  // key must be absent
  // Removes the entry at index (the last entry moves into its place).
  void RemoveAt(CFIndex index);
  void Clear();
  // Room for this many entries without growing.
  void Reserve(size_t count);
  CFIndex Count() const { return static_cast<CFIndex>(entries_.size()); }
  const std::vector<Entry> &Entries() const { return entries_; }
  std::vector<Entry> &Entries() { return entries_; }
  CFHashCode HashOf(const void *key) const;
  bool KeysEqual(const void *a, const void *b) const;

private:
  void Rehash(size_t slotCount);
  size_t SlotOf(CFIndex index) const;  // the slot that holds the entry index
  void Unlink(size_t slot);
  std::vector<Entry> entries_;
  std::vector<CFIndex> slots_;  // entry indices, -1 when free; empty for small tables
  EqualFn equal_;
  HashFn hash_;
};

class CFDictionary : public CFRuntimeBase {
public:
  CFDictionary(const CFDictionaryKeyCallBacks *keyCallBacks, const CFDictionaryValueCallBacks *valueCallBacks,
               bool isMutable);
  ~CFDictionary() override;
  CFTypeID GetTypeID() const override { return kCFDictionaryTypeID; }
  bool Equal(const CFRuntimeBase *other) const override;
  CFHashCode Hash() const override;
  CFStringRef CopyDescription() const override;

  void Set(const void *key, const void *value, bool add, bool replace);
  void Remove(const void *key);
  void RemoveAll();

  bool isMutable;
  const CFDictionaryKeyCallBacks &keyCallBacks;  // interned
  const CFDictionaryValueCallBacks &valueCallBacks;
  CFHashTable table;
};

class CFSet : public CFRuntimeBase {
public:
  CFSet(const CFSetCallBacks *callBacks, bool isMutable);
  ~CFSet() override;
  CFTypeID GetTypeID() const override { return kCFSetTypeID; }
  bool Equal(const CFRuntimeBase *other) const override;
  CFHashCode Hash() const override;
  CFStringRef CopyDescription() const override;

  void Set(const void *value, bool add, bool replace);
  void Remove(const void *value);
  void RemoveAll();

  CFSetCallBacks callBacks;
  CFHashTable table;
  bool isMutable;
};

class CFBoolean : public CFRuntimeBase {
public:
  constexpr explicit CFBoolean(bool value) : CFRuntimeBase(Immortal{}), value(value) {}
  CFTypeID GetTypeID() const override { return kCFBooleanTypeID; }
  CFHashCode Hash() const override { return value ? 1 : 0; }
  CFStringRef CopyDescription() const override;
  bool value;
};

// Integers are kept exactly as signed or unsigned 64-bit values, reals as
// doubles (a 32-bit float widened exactly).
class CFNumber : public CFRuntimeBase {
public:
  enum Kind : UInt8 { kSigned, kUnsigned, kReal };
  explicit CFNumber(SInt64 v, CFNumberType type) : kind(kSigned), type(type), i(v) {}
  explicit CFNumber(UInt64 v) : kind(kUnsigned), type(kCFNumberSInt64Type), u(v) {}
  explicit CFNumber(double v, CFNumberType type) : kind(kReal), type(type), d(v) {}
  constexpr CFNumber(double v, Immortal tag) : CFRuntimeBase(tag), kind(kReal), type(kCFNumberFloat64Type), d(v) {}
  CFTypeID GetTypeID() const override { return kCFNumberTypeID; }
  bool Equal(const CFRuntimeBase *other) const override;
  CFHashCode Hash() const override;
  CFStringRef CopyDescription() const override;

  Kind kind;
  CFNumberType type;  // normalised sized type
  union {
    SInt64 i;
    UInt64 u;
    double d;
  };
};
