// The dock program as a user's machine runs it: the built bundle on a private
// X server of 1280 x 800 with a window manager, once without and once with a
// compositing manager, a private session bus and a fresh HOME. Its data is the
// fixture the end-to-end tests share: one dock on the bottom edge holding 14
// files (texts of several types and two pictures) at 48 points, with
// "magnification" 0.54 (175 %); or a data folder given on the command line.
//
// Reported per run:
//   loaded          launch -> the program's line "Loaded workspaces."
//   first frame     launch -> first change of the bottom 200 rows
//   settled         launch -> last change before those rows stay unchanged for
//                   a second (goal under 500 ms)
//   start-up cost   the program's CPU time and page faults until a second
//                   after settled: what the start costs, not how long a
//                   busy machine makes it take
//   wake-ups        context switches per second at rest, pointer parked away
//                   (goal 0)
//   sweep           the pointer goes back and forth over the items by XTest,
//                   60 moves a second, one pass every 2 s: the dock's CPU (all
//                   threads), the screen updates of the dock's area (with the
//                   room its magnified items take) counted by polling it every
//                   2 ms, and the dock's CPU per update (goal under 0.37 ms)
//   after sweep     wake-ups per second once the pointer has left
//   RSS, PSS        after the sweep
//
//   DockProgramBench [--data <folder>] [--seconds <n>] [--settle <n>]
//                    [--compositor none|only|both]
//
// It reports; it does not judge.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "ProcessStats.h"
#include "XDesktop.h"
#include "BenchHome.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1280, kHeight = 800, kWatchedRows = 200;

int Threads(pid_t pid) {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++count;
  return count;
}

// The page faults the process has taken so far that needed no disk (a page
// handed out or mapped again), from /proc/<pid>/stat; -1 when it is gone.
long long MinorFaults(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The fields after the command name, which may hold spaces, in brackets.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // state ppid pgrp session tty_nr tpgid flags minflt
  for (int i = 0; i < 8 && fields >> field; ++i) {
  }
  return fields ? std::atoll(field.c_str()) : -1;
}

double Since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Rows of the root window as raw pixels; empty when they cannot be read.
class Rows {
 public:
  explicit Rows(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Rows() { xcb_disconnect(c_); }
  std::vector<uint8_t> Read(int top, int count, int left = 0, int width = kWidth) {
    std::vector<uint8_t> bytes;
    if (!root_) return bytes;
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(left), int16_t(top), uint16_t(width),
                          uint16_t(count), ~0u),
        nullptr);
    if (reply) {
      const uint8_t *data = xcb_get_image_data(reply);
      bytes.assign(data, data + xcb_get_image_data_length(reply));
      free(reply);
    }
    return bytes;
  }

 private:
  xcb_connection_t *c_;
  xcb_window_t root_ = 0;
};

struct Figures {
  double loaded = -1, firstFrame = -1, settled = -1, wakeups = -1, sweepCPU = 0, sweepFPS = 0, sweepMoves = 0;
  double afterWakeups = -1, startCPU = -1;
  long long rss = -1, pss = -1, startFaults = -1;
  int threads = 0, left = 0, right = 0, top = 0;
  bool ok = false;
  std::string failure;
};

