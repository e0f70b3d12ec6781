// NSArray and NSMutableArray, toll-free bridged to CFArray (elements retained,
// compared with CFEqual). Elements are Foundation or Core Foundation objects;
// objectAtIndex answers them as NSObject *, which a caller casts to the class
// it stored (static_cast<NSString *>(...)).
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFArray.h>

#include <functional>
#include <initializer_list>

class NSMutableArray;
class NSString;

class NSArray : public NSObject {
  NS_BRIDGED_CLASS(NSArray, CFArrayRef)

public:
  static bool isBridgedInstance(CFTypeRef cf);

  static NSArray *array();
  static NSArray *arrayWithObject(NSObject *object);
  static NSArray *arrayWithObjects(std::initializer_list<NSObject *> objects);
  static NSArray *arrayWithObjectsCount(NSObject *const *objects, NSUInteger count);
  static NSArray *arrayWithArray(const NSArray *other);

  // A property list file holding a array (XML or binary); nullptr when the
  // file cannot be read or holds something else.
  static NSArray *arrayWithContentsOfFile(const NSString *path);
  // Writes the array as an XML property list; false when it holds values that
  // a property list cannot carry or the file cannot be written.
  bool writeToFileAtomically(const NSString *path, bool atomically) const;

  NSArray *copy() const;
  NSMutableArray *mutableCopy() const;

  NSUInteger count() const;
  NSObject *objectAtIndex(NSUInteger index) const;
  NSObject *firstObject() const;  // nullptr when empty
  NSObject *lastObject() const;   // nullptr when empty
  bool containsObject(const NSObject *object) const;
  // By CFEqual / by identity; NSNotFound when absent.
  NSUInteger indexOfObject(const NSObject *object) const;
  NSUInteger indexOfObjectIdenticalTo(const NSObject *object) const;
  bool isEqualToArray(const NSArray *other) const;

  NSArray *arrayByAddingObject(NSObject *object) const;
  NSArray *arrayByAddingObjectsFromArray(const NSArray *other) const;
  NSArray *subarrayWithRange(NSRange range) const;
  // The elements' descriptions joined by the separator.
  NSString *componentsJoinedByString(const NSString *separator) const;
  // Stable sorts.
  NSArray *sortedArrayUsingFunctionContext(NSInteger (*comparator)(NSObject *, NSObject *, void *),
                                           void *context) const;
  NSArray *sortedArrayUsingComparator(const std::function<NSComparisonResult(NSObject *, NSObject *)> &comparator) const;

  // for (NSObject *element : *array)
  class Iterator {
  public:
    Iterator(const NSArray *array, NSUInteger index) : array_(array), index_(index) {}
    NSObject *operator*() const { return array_->objectAtIndex(index_); }
    Iterator &operator++() {
      ++index_;
      return *this;
    }
    bool operator!=(const Iterator &other) const { return index_ != other.index_; }

  private:
    const NSArray *array_;
    NSUInteger index_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, count()); }
};

class NSMutableArray : public NSArray {
  NS_BRIDGED_CLASS(NSMutableArray, CFMutableArrayRef)

public:
  static NSMutableArray *array();
  static NSMutableArray *arrayWithCapacity(NSUInteger capacity);
  static NSMutableArray *arrayWithArray(const NSArray *other);

  void addObject(NSObject *object);
  void addObjectsFromArray(const NSArray *other);
  void insertObjectAtIndex(NSObject *object, NSUInteger index);
  void replaceObjectAtIndexWithObject(NSUInteger index, NSObject *object);
  void exchangeObjectAtIndexWithObjectAtIndex(NSUInteger first, NSUInteger second);
  void removeObjectAtIndex(NSUInteger index);
  void removeLastObject();
  // Every element equal to the object (CFEqual) / identical to it.
  void removeObject(const NSObject *object);
  void removeObjectIdenticalTo(const NSObject *object);
  void removeAllObjects();
  void sortUsingFunctionContext(NSInteger (*comparator)(NSObject *, NSObject *, void *), void *context);
  void sortUsingComparator(const std::function<NSComparisonResult(NSObject *, NSObject *)> &comparator);
};
