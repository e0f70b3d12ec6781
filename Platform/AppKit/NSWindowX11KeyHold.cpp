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
// after it) and is asked back for the key window at once. Focus that goes to another program's
// window, to the root or to nothing is let go as usual: the key window then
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

#include "Private/AppKitQt.h"
#include "Private/QtX11.h"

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
    if (kind == XCB_FOCUS_IN) return focus->event != holder && IsOtherOfOurs(focus->event) && takeBack(c);
    if (focus->event != holder) return false;
    // Where the focus went: reports come after the change, so it may be back
    // already.
    xcb_get_input_focus_reply_t *now = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t to = now ? now->focus : xcb_window_t(XCB_NONE);
    free(now);
    if (to == holder) return true;
    return IsOtherOfOurs(to) && takeBack(c);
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
    if (id == XCB_NONE || id == XCB_INPUT_FOCUS_POINTER_ROOT) return false;
    for (QWindow *window : QGuiApplication::allWindows())
      if (window->handle() && xcb_window_t(window->winId()) == id) return window->type() != Qt::Popup;
    return false;
  }

  // Asks the focus back for the key window; false when the window manager
  // has insisted too often (a stale request costs two: the key window's
  // focus-out and the other window's focus-in).
  bool takeBack(xcb_connection_t *c) {
    if (takenBack_ >= kMostTakingsBack) return false;
    ++takenBack_;
    // The current time: a request made before this one, answered late, is
    // what took the focus; it must not win again.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, holder_, XCB_CURRENT_TIME);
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

bool appkit::KeyboardIsWithAnotherProgram() {
  xcb_connection_t *c = appkit::QtConnection();
  if (!c) return true;
  xcb_get_input_focus_reply_t *now = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const xcb_window_t focus = now ? now->focus : xcb_window_t(XCB_NONE);
  free(now);
  if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT) return false;
  for (QWindow *window : QGuiApplication::allWindows())
    if (window->handle() && xcb_window_t(window->winId()) == focus) return false;
  return true;
}

bool appkit::HasKeyboard(QWindow *window) {
  if (!window) return false;
  xcb_connection_t *c = appkit::QtConnection();
  // The toolkit hears of a loss of the keyboard a moment late (it waits for
  // a gain that may follow): the server knows now.
  if (!c || !window->handle()) return QGuiApplication::focusWindow() == window;
  xcb_get_input_focus_reply_t *now = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const bool has = now && now->focus == xcb_window_t(window->winId());
  free(now);
  return has;
}
