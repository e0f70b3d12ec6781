// Quick find while the user types, in this process on a private X server:
// 100,000 files in one folder (searched in its listing) and a tree of 1,000
// folders of 100 files each (walked for each query), "r", "re" and "rep"
// typed 50 ms apart into the window's field as key presses on the X server
// (XTest), warm cache, the event loop waiting for events between them as the
// program's does. For each keystroke: the main thread's busy time until the
// next one (every event the loop delivered: the key itself, the rows taken
// in, the table's drawing) and the part of it the thread was working (not
// waiting for the X server nor taken off the processor by another thread),
// the thread's own processor time over that span (the loop's waking and
// waiting too), and the time until the query's first rows and its full list
// showed (a query that a later keystroke replaced has no full list). Then
// the process's wake-ups over 2 s while no one types.
//
//   QuickFindBench [--only folder|tree] [--files <n>]
//
// QUICKFIND_BENCH_EXPLAIN writes each keystroke's events with their waits,
// the times the thread was taken off the processor and its page faults;
// QUICKFIND_BENCH_PAINTS each widget's paints.
//
// It reports; it does not judge.
#include <AppKit/NSApplication.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QWidget>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "NSStringFileObjectUtilities.h"
#include "QuickFindControllerTestAccess.h"
#include "TQuickFindController.h"
#include "XTestInput.h"
#include "BenchDisplay.h"
#include "BenchHome.h"
#include "BenchTurns.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using benchsupport::ThreadMillis;

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// What the window's search field holds.
std::string FieldText(TQuickFindController *controller) {
  const NSString *field = controller->searchField()->stringValue();
  return field && field->UTF8String() ? field->UTF8String() : "";
}

// Names of words, so that "r" finds most, "re" fewer and "rep" fewer still.
std::string NameOf(size_t n) {
  static const char *const words[] = {"alpha", "report", "river", "green", "summer", "repair", "notes", "draft",
                                      "budget", "photo", "invoice", "letter", "plan", "receipt", "scan", "memo"};
  return std::string(words[n % 16]) + "-" + words[(n / 16) % 16] + "-" + std::to_string(n) + ".txt";
}

void MakeFiles(const std::string &folder, size_t count, size_t first) {
  fs::create_directories(folder);
  for (size_t i = 0; i < count; ++i) std::ofstream(folder + "/" + NameOf(first + i));
}

// With QUICKFIND_BENCH_PAINTS set, each widget's paints and the time they
// took (the whole delivery, its event filters too) are written before the
// typing and after each keystroke.
class PaintTracer {
 public:
  bool Deliver(QObject *object, QEvent *event, const std::function<bool()> &deliver) {
    if (event->type() != QEvent::Paint || !object->isWidgetType()) return deliver();
    const QRect box = static_cast<QPaintEvent *>(event)->region().boundingRect();
    QElapsedTimer timer;
    timer.start();
    const bool done = deliver();
    const QWidget *widget = static_cast<QWidget *>(object);
    std::string &line = lines_[std::string(object->metaObject()->className()) + " " +
                               std::to_string(widget->width()) + "x" + std::to_string(widget->height()) + " in " +
                               (widget->parent() ? widget->parent()->metaObject()->className() : "none")];
    line += " " + std::to_string(box.width()) + "x" + std::to_string(box.height()) + ": " +
            std::to_string(timer.nsecsElapsed() / 1000) + "us";
    return done;
  }
  Clock::time_point since = Clock::now();  // the last keystroke
  void Print() {
    for (const auto &[name, line] : lines_) std::printf("  paints of %s:%s\n", name.c_str(), line.c_str());
    lines_.clear();
  }

 private:
  std::map<std::string, std::string> lines_;
};

PaintTracer *gPaintTracer = nullptr;

// What the main thread does, event by event: each event that the loop
// delivers (at the outermost level) is timed, in an autorelease pool of its
// own as the program's loop has it.
struct Meter {
  double busy = 0;     // ms
  double working = 0;  // ms of it on the processor (not waiting, nor taken off it)
  double longest = 0;  // ms
  size_t events = 0;
  std::function<void()> after;  // called after each event
  // With QUICKFIND_BENCH_EXPLAIN set: each event of a keystroke, to be
  // written after it.
  bool explain = false;
  std::string log;
};
Meter gMeter;
// The bench's own timer that ends a wait: not the program's work.
const QObject *gDeadline = nullptr;

class BenchApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject *object, QEvent *event) override {
    const auto deliver = [&] {
      if (!gPaintTracer) return QApplication::notify(object, event);
      return gPaintTracer->Deliver(object, event, [&] { return QApplication::notify(object, event); });
    };
    return turns_.Deliver(
        object, event, object != gDeadline, gMeter.explain,
        [&] {
          NSAutoreleasePool pool;
          return deliver();
        },
        [](const benchsupport::Turn &turn) {
          if (gPaintTracer)
            std::printf("  %.2f ms: event %d to %s, %.3f ms, processor %.3f ms\n",
                        Millis(turn.start - gPaintTracer->since), turn.type, turn.receiver, turn.took, turn.processor);
          if (gMeter.explain) {
            char line[240];
            std::snprintf(line, sizeof line,
                          "    event %d to %s: %.3f ms, processor %.3f ms; waits %ld, taken off %ld, page faults %ld "
                          "(%ld read)\n",
                          turn.type, turn.receiver, turn.took, turn.processor, turn.waits, turn.takenOff,
                          turn.pageFaults, turn.pagesRead);
            gMeter.log += line;
          }
          gMeter.busy += turn.took;
          gMeter.working += turn.processor;
          gMeter.longest = std::max(gMeter.longest, turn.took);
          ++gMeter.events;
          if (gMeter.after) gMeter.after();
        });
  }

 private:
  benchsupport::TurnTimer turns_;
};

