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
#include <deque>
#include <iterator>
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

// Whether a press at the point (Qt's screen coordinates) lands in a window
// of ours that takes it there.
bool OwnWindowTakesClickAt(const QPoint &position) {
  QWidget *widget = QApplication::widgetAt(position);
  return widget && widget->window()->isVisible() && TakesClickAt(widget->window(), position);
}

// Watches the pointer while a global monitor exists. X11 tells other
// applications' input only to them, but XInput 2 reports raw button events
// of every device to whoever selects them on the root window: each one wakes
// us, and we read the pointer then. Motion is selected only while the left
// button is held (a drag), so nothing wakes us while the pointer merely moves
// or rests.
//
// A raw button event says nothing of where it happened, and the pointer may
// be far from there when we read it (a program held up for a moment while
// the user drags out of its window). Whose it was is the toolkit's to say: a
// button event of ours reached one of our windows at the same server time.
// The raw event waits until the toolkit has read everything the server sent
// it up to then: we send a mark to a window of the toolkit's connection, and
// what the server sent there before the mark was the toolkit's by the time
// the mark comes back.
class PointerWatcher : public QAbstractNativeEventFilter {
public:
  PointerWatcher() { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~PointerWatcher() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_t *qt = appkit::QtConnection(); qt && mark_ != XCB_NONE) {
      xcb_destroy_window(qt, mark_);
      xcb_flush(qt);
    }
  }

  // What the toolkit reads: its button events in our windows, and our marks.
  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_CLIENT_MESSAGE) {
      const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
      if (mark_ == XCB_NONE || client->window != mark_ || client->type != markAtom_) return false;
      marksBack_ = client->data.data32[0];
      QMetaObject::invokeMethod(&guard_, [this] { Deliver(); }, Qt::QueuedConnection);
      return true;
    }
    if (kind == XCB_BUTTON_PRESS || kind == XCB_BUTTON_RELEASE) {
      const auto *button = reinterpret_cast<const xcb_button_press_event_t *>(event);
      NoteToolkitButton(button->event, button->event_x, button->event_y, QPoint(button->root_x, button->root_y),
                        button->time);
    } else if (kind == XCB_GE_GENERIC && xiOpcode_ != 0) {
      // The toolkit reads the pointer through XInput 2 where the server has it.
      const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
      if (generic->extension != xiOpcode_ ||
          (generic->event_type != XCB_INPUT_BUTTON_PRESS && generic->event_type != XCB_INPUT_BUTTON_RELEASE))
        return false;
      const auto *button = reinterpret_cast<const xcb_input_button_press_event_t *>(event);
      NoteToolkitButton(button->event, button->event_x >> 16, button->event_y >> 16,
                        QPoint(button->root_x >> 16, button->root_y >> 16), button->time);
    }
    return false;
  }

  // Its monitors are gone, and it waits to be deleted. What it has not told
  // yet happened before any monitor that comes later (a popover shown on
  // the press that closed the last one): such a monitor hears none of it,
  // from a watcher of its own.
  void Retire() {
    retired_ = true;
    waiting_.clear();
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
    CreateMark();
    Read();  // sets the scene, and says whether a drag is under way
    Select();
    Drain();
    return true;
  }

