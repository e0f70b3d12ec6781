#pragma once

// A bridge that routes notifications of the Foundation notification centers
// to methods of library objects: each observing (target, action) pair gets a
// TNSNotificationPrivate, a typed dictionary of the notification's values.

#include <Foundation/NSNotification.h>

#include "TDictionaryUnit.h"
#include "TMethod.h"

class TNSNotificationPrivate : public TTypeDictionary {
  TOBJECT_CLASS(TNSNotificationPrivate, TTypeDictionary)
  TDICTIONARY_CONSTRUCTORS(TNSNotificationPrivate)
 public:
  CFStringRef GetName() const { return name_; }
  NSObject *GetObject() const { return object_; }
  // The notification's user info entry under the key.
  CFTypeRef GetObjectForKey(CFStringRef key) const { return key ? GetValue(key) : nullptr; }

 private:
  friend class TNSNotificationCenter;
  NSObject *object_ = nullptr;  // not owned
  CFStringRef name_ = nullptr;  // not owned
};

class TNSNotificationCenter {
 public:
  // Adds (action, target) to the name's list; the first observer of a name
  // makes the dispatcher observe it on the center (the default center when
  // nil). The target is not retained.
  static void observeNotificationNameTargetAction(NSNotificationCenter *center, CFStringRef name, TObject *target,
                                                  TMethod action);
  // Removes the first entry of the name's list whose target is the given one.
  static void removeObserverNameTarget(NSNotificationCenter *center, CFStringRef name, TObject *target);
  // Calls each entry of the notification's name, over a copy of the list.
  static void dispatch(NSNotification *notification);
};
