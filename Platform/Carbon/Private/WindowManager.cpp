/*
 * Asks the X server, over one shared xcb connection, which processes own windows, and sends
 * messages that hide, show, close or activate a process's windows. Each public function takes the
 * lock, gets the connection from Open, reads properties and, if it sent messages, flushes before
 * returning. The helpers below them expect the lock to be held and the connection to be open.
 * Windows are matched to processes by the pid in their _NET_WM_PID property. The functions that
 * act on windows report that a request was sent, not that the window manager or the client obeyed
 * it.
 */
#include <Carbon/Private/WindowManager.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>

namespace carbon {

namespace {

struct Connection {
  // Held by a public function for its whole run, round trips included. It is not recursive, so a
  // public function must not call another one while holding it.
  std::mutex lock;
  xcb_connection_t *connection = nullptr;
  xcb_window_t root = 0;
  // Tells "not tried yet" from "tried and failed": after a failure connection stays null, and Open
  // returns that null at once until DISPLAY changes.
  bool tried = false;
  std::string display;  // the display tried
};

// Allocated once and never deleted, so no destructor at exit can pull the connection from under a
// thread still using it.
Connection &X() {
  static Connection *x = new Connection;
  return *x;
}

// Whether the server still answers: one that went away (and one started
// anew under its name) needs a new connection.
bool Answers(xcb_connection_t *c) {
  // The reply itself is of no interest; waiting for it makes a broken connection show up in the
  // error flag. This costs one round trip each time an open connection is reused.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return !xcb_connection_has_error(c);
}

// The connection, opened on first use and again when the display changed or
// its server went away; nullptr without a display.
xcb_connection_t *Open(Connection &x) {
  const char *display = getenv("DISPLAY");
  const std::string name = display ? display : "";
  if (x.tried && name == x.display && (!x.connection || Answers(x.connection))) return x.connection;
  if (x.connection) xcb_disconnect(x.connection);
  // Cleared before the new attempt, so that each failure return below leaves null here and not the
  // pointer just disconnected.
  x.connection = nullptr;
  x.tried = true;
  x.display = name;
  if (name.empty()) return nullptr;
  int screenNumber = 0;
  // xcb_connect never returns null: a failed attempt is an object with its error set, which must
  // still be disconnected to free it.
  xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to the screen the display name asks for: ":0.1" gives screenNumber 1, so one step. If
  // the server has fewer screens, rem reaches 0 and the open fails.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  x.root = it.data->root;
  x.connection = c;
  return c;
}

// Costs a round trip and creates the atom if the server lacks it; XCB_ATOM_NONE when the request
// fails.
xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// Empty when the property is missing, has another type or is not in 32-bit units. Reads at most
// 4096 units, and waits twice: for the atom, then for the value.
std::vector<uint32_t> Property(xcb_connection_t *c, xcb_window_t window, const char *name, xcb_atom_t type) {
  std::vector<uint32_t> values;
  xcb_get_property_reply_t *reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, Atom(c, name), type, 0, 4096), nullptr);
  if (reply && reply->format == 32) {
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
    // The length is in bytes: three window ids are 12 bytes, and 12 / 4 gives 3 values.
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  free(reply);
  return values;
}

pid_t WindowProcess(xcb_connection_t *c, xcb_window_t window) {
  const auto pid = Property(c, window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
  return pid.empty() ? 0 : pid_t(pid[0]);
}

// A client message about the window, sent to the destination with the mask.
void SendMessage(xcb_connection_t *c, xcb_window_t destination, uint32_t mask, xcb_window_t window, xcb_atom_t type,
                 uint32_t data0, uint32_t data1) {
  xcb_client_message_event_t event;
  // Zeroing matters because only two of the five data words are set below; the rest go out as
  // zeros.
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  event.data.data32[0] = data0;
  event.data.data32[1] = data1;
  // This only queues the event, so the public callers must flush once they have sent their last
  // one.
  xcb_send_event(c, 0, destination, mask, reinterpret_cast<const char *>(&event));
}

// A request to the window manager (EWMH: to the root).
void SendClientMessage(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                       uint32_t data0, uint32_t data1 = 0) {
  // The event goes to the root but names the window inside. A window manager selects these
  // substructure events on the root, which is how it receives the request.
  SendMessage(c, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, window, type, data0,
              data1);
}

}

namespace {

// What the window manager's list says of one window.
struct ClientWindow {
  xcb_window_t window = 0;
  pid_t pid = 0;
  bool application = false;
  bool hidden = false;
};

// Sends all requests before waiting for the first reply. A failed one still adds XCB_ATOM_NONE, so
// the result keeps the order and length of names and can be indexed by position.
std::vector<xcb_atom_t> Atoms(xcb_connection_t *c, std::initializer_list<const char *> names) {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const char *name : names) cookies.push_back(xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name));
  std::vector<xcb_atom_t> atoms;
  for (xcb_intern_atom_cookie_t cookie : cookies) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    atoms.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    free(reply);
  }
  return atoms;
}

