// The dock program as a user's machine runs it: the built bundle on a private
// X server and session bus, with a data folder given on the command line (or
// a fresh one). Once it has settled, it reports its wake-ups per second at
// rest (the context switches of all its threads over a quiet interval; the
// goal is 0), its resident and proportional memory.
//
//   DockProgramBench [--data <folder>] [--seconds <n>] [--settle <n>]
//
// It reports; it does not judge.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <xcb/xcb.h>

#include "ChildProcess.h"
#include "ProcessStats.h"
#include "XServer.h"

namespace fs = std::filesystem;

namespace {

// A field of /proc/<pid>/smaps_rollup in KiB.
long long Memory(pid_t pid, const char *field) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(rollup, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.substr(key.size()).c_str());
  return -1;
}

int Threads(pid_t pid) {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++count;
  return count;
}


// Milliseconds from now until a dock-type window is on screen (viewable),
// waited for in steps of 2 ms; -1 when none shows within the limit.
double MillisecondsToDockWindow(const std::string &display, double limitSeconds) {
  const auto start = std::chrono::steady_clock::now();
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return -1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto atom = [&](const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
  double found = -1;
  while (found < 0) {
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > limitSeconds * 1000) break;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && found < 0; ++i) {
      const xcb_window_t w = xcb_query_tree_children(tree)[i];
      xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
      xcb_get_property_reply_t *p = xcb_get_property_reply(c, xcb_get_property(c, 0, w, type, XCB_ATOM_ATOM, 0, 1), nullptr);
      if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && p && xcb_get_property_value_length(p) == 4 &&
          *static_cast<const xcb_atom_t *>(xcb_get_property_value(p)) == dock)
        found = elapsed;
      free(a);
      free(p);
    }
    free(tree);
    if (found < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  xcb_disconnect(c);
  return found;
}

}  // namespace

int main(int argc, char **argv) {
  std::string data;
  double seconds = 10, settle = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--data")) data = argv[i + 1];
    else if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
    else if (!strcmp(argv[i], "--settle")) settle = atof(argv[i + 1]);
  }
  const std::string executable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";
  if (access(executable.c_str(), X_OK) != 0) {
    fprintf(stderr, "DockProgramBench: the bundle is not built (%s)\n", executable.c_str());
    return 1;
  }
  XServer server;
  if (server.Display().empty()) {
    fprintf(stderr, "DockProgramBench: Xvfb is missing\n");
    return 1;
  }
  testsupport::SessionBus bus;

  char pattern[] = "/tmp/varnel-bench-XXXXXX";
  const std::string home = mkdtemp(pattern);
  const std::string config = home + "/.config", share = home + "/.local/share";
  fs::create_directories(config);
  fs::create_directories(share);
  fs::create_directories(home + "/runtime");
  fs::permissions(home + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  if (!data.empty()) fs::copy(data, share + "/Varnel", fs::copy_options::recursive);
  else fs::create_directories(share + "/Varnel");
  // The first-run question was answered earlier: nothing waits for the user.
  std::ofstream(config + "/com.quorvane.Varnel.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>launchedFirstTime</key><true/></dict></plist>\n";

  testsupport::Child dock({executable},
                          {"HOME=" + home, "XDG_CONFIG_HOME=" + config, "XDG_DATA_HOME=" + share,
                           "XDG_CACHE_HOME=" + home + "/.cache", "XDG_RUNTIME_DIR=" + home + "/runtime",
                           "DISPLAY=" + server.Display(), "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(),
                           "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"});
  const double toWindow = MillisecondsToDockWindow(server.Display(), 20);
  if (!dock.WaitForOutput("AppKit Version: ", 20000)) {
    fprintf(stderr, "DockProgramBench: the program did not start:\n%s\n", dock.Output().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));

  const long long before = ContextSwitches(dock.Pid());
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long long after = ContextSwitches(dock.Pid());
  const double wakeups = double(after - before) / seconds;

  printf("DockProgramBench (data folder: %s)\n", data.empty() ? "fresh" : data.c_str());
  printf("  launch to window: %.0f ms (a dock-type window on screen; goal under 500 ms)\n", toWindow);
  printf("  wake-ups at rest: %.2f per second over %.0f s (goal 0)\n", wakeups, seconds);
  printf("  threads:          %d\n", Threads(dock.Pid()));
  printf("  RSS:              %lld KiB\n", Memory(dock.Pid(), "Rss"));
  printf("  PSS:              %lld KiB\n", Memory(dock.Pid(), "Pss"));
  fflush(stdout);

  kill(dock.Pid(), SIGTERM);
  const int status = dock.Wait();
  if (status != 0) printf("  exit status after SIGTERM: %d\n", status);
  fs::remove_all(home);
  return 0;
}
