/*
 * Lets objects invoke actions on a target and exchange Core Foundation notifications. A post marks
 * its dictionary with the notification's name and, for a TNotification, its class; the callback on
 * the receiving side uses these marks to rebuild a notification object and hands it to a recorded
 * method or to the HandleNotification hooks. TResponder posts on the local center,
 * TSystemResponder on the distributed one. Observers are registered by raw pointer, so handlers_,
 * observations_ and platformObservations_ track what was registered and Deallocate takes it back
 * before the object goes away.
 */
#include "TResponderUnit.h"

#include <Foundation/Diagnostics.h>
#include <Foundation/NSAutoreleasePool.h>

#include <cstdio>
#include <cstdlib>

#include "CFUtilities.h"
#include "TNSNotificationCenterUnit.h"

TOBJECT_IMPLEMENT(TNotification)
TOBJECT_IMPLEMENT(TResponder)
TOBJECT_IMPLEMENT(TSystemResponder)
TOBJECT_REGISTER(TNotification);

namespace {

// Entry holding the notification's name. MarkPost and the factories write it, GetName and
// PostNotification read it.
const char kNotificationKey[] = "notification";
// A single slot shared by object pointers and Core Foundation values, so the getter must match how
// it was filled: GetObjectValue for a pointer, GetTypeValue for a CF value.
const char kValueKey[] = "value";

CFStringRef NameString(const ShortString &name) { return CFUtilities::CFSTR(name); }

// The class a post names under the class key, when it is a TNotification;
// a plain TNotification otherwise. Any process of the session can name any
// registered class on the distributed center, so nothing else is accepted.
const TObjectClass &NotificationClassOf(CFDictionaryRef userInfo) {
  const void *named = CFDictionaryGetValue(userInfo, TResponder::NotificationClassKey());
  // The entry can be of any type, so it is checked before the cast to a string.
  if (named && CFGetTypeID(named) == CFStringGetTypeID()) {
    const TObjectClass *cls = TObjectUnit::FindClass(static_cast<CFStringRef>(named));
    if (cls && cls->InheritsFrom(TNotification::StaticClass())) return *cls;
  }
  return TNotification::StaticClass();
}

// Returns a notification the caller must release. With userInfo the name comes from the entry
// MarkPost left there; without it the name is filled in here.
TNotification *MakeNotification(CFNotificationName name, const void *object, CFDictionaryRef userInfo) {
  TNotification *notification = nullptr;
  if (userInfo) {
    notification = TNotification::CreateOfClass(NotificationClassOf(userInfo), userInfo);
  } else {
    notification = TNotification::Create();
    notification->SetValue(kNotificationKey, name);
  }
  notification->SetObject(const_cast<void *>(object));
  return notification;
}

void Deliver(TResponder *responder, CFNotificationName name, const void *object, TNotification *notification,
             bool byRegisteredName) {
  const ShortString shortName = CFUtilities::PCFStr(name);
  // The two routes differ in what follows. A call by registered name goes on to the hooks as well,
  // while a recorded method takes the notification alone and returns.
  if (byRegisteredName) {
    responder->InvokeMethod(shortName, notification);
  } else if (TMethod method = responder->GetNotificationHandler(shortName)) {
    responder->InvokeMethod(method, notification);
    return;
  }
  // Without a recorded method the hooks take the notification.
  if (object)
    responder->HandleNotification(shortName, const_cast<void *>(object), notification);
  else
    responder->HandleNotification(shortName, notification);
}

// Writes into the poster's own dictionary, so info stays changed after the post. The class name is
// what lets NotificationClassOf recreate the same subclass on delivery.
void MarkPost(CFStringRef name, TDictionary *info) {
  if (!info) return;
  if (info->IsMember(TTypeDictionary::StaticClass())) info->SetValue(CFSTR(kNotificationKey), name);
  if (info->IsMember(TNotification::StaticClass()))
    info->SetValue(TResponder::NotificationClassKey(), CFUtilities::CFSTR(info->ClassName()));
}

}  // namespace

// ---- TNotification ----

TNotification *TNotification::Create(TObject *object) {
  TNotification *notification = Create();
  notification->SetPointerValue(kValueKey, object);
  return notification;
}

