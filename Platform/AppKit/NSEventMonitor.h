// Event monitors: handlers that see events before the application handles
// them (local) or events that go to other applications (global).
#pragma once

#include <AppKit/NSEvent.h>

#include <functional>

// A local handler answers the event to pass on (the same one, another one, or
// nullptr to swallow it). Answers the monitor, retained by the monitor list
// until removed.
NSObject *NSEventAddLocalMonitorForEventsMatchingMask(NSEventMask mask, std::function<NSEvent *(NSEvent *)> handler);
// A global handler sees pointer events that go to other applications, in
// screen coordinates. On X11 they come from XInput 2's raw button events on
// the root window while a global monitor exists (and its raw motion while the
// left button is held); without an X11 display none arrive.
NSObject *NSEventAddGlobalMonitorForEventsMatchingMask(NSEventMask mask, std::function<void(NSEvent *)> handler);
void NSEventRemoveMonitor(NSObject *monitor);

namespace appkit {

// Runs the local monitors over an event on its way into the application;
// answers what goes on (nullptr when a monitor swallowed it).
NSEvent *RunLocalMonitors(NSEvent *event);

// One reading of the pointer outside our windows (screen coordinates, pressed
// buttons as a bit set, bit 0 the left button): turns changes into global
// events. The X11 watcher calls it at each raw input event, with the
// event's X server time (milliseconds; 0 for none); tests call it directly.
void NoteGlobalPointer(NSPoint screenLocation, NSUInteger buttons, uint32_t serverTime = 0);

}  // namespace appkit