private:
  // A raw event read, in the order the server sent it, with the pointer's
  // place when it was read.
  struct RawEvent {
    QPoint position;
    NSUInteger buttons;
    uint32_t time;
    bool button;    // a press or release, else motion
    uint32_t mark;  // the mark after which the toolkit has had it
  };

  // The window the marks go to: one the toolkit's connection made, so that
  // the server sends what is sent there to the toolkit. Without it (no
  // toolkit on X11) a button event is told at once.
  void CreateMark() {
    xcb_connection_t *qt = appkit::QtConnection();
    if (!qt) return;
    const xcb_window_t window = xcb_generate_id(qt);
    xcb_create_window(qt, 0, window, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    // Made before the first mark is sent to it, on our own connection.
    free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
    static const char kName[] = "_APPKIT_POINTER_MARK";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof kName - 1, kName), nullptr);
    if (atom) {
      mark_ = window;
      markAtom_ = atom->atom;
    } else {
      xcb_destroy_window(qt, window);
    }
    free(atom);
  }

  // A button event the toolkit read: ours when it came in the window it
  // was given to, or, through a grab of ours (a menu open), at a place
  // where a window of ours takes it.
  void NoteToolkitButton(xcb_window_t id, int x, int y, const QPoint &root, uint32_t time) {
    const QWindow *window = appkit::OwnWindow(id);
    if (!window) return;
    const qreal ratio = window->devicePixelRatio();
    const bool inside = x >= 0 && y >= 0 && x < window->width() * ratio && y < window->height() * ratio;
    if (!inside && !OwnWindowTakesClickAt(root)) return;
    ownButtonTimes_[ownButtonNext_] = time;
    ownButtonNext_ = (ownButtonNext_ + 1) % std::size(ownButtonTimes_);
  }

  bool OwnButtonAt(uint32_t time) const {
    const auto *end = std::end(ownButtonTimes_);
    return time != 0 && std::find(std::begin(ownButtonTimes_), end, time) != end;
  }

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
    Report(RawEvent{position, buttons_, 0, false, 0});
  }

  void Report(const RawEvent &raw) {
    // In one of our own windows, the event goes to this application: it
    // only sets the scene, so that a click elsewhere right after is still
    // told (no event comes while the pointer merely moves out). A press
    // the toolkit had is ours wherever the pointer went since; one over
    // our window still is, as a press a window manager holds before it
    // lets our window have it.
    const bool ours = (raw.button && OwnButtonAt(raw.time)) || OwnWindowTakesClickAt(raw.position);
    if (ours) {
      gPointer = {true, appkit::ScreenPointFromQtPoint(raw.position), raw.buttons};
      return;
    }
    appkit::NoteGlobalPointer(appkit::ScreenPointFromQtPoint(raw.position), raw.buttons, raw.time);
  }

  // Tells the raw events in order, each once the toolkit has had what the
  // server sent it up to then.
  void Deliver() {
    NSAutoreleasePool pool;
    while (!retired_ && !waiting_.empty() && int32_t(waiting_.front().mark - marksBack_) <= 0) {
      const RawEvent raw = waiting_.front();
      waiting_.pop_front();
      Report(raw);
    }
  }

  // Each raw event in order: a press or release changes the buttons (a quick
  // click arrives as both at once), motion only the place.
  void Drain() {
    if (retired_) {
      while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) free(event);
      return;
    }
    bool havePosition = false;
    bool buttonRead = false;
    QPoint position;
    std::vector<RawEvent> read;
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
          const bool button = (press || release) && bit;
          buttonRead = buttonRead || button;
          if (havePosition) read.push_back(RawEvent{position, buttons_, raw->time, button, 0});
        }
      }
      free(event);
    }
    // Motion alone needs no word from the toolkit, but waits behind what does.
    if (buttonRead && mark_ != XCB_NONE) {
      ++marksSent_;
      xcb_client_message_event_t message{};
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = mark_;
      message.type = markAtom_;
      message.data.data32[0] = marksSent_;
      xcb_send_event(c_, 0, mark_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
      xcb_flush(c_);
    }
    for (RawEvent &raw : read) {
      raw.mark = marksSent_;
      waiting_.push_back(raw);
    }
    Select();
    Deliver();
  }

  appkit::X11EventConnection x_;
  xcb_connection_t *c_ = nullptr;
  xcb_window_t root_ = 0;
  uint8_t xiOpcode_ = 0;
  NSUInteger buttons_ = 0;
  bool selected_ = false;
  bool motionSelected_ = false;
  // The server times of the toolkit's last button events in our windows.
  uint32_t ownButtonTimes_[16] = {};
  size_t ownButtonNext_ = 0;
  xcb_window_t mark_ = XCB_NONE;
  xcb_atom_t markAtom_ = XCB_NONE;
  uint32_t marksSent_ = 0, marksBack_ = 0;
  std::deque<RawEvent> waiting_;
  QObject guard_;  // ends the deliveries queued for a watcher that is gone
  bool retired_ = false;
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
    watcher->Retire();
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