// Runs the loop, which waits for events as the program's does, until the
// deadline or until `done` holds after an event.
void RunLoop(Clock::time_point until, const std::function<bool()> &done) {
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  gDeadline = &deadline;
  deadline.start(int(std::max<double>(0, std::ceil(Millis(until - Clock::now())))));
  gMeter.after = [&] {
    if (done()) loop.quit();
  };
  if (!done()) loop.exec();
  gMeter.after = nullptr;
  gDeadline = nullptr;
}

// With QUICKFIND_BENCH_PERF_CONTROL naming the control pipe of a profiler
// started disabled (perf record -D -1 --control fifo:PIPE), only the typing
// is profiled.
void Profile(bool on) { benchsupport::Profile("QUICKFIND_BENCH_PERF_CONTROL", on); }

struct Keystroke {
  std::string query;
  double busy = 0;        // main thread, ms, in the events from the key until the next one (or the end)
  double working = 0;     // of it on the processor
  double cpu = 0;         // the main thread's processor time over the same span, the loop's waiting too
  size_t events = 0;      // events delivered
  double longest = 0;     // the longest of them, ms
  double firstRows = -1;  // ms after the keystroke
  double full = -1;       // ms after the keystroke
  size_t rows = 0;
};

void Type(TQuickFindController *controller, const char *label) {
  // Whatever the window still has to do (its first paints) done first, and
  // the server's first fake input (a Shift, which types nothing) behind.
  testsupport::XTestInput input;
  input.key(50);
  RunLoop(Clock::now() + std::chrono::milliseconds(300), [] { return false; });
  Profile(true);
  if (gPaintTracer) {
    std::printf("before typing:\n");
    gPaintTracer->Print();
  }
  const char *queries[] = {"r", "re", "rep"};
  const uint8_t keys[] = {27, 26, 33};  // r, e and p in the server's default map
  std::vector<Keystroke> results;
  for (size_t i = 0; i < 3; ++i) {
    Keystroke key;
    key.query = queries[i];
    const Meter before = gMeter;
    gMeter.longest = 0;
    gMeter.log.clear();
    const Clock::time_point typed = Clock::now();
    const double typedCpu = ThreadMillis();
    if (gPaintTracer) {
      gPaintTracer->since = typed;
      std::printf("\"%s\" typed:\n", queries[i]);
    }
    input.key(keys[i]);
    bool delivered = false;  // the key reached the field
    const auto watch = [&] {
      const Clock::time_point now = Clock::now();
      if (!delivered) {
        delivered = FieldText(controller) == key.query;
        if (!delivered) return false;
      }
      if (key.firstRows < 0 && TQuickFindControllerTestAccess::queryShown(controller)) key.firstRows = Millis(now - typed);
      if (key.full < 0 && TQuickFindControllerTestAccess::queryShown(controller) && !controller->searching()) {
        key.full = Millis(now - typed);
        key.rows = TQuickFindControllerTestAccess::resultCount(controller);
      }
      return false;
    };
    if (i < 2) {
      RunLoop(typed + std::chrono::milliseconds(50), watch);
    } else {
      // The last query is followed until its list is whole (at most 10 s),
      // and the drawing that follows it.
      RunLoop(typed + std::chrono::seconds(10), [&] { return watch() || key.full >= 0; });
      RunLoop(Clock::now() + std::chrono::milliseconds(50), watch);
    }
    key.cpu = ThreadMillis() - typedCpu;
    key.busy = gMeter.busy - before.busy;
    key.working = gMeter.working - before.working;
    key.events = gMeter.events - before.events;
    key.longest = gMeter.longest;
    gMeter.longest = std::max(gMeter.longest, before.longest);
    results.push_back(key);
    if (gMeter.explain) {
      std::printf("%s, \"%s\": %.2f ms in\n%s", label, key.query.c_str(), key.busy, gMeter.log.c_str());
      gMeter.log.clear();
    }
    if (gPaintTracer) {
      std::printf("after \"%s\":\n", queries[i]);
      gPaintTracer->Print();
    }
  }
  const std::string typedText = FieldText(controller);
  if (typedText != queries[2])
    std::printf("%s: the field has \"%s\" after the typing, not \"%s\": it did not have the keyboard\n", label,
                typedText.c_str(), queries[2]);
  for (const Keystroke &key : results)
    std::printf(
        "%s, \"%s\": main thread %.2f ms (%zu events, the longest %.2f ms; working %.2f ms), processor %.2f ms; "
        "first rows %s; full list %s (%zu rows)\n",
        label, key.query.c_str(), key.busy, key.events, key.longest, key.working, key.cpu,
        key.firstRows < 0 ? "replaced before any" : (std::to_string(key.firstRows) + " ms").c_str(),
        key.full < 0 ? "replaced before the end" : (std::to_string(key.full) + " ms").c_str(), key.rows);
}

