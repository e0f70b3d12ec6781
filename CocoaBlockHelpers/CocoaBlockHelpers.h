#pragma once

// Event monitors whose handler sends an action to a target, for code that
// works with targets and actions rather than handlers.

#include <AppKit/AppKit.h>

namespace NSEventBlockHelpers {

// A global monitor (events that go to other applications) that sends the
// action with the event to the target. The target is retained until the
// monitor is removed with NSEventRemoveMonitor.
NSObject *addGlobalMonitorForEventsMatchingMaskActionTarget(NSEventMask mask, const SEL &action, NSObject *target);
// A local monitor that sends the action with the event to the target and
// passes the event on unchanged.
NSObject *addLocalMonitorForEventsMatchingMaskActionTarget(NSEventMask mask, const SEL &action, NSObject *target);

}  // namespace NSEventBlockHelpers
