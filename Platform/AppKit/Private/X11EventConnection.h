// Internal to the AppKit library: a connection of our own to the X server of
// $DISPLAY whose events wake the event loop (no polling), for the watchers
// that read the root window: the global pointer and the window list.
#pragma once

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

namespace appkit {

class X11EventConnection {
public:
  X11EventConnection() = default;
  X11EventConnection(const X11EventConnection &) = delete;
  X11EventConnection &operator=(const X11EventConnection &) = delete;
  ~X11EventConnection() { Close(); }

  // Connects and calls readable whenever the server has sent something;
  // false without a display or when the server does not answer.
  bool Open(std::function<void()> readable) {
    Close();
    const char *display = getenv("DISPLAY");
    if (!display || !*display) return false;
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; !xcb_connection_has_error(c_) && i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (xcb_connection_has_error(c_) || !it.rem) {
      Close();
      return false;
    }
    root_ = it.data->root;
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this, readable] {
      readable();
      // A server that went away would keep the socket readable for ever.
      if (!IsOpen()) notifier_->setEnabled(false);
    });
    return true;
  }

  void Close() {
    delete notifier_;
    notifier_ = nullptr;
    if (c_) xcb_disconnect(c_);
    c_ = nullptr;
  }

  bool IsOpen() const { return c_ && !xcb_connection_has_error(c_); }
  xcb_connection_t *connection() const { return c_; }
  xcb_window_t root() const { return root_; }

private:
  xcb_connection_t *c_ = nullptr;
  xcb_window_t root_ = 0;
  QSocketNotifier *notifier_ = nullptr;
};

}  // namespace appkit
