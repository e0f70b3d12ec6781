#pragma once

// Programs that the end-to-end tests run on a private X server (a window
// manager, a compositing manager), and the wait for their selections: a
// window manager owns WM_S<n> once it manages the screen, a compositor owns
// _NET_WM_CM_S<n> once it composites. The waits follow XFixes selection
// events; they give up after twenty seconds (a window manager starting on a
// machine loaded by parallel builds and tests took more than five).
// A window manager owns its selection before it has finished starting, and
// openbox leaves a window mapped in that time unmanaged for good:
// WaitForWindowManager also waits until a window mapped now gets a frame.

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "StopChild.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class XProgram {
 public:
  XProgram(const std::string &display, const std::vector<std::string> &argv) {
    if (argv.empty() || access(argv[0].c_str(), X_OK) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setenv("DISPLAY", display.c_str(), 1);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      // Their chatter is no part of the test's output.
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~XProgram() { Stop(); }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Stop() {
    testsupport::StopChild(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Waits until the selection of the display's first screen has an owner
// (owned) or none.
inline bool WaitForSelection(const std::string &display, const char *selection, bool owned = true) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_intern_atom_reply_t *atomReply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(selection)), selection), nullptr);
  const xcb_atom_t atom = atomReply ? atomReply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(atomReply);
  free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
  xcb_xfixes_select_selection_input(c, root, atom,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool done = false;
  while (!done) {
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
    done = owner && (owner->owner != XCB_NONE) == owned;
    free(owner);
    if (done) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    xcb_flush(c);
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    if (poll(&fd, 1, int(left.count())) > 0) {
      while (xcb_generic_event_t *event = xcb_poll_for_event(c)) free(event);
    }
  }
  xcb_disconnect(c);
  return done;
}

// Waits until the window manager owns WM_S0 and frames a window mapped now:
// a probe window is mapped (again each second while it stays unframed: one
// mapped while the manager was starting is left alone) until it is
// reparented, then destroyed and waited for until the manager has let it go.
inline bool WaitForWindowManager(const std::string &display) {
  if (!WaitForSelection(display, "WM_S0")) return false;
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t probe = xcb_generate_id(c);
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 8, 8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_EVENT_MASK, &mask);
  auto parentOf = [c](xcb_window_t window) {
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_NONE);
    free(tree);
    return parent;
  };
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  bool framed = false;
  while (!framed && Clock::now() < deadline) {
    xcb_unmap_window(c, probe);
    xcb_map_window(c, probe);
    xcb_flush(c);
    const auto again = std::min(deadline, Clock::now() + std::chrono::seconds(1));
    while (!(framed = parentOf(probe) != screen->root) && Clock::now() < again) {
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&fd, 1, 100);
      while (xcb_generic_event_t *event = xcb_poll_for_event(c)) free(event);
    }
  }
  xcb_destroy_window(c, probe);
  xcb_flush(c);
  // The manager lets the probe go once it no longer lists it.
  xcb_intern_atom_reply_t *listReply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, "_NET_CLIENT_LIST"), nullptr);
  const xcb_atom_t list = listReply ? listReply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(listReply);
  const auto letGo = Clock::now() + std::chrono::seconds(5);
  for (bool listed = framed; listed && Clock::now() < letGo;) {
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, list, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    listed = false;
    if (r && r->format == 32) {
      const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(r));
      for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) listed = listed || windows[i] == probe;
    }
    free(r);
    if (listed) {
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&fd, 1, 50);
      while (xcb_generic_event_t *event = xcb_poll_for_event(c)) free(event);
    }
  }
  xcb_disconnect(c);
  return framed;
}

// Waits until the window manager has handled what reached it before now (a
// click it answers by focusing or raising a window, a window's request): it
// handles what it gets in order, and answers a request for a window's frame
// extents made now by setting them on that window. At once without a
// window manager.
inline bool WaitForWindowManagerToCatchUp(const std::string &display, int milliseconds = 20000) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  auto atom = [c](const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  xcb_get_selection_owner_reply_t *owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("WM_S0")), nullptr);
  const bool managed = owner && owner->owner != XCB_NONE;
  free(owner);
  if (!managed) {
    xcb_disconnect(c);
    return true;
  }
  const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS"), extents = atom("_NET_FRAME_EXTENTS");
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t probe = xcb_generate_id(c);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 8, 8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_EVENT_MASK, &mask);
  xcb_client_message_event_t ask{};
  ask.response_type = XCB_CLIENT_MESSAGE;
  ask.format = 32;
  ask.window = probe;
  ask.type = request;
  xcb_send_event(c, false, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&ask));
  xcb_flush(c);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  bool answered = false;
  while (!answered && Clock::now() < deadline) {
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&fd, 1, 20);
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
      answered = answered || ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                              reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == extents);
      free(event);
    }
  }
  xcb_destroy_window(c, probe);
  xcb_disconnect(c);
  return answered;
}
