// The desktop popover as the dock asks for it: this program plays the dock on
// a private X server and session bus and calls LaunchDesktops for a folder of
// many files; the built desktop program of the bundle shows the popover.
//
// It reports, from the call to the popover's window mapped (and to the first
// icon drawn in it):
//   - a first start (the program is not running, the desktop has no document
//     yet: it lists the folder),
//   - opens with the program running (the document written by the previous
//     close is read back), each closed again by a click outside;
// and the popover's wake-ups at rest: the context switches of every thread of
// the desktop program over a quiet interval while the popover stands still
// (goal 0), and the same with no popover shown.
//
//   PopoverBench [--files <n>] [--rounds <n>] [--seconds <n>] [--shot <png>] [--marks <file>]
//
// --shot saves the popover of the first start, settled, as a picture;
// --marks keeps the desktop program's time marks of the whole run (clock in
// ms of CLOCK_MONOTONIC, as `perf record -k CLOCK_MONOTONIC` stamps samples).
//
// It reports; it does not judge (goal: under 300 ms to the mapped popover of
// a 1,000-file folder with the program running, and at the first start).

#include <AppKit/NSApplication.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>

#include <QApplication>
#include <QImage>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "ProcessStats.h"
#include "App/DesktopProgramLauncher.h"
#include "PrivateHome.h"
#include "XServer.h"
#include "XTestInput.h"
#include "BenchHome.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// A connection of the bench's own to the X server: what is mapped and what
// is drawn.
class Screen {
 public:
  explicit Screen(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
  }
  ~Screen() { xcb_disconnect(c_); }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The first mapped top-level window at least as large as a popover.
  bool Popover(Area &found) {
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    bool any = false;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !any; ++i) {
      const xcb_window_t w = xcb_query_tree_children(tree)[i];
      xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
      xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
      if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && g->width >= 200 && g->height >= 200) {
        found = {g->x, g->y, g->width, g->height};
        any = true;
      }
      free(a);
      free(g);
    }
    free(tree);
    return any;
  }

  // Whether a pale pixel (a file icon's paper) shows in the area.
  bool ShowsIcon(const Area &area) {
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(area.x), int16_t(area.y),
                          uint16_t(area.width), uint16_t(area.height), ~0u),
        nullptr);
    if (!reply) return false;
    const uint8_t *pixels = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    bool found = false;
    for (int i = 0; i + 3 < length && !found; i += 4)
      found = (pixels[i] * 11 + pixels[i + 1] * 59 + pixels[i + 2] * 30) / 100 > 200;
    free(reply);
    return found;
  }

  // What the area shows, for a person to look at.
  QImage Grab(const Area &area) {
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(area.x), int16_t(area.y),
                          uint16_t(area.width), uint16_t(area.height), ~0u),
        nullptr);
    if (!reply) return QImage();
    const QImage image(xcb_get_image_data(reply), area.width, area.height, area.width * 4, QImage::Format_RGB32);
    QImage copy = image.copy();
    free(reply);
    return copy;
  }

 private:
  xcb_connection_t *c_;
  xcb_window_t root_ = 0;
  int width_ = 0, height_ = 0;
};

