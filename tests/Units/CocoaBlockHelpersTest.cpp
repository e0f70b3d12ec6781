// Event monitors with a target and an action: local ones see the
// application's events before it handles them, global ones the pointer's
// events that go to other applications.

#include <gtest/gtest.h>

#include <vector>

#include "CocoaBlockHelpers.h"

namespace {

class Target : public NSObject {
 public:
  // The action takes a plain NSObject, so the cast relies on the monitor passing the event itself
  // as the argument.
  void monitorDragging(NSObject *event) { types.push_back(static_cast<NSEvent *>(event)->type()); }
  std::vector<NSEventType> types;
};

// The window number is 0 because these events go straight to the monitors and need no window.
NSEvent *Click(NSEventType type) {
  return NSEvent::mouseEventWithType(type, NSMakePoint(5, 5), 0, 0, 0, nullptr, 0, 1, 0);
}

TEST(EventMonitors, LocalMonitorSeesMatchingEventsAndPassesThemOn) {
  NSApplication::sharedApplication();
  auto *target = new Target;
  const NSEventMask mask = NSEventMaskFromType(NSEventTypeLeftMouseDown);
  NSObject *monitor = NSEventBlockHelpers::addLocalMonitorForEventsMatchingMaskActionTarget(
      mask, SEL(&Target::monitorDragging), target);
  EXPECT_EQ(target->retainCount(), 2u) << "the monitor holds its target";

  NSEvent *down = Click(NSEventTypeLeftMouseDown);
  // The action returns nothing, yet the same event comes back, so a monitor with a target cannot
  // swallow or replace it.
  EXPECT_EQ(appkit::RunLocalMonitors(down), down);
  // An event outside the mask is passed on as well, but the target does not hear of it.
  EXPECT_EQ(appkit::RunLocalMonitors(Click(NSEventTypeLeftMouseUp)) != nullptr, true);
  EXPECT_EQ(target->types, std::vector<NSEventType>{NSEventTypeLeftMouseDown});

  // Removing the monitor gives back its hold on the target, and sending the same event again adds
  // nothing to the list.
  NSEventRemoveMonitor(monitor);
  EXPECT_EQ(target->retainCount(), 1u);
  appkit::RunLocalMonitors(down);
  EXPECT_EQ(target->types.size(), 1u);
  target->release();
}

TEST(EventMonitors, ALocalHandlerCanSwallowAnEvent) {
  int later = 0;
  // Added first and run first: its null result ends the chain, so the second monitor's counter
  // stays at 0.
  NSObject *swallow = NSEventAddLocalMonitorForEventsMatchingMask(NSEventMaskAny, [](NSEvent *) -> NSEvent * {
    return nullptr;
  });
  NSObject *after = NSEventAddLocalMonitorForEventsMatchingMask(NSEventMaskAny, [&](NSEvent *e) {
    ++later;
    return e;
  });
  EXPECT_EQ(appkit::RunLocalMonitors(Click(NSEventTypeLeftMouseDown)), nullptr);
  EXPECT_EQ(later, 0);
  // Left in place, this monitor would swallow events of any type in later tests, and the other
  // would write to a counter that is gone.
  NSEventRemoveMonitor(swallow);
  NSEventRemoveMonitor(after);
}

TEST(EventMonitors, GlobalPointerChangesBecomeDraggedAndUpEvents) {
  auto *target = new Target;
  // Leaves out the mouse-down, so the press below changes the state without reaching the target.
  const NSEventMask mask =
      NSEventMaskFromType(NSEventTypeLeftMouseDragged) | NSEventMaskFromType(NSEventTypeLeftMouseUp);
  NSObject *monitor = NSEventBlockHelpers::addGlobalMonitorForEventsMatchingMaskActionTarget(
      mask, SEL(&Target::monitorDragging), target);

  appkit::NoteGlobalPointer(NSMakePoint(10, 10), 0);   // first reading: nothing yet
  appkit::NoteGlobalPointer(NSMakePoint(10, 10), 1);   // pressed: not in the mask
  appkit::NoteGlobalPointer(NSMakePoint(20, 15), 1);   // dragged
  appkit::NoteGlobalPointer(NSMakePoint(20, 15), 1);   // no change
  appkit::NoteGlobalPointer(NSMakePoint(30, 15), 0);   // moved while released: up only
  // Each reading is compared with the one before it, so five readings give two events. The last
  // differs in both position and button, and the release wins over the move.
  EXPECT_EQ(target->types, (std::vector<NSEventType>{NSEventTypeLeftMouseDragged, NSEventTypeLeftMouseUp}));

  NSEventRemoveMonitor(monitor);
  appkit::NoteGlobalPointer(NSMakePoint(40, 40), 1);
  EXPECT_EQ(target->types.size(), 2u);
  EXPECT_EQ(target->retainCount(), 1u);
  target->release();
}

}  // namespace
