#pragma once

// The ordered containers. Each wraps one Core Foundation mutable array; the
// kinds differ only in the element callbacks given to it once, at creation:
// TObjectArray owns TObjects, TReferenceArray holds raw pointers it never
// owns, TTypeArray holds Core Foundation values.

#include <CoreFoundation/CoreFoundation.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "ShortString.h"
#include "TObjectUnit.h"

class TArray;

// The for-in enumerator: walks an array from index 0. Range-for over a TArray
// uses one, so ForIndex reads the index of the element in hand.
class TArrayEnumerator {
 public:
  explicit TArrayEnumerator(TArray *array) : array_(array) {}
  bool MoveNext();
  void Reset();
  void *Current() const { return current_; }

 private:
  TArray *array_;
  void *current_ = nullptr;
  CFIndex position_ = 0;
};

class TArray : public TObject {
  TOBJECT_CLASS(TArray, TObject)
 public:
  // Construction for every kind; each concrete kind repeats these with its own
  // type through TARRAY_CONSTRUCTORS.
  template <class T>
  static T *MakeWithCapacity(CFIndex capacity) {
    T *array = new T();
    array->capacity_ = capacity;
    array->Initialize();
    return array;
  }
  template <class T>
  static T *MakeWithValues(std::initializer_list<const void *> values) {
    T *array = CreateInstance<T>();
    for (const void *value : values) array->AppendValue(value);
    return array;
  }
  // A mutable copy of the source's platform array: same elements, same
  // callbacks (those of the source, whatever the new kind).
  template <class T>
  static T *MakeWithArray(CFArrayRef source) {
    T *array = new T();
    if (source) array->array_ = CFArrayCreateMutableCopy(nullptr, 0, source);
    array->Initialize();
    return array;
  }
  template <class T>
  static T *MakeWithCallBacks(const CFArrayCallBacks *callbacks) {
    T *array = new T();
    array->array_ = CFArrayCreateMutable(nullptr, 0, callbacks);
    array->Initialize();
    return array;
  }

  // Access and search. Equality is the element callbacks' equality.
  CFIndex Count() const { return array_ ? CFArrayGetCount(array_) : 0; }
  CFIndex Limit() const { return Count() - 1; }
  CFRange Range() const { return CFRangeMake(0, Count()); }
  CFMutableArrayRef CFType() const { return array_; }
  // Nil for an index outside the array.
  void *GetValue(CFIndex index) const;
  void *GetFirstValue() const { return GetValue(0); }
  void *GetLastValue() const { return GetValue(Limit()); }
  // -1 when absent or when the value is nil.
  CFIndex GetFirstIndex(const void *value) const;
  CFIndex GetLastIndex(const void *value) const;
  CFIndex GetIndex(const void *value) const { return GetFirstIndex(value); }
  bool ContainsValue(const void *value) const;
  CFIndex CountValues(const void *value) const;

  // Changes. A nil value is never stored; indexes must lie within the array.
  void AppendValue(const void *value);
  void PrependValue(const void *value) { InsertValue(0, value); }
  void InsertValue(CFIndex index, const void *value);
  void InsertValue(const void *value, CFIndex index) { InsertValue(index, value); }
  void ReplaceValue(CFIndex index, const void *value);
  void ExchangeValues(CFIndex first, CFIndex second);
  void AppendArray(TArray *other);
  template <std::integral I>
  void RemoveValue(I index) {
    RemoveValueAtIndex(static_cast<CFIndex>(index));
  }
  // Removes the first element that is this very pointer, whatever the kind's
  // equality.
  void RemoveValue(const void *value);
  void RemoveValueAtIndex(CFIndex index);
  void RemoveFirstValue();
  void RemoveLastValue();
  void RemoveAllValues();
  void RemoveValuesInArray(TArray *other);
  void Reverse();
  // An autoreleased copy of this array, of its own class, with the value
  // appended.
  TArray *ArrayByAddingValue(const void *value);
  // Moves the element at `from` before `to` of the shortened array; appended
  // when `to` is beyond it, prepended when negative.
  virtual void Reorder(CFIndex from, CFIndex to);
  // The comparator of Sort; all elements compare equal in TArray.
  virtual CFComparisonResult HandleSort(const void *first, const void *second);
  void Sort();
  void Sort(CFComparatorFunction comparator) { Sort(comparator, nullptr); }
  void Sort(CFComparatorFunction comparator, void *context);
  void SortWithStrings();
  void SortWithURLs();

  // Enumeration with the for-in enumerator.
  TArrayEnumerator GetEnumerator() { return TArrayEnumerator(this); }
  // The index of the element that the last MoveNext of any enumerator of this
  // thread produced (-1 after a Reset).
  static CFIndex ForIndex();

  // Enumeration with the built-in cursor.
  bool Enumerate();
  bool Enumerate(void *&value);
  void *GetNextValue() const { return GetValue(cursor_ - 1); }
  CFIndex GetEnumerationIndex() const { return cursor_ - 1; }
  void ResetEnumeration() { cursor_ = 0; }

  void Show() override;
  void Initialize() override;
  void Deallocate() override;
  void CopyInstanceVariables(TObject *source) override;

  // Range-for support.
  class Iterator {
   public:
    explicit Iterator(TArray *array) : enumerator_(array), more_(array && enumerator_.MoveNext()) {}
    Iterator() : enumerator_(nullptr) {}
    void *operator*() const { return enumerator_.Current(); }
    Iterator &operator++() {
      more_ = enumerator_.MoveNext();
      return *this;
    }
    bool operator!=(const Iterator &) const { return more_; }