// Runs this program's loop (the bus, the child's notifications) until the
// condition holds, looking every millisecond; false after the limit.
bool ServeUntil(const std::function<bool()> &condition, double limitMilliseconds) {
  const Clock::time_point start = Clock::now();
  while (!condition()) {
    if (MillisecondsSince(start) > limitMilliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Serve(double milliseconds) {
  ServeUntil([] { return false; }, milliseconds);
}

// The desktop program's own wake-ups per second over the interval (this
// program serves its own loop meanwhile): the context switches of each of its
// threads, read at both ends. A thread started meanwhile counts from nothing;
// one that ended meanwhile is lost either way, which is why a sum over the
// threads of each end cannot be subtracted. A counter never goes back: if one
// seems to, or the program is gone, the figure would be false, and the bench
// stops with why.
double WakeupsPerSecond(pid_t pid, double seconds) {
  const std::map<std::string, long long> before = ThreadContextSwitches(pid);
  Serve(seconds * 1000);
  const std::map<std::string, long long> after = ThreadContextSwitches(pid);
  if (pid <= 0 || before.empty() || after.empty()) {
    fprintf(stderr, "PopoverBench: the desktop program (pid %d) ended while its wake-ups were counted\n", int(pid));
    std::exit(1);
  }
  for (const auto &[thread, count] : after) {
    const auto earlier = before.find(thread);
    if (earlier != before.end() && count < earlier->second) {
      fprintf(stderr,
              "PopoverBench: the context switches of thread %s of the desktop program went back from %lld to %lld\n",
              thread.c_str(), earlier->second, count);
      std::exit(1);
    }
  }
  return double(ContextSwitchesBetween(before, after)) / seconds;
}

// CPU time of the process so far (all threads, user and system), in ms.
double CpuMilliseconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());  // utime, stime
  return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The desktop program's time marks (VARNEL_TRACE_FILE) between the two
// moments, each after the first.
void PrintMarks(const std::string &file, Clock::time_point since, Clock::time_point until) {
  const double origin = std::chrono::duration<double, std::milli>(since.time_since_epoch()).count();
  const double end = std::chrono::duration<double, std::milli>(until.time_since_epoch()).count();
  std::ifstream marks(file);
  std::string line;
  while (std::getline(marks, line)) {
    const double at = std::atof(line.c_str());
    const size_t space = line.find(' ');
    if (at >= origin && at < end && space != std::string::npos) printf("    %6.0f ms  %s  [%.3f]\n", at - origin, line.c_str() + space + 1, at / 1000);
  }
}

// The marks of each open (between its request and its close), each as its
// median offset from the request over the opens, in the order of the first:
// one open says little on a busy machine.
void PrintMedianMarks(const std::string &file, const std::vector<std::pair<Clock::time_point, Clock::time_point>> &opens) {
  auto ms = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); };
  std::vector<std::string> order;
  std::vector<std::vector<double>> offsets;  // per mark, per open
  for (const auto &[since, until] : opens) {
    std::ifstream marks(file);
    std::string line;
    std::vector<std::string> seen;
    while (std::getline(marks, line)) {
      const double at = std::atof(line.c_str());
      const size_t space = line.find(' ');
      const size_t cpu = line.find(" (cpu ");
      if (at < ms(since) || at >= ms(until) || space == std::string::npos) continue;
      // A mark that repeats within an open counts per occurrence.
      std::string name = line.substr(space + 1, cpu == std::string::npos ? std::string::npos : cpu - space - 1);
      const long repeat = std::count(seen.begin(), seen.end(), name);
      seen.push_back(name);
      if (repeat > 0) name += " #" + std::to_string(repeat + 1);
      const auto known = std::find(order.begin(), order.end(), name);
      if (known == order.end()) {
        order.push_back(name);
        offsets.emplace_back();
      }
      offsets[size_t(std::find(order.begin(), order.end(), name) - order.begin())].push_back(at - ms(since));
    }
  }
  for (size_t i = 0; i < order.size(); ++i) {
    std::vector<double> &values = offsets[i];
    std::sort(values.begin(), values.end());
    printf("    %6.0f ms  %s  (%zu opens, %.0f-%.0f)\n", values[values.size() / 2], order[i].c_str(), values.size(),
           values.front(), values.back());
  }
}

struct Open {
  Clock::time_point start;
  double mapped = -1;
  double cpu = -1;  // of the desktop program, up to the mapping
  double drawn = -1;
  Area area;
};

