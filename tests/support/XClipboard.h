#pragma once

// The X clipboard as another program sees it, for end-to-end tests: read
// what its owner offers under a target (a MIME type), or own it from a
// thread of the test's own and offer bytes under targets, as a file manager
// that copied or cut files does.

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "XServer.h"

namespace testsupport {

inline xcb_atom_t ClipboardAtom(xcb_connection_t *c, const std::string &name) {
  xcb_intern_atom_reply_t *reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, false, uint16_t(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// Hands the connection's events to the handler until it answers true, the
// stop flag is set or the time has passed; answers whether the handler did.
inline bool ServeClipboardEvents(xcb_connection_t *c, const std::function<bool(xcb_generic_event_t *)> &handle,
                                 const std::atomic<bool> &stop, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stop && std::chrono::steady_clock::now() < end) {
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
      const bool done = handle(event);
      free(event);
      if (done) return true;
    }
    if (xcb_connection_has_error(c)) return false;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&p, 1, 50);
  }
  return false;
}

// The bytes the clipboard's owner on the display offers under the target;
// none when there is no owner, the owner refuses the target or does not
// answer within five seconds.
inline std::optional<std::string> ReadClipboard(const std::string &display, const std::string &target) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return std::nullopt;
  }
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t property = ClipboardAtom(c, "TEST_CLIPBOARD_READ");
  xcb_convert_selection(c, window, ClipboardAtom(c, "CLIPBOARD"), ClipboardAtom(c, target), property,
                        XCB_CURRENT_TIME);
  xcb_flush(c);
  std::optional<std::string> bytes;
  const std::atomic<bool> never{false};
  ServeClipboardEvents(
      c,
      [&](xcb_generic_event_t *event) {
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
        if (reinterpret_cast<xcb_selection_notify_event_t *>(event)->property == XCB_ATOM_NONE) return true;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, true, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
        if (reply)
          bytes = std::string(static_cast<const char *>(xcb_get_property_value(reply)),
                              size_t(xcb_get_property_value_length(reply)));
        free(reply);
        return true;
      },
      never, 5000);
  xcb_disconnect(c);
  return bytes;
}

// Another program owning the clipboard of the display with the given bytes
// under each target (and TARGETS), until it is destroyed or someone else
// takes the clipboard.
class ClipboardOwner {
 public:
  ClipboardOwner(const std::string &display, std::map<std::string, std::string> offered)
      : display_(display), offered_(std::move(offered)), thread_([this] { Run(); }) {}
  ~ClipboardOwner() {
    stop_ = true;
    thread_.join();
  }
  ClipboardOwner(const ClipboardOwner &) = delete;
  ClipboardOwner &operator=(const ClipboardOwner &) = delete;
  // Whether it holds the clipboard now.
  bool Owns() const { return owns_; }
  // The targets asked for so far.
  int Requests() const { return requests_; }

 private:
  void Run() {
    xcb_connection_t *c = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = ClipboardAtom(c, "CLIPBOARD"), targets = ClipboardAtom(c, "TARGETS");
    std::map<xcb_atom_t, const std::string *> byAtom;
    for (const auto &[name, bytes] : offered_) byAtom[ClipboardAtom(c, name)] = &bytes;
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    owns_ = true;
    ServeClipboardEvents(
        c,
        [&](xcb_generic_event_t *event) {
          const uint8_t type = event->response_type & 0x7F;
          if (type == XCB_SELECTION_CLEAR) {
            owns_ = false;
            return true;
          }
          if (type != XCB_SELECTION_REQUEST) return false;
          auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
          xcb_atom_t answered = request->property;
          if (request->target == targets) {
            std::vector<xcb_atom_t> atoms = {targets};
            for (const auto &entry : byAtom) atoms.push_back(entry.first);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32,
                                uint32_t(atoms.size()), atoms.data());
          } else if (auto found = byAtom.find(request->target); found != byAtom.end()) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, request->target, 8,
                                uint32_t(found->second->size()), found->second->data());
          } else {
            answered = XCB_ATOM_NONE;
          }
          xcb_selection_notify_event_t notify{};
          notify.response_type = XCB_SELECTION_NOTIFY;
          notify.time = request->time;
          notify.requestor = request->requestor;
          notify.selection = request->selection;
          notify.target = request->target;
          notify.property = answered;
          xcb_send_event(c, false, request->requestor, 0, reinterpret_cast<const char *>(&notify));
          xcb_flush(c);
          ++requests_;
          return false;
        },
        stop_, 10 * 60 * 1000);
    owns_ = false;
    xcb_disconnect(c);
  }

  std::string display_;
  std::map<std::string, std::string> offered_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> owns_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace testsupport