// The times each thread of the process went to sleep so far (each one a
// wake-up after it), by thread id: the voluntary context switches only, so
// that a thread taken off a busy processor does not count.
std::map<std::string, long long> ThreadSleeps() {
  std::map<std::string, long long> counts;
  const std::string tasks = "/proc/" + std::to_string(getpid()) + "/task";
  for (const auto &entry : fs::directory_iterator(tasks)) {
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        counts[entry.path().filename().string()] = std::atoll(line.substr(line.find(':') + 1).c_str());
  }
  return counts;
}

void Idle(QApplication &app, const char *label) {
  // Whatever is still queued first, then 2 s of nothing in the event loop,
  // which sleeps until something is due.
  for (int i = 0; i < 20; ++i) {
    app.processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto before = ThreadSleeps();
  QEventLoop loop;
  QTimer::singleShot(2000, &loop, &QEventLoop::quit);
  loop.exec();
  const auto after = ThreadSleeps();
  long long others = 0, main = 0;
  for (const auto &[thread, count] : after) {
    const auto found = before.find(thread);
    const long long woke = count - (found == before.end() ? 0 : found->second);
    (thread == std::to_string(getpid()) ? main : others) += woke;
  }
  // One of the main thread's wake-ups is the end of the measuring wait.
  std::printf("%s, idle 2 s: main thread %lld wake-ups, other threads %lld\n", label, main, others);
}


void Run(QApplication &app, const std::string &folder, bool tree, const char *label) {
  // The files just made written out first: the disk's work would otherwise
  // run beside the typing.
  ::sync();
  TQuickFindController *controller = TQuickFindController::open(S(folder));
  controller->setSpotlightSearch(tree);
  // Warm: the folder listed (or the tree walked once) and its pages cached.
  controller->findString(S("zzz-no-such-name"));
  const Clock::time_point start = Clock::now();
  RunLoop(start + std::chrono::seconds(30), [&] { return TQuickFindControllerTestAccess::queryShown(controller) && !controller->searching(); });
  std::printf("%s: listed in %.1f ms\n", label, Millis(Clock::now() - start));
  // The program has drawn file icons before anyone opens quick find: the
  // icon theme, its settings and the file types are loaded already.
  NSStringFileObjectUtilities::fileImage(S(folder), 16);
  for (const auto &entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    NSStringFileObjectUtilities::fileImage(S(entry.path().string()), 16);
    break;
  }
  controller->findString(S(""));
  Type(controller, label);
  // With QUICKFIND_BENCH_SHOT naming a folder, a picture of the window with
  // the last query's rows is saved there.
  if (const char *shots = std::getenv("QUICKFIND_BENCH_SHOT")) {
    const std::string file = std::string(shots) + "/quickfind-" + (tree ? "tree" : "folder") + ".png";
    static_cast<QWidget *>(controller->window()->platformWidget())->grab().save(QString::fromStdString(file));
    std::printf("%s: the window is in %s\n", label, file.c_str());
  }
  Profile(false);
  Idle(app, label);
  controller->close();
  for (int i = 0; i < 10; ++i) app.processEvents(QEventLoop::AllEvents);
}

}  // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string only;
  size_t files = 100000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
    if (!std::strcmp(argv[i], "--files")) files = size_t(std::atoll(argv[i + 1]));
  }
  const std::string root = (fs::temp_directory_path() / ("quickfind-bench-" + std::to_string(getpid()))).string();
  fs::create_directories(root);
  benchsupport::PrivateBenchDisplay display("QuickFindBench");
  if (!display.Ready()) return 0;
  BenchApplication app(argc, argv);
  NSAutoreleasePool pool;
  CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
  NSApplication::sharedApplication();
  if (std::getenv("QUICKFIND_BENCH_PAINTS")) gPaintTracer = new PaintTracer;
  gMeter.explain = std::getenv("QUICKFIND_BENCH_EXPLAIN") != nullptr;
  if (only.empty() || only == "folder") {
    MakeFiles(root + "/flat", files, 0);
    Run(app, root + "/flat", false, ("folder of " + std::to_string(files)).c_str());
  }
  if (only.empty() || only == "tree") {
    const size_t perFolder = std::max<size_t>(1, files / 1000);
    for (size_t f = 0; f < 1000; ++f)
      MakeFiles(root + "/tree/folder-" + std::to_string(f / 32) + "/sub-" + std::to_string(f), perFolder,
                f * perFolder);
    Run(app, root + "/tree", true, ("tree of 1000 folders, " + std::to_string(perFolder * 1000) + " files").c_str());
  }
  std::error_code ignored;  // a file system daemon may still hold its mount under the cache
  fs::remove_all(root, ignored);
  return 0;
}
