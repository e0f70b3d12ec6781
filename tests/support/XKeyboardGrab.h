#pragma once

// Whether a window of some program (a menu that opens, as a rule) has taken
// the keyboard with a grab: keys sent from then on go to it, keys sent
// before went to the window that had the keyboard. The X server tells a
// grab of the keyboard by focus-out events of the mode "grab" on the window
// that had the keyboard and the windows around it up to the root, or on
// the root when the keyboard followed the pointer or went nowhere. Make the
// watch before what opens the menu, then wait on it.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "WaitUntil.h"
#include "XProbe.h"
#include "XServer.h"

namespace testsupport {

class KeyboardGrabWatch {
 public:
  explicit KeyboardGrabWatch(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    std::vector<xcb_window_t> watched = {root};
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    xcb_window_t w = focus ? focus->focus : XCB_NONE;
    free(focus);
    while (w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != root) {
      watched.push_back(w);
      xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
      w = tree ? tree->parent : XCB_NONE;
      free(tree);
    }
    // The keyboard may move before the grab comes (a click makes a window
    // key, then opens its menu): every top-level window is watched too.
    xcb_query_tree_reply_t *tops = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr);
    if (tops)
      watched.insert(watched.end(), xcb_query_tree_children(tops),
                     xcb_query_tree_children(tops) + xcb_query_tree_children_length(tops));
    free(tops);
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    for (xcb_window_t window : watched) xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // selected before anything opens
  }
  ~KeyboardGrabWatch() { DisconnectOnceRead(c_); }
  KeyboardGrabWatch(const KeyboardGrabWatch &) = delete;
  KeyboardGrabWatch &operator=(const KeyboardGrabWatch &) = delete;

  // True once a grab took the keyboard after the watch began.
  bool Wait(int milliseconds = 15000) {
    return WaitUntil(
        [&] {
          while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7f) == XCB_FOCUS_OUT &&
                reinterpret_cast<xcb_focus_out_event_t *>(event)->mode == XCB_NOTIFY_MODE_GRAB)
              grabbed_ = true;
            free(event);
          }
          return grabbed_;
        },
        milliseconds);
  }

 private:
  xcb_connection_t *c_;
  bool grabbed_ = false;
};

// Alt+Tab with XTest, as the user goes to the next window: the window
// manager shows the windows to choose from while Alt is held, and goes to
// the next one when Alt is let go, which it must see (let go before it took
// the keyboard for the choice, Alt went to the window that had the keys, and
// the window manager kept choosing). False when nothing showed to choose from.
inline bool AltTab(const std::string &display) {
  constexpr uint8_t kAlt = 64, kTab = 23;
  const std::vector<MappedWindow> before = MappedWindows(display, 1);
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  xcb_test_fake_input(c, XCB_KEY_PRESS, kAlt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_PRESS, kTab, 2, XCB_NONE, 0, 0, 0);
  xcb_flush(c);
  const bool choosing = WaitUntil([&] {
    const std::vector<MappedWindow> now = MappedWindows(display, 1);
    return std::any_of(now.begin(), now.end(), [&](const MappedWindow &w) {
      return std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; });
    });
  });
  xcb_test_fake_input(c, XCB_KEY_RELEASE, kTab, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, kAlt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  DisconnectOnceRead(c);
  return choosing;
}

}  // namespace testsupport
