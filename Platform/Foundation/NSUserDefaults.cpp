/*
 * Reads and writes go to CFPreferences for the current application, and a read that finds nothing
 * there falls back on defaults registered in memory. The typed getters receive an owned value from
 * copyValue and either pass it to the autorelease pool or release it. Two callbacks join this to
 * the run loop: one delays saves with a main-loop timer, the other carries changes to the main
 * thread, where observers whose value differs are called. The observer list has no lock, so adding
 * and removing observers belongs on the main thread too.
 */
#include <Foundation/NSUserDefaults.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSTimer.h>

#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFPreferences.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace foundation {
// "Dark" (owned) while the desktop prefers a dark colour scheme, else NULL.
CFStringRef CopyDesktopInterfaceStyle();
}  // namespace foundation

namespace {

// Saves "a moment later" through a timer of the main run loop, in every mode
// so that a menu or a modal panel does not hold the save back.
void ScheduleSave(CFTimeInterval delay, void (*save)(void)) {
  // Another thread queues this without waiting, and the delay then counts from the moment it runs
  // on the main thread. The run loop holds the timer, so the timer outlives the pool that drains
  // here.
  auto schedule = [delay, save] {
    NSAutoreleasePool pool;
    NSTimer *timer = NSTimer::timerWithTimeIntervalRepeatsBlock(delay, false, [save](NSTimer *) { save(); });
    NSRunLoop::mainRunLoop()->addTimerForMode(timer, NSRunLoopCommonModes);
  };
  if (NSThread::isMainThread()) schedule();
  else NSPerformOnMainThread(schedule, false);
}

// The comma expression gives the void call a value, so that the scheduler is installed as part of
// initializing this constant.
const bool gSchedulerInstalled = (CFPreferencesSetSaveScheduler(ScheduleSave), true);

CFStringRef CF(const NSString *s) { return s->cf(); }

// Takes over the caller's reference. The cast is not checked, so a getter tests the CF type before
// it asks for anything narrower than NSObject.
template <class T>
T *Autoreleased(CFTypeRef value) {
  return value ? static_cast<T *>(NSBridgeObject(NSAutoreleaseCF(value))) : nullptr;
}

bool IsType(CFTypeRef value, CFTypeID type) { return value && CFGetTypeID(value) == type; }

// The string "2.5" gives 2.5 and a true boolean gives 1; null, arrays and other types give 0,
// which is also the answer for a missing key.
double NumberOf(CFTypeRef value) {
  double number = 0;
  if (IsType(value, CFBooleanGetTypeID())) number = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0;
  else if (IsType(value, CFNumberGetTypeID()))
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number);
  else if (IsType(value, CFStringGetTypeID())) number = CFStringGetDoubleValue(static_cast<CFStringRef>(value));
  return number;
}

}  // namespace

NSUserDefaults::NSUserDefaults()
    : registered_(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks)) {
  (void)gSchedulerInstalled;
}

NSUserDefaults::~NSUserDefaults() { CFRelease(registered_); }

NSUserDefaults *NSUserDefaults::standardUserDefaults() {
  static NSUserDefaults *const defaults = new NSUserDefaults();
  return defaults;
}

// The stored preference comes first, then the desktop's setting for AppleInterfaceStyle alone,
// then the registered default. The caller owns the result whichever source answered, which is why
// the value borrowed from the dictionary is retained.
CFPropertyListRef NSUserDefaults::copyValue(const NSString *key) {
  if (!key) return nullptr;
  CFPropertyListRef value = CFPreferencesCopyAppValue(CF(key), kCFPreferencesCurrentApplication);
  if (!value && CFEqual(CF(key), CFSTR("AppleInterfaceStyle"))) value = foundation::CopyDesktopInterfaceStyle();
  if (!value) {
    value = CFDictionaryGetValue(registered_, CF(key));
    if (value) CFRetain(value);
  }
  return value;
}

NSObject *NSUserDefaults::objectForKey(const NSString *key) { return Autoreleased<NSObject>(copyValue(key)); }

// A value of another type counts as missing: a stored number is released and nullptr returned, not
// converted to text. The array, dictionary and data getters follow the same pattern.
NSString *NSUserDefaults::stringForKey(const NSString *key) {
  CFPropertyListRef value = copyValue(key);
  if (IsType(value, CFStringGetTypeID())) return Autoreleased<NSString>(value);
  if (value) CFRelease(value);
  return nullptr;
}

NSArray *NSUserDefaults::arrayForKey(const NSString *key) {
  CFPropertyListRef value = copyValue(key);
  if (IsType(value, CFArrayGetTypeID())) return Autoreleased<NSArray>(value);
  if (value) CFRelease(value);
  return nullptr;
}

