// The dock at scale as its user feels it, in this process on Qt's offscreen
// platform (the dock's own code, its windows painted into their backing
// stores):
//   - popover: a folder item's browser over a folder of --files files: from
//     the call that shows it to its first icon drawn, and the popover's
//     window height against the screen's;
//   - menu: the folder item's menu of the same folder: from the call to the
//     menu filled and laid out;
//   - stack: a stack of --files file items, made as the dock makes them (the
//     time to make it and the process's threads then are printed): from the
//     open to the first icon drawn in its viewer;
//   - scroll: a folder of --images PNG pictures on a tmpfs, in a folder
//     item's browser and then in the viewer of a stack of the same files:
//     scrolled from top to bottom at --screens-per-second (a frame every
//     16 ms), as a quick user does;
//     then the time until every cell of the last screen shows its preview,
//     the thumbnails made on the way (of the cells' worker and of the file
//     items' workers), the items left holding a thumbnail and the process's
//     resident memory;
//   - drop: a tree of --drop-mb MB on a tmpfs dropped on a desktop dock whose
//     folder is on another volume: the drop's own call, the time to the
//     last file arrived, and whether the original is left (a move leaves
//     none);
// and for each the longest time the main thread did not answer (a thread
// asks it for a turn every 2 ms and measures the wait: goal under 50 ms).
// Last, with everything closed, the main thread's wake-ups over --rest
// seconds (goal 0), apart from the times a loaded machine preempted it.
//
//   DockScaleBench [--files N] [--images N] [--screens-per-second N] [--drop-mb N] [--rest S] [--only popover,menu,stack,scroll,drop]
//                  [--explain MS]
//
// --explain MS writes each turn of the main thread's loop (an event it
// delivered) that took MS or more while a case was measured: when, what,
// how long, how much of it on the processor, and the pages it touched.
// With DOCK_SCALE_BENCH_PERF_CONTROL naming the control pipe of a profiler
// started disabled (perf record -D -1 --control fifo:PIPE), only the cases
// are profiled, from their start to their figures.
//
// It reports; it does not judge (goals: first icons within 300 ms, no stall
// over 50 ms, nothing awake at rest).

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/Foundation.h>
#include <LaunchServices/UTType.h>

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QImage>

#include "ProcessStats.h"
#include "BenchHome.h"
#include "Testing/UFileGridViewTesting.h"
#include "Items/FileItemTestAccess.h"
#include "BenchTurns.h"
#include "TFolderMenu.h"
#include "Popovers/TStackViewerController.h"
#include "Docks/UDesktopDock.h"
#include "Docks/DropTransferTestAccess.h"
#include "DockSupport/UThemeInternal.h"
#include "Items/UFileItem.h"
#include "UFolderViewer.h"
#include "Items/UStackItem.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

using benchsupport::ThreadMillis;

// With --explain: the turns of the loop that took long, while a case is
// measured (explainSince set).
struct Explainer {
  double threshold = -1;  // ms; below 0, off
  std::optional<Clock::time_point> since;
};
Explainer gExplain;

void Profile(bool on) { benchsupport::Profile("DOCK_SCALE_BENCH_PERF_CONTROL", on); }

class BenchApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject *object, QEvent *event) override {
    return turns_.Deliver(
        object, event, gExplain.threshold >= 0 && gExplain.since, true,
        [&] { return QApplication::notify(object, event); },
        [](const benchsupport::Turn &turn) {
          if (turn.took < gExplain.threshold || !gExplain.since) return;
          std::printf("  turn at %.1f ms: event %d to %s, %.1f ms, processor %.1f ms, page faults %ld, taken off %ld\n",
                      std::chrono::duration<double, std::milli>(turn.start - *gExplain.since).count(), turn.type,
                      turn.receiver, turn.took, turn.processor, turn.pageFaults, turn.takenOff);
        });
  }

 private:
  benchsupport::TurnTimer turns_;
};