// A null value leaves the value entry out altogether. The result is autoreleased, so a caller that
// keeps it must retain it.
TNotification *TNotification::Notification(const ShortString &name, CFTypeRef value) {
  TNotification *notification = Create();
  notification->SetValue(kNotificationKey, NameString(name));
  if (value) notification->SetValue(kValueKey, value);
  return static_cast<TNotification *>(notification->Autorelease());
}

TNotification *TNotification::Notification(const ShortString &name, TObject *object) {
  TNotification *notification = Create(object);
  notification->SetValue(kNotificationKey, NameString(name));
  return static_cast<TNotification *>(notification->Autorelease());
}

TNotification *TNotification::Notification(TObject *object) {
  return static_cast<TNotification *>(Create(object)->Autorelease());
}

// The unchecked cast requires cls to be TNotification or a subclass; NotificationClassOf makes
// sure of that for delivered posts.
TNotification *TNotification::CreateOfClass(const TObjectClass &cls, CFDictionaryRef values) {
  auto *notification = static_cast<TNotification *>(cls.Allocate());
  // Set before Initialize, so that runs with the contents already in place. Being a copy, it can
  // be changed by a handler without altering the poster's dictionary.
  if (values) notification->dictionary_ = CFDictionaryCreateMutableCopy(nullptr, 0, values);
  notification->Initialize();
  return notification;
}

TObject *TNotification::GetObjectValue() const { return static_cast<TObject *>(GetPointerValue(kValueKey)); }

CFTypeRef TNotification::GetTypeValue() const { return GetValue(kValueKey); }

ShortString TNotification::GetName() const { return GetStringValue(kNotificationKey); }

// ---- TResponder ----

CFStringRef TResponder::NotificationClassKey() { return CFSTR("com.thequorvane.TResponder.notificationKey"); }

void TResponder::Initialize() {
  inherited::Initialize();
  // The default center. ObserveNotification is given its center explicitly, but the removal
  // methods always clear this one too.
  notificationCenter_ = CFNotificationCenterGetLocalCenter();
}

void TResponder::Deallocate() {
  // Must come first: the centers hold only a raw pointer to this object, and a later post would
  // call into freed memory.
  StopObservingNotifications();
  handlers_.clear();
  if (retainTarget_) TObjectUnit::ReleaseObject(target_);
  target_ = nullptr;
  weakTarget_ = nullptr;
  inherited::Deallocate();
}

// Only one of target_ and weakTarget_ is in use at a time, and retainTarget_ tells which. Going
// from retained to weak gives up the held reference here; when retaining, RetainObject is given
// the old slot and the new target together.
void TResponder::SetTarget(TObject *target, bool retain) {
  if (retainTarget_ && !retain) TObjectUnit::ReleaseObject(target_);
  retainTarget_ = retain;
  if (retain) {
    TObjectUnit::RetainObject(target_, target);
    weakTarget_ = nullptr;
  } else {
    target_ = nullptr;
    weakTarget_ = target;
  }
}

TObject *TResponder::GetTarget() const { return retainTarget_ ? target_ : weakTarget_.Get(); }

// Needs a live target plus a name or a method; either one is enough.
bool TResponder::IsActionValid() const {
  return GetTarget() && (!actionName_.empty() || !actionMethod_.IsNil());
}

// Invokes the configured action. When both a name and a method are set, both run, the name first.
void TResponder::InvokeAction(void *parameter) {
  TObject *target = GetTarget();
  if (!target) {
    // Only a named action without a target is worth a warning; a responder with just a method, or
    // with nothing configured, returns silently.
    if (!actionName_.empty()) {
      diagnostics::WarningFormat("There is no target specified for %s", ClassName().str().c_str());
    }
    return;
  }
  // The target was fetched before this hook, so changing it in the hook affects only later calls.
  // The name and method are read afterwards, so changes to those apply at once.
  HandleWillInvokeAction();
  if (!actionName_.empty()) target->InvokeMethod(actionName_, parameter);
  if (actionMethod_) target->InvokeMethod(actionMethod_, parameter);
}

// Sends a one-off message to the responder's target and ignores the configured name and method.
void TResponder::InvokeAction(const ShortString &name, void *parameter) {
  TObject *target = GetTarget();
  if (!target) return;
  HandleWillInvokeAction();
  target->InvokeMethod(name, parameter);
}

