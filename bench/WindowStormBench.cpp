// Window storms while the dock program shows a process dock: programs map
// windows and destroy them again, 500 windows a round, 10 rounds, either
// from one program or from 10 programs of 50 windows each (which then start
// and end as applications every round). The window manager lists every
// window it manages in _NET_CLIENT_LIST, which the dock follows. A prober
// (ProgramProbe.h) asks the dock a GetURL request every 100 ms meanwhile.
// Reported: the worst and the median answer over the storm and the two
// seconds after, the dock's CPU time over that span and its memory after.
//
//   WindowStormBench            (on a private desktop and bus of its own)
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ProgramProbe.h"

namespace {

constexpr int kRounds = 10;

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// How many of the windows the window manager lists.
size_t Listed(xcb_connection_t *c, xcb_window_t root, xcb_atom_t clientList, const std::set<uint32_t> &windows) {
  xcb_get_property_reply_t *reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 65536), nullptr);
  size_t count = 0;
  if (reply && reply->format == 32) {
    const auto *listed = static_cast<const uint32_t *>(xcb_get_property_value(reply));
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) count += windows.count(listed[i]);
  }
  free(reply);
  return count;
}

// Waits until the window manager lists `count` of the windows; gives up
// after ten seconds (a manager that skipped a window).
void WaitUntilListed(xcb_connection_t *c, xcb_window_t root, xcb_atom_t clientList, const std::set<uint32_t> &windows,
                     size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Listed(c, root, clientList, windows) != count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// In a storm process: `rounds` times, maps `count` windows of this process,
// waits until the window manager lists them all, destroys them and waits
// until it lists none.
int Storm(const char *display, int count, int rounds) {
  xcb_connection_t *c = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_atom_t clientList = Atom(c, "_NET_CLIENT_LIST"), pid = Atom(c, "_NET_WM_PID");
  const uint32_t self = uint32_t(getpid());
  const char klass[] = "storm\0Storm";
  for (int round = 0; round < rounds; ++round) {
    std::set<uint32_t> windows;
    for (int i = 0; i < count; ++i) {
      const xcb_window_t window = xcb_generate_id(c);
      xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t((i * 37) % 1100),
                        int16_t((i * 23) % 650), 120, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0,
                        nullptr);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, pid, XCB_ATOM_CARDINAL, 32, 1, &self);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof klass, klass);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 5, "storm");
      xcb_map_window(c, window);
      windows.insert(window);
    }
    xcb_flush(c);
    WaitUntilListed(c, screen->root, clientList, windows, windows.size());
    for (uint32_t window : windows) xcb_destroy_window(c, window);
    xcb_flush(c);
    WaitUntilListed(c, screen->root, clientList, windows, 0);
  }
  xcb_disconnect(c);
  return 0;
}

void BM_WindowStorm(benchmark::State &state) {
  const int programs = int(state.range(0)), each = int(state.range(1));
  state.SetLabel(std::to_string(programs) + " programs x " + std::to_string(each) + " windows, " +
                 std::to_string(kRounds) + " rounds");
  for (auto _ : state) {
    programprobe::Desk desk;
    if (!desk.Problem().empty()) {
      state.SkipWithError(desk.Problem().c_str());
      return;
    }
    const std::string service = "com.quorvane.Varnel", url = "varnel://nothing";
    std::unique_ptr<programprobe::Program> dock = programprobe::StartDock(desk, "TProcessDock");
    if (!programprobe::WaitForAnswer(desk.Bus(), service, url, 60000)) {
      state.SkipWithError(("the dock did not answer:\n" + dock->Log()).c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    programprobe::Prober prober(desk.Bus(), service, service, url);
    prober.Start();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpuBefore = CPUSeconds(dock->Pid());
    const programprobe::Clock::time_point start = programprobe::Clock::now();
    {
      std::vector<std::unique_ptr<testsupport::Child>> storms;
      for (int i = 0; i < programs; ++i)
        storms.push_back(std::make_unique<testsupport::Child>(
            std::vector<std::string>{"/proc/self/exe", "--windows", desk.Display(), std::to_string(each),
                                     std::to_string(kRounds)},
            std::vector<std::string>{"HOME=" + desk.Home()}));
      for (auto &storm : storms) storm->Wait();
    }
    const double storming = programprobe::MillisecondsSince(start);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const programprobe::Answers answers = prober.Stop();
    state.SetIterationTime(storming / 1000);
    state.counters["worst_answer_ms"] = answers.Worst();
    state.counters["median_answer_ms"] = answers.Median();
    state.counters["asked"] = double(answers.ms.size());
    state.counters["unanswered"] = answers.unanswered;
    state.counters["cpu_s"] = CPUSeconds(dock->Pid()) - cpuBefore;
    state.counters["rss_after_MB"] = programprobe::ResidentMiB(dock->Pid());
  }
}

}  // namespace

BENCHMARK(BM_WindowStorm)->Args({10, 50})->Args({1, 500})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (argc == 5 && std::string(argv[1]) == "--windows") return Storm(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