   private:
    TArrayEnumerator enumerator_;
    bool more_ = false;
  };
  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(); }

 protected:
  // The callbacks that the kind gives its platform array; nil in TArray itself,
  // which makes none.
  virtual const CFArrayCallBacks *ElementCallBacks() const { return nullptr; }
  // Creates the platform array with the kind's callbacks when there is none.
  void MakePlatformArray();
  // Reorder for kinds that own their elements: the element is held across the
  // move so that its removal cannot end it.
  void ReorderHolding(CFIndex from, CFIndex to, void (*hold)(const void *), void (*letGo)(const void *));

  CFMutableArrayRef array_ = nullptr;
  CFIndex cursor_ = 0;
  CFIndex capacity_ = 0;

  friend class TArrayEnumerator;
};

// The constructors of a concrete kind beyond TOBJECT_CLASS's Create, answering
// its own type.
#define TARRAY_CONSTRUCTORS(Self)                                                                    \
 public:                                                                                             \
  static Self *Create(CFIndex capacity) { return MakeWithCapacity<Self>(capacity); }                \
  static Self *Create(std::initializer_list<const void *> values) { return MakeWithValues<Self>(values); } \
  static Self *Create(TArray *other) { return MakeWithArray<Self>(other ? other->CFType() : nullptr); } \
  static Self *Create(CFArrayRef array) { return MakeWithArray<Self>(array); }                       \
  static Self *Create(const CFArrayCallBacks *callbacks) { return MakeWithCallBacks<Self>(callbacks); } \
  static Self *ArrayWithArray(TArray *other) { return static_cast<Self *>(Create(other)->Autorelease()); } \
  static Self *ArrayWithValue(const void *value) {                                                   \
    Self *array = Create();                                                                          \
    array->AppendValue(value);                                                                       \
    return static_cast<Self *>(array->Autorelease());                                                \
  }                                                                                                  \
  static Self *ArrayWithValues(std::initializer_list<const void *> values) {                        \
    return static_cast<Self *>(Create(values)->Autorelease());                                       \
  }                                                                                                  \
                                                                                                     \
 private:

// Owns TObjects: appending retains, removing releases; archives and copies
// its elements as objects.
class TObjectArray : public TArray {
  TOBJECT_CLASS(TObjectArray, TArray)
  TARRAY_CONSTRUCTORS(TObjectArray)
 public:
  TObject *GetObjectValue(CFIndex index) const { return static_cast<TObject *>(GetValue(index)); }
  void Reorder(CFIndex from, CFIndex to) override;
  void CopyInstanceVariables(TObject *source) override;
  // Writes every element, from the first, into "system.objects".
  void EncodeData(TArchiver *archiver) override;
  // Re-creates the elements of "system.objects"; the array becomes their only
  // owner. Entries that name no registered class are skipped.
  void DecodeData(TArchiver *archiver) override;
  void Show() override;

 protected:
  const CFArrayCallBacks *ElementCallBacks() const override;
};

// Holds raw pointers: never retains, releases or reads what they point to.
class TReferenceArray : public TArray {
  TOBJECT_CLASS(TReferenceArray, TArray)
  TARRAY_CONSTRUCTORS(TReferenceArray)

 protected:
  const CFArrayCallBacks *ElementCallBacks() const override;
};

// Holds Core Foundation values (strings, numbers, booleans, data) with typed
// accessors; archives them as plain values.
class TTypeArray : public TArray {
  TOBJECT_CLASS(TTypeArray, TArray)
  TARRAY_CONSTRUCTORS(TTypeArray)
 public:
  void AppendBooleanValue(bool value);
  void AppendStringValue(const ShortString &value);
  void AppendIntegerValue(int32_t value);
  void AppendDataValue(size_t length, const void *bytes);
  void InsertBooleanValue(CFIndex index, bool value);
  void InsertStringValue(CFIndex index, const ShortString &value);
  void InsertIntegerValue(CFIndex index, int32_t value);
  void InsertDataValue(CFIndex index, size_t length, const void *bytes);

  // -1 when there is no element; 0 when it is no signed 32-bit integer exactly.
  int32_t GetIntegerValue(CFIndex index) const;
  // Empty when there is no element, it is no string, or its UTF-8 form is
  // longer than 255 bytes.
  ShortString GetStringValue(CFIndex index) const;
  bool GetBooleanValue(CFIndex index) const;
  // Copies the element's bytes into the buffer when it is data that fits in
  // the capacity; False otherwise.
  bool GetDataValue(CFIndex index, void *buffer, size_t capacity) const;
  int32_t GetNextIntegerValue() const { return GetIntegerValue(cursor_ - 1); }
  ShortString GetNextStringValue() const { return GetStringValue(cursor_ - 1); }
  bool GetNextBooleanValue() const { return GetBooleanValue(cursor_ - 1); }
  bool GetNextDataValue(void *buffer, size_t capacity) const {
    return GetDataValue(cursor_ - 1, buffer, capacity);
  }

  void Reorder(CFIndex from, CFIndex to) override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

 protected:
  const CFArrayCallBacks *ElementCallBacks() const override { return &kCFTypeArrayCallBacks; }

 private:
  void InsertOwned(CFIndex index, CFTypeRef value);
};
