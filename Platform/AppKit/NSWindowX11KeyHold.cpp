// An unmanaged window that is key (a popover, a panel that takes typing)
// holds the keyboard while it shows, as a menu does, on X11.
//
// No window manager sees such a window, so none keeps the focus on it: a
// request to activate another window of the program, made before the
// unmanaged window took the keyboard but answered by the window manager
// after it (the toolkit asks for its main window again as a menu closes; the
// window manager's answer comes tens of milliseconds later under load), hands
// the focus back to that other window, and what the user types next goes
// there; and the toolkit, which hears its own request on the root window,
// takes the other window for focused at once, without waiting for the
// answer. While the key window is unmanaged and shown, such an echo is
// dropped, and focus that moves from it to another window of the program is
// not reported to the toolkit (which would route the keys and the key status
// after it) and is asked back for the key window at once.
//
// Reports come after the change they tell of, and the focus may have moved
// on since: each is judged by where the focus is now. Still with the program
// (a window of ours, or the frame the window manager put around one, which
// it may focus on the way to the window), it is asked back; with another
// program's window, or nowhere (the root, or a window of the window
// manager's own that no one sees), it is let go as usual, and the key window
// resigns. The toolkit's own grabs (a menu of the program opening over the
// key window) pass untouched, but for the focus a grab's end gives back to
// another window of ours after a new key window was made; and a window
// manager that insists is given in to after a few takings back.

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Private/AppKitQt.h"
#include "Private/QtX11.h"
#include "Private/X11EventConnection.h"

namespace {

class X11KeyHold : public QAbstractNativeEventFilter {
 public:
  X11KeyHold() { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~X11KeyHold() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_CLIENT_MESSAGE) return activationEcho(reinterpret_cast<const xcb_client_message_event_t *>(event));
    if (kind != XCB_FOCUS_IN && kind != XCB_FOCUS_OUT) return false;
    const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
    // A grab starting (a menu of ours over the key window) and the reports
    // for the window under the pointer are the toolkit's. A grab's end gives
    // the focus back to the window that had it when the menu opened, and is
    // reported after the menu's item acted: one that made a new unmanaged
    // window key (the title field of a new folder, whose keyboard request
    // waits for its mapping) would lose the key status to that report, and
    // the field, which closes when it loses it, went. It counts as any
    // other focus on another window of ours.
    if (focus->mode == XCB_NOTIFY_MODE_GRAB || (focus->mode == XCB_NOTIFY_MODE_UNGRAB && kind == XCB_FOCUS_OUT))
      return false;
    // A grab's end (the window manager's, at a press on the root) gives back
    // a focus that never left: the user did not come back by it.
    if (kind == XCB_FOCUS_IN && focus->mode != XCB_NOTIFY_MODE_UNGRAB && NSApp && !NSApp->isActive())
      NoteKeyboardBack();
    if (focus->detail != XCB_NOTIFY_DETAIL_NONLINEAR && focus->detail != XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL &&
        focus->detail != XCB_NOTIFY_DETAIL_VIRTUAL && focus->detail != XCB_NOTIFY_DETAIL_ANCESTOR)
      return false;
    xcb_connection_t *c = appkit::QtConnection();
    const xcb_window_t holder = Holder();
    if (!c || holder == XCB_NONE) {
      holder_ = XCB_NONE;
      return false;
    }
    if (holder != holder_) {
      holder_ = holder;
      takenBack_ = 0;
    }
    if (kind == XCB_FOCUS_IN ? focus->event == holder || !IsOtherOfOurs(focus->event) : focus->event != holder)
      return false;
    // The server's time before the focus is read: a taking back made at it
    // loses to any focus change the server makes after the reading (another
    // program's window taking the keyboard a moment later).
    const xcb_timestamp_t before = appkit::ServerTimeNow();
    const appkit::FocusNow now = appkit::ReadFocusNow(c);
    if (now.window == holder) return true;
    return now.ours && now.ours->type() != Qt::Popup && takeBack(c, before);
  }

