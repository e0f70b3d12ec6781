#pragma once

// Carbon event handlers as objects: each installs one handler on an event
// target and turns every event into a virtual call with the event's class,
// kind and a status that starts as eventNotHandledErr (pass on); a handler
// that consumes the event sets it to 0. THotKeyHandler registers system-wide
// hot keys and posts "THotKeyHandler.hotKeyPressed" with the key's "id".

#include <Carbon/CarbonEvents.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "TObjectUnit.h"

class TEventHandler : public TObject {
  TOBJECT_CLASS(TEventHandler, TObject)
 public:
  // Installs a handler of class T on the target / the application target.
  template <class T>
  static T *Create(EventTargetRef target) {
    T *handler = new T();
    handler->target_ = target;
    handler->Initialize();
    return handler;
  }
  template <class T>
  static T *CreateWithApplication() {
    return Create<T>(GetApplicationEventTarget());
  }

  // Subclasses decode their events here; the base handles none.
  virtual void HandleEvent(EventRef event, OSType eventClass, UInt32 kind, OSStatus &status);

  void AppendEvent(OSType eventClass, UInt32 kind);
  // Offers the event being handled to the next handler of the chain.
  OSStatus InheritEventHandler();
  OSStatus GetParameter(EventParamName name, EventParamType type, ByteCount size, void *data);
  OSStatus SetParameter(EventParamName name, EventParamType type, ByteCount size, const void *data);

  EventTargetRef GetTarget() const { return target_; }
  EventHandlerRef GetHandler() const { return handler_; }
  bool IsInstalled() const { return handler_ != nullptr; }

  void Initialize() override;
  void Deallocate() override;

 protected:
  void SetTarget(EventTargetRef target) { target_ = target; }

 private:
  friend struct TEventHandlerAccess;
  EventHandlerCallRef currentCall_ = nullptr;
  EventRef currentEvent_ = nullptr;
  EventTargetRef target_ = nullptr;
  EventHandlerRef handler_ = nullptr;
};

// Raw keyboard events: key down, repeat, up and modifier changes.
class TKeyboardHandler : public TEventHandler {
  TOBJECT_CLASS(TKeyboardHandler, TEventHandler)
 public:
  void Initialize() override;
  void HandleEvent(EventRef event, OSType eventClass, UInt32 kind, OSStatus &status) override;

  void EventRawKeyDown(UInt32 keyCode, UniChar character, UInt32 modifiers, OSStatus &status);
  void EventRawKeyRepeat(UInt32 keyCode, UniChar character, UInt32 modifiers, OSStatus &status);
  void EventRawKeyUp(UInt32 keyCode, UniChar character, UInt32 modifiers, OSStatus &status);
  void EventRawKeyModifiersChanged(UInt32 modifiers, OSStatus &status);
};

class TMouseHandler : public TEventHandler {
  TOBJECT_CLASS(TMouseHandler, TEventHandler)
 public:
  void Initialize() override;
  void HandleEvent(EventRef event, OSType eventClass, UInt32 kind, OSStatus &status) override;

  virtual void EventMouseUp(UInt16 button, UInt32 clickCount, CGPoint location, OSStatus &status);
  virtual void EventMouseDown(UInt16 button, UInt32 clickCount, CGPoint location, OSStatus &status);
  virtual void EventMouseDragged(CGPoint location, OSStatus &status);
  virtual void EventMouseMoved(CGPoint location, OSStatus &status);
  virtual void EventMouseWheelMoved(CGPoint location, int32_t delta, UInt16 axis, OSStatus &status);

  // The window the handler serves, where one is set.
  void *GetWindow() const { return window_; }
  void SetWindow(void *window) { window_ = window; }

 private:
  CGPoint Location();
  void *window_ = nullptr;
};

// Launched, terminated and front-switched processes, on the application target.
class TApplicationProcessHandler : public TEventHandler {
  TOBJECT_CLASS(TApplicationProcessHandler, TEventHandler)
 public:
  void Initialize() override;
  void HandleEvent(EventRef event, OSType eventClass, UInt32 kind, OSStatus &status) override;

  virtual void EventAppLaunched(ProcessSerialNumber process, int32_t pid, CFStringRef name, OSStatus &status);
  virtual void EventAppTerminated(ProcessSerialNumber process, OSStatus &status);
  virtual void EventAppFrontSwitched(ProcessSerialNumber process, int32_t pid, CFStringRef name, OSStatus &status);
};

class THotKeyHandler : public TEventHandler {
  TOBJECT_CLASS(THotKeyHandler, TEventHandler)
 public:
  static constexpr int kHotKeyCount = 33;  // ids 0 to 32

  // A handler of the given class (THotKeyHandler or a descendant) on the
  // application target.
  static THotKeyHandler *Create(const TObjectClass &cls);

  void Initialize() override;
  void HandleEvent(EventRef event, OSType eventClass, UInt32 kind, OSStatus &status) override;
  virtual void EventHotKeyPressed(EventHotKeyID hotKeyID, OSStatus &status);

  // Registers the key under the id (replacing the table entry); ids outside
  // 0 to 32 are refused with paramErr. A non-zero status is also written as
  // "THotKeyHandler.RegisterHotKey: <status>".
  OSStatus RegisterHotKey(UInt32 keyCode, UInt32 modifiers, int32_t id);
  void UnregisterHotKey(int32_t id);
  bool IsRegistered(int32_t id) const;

 private:
  EventHotKeyRef hotKeys_[kHotKeyCount] = {};
};
