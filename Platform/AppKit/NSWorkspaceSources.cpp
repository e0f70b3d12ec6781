// The shared workspace's event sources: the window manager's root properties
// on a connection of our own (woken by the X server, never polled), GIO's
// volume monitor (made on a worker once a volume shows or is asked about) and
// logind's PrepareForShutdown signal, both served by the GLib main context
// that Qt's event loop runs.
// GLib's headers first: they name fields "signals", which Qt defines away.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gio/gunixmounts.h>
#include <glib-unix.h>
#include <xcb/xcb.h>

#include <AppKit/NSWorkspace.h>
#include <AppKit/Testing/NSWorkspaceTesting.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <AppKit/Private/X11EventConnection.h>
#include <Carbon/Private/Volumes.h>

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace appkit {

// The volumes a test noted (NSWorkspaceVolumes.cpp).
void AddNotedVolumePaths(NSMutableArray *paths);
// The mount points of the volumes the user sees in this process's mount
// table, "/" left out, each once, in mount order.
std::vector<std::string> ShownVolumes();
// Starts the worker that makes GIO's volume monitor, once.
void PrepareVolumeMonitor();

namespace {

// ---- X11: _NET_CLIENT_LIST, _NET_ACTIVE_WINDOW, _NET_WM_PID ----

class WindowListWatcher {
public:
  explicit WindowListWatcher(NSWorkspace *workspace) : workspace_(workspace) {}

  // A display that went away while nothing read from it shows only when its
  // connection is read: read what is there before answering.
  bool Running() {
    if (x_.IsOpen()) Drain();
    return x_.IsOpen();
  }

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
    facts_.clear();  // of a display gone
    RefreshNow();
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
    bool changed = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        auto *property = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (property->window == root_ && (property->atom == clientList_ || property->atom == activeWindow_))
          changed = true;
      }
      free(event);
    }
    if (changed) AskForRefresh();
  }

  // A window manager changes the list once per window that comes or goes:
  // a first change is read at once, and while windows keep coming, the list
  // is read again once per kRefreshInterval for all the changes meanwhile.
  void AskForRefresh() {
    if (refreshAsked_) return;
    const auto since = std::chrono::steady_clock::now() - lastRefresh_;
    if (since >= kRefreshInterval) {
      RefreshNow();
      return;
    }
    refreshAsked_ = true;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kRefreshInterval - since);
    QTimer::singleShot(int(wait.count()) + 1, [this] {
      refreshAsked_ = false;
      if (x_.IsOpen()) RefreshNow();
    });
  }

  void RefreshNow() {
    lastRefresh_ = std::chrono::steady_clock::now();
    Refresh();
    Drain();
  }

  struct WindowFacts {
    pid_t pid = 0;
    bool application = true;  // neither a dock nor the desktop, nor kept off the task bar
  };

  // Every listed window's process and whether it is an application's: the
  // windows new to the list are asked about, all at once, then the answers
  // collected; the others keep what they said when they came (types and
  // states are set before a window shows). So a refresh costs what changed,
  // and a reload of the process dock never asks the server again.
  void Refresh() {
    const std::vector<uint32_t> windows = Property(root_, clientList_, XCB_ATOM_WINDOW);
    struct Asked {
      uint32_t window;
      xcb_get_property_cookie_t pid, type, state;
    };
    std::unordered_map<uint32_t, WindowFacts> listed;
    listed.reserve(windows.size());
    std::vector<Asked> asked;
    for (uint32_t window : windows) {
      if (listed.count(window)) continue;
      const auto known = facts_.find(window);
      listed[window] = known != facts_.end() ? known->second : WindowFacts();
      if (known == facts_.end())
        asked.push_back({window, xcb_get_property(c_, 0, window, wmPid_, XCB_ATOM_CARDINAL, 0, 1),
                         xcb_get_property(c_, 0, window, windowType_, XCB_ATOM_ATOM, 0, 32),
                         xcb_get_property(c_, 0, window, windowState_, XCB_ATOM_ATOM, 0, 32)});
    }
    for (const Asked &question : asked) {
      WindowFacts &facts = listed[question.window];
      const std::vector<uint32_t> pid = Values(question.pid);
      facts.pid = pid.empty() ? 0 : pid_t(pid[0]);
      for (uint32_t type : Values(question.type)) facts.application = facts.application && type != typeDock_ && type != typeDesktop_;
      for (uint32_t state : Values(question.state)) facts.application = facts.application && state != skipTaskbar_;
    }
    facts_.swap(listed);
    std::vector<pid_t> pids;
    // Not std::vector<bool>: its elements are no array.
    std::unique_ptr<bool[]> applications(new bool[windows.size() + 1]);
    for (uint32_t window : windows) {
      const WindowFacts &facts = facts_[window];
      if (facts.pid <= 0) continue;
      applications[pids.size()] = facts.application;
      pids.push_back(facts.pid);
    }
    pid_t active = 0;
    const std::vector<uint32_t> activeWindow = Property(root_, activeWindow_, XCB_ATOM_WINDOW);
    if (!activeWindow.empty() && activeWindow[0]) {
      const auto known = facts_.find(activeWindow[0]);
      if (known != facts_.end()) {
        active = known->second.pid;
      } else {
        const std::vector<uint32_t> pid = Property(activeWindow[0], wmPid_, XCB_ATOM_CARDINAL);
        if (!pid.empty()) active = pid_t(pid[0]);
      }
    }
    NSAutoreleasePool pool;
    workspace_->noteClientProcesses(pids.data(), pids.size(), active, applications.get());
  }

  // At most this often the list is read while it keeps changing.
  static constexpr std::chrono::milliseconds kRefreshInterval{50};

  NSWorkspace *workspace_;
  X11EventConnection x_;
  xcb_connection_t *c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t clientList_ = 0, activeWindow_ = 0, wmPid_ = 0;
  xcb_atom_t windowType_ = 0, windowState_ = 0, typeDock_ = 0, typeDesktop_ = 0, skipTaskbar_ = 0;
  std::unordered_map<uint32_t, WindowFacts> facts_;  // the listed windows
  std::chrono::steady_clock::time_point lastRefresh_;
  bool refreshAsked_ = false;
};

