#include <AppKit/NSEventMonitor.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Private/AppKitQt.h>
#include <AppKit/Private/QtX11.h>
#include <AppKit/Private/X11EventConnection.h>
#include <CoreFoundation/CFClock.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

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

// Whether a click at the point (Qt's screen coordinates) reaches the
// top-level widget: an overlay takes it only inside its input shape, and
// lets the rest through to the windows below, other applications' too.
bool TakesClickAt(QWidget *topLevel, const QPoint &position) {
  NSArray *windows = NSApp ? NSApp->windows() : nullptr;
  for (NSObject *object : windows ? *windows : *NSArray::array()) {
    auto *window = static_cast<NSWindow *>(object);
    if (window->platformWidget() != topLevel || !window->isOverlay()) continue;
    const NSPoint screen = appkit::ScreenPointFromQtPoint(position);
    const NSPoint base = NSMakePoint(screen.x - window->frame().origin.x, screen.y - window->frame().origin.y);
    for (const NSRect &rect : window->inputShape())
      if (NSPointInRect(base, rect)) return true;
    return false;
  }
  return true;
}

// Watches the pointer while a global monitor exists. X11 tells other
// applications' input only to them, but XInput 2 reports raw button events
// of every device to whoever selects them on the root window: each one wakes
// us, and we read the pointer then. Motion is selected only while the left
// button is held (a drag), so nothing wakes us while the pointer merely moves
// or rests.
class PointerWatcher : public QAbstractNativeEventFilter {
public:
  PointerWatcher() { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~PointerWatcher() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  // The server's time of the last button event in a window of ours, as the
  // toolkit reads it. One outside the window it was given to came through a
  // grab of ours (a menu open): the press was elsewhere.
  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_BUTTON_PRESS && kind != XCB_BUTTON_RELEASE) return false;
    const auto *button = reinterpret_cast<const xcb_button_press_event_t *>(event);
    const QWindow *window = appkit::OwnWindow(button->event);
    const qreal ratio = window ? window->devicePixelRatio() : 1;
    if (window && button->event_x >= 0 && button->event_y >= 0 && button->event_x < window->width() * ratio &&
        button->event_y < window->height() * ratio)
      ownButtonTime_ = button->time;
    return false;
  }

  bool Start() {
    if (!x_.Open([this] { Drain(); })) return false;
    c_ = x_.connection();
    root_ = x_.root();
    const xcb_query_extension_reply_t *xi = xcb_get_extension_data(c_, &xcb_input_id);
    if (!xi || !xi->present) return false;
    xiOpcode_ = xi->major_opcode;
    // Version 2.1 or later: raw events then reach us during another
    // client's grab too. Under 2.0 they go to the grabbing client alone, so
    // the release of a click in one of our own windows (which Qt grabs the
    // pointer for) never arrived, the button stayed down here, and the next
    // click elsewhere was no press at all.
    xcb_input_xi_query_version_reply_t *version =
        xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 2), nullptr);
    const bool ok = version && version->major_version >= 2;
    free(version);
    if (!ok) return false;
    Read();  // sets the scene, and says whether a drag is under way
    Select();
    Drain();
    return true;
  }

