/*
 * Implements arrays whose storage is a CFArray: the factories create one and hand its creation
 * reference to the autorelease pool, and the methods pass cf() to CFArray calls. Null objects are
 * mostly filtered out before they reach those calls, while indexes and ranges go through
 * unchecked. The derived arrays (adding, sorting) take an owned mutable copy, edit it and
 * autorelease it, so the receiver stays as it was. All sorts end in
 * NSMutableArray::sortUsingComparator, which orders a plain vector of pointers and writes it back
 * in one call.
 */
#include <Foundation/NSArray.h>

#include <Foundation/NSData.h>
#include <Foundation/NSString.h>

#include <CoreFoundation/CFPropertyList.h>

#include <algorithm>
#include <vector>

namespace {

// Takes over the reference of a CF Create or Copy result, so a caller must not release it too; a
// failed creation stays nullptr.
NSArray *Adopt(CFArrayRef created) { return created ? NSArray::fromCF(created)->autorelease() : nullptr; }

NSMutableArray *AdoptMutable(CFMutableArrayRef created) {
  return created ? NSMutableArray::fromCF(created)->autorelease() : nullptr;
}

CFRange Whole(CFArrayRef array) { return CFRangeMake(0, CFArrayGetCount(array)); }

// The pointers are borrowed, not retained: they hold only while the array, or someone else, keeps
// the elements alive.
std::vector<NSObject *> Elements(CFArrayRef array) {
  std::vector<const void *> values(static_cast<size_t>(CFArrayGetCount(array)));
  CFArrayGetValues(array, Whole(array), values.data());
  std::vector<NSObject *> elements;
  elements.reserve(values.size());
  for (const void *value : values) elements.push_back(NSBridgeObject(value));
  return elements;
}

// Only NSOrderedAscending counts as "before"; same and descending both read as "not before", which
// is what lets equal elements keep their order. Sorting 2a, 1, 2b by number gives 1, 2a, 2b. The
// comparator has to be consistent, as std::stable_sort demands a strict weak ordering.
void StableSort(std::vector<NSObject *> &elements,
                const std::function<NSComparisonResult(NSObject *, NSObject *)> &comparator) {
  std::stable_sort(elements.begin(), elements.end(),
                   [&](NSObject *a, NSObject *b) { return comparator(a, b) == NSOrderedAscending; });
}

// The result is cast, not reduced to its sign, so the function must return the NSComparisonResult
// values themselves. The context is captured as a bare pointer and has to outlive the sort.
std::function<NSComparisonResult(NSObject *, NSObject *)> FunctionComparator(
    NSInteger (*comparator)(NSObject *, NSObject *, void *), void *context) {
  return [=](NSObject *a, NSObject *b) { return static_cast<NSComparisonResult>(comparator(a, b, context)); };
}

}  // namespace

bool NSArray::isBridgedInstance(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFArrayGetTypeID(); }

NSArray *NSArray::array() { return arrayWithObjectsCount(nullptr, 0); }

// A null object gives an empty array, not an array of one null.
NSArray *NSArray::arrayWithObject(NSObject *object) { return arrayWithObjectsCount(&object, object ? 1 : 0); }

NSArray *NSArray::arrayWithObjects(std::initializer_list<NSObject *> objects) {
  return arrayWithObjectsCount(objects.begin(), objects.size());
}

// The objects are handed on as given, with no null filter; the created array retains them through
// kCFTypeArrayCallBacks.
NSArray *NSArray::arrayWithObjectsCount(NSObject *const *objects, NSUInteger count) {
  std::vector<const void *> values(objects, objects + count);
  return Adopt(CFArrayCreate(nullptr, values.data(), static_cast<CFIndex>(count), &kCFTypeArrayCallBacks));
}

NSArray *NSArray::arrayWithArray(const NSArray *other) {
  return other ? Adopt(CFArrayCreateCopy(nullptr, other->cf())) : array();
}

// The caller owns the result and releases it, unlike the autoreleased result of arrayWithArray;
// the same goes for mutableCopy.
NSArray *NSArray::copy() const { return fromCF(CFArrayCreateCopy(nullptr, cf())); }