NSDictionary *NSUserDefaults::dictionaryForKey(const NSString *key) {
  CFPropertyListRef value = copyValue(key);
  if (IsType(value, CFDictionaryGetTypeID())) return Autoreleased<NSDictionary>(value);
  if (value) CFRelease(value);
  return nullptr;
}

NSData *NSUserDefaults::dataForKey(const NSString *key) {
  CFPropertyListRef value = copyValue(key);
  if (IsType(value, CFDataGetTypeID())) return Autoreleased<NSData>(value);
  if (value) CFRelease(value);
  return nullptr;
}

// The conversion cuts toward zero, so a stored 3.9 gives 3 and -3.9 gives -3; the string "42"
// gives 42.
NSInteger NSUserDefaults::integerForKey(const NSString *key) { return NSInteger(doubleForKey(key)); }

float NSUserDefaults::floatForKey(const NSString *key) { return float(doubleForKey(key)); }

double NSUserDefaults::doubleForKey(const NSString *key) {
  CFPropertyListRef value = copyValue(key);
  const double number = NumberOf(value);
  if (value) CFRelease(value);
  return number;
}

bool NSUserDefaults::boolForKey(const NSString *key) {
  CFPropertyListRef value = copyValue(key);
  bool result = false;
  // The words are compared first because they have no numeric value. Other text counts by its
  // integer value, so "1" is true while "0" and "no" are false. A stored number is true when it is
  // not 0, even 0.5.
  if (IsType(value, CFStringGetTypeID())) {
    CFStringRef text = static_cast<CFStringRef>(value);
    result = CFStringCompare(text, CFSTR("YES"), kCFCompareCaseInsensitive) == kCFCompareEqualTo ||
             CFStringCompare(text, CFSTR("true"), kCFCompareCaseInsensitive) == kCFCompareEqualTo ||
             CFStringGetIntValue(text) != 0;
  } else {
    result = NumberOf(value) != 0;
  }
  if (value) CFRelease(value);
  return result;
}

void NSUserDefaults::setObjectForKey(NSObject *value, const NSString *key) {
  if (!key) return;
  CFPreferencesSetAppValue(CF(key), value ? value->cfType() : nullptr, kCFPreferencesCurrentApplication);
}

void NSUserDefaults::setIntegerForKey(NSInteger value, const NSString *key) {
  // CFNumberCreate reads through the pointer, so the type constant has to match the width of
  // NSInteger. The preferences keep a reference of their own, and ours is released whether or not
  // there was a key.
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberCFIndexType, &value);
  if (key) CFPreferencesSetAppValue(CF(key), number, kCFPreferencesCurrentApplication);
  CFRelease(number);
}

void NSUserDefaults::setFloatForKey(float value, const NSString *key) {
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberFloatType, &value);
  if (key) CFPreferencesSetAppValue(CF(key), number, kCFPreferencesCurrentApplication);
  CFRelease(number);
}

void NSUserDefaults::setDoubleForKey(double value, const NSString *key) {
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberDoubleType, &value);
  if (key) CFPreferencesSetAppValue(CF(key), number, kCFPreferencesCurrentApplication);
  CFRelease(number);
}

void NSUserDefaults::setBoolForKey(bool value, const NSString *key) {
  if (key) CFPreferencesSetAppValue(CF(key), value ? kCFBooleanTrue : kCFBooleanFalse,
                                    kCFPreferencesCurrentApplication);
}

void NSUserDefaults::removeObjectForKey(const NSString *key) {
  // Setting null removes the stored value and uncovers the registered one: with 5 registered and 8
  // stored, integerForKey gives 8 before this call and 5 after it.
  if (key) CFPreferencesSetAppValue(CF(key), nullptr, kCFPreferencesCurrentApplication);
}

void NSUserDefaults::registerDefaults(const NSDictionary *registrationDictionary) {
  if (!registrationDictionary) return;
  CFDictionaryRef dictionary = registrationDictionary->cf();
  const CFIndex count = CFDictionaryGetCount(dictionary);
  std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
  CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
  // Registration merges: a key registered again takes the new value and the others stay. The
  // dictionary's callbacks retain each key and value, so they may outlive the dictionary passed
  // in.
  for (CFIndex i = 0; i < count; ++i) CFDictionarySetValue(registered_, keys[size_t(i)], values[size_t(i)]);
}

bool NSUserDefaults::synchronize() { return CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication); }

void NSUserDefaults::removePersistentDomainForName(const NSString *domainName) {
  CFStringRef domain = domainName ? CF(domainName) : kCFPreferencesCurrentApplication;
  // Key by key first, so that whoever observes a key is told.
  if (CFArrayRef keys = CFPreferencesCopyKeyList(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost)) {
    // The list is a copy, so removing preferences does not shift the indexes of this loop.
    for (CFIndex i = 0; i < CFArrayGetCount(keys); ++i)
      CFPreferencesSetAppValue(static_cast<CFStringRef>(CFArrayGetValueAtIndex(keys, i)), nullptr, domain);
    CFRelease(keys);
  }
  CFPreferencesRemoveDomain(domain);
}