// Launch to the first change and to the settled screen of the bottom rows,
// polled every 10 ms; the rows stay unchanged for a second once settled.
void WatchStartUp(Rows &rows, const std::vector<uint8_t> &background, Clock::time_point launch, Figures &f,
                  double limitSeconds, testsupport::Child &program) {
  std::vector<uint8_t> last = background;
  double lastChange = -1;
  while (Since(launch) < limitSeconds * 1000) {
    if (f.loaded < 0 && program.WaitForOutput("Loaded workspaces.", 0)) f.loaded = Since(launch);
    std::vector<uint8_t> now = rows.Read(kHeight - kWatchedRows, kWatchedRows);
    const double t = Since(launch);
    if (now != last) {
      if (f.firstFrame < 0 && now != background) f.firstFrame = t;
      lastChange = t;
      last = std::move(now);
    } else if (lastChange >= 0 && t - lastChange >= 1000) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  f.settled = lastChange;
  // The dock's resting outline in those rows: whatever differs from the
  // background.
  f.left = kWidth;
  f.right = -1;
  f.top = kWatchedRows;
  for (int y = 0; y < kWatchedRows; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = (size_t(y) * kWidth + x) * 4;
      if (i + 3 < last.size() && std::memcmp(&last[i], &background[i], 3) != 0) {
        f.left = std::min(f.left, x);
        f.right = std::max(f.right, x);
        f.top = std::min(f.top, y);
      }
    }
  f.top += kHeight - kWatchedRows;
}

void MovePointer(xcb_connection_t *c, xcb_window_t root, int x, int y) {
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
  xcb_flush(c);
}

double WakeupsOver(pid_t pid, double seconds) {
  const auto before = ThreadContextSwitches(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return double(ContextSwitchesBetween(before, ThreadContextSwitches(pid))) / seconds;
}

Figures Run(bool composited, const std::string &dataFolder, double seconds, double settle) {
  Figures f;
  const std::string executable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";
  XDesktop desktop(composited, "1280x800x24");
  if (!desktop.Missing().empty() || !desktop.Ready()) {
    f.failure = desktop.Missing().empty() ? "the desktop did not start" : desktop.Missing() + " is missing";
    return f;
  }
  testsupport::SessionBus bus;
  char pattern[] = "/tmp/varnel-bench-XXXXXX";
  const std::string home = mkdtemp(pattern);
  const std::string config = home + "/.config", share = home + "/.local/share";
  fs::create_directories(share);
  dockfixture::Dock dock;
  if (!dataFolder.empty()) {
    fs::copy(dataFolder, share + "/Varnel", fs::copy_options::recursive);
  } else {
    // The pictures are copies of the one the bundle ships for the first dock.
    std::string picture;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(
             std::string(VARNEL_BUNDLE_PATH) + "/Contents/Resources/Dock Containers", error))
      if (picture.empty() && entry.path().extension() == ".png") picture = entry.path().string();
    dock.files = dockfixture::WriteBenchFiles(home + "/Documents", picture);
    dockfixture::WriteDataFolder(share + "/Varnel", dock);
  }
  dockfixture::WritePreferences(config, dock);

  Rows rows(desktop.Display());
  xcb_connection_t *pointer = xcb_connect(desktop.Display().c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(pointer)).data->root;
  MovePointer(pointer, root, kWidth / 2, 100);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<uint8_t> background = rows.Read(kHeight - kWatchedRows, kWatchedRows);

  const Clock::time_point launch = Clock::now();
  testsupport::Child program({executable}, dockfixture::ProgramEnvironment(home, desktop.Display(), bus.Address()));
  WatchStartUp(rows, background, launch, f, 20, program);
  // The watch ends a second after the last change, with the dock at rest.
  f.startCPU = CPUSeconds(program.Pid()) * 1000;
  f.startFaults = MinorFaults(program.Pid());
  if (!program.WaitForOutput("Loaded workspaces.", 1000) || f.right < f.left) {
    f.failure = "the dock did not show:\n" + program.Output();
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    f.wakeups = WakeupsOver(program.Pid(), seconds);

    // The sweep: along the middle of the resting dock's items, from its
    // first item to its last and back, one pass every 2 s.
    const int y = (f.top + kHeight) / 2, from = f.left + 24, to = f.right - 24;
    std::atomic<bool> sweeping{true};
    std::atomic<long> updates{0};
    // The area polled: the resting dock and the room above it that the
    // magnified items take, a little wider than the dock.
    const int areaTop = std::max(0, f.top - 60), areaLeft = std::max(0, f.left - 60);
    const int areaWidth = std::min(kWidth, f.right + 61) - areaLeft;
    std::thread poller([&] {
      Rows band(desktop.Display());
      std::vector<uint8_t> last;
      while (sweeping) {
        std::vector<uint8_t> now = band.Read(areaTop, kHeight - areaTop, areaLeft, areaWidth);
        if (now != last) {
          ++updates;
          last = std::move(now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    MovePointer(pointer, root, from, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    updates = 0;
    const double cpuBefore = CPUSeconds(program.Pid());
    const Clock::time_point start = Clock::now();
    long moves = 0;
    while (Since(start) < seconds * 1000) {
      const double phase = std::fmod(Since(start) / 2000.0, 2.0);
      const double along = phase < 1 ? phase : 2 - phase;
      MovePointer(pointer, root, int(std::lround(from + along * (to - from))), y);
      ++moves;
      std::this_thread::sleep_until(start + std::chrono::microseconds(long(moves * 1e6 / 60)));
    }
    const double elapsed = Since(start) / 1000;
    f.sweepCPU = CPUSeconds(program.Pid()) - cpuBefore;
    sweeping = false;
    poller.join();
    f.sweepFPS = double(updates) / elapsed;
    f.sweepMoves = double(moves) / elapsed;
    f.sweepCPU /= elapsed;  // seconds of CPU per second

    MovePointer(pointer, root, kWidth / 2, 100);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    f.afterWakeups = WakeupsOver(program.Pid(), 5);
    f.rss = ProcessField(program.Pid(), "smaps_rollup", "Rss");
    f.pss = ProcessField(program.Pid(), "smaps_rollup", "Pss");
    f.threads = Threads(program.Pid());
    f.ok = true;
  }
  xcb_disconnect(pointer);
  kill(program.Pid(), SIGTERM);
  const int status = program.Wait();
  if (status != 0 && f.ok) f.failure = "exit status after SIGTERM: " + std::to_string(status);
  fs::remove_all(home);
  return f;
}

void Report(const char *name, const Figures &f, double seconds) {
  printf("%s\n", name);
  if (!f.ok && !f.failure.empty()) {
    printf("  failed: %s\n", f.failure.c_str());
    return;
  }
  const double perFrame = f.sweepFPS > 0 ? f.sweepCPU * 1000 / f.sweepFPS : 0;
  printf("  workspaces loaded:  %.0f ms (the program's line)\n", f.loaded);
  printf("  first frame:        %.0f ms\n", f.firstFrame);
  printf("  settled:            %.0f ms (goal under 500 ms)\n", f.settled);
  printf("  start-up cost:      %.0f ms CPU, %lld page faults (to a second after settled)\n", f.startCPU,
         f.startFaults);
  printf("  dock at rest:       x %d..%d, top %d\n", f.left, f.right, f.top);
  printf("  wake-ups at rest:   %.2f per second over %.0f s (goal 0)\n", f.wakeups, seconds);
  printf("  sweep:              %.1f %% CPU, %.1f updates/s, %.1f moves/s\n", f.sweepCPU * 100, f.sweepFPS,
         f.sweepMoves);
  printf("  CPU per update:     %.3f ms (goal under 0.37 ms)\n", perFrame);
  printf("  after the sweep:    %.2f wake-ups per second over 5 s\n", f.afterWakeups);
  printf("  RSS:                %lld KiB\n", f.rss);
  printf("  PSS:                %lld KiB\n", f.pss);
  printf("  threads:            %d\n", f.threads);
  if (!f.failure.empty()) printf("  note: %s\n", f.failure.c_str());
  fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  std::string data, compositor = "both";
  double seconds = 10, settle = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--data")) data = argv[i + 1];
    else if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
    else if (!strcmp(argv[i], "--settle")) settle = atof(argv[i + 1]);
    else if (!strcmp(argv[i], "--compositor")) compositor = argv[i + 1];
  }
  const std::string executable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";
  if (access(executable.c_str(), X_OK) != 0) {
    fprintf(stderr, "DockProgramBench: the bundle is not built (%s)\n", executable.c_str());
    return 1;
  }
  printf("DockProgramBench (data: %s)\n", data.empty() ? "the fixture, 14 file items at 48 points" : data.c_str());
  fflush(stdout);  // before any child process copies the buffer
  bool failed = false;
  if (compositor != "only") {
    const Figures f = Run(false, data, seconds, settle);
    Report("without a compositor", f, seconds);
    failed = failed || !f.ok;
  }
  if (compositor != "none") {
    const Figures f = Run(true, data, seconds, settle);
    Report("with xcompmgr", f, seconds);
    failed = failed || !f.ok;
  }
  return failed ? 1 : 0;
}
