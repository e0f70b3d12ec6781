// The shared workspace's event sources: the window manager's root properties
// on a connection of our own (woken by the X server, never polled), GIO's
// volume monitor (made on a worker) and logind's PrepareForShutdown signal,
// both served by the GLib main context that Qt's event loop runs.
// GLib's headers first: they name fields "signals", which Qt defines away.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gio/gunixmounts.h>
#include <xcb/xcb.h>

#include <AppKit/NSWorkspace.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <AppKit/Private/X11EventConnection.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace appkit {

// The volumes that noteVolumeFacts gave (NSWorkspaceVolumes.cpp).
void AddNotedVolumePaths(NSMutableArray *paths);

namespace {

// ---- X11: _NET_CLIENT_LIST, _NET_ACTIVE_WINDOW, _NET_WM_PID ----

class WindowListWatcher {
public:
  explicit WindowListWatcher(NSWorkspace *workspace) : workspace_(workspace) {}

  bool Running() const { return x_.IsOpen(); }

  bool Start() {
    if (!x_.Open([this] { Drain(); })) return false;
    c_ = x_.connection();
    root_ = x_.root();
    clientList_ = Atom("_NET_CLIENT_LIST");
    activeWindow_ = Atom("_NET_ACTIVE_WINDOW");
    wmPid_ = Atom("_NET_WM_PID");
    windowType_ = Atom("_NET_WM_WINDOW_TYPE");
    windowState_ = Atom("_NET_WM_STATE");
    typeDock_ = Atom("_NET_WM_WINDOW_TYPE_DOCK");
    typeDesktop_ = Atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    skipTaskbar_ = Atom("_NET_WM_STATE_SKIP_TASKBAR");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    Refresh();
    Drain();
    return true;
  }

private:
  xcb_atom_t Atom(const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
  }

  std::vector<uint32_t> Property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    return Values(xcb_get_property(c_, 0, window, name, type, 0, 8192));
  }

  std::vector<uint32_t> Values(xcb_get_property_cookie_t cookie) {
    std::vector<uint32_t> values;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c_, cookie, nullptr);
    if (reply && reply->format == 32) {
      const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
      values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
  }

  // Waiting for a reply reads whatever events came before it into xcb's
  // queue, where the socket no longer shows them: after each refresh the
  // queue is read again.
  void Drain() {
    for (;;) {
      bool changed = false;
      while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
          auto *property = reinterpret_cast<xcb_property_notify_event_t *>(event);
          if (property->window == root_ && (property->atom == clientList_ || property->atom == activeWindow_))
            changed = true;
        }
        free(event);
      }
      if (!changed) return;
      Refresh();
    }
  }

  // Every window's process and whether it is an application's (neither a
  // dock nor the desktop, nor kept off the task bar): all asked at once,
  // then the answers collected, so that a reload of the process dock never
  // asks the server again.
  void Refresh() {
    const std::vector<uint32_t> windows = Property(root_, clientList_, XCB_ATOM_WINDOW);
    struct Asked {
      xcb_get_property_cookie_t pid, type, state;
    };
    std::vector<Asked> asked;
    for (uint32_t window : windows)
      asked.push_back({xcb_get_property(c_, 0, window, wmPid_, XCB_ATOM_CARDINAL, 0, 1),
                       xcb_get_property(c_, 0, window, windowType_, XCB_ATOM_ATOM, 0, 32),
                       xcb_get_property(c_, 0, window, windowState_, XCB_ATOM_ATOM, 0, 32)});
    std::vector<pid_t> pids;
    // Not std::vector<bool>: its elements are no array.
    std::unique_ptr<bool[]> applications(new bool[asked.size() + 1]);
    for (const Asked &question : asked) {
      const std::vector<uint32_t> pid = Values(question.pid);
      bool application = true;
      for (uint32_t type : Values(question.type)) application = application && type != typeDock_ && type != typeDesktop_;
      for (uint32_t state : Values(question.state)) application = application && state != skipTaskbar_;
      if (pid.empty()) continue;
      applications[pids.size()] = application;
      pids.push_back(pid_t(pid[0]));
    }
    pid_t active = 0;
    const std::vector<uint32_t> activeWindow = Property(root_, activeWindow_, XCB_ATOM_WINDOW);
    if (!activeWindow.empty() && activeWindow[0]) {
      const std::vector<uint32_t> pid = Property(activeWindow[0], wmPid_, XCB_ATOM_CARDINAL);
      if (!pid.empty()) active = pid_t(pid[0]);
    }
    NSAutoreleasePool pool;
    workspace_->noteClientProcesses(pids.data(), pids.size(), active, applications.get());
  }

  NSWorkspace *workspace_;
  X11EventConnection x_;
  xcb_connection_t *c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t clientList_ = 0, activeWindow_ = 0, wmPid_ = 0;
  xcb_atom_t windowType_ = 0, windowState_ = 0, typeDock_ = 0, typeDesktop_ = 0, skipTaskbar_ = 0;
};

