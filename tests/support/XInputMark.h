#pragma once

// Whether this process has handled every event that the input a test
// connection sent (XTest's pointer and keys) brought it. The mark is a
// message that the connection sends to one of this process's windows after
// that input: the server turns fake input into events as it takes the
// request, so the mark comes behind them, and the toolkit, which handles
// its events in order, has handled theirs once it takes the mark. Handled()
// answers true only at the look after the mark came, so that what the
// toolkit queued for its windows from those events has been handed on too.

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

class InputMark : public QAbstractNativeEventFilter {
 public:
  InputMark(xcb_connection_t *input, xcb_window_t window) {
    static const char kName[] = "VARNEL_TEST_INPUT_MARK";
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(input, xcb_intern_atom(input, 0, uint16_t(std::strlen(kName)), kName), nullptr);
    atom_ = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    static uint32_t serials = 0;
    serial_ = ++serials;
    QCoreApplication::instance()->installNativeEventFilter(this);
    xcb_client_message_event_t mark{};
    mark.response_type = XCB_CLIENT_MESSAGE;
    mark.format = 32;
    mark.window = window;
    mark.type = atom_;
    mark.data.data32[0] = serial_;
    xcb_send_event(input, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&mark));
    xcb_flush(input);
  }
  ~InputMark() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  InputMark(const InputMark &) = delete;
  InputMark &operator=(const InputMark &) = delete;

  bool Handled() {
    if (!came_) return false;
    if (looked_) return true;
    looked_ = true;
    return false;
  }

  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_client_message_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE || event->type != atom_ || event->data.data32[0] != serial_)
      return false;
    came_ = true;
    return true;
  }

 private:
  xcb_atom_t atom_ = XCB_ATOM_NONE;
  uint32_t serial_ = 0;
  bool came_ = false;
  bool looked_ = false;
};

}  // namespace testsupport
