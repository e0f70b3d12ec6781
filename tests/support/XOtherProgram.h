#pragma once

// Another program's windows on a private X server, for the tests of what a
// program does when the keyboard goes elsewhere (a file manager behind it,
// the properties window or the folder window the program asks it to open):
// plain top-level windows that the window manager frames and gives the
// keyboard, each noting the keys it gets. A window may close itself on
// Escape, as a properties dialog does. Events are read on a thread of its
// own, on a connection of its own.

#include <xcb/xcb.h>

#include <QRect>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"

namespace testsupport {

class XOtherProgram {
 public:
  explicit XOtherProgram(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    protocols_ = Atom("WM_PROTOCOLS");
    deleteWindow_ = Atom("WM_DELETE_WINDOW");
    reader_ = std::thread([this] { Read(); });
  }
  ~XOtherProgram() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    xcb_disconnect(c_);
  }
  XOtherProgram(const XOtherProgram &) = delete;
  XOtherProgram &operator=(const XOtherProgram &) = delete;

  // Opens a window of the title at the rectangle (root coordinates) and asks
  // the window manager to give it the keyboard, as a program does with the
  // window it opens at the user's request. Escape closes it when asked.
  // A window type ("_NET_WM_WINDOW_TYPE_DOCK") makes it another kind of window.
  xcb_window_t Open(const std::string &title, QRect rect, bool closesOnEscape = false, const char *type = nullptr) {
    const xcb_window_t window = xcb_generate_id(c_);
    const uint32_t values[] = {0xd0d0d0, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                             XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, int16_t(rect.x()), int16_t(rect.y()),
                      uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(title.size()), title.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                        uint32_t(title.size()), title.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, protocols_, XCB_ATOM_ATOM, 32, 1, &deleteWindow_);
    if (type) {
      const xcb_atom_t kind = Atom(type);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &kind);
    }
    // It takes the keyboard when given it (WM_HINTS: input).
    const uint32_t hints[9] = {1, 1};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    // Where the test put it, not where the window manager would.
    const uint32_t sizeHints[18] = {1 | 4 | 8, 0, 0, uint32_t(rect.width()), uint32_t(rect.height())};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        sizeHints);
    {
      std::lock_guard guard(lock_);
      windows_[window] = Window{closesOnEscape, true, {}};
    }
    xcb_map_window(c_, window);
    xcb_flush(c_);
    // Asked before the manager has taken the window on, the request would
    // be for a window it does not know (a busy machine): once it set the
    // window's state.
    WaitUntil([&] { return HasProperty(window, Atom("WM_STATE")); }, 10000);
    Activate(window);
    return window;
  }

  // Asks the window manager to give the window the keyboard (as a pager
  // does: the manager obeys without weighing time stamps).
  void Activate(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c_);
  }

  void Close(xcb_window_t window) {
    {
      std::lock_guard guard(lock_);
      auto it = windows_.find(window);
      if (it == windows_.end() || !it->second.open) return;
      it->second.open = false;
    }
    xcb_destroy_window(c_, window);
    xcb_flush(c_);
  }

  bool IsOpen(xcb_window_t window) const {
    std::lock_guard guard(lock_);
    auto it = windows_.find(window);
    return it != windows_.end() && it->second.open;
  }
  // Whether the server's keyboard focus is the window now.
  bool HasKeyboard(xcb_window_t window) {
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const bool has = focus && focus->focus == window;
    free(focus);
    return has;
  }
  // The key codes the window got, in order.
  std::vector<uint8_t> Keys(xcb_window_t window) const {
    std::lock_guard guard(lock_);
    auto it = windows_.find(window);
    return it == windows_.end() ? std::vector<uint8_t>() : it->second.keys;
  }
  // The key codes any of its windows got, in order.
  std::vector<uint8_t> AllKeys() const {
    std::lock_guard guard(lock_);
    return allKeys_;
  }

  static constexpr uint8_t kEscape = 9;

 private:
  struct Window {
    bool closesOnEscape = false;
    bool open = false;
    std::vector<uint8_t> keys;
  };

  bool HasProperty(xcb_window_t window, xcb_atom_t property) {
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, XCB_ATOM_ANY, 0, 1), nullptr);
    const bool has = reply && reply->type != XCB_ATOM_NONE;
    free(reply);
    return has;
  }

  xcb_atom_t Atom(const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
  }

  void Read() {
    while (!stop_ && !xcb_connection_has_error(c_)) {
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&fd, 1, 50);
      while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
        Handle(event);
        free(event);
      }
    }
  }

  void Handle(const xcb_generic_event_t *event) {
    const uint8_t kind = event->response_type & 0x7f;
    xcb_window_t closing = XCB_NONE;
    if (kind == XCB_KEY_PRESS) {
      const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
      std::lock_guard guard(lock_);
      auto it = windows_.find(key->event);
      if (it == windows_.end()) return;
      it->second.keys.push_back(key->detail);
      allKeys_.push_back(key->detail);
      if (key->detail == kEscape && it->second.closesOnEscape) closing = key->event;
    } else if (kind == XCB_CLIENT_MESSAGE) {
      const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
      if (message->type == protocols_ && message->data.data32[0] == deleteWindow_) closing = message->window;
    }
    if (closing != XCB_NONE) Close(closing);
  }

  xcb_connection_t *c_;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t protocols_ = XCB_ATOM_NONE, deleteWindow_ = XCB_ATOM_NONE;
  mutable std::mutex lock_;
  std::map<xcb_window_t, Window> windows_;
  std::vector<uint8_t> allKeys_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace testsupport
