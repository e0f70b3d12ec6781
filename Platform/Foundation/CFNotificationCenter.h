// Core Foundation notification centers. The local center is the Foundation
// default center and the distributed center the Foundation distributed one
// (CFNotificationCenterRef and the center classes are toll-free bridged), so
// observers of either API see the posts of both.
#pragma once

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

class CFNotificationCenter;
typedef CFNotificationCenter *CFNotificationCenterRef;
typedef CFStringRef CFNotificationName;

typedef void (*CFNotificationCallback)(CFNotificationCenterRef center, void *observer, CFNotificationName name,
                                       const void *object, CFDictionaryRef userInfo);

typedef CFIndex CFNotificationSuspensionBehavior;
enum {
  CFNotificationSuspensionBehaviorDrop = 1,
  CFNotificationSuspensionBehaviorCoalesce = 2,
  CFNotificationSuspensionBehaviorHold = 3,
  CFNotificationSuspensionBehaviorDeliverImmediately = 4
};

enum : CFOptionFlags {
  kCFNotificationDeliverImmediately = 1,
  kCFNotificationPostToAllSessions = 2
};

CFNotificationCenterRef CFNotificationCenterGetLocalCenter(void);
// Between processes of the user's session (D-Bus signals on the session bus).
// A post carries only a string object (or none) and a property-list user
// info; delivery to observers, in this process too, happens in a later turn
// of the main event loop.
CFNotificationCenterRef CFNotificationCenterGetDistributedCenter(void);

// A NULL name observes every name, a NULL object every object (objects are
// matched by identity; on the distributed center by string equality). Adding
// the same observer, name and object again replaces the callback.
void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void *observer,
                                     CFNotificationCallback callBack, CFStringRef name, const void *object,
                                     CFNotificationSuspensionBehavior suspensionBehavior);
void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void *observer, CFStringRef name,
                                        const void *object);
void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void *observer);
void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFNotificationName name,
                                          const void *object, CFDictionaryRef userInfo,
                                          Boolean deliverImmediately);
void CFNotificationCenterPostNotificationWithOptions(CFNotificationCenterRef center, CFNotificationName name,
                                                     const void *object, CFDictionaryRef userInfo,
                                                     CFOptionFlags options);