// ---- Observers ----

namespace {

// The struct has no destructor, so whoever erases an entry releases key and last first. The
// observer pointer is just an identity to compare and is not retained; its owner has to remove it
// before anything the handler uses goes away.
struct KeyObserver {
  const void *observer;
  CFStringRef key;          // retained
  CFPropertyListRef last;   // retained, or NULL
  NSUserDefaults::ChangeHandler handler;
};

std::vector<KeyObserver> &KeyObservers() {
  static std::vector<KeyObserver> observers;
  return observers;
}

// One application can be named by the constant or by its identifier, so names are compared through
// the domain paths they lead to. A null name means the current application; a name without a path
// does not match.
bool IsCurrentApplication(CFStringRef applicationID) {
  if (!applicationID || CFEqual(applicationID, kCFPreferencesCurrentApplication)) return true;
  CFStringRef mine = CFPreferencesCopyDomainPath(kCFPreferencesCurrentApplication);
  CFStringRef theirs = CFPreferencesCopyDomainPath(applicationID);
  const bool same = mine && theirs && CFEqual(mine, theirs);
  if (mine) CFRelease(mine);
  if (theirs) CFRelease(theirs);
  return same;
}

void NotifyObservers(CFStringRef changedKey) {
  NSAutoreleasePool pool;
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // A handler may add or remove observers: walk a snapshot by index and key.
  std::vector<std::pair<const void *, CFStringRef>> due;
  for (const KeyObserver &o : KeyObservers())
    if (CFEqual(o.key, changedKey)) due.emplace_back(o.observer, o.key);
  for (auto [observer, key] : due) {
    auto &list = KeyObservers();
    // Each entry is looked up again because an earlier handler may have erased it or made the
    // vector move its storage. Keys are compared by address, so one already released is not read.
    auto it = std::find_if(list.begin(), list.end(), [&](const KeyObserver &o) {
      return o.observer == observer && o.key == key;
    });
    if (it == list.end()) continue;
    NSObject *value = defaults->objectForKey(NSString::fromCF(key));
    // Writing 5 over 5 is not reported. The comparison uses the value a reader would get, so
    // removing a stored 8 above a registered 5 reports 5.
    if ((!value && !it->last) || (value && it->last && CFEqual(value->cfType(), it->last))) continue;
    if (it->last) CFRelease(it->last);
    // Recorded before the handler runs, so a change made inside the handler is measured against
    // the value being reported now.
    it->last = value ? CFRetain(value->cfType()) : nullptr;
    // The handler runs from a copy, since removing its own entry would destroy the function object
    // in the list while it executes.
    NSUserDefaults::ChangeHandler handler = it->handler;
    handler(NSString::fromCF(key), value);
  }
}

void PreferenceChanged(CFStringRef key, CFStringRef applicationID) {
  if (!IsCurrentApplication(applicationID)) return;
  // A change on the main thread reaches the observers before this returns. From another thread the
  // call is queued and the writer goes on, so the lambda needs a key of its own, which it releases
  // at the end.
  CFStringRef copy = CFStringCreateCopy(nullptr, key);
  NSPerformOnMainThread(
      [copy] {
        NotifyObservers(copy);
        CFRelease(copy);
      },
      NSThread::isMainThread());
}

}  // namespace

void NSUserDefaults::addObserverForKey(const void *observer, const NSString *key, ChangeHandler handler) {
  if (!key || !handler) return;
  CFPreferencesSetChangeCallback(PreferenceChanged);
  // An observer has one entry for a key, so adding it again replaces the handler.
  removeObserverForKey(observer, key);
  // The present value becomes the baseline: the handler is not called for it now, just for a later
  // value that differs.
  NSObject *value = objectForKey(key);
  KeyObservers().push_back({observer, CFStringCreateCopy(nullptr, CF(key)), value ? CFRetain(value->cfType()) : nullptr,
                            std::move(handler)});
}

// A null key matches every entry of the observer, which is how removeObserver clears them all.
// Erasing yields the next position, so the iterator advances by itself only when an entry stays.
void NSUserDefaults::removeObserverForKey(const void *observer, const NSString *key) {
  auto &list = KeyObservers();
  for (auto it = list.begin(); it != list.end();) {
    if (it->observer == observer && (!key || CFEqual(it->key, CF(key)))) {
      CFRelease(it->key);
      if (it->last) CFRelease(it->last);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

void NSUserDefaults::removeObserver(const void *observer) { removeObserverForKey(observer, nullptr); }