 private:
  // The toolkit sees its own request to activate a window (sent to the root,
  // where it listens too) and takes it for done: the window would become key
  // before the window manager has even read the request. While the holder
  // holds, such an echo for another window of ours is dropped; the window
  // manager's answer, if any, comes as a focus change and is handled there.
  bool activationEcho(const xcb_client_message_event_t *message) {
    xcb_connection_t *c = appkit::QtConnection();
    if (!c || Holder() == XCB_NONE) return false;
    if (activeWindowAtom_ == XCB_NONE) {
      static const char name[] = "_NET_ACTIVE_WINDOW";
      xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
      activeWindowAtom_ = reply ? reply->atom : xcb_atom_t(XCB_NONE);
      free(reply);
    }
    return message->type == activeWindowAtom_ && message->window != Holder() && IsOtherOfOurs(message->window);
  }

  // A program deactivated at a press in another program may get the keyboard
  // back on a window the toolkit still takes for focused: the toolkit tells
  // of no activation then. Looked at once the report is read.
  static void NoteKeyboardBack() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
          xcb_connection_t *c = appkit::QtConnection();
          if (c && NSApp && !NSApp->isActive() && appkit::ReadFocusNow(c).ours) NSWindowPrivate::keyboardCameBack();
        },
        Qt::QueuedConnection);
  }

  // The native window of the key window when it is unmanaged and shown.
  static xcb_window_t Holder() {
    NSWindow *key = NSApp ? NSApp->keyWindow() : nullptr;
    if (!key || !key->isVisible()) return XCB_NONE;
    // A modal window (an alert over the popover) takes the keyboard from it.
    if (NSApp->modalWindow() || QApplication::activeModalWidget()) return XCB_NONE;
    auto *widget = static_cast<QWidget *>(key->platformWidget());
    QWindow *handle = widget ? widget->windowHandle() : nullptr;
    if (!handle || !handle->handle() || !(widget->windowFlags() & Qt::BypassWindowManagerHint)) return XCB_NONE;
    return xcb_window_t(handle->winId());
  }

  // A top-level window of this program other than a menu of the toolkit.
  static bool IsOtherOfOurs(xcb_window_t id) {
    QWindow *window = appkit::OwnWindow(id);
    return window && window->type() != Qt::Popup;
  }

  // Asks the focus back for the key window, as of the time; false when the
  // window manager has insisted too often (a stale request costs two: the key
  // window's focus-out and the other window's focus-in).
  bool takeBack(xcb_connection_t *c, xcb_timestamp_t time) {
    if (takenBack_ >= kMostTakingsBack) return false;
    ++takenBack_;
    // A request made before this one, answered late, is what took the focus:
    // its change is older than the time, and does not win again.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, holder_, time);
    xcb_flush(c);
    return true;
  }

  static constexpr int kMostTakingsBack = 8;
  xcb_window_t holder_ = XCB_NONE;
  int takenBack_ = 0;
  xcb_atom_t activeWindowAtom_ = XCB_NONE;
};

}  // namespace

void appkit::HoldKeyboardInUnmanagedKeyWindows() {
  if (!appkit::QtConnection()) return;
  static X11KeyHold *hold = new X11KeyHold;  // lives as long as the program
  (void)hold;
}

void appkit::TakeKeyboardNow(QWidget *unmanaged) {
  xcb_connection_t *c = appkit::QtConnection();
  QWindow *handle = unmanaged ? unmanaged->windowHandle() : nullptr;
  if (!c || !handle || !handle->handle() || !unmanaged->isVisible() ||
      !(unmanaged->windowFlags() & Qt::BypassWindowManagerHint))
    return;
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(handle->winId()), appkit::ServerTimeNow());
  xcb_flush(c);
}

