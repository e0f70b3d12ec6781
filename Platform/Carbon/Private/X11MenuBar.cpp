/*
 * Follows the active window through properties on a connection of its own and sends a Carbon event
 * when that window enters or leaves full screen. Property changes wake Read, which calls Follow
 * when another window became active and Report when the state of the watched one changed. Report
 * compares the result with the last state sent, so that Send runs on a change alone. Start and
 * UseDisplay create and destroy the single watcher.
 */
#include "X11MenuBar.h"

#include <Carbon/CarbonEvents.h>

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace carbon {

namespace {

// Without a usable display the object exists with a null c_ and no notifier, and stays idle. Start
// then finds it present and does not try again until UseDisplay removes it.
class Watch {
 public:
  explicit Watch(const char *displayName) {
    if (!displayName && !std::getenv("DISPLAY")) return;
    int screen = 0;
    c_ = xcb_connect(displayName, &screen);
    if (xcb_connection_has_error(c_)) {
      xcb_disconnect(c_);
      c_ = nullptr;
      return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    active_ = Atom("_NET_ACTIVE_WINDOW");
    state_ = Atom("_NET_WM_STATE");
    fullScreen_ = Atom("_NET_WM_STATE_FULLSCREEN");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selected before Follow reads the property: a change between the two steps then arrives as an
    // event instead of being missed.
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Read(); });
    Follow();
  }
  ~Watch() {
    // The notifier must stop watching the descriptor before the connection closes it.
    notifier_.reset();
    if (c_) xcb_disconnect(c_);
  }

 private:
  // The 0 asks the server to create a name it does not know yet, so the atom still matches when a
  // window manager starts later. Waits for the reply.
  xcb_atom_t Atom(const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return atom;
  }

  // Watches the window that is active now and reports its state.
  void Follow() {
    xcb_window_t active = XCB_NONE;
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, active_, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // A property that is absent or has another format leaves active at XCB_NONE, which means that
    // no window is watched.
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
      active = *static_cast<const xcb_window_t *>(xcb_get_property_value(r));
    free(r);
    if (active != watched_) {
      const uint32_t none = 0, changes = XCB_EVENT_MASK_PROPERTY_CHANGE;
      // Event masks are kept per client, so clearing ours does not disturb what others selected on
      // that window.
      if (watched_ != XCB_NONE) xcb_change_window_attributes(c_, watched_, XCB_CW_EVENT_MASK, &none);
      watched_ = active;
      if (watched_ != XCB_NONE) xcb_change_window_attributes(c_, watched_, XCB_CW_EVENT_MASK, &changes);
    }
    Report();
  }

  void Report() {
    bool full = false;
    if (watched_ != XCB_NONE) {
      xcb_get_property_reply_t *r =
          xcb_get_property_reply(c_, xcb_get_property(c_, 0, watched_, state_, XCB_ATOM_ATOM, 0, 64), nullptr);
      if (r && r->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
        // The length is in bytes: 12 bytes hold 3 atoms.
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) full = full || atoms[i] == fullScreen_;
      }
      free(r);
    }
    // With no active window no reply was awaited above, and the changed event masks might still
    // sit in the output buffer.
    xcb_flush(c_);
    // As hidden_ starts false, a start without a full-screen window sends nothing.
    if (full == hidden_) return;
    hidden_ = full;
    Send(full ? 2001 : 2000);
  }

  // The bounds are x, y, width and height as doubles. A 1920 by 1080 root gives 0, 0, 1920, 1080;
  // a shown event carries four zeros. Report must have set hidden_ before the call.
  void Send(UInt32 kind) {
    double bounds[4] = {0, 0, 0, 0};
    if (hidden_) {
      // Window managers mark a window full screen before they resize it, so
      // its own geometry may still be the old one here: report the screen
      // that a full-screen window covers.
      xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr);
      if (g) {
        bounds[2] = g->width;
        bounds[3] = g->height;
      }
      free(g);
    }
    EventRef event = nullptr;
    if (CreateEvent(nullptr, FOUR_CHAR_CODE("menu"), kind, 0, 0, &event) != noErr) return;
    SetEventParameter(event, kEventParamBounds, typeHIRect, sizeof bounds, bounds);
    SendEventToEventTarget(event, GetApplicationEventTarget());
    ReleaseEvent(event);
  }

  // Drains the queue first and acts once, however many changes it held. Follow ends in Report, so
  // a state change seen in the same batch needs no second call.
  void Read() {
    bool follow = false, report = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        auto *p = reinterpret_cast<xcb_property_notify_event_t *>(event);
        follow = follow || (p->window == root_ && p->atom == active_);
        report = report || (p->window == watched_ && p->atom == state_);
      }
      free(event);
    }
    if (follow) {
      Follow();
    } else if (report) {
      Report();
    }
  }

  xcb_connection_t *c_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_window_t watched_ = XCB_NONE;
  xcb_atom_t active_ = XCB_ATOM_NONE, state_ = XCB_ATOM_NONE, fullScreen_ = XCB_ATOM_NONE;
  bool hidden_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
};

std::unique_ptr<Watch> gWatch;
std::string gDisplayName;
bool gDisplayNameSet = false;

}  // namespace

void X11MenuBar::Start() {
  if (!gWatch) gWatch = std::make_unique<Watch>(gDisplayNameSet ? gDisplayName.c_str() : nullptr);
}

void X11MenuBar::UseDisplay(const char *displayName) {
  gWatch.reset();
  gDisplayNameSet = displayName != nullptr;
  gDisplayName = displayName ? displayName : "";
}

}  // namespace carbon