// ---- GIO: mounts ----

void NoteMount(GMount *mount, NSWorkspace::MountEvent event) {
  GFile *root = g_mount_get_root(mount);
  gchar *path = root ? g_file_get_path(root) : nullptr;
  gchar *name = g_mount_get_name(mount);
  if (path) {
    NSAutoreleasePool pool;
    NSWorkspace::sharedWorkspace()->noteMount(NSString::stringWithUTF8String(path),
                                              name ? NSString::stringWithUTF8String(name) : nullptr, event);
  }
  g_free(name);
  g_free(path);
  if (root) g_object_unref(root);
}

// File systems reached over a network: not local volumes.
bool IsNetworkFileSystem(const char *type) {
  static const char *const kNetwork[] = {"nfs",  "nfs4",      "cifs",        "smb3",      "smbfs", "ncpfs",
                                         "afs",  "9p",        "ceph",        "glusterfs", "davfs", "fuse.sshfs",
                                         "sshfs", "fuse.davfs", "fuse.rclone", "fuse.s3fs"};
  for (const char *network : kNetwork)
    if (std::strcmp(type, network) == 0) return true;
  return false;
}

// The desktop's own gateways into its virtual file systems and sandboxes
// (remote shares, phones, portals): no volumes of their own.
bool IsDesktopGateway(const char *type) {
  return std::strcmp(type, "fuse.gvfsd-fuse") == 0 || std::strcmp(type, "fuse.portal") == 0;
}

void MountAdded(GVolumeMonitor *, GMount *mount, gpointer) { NoteMount(mount, NSWorkspace::kMounted); }
void MountPreUnmount(GVolumeMonitor *, GMount *mount, gpointer) { NoteMount(mount, NSWorkspace::kWillUnmount); }
void MountRemoved(GVolumeMonitor *, GMount *mount, gpointer) { NoteMount(mount, NSWorkspace::kUnmounted); }

void ConnectMountSignals(GVolumeMonitor *monitor) {
  g_signal_connect(monitor, "mount-added", G_CALLBACK(MountAdded), nullptr);
  g_signal_connect(monitor, "mount-pre-unmount", G_CALLBACK(MountPreUnmount), nullptr);
  g_signal_connect(monitor, "mount-removed", G_CALLBACK(MountRemoved), nullptr);
}