NSMutableArray *NSArray::mutableCopy() const {
  return NSMutableArray::fromCF(CFArrayCreateMutableCopy(nullptr, 0, cf()));
}

NSUInteger NSArray::count() const { return static_cast<NSUInteger>(CFArrayGetCount(cf())); }

// The index must be below count(); firstObject and lastObject check for an empty array before they
// come here.
NSObject *NSArray::objectAtIndex(NSUInteger index) const {
  return NSBridgeObject(CFArrayGetValueAtIndex(cf(), static_cast<CFIndex>(index)));
}

NSObject *NSArray::firstObject() const { return count() ? objectAtIndex(0) : nullptr; }

NSObject *NSArray::lastObject() const { return count() ? objectAtIndex(count() - 1) : nullptr; }

bool NSArray::containsObject(const NSObject *object) const {
  return object && CFArrayContainsValue(cf(), Whole(cf()), object);
}

// Translates kCFNotFound, so that callers need to test for NSNotFound alone.
NSUInteger NSArray::indexOfObject(const NSObject *object) const {
  if (!object) return NSNotFound;
  const CFIndex index = CFArrayGetFirstIndexOfValue(cf(), Whole(cf()), object);
  return index == kCFNotFound ? NSNotFound : static_cast<NSUInteger>(index);
}

NSUInteger NSArray::indexOfObjectIdenticalTo(const NSObject *object) const {
  const NSUInteger total = count();
  for (NSUInteger i = 0; i < total; ++i)
    if (objectAtIndex(i) == object) return i;
  return NSNotFound;
}

bool NSArray::isEqualToArray(const NSArray *other) const { return other && CFEqual(cf(), other->cf()); }

// With a null object addObject does nothing, and the result is simply a copy.
NSArray *NSArray::arrayByAddingObject(NSObject *object) const {
  NSMutableArray *result = mutableCopy();
  result->addObject(object);
  return result->autorelease();
}

NSArray *NSArray::arrayByAddingObjectsFromArray(const NSArray *other) const {
  NSMutableArray *result = mutableCopy();
  result->addObjectsFromArray(other);
  return result->autorelease();
}

// The range must lie within the array. Location 1 and length 2 of a, b, c gives b, c in a new
// array with its own references.
NSArray *NSArray::subarrayWithRange(NSRange range) const {
  std::vector<const void *> values(range.length);
  CFArrayGetValues(cf(), CFRangeMake(static_cast<CFIndex>(range.location), static_cast<CFIndex>(range.length)),
                   values.data());
  return Adopt(CFArrayCreate(nullptr, values.data(), static_cast<CFIndex>(range.length), &kCFTypeArrayCallBacks));
}

// The separator goes before each element but the first, so one element yields no separator and an
// empty array an empty string. A null separator joins the texts directly. Strings are appended as
// they are, other objects by their description.
NSString *NSArray::componentsJoinedByString(const NSString *separator) const {
  NSMutableString *joined = NSMutableString::string();
  const NSUInteger total = count();
  for (NSUInteger i = 0; i < total; ++i) {
    if (i && separator) joined->appendString(separator);
    NSObject *element = objectAtIndex(i);
    joined->appendString(element->isKindOfClass<NSString>() ? static_cast<NSString *>(element)
                                                            : element->description());
  }
  return joined;
}

NSArray *NSArray::sortedArrayUsingFunctionContext(NSInteger (*comparator)(NSObject *, NSObject *, void *),
                                                  void *context) const {
  return sortedArrayUsingComparator(FunctionComparator(comparator, context));
}

NSArray *NSArray::sortedArrayUsingComparator(
    const std::function<NSComparisonResult(NSObject *, NSObject *)> &comparator) const {
  NSMutableArray *result = mutableCopy();
  result->sortUsingComparator(comparator);
  return result->autorelease();
}

NSMutableArray *NSMutableArray::array() { return AdoptMutable(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks)); }

// The capacity is ignored: the array starts empty and grows as needed.
NSMutableArray *NSMutableArray::arrayWithCapacity(NSUInteger) { return array(); }

NSMutableArray *NSMutableArray::arrayWithArray(const NSArray *other) {
  return other ? AdoptMutable(CFArrayCreateMutableCopy(nullptr, 0, other->cf())) : array();
}