void TResponder::InvokeAction(TMethod method, void *parameter) {
  TObject *target = GetTarget();
  if (!target) return;
  HandleWillInvokeAction();
  target->InvokeMethod(method, parameter);
}

// Only records the call; nothing runs until the result is passed to InvokeAction.
ResponderActionInfo TResponder::DefineAction(const ShortString &name, TObject *target, void *parameter) {
  ResponderActionInfo info;
  info.name = name;
  info.target = target;
  info.parameter = parameter;
  return info;
}

ResponderActionInfo TResponder::DefineAction(TMethod method, TObject *target, void *parameter) {
  ResponderActionInfo info;
  info.method = method;
  info.target = target;
  info.parameter = parameter;
  return info;
}

// Uses the target in info, not the responder's own, and does not call HandleWillInvokeAction. A
// method takes precedence over a name.
void TResponder::InvokeAction(const ResponderActionInfo &info) {
  if (!info.target) return;
  if (info.method)
    info.target->InvokeMethod(info.method, info.parameter);
  else
    info.target->InvokeMethod(info.name, info.parameter);
}

void TResponder::PostNotification(CFStringRef name, const void *object, TDictionary *info) {
  if (!name) return;
  // Has to precede the post, since the local center calls its observers before the post returns
  // and they read these marks.
  MarkPost(name, info);
  CFNotificationCenterPostNotification(CFNotificationCenterGetLocalCenter(), name, object,
                                       info ? info->CFType() : nullptr, true);
}

void TResponder::PostNotification(const ShortString &name, const void *object, TDictionary *info) {
  PostNotification(NameString(name), object, info);
}

// Posts a notification under the name it carries, with itself as the info. One whose name entry is
// missing or not a string is dropped silently.
void TResponder::PostNotification(TNotification *notification) {
  if (!notification) return;
  CFTypeRef name = notification->GetValue(kNotificationKey);
  if (!name || CFGetTypeID(name) != CFStringGetTypeID()) return;
  PostNotification(static_cast<CFStringRef>(name), notification->GetObject(), notification);
}

void TResponder::ObserveNotification(CFNotificationCenterRef center, const ShortString &name, TMethod method,
                                     const void *object) {
  if (!center) return;
  // The first method recorded for a name stays until RemoveObserver or
  // RemoveObservedNotifications. Handlers are keyed by name alone, so the same method serves every
  // center and object the name is observed on.
  if (method && GetNotificationHandler(name).IsNil()) handlers_.emplace_back(name.str(), method);
  observing_ = true;
  CFNotificationCenterAddObserver(center, this, TResponderUnit::NotificationToMethodCallback, NameString(name),
                                  object, CFNotificationSuspensionBehaviorDrop);
  // Each pair of center and name is listed once. Observing "A" for two objects on one center
  // leaves one entry, which is enough because RemoveObserver clears a name for all objects.
  for (const Observation &o : observations_)
    if (o.center == center && o.name == name.str()) return;
  observations_.push_back({center, name.str()});
}

void TResponder::ObserveNotification(NSNotificationCenter *, CFStringRef name, TMethod) {
  diagnostics::OutputFormat("Fatal: TResponder.ObserveNotification for NSNotificationCenter is disabled (%s)",
                            CFUtilities::PCFStr(name).str().c_str());
  // A fatal end is a failure: the exit code says so.
  std::exit(1);
}

// Returns a nil method for an unknown name, which Deliver takes as the sign to use the hooks.
TMethod TResponder::GetNotificationHandler(const ShortString &name) const {
  for (const auto &[handlerName, method] : handlers_)
    if (handlerName == name.str()) return method;
  return TMethod();
}

// Empty default for notifications posted without an object; the overload below takes those that
// have one.
void TResponder::HandleNotification(const ShortString &, TDictionary *) {}

void TResponder::HandleNotification(const ShortString &, void *, TDictionary *) {}