private:
  void Select() {
    const bool motion = (buttons_ & 1) != 0;
    struct {
      xcb_input_event_mask_t head;
      uint32_t bits;
    } mask = {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
              XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
                  (motion ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION) : 0u)};
    if (motion == motionSelected_ && selected_) return;
    xcb_input_xi_select_events(c_, root_, 1, &mask.head);
    xcb_flush(c_);
    selected_ = true;
    motionSelected_ = motion;
  }

  // The pointer's place on the root window; false when it cannot be read.
  bool Position(QPoint &position, uint16_t *mask = nullptr) {
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    if (!reply) return false;
    position = QPoint(reply->root_x, reply->root_y);
    if (mask) *mask = reply->mask;
    free(reply);
    return true;
  }

  // Reads the buttons as the server holds them (at the start).
  void Read() {
    QPoint position;
    uint16_t mask = 0;
    if (!Position(position, &mask)) return;
    buttons_ = 0;
    if (mask & XCB_BUTTON_MASK_1) buttons_ |= 1;
    if (mask & XCB_BUTTON_MASK_3) buttons_ |= 2;
    if (mask & XCB_BUTTON_MASK_2) buttons_ |= 4;
    Report(position);
  }

  void Report(const QPoint &position, uint32_t serverTime = 0) {
    // Over one of our own windows, the event goes to this application: it
    // only sets the scene, so that a click elsewhere right after is still
    // told (no event comes while the pointer merely moves out). The place is
    // read when the event is served, and the window may have gone from
    // there since (a panel the window manager placed a moment after the
    // press, while the file chooser the press opened runs): a button event
    // the toolkit already had for a window of ours, at the same time, is
    // the application's too.
    const bool ours = serverTime != 0 && serverTime == ownButtonTime_;
    if (QWidget *widget = QApplication::widgetAt(position);
        ours || (widget && widget->window()->isVisible() && TakesClickAt(widget->window(), position))) {
      gPointer = {true, appkit::ScreenPointFromQtPoint(position), buttons_};
      return;
    }
    appkit::NoteGlobalPointer(appkit::ScreenPointFromQtPoint(position), buttons_, serverTime);
  }

  // Each raw event in order: a press or release changes the buttons (a quick
  // click arrives as both at once), motion only the place.
  void Drain() {
    NSAutoreleasePool pool;
    bool havePosition = false;
    QPoint position;
    while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
      const auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
      if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == xiOpcode_) {
        const auto *raw = reinterpret_cast<xcb_input_raw_button_press_event_t *>(event);
        NSUInteger bit = 0;
        if (raw->detail == 1) bit = 1;
        else if (raw->detail == 3) bit = 2;
        else if (raw->detail == 2) bit = 4;
        const bool press = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
        const bool release = generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE;
        // Motion counts only during a drag; what arrives after the release,
        // before the selection changed, is dropped.
        const bool motion = generic->event_type == XCB_INPUT_RAW_MOTION && (buttons_ & 1);
        if (motion || bit) {
          if (!havePosition) havePosition = Position(position);
          if (press) buttons_ |= bit;
          if (release) buttons_ &= ~bit;
          if (havePosition) Report(position, raw->time);
        }
      }
      free(event);
    }
    Select();
  }

  appkit::X11EventConnection x_;
  xcb_connection_t *c_ = nullptr;
  xcb_window_t root_ = 0;
  uint8_t xiOpcode_ = 0;
  NSUInteger buttons_ = 0;
  uint32_t ownButtonTime_ = 0;
  bool selected_ = false;
  bool motionSelected_ = false;
};

PointerWatcher *gWatcher = nullptr;

void UpdateWatcher() {
  const bool wanted = HasGlobalMonitors();
  if (wanted && !gWatcher && QCoreApplication::instance()) {
    gWatcher = new PointerWatcher;
    if (!gWatcher->Start()) {
      // Without X11 or XInput 2 no global events arrive; keep the empty
      // watcher so that the start is not tried again for every monitor.
    }
  } else if (!wanted && gWatcher) {
    // The last monitor may go from inside a global handler, while the
    // watcher's own socket callback runs: it is deleted after that.
    PointerWatcher *watcher = gWatcher;
    gWatcher = nullptr;
    gPointer = {};
    QMetaObject::invokeMethod(QCoreApplication::instance(), [watcher] { delete watcher; }, Qt::QueuedConnection);
  }
}

void DeliverGlobal(NSEventType type, NSPoint location, uint32_t serverTime) {
  NSEvent *event = NSEvent::mouseEventWithType(type, location, NSEvent::modifierFlagsNow(), CFClockGetMonotonicTime(),
                                               0, nullptr, 0, 1, 0);
  event->setServerTime(serverTime);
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

void NoteGlobalPointer(NSPoint location, NSUInteger buttons, uint32_t serverTime) {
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
      DeliverGlobal(b.dragged, location, serverTime);
      dragged = true;
    }
    if (!was && is) DeliverGlobal(b.down, location, serverTime);
    if (was && !is) DeliverGlobal(b.up, location, serverTime);
  }
  if (moved && !dragged && before.buttons == 0 && buttons == 0) DeliverGlobal(NSEventTypeMouseMoved, location, serverTime);
}

}  // namespace appkit