// Read from the report of a change to a window of a connection of our own,
// so that the toolkit's events stay untouched.
uint32_t appkit::ServerTimeNow() {
  static xcb_connection_t *clock = nullptr;  // lives as long as the program
  static xcb_window_t window = XCB_NONE;
  if (!clock) {
    if (!appkit::QtConnection()) return 0;
    clock = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(clock)) return 0;
    window = xcb_generate_id(clock);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(clock, 0, window, xcb_setup_roots_iterator(xcb_get_setup(clock)).data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  }
  if (xcb_connection_has_error(clock)) return 0;
  xcb_change_property(clock, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(clock);
  while (xcb_generic_event_t *event = xcb_wait_for_event(clock)) {
    const bool change = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
    const uint32_t time = change ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
    free(event);
    if (change) return time;
  }
  return 0;
}

QWindow *appkit::OwnWindow(xcb_window_t id) {
  if (id == XCB_NONE || id == XCB_INPUT_FOCUS_POINTER_ROOT) return nullptr;
  for (QWindow *window : QGuiApplication::allWindows())
    if (window->handle() && xcb_window_t(window->winId()) == id) return window;
  return nullptr;
}

namespace {

// The window of ours whose frame (the window manager's, around it) is the
// window: the frame is an ancestor of our window, below the root.
QWindow *FramedWindow(xcb_connection_t *c, xcb_window_t frame, xcb_window_t root) {
  for (QWindow *window : QGuiApplication::allWindows()) {
    if (!window->handle() || !window->isVisible() || window->parent()) continue;
    xcb_window_t w = xcb_window_t(window->winId());
    for (int depth = 0; depth < 8 && w != XCB_NONE && w != root; ++depth) {
      xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
      w = tree ? tree->parent : xcb_window_t(XCB_NONE);
      free(tree);
      if (w == frame) return window;
    }
  }
  return nullptr;
}

// Whether nobody can look at the window: one of the window manager's own
// that it parks the focus on (the window it names as its own on the root,
// or one placed off the screen), or one gone.
bool UnseenWindow(xcb_connection_t *c, xcb_window_t window, xcb_window_t root) {
  static const xcb_atom_t check = [c] {
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t found = atom ? atom->atom : xcb_atom_t(XCB_NONE);
    free(atom);
    return found;
  }();
  xcb_get_property_reply_t *named =
      check == XCB_NONE ? nullptr
                        : xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool managers = named && xcb_get_property_value_length(named) == 4 &&
                        *static_cast<const xcb_window_t *>(xcb_get_property_value(named)) == window;
  free(named);
  if (managers) return true;
  xcb_get_geometry_reply_t *place = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  xcb_get_geometry_reply_t *screen = xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr);
  bool unseen = !place || !screen;
  if (!unseen) {
    // Where it lies on the root: its own place is in its parent's terms.
    xcb_translate_coordinates_reply_t *at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    const int x = at ? at->dst_x : place->x, y = at ? at->dst_y : place->y;
    free(at);
    unseen = x + place->width + place->border_width <= 0 || y + place->height + place->border_width <= 0 ||
             x >= screen->width || y >= screen->height;
  }
  free(place);
  free(screen);
  return unseen;
}

}  // namespace

appkit::FocusNow appkit::ReadFocusNow(xcb_connection_t *c) {
  FocusNow now;
  xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  now.window = reply ? reply->focus : xcb_window_t(XCB_NONE);
  free(reply);
  if (now.window == XCB_NONE || now.window == XCB_INPUT_FOCUS_POINTER_ROOT) return now;
  if ((now.ours = OwnWindow(now.window))) return now;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (now.window == root) return now;
  if ((now.ours = FramedWindow(c, now.window, root))) return now;
  now.anotherProgram = !UnseenWindow(c, now.window, root);
  return now;
}

