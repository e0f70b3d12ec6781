#pragma once

// Collection categories of the Cocoa unit, as free functions that take the
// receiver: NSArray(NSArrayUtilities), NSMutableArray(NSMutableArrayUtilities)
// and NSDictionary(NSDictionaryUtilities).

#include <Foundation/Foundation.h>

namespace NSArrayUtilities {

// Answers 0 when the element and the object are the same by its measure.
using Comparator = NSInteger (*)(NSObject *element, NSObject *object, void *context);

// The receiver's objects that other lacks, in order (autoreleased); nullptr when none.
NSArray *arrayWithDifferencesFromArray(const NSArray *array, const NSArray *other);
NSUInteger countOfObject(const NSArray *array, NSObject *object, Comparator comparator, void *context);
CFArrayRef cfType(const NSArray *array);

}  // namespace NSArrayUtilities

namespace NSMutableArrayUtilities {

// Keeps the first of every group of elements that the comparator finds the
// same and removes the later ones.
void removeDuplicateObjectsWithComparator(NSMutableArray *array, NSArrayUtilities::Comparator comparator,
                                          void *context);
// The object goes to index to (to - 1 when it came from before to).
void moveObjectAtIndex(NSMutableArray *array, NSUInteger from, NSUInteger to);
void removeFirstObject(NSMutableArray *array);
void addUniqueObject(NSMutableArray *array, NSObject *object);
void sortUsingLocalizedCaseInsensitiveCompare(NSMutableArray *array);
void addType(NSMutableArray *array, NSObject *type);

}  // namespace NSMutableArrayUtilities

namespace NSDictionaryUtilities {

bool containsKey(const NSDictionary *dictionary, const NSObject *key);
CFDictionaryRef cfType(const NSDictionary *dictionary);

}
