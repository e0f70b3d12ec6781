// The desktop program started as the dock starts it, on a desktop document of
// many objects: the built bundle on a private X server with a window manager,
// a private session bus and a fresh HOME; the document in the dock's data
// folder ("Vururere/<uuid>.qvdesktop"), naming N file objects of which the
// shown folder holds five. This bench is the program's parent, so its
// requests are obeyed.
//
// Reported per document:
//   first answer    launch -> the first answer to a request that does
//                   nothing ("desktops://nothing"), asked as soon as the
//                   program owns its bus name
//   longest stall   the longest round trip of such requests after the first,
//                   asked one after the other (10 ms apart) until two seconds
//                   after the popover showed: how long the main loop was held
//                   at most while the document was read and shown (goal:
//                   under 100 ms); the program's own start comes before the
//                   first answer
//   shown           launch -> the program's mark "open: popover shown"
//   peak RSS        the most the program held, sampled every 10 ms, and the
//                   kernel's high-water mark (VmHWM) (goal: under 300 MB)
//   ended           SIGTERM -> the program's end; the desktop was changed
//                   (a file added to its folder) as the popover showed, and
//                   SIGTERM comes `--settle` ms after that (default 2000): the
//                   program saves what is not yet written before it ends
//   written         the document's size after the end, beside its size as
//                   read, and whether it was written anew after SIGTERM
//
//   DesktopDocumentProgramBench [--bundle <Vururere.app>] [--trace] [--settle <ms>]
//                               [--busy-disk] [objects ...]
//                                  (default: the built bundle; 10 5000 20000 150000:
//                                  the first, a document of ten objects, shows what
//                                  the start of the program costs by itself)
//   --trace prints the program's start-up marks (StartupTrace) of each run.
//   --busy-disk keeps another writer busy on the document's file system for
//   the whole run (4 MB blocks written past the page cache, over and over).
//   For two loaded cores, run it under `taskset -c 0,1` beside two busy loops
//   on those cores.
//
// It reports; it does not judge.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchHome.h"
#include "ChildProcess.h"
#include "GeneratedDesktopDocument.h"
#include "ProcessStats.h"
#include "XDesktop.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char kService[] = "com.quorvane.desktops";

double Since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct Result {
  int objects = 0;
  double firstAnswer = -1, longestStall = 0, shown = -1, ended = -1;
  long long peakKiB = 0, highWaterKiB = 0, readBytes = 0, writtenBytes = 0;
  bool rewritten = false;
  int answers = 0, unanswered = 0;
};

// The moment the trace file first holds the mark, on the bench's clock; the
// program writes its own monotonic milliseconds, which share the clock.
bool TraceHas(const std::string &trace, const char *mark) {
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line))
    if (line.find(mark) != std::string::npos) return true;
  return false;
}

bool gPrintTrace = false;
int gSettleMs = 2000;

struct stat StatusOf(const std::string &path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status;
}

// Another program writing heavily to the same file system: 4 MB blocks past
// the page cache (where the file system allows it), over and over, until
// the end of the run.
class BusyDisk {
 public:
  explicit BusyDisk(const std::string &folder) : path_(folder + "/busy-disk.bin") {
    writer_ = std::thread([this] {
      constexpr size_t kBlock = 4 << 20, kBlocks = 256;
      void *block = nullptr;
      if (posix_memalign(&block, 4096, kBlock) != 0) return;
      std::memset(block, 0x5a, kBlock);
      while (running_) {
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0600);
        const bool direct = fd >= 0;
        if (!direct) fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) break;
        for (size_t i = 0; i < kBlocks && running_; ++i)
          if (write(fd, block, kBlock) != ssize_t(kBlock)) break;
        if (!direct) fdatasync(fd);
        close(fd);
      }
      free(block);
    });
  }
  ~BusyDisk() {
    running_ = false;
    writer_.join();
    fs::remove(path_);
  }

 private:
  std::string path_;
  std::atomic<bool> running_{true};
  std::thread writer_;
};

