/*
 * Wraps Carbon event handlers in objects. Initialize installs one callback on the target with the
 * object itself as user data, and subclasses then subscribe to event kinds through AppendEvent, so
 * the target has to be set before Initialize and the inherited Initialize has to run first. For
 * each event the callback stores the call and event references in the object and calls
 * HandleEvent, which reads parameters from that stored event and hands them to a hook such as
 * EventMouseDown. The status travels by reference through these calls and back to Carbon.
 */
#include "TEventHandlerUnit.h"

#include <Carbon/Processes.h>
#include <Foundation/Diagnostics.h>

#include <cstdio>

#include "CarbonUtilities.h"
#include "TResponderUnit.h"

TOBJECT_IMPLEMENT(TEventHandler)
TOBJECT_IMPLEMENT(TKeyboardHandler)
TOBJECT_IMPLEMENT(TMouseHandler)
TOBJECT_IMPLEMENT(TApplicationProcessHandler)
TOBJECT_IMPLEMENT(THotKeyHandler)

namespace {

// Marks the hot keys registered here, so that HandleEvent can tell them from other hot keys
// arriving at the same application target.
constexpr OSType kHotKeySignature = FOUR_CHAR_CODE("thtk");

}  // namespace

// A friend of TEventHandler, so the plain callback can fill the private current-event fields
// without the class exposing them.
struct TEventHandlerAccess {
  static OSStatus HandleAllEvents(EventHandlerCallRef call, EventRef event, void *userData) {
    auto *handler = static_cast<TEventHandler *>(userData);
    // Both references must be stored before HandleEvent runs: GetParameter, SetParameter and
    // InheritEventHandler take the event from these fields, not from an argument. They are
    // meaningful only during the callback.
    handler->currentCall_ = call;
    handler->currentEvent_ = event;
    OSStatus status = eventNotHandledErr;
    handler->HandleEvent(event, GetEventClass(event), GetEventKind(event), status);
    return status;
  }
};

namespace TEventHandlerUnit {
OSStatus HandleAllEvents(EventHandlerCallRef call, EventRef event, void *userData) {
  return TEventHandlerAccess::HandleAllEvents(call, event, userData);
}
}  // namespace TEventHandlerUnit

// ---------------------------------------------------------------------------

void TEventHandler::Initialize() {
  inherited::Initialize();
  handler_ = nullptr;
  // The handler starts with no event types at all. Subclasses add theirs after this call, since
  // AppendEvent needs the handler_ obtained here.
  const OSStatus status =
      InstallEventHandler(target_, TEventHandlerUnit::HandleAllEvents, 0, nullptr, this, &handler_);
  CarbonUtilities::Err = status;
  if (status != noErr) {
    // A failed installation leaves an object that still exists but receives nothing: IsInstalled
    // answers false and AppendEvent returns at once.
    handler_ = nullptr;
    diagnostics::WarningFormat("TEventHandler failed to install! %d", int(status));
  }
}

// The handler is removed first because Carbon holds this object as user data, and the inherited
// Deallocate ends by deleting it.
void TEventHandler::Deallocate() {
  if (handler_) RemoveEventHandler(handler_);
  handler_ = nullptr;
  inherited::Deallocate();
}

void TEventHandler::AppendEvent(OSType eventClass, UInt32 kind) {
  if (!handler_) return;
  const EventTypeSpec type = {eventClass, kind};
  AddEventTypesToHandler(handler_, 1, &type);
}

void TEventHandler::HandleEvent(EventRef, OSType, UInt32, OSStatus &) {}

// Callable only from within HandleEvent. A subclass can run the rest of the chain first and then
// act on the returned status.
OSStatus TEventHandler::InheritEventHandler() { return CallNextEventHandler(currentCall_, currentEvent_); }

// The actual type and size are not asked for. Callers here start their variables at zero and
// ignore the result, so a parameter missing from the event reads as 0.
OSStatus TEventHandler::GetParameter(EventParamName name, EventParamType type, ByteCount size, void *data) {
  return GetEventParameter(currentEvent_, name, type, nullptr, size, nullptr, data);
}

OSStatus TEventHandler::SetParameter(EventParamName name, EventParamType type, ByteCount size, const void *data) {
  return SetEventParameter(currentEvent_, name, type, size, data);
}

// ---------------------------------------------------------------------------

