// The Carbon Event Manager: event targets with chains of handlers, events with
// typed parameters, and system-wide hot keys.
//
// A handler chain is searched from the handler installed last to the one
// installed first. A handler answers eventNotHandledErr to pass the event on
// (or calls CallNextEventHandler itself); any other status ends the search and
// is the result of the dispatch.
//
// Hot keys are key grabs on the X11 root window: the Mac virtual key code is
// translated to the server's key code and the Carbon modifiers to X modifiers
// (Command as Control, Option as Alt, Control as Super, Shift as Shift), each
// grabbed also with Caps Lock and Num Lock on. A press reaches the hot key's
// target as a keyboard event of kind kEventHotKeyPressed with the key's id as
// direct object, on the main thread. Where no X11 display can be opened,
// registering answers eventInternalErr.
//
// Main thread only.
#pragma once

#include <Carbon/Files.h>
#include <Carbon/MacTypes.h>
#include <Carbon/Processes.h>

typedef UInt32 EventParamName;
typedef UInt32 EventParamType;
typedef UInt32 EventKind;
typedef double EventTime;
typedef UInt32 EventAttributes;

class CarbonEvent;
class CarbonEventTarget;
struct CarbonEventHandler;
struct CarbonEventHandlerCall;
struct CarbonHotKey;
typedef CarbonEvent *EventRef;
typedef CarbonEventTarget *EventTargetRef;
typedef CarbonEventHandler *EventHandlerRef;
typedef CarbonEventHandlerCall *EventHandlerCallRef;
typedef CarbonHotKey *EventHotKeyRef;

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void *inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;
inline EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr proc) { return proc; }
inline void DisposeEventHandlerUPP(EventHandlerUPP) {}

struct EventTypeSpec {
  OSType eventClass;
  UInt32 eventKind;
};

struct EventHotKeyID {
  OSType signature;
  UInt32 id;
};

struct HIPoint {
  double x;
  double y;
};

enum : OSStatus {
  eventAlreadyPostedErr = -9860,
  eventTargetBusyErr = -9861,
  eventClassInvalidErr = -9862,
  eventClassIncorrectErr = -9864,
  eventHandlerAlreadyInstalledErr = -9866,
  eventInternalErr = -9868,
  eventKindIncorrectErr = -9869,
  eventParameterNotFoundErr = -9870,
  eventNotHandledErr = -9874,
  eventHotKeyExistsErr = -9878,
  eventHotKeyInvalidErr = -9879,
  errAECoercionFail = -1700,
};

// Event classes and kinds.
enum : OSType {
  kEventClassMouse = FOUR_CHAR_CODE("mous"),
  kEventClassKeyboard = FOUR_CHAR_CODE("keyb"),
  kEventClassApplication = FOUR_CHAR_CODE("appl"),
};
enum : UInt32 {
  kEventRawKeyDown = 1,
  kEventRawKeyRepeat = 2,
  kEventRawKeyUp = 3,
  kEventRawKeyModifiersChanged = 4,
  kEventHotKeyPressed = 5,
  kEventHotKeyReleased = 6,
};
enum : UInt32 {
  kEventMouseDown = 1,
  kEventMouseUp = 2,
  kEventMouseMoved = 5,
  kEventMouseDragged = 6,
  kEventMouseWheelMoved = 10,
};
enum : UInt32 {
  kEventAppLaunched = 5,
  kEventAppTerminated = 6,
  kEventAppFrontSwitched = 7,
};

// Parameter names and types.
enum : UInt32 {
  kEventParamDirectObject = FOUR_CHAR_CODE("----"),
  kEventParamKeyCode = FOUR_CHAR_CODE("kcod"),
  kEventParamKeyModifiers = FOUR_CHAR_CODE("kmod"),
  kEventParamKeyUnicodes = FOUR_CHAR_CODE("kuni"),
  kEventParamMouseButton = FOUR_CHAR_CODE("mbtn"),
  kEventParamWindowMouseLocation = FOUR_CHAR_CODE("wmou"),
  kEventParamClickCount = FOUR_CHAR_CODE("ccnt"),
  kEventParamMouseWheelAxis = FOUR_CHAR_CODE("mwax"),
  kEventParamMouseWheelDelta = FOUR_CHAR_CODE("mwdl"),
  kEventParamProcessID = FOUR_CHAR_CODE("psn "),
  kEventParamBounds = FOUR_CHAR_CODE("boun"),
  typeWildCard = FOUR_CHAR_CODE("****"),
  typeUInt32 = FOUR_CHAR_CODE("magn"),
  typeSInt32 = FOUR_CHAR_CODE("long"),
  typeUnicodeText = FOUR_CHAR_CODE("utxt"),
  typeMouseButton = FOUR_CHAR_CODE("mbtn"),
  typeHIPoint = FOUR_CHAR_CODE("hipt"),
  typeMouseWheelAxis = FOUR_CHAR_CODE("mwax"),
  typeProcessSerialNumber = FOUR_CHAR_CODE("psn "),
  typeEventHotKeyID = FOUR_CHAR_CODE("hkid"),
  typeHIRect = FOUR_CHAR_CODE("hirc"),  // four doubles: x, y, width, height (a CGRect)
};

// Carbon modifier bits.
enum : UInt32 {
  cmdKey = 1 << 8,
  shiftKey = 1 << 9,
  alphaLock = 1 << 10,
  optionKey = 1 << 11,
  controlKey = 1 << 12,
};

// ---- Events ----

OSStatus CreateEvent(CFAllocatorRef allocator, OSType inClassID, UInt32 kind, EventTime when,
                     EventAttributes flags, EventRef *outEvent);
EventRef RetainEvent(EventRef inEvent);
void ReleaseEvent(EventRef inEvent);
OSType GetEventClass(EventRef inEvent);
UInt32 GetEventKind(EventRef inEvent);
OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, ByteCount inSize,
                           const void *inPtr);
// Copies at most inBufferSize bytes; eventParameterNotFoundErr when the event
// has no such parameter, errAECoercionFail when it has another type (unless
// typeWildCard is asked for).
OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType *outActualType, ByteCount inBufferSize, ByteCount *outActualSize,
                           void *outData);

// ---- Targets and handlers ----

EventTargetRef GetApplicationEventTarget(void);

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec *inList, void *inUserData, EventHandlerRef *outRef);
OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes, const EventTypeSpec *inList);
OSStatus RemoveEventTypesFromHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes,
                                     const EventTypeSpec *inList);
OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef);
// Offers the event to the handlers after the calling one.
OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent);
OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget);

// ---- Hot keys ----

// eventHotKeyExistsErr when this process already holds the combination,
// eventHotKeyInvalidErr for a key code without a key on this keyboard,
// eventInternalErr without an X11 display or when another client holds it.
OSStatus RegisterEventHotKey(UInt32 inHotKeyCode, UInt32 inHotKeyModifiers, EventHotKeyID inHotKeyID,
                             EventTargetRef inTarget, OptionBits inOptions, EventHotKeyRef *outRef);
OSStatus UnregisterEventHotKey(EventHotKeyRef inHotKey);
