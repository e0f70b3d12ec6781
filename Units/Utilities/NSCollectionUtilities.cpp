/*
 * Free functions over arrays and dictionaries that take a null receiver as an empty one: queries
 * answer 0, false or nullptr, and changes do nothing. Sameness is either the container's own or
 * that of a Comparator answering 0.
 */
#include "NSCollectionUtilities.h"

namespace NSArrayUtilities {

NSArray *arrayWithDifferencesFromArray(const NSArray *array, const NSArray *other) {
  if (!array) return nullptr;
  NSMutableArray *differences = NSMutableArray::array();
  // A null other lacks everything, so all objects are taken; repeats in array stay repeated.
  for (NSObject *object : *array)
    if (!other || !other->containsObject(object)) differences->addObject(object);
  return differences->count() ? differences : nullptr;
}

NSUInteger countOfObject(const NSArray *array, NSObject *object, Comparator comparator, void *context) {
  NSUInteger count = 0;
  if (array && comparator)
    for (NSObject *element : *array)
      if (comparator(element, object, context) == 0) ++count;
  return count;
}

CFArrayRef cfType(const NSArray *array) { return array ? array->cf() : nullptr; }

}  // namespace NSArrayUtilities

namespace NSMutableArrayUtilities {

void removeDuplicateObjectsWithComparator(NSMutableArray *array, NSArrayUtilities::Comparator comparator,
                                          void *context) {
  if (!array || !comparator) return;
  for (NSUInteger i = 0; i < array->count(); ++i) {
    NSObject *kept = array->objectAtIndex(i);
    // Walks from the end down to i + 1, so a removal shifts only elements already compared. For A
    // B A C A and i = 0, indexes 4 and 2 go, leaving A B C.
    for (NSUInteger j = array->count(); j-- > i + 1;)
      if (comparator(array->objectAtIndex(j), kept, context) == 0) array->removeObjectAtIndex(j);
  }
}

void moveObjectAtIndex(NSMutableArray *array, NSUInteger from, NSUInteger to) {
  if (!array || from >= array->count() || to > array->count()) return;
  // The array may hold the last reference, so the object is retained across the removal.
  NSObject *object = array->objectAtIndex(from)->retain();
  array->removeObjectAtIndex(from);
  // Removal shifts later elements down by one, hence to - 1. Moving 1 to 3 in A B C D leaves A C
  // D, then inserts at 2: A C B D.
  array->insertObjectAtIndex(object, std::min(from < to ? to - 1 : to, array->count()));
  object->release();
}

void removeFirstObject(NSMutableArray *array) {
  if (array && array->count()) array->removeObjectAtIndex(0);
}

void addUniqueObject(NSMutableArray *array, NSObject *object) {
  if (array && object && !array->containsObject(object)) array->addObject(object);
}

void sortUsingLocalizedCaseInsensitiveCompare(NSMutableArray *array) {
  if (!array || !array->count()) return;
  array->sortUsingComparator([](NSObject *a, NSObject *b) {
    // The casts are unchecked: every element must be an NSString.
    return static_cast<NSString *>(a)->localizedCaseInsensitiveCompare(static_cast<NSString *>(b));
  });
}

void addType(NSMutableArray *array, NSObject *type) {
  if (array && type) array->addObject(type);
}

}  // namespace NSMutableArrayUtilities

namespace NSDictionaryUtilities {

bool containsKey(const NSDictionary *dictionary, const NSObject *key) {
  return dictionary && key && dictionary->objectForKey(key) != nullptr;
}

CFDictionaryRef cfType(const NSDictionary *dictionary) { return dictionary ? dictionary->cf() : nullptr; }

}  // namespace NSDictionaryUtilities