void TResponder::RemoveObserver(const ShortString &name) {
  const std::string key = name.str();
  std::erase_if(handlers_, [&](const auto &entry) { return entry.first == key; });
  // Removed from every center the name was observed on.
  for (const Observation &o : observations_)
    if (o.name == key) CFNotificationCenterRemoveObserver(o.center, this, NameString(name), nullptr);
  std::erase_if(observations_, [&](const Observation &o) { return o.name == key; });
  if (notificationCenter_) CFNotificationCenterRemoveObserver(notificationCenter_, this, NameString(name), nullptr);
}

void TResponder::RemoveObserver(CFStringRef name) { RemoveObserver(CFUtilities::PCFStr(name)); }

// A center can be listed once per name, so it may be asked repeatedly; the later requests find
// nothing left to remove.
void TResponder::RemoveObservedNotifications() {
  handlers_.clear();
  for (const Observation &o : observations_) CFNotificationCenterRemoveEveryObserver(o.center, this);
  observations_.clear();
  if (notificationCenter_) CFNotificationCenterRemoveEveryObserver(notificationCenter_, this);
}

void TResponder::StopObservingNotifications() {
  for (const auto &[center, name] : platformObservations_)
    TNSNotificationCenter::removeObserverNameTarget(center, name, this);
  // observing_ is set by the first ObserveNotification, so a responder that never observed skips
  // the Core Foundation removal.
  if (observing_) RemoveObservedNotifications();
}

// Ends only the platform observations; those made through Core Foundation centers stay active.
void TResponder::RemoveNSNotifications() {
  for (const auto &[center, name] : platformObservations_)
    TNSNotificationCenter::removeObserverNameTarget(center, name, this);
  platformObservations_.clear();
}

// ---- TSystemResponder ----

void TSystemResponder::PostNotification(const ShortString &name, TTypeDictionary *info) {
  PostNotification(NameString(name), info);
}

void TSystemResponder::PostNotification(CFStringRef name, TTypeDictionary *info) {
  if (!name) return;
  MarkPost(name, info);
  CFMutableDictionaryRef values = nullptr;
  if (info && info->CFType()) {
    // Pointers mean nothing in another process, and their bytes would carry
    // this process's pointer tag onto the bus: they stay home.
    values = CFDictionaryCreateMutableCopy(nullptr, 0, info->CFType());
    const CFIndex count = CFDictionaryGetCount(values);
    // The keys are collected first so that removing entries does not disturb the enumeration.
    std::vector<const void *> keys(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(values, keys.data(), nullptr);
    // Pointers are looked up in info and removed from the copy, so the poster's dictionary keeps
    // them. With a name under "notification" and an object under "value", only the name is sent.
    for (const void *key : keys)
      if (CFGetTypeID(key) == CFStringGetTypeID() && info->GetPointerValue(static_cast<CFStringRef>(key)))
        CFDictionaryRemoveValue(values, key);
  }
  // No object is sent, so a receiver without a recorded method gets the HandleNotification
  // overload that takes none.
  CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), name, nullptr, values, true);
  if (values) CFRelease(values);
}

// ---- Delivery ----

namespace TResponderUnit {

// The callback ObserveNotification registers. It looks for a recorded method first and falls back
// to the hooks.
void NotificationToMethodCallback(CFNotificationCenterRef, void *observer, CFNotificationName name,
                                  const void *object, CFDictionaryRef userInfo) {
  auto *responder = static_cast<TResponder *>(observer);
  if (!responder) return;
  // Declared first and so destroyed last, after both releases below.
  NSAutoreleasePool pool;
  responder->Retain();  // the handler may let go of it
  TNotification *notification = MakeNotification(name, object, userInfo);
  Deliver(responder, name, object, notification, false);
  notification->Release();
  responder->Release();
}

// Same steps as NotificationToMethodCallback, but it invokes the method registered under the
// notification's own name and ignores handlers_.
void NotificationCallback(CFNotificationCenterRef, void *observer, CFNotificationName name, const void *object,
                          CFDictionaryRef userInfo) {
  auto *responder = static_cast<TResponder *>(observer);
  if (!responder) return;
  NSAutoreleasePool pool;
  responder->Retain();
  TNotification *notification = MakeNotification(name, object, userInfo);
  Deliver(responder, name, object, notification, true);
  notification->Release();
  responder->Release();
}

}  // namespace TResponderUnit
