// A GIO module for the workspace's start-up and end tests: a volume monitor
// whose making waits (saying so on standard output) until a byte can be read
// from the descriptor named by HELD_VOLUME_MONITOR_FD, as the desktop's
// remote monitors keep the maker waiting on the session bus. Made, it writes
// the warning those monitors write where they cannot work, one warning of
// another domain, and a line on standard output.
#include <gio/gio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

struct HeldVolumeMonitor {
  GVolumeMonitor parent;
};
struct HeldVolumeMonitorClass {
  GVolumeMonitorClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(HeldVolumeMonitor, held_volume_monitor, G_TYPE_VOLUME_MONITOR)

static GList *NoItems(GVolumeMonitor *) { return nullptr; }
static gboolean Supported() { return TRUE; }

static void held_volume_monitor_class_init(HeldVolumeMonitorClass *klass) {
  GVolumeMonitorClass *monitor = G_VOLUME_MONITOR_CLASS(klass);
  monitor->is_supported = Supported;
  monitor->get_connected_drives = NoItems;
  monitor->get_volumes = NoItems;
  monitor->get_mounts = NoItems;
}

static void held_volume_monitor_init(HeldVolumeMonitor *) {
  if (const char *fd = getenv("HELD_VOLUME_MONITOR_FD")) {
    printf("held volume monitor: held\n");
    fflush(stdout);
    char byte;
    while (read(atoi(fd), &byte, 1) < 0 && errno == EINTR) {
    }
  }
  g_log("GVFS-RemoteVolumeMonitor", G_LOG_LEVEL_WARNING, "remote volume monitor with dbus name %s is not supported",
        "org.gtk.vfs.UDisks2VolumeMonitor");
  g_log("HeldVolumeMonitor", G_LOG_LEVEL_WARNING, "a warning of another domain");
  printf("held volume monitor: made\n");
  fflush(stdout);
}

extern "C" G_MODULE_EXPORT void g_io_module_load(GIOModule *module) {
  // The type is static: the module stays loaded.
  g_type_module_use(G_TYPE_MODULE(module));
  g_io_extension_point_implement(G_VOLUME_MONITOR_EXTENSION_POINT_NAME, held_volume_monitor_get_type(),
                                 "held-volume-monitor", 0);
}

extern "C" G_MODULE_EXPORT void g_io_module_unload(GIOModule *) {}

extern "C" G_MODULE_EXPORT char **g_io_module_query() {
  static const char *points[] = {G_VOLUME_MONITOR_EXTENSION_POINT_NAME, nullptr};
  return g_strdupv(const_cast<char **>(points));
}