// Asks the main thread for a turn every 2 ms and keeps the longest wait.
class StallMeter {
 public:
  StallMeter() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] {
      while (!state->stop) {
        const Clock::time_point asked = Clock::now();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        NSPerformOnMainThread(
            [state, asked, answered] {
              const double waited = MsSince(asked);
              std::lock_guard guard(state->lock);
              // A turn asked for before the last reset belongs to what came before.
              if (asked >= state->resetAt) state->longest = std::max(state->longest, waited);
              *answered = true;
            },
            false);
        while (!*answered && !state->stop) std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~StallMeter() {
    state_->stop = true;
    thread_.join();
  }
  void Reset() {
    std::lock_guard guard(state_->lock);
    state_->longest = 0;
    state_->resetAt = Clock::now();
    gExplain.since = state_->resetAt;
    Profile(true);
  }
  // The case measured: the explaining and profiling stop.
  void Stop() {
    Profile(false);
    gExplain.since.reset();
  }
  double LongestMs() {
    std::lock_guard guard(state_->lock);
    return state_->longest;
  }

 private:
  struct State {
    std::atomic<bool> stop{false};
    std::mutex lock;
    double longest = 0;
    Clock::time_point resetAt;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// Runs the event loop until done answers true (checked every 2 ms); false
// after the seconds.
bool RunUntil(const std::function<bool()> &done, double seconds = 120) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  bool reached = false;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  QObject::connect(&check, &QTimer::timeout, [&] {
    // Remembered as seen: what is drawn may be marked for drawing again
    // before the loop returns (an icon that arrives later).
    if (!reached) reached = done();
    if (reached || Clock::now() > end) loop.quit();
  });
  check.start(2);
  loop.exec();
  return reached;
}

// The main thread's switches: voluntary ones are its wake-ups (it slept and
// something woke it); involuntary ones are the machine taking the processor
// from it while it ran, which a loaded machine does to the measuring itself.
struct Switches {
  long long voluntary = 0, involuntary = 0;
};
Switches MainThreadSwitches() {
  std::ifstream status("/proc/self/task/" + std::to_string(getpid()) + "/status");
  Switches switches;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
      switches.voluntary = std::atoll(line.substr(line.find(':') + 1).c_str());
    else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      switches.involuntary = std::atoll(line.substr(line.find(':') + 1).c_str());
  }
  return switches;
}

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// Whether the grid has drawn the cell of its first place.
bool FirstIconDrawn(TGridView *grid) {
  TObjectArray *cells = grid->cellArray();
  if (!cells) return false;
  for (void *value : *cells) {
    auto *cell = dynamic_cast<TFileGridCell *>(static_cast<TGridCell *>(value));
    if (cell && cell->GetIndex() == 0) return !cell->GetNeedsDisplay();
  }
  return false;
}

struct Options {
  int files = 100000;
  int images = 20000;
  double screensPerSecond = 15;
  int dropMb = 2048;
  double rest = 5;
  std::string only;
  bool Runs(const char *what) const { return only.empty() || only.find(what) != std::string::npos; }
};

// A window at the bottom of the screen that popovers point into, as a dock's canvas.
struct Anchor {
  Anchor() {
    window = new NSWindow(NSMakeRect(0, 0, 1280, 80), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    view = new NSView(NSMakeRect(0, 0, 1280, 80));
    window->setContentView(view);
    window->orderFront(nullptr);
  }
  ~Anchor() {
    window->close();
    window->release();
    view->release();
  }
  NSWindow *window;
  NSView *view;
};

// The worker's listing alone, sorted by name, on this thread.
void Listing(const Options &options, const std::string &folder) {
  NSAutoreleasePool pool;
  FolderListing::Request request;
  request.folder = folder;
  request.sortMethod = 0;
  request.measured = 32;
  const Clock::time_point start = Clock::now();
  const double startCpu = ThreadMillis();
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  const FolderListing::Result result = FolderListing::List(request);
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  std::printf("listing files=%d entries=%zu ms=%.1f processor_ms=%.1f page_faults=%ld\n", options.files,
              result.entries.size(), MsSince(start), ThreadMillis() - startCpu, after.ru_minflt - before.ru_minflt);
}

// What the program has done before its user opens a popover (fonts and
// icons loaded, a popover shown): one over a small folder, not measured.
void WarmUp(Anchor &anchor) {
  NSAutoreleasePool pool;
  char pattern[] = "/dev/shm/dock-scale-warm-XXXXXX";
  if (!mkdtemp(pattern)) return;
  for (int i = 0; i < 20; ++i) std::ofstream(std::string(pattern) + "/file " + std::to_string(i) + ".txt") << "x";
  auto *viewer = new TPopoverFolderViewerController();
  viewer->setAnimates(false);
  viewer->showRelativeToRect(NSMakeRect(620, 10, 40, 60), anchor.view, NSMaxYEdge, S(pattern), false);
  RunUntil([&] { return FirstIconDrawn(viewer->gridView()); });
  RunUntil([] { return false; }, 0.3);
  viewer->close();
  RunUntil([&] { return !viewer->isShown(); }, 5);
  viewer->release();
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
}

void Popover(const Options &options, const std::string &folder, StallMeter &meter, Anchor &anchor) {
  NSAutoreleasePool pool;
  meter.Reset();
  auto *viewer = new TPopoverFolderViewerController();
  viewer->setAnimates(false);
  const Clock::time_point start = Clock::now();
  viewer->showRelativeToRect(NSMakeRect(620, 10, 40, 60), anchor.view, NSMaxYEdge, S(folder), false);
  const bool drawn = RunUntil([&] { return FirstIconDrawn(viewer->gridView()); });
  const double first = MsSince(start);
  RunUntil([] { return false; }, 0.5);  // what follows the first frame
  NSWindow *popup = viewer->popover()->popoverWindow();
  const double height = popup ? popup->frame().size.height : 0;
  meter.Stop();
  std::printf("popover files=%d first_icon_ms=%.1f%s longest_stall_ms=%.1f window_height=%.0f screen_height=%.0f "
              "cells_made=%ld\n",
              options.files, first, drawn ? "" : " (never)", meter.LongestMs(), height,
              NSScreen::mainScreen()->frame().size.height, long(viewer->gridView()->cellArray()->Count()));
  viewer->close();
  RunUntil([&] { return !viewer->isShown(); }, 5);
  viewer->release();
}

void Menu(const Options &options, const std::string &folder, StallMeter &meter) {
  NSAutoreleasePool pool;
  meter.Reset();
  auto *menu = new TFolderMenu(S(folder), true);
  menu->setShowOpenInFinder(true);
  bool filled = false;
  const Clock::time_point start = Clock::now();
  menu->fillThen([&] { filled = true; });
  RunUntil([&] { return filled; });
  // Laid out as it would show.
  static_cast<QMenu *>(menu->platformMenu())->sizeHint();
  const double ms = MsSince(start);
  meter.Stop();
  std::printf("menu files=%d filled_ms=%.1f items=%ld longest_stall_ms=%.1f\n", options.files, ms,
              long(menu->numberOfItems()), meter.LongestMs());
  menu->release();
}

void Stack(const std::string &folder, StallMeter &meter, Anchor &anchor) {
  NSAutoreleasePool pool;
  const Clock::time_point made = Clock::now();
  TStackItem *stack = TStackItem::Create();
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().string());
  for (const std::string &path : names) {
    NSAutoreleasePool each;
    TFileItem *item = TFileItem::CreateWithPath(S(path));
    stack->InsertItem(item, stack->GetItems()->Count());
    item->Release();
  }
  int threads = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/task")) ++threads;
  std::printf("stack made of %zu items in %.0f ms, threads=%d\n", names.size(), MsSince(made), threads);
  // What making the items left for the main thread's next turns (their
  // preview requests, sent at the end of a turn) belongs to the making, not
  // to opening the stack.
  RunUntil([] { return false; }, 0.5);
  meter.Reset();
  const Clock::time_point start = Clock::now();
  auto *viewer = new TStackViewerController(stack);
  viewer->setAnimates(false);
  viewer->showRelativeToRectOnceListed(NSMakeRect(620, 10, 40, 60), anchor.view, NSMaxYEdge, false);
  const bool drawn = RunUntil([&] { return FirstIconDrawn(viewer->gridView()); });
  const double first = MsSince(start);
  RunUntil([] { return false; }, 0.5);
  NSWindow *popup = viewer->popover() ? viewer->popover()->popoverWindow() : nullptr;
  const double height = popup ? popup->frame().size.height : 0;
  meter.Stop();
  std::printf("stack items=%zu first_icon_ms=%.1f%s longest_stall_ms=%.1f window_height=%.0f screen_height=%.0f "
              "cells_made=%ld\n",
              names.size(), first, drawn ? "" : " (never)", meter.LongestMs(), height,
              NSScreen::mainScreen()->frame().size.height, long(viewer->gridView()->cellArray()->Count()));
  viewer->close();
  RunUntil([&] { return !viewer->isShown(); }, 5);
  viewer->release();
  stack->Release();
}

// A folder of the count of PNG pictures on a tmpfs (one photo-sized
// picture, costly to decode, written under every name); its path.
std::string MakePictures(const std::string &root, int count) {
  const std::string folder = root + "/Pictures";
  fs::create_directories(folder);
  QImage picture(1200, 900, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 3) & 255, ((x ^ y) * 5) & 255));
  const std::string first = folder + "/picture 000000.png";
  picture.save(QString::fromStdString(first), "PNG");
  for (int i = 1; i < count; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "/picture %06d.png", i);
    fs::copy_file(first, folder + name);
  }
  return folder;
}