void TKeyboardHandler::Initialize() {
  inherited::Initialize();
  // The four raw key kinds are consecutive constants, 1 to 4, so a range loop subscribes to each
  // of them.
  for (UInt32 kind = kEventRawKeyDown; kind <= kEventRawKeyModifiersChanged; ++kind)
    AppendEvent(kEventClassKeyboard, kind);
}

// Reads the same three parameters for each kind before choosing the hook. The character variable
// has room for one UTF-16 unit.
void TKeyboardHandler::HandleEvent(EventRef, OSType, UInt32 kind, OSStatus &status) {
  UInt32 keyCode = 0, modifiers = 0;
  UniChar character = 0;
  GetParameter(kEventParamKeyCode, typeUInt32, sizeof keyCode, &keyCode);
  GetParameter(kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  GetParameter(kEventParamKeyUnicodes, typeUnicodeText, sizeof character, &character);
  switch (kind) {
    case kEventRawKeyDown: EventRawKeyDown(keyCode, character, modifiers, status); break;
    case kEventRawKeyRepeat: EventRawKeyRepeat(keyCode, character, modifiers, status); break;
    case kEventRawKeyUp: EventRawKeyUp(keyCode, character, modifiers, status); break;
    case kEventRawKeyModifiersChanged: EventRawKeyModifiersChanged(modifiers, status); break;
    default: break;
  }
}

void TKeyboardHandler::EventRawKeyDown(UInt32, UniChar, UInt32, OSStatus &) {}
void TKeyboardHandler::EventRawKeyRepeat(UInt32, UniChar, UInt32, OSStatus &) {}
void TKeyboardHandler::EventRawKeyUp(UInt32, UniChar, UInt32, OSStatus &) {}
void TKeyboardHandler::EventRawKeyModifiersChanged(UInt32, OSStatus &) {}

// ---------------------------------------------------------------------------

void TMouseHandler::Initialize() {
  inherited::Initialize();
  // These constants have gaps between them, so they are listed one by one instead of looped over
  // as a range.
  for (UInt32 kind : {kEventMouseUp, kEventMouseDown, kEventMouseDragged, kEventMouseWheelMoved, kEventMouseMoved})
    AppendEvent(kEventClassMouse, kind);
}

// Gives the position relative to the window, or (0, 0) when the event carries no window location.
CGPoint TMouseHandler::Location() {
  HIPoint point = {0, 0};
  GetParameter(kEventParamWindowMouseLocation, typeHIPoint, sizeof point, &point);
  return CGPointMake(CGFloat(point.x), CGFloat(point.y));
}

void TMouseHandler::HandleEvent(EventRef, OSType, UInt32 kind, OSStatus &status) {
  UInt16 button = 0;
  UInt32 clicks = 0;
  switch (kind) {
    // Press and release carry the same parameters, so they share one branch and part only at the
    // hook call.
    case kEventMouseDown:
    case kEventMouseUp: {
      GetParameter(kEventParamMouseButton, typeMouseButton, sizeof button, &button);
      const CGPoint location = Location();
      GetParameter(kEventParamClickCount, typeUInt32, sizeof clicks, &clicks);
      if (kind == kEventMouseDown) EventMouseDown(button, clicks, location, status);
      else EventMouseUp(button, clicks, location, status);
      break;
    }
    case kEventMouseMoved: EventMouseMoved(Location(), status); break;
    case kEventMouseDragged: EventMouseDragged(Location(), status); break;
    case kEventMouseWheelMoved: {
      UInt16 axis = 0;
      int32_t delta = 0;
      GetParameter(kEventParamMouseWheelAxis, typeMouseWheelAxis, sizeof axis, &axis);
      GetParameter(kEventParamMouseWheelDelta, typeSInt32, sizeof delta, &delta);
      EventMouseWheelMoved(Location(), delta, axis, status);
      break;
    }
    default: break;
  }
}

void TMouseHandler::EventMouseUp(UInt16, UInt32, CGPoint, OSStatus &) {}
void TMouseHandler::EventMouseDown(UInt16, UInt32, CGPoint, OSStatus &) {}
void TMouseHandler::EventMouseDragged(CGPoint, OSStatus &) {}
void TMouseHandler::EventMouseMoved(CGPoint, OSStatus &) {}
void TMouseHandler::EventMouseWheelMoved(CGPoint, int32_t, UInt16, OSStatus &) {}

// ---------------------------------------------------------------------------

void TApplicationProcessHandler::Initialize() {
  // Has to precede the inherited Initialize, which installs on whatever target is set by then. A
  // target given to Create is replaced here.
  SetTarget(GetApplicationEventTarget());
  inherited::Initialize();
  for (UInt32 kind : {kEventAppLaunched, kEventAppTerminated, kEventAppFrontSwitched})
    AppendEvent(kEventClassApplication, kind);
}

void TApplicationProcessHandler::HandleEvent(EventRef, OSType, UInt32 kind, OSStatus &status) {
  ProcessSerialNumber process = {};
  GetParameter(kEventParamProcessID, typeProcessSerialNumber, sizeof process, &process);
  pid_t pid = 0;
  GetProcessPID(&process, &pid);
  // CopyProcessName hands over an owned string, released after the hook returns. A hook that keeps
  // the name must retain it. The name stays null if the lookup fails, so hooks have to accept
  // null.
  CFStringRef name = nullptr;
  CopyProcessName(&process, &name);
  switch (kind) {
    case kEventAppLaunched: EventAppLaunched(process, pid, name, status); break;
    case kEventAppTerminated: EventAppTerminated(process, status); break;
    case kEventAppFrontSwitched: EventAppFrontSwitched(process, pid, name, status); break;
    default: break;
  }
  if (name) CFRelease(name);
}

void TApplicationProcessHandler::EventAppLaunched(ProcessSerialNumber, int32_t, CFStringRef, OSStatus &) {}
void TApplicationProcessHandler::EventAppTerminated(ProcessSerialNumber, OSStatus &) {}
void TApplicationProcessHandler::EventAppFrontSwitched(ProcessSerialNumber, int32_t, CFStringRef, OSStatus &) {}

// ---------------------------------------------------------------------------

THotKeyHandler *THotKeyHandler::Create(const TObjectClass &cls) {
  // Refusing foreign classes before allocation is what makes the static_cast below valid.
  if (!cls.InheritsFrom(StaticClass())) return nullptr;
  auto *handler = static_cast<THotKeyHandler *>(cls.Allocate());
  if (!handler) return nullptr;
  // Allocate does not run Initialize, which leaves room to set the target before the handler is
  // installed on it.
  handler->SetTarget(GetApplicationEventTarget());
  handler->Initialize();
  return handler;
}

void THotKeyHandler::Initialize() {
  inherited::Initialize();
  AppendEvent(kEventClassKeyboard, kEventHotKeyPressed);
}

// A hot key with another signature returns with the status untouched, so Carbon passes the event
// on. For an own key the notification is posted first and the virtual hook runs afterwards.
void THotKeyHandler::HandleEvent(EventRef, OSType, UInt32, OSStatus &status) {
  EventHotKeyID id = {0, 0};
  GetParameter(kEventParamDirectObject, typeEventHotKeyID, sizeof id, &id);
  // Someone else's key.
  if (id.signature != kHotKeySignature) return;
  TNotification *notification = TNotification::Create();
  notification->SetIntegerValue("id", int32_t(id.id));
  TResponder::PostNotification(ShortString("THotKeyHandler.hotKeyPressed"), notification);
  notification->Release();
  EventHotKeyPressed(id, status);
}

void THotKeyHandler::EventHotKeyPressed(EventHotKeyID, OSStatus &) {}

// The id is both the index into hotKeys_ and the number Carbon sends back in the event. Id 32 is
// the last one accepted; 33 keeps the initial paramErr and never reaches Carbon.
OSStatus THotKeyHandler::RegisterHotKey(UInt32 keyCode, UInt32 modifiers, int32_t id) {
  OSStatus status = paramErr;
  if (id >= 0 && id < kHotKeyCount) {
    EventHotKeyRef ref = nullptr;
    status = RegisterEventHotKey(keyCode, modifiers, {kHotKeySignature, UInt32(id)}, GetTarget(), 0, &ref);
    // Stored only on success, so a failed attempt leaves the table as it was.
    if (status == noErr) hotKeys_[id] = ref;
  }
  if (status != noErr) diagnostics::OutputFormat("THotKeyHandler.RegisterHotKey: %d", int(status));
  return status;
}

void THotKeyHandler::UnregisterHotKey(int32_t id) {
  if (id < 0 || id >= kHotKeyCount) return;
  UnregisterEventHotKey(hotKeys_[id]);
  // Clearing the slot is what makes IsRegistered answer false for this id.
  hotKeys_[id] = nullptr;
}

bool THotKeyHandler::IsRegistered(int32_t id) const { return id >= 0 && id < kHotKeyCount && hotKeys_[id]; }
