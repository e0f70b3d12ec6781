#include <Carbon/Private/WindowManager.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace carbon {

namespace {

struct Connection {
  std::mutex lock;
  xcb_connection_t *connection = nullptr;
  xcb_window_t root = 0;
  bool tried = false;
};

Connection &X() {
  static Connection *x = new Connection;
  return *x;
}

// The connection, opened on first use; nullptr without a display.
xcb_connection_t *Open(Connection &x) {
  if (x.tried) return x.connection;
  x.tried = true;
  const char *display = getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  int screenNumber = 0;
  xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  x.root = it.data->root;
  x.connection = c;
  return c;
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

std::vector<uint32_t> Property(xcb_connection_t *c, xcb_window_t window, const char *name, xcb_atom_t type) {
  std::vector<uint32_t> values;
  xcb_get_property_reply_t *reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, Atom(c, name), type, 0, 4096), nullptr);
  if (reply && reply->format == 32) {
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  free(reply);
  return values;
}

pid_t WindowProcess(xcb_connection_t *c, xcb_window_t window) {
  const auto pid = Property(c, window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
  return pid.empty() ? 0 : pid_t(pid[0]);
}

std::vector<xcb_window_t> WindowsOf(xcb_connection_t *c, xcb_window_t root, pid_t pid) {
  std::vector<xcb_window_t> windows;
  for (uint32_t window : Property(c, root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
    if (WindowProcess(c, window) == pid) windows.push_back(window);
  return windows;
}

void SendClientMessage(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                       uint32_t data0, uint32_t data1 = 0) {
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  event.data.data32[0] = data0;
  event.data.data32[1] = data1;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&event));
}

}

std::vector<pid_t> ProcessesWithWindows() {
  Connection &x = X();
  std::lock_guard guard(x.lock);
  std::vector<pid_t> pids;
  xcb_connection_t *c = Open(x);
  if (!c) return pids;
  for (uint32_t window : Property(c, x.root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
    if (const pid_t pid = WindowProcess(c, window)) pids.push_back(pid);
  return pids;
}

pid_t ActiveWindowProcess() {
  Connection &x = X();
  std::lock_guard guard(x.lock);
  xcb_connection_t *c = Open(x);
  if (!c) return 0;
  const auto active = Property(c, x.root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
  return active.empty() || active[0] == 0 ? 0 : WindowProcess(c, active[0]);
}

bool ProcessWindowsAllHidden(pid_t pid) {
  Connection &x = X();
  std::lock_guard guard(x.lock);
  xcb_connection_t *c = Open(x);
  if (!c) return false;
  const auto windows = WindowsOf(c, x.root, pid);
  if (windows.empty()) return false;
  const xcb_atom_t hidden = Atom(c, "_NET_WM_STATE_HIDDEN");
  for (xcb_window_t window : windows) {
    bool isHidden = false;
    for (uint32_t state : Property(c, window, "_NET_WM_STATE", XCB_ATOM_ATOM)) isHidden = isHidden || state == hidden;
    if (!isHidden) return false;
  }
  return true;
}

bool SetProcessWindowsHidden(pid_t pid, bool hide) {
  Connection &x = X();
  std::lock_guard guard(x.lock);
  xcb_connection_t *c = Open(x);
  if (!c) return false;
  const auto windows = WindowsOf(c, x.root, pid);
  for (xcb_window_t window : windows) {
    if (hide)
      SendClientMessage(c, x.root, window, Atom(c, "WM_CHANGE_STATE"), 3 /* IconicState */);
    else
      SendClientMessage(c, x.root, window, Atom(c, "_NET_ACTIVE_WINDOW"), 2 /* from a pager */);
  }
  xcb_flush(c);
  return !windows.empty();
}

bool ActivateProcessWindow(pid_t pid) {
  Connection &x = X();
  std::lock_guard guard(x.lock);
  xcb_connection_t *c = Open(x);
  if (!c) return false;
  const auto windows = WindowsOf(c, x.root, pid);
  if (windows.empty()) return false;
  SendClientMessage(c, x.root, windows.back(), Atom(c, "_NET_ACTIVE_WINDOW"), 2);
  xcb_flush(c);
  return true;
}

}