void NSMutableArray::addObject(NSObject *object) {
  if (object) CFArrayAppendValue(cf(), object);
}

void NSMutableArray::addObjectsFromArray(const NSArray *other) {
  if (other) CFArrayAppendArray(cf(), other->cf(), CFRangeMake(0, CFArrayGetCount(other->cf())));
}

void NSMutableArray::insertObjectAtIndex(NSObject *object, NSUInteger index) {
  if (object) CFArrayInsertValueAtIndex(cf(), static_cast<CFIndex>(index), object);
}

void NSMutableArray::replaceObjectAtIndexWithObject(NSUInteger index, NSObject *object) {
  if (object) CFArraySetValueAtIndex(cf(), static_cast<CFIndex>(index), object);
}

void NSMutableArray::exchangeObjectAtIndexWithObjectAtIndex(NSUInteger first, NSUInteger second) {
  CFArrayExchangeValuesAtIndices(cf(), static_cast<CFIndex>(first), static_cast<CFIndex>(second));
}

void NSMutableArray::removeObjectAtIndex(NSUInteger index) { CFArrayRemoveValueAtIndex(cf(), static_cast<CFIndex>(index)); }

// Without the check, count() - 1 would wrap round to a huge index on an empty array.
void NSMutableArray::removeLastObject() {
  if (count()) removeObjectAtIndex(count() - 1);
}

// Walks from the end because a removal shifts the later elements down. In x, x, y a forward walk
// would remove index 0 and then step over the second x, now at 0; backwards, indexes 1 and 0 are
// both visited. The test i-- > 0 also ends the unsigned countdown properly at zero.
void NSMutableArray::removeObject(const NSObject *object) {
  for (NSUInteger i = count(); i-- > 0;)
    if (object && CFEqual(objectAtIndex(i), object)) removeObjectAtIndex(i);
}

void NSMutableArray::removeObjectIdenticalTo(const NSObject *object) {
  for (NSUInteger i = count(); i-- > 0;)
    if (objectAtIndex(i) == object) removeObjectAtIndex(i);
}

void NSMutableArray::removeAllObjects() { CFArrayRemoveAllValues(cf()); }

void NSMutableArray::sortUsingFunctionContext(NSInteger (*comparator)(NSObject *, NSObject *, void *), void *context) {
  sortUsingComparator(FunctionComparator(comparator, context));
}

void NSMutableArray::sortUsingComparator(const std::function<NSComparisonResult(NSObject *, NSObject *)> &comparator) {
  // The sort works on unretained pointers outside the array, so the comparator must not remove
  // elements from it. The array itself changes only once the order is complete.
  std::vector<NSObject *> elements = Elements(cf());
  StableSort(elements, comparator);
  std::vector<const void *> values(elements.begin(), elements.end());
  // Held across the replacement so that no element dies on the way.
  for (const void *value : values) CFRetain(value);
  CFArrayReplaceValues(cf(), Whole(cf()), values.data(), static_cast<CFIndex>(values.size()));
  for (const void *value : values) CFRelease(value);
}

NSArray *NSArray::arrayWithContentsOfFile(const NSString *path) {
  NSData *data = NSData::dataWithContentsOfFile(path);
  if (!data) return nullptr;
  CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data->cf(), kCFPropertyListImmutable, nullptr, nullptr);
  if (!list) return nullptr;
  // Autoreleased before the class is checked, so that a list with another root, a dictionary say,
  // is let go as well when nullptr is answered.
  NSObject *object = NSBridgeObject(list)->autorelease();
  return object->isKindOfClass<NSArray>() ? static_cast<NSArray *>(object) : nullptr;
}

bool NSArray::writeToFileAtomically(const NSString *path, bool atomically) const {
  // The whole list is serialized in memory first; if that fails, the file is not touched.
  CFDataRef data = CFPropertyListCreateData(nullptr, cf(), kCFPropertyListXMLFormat_v1_0, 0, nullptr);
  if (!data) return false;
  const bool written = NSData::fromCF(data)->writeToFileAtomically(path, atomically);
  CFRelease(data);
  return written;
}