// The whole process's processor time, in ms.
double ProcessMillis() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Scrolls the grid from its top to its bottom at the speed, a step a frame
// (16 ms of the event loop each); the frames taken.
int ScrollToEnd(TGridView *grid, double screensPerSecond) {
  NSClipView *clip = grid->enclosingClipView();
  if (!clip) return 0;
  int frames = 0;
  for (;;) {
    const CGRect shown = grid->documentVisibleRect();
    const CGFloat bottom = grid->frame().size.height - shown.size.height;
    if (shown.origin.y >= bottom) break;
    const CGFloat step = std::max<CGFloat>(1, shown.size.height * screensPerSecond * 0.016);
    clip->scrollToPoint(NSMakePoint(0, std::min(bottom, shown.origin.y + step)));
    RunUntil([] { return false; }, 0.016);
    ++frames;
  }
  return frames;
}

// The cells that show, made, and whether each shows a preview; false while
// a place that shows has no cell yet.
bool LastScreenShown(TGridView *grid, const std::function<bool(TFileGridCell *)> &shows, int *cellsShown) {
  const CGRect visible = grid->documentVisibleRect();
  int count = 0;
  bool all = true;
  for (void *value : *grid->cellArray()) {
    auto *cell = dynamic_cast<TFileGridCell *>(static_cast<TGridCell *>(value));
    if (!cell || !CGRectIntersectsRect(cell->GetFrame(), visible)) continue;
    ++count;
    if (!shows(cell)) all = false;
  }
  *cellsShown = count;
  return all && count > 0;
}