std::string Statistics(std::vector<double> values) {
  if (values.empty()) return "no figures";
  std::sort(values.begin(), values.end());
  char text[128];
  snprintf(text, sizeof text, "median %.0f ms, best %.0f, worst %.0f (%zu opens)", values[values.size() / 2],
           values.front(), values.back(), values.size());
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  int files = 1000, rounds = 7;
  double seconds = 5;
  std::string shot, keptMarks;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--files")) files = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--rounds")) rounds = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
    else if (!strcmp(argv[i], "--shot")) shot = argv[i + 1];
    else if (!strcmp(argv[i], "--marks")) keptMarks = argv[i + 1];
  }
  if (access((std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel").c_str(), X_OK) != 0) {
    fprintf(stderr, "PopoverBench: the bundle is not built (%s)\n", VARNEL_BUNDLE_PATH);
    return 1;
  }
  XServer server("1280x800x24");
  if (server.Display().empty()) {
    fprintf(stderr, "PopoverBench: Xvfb is missing\n");
    return 1;
  }
  testsupport::SessionBus bus;
  if (bus.Address().empty()) {
    fprintf(stderr, "PopoverBench: no session bus could be started\n");
    return 1;
  }

  // A home of its own: the child inherits these folders.
  char pattern[] = "/tmp/varnel-bench-XXXXXX";
  const std::string root = mkdtemp(pattern);
  testsupport::PointEnvironmentAt(root);
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
  const std::string traceFile = root + "/trace.txt";
  setenv("VARNEL_TRACE_FILE", traceFile.c_str(), 1);

  const std::string folder = root + "/Shown";
  fs::create_directories(folder);
  for (int i = 0; i < files; ++i) std::ofstream(folder + "/file " + std::to_string(i) + ".txt") << i;

  QApplication app(argc, argv);
  NSAutoreleasePool pool;
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);

  // What the dock hears from the child, handed on as the dock does.
  int shown = 0, closed = 0;
  int observer = 0;
  NSDistributedNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &observer,
      [&](NSNotification *n) {
        const std::string name = n->name()->UTF8String();
        if (name == "com.quorvane.desktops.popoverDidShow") ++shown;
        if (name == "com.quorvane.desktops.popoverDidClose") ++closed;
        Vururere::DesktopsNotification(n);
      },
      nullptr, nullptr);

  Screen screen(server.Display());
  // A dock item at the bottom middle; the popover opens above it.
  const CGRect item = CGRectMake(screen.Width() / 2.0 - 24, 0, 48, 48);
  NSString *path = NSString::stringWithUTF8String(folder.c_str());

  auto open = [&]() {
    Open result;
    const Clock::time_point start = result.start = Clock::now();
    if (!Vururere::LaunchDesktops(path, "BENCH", nullptr, item, 3)) return result;
    if (!ServeUntil([&] { return screen.Popover(result.area); }, 20000)) return result;
    result.mapped = MillisecondsSince(start);
    if (Vururere::DesktopTask) result.cpu = CpuMilliseconds(Vururere::DesktopTask->processIdentifier());
    if (ServeUntil([&] { return screen.ShowsIcon(result.area); }, 20000)) result.drawn = MillisecondsSince(start);
    return result;
  };
  auto close = [&](const Area &area) {
    const int before = closed;
    // Beside the popover, well away from the item.
    const int x = area.x + area.width + 40 < screen.Width() ? area.x + area.width + 40 : 10;
    testsupport::XTestInput input;  // on DISPLAY, the private server
    input.moveTo(QPoint(x, 10));
    input.button(true);
    input.button(false);
    Area still;
    return ServeUntil([&] { return closed > before && !screen.Popover(still); }, 10000);
  };

  const Open first = open();
  if (first.mapped < 0) {
    fprintf(stderr, "PopoverBench: the popover did not show at the first start\n");
    return 1;
  }
  const pid_t child = Vururere::DesktopTask ? Vururere::DesktopTask->processIdentifier() : 0;
  ServeUntil([&] { return shown >= 1; }, 5000);
  Serve(2000);  // settled: icons and thumbnails made
  if (!shot.empty()) screen.Grab(first.area).save(QString::fromStdString(shot), "PNG");
  const double idleShown = WakeupsPerSecond(child, seconds);
  const Clock::time_point firstEnd = Clock::now();
  if (!close(first.area)) {
    fprintf(stderr, "PopoverBench: a click outside did not close the popover\n");
    return 1;
  }
  Serve(1000);
  const double idleClosed = WakeupsPerSecond(child, seconds);

  std::vector<double> mapped, drawn;
  Clock::time_point lastStart, lastEnd;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> opens;
  for (int round = 0; round < rounds; ++round) {
    const Open next = open();
    if (next.mapped < 0) {
      fprintf(stderr, "PopoverBench: the popover did not show with the program running\n");
      break;
    }
    mapped.push_back(next.mapped);
    lastStart = next.start;
    if (next.drawn >= 0) drawn.push_back(next.drawn);
    Serve(300);
    lastEnd = Clock::now();
    opens.emplace_back(lastStart, lastEnd);
    if (!close(next.area)) {
      fprintf(stderr, "PopoverBench: a click outside did not close the popover\n");
      break;
    }
    Serve(300);
  }
  const bool sameChild = Vururere::DesktopTask && Vururere::DesktopTask->processIdentifier() == child;

  printf("PopoverBench (%d files, popover %dx%d)\n", files, first.area.width, first.area.height);
  printf("  first start, to the mapped popover:    %.0f ms (goal under 300 ms)\n", first.mapped);
  printf("  first start, to the first icon drawn:  %.0f ms\n", first.drawn);
  printf("  first start, CPU of the program until mapped: %.0f ms\n", first.cpu);
  printf("  program running, to the mapped popover: %s (goal under 300 ms)\n", Statistics(mapped).c_str());
  printf("  program running, to the first icon:     %s\n", Statistics(drawn).c_str());
  printf("  wake-ups, popover still:  %.2f per second over %.0f s (goal 0)\n", idleShown, seconds);
  printf("  wake-ups, no popover:     %.2f per second over %.0f s\n", idleClosed, seconds);
  printf("  context switches of the program since its start: %lld\n", ContextSwitches(child));
  if (!sameChild) printf("  note: the desktop program was started again during the rounds\n");
  printf("  marks of the desktop program, first start (from the request):\n");
  PrintMarks(traceFile, first.start, firstEnd);
  if (!mapped.empty()) {
    printf("  marks of the desktop program, last open with it running:\n");
    PrintMarks(traceFile, lastStart, lastEnd);
    printf("  marks of the desktop program with it running, medians over the opens:\n");
    PrintMedianMarks(traceFile, opens);
  }
  fflush(stdout);

  NSDistributedNotificationCenter::defaultCenter()->removeObserver(&observer);
  if (Vururere::DesktopTask) {
    Vururere::DesktopTask->terminate();
    ServeUntil([] { return Vururere::DesktopTask == nullptr; }, 5000);
  }
  CFBundleSetMainBundlePath(nullptr);
  if (!keptMarks.empty()) fs::copy_file(traceFile, keptMarks, fs::copy_options::overwrite_existing);
  fs::remove_all(root);
  // The session bus ends before this program does: its connection would end
  // the program with SIGTERM on the way out.
  signal(SIGTERM, SIG_IGN);
  return 0;
}
