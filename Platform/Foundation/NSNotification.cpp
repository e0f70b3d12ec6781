#include <Foundation/NSNotification.h>

#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <unordered_map>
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

// The observations, indexed so that adding and removing one costs about the
// same with ten or ten thousand others registered (every dock item observes),
// and a post looks only at the observations of its name and of every name.
// Delivery follows the order of registration: each observation carries a
// serial, and the two lists a post reads are merged by it.
struct NSNotificationCenter::Registry {
  struct Bucket;

  struct Observation {
    uint64_t serial = 0;
    const void *observer = nullptr;
    NSString *name = nullptr;  // owned copy; nullptr: every name
    const void *object = nullptr;
    Handler handler;
    NSObject *heldObserver = nullptr;  // owned; the block observer object, if any
    Bucket *bucket = nullptr;          // the list it is in while registered
    size_t slot = 0;                   // its place in that list
    std::atomic<bool> removed{false};

    ~Observation() {
      if (name) name->release();
      if (heldObserver) heldObserver->release();
    }
  };
  using Ref = std::shared_ptr<Observation>;

  // Observations of one name (or of every name) in order of registration.
  // A removal empties its slot; the list is closed up only when empty slots
  // outnumber the others, so a removal never shifts the whole list.
  struct Bucket {
    std::vector<Ref> list;
    size_t removed = 0;
  };

  struct NameHash {
    size_t operator()(const NSString *name) const { return CFHash(name->cf()); }
  };
  struct NameEqual {
    bool operator()(const NSString *a, const NSString *b) const { return a->isEqualToString(b); }
  };

  std::mutex mutex;
  uint64_t nextSerial = 0;
  Bucket everyName;
  // Keys are owned copies of the names (released with their bucket).
  std::unordered_map<const NSString *, Bucket, NameHash, NameEqual> byName;
  std::unordered_map<const void *, std::vector<Ref>> byObserver;
  bool objectsByEquality = false;

  ~Registry() {
    for (auto &entry : byName) const_cast<NSString *>(entry.first)->release();
  }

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
    observation->serial = nextSerial++;
    Bucket *bucket = &everyName;
    if (observation->name) {
      auto found = byName.find(observation->name);
      if (found == byName.end()) found = byName.emplace(observation->name->copy(), Bucket()).first;
      bucket = &found->second;
    }
    observation->bucket = bucket;
    observation->slot = bucket->list.size();
    bucket->list.push_back(observation);
    byObserver[observer].push_back(std::move(observation));
  }

  // Removes the observations of the observer that match. The last
  // references are dropped after the lock is let go (a held observer's
  // release may run other code).
  template <class Match>
  void removeIf(const void *observer, const Match &match) {
    std::vector<Ref> gone;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto entry = byObserver.find(observer);
      if (entry == byObserver.end()) return;
      std::vector<Ref> &mine = entry->second;
      auto kept = std::stable_partition(mine.begin(), mine.end(), [&](const Ref &o) { return !match(*o); });
      for (auto it = kept; it != mine.end(); ++it) unlist(**it, gone);
      gone.insert(gone.end(), std::make_move_iterator(kept), std::make_move_iterator(mine.end()));
      mine.erase(kept, mine.end());
      if (mine.empty()) byObserver.erase(entry);
    }
  }

  // Takes the observation out of its bucket, leaving an empty slot; the
  // bucket is compacted once the empty slots are the greater part, and an
  // empty name's bucket is dropped.
  void unlist(Observation &observation, std::vector<Ref> &gone) {
    observation.removed = true;
    Bucket *bucket = observation.bucket;
    observation.bucket = nullptr;
    gone.push_back(std::move(bucket->list[observation.slot]));
    if (++bucket->removed * 2 < bucket->list.size()) return;
    std::erase(bucket->list, nullptr);
    for (size_t slot = 0; slot < bucket->list.size(); ++slot) bucket->list[slot]->slot = slot;
    bucket->removed = 0;
    if (bucket->list.empty() && bucket != &everyName) {
      auto found = byName.find(observation.name);
      const NSString *key = found->first;
      byName.erase(found);
      const_cast<NSString *>(key)->release();
    }
  }

  // The live observations a post of the name and object reaches, in order
  // of registration.
  std::vector<Ref> matching(const NSString *name, const void *object) {
    std::vector<Ref> named, every;
    std::lock_guard<std::mutex> lock(mutex);
    auto collect = [&](const Bucket &bucket, std::vector<Ref> &into) {
      for (const Ref &o : bucket.list)
        if (o && objectMatches(o->object, object)) into.push_back(o);
    };
    collect(everyName, every);
    if (name) {
      auto found = byName.find(name);
      if (found != byName.end()) collect(found->second, named);
    }
    if (named.empty()) return every;
    if (every.empty()) return named;
    std::vector<Ref> merged;
    merged.reserve(named.size() + every.size());
    std::merge(named.begin(), named.end(), every.begin(), every.end(), std::back_inserter(merged),
               [](const Ref &a, const Ref &b) { return a->serial < b->serial; });
    return merged;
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
  registry_->removeIf(observer, [&](const Registry::Observation &o) {
    if (o.object != object) return false;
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
  registry_->removeIf(observer, [](const Registry::Observation &) { return true; });
}

void NSNotificationCenter::removeObserverNameObject(const void *observer, const NSString *name,
                                                    const void *object) {
  registry_->removeIf(observer, [&](const Registry::Observation &o) {
    return (!name || (o.name && o.name->isEqualToString(name))) && (!object || o.object == object);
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
  const std::vector<Registry::Ref> snapshot =
      registry_->matching(notification->name(), notification->objectPointer());
  notification->retain();
  for (const auto &observation : snapshot)
    if (!observation->removed) observation->handler(notification);
  notification->release();
}
