// Generated docks: a folder dock's reload over a folder of 10,000 entries
// (goal: under 20 ms); a process dock's reload with 30 programs showing a
// window each, on a private X server with a window manager (goal: under
// 5 ms); and the dock program from the bundle at rest with one dock of each
// generated kind shown, its wake-ups a second (goal: 0).
//
// It reports; it does not judge.
#include <AppKit/NSWorkspace.h>
#include <Foundation/Foundation.h>
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CanvasBenchHost.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "ProcessStats.h"
#include "SCLayer.h"
#include "Docks/UFolderDock.h"
#include "Docks/UProcessDock.h"
#include "XDesktop.h"
#include "BenchHome.h"
#include "DockSupport/UThemeInternal.h"

namespace {

namespace fs = std::filesystem;

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

struct Scene {
  Scene() : host(CGSizeMake(1280, 800)) {
    UTheme::LoadThemeTable({VARNEL_SOURCE_DIR "/Resources/Themes"});
    canvas = TSpriteCanvas::Create(&host, 0);
    layer = TSpriteLayer::Create();
    canvas->AppendLayer(layer);
  }
  ~Scene() {
    layer->Release();
    canvas->Release();
    UTheme::UnloadStandardThemes();
  }
  BenchHost host;
  TSpriteCanvas *canvas = nullptr;
  TSpriteLayer *layer = nullptr;
};

void Drain(NSAutoreleasePool &pool) {
  pool.drain();
  TObjectUnit::DrainAutoreleaseTable();
}

// The folder dock's reload: the folder listed and sorted, the first entries
// that fit made items, the stream left running.
void BM_FolderDockReload(benchmark::State &state) {
  NSAutoreleasePool pool;
  char pattern[] = "/tmp/folder-dock-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  for (int i = 0; i < state.range(0); ++i) std::ofstream(folder + "/Entry " + std::to_string(i) + ".txt");
  {
    Scene scene;
    TFolderDock *dock = TSprite::CreateIn<TFolderDock>(scene.layer);
    dock->SetOrientation(kDockOrientationBottom);
    dock->SetItemSize(48);
    dock->SetPath(S(folder));
    Drain(pool);
    for (auto _ : state) {
      dock->Reload();
      state.PauseTiming();
      Drain(pool);
      state.ResumeTiming();
    }
    state.counters["items"] = double(dock->GetItems()->Count());
    dock->Release();
    Drain(pool);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// A program of one window, for the process dock: started through a hard
// link of this executable under its own name, so that each is its own
// application (its executable).
int ShowWindow() {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 80, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
  const uint32_t pid = uint32_t(getpid());
  if (atom) xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
  free(atom);
  xcb_map_window(c, window);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  printf("ready\n");
  fflush(stdout);
  pause();
  return 0;
}

void BM_ProcessDockReload(benchmark::State &state) {
  XDesktop desktop(false);
  if (!desktop.Missing().empty() || !desktop.Ready()) {
    state.SkipWithError(("no desktop: " + desktop.Missing()).c_str());
    return;
  }
  setenv("DISPLAY", desktop.Display().c_str(), 1);
  char pattern[] = "/tmp/process-dock-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  std::vector<std::unique_ptr<testsupport::Child>> programs;
  std::vector<pid_t> pids;
  for (int i = 0; i < state.range(0); ++i) {
    const std::string link = folder + "/program-" + std::to_string(i);
    // A copy where the folder lies on another file system than the bench.
    if (::link(self, link.c_str()) != 0) fs::copy_file(self, link);
    programs.push_back(std::make_unique<testsupport::Child>(
        std::vector<std::string>{link, "--window"}, std::vector<std::string>{"DISPLAY=" + desktop.Display()}));
    programs.back()->WaitForOutput("ready");
    pids.push_back(programs.back()->Pid());
  }
  {
    NSAutoreleasePool pool;
    Scene scene;
    // As the workspace's watcher of the window list tells it: each a
    // process of a plain application window.
    const std::unique_ptr<bool[]> applicationWindows(new bool[pids.size()]);
    std::fill_n(applicationWindows.get(), pids.size(), true);
    NSWorkspace::sharedWorkspace()->noteClientProcesses(pids.data(), pids.size(), 0, applicationWindows.get());
    TProcessDock *dock = TSprite::CreateIn<TProcessDock>(scene.layer);
    dock->SetOrientation(kDockOrientationBottom);
    dock->SetItemSize(48);
    Drain(pool);
    for (auto _ : state) {
      dock->Reload();
      state.PauseTiming();
      Drain(pool);
      state.ResumeTiming();
    }
    state.counters["items"] = double(dock->GetItems()->Count());
    dock->Release();
    NSWorkspace::sharedWorkspace()->noteClientProcesses(nullptr, 0, 0);
    Drain(pool);
  }
  programs.clear();
  unsetenv("DISPLAY");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// The dock program at rest with a folder, a device, a process and a desktop
// dock: its context switches a second over ten seconds, once settled.
void BM_AtRestWithEveryKind(benchmark::State &state) {
  const std::string executable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";
  XDesktop desktop(false, "1280x800x24");
  if (!desktop.Missing().empty() || !desktop.Ready()) {
    state.SkipWithError(("no desktop: " + desktop.Missing()).c_str());
    return;
  }
  testsupport::SessionBus bus;
  char pattern[] = "/tmp/generated-docks-bench-XXXXXX";
  const std::string home = mkdtemp(pattern);
  fs::create_directories(home + "/Shared");
  for (int i = 0; i < 12; ++i) std::ofstream(home + "/Shared/File " + std::to_string(i) + ".txt") << i;
  dockfixture::Dock fixture;
  dockfixture::WritePreferences(home + "/.config", fixture);
  const std::string objects = "<key>system.class</key><string>TObjectArray</string><key>system.objects</key>";
  auto dock = [](const char *kind, int edge, const std::string &keys) {
    return std::string("<dict><key>system.class</key><string>") + kind + "</string><key>title</key><string>" + kind +
           "</string><key>orientation</key><integer>" + std::to_string(edge) +
           "</integer><key>itemSize</key><integer>48</integer>" + keys + "</dict>";
  };
  dockfixture::WriteText(
      home + "/.local/share/Varnel/workspaces.vlworkspaces",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>workspaces</key><dict>" + objects +
          "<array><dict><key>system.class</key><string>TWorkspace</string><key>title</key><string>Bench</string>"
          "<key>docks</key><dict>" + objects + "<array>" + dock("TFolderDock", 3, "<key>folderPath</key><string>~/Shared</string>") +
          dock("TDeviceDock", 1, "") + dock("TProcessDock", 0, "") +
          dock("TDesktopDock", 2, "<key>collapsed</key><true/><key>prefersTab</key><true/><key>path</key>"
                                  "<string>~/Shared</string>") +
          "</array></dict></dict></array></dict></dict></plist>\n");
  fs::create_directories(home + "/.local/share/Varnel/Dock Containers");
  fs::create_directories(home + "/.local/share/Varnel/Vururere");
  testsupport::Child program({executable}, dockfixture::ProgramEnvironment(home, desktop.Display(), bus.Address()));
  if (!program.WaitForOutput("Loaded workspaces.", 20000)) {
    state.SkipWithError(("the dock did not start:\n" + program.Output()).c_str());
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (auto _ : state) {
      const auto before = ThreadContextSwitches(program.Pid());
      std::this_thread::sleep_for(std::chrono::seconds(10));
      state.counters["wakeups_per_s"] = double(ContextSwitchesBetween(before, ThreadContextSwitches(program.Pid()))) / 10;
    }
  }
  kill(program.Pid(), SIGTERM);
  program.Wait();
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

BENCHMARK(BM_FolderDockReload)->Arg(10000)->ArgName("entries")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessDockReload)->Arg(30)->ArgName("windows")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtRestWithEveryKind)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--window") == 0) return ShowWindow();
  if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