// Scrolls the viewer's grid to its end and waits for the last screen's
// previews; prints the figures under the name.
void ScrollAndWait(const char *name, const Options &options, TGridView *grid, StallMeter &meter,
                   const std::function<bool(TFileGridCell *)> &shows, const std::function<int()> &holding) {
  const uint64_t cellsBefore = TFileGridCellTestAccess::PreviewsBegun();
  const uint64_t itemsBefore = TFileItemTestAccess::PreviewsStarted();
  const double cpuBefore = ProcessMillis();
  meter.Reset();
  const Clock::time_point start = Clock::now();
  const int frames = ScrollToEnd(grid, options.screensPerSecond);
  const double scrolled = MsSince(start);
  const Clock::time_point end = Clock::now();
  int cells = 0;
  const bool shown = RunUntil([&] { return LastScreenShown(grid, shows, &cells); }, 300);
  const double last = MsSince(end);
  meter.Stop();
  std::printf("scroll %s images=%d frames=%d scroll_ms=%.0f last_screen_previews_ms=%.0f%s cells_shown=%d "
              "previews_made=%llu (cells %llu, items %llu) processor_ms=%.0f longest_stall_ms=%.1f "
              "items_holding_thumbnails=%d resident_mb=%.0f\n",
              name, options.images, frames, scrolled, last, shown ? "" : " (never)", cells,
              (unsigned long long)(TFileGridCellTestAccess::PreviewsBegun() - cellsBefore +
                                   TFileItemTestAccess::PreviewsStarted() - itemsBefore),
              (unsigned long long)(TFileGridCellTestAccess::PreviewsBegun() - cellsBefore),
              (unsigned long long)(TFileItemTestAccess::PreviewsStarted() - itemsBefore), ProcessMillis() - cpuBefore,
              meter.LongestMs(), holding ? holding() : -1, ResidentMegabytes());
}

