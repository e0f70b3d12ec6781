#pragma once

// Responders: a target and action, and notifications posted and observed by
// name with a dictionary of values. Posts go through the process-local
// notification center and are delivered synchronously; an observer receives
// a TNotification, re-created as the posted subclass when that class is
// registered. TSystemResponder observes and posts on the distributed
// (inter-process) center.

#include <Foundation/CFNotificationCenter.h>

#include <string>
#include <utility>
#include <vector>

#include "ShortString.h"
#include "TDictionaryUnit.h"
#include "TMethod.h"
#include "TObjectUnit.h"

class NSNotificationCenter;

// An action as a value; a nil target means "no action".
struct ResponderActionInfo {
  TObject *target = nullptr;
  TMethod method;
  ShortString name;
  void *parameter = nullptr;
};

// The typed dictionary an observer receives: the posted values, "notification"
// with the name, and the object of the post.
class TNotification : public TTypeDictionary {
  TOBJECT_CLASS(TNotification, TTypeDictionary)
  TDICTIONARY_CONSTRUCTORS(TNotification)
 public:
  // A notification holding the object as this process's pointer data under "value".
  static TNotification *Create(TObject *object);
  using TTypeDictionary::Create;
  // Autoreleased.
  static TNotification *Notification(const ShortString &name, CFTypeRef value);
  static TNotification *Notification(const ShortString &name, TObject *object);
  static TNotification *Notification(TObject *object);

  // A new notification of the class (a TNotification descendant) over a
  // mutable copy of the values, owned by the caller.
  static TNotification *CreateOfClass(const TObjectClass &cls, CFDictionaryRef values);

  TObject *GetObjectValue() const;
  CFTypeRef GetTypeValue() const;
  ShortString GetName() const;
  void *GetObject() const { return object_; }
  void SetObject(void *object) { object_ = object; }

 private:
  void *object_ = nullptr;
};

class TResponder : public TObject {
  TOBJECT_CLASS(TResponder, TObject)
 public:
  // The key under which a post names the class of its TNotification.
  static CFStringRef NotificationClassKey();

  // Actions.
  void SetAction(const ShortString &name) { actionName_ = name; }
  void SetAction(TMethod method) { actionMethod_ = method; }
  void SetTarget(TObject *target, bool retain);
  void SetTarget(TObject *target) { SetTarget(target, false); }
  const ShortString &GetAction() const { return actionName_; }
  TMethod GetActionMethod() const { return actionMethod_; }
  TObject *GetTarget() const;
  void SetParameter(void *parameter) { parameter_ = parameter; }
  void *GetParameter() const { return parameter_; }
  bool IsActionValid() const;
  void InvokeAction(void *parameter);
  void InvokeAction() { InvokeAction(parameter_); }
  void InvokeAction(const ShortString &name, void *parameter);
  void InvokeAction(TMethod method, void *parameter);

  static ResponderActionInfo DefaultAction() { return {}; }
  static ResponderActionInfo DefineAction(const ShortString &name, TObject *target, void *parameter = nullptr);
  static ResponderActionInfo DefineAction(TMethod method, TObject *target, void *parameter = nullptr);
  static void InvokeAction(const ResponderActionInfo &info);

  // Posting (on the process-local center, whatever center a responder observes).
  static void PostNotification(CFStringRef name, const void *object, TDictionary *info);
  static void PostNotification(const ShortString &name, const void *object, TDictionary *info);
  static void PostNotification(CFStringRef name, TDictionary *info) { PostNotification(name, nullptr, info); }
  static void PostNotification(const ShortString &name) { PostNotification(name, nullptr, nullptr); }
  static void PostNotification(const ShortString &name, TDictionary *info) { PostNotification(name, nullptr, info); }
  static void PostNotification(TNotification *notification);

  // Observing. The observation is made on the given center (or the one
  // GetNotificationCenter answers) and removed from that same center.
  void ObserveNotification(CFNotificationCenterRef center, const ShortString &name, TMethod method,
                           const void *object);
  void ObserveNotification(const ShortString &name, TMethod method) {
    ObserveNotification(GetNotificationCenter(), name, method, nullptr);
  }
  void ObserveNotification(CFNotificationCenterRef center, const ShortString &name, TMethod method) {
    ObserveNotification(center, name, method, nullptr);
  }
  void ObserveNotification(const ShortString &name, TMethod method, const void *object) {
    ObserveNotification(GetNotificationCenter(), name, method, object);
  }
  void ObserveNotification(const ShortString &name) { ObserveNotification(GetNotificationCenter(), name, TMethod(), nullptr); }
  // The entry point for the Foundation center is disabled: it writes the
  // "Fatal: ..." line and ends the program with exit code 1.
  void ObserveNotification(NSNotificationCenter *center, CFStringRef name, TMethod method);

  virtual CFNotificationCenterRef GetNotificationCenter() { return notificationCenter_; }
  void SetNotificationCenter(CFNotificationCenterRef center) { notificationCenter_ = center; }
  virtual void HandleNotification(const ShortString &name, TDictionary *info);
  virtual void HandleNotification(const ShortString &name, void *object, TDictionary *info);
  virtual void RemoveObservedNotifications();
  virtual void HandleWillInvokeAction() {}

  void RemoveObserver(const ShortString &name);
  void RemoveObserver(CFStringRef name);
  void StopObservingNotifications();
  void RemoveNSNotifications();
  // The method recorded for the name, nil when none.
  TMethod GetNotificationHandler(const ShortString &name) const;
  bool IsObserving() const { return observing_; }

  void Initialize() override;
  void Deallocate() override;

 private:
  struct Observation {
    CFNotificationCenterRef center;
    std::string name;
  };

  std::vector<std::pair<std::string, TMethod>> handlers_;
  std::vector<Observation> observations_;
  std::vector<std::pair<NSNotificationCenter *, CFStringRef>> platformObservations_;
  ShortString actionName_;
  TMethod actionMethod_;
  void *parameter_ = nullptr;
  TObject *target_ = nullptr;  // owned when retainTarget_
  TWeak<TObject> weakTarget_;
  CFNotificationCenterRef notificationCenter_ = nullptr;
  bool observing_ = false;
  bool retainTarget_ = false;
};

// A responder that observes and posts on the distributed center.
class TSystemResponder : public TResponder {
  TOBJECT_CLASS(TSystemResponder, TResponder)
 public:
  CFNotificationCenterRef GetNotificationCenter() override { return CFNotificationCenterGetDistributedCenter(); }
  static void PostNotification(const ShortString &name) { PostNotification(name, nullptr); }
  static void PostNotification(const ShortString &name, TTypeDictionary *info);
  static void PostNotification(CFStringRef name, TTypeDictionary *info);
};

namespace TResponderUnit {

// The callback of every observation: re-creates the notification and calls
// the method recorded for the name.
void NotificationToMethodCallback(CFNotificationCenterRef center, void *observer, CFNotificationName name,
                                  const void *object, CFDictionaryRef userInfo);
// The same delivery through the method registered under the name and the
// HandleNotification hooks.
void NotificationCallback(CFNotificationCenterRef center, void *observer, CFNotificationName name,
                          const void *object, CFDictionaryRef userInfo);

}  // namespace TResponderUnit
