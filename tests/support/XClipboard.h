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
#include <algorithm>
#include <cstdint>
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

// How an owner hands its data over.
struct ClipboardOwnerBehaviour {
  // Values longer than this go in increments (INCR) of this many bytes; 0
  // hands every value at once.
  size_t piece = 0;
  // Answers no request at all, as a program that hangs.
  bool silent = false;
  // Goes away (its connection closed) once it has handed this many pieces.
  int quitAfterPieces = -1;
  // Stops handing pieces once it has handed this many, until Release().
  int holdAfterPieces = -1;
  // The size announced for a value handed in increments (a lower bound, by
  // the protocol); its whole size unless given.
  std::optional<uint32_t> announced = std::nullopt;
  // How long it takes to hand each piece, as a program busy elsewhere.
  std::chrono::milliseconds pieceTime{0};
};

// Another program owning the clipboard of the display with the given bytes
// under each target (and TARGETS), until it is destroyed or someone else
// takes the clipboard.
class ClipboardOwner {
 public:
  ClipboardOwner(const std::string &display, std::map<std::string, std::string> offered,
                 ClipboardOwnerBehaviour behaviour = {})
      : display_(display), offered_(std::move(offered)), behaviour_(behaviour), thread_([this] { Run(); }) {}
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
  // The pieces handed in increments so far.
  int Pieces() const { return pieces_; }
  // Whether it is holding back the rest of a value (holdAfterPieces).
  bool Holding() const { return holding_; }
  // Hands the rest of the value held back.
  void Release() { released_ = true; }

 private:
  // A value being handed in increments.
  struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE, type = XCB_NONE;
    const std::string *bytes = nullptr;
    size_t offset = 0;
    bool ended = false;
  };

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
    const xcb_atom_t clipboard = ClipboardAtom(c, "CLIPBOARD"), targets = ClipboardAtom(c, "TARGETS"),
                     incr = ClipboardAtom(c, "INCR");
    std::map<xcb_atom_t, const std::string *> byAtom;
    for (const auto &[name, bytes] : offered_) byAtom[ClipboardAtom(c, name)] = &bytes;
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    owns_ = true;
    Transfer transfer;
    // The next piece of the value (an empty one ends it); false once it
    // quits or holds.
    auto handPiece = [&]() -> bool {
      if (transfer.ended) return true;
      if (behaviour_.holdAfterPieces >= 0 && pieces_ >= behaviour_.holdAfterPieces && !released_) {
        holding_ = true;
        return false;
      }
      holding_ = false;
      std::this_thread::sleep_for(behaviour_.pieceTime);
      const size_t length = std::min(behaviour_.piece, transfer.bytes->size() - transfer.offset);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8,
                          uint32_t(length), transfer.bytes->data() + transfer.offset);
      xcb_flush(c);
      transfer.offset += length;
      transfer.ended = length == 0;
      if (length > 0) ++pieces_;
      return !(behaviour_.quitAfterPieces >= 0 && pieces_ >= behaviour_.quitAfterPieces);
    };
    bool pending = false;  // a piece asked for while holding
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    bool quit = false;
    while (!stop_ && !quit && std::chrono::steady_clock::now() < end) {
      if (pending && released_) {
        pending = false;
        quit = !handPiece();
      }
      while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_CLEAR) {
          owns_ = false;
          quit = true;
        } else if (type == XCB_PROPERTY_NOTIFY) {
          // The requestor took the last piece: the next one.
          auto *change = reinterpret_cast<xcb_property_notify_event_t *>(event);
          if (transfer.bytes && change->window == transfer.requestor && change->atom == transfer.property &&
              change->state == XCB_PROPERTY_DELETE) {
            const bool going = handPiece();
            pending = !going && holding_;
            quit = quit || (!going && !holding_);
          }
        } else if (type == XCB_SELECTION_REQUEST && !behaviour_.silent) {
          auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
          xcb_atom_t answered = request->property;
          if (request->target == targets) {
            std::vector<xcb_atom_t> atoms = {targets};
            for (const auto &entry : byAtom) atoms.push_back(entry.first);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32,
                                uint32_t(atoms.size()), atoms.data());
          } else if (auto found = byAtom.find(request->target); found != byAtom.end()) {
            if (behaviour_.piece > 0 && found->second->size() > behaviour_.piece) {
              // Announced with its size; the requestor deleting the
              // announcement asks for the first piece.
              const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
              xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
              transfer = {request->requestor, request->property, request->target, found->second};
              const uint32_t size =
                  behaviour_.announced.value_or(uint32_t(std::min<size_t>(found->second->size(), UINT32_MAX)));
              xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr, 32, 1, &size);
            } else {
              xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, request->target, 8,
                                  uint32_t(found->second->size()), found->second->data());
            }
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
        }
        free(event);
      }
      if (xcb_connection_has_error(c)) break;
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&p, 1, 20);
    }
    owns_ = false;
    xcb_disconnect(c);
  }

  std::string display_;
  std::map<std::string, std::string> offered_;
  ClipboardOwnerBehaviour behaviour_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> owns_{false};
  std::atomic<bool> holding_{false};
  std::atomic<bool> released_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> pieces_{0};
  std::thread thread_;
};

}  // namespace testsupport
