/*
 * Wraps CFSet as set objects. The immutable factories gather their members in a vector and let
 * Create build the CFSet, while anyObject and allObjects go the other way and read a snapshot
 * through Members. The CF callbacks retain members and judge equality, so equal objects collapse
 * into one. The mutable class edits its CFSet in place and ignores null objects instead of passing
 * them on.
 */
#include <Foundation/NSSet.h>

#include <Foundation/NSArray.h>

#include <vector>

namespace {

// The vector is sized first because CFSetGetValues fills a plain buffer and checks no length. The
// pointers are borrowed: the set still owns the members, and their order is unspecified.
std::vector<const void *> Members(CFSetRef set) {
  std::vector<const void *> values(static_cast<size_t>(CFSetGetCount(set)));
  CFSetGetValues(set, values.data());
  return values;
}

// CFSetCreate returns an owned reference, which autorelease gives to the pool, so callers must
// retain a set they keep. Two equal values yield a set with a count of 1.
NSSet *Create(const std::vector<const void *> &values) {
  return NSSet::fromCF(CFSetCreate(nullptr, const_cast<const void **>(values.data()),
                                   static_cast<CFIndex>(values.size()), &kCFTypeSetCallBacks))
      ->autorelease();
}

}  // namespace

bool NSSet::isBridgedInstance(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFSetGetTypeID(); }

NSSet *NSSet::set() { return Create({}); }

NSSet *NSSet::setWithObject(NSObject *object) { return object ? Create({object}) : set(); }

NSSet *NSSet::setWithObjects(std::initializer_list<NSObject *> objects) {
  std::vector<const void *> values;
  for (NSObject *object : objects)
    if (object) values.push_back(object);
  return Create(values);
}

NSSet *NSSet::setWithArray(const NSArray *array) {
  std::vector<const void *> values;
  if (array)
    for (NSObject *object : *array) values.push_back(object);
  return Create(values);
}

NSUInteger NSSet::count() const { return static_cast<NSUInteger>(CFSetGetCount(cf())); }

bool NSSet::containsObject(const NSObject *object) const { return object && CFSetContainsValue(cf(), object); }

NSObject *NSSet::member(const NSObject *object) const {
  const void *found = nullptr;
  // The result is the stored member, which can be a different object from the equal one passed in.
  return object && CFSetGetValueIfPresent(cf(), object, &found) ? NSBridgeObject(found) : nullptr;
}

NSObject *NSSet::anyObject() const {
  const std::vector<const void *> values = Members(cf());
  // Copies the whole membership to pick one, so the cost grows with the set.
  return values.empty() ? nullptr : NSBridgeObject(values.front());
}

NSArray *NSSet::allObjects() const {
  const std::vector<const void *> values = Members(cf());
  return NSArray::fromCF(CFArrayCreate(nullptr, const_cast<const void **>(values.data()),
                                       static_cast<CFIndex>(values.size()), &kCFTypeArrayCallBacks))
      ->autorelease();
}

bool NSSet::isEqualToSet(const NSSet *other) const { return other && CFEqual(cf(), other->cf()); }

NSMutableSet *NSMutableSet::set() { return fromCF(CFSetCreateMutable(nullptr, 0, &kCFTypeSetCallBacks))->autorelease(); }

NSMutableSet *NSMutableSet::setWithArray(const NSArray *array) {
  NSMutableSet *result = set();
  result->addObjectsFromArray(array);
  return result;
}

void NSMutableSet::addObject(NSObject *object) {
  if (object) CFSetAddValue(cf(), object);
}

void NSMutableSet::addObjectsFromArray(const NSArray *array) {
  if (array)
    for (NSObject *object : *array) addObject(object);
}

void NSMutableSet::removeObject(const NSObject *object) {
  if (object) CFSetRemoveValue(cf(), object);
}

void NSMutableSet::removeAllObjects() { CFSetRemoveAllValues(cf()); }
