/*
 * Carries the C calls over to NSNotificationCenter by casting the center reference, so no state is
 * kept here. Adding an observer wraps its C callback in a lambda that unpacks each notification
 * into CF arguments; posting goes the other way and builds a notification from CF values.
 */
#include <Foundation/CFNotificationCenter.h>

#include <Foundation/NSDictionary.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSString.h>

namespace {

NSNotificationCenter *Center(CFNotificationCenterRef center) { return reinterpret_cast<NSNotificationCenter *>(center); }

}  // namespace

CFNotificationCenterRef CFNotificationCenterGetLocalCenter(void) {
  return reinterpret_cast<CFNotificationCenterRef>(NSNotificationCenter::defaultCenter());
}

CFNotificationCenterRef CFNotificationCenterGetDistributedCenter(void) {
  // The upcast has to come before the reinterpret_cast: Center() later reads the reference as a
  // NSNotificationCenter pointer, so it must hold the address of that base.
  return reinterpret_cast<CFNotificationCenterRef>(
      static_cast<NSNotificationCenter *>(NSDistributedNotificationCenter::defaultCenter()));
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void *observer,
                                     CFNotificationCallback callBack, CFStringRef name, const void *object,
                                     CFNotificationSuspensionBehavior) {
  if (!center || !callBack) return;
  // The lambda holds observer as a bare pointer and retains nothing, so the caller keeps it valid
  // until it is removed.
  Center(center)->replaceObserverHandlerNameObject(
      observer,
      [center, observer, callBack](NSNotification *n) {
        // A notification without a name or user info reaches the callback with NULL there.
        callBack(center, const_cast<void *>(observer), n->name() ? n->name()->cf() : nullptr, n->objectPointer(),
                 n->userInfo() ? n->userInfo()->cf() : nullptr);
      },
      name ? NSString::fromCF(name) : nullptr, object);
}

void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void *observer, CFStringRef name,
                                        const void *object) {
  if (center) Center(center)->removeObserverNameObject(observer, name ? NSString::fromCF(name) : nullptr, object);
}

void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void *observer) {
  if (center) Center(center)->removeObserver(observer);
}

void CFNotificationCenterPostNotificationWithOptions(CFNotificationCenterRef center, CFNotificationName name,
                                                     const void *object, CFDictionaryRef userInfo, CFOptionFlags) {
  // A post needs a name, whereas an observer may pass NULL for one.
  if (!center || !name) return;
  Center(center)->postNotification(NSNotification::notificationWithNameObjectPointerUserInfo(
      NSString::fromCF(name), object, userInfo ? NSDictionary::fromCF(userInfo) : nullptr));
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFNotificationName name,
                                          const void *object, CFDictionaryRef userInfo, Boolean deliverImmediately) {
  // The Boolean becomes an option value: true gives 1, false gives 0.
  CFNotificationCenterPostNotificationWithOptions(center, name, object, userInfo,
                                                  deliverImmediately ? CFOptionFlags(kCFNotificationDeliverImmediately) : CFOptionFlags(0));
}
