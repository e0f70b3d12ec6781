#include <AppKit/NSEventMonitor.h>

#include <AppKit/NSApplication.h>
#include <AppKit/Private/AppKitQt.h>
#include <CoreFoundation/CFClock.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

class EventMonitor : public NSObject {
public:
  EventMonitor(NSEventMask mask, std::function<NSEvent *(NSEvent *)> local, std::function<void(NSEvent *)> global)
      : mask(mask), local(std::move(local)), global(std::move(global)) {}
  bool Matches(NSEvent *event) const { return (mask & NSEventMaskFromType(event->type())) != 0; }

  NSEventMask mask;
  std::function<NSEvent *(NSEvent *)> local;
  std::function<void(NSEvent *)> global;
};

std::vector<EventMonitor *> &Monitors() {
  static std::vector<EventMonitor *> monitors;
  return monitors;
}

bool HasGlobalMonitors() {
  return std::any_of(Monitors().begin(), Monitors().end(), [](EventMonitor *m) { return bool(m->global); });
}

// The pointer as the global monitors last saw it.
struct PointerState {
  bool known = false;
  NSPoint location{};
  NSUInteger buttons = 0;
};
PointerState gPointer;

// Watches the pointer while a global monitor exists. X11 tells other
// applications' input only to them; the pointer's position and buttons are
// what every client may read.
QTimer *gWatcher = nullptr;

void WatchPointer() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  // Over one of our own windows, the event goes to this application.
  const QPoint position = QCursor::pos();
  if (QWidget *widget = QApplication::widgetAt(position); widget && widget->window()->isVisible()) {
    gPointer.known = false;
    return;
  }
  const Qt::MouseButtons qt = QGuiApplication::mouseButtons();
  NSUInteger buttons = 0;
  if (qt & Qt::LeftButton) buttons |= 1;
  if (qt & Qt::RightButton) buttons |= 2;
  if (qt & Qt::MiddleButton) buttons |= 4;
  appkit::NoteGlobalPointer(appkit::ScreenPointFromQtPoint(position), buttons);
}

void UpdateWatcher() {
  const bool wanted = HasGlobalMonitors();
  if (wanted && !gWatcher && QCoreApplication::instance()) {
    gWatcher = new QTimer;
    gWatcher->setInterval(16);
    QObject::connect(gWatcher, &QTimer::timeout, &WatchPointer);
    gWatcher->start();
  } else if (!wanted && gWatcher) {
    delete gWatcher;
    gWatcher = nullptr;
    gPointer = {};
  }
}

void DeliverGlobal(NSEventType type, NSPoint location) {
  NSEvent *event = NSEvent::mouseEventWithType(type, location, NSEvent::modifierFlagsNow(), CFClockGetMonotonicTime(),
                                               0, nullptr, 0, 1, 0);
  // A handler may remove monitors: walk a retained snapshot.
  std::vector<EventMonitor *> snapshot = Monitors();
  for (EventMonitor *m : snapshot) m->retain();
  for (EventMonitor *m : snapshot)
    if (m->global && m->Matches(event) &&
        std::find(Monitors().begin(), Monitors().end(), m) != Monitors().end())
      m->global(event);
  for (EventMonitor *m : snapshot) m->release();
}

}  // namespace

NSObject *NSEventAddLocalMonitorForEventsMatchingMask(NSEventMask mask, std::function<NSEvent *(NSEvent *)> handler) {
  auto *monitor = new EventMonitor(mask, std::move(handler), nullptr);
  Monitors().push_back(monitor);
  return monitor;
}

NSObject *NSEventAddGlobalMonitorForEventsMatchingMask(NSEventMask mask, std::function<void(NSEvent *)> handler) {
  auto *monitor = new EventMonitor(mask, nullptr, std::move(handler));
  Monitors().push_back(monitor);
  UpdateWatcher();
  return monitor;
}

void NSEventRemoveMonitor(NSObject *monitor) {
  auto &monitors = Monitors();
  auto found = std::find(monitors.begin(), monitors.end(), monitor);
  if (found == monitors.end()) return;
  EventMonitor *removed = *found;
  monitors.erase(found);
  UpdateWatcher();
  removed->release();
}

namespace appkit {

NSEvent *RunLocalMonitors(NSEvent *event) {
  std::vector<EventMonitor *> snapshot = Monitors();
  for (EventMonitor *m : snapshot) m->retain();
  for (EventMonitor *m : snapshot) {
    if (!event) break;
    if (m->local && m->Matches(event) && std::find(Monitors().begin(), Monitors().end(), m) != Monitors().end())
      event = m->local(event);
  }
  for (EventMonitor *m : snapshot) m->release();
  return event;
}

void NoteGlobalPointer(NSPoint location, NSUInteger buttons) {
  const PointerState before = gPointer;
  gPointer = {true, location, buttons};
  if (!before.known) return;  // the first reading only sets the scene
  const bool moved = before.location.x != location.x || before.location.y != location.y;
  struct Button {
    NSUInteger bit;
    NSEventType down, up, dragged;
  };
  static const Button kButtons[] = {
      {1, NSEventTypeLeftMouseDown, NSEventTypeLeftMouseUp, NSEventTypeLeftMouseDragged},
      {2, NSEventTypeRightMouseDown, NSEventTypeRightMouseUp, NSEventTypeRightMouseDragged},
      {4, NSEventTypeOtherMouseDown, NSEventTypeOtherMouseUp, NSEventTypeOtherMouseDragged},
  };
  bool dragged = false;
  for (const Button &b : kButtons) {
    const bool was = before.buttons & b.bit, is = buttons & b.bit;
    if (moved && was && is && !dragged) {
      DeliverGlobal(b.dragged, location);
      dragged = true;
    }
    if (!was && is) DeliverGlobal(b.down, location);
    if (was && !is) DeliverGlobal(b.up, location);
  }
  if (moved && !dragged && before.buttons == 0 && buttons == 0) DeliverGlobal(NSEventTypeMouseMoved, location);
}

}  // namespace appkit
