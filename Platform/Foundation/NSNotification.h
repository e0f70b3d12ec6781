// Notifications and the process-local notification center.
//
// The center delivers synchronously, on the posting thread, before the post
// returns. Delivery works on a snapshot of the observations taken when the
// post starts: an observation added during delivery gets the next post, and
// one removed during delivery is not called afterwards, even by the post that
// is running.
#pragma once

#include <Foundation/NSObject.h>

#include <functional>
#include <memory>

class NSDictionary;
class NSString;

class NSNotification : public NSObject {
public:
  static NSNotification *notificationWithNameObject(const NSString *name, NSObject *object);
  static NSNotification *notificationWithNameObjectUserInfo(const NSString *name, NSObject *object,
                                                             NSDictionary *userInfo);

  // A notification whose object is any pointer, not retained (the Core
  // Foundation centers post such objects).
  static NSNotification *notificationWithNameObjectPointerUserInfo(const NSString *name, const void *object,
                                                                    NSDictionary *userInfo);

  NSString *name() const { return name_; }
  // The object when it is a Foundation object (nullptr for a raw pointer that
  // is not one).
  NSObject *object() const { return retainsObject_ ? static_cast<NSObject *>(const_cast<void *>(object_)) : nullptr; }
  const void *objectPointer() const { return object_; }
  NSDictionary *userInfo() const { return userInfo_; }

protected:
  NSNotification(const NSString *name, const void *object, bool retainObject, NSDictionary *userInfo);
  ~NSNotification() override;

private:
  NSString *name_;
  const void *object_;
  bool retainsObject_;
  NSDictionary *userInfo_;
};

class NSNotificationCenter : public NSObject {
public:
  using Handler = std::function<void(NSNotification *)>;

  static NSNotificationCenter *defaultCenter();

  // addObserver:selector:name:object:. A nullptr name observes every name, a
  // nullptr object every object (objects are matched by identity). The
  // observer is not retained; it identifies the observation for removal.
  template <class T>
  void addObserverSelectorNameObject(T *observer, void (T::*selector)(NSNotification *), const NSString *name,
                                     const void *object) {
    addObserverHandlerNameObject(observer, [observer, selector](NSNotification *n) { (observer->*selector)(n); },
                                 name, object);
  }
  void addObserverHandlerNameObject(const void *observer, Handler handler, const NSString *name,
                                    const void *object);
  // The Core Foundation registration: an observation of the same observer,
  // name and object is replaced rather than doubled.
  void replaceObserverHandlerNameObject(const void *observer, Handler handler, const NSString *name,
                                        const void *object);
  // addObserverForName:object:queue:usingBlock: (delivery on the posting
  // thread). Answers the observer object, which the center holds until it
  // is removed with removeObserver.
  NSObject *addObserverForNameObjectUsingBlock(const NSString *name, const void *object, Handler block);

  // Every observation of the observer / those matching the name and object
  // (nullptr matches any).
  void removeObserver(const void *observer);
  void removeObserverNameObject(const void *observer, const NSString *name, const void *object);

  virtual void postNotification(NSNotification *notification);
  void postNotificationNameObject(const NSString *name, NSObject *object);
  void postNotificationNameObjectUserInfo(const NSString *name, NSObject *object, NSDictionary *userInfo);

  NSNotificationCenter();

protected:
  ~NSNotificationCenter() override;
  // Calls the matching observations of this center.
  void deliver(NSNotification *notification);
  // Objects of observations match posted objects by CFEqual instead of
  // identity (for centers whose posts arrive as copies).
  void setMatchesObjectsByEquality(bool byEquality);

private:
  struct Registry;
  std::unique_ptr<Registry> registry_;
};
