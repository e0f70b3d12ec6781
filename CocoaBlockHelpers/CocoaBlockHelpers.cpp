/*
 * Turns the handler form of AppKit's event monitors into target and action calls. The handler's
 * closure owns a shared hold on the target, so the target's lifetime follows that of the closure.
 */
#include "CocoaBlockHelpers.h"

#include <memory>

namespace {

// The target, held for as long as the monitor's handler exists.
std::shared_ptr<NSObject> Hold(NSObject *target) {
  if (target) target->retain();
  return std::shared_ptr<NSObject>(target, [](NSObject *held) {
    if (held) held->release();
  });
}

}  // namespace

namespace NSEventBlockHelpers {

// The action is captured by copy, since the reference passed in may end long before the monitor
// does.
NSObject *addGlobalMonitorForEventsMatchingMaskActionTarget(NSEventMask mask, const SEL &action, NSObject *target) {
  return NSEventAddGlobalMonitorForEventsMatchingMask(
      mask, [action, held = Hold(target)](NSEvent *event) { action.sendTo(held.get(), event); });
}

NSObject *addLocalMonitorForEventsMatchingMaskActionTarget(NSEventMask mask, const SEL &action, NSObject *target) {
  return NSEventAddLocalMonitorForEventsMatchingMask(mask, [action, held = Hold(target)](NSEvent *event) {
    action.sendTo(held.get(), event);
    return event;
  });
}

}  // namespace NSEventBlockHelpers
