// NSSet and NSMutableSet, toll-free bridged to CFSet (members retained and
// compared with CFEqual).
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFSet.h>

#include <initializer_list>

class NSArray;

class NSSet : public NSObject {
  NS_BRIDGED_CLASS(NSSet, CFSetRef)

public:
  static bool isBridgedInstance(CFTypeRef cf);

  static NSSet *set();
  static NSSet *setWithObject(NSObject *object);
  static NSSet *setWithObjects(std::initializer_list<NSObject *> objects);
  static NSSet *setWithArray(const NSArray *array);

  NSUInteger count() const;
  bool containsObject(const NSObject *object) const;
  // The member equal to the object, or nullptr.
  NSObject *member(const NSObject *object) const;
  NSObject *anyObject() const;
  NSArray *allObjects() const;
  bool isEqualToSet(const NSSet *other) const;
};

class NSMutableSet : public NSSet {
  NS_BRIDGED_CLASS(NSMutableSet, CFMutableSetRef)

public:
  static NSMutableSet *set();
  static NSMutableSet *setWithArray(const NSArray *array);

  void addObject(NSObject *object);
  void addObjectsFromArray(const NSArray *array);
  void removeObject(const NSObject *object);
  void removeAllObjects();
};