namespace {

// The atom of the name on the toolkit's connection, asked of the server once.
xcb_atom_t Interned(xcb_connection_t *c, const char *name) {
  static std::map<std::string, xcb_atom_t> known;  // lives as long as the program
  if (auto it = known.find(name); it != known.end()) return it->second;
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t found = atom ? atom->atom : xcb_atom_t(XCB_NONE);
  free(atom);
  if (found != XCB_NONE) known[name] = found;
  return found;
}

// Whether the window, or the first of its ancestors that says, is of a kind
// the user types into: not a dock or a panel (a dock takes a click on its
// item, and may take the keyboard with it, though nobody types there), nor
// the desktop's background.
bool WindowForTyping(xcb_connection_t *c, xcb_window_t window, xcb_window_t root) {
  const xcb_atom_t typeAtom = Interned(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t dock = Interned(c, "_NET_WM_WINDOW_TYPE_DOCK"), desk = Interned(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
  for (int depth = 0; depth < 8 && window != XCB_NONE && window != root; ++depth) {
    xcb_get_property_reply_t *type =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, typeAtom, XCB_ATOM_ATOM, 0, 1), nullptr);
    if (type && xcb_get_property_value_length(type) >= 4) {
      const xcb_atom_t kind = *static_cast<const xcb_atom_t *>(xcb_get_property_value(type));
      free(type);
      return kind != dock && kind != desk;
    }
    free(type);
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    window = tree ? tree->parent : xcb_window_t(XCB_NONE);
    free(tree);
  }
  return true;
}

// Whether the keyboard is in a window of ours the user types into: by the
// same rule as another program's (the dock's window takes a click on its
// item, and the keyboard with it, though nobody types there).
bool OursForTyping(xcb_connection_t *c, const appkit::FocusNow &now, xcb_window_t root) {
  return now.ours && WindowForTyping(c, xcb_window_t(now.ours->winId()), root);
}

bool Viewable(xcb_connection_t *c, xcb_window_t window) {
  xcb_get_window_attributes_reply_t *attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  free(attributes);
  return viewable;
}

}  // namespace

uint32_t appkit::KeyboardHolderBeforePopover() {
  xcb_connection_t *c = appkit::QtConnection();
  if (!c) return XCB_NONE;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const FocusNow now = ReadFocusNow(c);
  // A window of ours the user types into (a popover shown from another, or
  // one still shown while the keyboard is on our dock) gets it back through
  // the order in which the program's windows were key.
  if (OursForTyping(c, now, root) || (now.ours && NSWindowPrivate::keyboardReturn(nullptr))) return XCB_NONE;
  if (now.anotherProgram && WindowForTyping(c, now.window, root)) return now.window;
  // A click on a dock's item (another program's dock, or ours) may have
  // taken the keyboard from the window the user worked in: the window
  // manager's topmost window of another program that takes typing.
  xcb_get_property_reply_t *list = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, Interned(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
  xcb_window_t found = XCB_NONE;
  if (list) {
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(list));
    for (int i = xcb_get_property_value_length(list) / 4 - 1; i >= 0 && found == XCB_NONE; --i)
      // The list names client windows, never frames: one of ours is known by its id.
      if (!OwnWindow(windows[i]) && Viewable(c, windows[i]) && WindowForTyping(c, windows[i], root))
        found = windows[i];
  }
  free(list);
  return found;
}

void appkit::ReturnKeyboardAfterPopover(uint32_t holder, QWidget *popover) {
  xcb_connection_t *c = appkit::QtConnection();
  if (!c || holder == XCB_NONE || !Viewable(c, holder)) return;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // Only a keyboard left where nobody types: in the popover, nowhere, or on
  // a dock. Another program's window that took it (a press there, a window
  // brought up for the user) and the program's other windows keep it.
  const FocusNow now = ReadFocusNow(c);
  QWindow *own = popover ? popover->windowHandle() : nullptr;
  const bool left = now.window == XCB_NONE || now.window == XCB_INPUT_FOCUS_POINTER_ROOT || now.window == root ||
                    (now.ours && (now.ours == own || !OursForTyping(c, now, root))) ||
                    (now.anotherProgram && !WindowForTyping(c, now.window, root)) || (!now.ours && !now.anotherProgram);
  if (!left || now.window == holder) return;
  const uint32_t time = ServerTimeNow();
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = holder;
  message.type = Interned(c, "_NET_ACTIVE_WINDOW");
  message.data.data32[0] = 2;  // asked for by the user's tools, as a pager does
  message.data.data32[1] = time;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&message));
  // Without a window manager nobody answers that: the server is told.
  xcb_get_property_reply_t *check = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, Interned(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool managed = check && xcb_get_property_value_length(check) == 4;
  free(check);
  if (!managed) xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, holder, time);
  xcb_flush(c);
}

