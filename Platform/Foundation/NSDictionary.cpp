/*
 * Dictionary calls are carried out on the bridged CFDictionary itself, so these classes add no
 * state of their own. The factories gather keys and values and pass the new CF object through
 * Adopt or AdoptMutable, which give it to the autorelease pool, while copy and mutableCopy leave
 * the caller owning the result. Listing, searching and merging start from EntriesOf, a flat list
 * of the entries. Files go through CFPropertyList for the format and NSData for the reading and
 * writing.
 */
#include <Foundation/NSDictionary.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>

#include <CoreFoundation/CFPropertyList.h>

#include <algorithm>
#include <vector>

namespace {

// Takes over the reference that a Create or Copy function returned; a failed creation passes
// through as nullptr.
NSDictionary *Adopt(CFDictionaryRef created) {
  return created ? NSDictionary::fromCF(created)->autorelease() : nullptr;
}

NSMutableDictionary *AdoptMutable(CFMutableDictionaryRef created) {
  return created ? NSMutableDictionary::fromCF(created)->autorelease() : nullptr;
}

// The two vectors run in parallel, and the count comes from keys alone, so values must be at least
// as long.
NSDictionary *Create(const std::vector<const void *> &keys, const std::vector<const void *> &values) {
  return Adopt(CFDictionaryCreate(nullptr, const_cast<const void **>(keys.data()),
                                  const_cast<const void **>(values.data()), static_cast<CFIndex>(keys.size()),
                                  &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// Index i in both vectors is one entry. The pointers are borrowed: they hold no reference and last
// as long as the dictionary keeps the entry.
struct Entries {
  std::vector<const void *> keys;
  std::vector<const void *> values;
};

Entries EntriesOf(CFDictionaryRef dictionary) {
  Entries entries;
  const size_t count = static_cast<size_t>(CFDictionaryGetCount(dictionary));
  entries.keys.resize(count);
  entries.values.resize(count);
  CFDictionaryGetKeysAndValues(dictionary, entries.keys.data(), entries.values.data());
  return entries;
}

// The array retains what it is given, which turns borrowed pointers into a result that outlives
// the dictionary.
NSArray *ArrayOf(const std::vector<const void *> &values) {
  return NSArray::fromCF(CFArrayCreate(nullptr, const_cast<const void **>(values.data()),
                                       static_cast<CFIndex>(values.size()), &kCFTypeArrayCallBacks))
      ->autorelease();
}

}  // namespace

bool NSDictionary::isBridgedInstance(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFDictionaryGetTypeID(); }

NSDictionary *NSDictionary::dictionary() { return Create({}, {}); }

// A missing object or key gives an empty dictionary, not nullptr.
NSDictionary *NSDictionary::dictionaryWithObjectForKey(NSObject *object, NSObject *key) {
  if (!object || !key) return dictionary();
  return Create({key}, {object});
}

NSDictionary *NSDictionary::dictionaryWithObjectsAndKeys(std::initializer_list<NSObject *> objectsAndKeys) {
  std::vector<const void *> keys;
  std::vector<const void *> values;
  // Checking it + 1 keeps an odd list from stepping past its end: {a, k, b} stores a under k and
  // stops at b.
  for (auto it = objectsAndKeys.begin(); it != objectsAndKeys.end() && it + 1 != objectsAndKeys.end(); it += 2) {
    // A null half skips its pair and the walk goes on; it does not end the list.
    if (!it[0] || !it[1]) continue;
    values.push_back(it[0]);
    keys.push_back(it[1]);
  }
  return Create(keys, values);
}

// Pairs up to the shorter array, so 3 objects and 2 keys give 2 entries, and a missing array gives
// none. A repeated key keeps its last object, since each set replaces the one before. The object
// returned is a mutable dictionary.
NSDictionary *NSDictionary::dictionaryWithObjectsForKeys(const NSArray *objects, const NSArray *keys) {
  NSMutableDictionary *result = NSMutableDictionary::dictionary();
  const NSUInteger count = objects && keys ? std::min(objects->count(), keys->count()) : 0;
  for (NSUInteger i = 0; i < count; ++i) result->setObjectForKey(objects->objectAtIndex(i), keys->objectAtIndex(i));
  return result;
}

NSDictionary *NSDictionary::dictionaryWithDictionary(const NSDictionary *other) {
  return other ? Adopt(CFDictionaryCreateCopy(nullptr, other->cf())) : dictionary();
}

NSDictionary *NSDictionary::copy() const { return fromCF(CFDictionaryCreateCopy(nullptr, cf())); }

// The 0 is a capacity that sets no limit, so the copy can grow.
NSMutableDictionary *NSDictionary::mutableCopy() const {
  return NSMutableDictionary::fromCF(CFDictionaryCreateMutableCopy(nullptr, 0, cf()));
}

NSUInteger NSDictionary::count() const { return static_cast<NSUInteger>(CFDictionaryGetCount(cf())); }

NSObject *NSDictionary::objectForKey(const NSObject *key) const {
  if (!key) return nullptr;
  const void *value = CFDictionaryGetValue(cf(), key);
  return value ? NSBridgeObject(value) : nullptr;
}

NSArray *NSDictionary::allKeys() const { return ArrayOf(EntriesOf(cf()).keys); }

NSArray *NSDictionary::allValues() const { return ArrayOf(EntriesOf(cf()).values); }

// Values match by CFEqual, not by pointer; a null object matches nothing and gives an empty array.
NSArray *NSDictionary::allKeysForObject(const NSObject *object) const {
  const Entries entries = EntriesOf(cf());
  std::vector<const void *> keys;
  for (size_t i = 0; i < entries.keys.size(); ++i)
    if (object && CFEqual(entries.values[i], object)) keys.push_back(entries.keys[i]);
  return ArrayOf(keys);
}

bool NSDictionary::isEqualToDictionary(const NSDictionary *other) const { return other && CFEqual(cf(), other->cf()); }

void NSDictionary::enumerateKeysAndObjectsUsingBlock(
    const std::function<void(NSObject *key, NSObject *object, bool *stop)> &block) const {
  // A snapshot held alive, so that the block may change a mutable dictionary.
  NSDictionary *snapshot = copy();
  const Entries entries = EntriesOf(snapshot->cf());
  // Tested before each call, so the entry whose block sets it is the last one visited.
  bool stop = false;
  for (size_t i = 0; i < entries.keys.size() && !stop; ++i)
    block(NSBridgeObject(entries.keys[i]), NSBridgeObject(entries.values[i]), &stop);
  // copy() returned an owned reference. It goes after the loop, because the entries are borrowed
  // from the snapshot.
  snapshot->release();
}

NSMutableDictionary *NSMutableDictionary::dictionary() {
  return AdoptMutable(
      CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// The capacity is ignored; the dictionary grows as needed.
NSMutableDictionary *NSMutableDictionary::dictionaryWithCapacity(NSUInteger) { return dictionary(); }

NSMutableDictionary *NSMutableDictionary::dictionaryWithDictionary(const NSDictionary *other) {
  NSMutableDictionary *result = dictionary();
  result->addEntriesFromDictionary(other);
  return result;
}

// A null key is ignored, whatever the object.
void NSMutableDictionary::setObjectForKey(NSObject *object, const NSObject *key) {
  if (!key) return;
  if (object)
    CFDictionarySetValue(cf(), key, object);
  else
    CFDictionaryRemoveValue(cf(), key);
}

void NSMutableDictionary::removeObjectForKey(const NSObject *key) {
  if (key) CFDictionaryRemoveValue(cf(), key);
}

void NSMutableDictionary::removeAllObjects() { CFDictionaryRemoveAllValues(cf()); }

// Entries of other replace those here with an equal key. They are listed before the first write,
// so the loop does not walk a table it is changing even when other is this dictionary.
void NSMutableDictionary::addEntriesFromDictionary(const NSDictionary *other) {
  if (!other) return;
  const Entries entries = EntriesOf(other->cf());
  for (size_t i = 0; i < entries.keys.size(); ++i) CFDictionarySetValue(cf(), entries.keys[i], entries.values[i]);
}

NSDictionary *NSDictionary::dictionaryWithContentsOfFile(const NSString *path) {
  NSData *data = NSData::dataWithContentsOfFile(path);
  if (!data) return nullptr;
  CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data->cf(), kCFPropertyListImmutable, nullptr, nullptr);
  if (!list) return nullptr;
  // Autoreleased before its type is tested, so that a list of another kind, such as an array, is
  // released too.
  NSObject *object = NSBridgeObject(list)->autorelease();
  return object->isKindOfClass<NSDictionary>() ? static_cast<NSDictionary *>(object) : nullptr;
}

bool NSDictionary::writeToFileAtomically(const NSString *path, bool atomically) const {
  // Nothing has touched the file yet when this fails, so a dictionary that cannot be serialized
  // leaves the old one in place.
  CFDataRef data = CFPropertyListCreateData(nullptr, cf(), kCFPropertyListXMLFormat_v1_0, 0, nullptr);
  if (!data) return false;
  const bool written = NSData::fromCF(data)->writeToFileAtomically(path, atomically);
  CFRelease(data);
  return written;
}