// ---- The mount table: mounts and unmounts ----

// File systems reached over a network: not local volumes.
bool IsNetworkFileSystem(const std::string &type) {
  static const char *const kNetwork[] = {"nfs",  "nfs4",      "cifs",        "smb3",      "smbfs", "ncpfs",
                                         "afs",  "9p",        "ceph",        "glusterfs", "davfs", "fuse.sshfs",
                                         "sshfs", "fuse.davfs", "fuse.rclone", "fuse.s3fs"};
  for (const char *network : kNetwork)
    if (type == network) return true;
  return false;
}

// The desktop's own gateways into its virtual file systems and sandboxes
// (remote shares, phones, portals): no volumes of their own.
bool IsDesktopGateway(const std::string &type) { return type == "fuse.gvfsd-fuse" || type == "fuse.portal"; }

bool Below(const std::string &path, const std::string &folder) {
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder.back() == '/' || path[folder.size()] == '/');
}

// A mount the user sees as a volume, as a file manager shows them: under
// /media, /run/media (the user's own folder there, or any for root) or the
// home folder, neither hidden in a dot folder nor one of the system's own
// file systems, devices or places.
bool IsShownMount(const carbon::MountEntry &mount, const std::string &home) {
  const std::string &point = mount.mountPoint;
  if (point == "/" || point.find("/.") != std::string::npos) return false;
  if (IsNetworkFileSystem(mount.fileSystem) || IsDesktopGateway(mount.fileSystem)) return false;
  if (g_unix_is_system_fs_type(mount.fileSystem.c_str()) || g_unix_is_system_device_path(mount.source.c_str()) ||
      g_unix_is_mount_path_system_internal(point.c_str()))
    return false;
  if (Below(point, "/media/")) return true;
  if (Below(point, "/run/media/")) {
    if (geteuid() == 0) return true;
    const char *user = g_get_user_name();
    return user && Below(point, std::string("/run/media/") + user);
  }
  return Below(point, home);
}