// Collects the reply to a request already sent, with the same rules as Property. A cookie can be
// redeemed only once.
std::vector<uint32_t> Values(xcb_connection_t *c, xcb_get_property_cookie_t cookie) {
  std::vector<uint32_t> values;
  xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
  if (reply && reply->format == 32) {
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  free(reply);
  return values;
}

// The managed windows in the list's order, every question asked at once:
// two round trips however many windows there are.
std::vector<ClientWindow> ClientWindows(xcb_connection_t *c, xcb_window_t root) {
  // The code below uses these by position: 0 to 3 are the properties to read, 4 to 7 the values to
  // look for in them. Add new names at the end.
  const auto atoms = Atoms(c, {"_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                               "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP",
                               "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_HIDDEN"});
  const std::vector<uint32_t> windows =
      Values(c, xcb_get_property(c, 0, root, atoms[0], XCB_ATOM_WINDOW, 0, 4096));
  struct Asked {
    xcb_get_property_cookie_t pid, type, state;
  };
  // asked[i] holds the three pending questions about windows[i]; the loop below relies on the two
  // staying in step.
  std::vector<Asked> asked;
  for (uint32_t window : windows)
    asked.push_back({xcb_get_property(c, 0, window, atoms[1], XCB_ATOM_CARDINAL, 0, 1),
                     xcb_get_property(c, 0, window, atoms[2], XCB_ATOM_ATOM, 0, 32),
                     xcb_get_property(c, 0, window, atoms[3], XCB_ATOM_ATOM, 0, 32)});
  std::vector<ClientWindow> clients;
  for (size_t i = 0; i < asked.size(); ++i) {
    ClientWindow client;
    client.window = windows[i];
    const auto pid = Values(c, asked[i].pid);
    client.pid = pid.empty() ? 0 : pid_t(pid[0]);
    // A window counts as an application's unless its type is dock or desktop or its state skips
    // the taskbar, so one that declares neither property counts.
    client.application = true;
    for (uint32_t type : Values(c, asked[i].type))
      if (type == atoms[4] || type == atoms[5]) client.application = false;
    for (uint32_t state : Values(c, asked[i].state)) {
      if (state == atoms[6]) client.application = false;
      if (state == atoms[7]) client.hidden = true;
    }
    clients.push_back(client);
  }
  return clients;
}

// The process's managed windows: the list asked at once too, so that a
// storm of windows costs the server two waits here, not two per window.
std::vector<ClientWindow> WindowsOf(xcb_connection_t *c, xcb_window_t root, pid_t pid) {
  // Keeps the order of the window manager's list, which ActivateProcessWindow relies on when it
  // takes the last entry.
  std::vector<ClientWindow> windows;
  for (const ClientWindow &client : ClientWindows(c, root))
    if (client.pid == pid) windows.push_back(client);
  return windows;
}

// Gives one entry per window, so a process with three windows appears three times. Windows without
// a pid are skipped, and the result is empty without a display.
std::vector<pid_t> ClientProcesses(bool applicationsOnly) {
  Connection &x = X();
  std::lock_guard guard(x.lock);
  std::vector<pid_t> pids;
  xcb_connection_t *c = Open(x);
  if (!c) return pids;
  for (const ClientWindow &client : ClientWindows(c, x.root))
    if (client.pid && (client.application || !applicationsOnly)) pids.push_back(client.pid);
  return pids;
}

}  // namespace

std::vector<pid_t> ProcessesWithWindows() { return ClientProcesses(false); }