void Scroll(const Options &options, StallMeter &meter, Anchor &anchor) {
  NSAutoreleasePool pool;
  char pattern[] = "/dev/shm/dock-scale-pictures-XXXXXX";
  if (!mkdtemp(pattern)) return;
  const std::string folder = MakePictures(pattern, options.images);
  {
    auto *viewer = new TPopoverFolderViewerController();
    viewer->setAnimates(false);
    viewer->showRelativeToRect(NSMakeRect(620, 10, 40, 60), anchor.view, NSMaxYEdge, S(folder), false);
    RunUntil([&] { return FirstIconDrawn(viewer->gridView()); });
    ScrollAndWait("popover", options, viewer->gridView(), meter,
                  [](TFileGridCell *cell) { return cell->HasThumbnail(); }, nullptr);
    viewer->close();
    RunUntil([&] { return !viewer->isShown(); }, 5);
    viewer->release();
  }
  {
    TStackItem *stack = TStackItem::Create();
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<TFileItem *> items;
    for (const std::string &path : names) {
      NSAutoreleasePool each;
      TFileItem *item = TFileItem::CreateWithPath(S(path));
      stack->InsertItem(item, stack->GetItems()->Count());
      items.push_back(item);
    }
    auto *viewer = new TStackViewerController(stack);
    viewer->setAnimates(false);
    viewer->showRelativeToRectOnceListed(NSMakeRect(620, 10, 40, 60), anchor.view, NSMaxYEdge, false);
    RunUntil([&] { return FirstIconDrawn(viewer->gridView()); });
    ScrollAndWait(
        "stack", options, viewer->gridView(), meter,
        [](TFileGridCell *cell) {
          auto *stacked = dynamic_cast<TFileStackCell *>(cell);
          return cell->HasThumbnail() || (stacked && stacked->GetItem()->HasPreview());
        },
        [&] { return int(std::count_if(items.begin(), items.end(), [](TFileItem *i) { return i->HasPreview(); })); });
    viewer->close();
    RunUntil([&] { return !viewer->isShown(); }, 5);
    viewer->release();
    for (TFileItem *item : items) item->Release();
    stack->Release();
    TFileItemTestAccess::WaitForPreviews(60);
  }
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
}