// GIO's remote volume monitors report on standard error that they do not
// work on this machine (no disk service on the system bus, say): that is
// the desktop's business, not ours to tell at every start. The rest of
// their domain still reaches the default handler.
void QuietRemoteMonitors(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
  if (message && std::strstr(message, "remote volume monitor with dbus name")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

// Making the volume monitor starts each remote monitor in turn over the
// session bus, which takes up to a second on a loaded machine with a full
// desktop installed: a worker makes it while the main thread draws and
// handles input. Its signals come on the default main context (the worker
// makes it with no context of its own), which the main thread's event loop
// runs; the main thread connects to them once the monitor is there.
void WatchMounts() {
  g_log_set_handler("GVFS-RemoteVolumeMonitor", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                    QuietRemoteMonitors, nullptr);
  // The remote monitors' modules initialise their classes under GObject's
  // class lock and then need the bus types; a first use of those types on
  // this thread meanwhile (a bus connection, a proxy) waits for that lock
  // while holding their one-time initialisation: both threads would wait
  // for good. The types are made here, before the worker starts.
  g_type_ensure(G_TYPE_DBUS_CONNECTION);
  g_type_ensure(G_TYPE_DBUS_PROXY);
  g_type_ensure(G_TYPE_DBUS_OBJECT_MANAGER_CLIENT);
  g_type_ensure(G_TYPE_DBUS_OBJECT_PROXY);
  std::thread([] {
    GVolumeMonitor *monitor = g_volume_monitor_get();  // kept for the process
    GSource *ready = g_idle_source_new();
    g_source_set_callback(
        ready,
        [](gpointer data) -> gboolean {
          ConnectMountSignals(static_cast<GVolumeMonitor *>(data));
          return G_SOURCE_REMOVE;
        },
        monitor, nullptr);
    g_source_attach(ready, nullptr);
    g_source_unref(ready);
  }).detach();
}

// ---- logind: PrepareForShutdown ----

// A delay lock: logind waits (a few seconds at most) for us to close it before
// powering off, so that the save that the power-off notice starts can finish.
GDBusConnection *gSystemBus = nullptr;
int gDelayLock = -1;

void TakeDelayLock() {
  if (!gSystemBus || gDelayLock >= 0) return;
  GUnixFDList *fds = nullptr;
  GVariant *reply = g_dbus_connection_call_with_unix_fd_list_sync(
      gSystemBus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "shutdown", program_invocation_short_name, "Saving before the power goes off", "delay"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &fds, nullptr, nullptr);
  if (reply && fds && g_unix_fd_list_get_length(fds) > 0) gDelayLock = g_unix_fd_list_get(fds, 0, nullptr);
  if (reply) g_variant_unref(reply);
  if (fds) g_object_unref(fds);
}

void ReleaseDelayLock() {
  if (gDelayLock >= 0) close(gDelayLock);
  gDelayLock = -1;
}

void PrepareForShutdown(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                        GVariant *parameters, gpointer) {
  gboolean starting = FALSE;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) g_variant_get(parameters, "(b)", &starting);
  if (!starting) {
    TakeDelayLock();  // the power-off was called off
    return;
  }
  // The observers save (a quit runs its will-terminate) before this returns.
  NSWorkspace::sharedWorkspace()->notePowerOff();
  ReleaseDelayLock();
}

void SystemBusReady(GObject *, GAsyncResult *result, gpointer) {
  gSystemBus = g_bus_get_finish(result, nullptr);
  if (!gSystemBus) return;  // no system bus: no power-off notice
  g_dbus_connection_signal_subscribe(gSystemBus, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                     "PrepareForShutdown", "/org/freedesktop/login1", nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, PrepareForShutdown, nullptr, nullptr);
  TakeDelayLock();
}

}  // namespace

void StartWorkspaceSources(NSWorkspace *workspace) {
  // The window list is watched again when the display went away or came
  // later; the other sources start once.
  static WindowListWatcher *windows = nullptr;
  if (!windows) {
    windows = new WindowListWatcher(workspace);  // lives as long as the process
    WatchMounts();
    g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, SystemBusReady, nullptr);
  }
  if (!windows->Running()) windows->Start();
}

}  // namespace appkit

NSArray *NSWorkspace::mountedLocalVolumePaths() {
  NSMutableArray *paths = NSMutableArray::array();
  paths->addObject(NSString::stringWithUTF8String("/"));
  GList *mounts = g_unix_mounts_get(nullptr);
  for (GList *item = mounts; item; item = item->next) {
    auto *mount = static_cast<GUnixMountEntry *>(item->data);
    const char *point = g_unix_mount_get_mount_path(mount);
    // What a file manager shows as volumes (under /media, /run/media and the
    // home folder): not the container's or the system's own mounts.
    const char *type = g_unix_mount_get_fs_type(mount);
    if (point && std::strcmp(point, "/") != 0 && g_unix_mount_guess_should_display(mount) &&
        !appkit::IsNetworkFileSystem(type) && !appkit::IsDesktopGateway(type))
      paths->addObject(NSString::stringWithUTF8String(point));
    g_unix_mount_free(mount);
  }
  g_list_free(mounts);
  appkit::AddNotedVolumePaths(paths);
  return paths;
}