std::vector<pid_t> ProcessesWithApplicationWindows() { return ClientProcesses(true); }

pid_t ActiveWindowProcess() {
  Connection &x = X();
  std::lock_guard guard(x.lock);
  xcb_connection_t *c = Open(x);
  if (!c) return 0;
  const auto active = Property(c, x.root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
  // A zero here means that no window is active, so it is not queried. The result is also 0 when
  // the active window declares no pid.
  return active.empty() || active[0] == 0 ? 0 : WindowProcess(c, active[0]);
}

bool ProcessWindowsAllHidden(pid_t pid) {
  Connection &x = X();
  std::lock_guard guard(x.lock);
  xcb_connection_t *c = Open(x);
  if (!c) return false;
  const auto windows = WindowsOf(c, x.root, pid);
  // Without this check a process with no listed windows would pass the loop below and be reported
  // as all hidden.
  if (windows.empty()) return false;
  for (const ClientWindow &window : windows)
    if (!window.hidden) return false;
  return true;
}

bool SetProcessWindowsHidden(pid_t pid, bool hide) {
  Connection &x = X();
  std::lock_guard guard(x.lock);
  xcb_connection_t *c = Open(x);
  if (!c) return false;
  const auto windows = WindowsOf(c, x.root, pid);
  for (const ClientWindow &window : windows) {
    // Hiding uses the ICCCM request to iconify. Showing asks for each window to be activated, in
    // list order.
    if (hide)
      SendClientMessage(c, x.root, window.window, Atom(c, "WM_CHANGE_STATE"), 3 /* IconicState */);
    else
      SendClientMessage(c, x.root, window.window, Atom(c, "_NET_ACTIVE_WINDOW"), 2 /* from a pager */);
  }
  xcb_flush(c);
  return !windows.empty();
}

namespace {

// The top-level windows of the process that take WM_DELETE_WINDOW, found
// among the root's children when no window manager lists them.
std::vector<xcb_window_t> UnmanagedWindowsOf(xcb_connection_t *c, xcb_window_t root, pid_t pid, xcb_atom_t remove) {
  // Looks only at the root's direct children and asks the server about each in turn, so the cost
  // grows with the number of windows.
  std::vector<xcb_window_t> windows;
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return windows;
  const xcb_window_t *children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    if (WindowProcess(c, children[i]) != pid) continue;
    for (uint32_t protocol : Property(c, children[i], "WM_PROTOCOLS", XCB_ATOM_ATOM))
      if (protocol == remove) windows.push_back(children[i]);
  }
  // children points into this reply, so it can be freed only after the loop.
  free(tree);
  return windows;
}

}  // namespace

bool CloseProcessWindows(pid_t pid) {
  Connection &x = X();
  std::lock_guard guard(x.lock);
  xcb_connection_t *c = Open(x);
  if (!c) return false;
  // A window manager that follows EWMH sets this property on the root; without it nobody would act
  // on _NET_CLOSE_WINDOW, and the windows are asked directly below.
  if (!Property(c, x.root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty()) {
    // The window manager closes each as its own close button would.
    const auto windows = WindowsOf(c, x.root, pid);
    const xcb_atom_t close = Atom(c, "_NET_CLOSE_WINDOW");
    for (const ClientWindow &window : windows)
      SendClientMessage(c, x.root, window.window, close, 0 /* now */, 2 /* a pager */);
    xcb_flush(c);
    return !windows.empty();
  }
  const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS"), remove = Atom(c, "WM_DELETE_WINDOW");
  const auto windows = UnmanagedWindowsOf(c, x.root, pid, remove);
  // With an empty event mask the server delivers the event to the client that created the window.
  // WM_DELETE_WINDOW travels as the first data word of a WM_PROTOCOLS message, and the client
  // decides whether to close.
  for (xcb_window_t window : windows)
    SendMessage(c, window, XCB_EVENT_MASK_NO_EVENT, window, protocols, remove, XCB_CURRENT_TIME);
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
  // _NET_CLIENT_LIST runs from the oldest mapped window to the newest, so the last entry is the
  // process's most recent window.
  SendClientMessage(c, x.root, windows.back().window, Atom(c, "_NET_ACTIVE_WINDOW"), 2);
  xcb_flush(c);
  return true;
}

}