void Drop(const Options &options, StallMeter &meter) {
  NSAutoreleasePool pool;
  // The tree on a tmpfs, the desktop's folder on the disk of the run's home.
  char pattern[] = "/dev/shm/dock-scale-drop-XXXXXX";
  if (!mkdtemp(pattern)) return;
  const std::string source = std::string(pattern) + "/Footage";
  const std::string target = benchsupport::gPrivateBenchHome.Root() + "/Desktop folder";
  fs::create_directories(target);
  const int files = 256;
  const size_t fileBytes = size_t(options.dropMb) * 1024 * 1024 / files;
  const std::string block(1 << 20, 'v');
  for (int i = 0; i < files; ++i) {
    const std::string folder = source + "/day " + std::to_string(i / 16);
    fs::create_directories(folder);
    std::ofstream file(folder + "/clip " + std::to_string(i) + ".mov", std::ios::binary);
    for (size_t written = 0; written < fileBytes; written += block.size())
      file.write(block.data(), std::streamsize(std::min(block.size(), fileBytes - written)));
  }
  TDesktopDock *dock = TDesktopDock::Create(S(target));
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  NSPasteboardItem *entry = NSPasteboardItem::item();
  entry->setStringForType(NSURL::fileURLWithPath(S(source))->absoluteString(), NSString::fromCF(kUTTypeFileURL));
  board->writeObjects(NSArray::arrayWithObject(entry));
  meter.Reset();
  const Clock::time_point start = Clock::now();
  const bool taken = dock->HandleReceiveDrag(board);
  const double call = MsSince(start);
  RunUntil([] { return TDropTransferTestAccess::Running() == 0; }, 600);
  const double all = MsSince(start);
  meter.Stop();
  // Across volumes a drop moves: the original goes once its copy is whole.
  std::printf("drop mb=%d taken=%d drop_call_ms=%.1f moved_ms=%.0f longest_stall_ms=%.1f arrived=%d "
              "original_left=%d\n",
              options.dropMb, int(taken), call, all, meter.LongestMs(), int(fs::exists(target + "/Footage")),
              int(fs::exists(source)));
  dock->Release();
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
  fs::remove_all(target, ignored);
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--files") options.files = std::atoi(argv[i + 1]);
    else if (flag == "--images") options.images = std::atoi(argv[i + 1]);
    else if (flag == "--screens-per-second") options.screensPerSecond = std::atof(argv[i + 1]);
    else if (flag == "--drop-mb") options.dropMb = std::atoi(argv[i + 1]);
    else if (flag == "--rest") options.rest = std::atof(argv[i + 1]);
    else if (flag == "--only") options.only = argv[i + 1];
    else if (flag == "--explain") gExplain.threshold = std::atof(argv[i + 1]);
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is taken
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  BenchApplication application(argc, argv);
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  NSAutoreleasePool pool;
  NSView::setKeptDrawingMemory(16 << 20);  // as the dock does
  // The themes the program loads as it starts: a dock made without them
  // would ask its user about a missing theme.
  UTheme::LoadThemeTable({VARNEL_SOURCE_DIR "/Resources/Themes"});

  // The folder on a tmpfs, as a Downloads folder of the user's.
  char pattern[] = "/dev/shm/dock-scale-XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  const std::string folder = std::string(pattern) + "/Downloads";
  fs::create_directories(folder);
  for (int i = 0; i < options.files; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "/download %06d.%s", i, i % 3 ? "txt" : "pdf");
    std::ofstream(folder + name) << "x";
  }
  {
    Anchor anchor;
    StallMeter meter;
    RunUntil([] { return false; }, 0.5);  // the anchor shown
    WarmUp(anchor);
    if (options.Runs("listing")) Listing(options, folder);
    if (options.Runs("popover")) Popover(options, folder, meter, anchor);
    if (options.Runs("menu")) Menu(options, folder, meter);
    if (options.Runs("stack")) Stack(folder, meter, anchor);
    if (options.Runs("scroll")) Scroll(options, meter, anchor);
    if (options.Runs("drop")) Drop(options, meter);
  }
  std::error_code ignored;
  fs::remove_all(pattern, ignored);

  // At rest: nothing shown, nothing under way.
  RunUntil([] { return false; }, 1);
  const Switches before = MainThreadSwitches();
  QEventLoop rest;
  QTimer::singleShot(int(options.rest * 1000), &rest, &QEventLoop::quit);
  rest.exec();
  const Switches after = MainThreadSwitches();
  // Less the rest's own end (its timer).
  std::printf("rest seconds=%.0f main_thread_wakeups=%lld involuntary_switches=%lld\n", options.rest,
              after.voluntary - before.voluntary - 1, after.involuntary - before.involuntary);
  return 0;
}
