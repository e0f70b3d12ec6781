/*
 * Keeps events, the handler chains of event targets and the registered hot keys. Sending an event
 * copies the matching handlers of a target, newest first, into a call record, and RunChain walks
 * that record until a handler answers something other than eventNotHandledErr. Handlers may remove
 * themselves or others meanwhile: the record holds shared ownership and the removed flag makes the
 * walk skip them. A pressed hot key comes in through Deliver and is sent as an ordinary keyboard
 * event to the target it was registered with.
 */
#include <Carbon/CarbonEvents.h>
#include <Carbon/Testing/CarbonEventsTesting.h>

#include "Private/X11HotKeys.h"
#include "Private/X11MenuBar.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

class CarbonEvent {
public:
  OSType eventClass = 0;
  UInt32 kind = 0;
  EventTime when = 0;
  // The creator holds the first reference and gives it up with ReleaseEvent.
  int references = 1;
  struct Parameter {
    EventParamType type;
    std::string bytes;
  };
  std::map<EventParamName, Parameter> parameters;
};

// Owned jointly by its target's list and by the dispatches under way; the EventHandlerRef given to
// clients is a bare pointer that owns nothing.
struct CarbonEventHandler {
  EventTargetRef target = nullptr;
  EventHandlerUPP proc = nullptr;
  void *userData = nullptr;
  std::vector<EventTypeSpec> types;
  bool removed = false;

  bool Handles(OSType eventClass, UInt32 kind) const {
    return std::any_of(types.begin(), types.end(), [&](const EventTypeSpec &t) {
      return t.eventClass == eventClass && t.eventKind == kind;
    });
  }
};

class CarbonEventTarget {
public:
  // In order of installation; dispatch walks it backwards.
  std::vector<std::shared_ptr<CarbonEventHandler>> handlers;
};

// Lives on the stack of SendEventToEventTarget, so an EventHandlerCallRef must not be kept after
// the handler returns.
struct CarbonEventHandlerCall {
  std::vector<std::shared_ptr<CarbonEventHandler>> chain;  // the handlers still to ask, in order
  // Shared by the outer walk and nested CallNextEventHandler calls, so one dispatch asks a handler
  // at most once.
  size_t next = 0;
};

namespace {

// Handler references that are still installed: a stale reference is refused
// rather than read.
std::set<const CarbonEventHandler *> &LiveHandlers() {
  static std::set<const CarbonEventHandler *> live;
  return live;
}

// With A, B and C installed in that order the chain is C, B, A. If C calls CallNextEventHandler
// and B handles the event, next stands at A; should C still return eventNotHandledErr, the outer
// loop goes on with A.
OSStatus RunChain(CarbonEventHandlerCall &call, EventRef event) {
  while (call.next < call.chain.size()) {
    // The index moves on before the call, otherwise a nested CallNextEventHandler would enter the
    // same handler again.
    std::shared_ptr<CarbonEventHandler> handler = call.chain[call.next++];
    if (handler->removed) continue;
    const OSStatus status = handler->proc(&call, event, handler->userData);
    if (status != eventNotHandledErr) return status;
  }
  return eventNotHandledErr;
}

}  // namespace

// ---- Events ----

OSStatus CreateEvent(CFAllocatorRef, OSType inClassID, UInt32 kind, EventTime when, EventAttributes,
                     EventRef *outEvent) {
  if (!outEvent) return paramErr;
  auto *event = new CarbonEvent();
  event->eventClass = inClassID;
  event->kind = kind;
  event->when = when;
  *outEvent = event;
  return noErr;
}

EventRef RetainEvent(EventRef inEvent) {
  if (inEvent) ++inEvent->references;
  return inEvent;
}

void ReleaseEvent(EventRef inEvent) {
  if (inEvent && --inEvent->references == 0) delete inEvent;
}

OSType GetEventClass(EventRef inEvent) { return inEvent ? inEvent->eventClass : 0; }

UInt32 GetEventKind(EventRef inEvent) { return inEvent ? inEvent->kind : 0; }

OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, ByteCount inSize,
                           const void *inPtr) {
  if (!inEvent || (inSize && !inPtr)) return paramErr;
  // The bytes are copied, and an earlier parameter of the same name is replaced together with its
  // type.
  inEvent->parameters[inName] = {inType, std::string(static_cast<const char *>(inPtr), inSize)};
  return noErr;
}

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType *outActualType, ByteCount inBufferSize, ByteCount *outActualSize,
                           void *outData) {
  if (!inEvent) return paramErr;
  auto it = inEvent->parameters.find(inName);
  if (it == inEvent->parameters.end()) return eventParameterNotFoundErr;
  const CarbonEvent::Parameter &parameter = it->second;
  // Types must match exactly; no conversion is tried.
  if (inDesiredType != typeWildCard && inDesiredType != parameter.type) return errAECoercionFail;
  if (outActualType) *outActualType = parameter.type;
  // This is the full stored size even when the buffer is smaller. A caller can pass a null outData
  // to learn the size, and can spot a cut copy by comparing it with inBufferSize, as the status is
  // noErr either way.
  if (outActualSize) *outActualSize = parameter.bytes.size();
  if (outData) std::memcpy(outData, parameter.bytes.data(), std::min<size_t>(inBufferSize, parameter.bytes.size()));
  return noErr;
}

// ---- Targets and handlers ----

EventTargetRef GetApplicationEventTarget(void) {
  // Created on first use and kept for the life of the process.
  static CarbonEventTarget *const application = new CarbonEventTarget();
  return application;
}

EventTargetRef CreateEventTarget(void) { return new CarbonEventTarget(); }

void DisposeEventTarget(EventTargetRef target) {
  if (!target || target == GetApplicationEventTarget()) return;
  for (auto &handler : target->handlers) {
    // Marked before the target goes, so a dispatch in progress skips these handlers; taking them
    // out of the live set makes Find refuse their references without reading the deleted target.
    handler->removed = true;
    LiveHandlers().erase(handler.get());
  }
  delete target;
}

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec *inList, void *inUserData, EventHandlerRef *outRef) {
  if (!inTarget || !inHandler || (inNumTypes && !inList)) return paramErr;
  auto handler = std::make_shared<CarbonEventHandler>();
  handler->target = inTarget;
  handler->proc = inHandler;
  handler->userData = inUserData;
  // The list is copied, so the caller's array may go away after the call.
  handler->types.assign(inList, inList + inNumTypes);
  inTarget->handlers.push_back(handler);
  LiveHandlers().insert(handler.get());
  if (outRef) *outRef = handler.get();
  // The menu bar's events come from watching the active window; the watch
  // starts with the first handler that asks for them.
  for (ItemCount i = 0; i < inNumTypes; ++i)
    if (inList[i].eventClass == FOUR_CHAR_CODE("menu")) carbon::X11MenuBar::Start();
  return noErr;
}

static std::shared_ptr<CarbonEventHandler> Find(EventHandlerRef ref) {
  // The set is searched by address before ref is dereferenced, since a stale reference may point
  // to freed memory.
  if (!ref || !LiveHandlers().count(ref)) return nullptr;
  for (auto &handler : ref->target->handlers)
    if (handler.get() == ref) return handler;
  return nullptr;
}

OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes, const EventTypeSpec *inList) {
  auto handler = Find(inHandlerRef);
  if (!handler || (inNumTypes && !inList)) return paramErr;
  for (ItemCount i = 0; i < inNumTypes; ++i)
    if (!handler->Handles(inList[i].eventClass, inList[i].eventKind)) handler->types.push_back(inList[i]);
  return noErr;
}

// A handler left with no types stays installed and can be given new ones through
// AddEventTypesToHandler.
OSStatus RemoveEventTypesFromHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes,
                                     const EventTypeSpec *inList) {
  auto handler = Find(inHandlerRef);
  if (!handler || (inNumTypes && !inList)) return paramErr;
  for (ItemCount i = 0; i < inNumTypes; ++i)
    std::erase_if(handler->types, [&](const EventTypeSpec &t) {
      return t.eventClass == inList[i].eventClass && t.eventKind == inList[i].eventKind;
    });
  return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef) {
  auto handler = Find(inHandlerRef);
  if (!handler) return paramErr;
  // A dispatch under way keeps its own reference and skips it from now on.
  handler->removed = true;
  LiveHandlers().erase(handler.get());
  // The local shared pointer keeps the handler alive while its entry is erased from the list it
  // points to.
  std::erase(handler->target->handlers, handler);
  return noErr;
}

OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent) {
  if (!inCallRef || !inEvent) return paramErr;
  return RunChain(*inCallRef, inEvent);
}

OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget) {
  if (!inEvent || !inTarget) return paramErr;
  CarbonEventHandlerCall call;
  // The chain is fixed here: a handler installed, or a type added, during the dispatch first
  // counts for the next event.
  for (auto it = inTarget->handlers.rbegin(); it != inTarget->handlers.rend(); ++it)
    if ((*it)->Handles(inEvent->eventClass, inEvent->kind)) call.chain.push_back(*it);
  // Keeps the event alive through the walk even if a handler releases the sender's reference.
  RetainEvent(inEvent);
  const OSStatus status = RunChain(call, inEvent);
  ReleaseEvent(inEvent);
  return status;
}

// ---- Hot keys ----

struct CarbonHotKey {
  UInt32 keyCode;
  UInt32 modifiers;
  EventHotKeyID id;
  EventTargetRef target;
  // The translated key and modifiers; incoming presses and new registrations are compared by this,
  // not by the Mac key code.
  carbon::X11HotKeys::Grab grab;
};

namespace {

std::vector<CarbonHotKey *> &HotKeys() {
  static std::vector<CarbonHotKey *> keys;
  return keys;
}

void Deliver(const carbon::X11HotKeys::Grab &grab, bool pressed) {
  // Walks a copy because handlers may register or unregister hot keys and so change the list.
  for (CarbonHotKey *key : std::vector<CarbonHotKey *>(HotKeys())) {
    // Still registered? An earlier handler may have unregistered (and freed) it.
    if (std::find(HotKeys().begin(), HotKeys().end(), key) == HotKeys().end()) continue;
    if (!(key->grab == grab)) continue;
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassKeyboard, pressed ? kEventHotKeyPressed : kEventHotKeyReleased, 0, 0, &event);
    // The id is copied into the event. After the send the key must not be touched, since the
    // handler may have freed it.
    SetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, sizeof key->id, &key->id);
    SendEventToEventTarget(event, key->target);
    ReleaseEvent(event);
  }
}

}  // namespace

OSStatus RegisterEventHotKey(UInt32 inHotKeyCode, UInt32 inHotKeyModifiers, EventHotKeyID inHotKeyID,
                             EventTargetRef inTarget, OptionBits, EventHotKeyRef *outRef) {
  if (outRef) *outRef = nullptr;
  if (!inTarget) return paramErr;
  carbon::X11HotKeys *x11 = carbon::X11HotKeys::Shared();
  if (!x11) return eventInternalErr;
  x11->SetDelivery(Deliver);
  carbon::X11HotKeys::Grab grab;
  if (!x11->Translate(inHotKeyCode, inHotKeyModifiers, grab)) return eventHotKeyInvalidErr;
  // Compared after translation, so two different requests that come to the same grab count as
  // duplicates.
  for (CarbonHotKey *key : HotKeys())
    if (key->grab == grab) return eventHotKeyExistsErr;
  // The key is recorded only once the grab is held, so a refusal leaves nothing to undo.
  const OSStatus status = x11->Acquire(grab);
  if (status != noErr) return status;
  auto *key = new CarbonHotKey{inHotKeyCode, inHotKeyModifiers, inHotKeyID, inTarget, grab};
  HotKeys().push_back(key);
  if (outRef) *outRef = key;
  return noErr;
}

OSStatus UnregisterEventHotKey(EventHotKeyRef inHotKey) {
  auto &keys = HotKeys();
  // Only the address is compared, so a reference already unregistered gives paramErr instead of
  // being read.
  auto it = std::find(keys.begin(), keys.end(), inHotKey);
  if (!inHotKey || it == keys.end()) return paramErr;
  keys.erase(it);
  if (carbon::X11HotKeys *x11 = carbon::X11HotKeys::Shared()) x11->Release(inHotKey->grab);
  delete inHotKey;
  return noErr;
}

void CarbonEventsSetX11Display(const char *displayName) {
  // References clients still hold become unknown, and unregistering them answers paramErr.
  for (CarbonHotKey *key : HotKeys()) delete key;
  HotKeys().clear();
  carbon::X11HotKeys::UseDisplay(displayName);
  carbon::X11MenuBar::UseDisplay(displayName);
}
