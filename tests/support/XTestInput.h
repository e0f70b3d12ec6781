#pragma once

// Synthetic pointer and key input on the X server of DISPLAY through XTest,
// and a way to run input steps from a timer so that they also run inside
// nested event loops (drags, menus) that the input opens.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPoint>
#include <QTimer>

#include <functional>
#include <vector>

#include "XServer.h"

namespace testsupport {

struct XTestInput {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  XTestInput() = default;
  XTestInput(const XTestInput &) = delete;
  XTestInput &operator=(const XTestInput &) = delete;
  ~XTestInput() { DisconnectOnceRead(c); }
  // Root coordinates.
  void moveTo(QPoint p) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(p.x()), int16_t(p.y()), 0);
    xcb_flush(c);
  }
  void button(bool down) {
    xcb_test_fake_input(c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
  }
  // One notch of the wheel (buttons 4 and 5) where the pointer is.
  void wheel(bool up) {
    const uint8_t notch = up ? 4 : 5;
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, notch, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, notch, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
  }
  // A press and release of the X key code (the server's default map: 9
  // Escape, 38 a, 56 b, 114 right arrow).
  void key(uint8_t code) {
    for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)})
      xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
  }
};

// Runs the steps one by one from a timer, at most 20 seconds; each step
// answers whether it is done. Answers how many were done.
inline size_t RunSteps(const std::vector<std::function<bool()>> &steps) {
  size_t next = 0;
  QDeadlineTimer deadline(20000);
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (next < steps.size() && steps[next]()) ++next;
  });
  timer.start(30);
  while (next < steps.size() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 30);
  timer.stop();
  return next;
}

}  // namespace testsupport
