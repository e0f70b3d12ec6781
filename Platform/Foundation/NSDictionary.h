// NSDictionary and NSMutableDictionary, toll-free bridged to CFDictionary.
// Keys are compared with CFEqual and copied when they are strings (a mutable
// string used as a key cannot change under the dictionary); values are
// retained.
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFDictionary.h>

#include <functional>
#include <initializer_list>

class NSArray;
class NSString;
class NSMutableDictionary;

class NSDictionary : public NSObject {
  NS_BRIDGED_CLASS(NSDictionary, CFDictionaryRef)

public:
  static bool isBridgedInstance(CFTypeRef cf);

  static NSDictionary *dictionary();
  static NSDictionary *dictionaryWithObjectForKey(NSObject *object, NSObject *key);
  // Object, key, object, key, ...; a trailing object without a key is dropped.
  static NSDictionary *dictionaryWithObjectsAndKeys(std::initializer_list<NSObject *> objectsAndKeys);
  static NSDictionary *dictionaryWithObjectsForKeys(const NSArray *objects, const NSArray *keys);
  static NSDictionary *dictionaryWithDictionary(const NSDictionary *other);

  // A property list file holding a dictionary (XML or binary); nullptr when the
  // file cannot be read or holds something else.
  static NSDictionary *dictionaryWithContentsOfFile(const NSString *path);
  // Writes the dictionary as an XML property list; false when it holds values that
  // a property list cannot carry or the file cannot be written.
  bool writeToFileAtomically(const NSString *path, bool atomically) const;

  NSDictionary *copy() const;
  NSMutableDictionary *mutableCopy() const;

  NSUInteger count() const;
  NSObject *objectForKey(const NSObject *key) const;  // nullptr when absent
  NSArray *allKeys() const;
  NSArray *allValues() const;
  NSArray *allKeysForObject(const NSObject *object) const;
  bool isEqualToDictionary(const NSDictionary *other) const;
  // Calls the block for each entry until it sets *stop.
  void enumerateKeysAndObjectsUsingBlock(const std::function<void(NSObject *key, NSObject *object, bool *stop)> &block) const;
};

class NSMutableDictionary : public NSDictionary {
  NS_BRIDGED_CLASS(NSMutableDictionary, CFMutableDictionaryRef)

public:
  static NSMutableDictionary *dictionary();
  static NSMutableDictionary *dictionaryWithCapacity(NSUInteger capacity);
  static NSMutableDictionary *dictionaryWithDictionary(const NSDictionary *other);

  // A nullptr object removes the key.
  void setObjectForKey(NSObject *object, const NSObject *key);
  void removeObjectForKey(const NSObject *key);
  void removeAllObjects();
  void addEntriesFromDictionary(const NSDictionary *other);
};