// The user's home folder as it is now (tests and sessions may set it), its
// links resolved as the mount table's paths are.
std::string HomeFolder() {
  const char *home = std::getenv("HOME");
  std::string path = home && *home ? home : g_get_home_dir();
  if (char *real = realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Watches the mount table of the process's own mount namespace: the kernel
// flags the open table with POLLPRI after every mount and unmount there,
// which wakes the GLib main context that Qt's event loop runs. Each change
// is compared with the volumes shown before and told as mounts and
// unmounts. A desktop's disk service may run in another namespace (the
// session bus starts it): what it reports is not what this process sees.
class MountTableWatcher {
public:
  void Start() {
    if (fd_ >= 0) return;
    fd_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    namespace_ = Namespace();
    shown_ = ShownVolumes();
    if (!shown_.empty()) PrepareVolumeMonitor();
    source_ = g_unix_fd_add(fd_, GIOCondition(G_IO_PRI | G_IO_ERR), &MountTableWatcher::Changed, this);
  }

  // After the process moved to another mount namespace (unshare, setns),
  // the table of the new one is watched; what was shown there counts as
  // shown already.
  void Follow() {
    if (fd_ < 0 || Namespace() == namespace_) return;
    g_source_remove(source_);
    close(fd_);
    fd_ = -1;
    Start();
  }

private:
  static std::pair<dev_t, ino_t> Namespace() {
    struct stat st {};
    if (stat("/proc/self/ns/mnt", &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
  }

  static gboolean Changed(gint, GIOCondition, gpointer data) {
    auto *self = static_cast<MountTableWatcher *>(data);
    std::vector<std::string> now = ShownVolumes();
    if (!now.empty()) PrepareVolumeMonitor();
    const std::vector<std::string> before = std::move(self->shown_);
    self->shown_ = now;
    NSAutoreleasePool pool;
    NSWorkspace *workspace = NSWorkspace::sharedWorkspace();
    auto tell = [&](const std::string &point, NSWorkspace::MountEvent event) {
      NSString *path = NSString::stringWithUTF8String(point.c_str());
      workspace->noteMount(path, path->lastPathComponent(), event);
    };
    for (const std::string &point : before)
      if (std::find(now.begin(), now.end(), point) == now.end()) tell(point, NSWorkspace::kUnmounted);
    for (const std::string &point : now)
      if (std::find(before.begin(), before.end(), point) == before.end()) tell(point, NSWorkspace::kMounted);
    return G_SOURCE_CONTINUE;
  }

  int fd_ = -1;
  guint source_ = 0;
  std::pair<dev_t, ino_t> namespace_{0, 0};
  std::vector<std::string> shown_;
};

MountTableWatcher &Mounts() {
  static auto *watcher = new MountTableWatcher;  // lives as long as the process
  return *watcher;
}

// GIO's remote volume monitors report on standard error that they do not
// work on this machine (no disk service on the system bus, say): that is
// the desktop's business, not ours to tell at every start. The rest of
// their domain still reaches the default handler.
void QuietRemoteMonitors(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
  if (message && std::strstr(message, "remote volume monitor with dbus name")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

// The worker that makes the volume monitor loads GIO's modules. The process
// ends only once it is done: a library loaded while the process ends, after
// the dynamic loader has run the finalizers of the libraries loaded before,
// starts those it needs once more, and GObject started twice aborts the
// process (and what the program saves at its end may be lost with it). A
// worker still waiting on the bus after a few seconds is not waited for.
struct VolumeMonitorWorker {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  pid_t process = getpid();  // a forked child that exits has no worker
};

VolumeMonitorWorker &Worker() {
  static auto *worker = new VolumeMonitorWorker;  // never freed: a worker not waited for still ends with it
  return *worker;
}

void WaitForVolumeMonitorWorker() {
  VolumeMonitorWorker &worker = Worker();
  if (worker.process != getpid()) return;
  std::unique_lock<std::mutex> lock(worker.mutex);
  worker.changed.wait_for(lock, std::chrono::seconds(5), [&] { return worker.done; });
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
    Mounts().Start();
    g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, SystemBusReady, nullptr);
  }
  if (!windows->Running()) windows->Start();
}

}  // namespace appkit

namespace appkit {

// Making the volume monitor starts each remote monitor in turn over the
// session bus, which takes up to a second on a loaded machine with a full
// desktop installed: a worker makes it while the main thread draws and
// handles input, ready for the volume requests (what a volume is, ejecting
// it). Mounts and unmounts come from the mount table instead. It is made
// only once a volume shows or is asked about: a program that shows none
// neither loads GIO's modules nor wakes the desktop's monitors. Main thread.
void PrepareVolumeMonitor() {
  static bool started = false;
  if (started) return;
  started = true;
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
  Worker();
  std::atexit(WaitForVolumeMonitorWorker);
  std::thread([] {
    g_volume_monitor_get();  // kept for the process
    VolumeMonitorWorker &worker = Worker();
    std::lock_guard<std::mutex> lock(worker.mutex);
    worker.done = true;
    worker.changed.notify_all();
  }).detach();
}

std::vector<std::string> ShownVolumes() {
  const std::string home = HomeFolder();
  std::vector<std::string> shown;
  for (const carbon::MountEntry &mount : carbon::ReadMounts())
    if (IsShownMount(mount, home) && std::find(shown.begin(), shown.end(), mount.mountPoint) == shown.end())
      shown.push_back(mount.mountPoint);
  return shown;
}

}  // namespace appkit

void NSWorkspaceStartVolumeMonitorForTesting() { appkit::PrepareVolumeMonitor(); }

NSArray *NSWorkspace::mountedLocalVolumePaths() {
  appkit::Mounts().Follow();
  NSMutableArray *paths = NSMutableArray::array();
  paths->addObject(NSString::stringWithUTF8String("/"));
  for (const std::string &point : appkit::ShownVolumes()) paths->addObject(NSString::stringWithUTF8String(point.c_str()));
  appkit::AddNotedVolumePaths(paths);
  return paths;
}
