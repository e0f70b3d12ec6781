// User defaults: the application's preference domain of
// CoreFoundation/CFPreferences.h (the same store, so a value written through
// either is read through both) over a registration domain of fallback values
// that lives in memory only and that the Core Foundation reads do not see.
// Changes are saved a moment later on the main run loop, in every mode.
//
// "AppleInterfaceStyle", which the original keeps in the global domain, is
// "Dark" while the desktop prefers a dark colour scheme (GSettings'
// org.gnome.desktop.interface color-scheme, or a GTK theme named "...-dark")
// and missing otherwise, unless the application's domain holds a value.
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

#include <functional>

class NSArray;
class NSData;
class NSDictionary;
class NSString;

class NSUserDefaults : public NSObject {
public:
  // The current application's defaults; lives as long as the process.
  static NSUserDefaults *standardUserDefaults();

  // Values are autoreleased; nullptr when neither the domain nor the
  // registration domain holds the key.
  NSObject *objectForKey(const NSString *key);
  // Answer nullptr when the value is of another kind.
  NSString *stringForKey(const NSString *key);
  NSArray *arrayForKey(const NSString *key);
  NSDictionary *dictionaryForKey(const NSString *key);
  NSData *dataForKey(const NSString *key);
  // Numbers, booleans and number strings; 0 or false otherwise.
  NSInteger integerForKey(const NSString *key);
  float floatForKey(const NSString *key);
  double doubleForKey(const NSString *key);
  bool boolForKey(const NSString *key);

  // A value that is not a property list is ignored; nullptr removes the key.
  void setObjectForKey(NSObject *value, const NSString *key);
  void setIntegerForKey(NSInteger value, const NSString *key);
  void setFloatForKey(float value, const NSString *key);
  void setDoubleForKey(double value, const NSString *key);
  void setBoolForKey(bool value, const NSString *key);
  void removeObjectForKey(const NSString *key);

  // Adds to the registration domain (later registrations win).
  void registerDefaults(const NSDictionary *registrationDictionary);
  // Saves now and reads what other processes saved.
  bool synchronize();
  // Removes every key of the named domain (the application's identifier)
  // and its file: the domain goes entirely.
  void removePersistentDomainForName(const NSString *domainName);

  // Key-value observing of the application's domain: the handler runs on the
  // main thread after a write through this object, through Core Foundation or
  // through a preference handler changed the key's value, with the new value
  // (nullptr once removed). Writes of an equal value are not reported.
  using ChangeHandler = std::function<void(NSString *key, NSObject *newValue)>;
  void addObserverForKey(const void *observer, const NSString *key, ChangeHandler handler);
  void removeObserverForKey(const void *observer, const NSString *key);
  void removeObserver(const void *observer);

protected:
  NSUserDefaults();
  ~NSUserDefaults() override;

private:
  CFPropertyListRef copyValue(const NSString *key);
  CFMutableDictionaryRef registered_;
};
