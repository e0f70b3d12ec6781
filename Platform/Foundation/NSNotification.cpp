#include <Foundation/NSNotification.h>

#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// The observer object that addObserverForNameObjectUsingBlock answers.
class NSBlockObserver : public NSObject {};

}  // namespace

NSNotification::NSNotification(const NSString *name, const void *object, bool retainObject, NSDictionary *userInfo)
    : name_(name ? name->copy() : nullptr),
      object_(object),
      retainsObject_(retainObject && object),
      userInfo_(userInfo ? userInfo->retain() : nullptr) {
  if (retainsObject_) CFRetain(object_);
}

NSNotification::~NSNotification() {
  if (name_) name_->release();
  if (retainsObject_) CFRelease(object_);
  if (userInfo_) userInfo_->release();
}

NSNotification *NSNotification::notificationWithNameObject(const NSString *name, NSObject *object) {
  return notificationWithNameObjectUserInfo(name, object, nullptr);
}

NSNotification *NSNotification::notificationWithNameObjectUserInfo(const NSString *name, NSObject *object,
                                                                    NSDictionary *userInfo) {
  return static_cast<NSNotification *>((new NSNotification(name, object, true, userInfo))->autorelease());
}

NSNotification *NSNotification::notificationWithNameObjectPointerUserInfo(const NSString *name, const void *object,
                                                                           NSDictionary *userInfo) {
  return static_cast<NSNotification *>((new NSNotification(name, object, false, userInfo))->autorelease());
}

struct NSNotificationCenter::Registry {
  struct Observation {
    const void *observer;
    NSString *name;  // owned copy; nullptr: every name
    const void *object;
    Handler handler;
    NSObject *heldObserver;  // owned; the block observer object, if any
    std::atomic<bool> removed{false};

    ~Observation() {
      if (name) name->release();
      if (heldObserver) heldObserver->release();
    }
  };

  std::mutex mutex;
  std::vector<std::shared_ptr<Observation>> observations;
  bool objectsByEquality = false;

  bool objectMatches(const void *wanted, const void *posted) const {
    if (!wanted || wanted == posted) return true;
    return objectsByEquality && posted && CFEqual(wanted, posted);
  }

  void add(const void *observer, Handler handler, const NSString *name, const void *object,
           NSObject *heldObserver) {
    auto observation = std::make_shared<Observation>();
    observation->observer = observer;
    observation->name = name ? name->copy() : nullptr;
    observation->object = object;
    observation->handler = std::move(handler);
    observation->heldObserver = heldObserver;
    std::lock_guard<std::mutex> lock(mutex);
    observations.push_back(std::move(observation));
  }

  void removeIf(const std::function<bool(const Observation &)> &match) {
    std::vector<std::shared_ptr<Observation>> gone;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto kept = std::stable_partition(observations.begin(), observations.end(),
                                        [&](const auto &o) { return !match(*o); });
      gone.assign(kept, observations.end());
      observations.erase(kept, observations.end());
    }
    for (const auto &observation : gone) observation->removed = true;
  }
};

NSNotificationCenter::NSNotificationCenter() : registry_(std::make_unique<Registry>()) {}

NSNotificationCenter::~NSNotificationCenter() = default;

NSNotificationCenter *NSNotificationCenter::defaultCenter() {
  static NSNotificationCenter *center = new NSNotificationCenter();
  return center;
}

void NSNotificationCenter::addObserverHandlerNameObject(const void *observer, Handler handler, const NSString *name,
                                                        const void *object) {
  if (!observer || !handler) return;
  registry_->add(observer, std::move(handler), name, object, nullptr);
}

void NSNotificationCenter::replaceObserverHandlerNameObject(const void *observer, Handler handler,
                                                            const NSString *name, const void *object) {
  if (!observer || !handler) return;
  registry_->removeIf([&](const Registry::Observation &o) {
    // Pointers first: comparing every observation's name as text made
    // adding thousands of observers quadratic in string comparisons.
    if (o.observer != observer || o.object != object) return false;
    return (!name && !o.name) || (name && o.name && o.name->isEqualToString(name));
  });
  registry_->add(observer, std::move(handler), name, object, nullptr);
}

NSObject *NSNotificationCenter::addObserverForNameObjectUsingBlock(const NSString *name, const void *object,
                                                                   Handler block) {
  if (!block) return nullptr;
  NSObject *token = new NSBlockObserver();
  registry_->add(token, std::move(block), name, object, token);
  return token;
}

void NSNotificationCenter::removeObserver(const void *observer) {
  registry_->removeIf([&](const Registry::Observation &o) { return o.observer == observer; });
}

void NSNotificationCenter::removeObserverNameObject(const void *observer, const NSString *name,
                                                    const void *object) {
  registry_->removeIf([&](const Registry::Observation &o) {
    return o.observer == observer && (!name || (o.name && o.name->isEqualToString(name))) &&
           (!object || o.object == object);
  });
}

void NSNotificationCenter::postNotification(NSNotification *notification) { deliver(notification); }

void NSNotificationCenter::postNotificationNameObject(const NSString *name, NSObject *object) {
  postNotification(NSNotification::notificationWithNameObject(name, object));
}

void NSNotificationCenter::postNotificationNameObjectUserInfo(const NSString *name, NSObject *object,
                                                              NSDictionary *userInfo) {
  postNotification(NSNotification::notificationWithNameObjectUserInfo(name, object, userInfo));
}

void NSNotificationCenter::setMatchesObjectsByEquality(bool byEquality) { registry_->objectsByEquality = byEquality; }

void NSNotificationCenter::deliver(NSNotification *notification) {
  if (!notification) return;
  NSString *name = notification->name();
  const void *object = notification->objectPointer();
  std::vector<std::shared_ptr<Registry::Observation>> snapshot;
  {
    std::lock_guard<std::mutex> lock(registry_->mutex);
    for (const auto &o : registry_->observations)
      if ((!o->name || (name && o->name->isEqualToString(name))) && registry_->objectMatches(o->object, object))
        snapshot.push_back(o);
  }
  notification->retain();
  for (const auto &observation : snapshot)
    if (!observation->removed) observation->handler(notification);
  notification->release();
}