bool appkit::KeyboardIsWithAnotherProgram() {
  xcb_connection_t *c = appkit::QtConnection();
  return !c || ReadFocusNow(c).anotherProgram;
}

bool appkit::MappedButUnreported(QWindow *window) {
  xcb_connection_t *c = appkit::QtConnection();
  if (!c || !window || !window->handle() || window->isExposed()) return false;
  // Asked on the toolkit's connection, after its request to map the window.
  return Viewable(c, xcb_window_t(window->winId()));
}

bool appkit::HasKeyboard(QWindow *window) {
  if (!window) return false;
  xcb_connection_t *c = appkit::QtConnection();
  // The toolkit hears of a loss of the keyboard a moment late (it waits for
  // a gain that may follow): the server knows now.
  if (!c || !window->handle()) return QGuiApplication::focusWindow() == window;
  return ReadFocusNow(c).window == xcb_window_t(window->winId());
}

// ---- Where the keyboard goes ----

namespace {

// Reads the root window on a connection of its own while someone watches:
// the server reports there a focus that comes from nowhere (or the root) to
// a window, and the window manager names there the window it made active.
// A focus passing from one window of another program to the next shows in
// the second only.
class KeyboardMoves {
 public:
  static KeyboardMoves &Shared() {
    static auto *shared = new KeyboardMoves;  // lives as long as the program
    return *shared;
  }

  int Add(std::function<void()> moved) {
    if (!x_.IsOpen() && !Open()) return 0;
    watchers_[++last_] = std::move(moved);
    return last_;
  }

  void Remove(int id) {
    if (watchers_.erase(id) == 0 || !watchers_.empty() || !QCoreApplication::instance()) return;
    // Nothing wakes the program while no one watches. The connection may be
    // read right now (a watcher went from its own call): closed after that.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { if (watchers_.empty()) x_.Close(); }, Qt::QueuedConnection);
  }

 private:
  bool Open() {
    if (!x_.Open([this] { Drain(); })) return false;
    xcb_connection_t *c = x_.connection();
    static const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    active_ = atom ? atom->atom : xcb_atom_t(XCB_NONE);
    free(atom);
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, x_.root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    return true;
  }

  void Drain() {
    bool moved = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(x_.connection())) {
      const uint8_t kind = event->response_type & 0x7f;
      moved = moved || kind == XCB_FOCUS_IN || kind == XCB_FOCUS_OUT ||
              (kind == XCB_PROPERTY_NOTIFY && reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == active_);
      free(event);
    }
    if (!moved) return;
    // A watcher may stop watching, or others, from its call.
    std::vector<int> ids;
    for (const auto &[id, watcher] : watchers_) ids.push_back(id);
    for (int id : ids) {
      auto found = watchers_.find(id);
      if (found == watchers_.end()) continue;
      const std::function<void()> moved = found->second;
      moved();
    }
  }

  appkit::X11EventConnection x_;
  std::map<int, std::function<void()>> watchers_;
  int last_ = 0;
  xcb_atom_t active_ = XCB_NONE;
};

}  // namespace

std::shared_ptr<void> appkit::WatchKeyboardMoves(std::function<void()> moved) {
  // Kept by the caller: its end ends the watch.
  struct Watch {
    int id;
    ~Watch() { KeyboardMoves::Shared().Remove(id); }
  };
  if (!appkit::QtConnection()) return nullptr;
  const int id = KeyboardMoves::Shared().Add(std::move(moved));
  if (id == 0) return nullptr;
  return std::shared_ptr<Watch>(new Watch{id});
}
