// The tests' own input helpers on a private X server: a helper made for one
// key or one click and closed at once must not lose what it sent. A server
// that finds a client gone drops the requests it had not read yet, and an
// end-to-end test whose key never arrived looked like a program that
// ignores it.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QDeadlineTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "XProbe.h"
#include "XServer.h"
#include "XTestInput.h"

namespace {

// DISPLAY names the server while the test runs (the helpers connect to it).
class XTestInputSupport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.Display().empty()) GTEST_SKIP() << "no Xvfb";
    const char *previous = std::getenv("DISPLAY");
    previous_ = previous ? previous : "";
    hadDisplay_ = previous != nullptr;
    setenv("DISPLAY", server_.Display().c_str(), 1);
    c_ = xcb_connect(server_.Display().c_str(), nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(c_, window_);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  void TearDown() override {
    if (c_) xcb_disconnect(c_);
    if (server_.Display().empty()) return;
    if (hadDisplay_) {
      setenv("DISPLAY", previous_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

  // Events of the kind that reach the window until `expected` came or five
  // seconds passed.
  int Received(uint8_t kind, int expected) {
    int count = 0;
    QDeadlineTimer deadline(5000);
    while (count < expected && !deadline.hasExpired()) {
      xcb_generic_event_t *event = xcb_poll_for_event(c_);
      if (!event) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if ((event->response_type & 0x7f) == kind) ++count;
      free(event);
    }
    return count;
  }

  XServer server_;
  xcb_connection_t *c_ = nullptr;
  xcb_window_t window_ = XCB_NONE;
  std::string previous_;
  bool hadDisplay_ = false;
};

TEST_F(XTestInputSupport, InputSentJustBeforeTheHelperClosesArrives) {
  // Many rounds: one lost request in a few is the fault.
  constexpr int kRounds = 40;
  const struct {
    const char *helper;
    uint8_t kind;
    std::function<void()> send;
  } cases[] = {
      {"XTestInput key", XCB_KEY_PRESS, [] { testsupport::XTestInput().key(119); }},
      {"XProbe click", XCB_BUTTON_PRESS, [] { XProbe().Click(100, 100); }},
  };
  for (const auto &c : cases) {
    for (int i = 0; i < kRounds; ++i) c.send();
    EXPECT_EQ(Received(c.kind, kRounds), kRounds) << c.helper;
  }
}

}  // namespace