Result Run(const std::string &bundle, const std::string &display, const std::string &root, int objects) {
  Result result;
  result.objects = objects;
  const std::string folder = root + "/shown-" + std::to_string(objects);
  const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/Varnel/Vururere";
  fs::create_directories(folder);
  fs::create_directories(data);
  const std::string document = data + "/7D9E4C1A-0B6F-4E55-9C1E-" + std::to_string(100000000000 + objects) + ".qvdesktop";
  testsupport::WriteGeneratedDesktopDocument(folder, document, objects, 5);
  const struct stat read = StatusOf(document);
  result.readBytes = read.st_size;
  const std::string trace = root + "/trace-" + std::to_string(objects) + ".txt";
  fs::remove(trace);

  testsupport::SessionBus bus;
  QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "bench");
  const std::string program = bundle + "/Contents/MacOS/Vururere";
  const auto launched = Clock::now();
  testsupport::Child child({program},
                           {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(),
                            "HOME=" + std::string(std::getenv("HOME")),
                            "XDG_CONFIG_HOME=" + std::string(std::getenv("XDG_CONFIG_HOME")),
                            "XDG_DATA_HOME=" + std::string(std::getenv("XDG_DATA_HOME")),
                            "XDG_CACHE_HOME=" + std::string(std::getenv("XDG_CACHE_HOME")),
                            "XDG_RUNTIME_DIR=" + std::string(std::getenv("XDG_RUNTIME_DIR")), "QT_QPA_PLATFORM=xcb",
                            "VARNEL_TRACE_FILE=" + trace, "path=" + folder, "document=" + document,
                            "where={{400, 0}, {48, 48}}", "edge=1", "parent=" + std::to_string(getpid())},
                           root + "/stderr-" + std::to_string(objects) + ".txt");
  const pid_t pid = child.Pid();

  std::atomic<bool> sampling{true};
  std::atomic<long long> peak{0};
  std::thread sampler([&] {
    while (sampling) {
      peak = std::max<long long>(peak, ProcessField(pid, "status", "VmRSS"));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  while (!connection.interface()->isServiceRegistered(kService).value() && Since(launched) < 60000)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  double shownAt = -1;
  while (Since(launched) < 120000) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, "/", kService, "GetURL");
    call << QString("desktops://nothing");
    const auto asked = Clock::now();
    const QDBusMessage reply = connection.call(call, QDBus::Block, 60000);
    const double took = Since(asked);
    if (reply.type() == QDBusMessage::ReplyMessage) {
      ++result.answers;
      if (result.firstAnswer < 0)
        result.firstAnswer = Since(launched);
      else
        result.longestStall = std::max(result.longestStall, took);
    } else {
      ++result.unanswered;
    }
    if (shownAt < 0 && TraceHas(trace, "open: popover shown")) {
      result.shown = shownAt = Since(launched);
      std::ofstream(folder + "/added while shown.txt") << "added";
    }
    if (shownAt >= 0 && Since(launched) > shownAt + gSettleMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.highWaterKiB = ProcessField(pid, "status", "VmHWM");
  const struct stat beforeEnd = StatusOf(document);
  const auto asked = Clock::now();
  kill(pid, SIGTERM);
  child.WaitWithin(30000);
  result.ended = Since(asked);
  const struct stat written = StatusOf(document);
  result.writtenBytes = written.st_size;
  result.rewritten = written.st_ino != beforeEnd.st_ino;
  sampling = false;
  sampler.join();
  result.peakKiB = peak;
  if (gPrintTrace) {
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) std::printf("  %s\n", line.c_str());
  }
  QDBusConnection::disconnectFromBus("bench");
  fs::remove_all(folder);
  fs::remove(document);
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  benchsupport::PrivateBenchHome home;
  QCoreApplication app(argc, argv);
  std::vector<int> counts;
  std::string bundle = VURURERE_BUNDLE_DIR;
  bool busyDisk = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--bundle" && i + 1 < argc)
      bundle = argv[++i];
    else if (std::string(argv[i]) == "--trace")
      gPrintTrace = true;
    else if (std::string(argv[i]) == "--settle" && i + 1 < argc)
      gSettleMs = std::atoi(argv[++i]);
    else if (std::string(argv[i]) == "--busy-disk")
      busyDisk = true;
    else
      counts.push_back(std::atoi(argv[i]));
  }
  if (counts.empty()) counts = {10, 5000, 20000, 150000};
  XDesktop desktop(false, "1280x800x24");
  if (!desktop.Missing().empty()) {
    std::printf("skipped: %s is not installed\n", desktop.Missing().c_str());
    return 0;
  }
  std::optional<BusyDisk> busy;
  if (busyDisk) busy.emplace(home.Root());
  for (int objects : counts) {
    const Result r = Run(bundle, desktop.Display(), home.Root(), objects);
    std::printf("document objects=%d first_answer_ms=%.0f longest_stall_ms=%.0f shown_ms=%.0f peak_rss_mb=%.0f "
                "vmhwm_mb=%.0f answers=%d unanswered=%d sigterm_end_ms=%.0f read_mb=%.1f written_mb=%.1f "
                "written_at_end=%s\n",
                r.objects, r.firstAnswer, r.longestStall, r.shown, double(r.peakKiB) / 1024,
                double(r.highWaterKiB) / 1024, r.answers, r.unanswered, r.ended, double(r.readBytes) / 1e6,
                double(r.writtenBytes) / 1e6, r.rewritten ? "yes" : "no");
    std::fflush(stdout);
  }
  return 0;
}
