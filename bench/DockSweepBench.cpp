// A pointer sweeping across a magnified dock, in this process on a private
// X server of 1280 x 800 with a compositing manager: a bottom dock of 14
// items at 48 points, each drawing a fixed image, with "magnification" 0.54
// (84-point frames, 175 %) shown in the overlay. A second thread moves the
// real pointer through XTest every 16 ms, back and forth over the dock, for
// 10 seconds. Reported: how many moves reach the dock's canvas (inside an
// item only crossings do), the CPU time the dock spends per pointer move (all
// threads but the mover), the pixels its windows repaint per move, the frames
// a second its windows show (repaints in one pass of the event loop count
// once) and the CPU per frame, how long after the pointer crosses into an
// item a frame first shows that item grown, and the wake-ups of the
// process in the 10 seconds after the pointer left the dock (after a second
// for the tag to fade).
//
//   DockSweepBench [--seconds <n>] [--kinds sweep|files|notes]
//
// The kinds of items: "sweep" (the default) draws fixed images; "files" are
// 14 file items of everyday files; "notes" are 6 of those files, 4 web
// locations that drew their site icons (from a server of its own on the
// loopback address) and 4 notes, the note editor open on one of them.
//
// It reports; it does not judge.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTimer>

#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "DockDataFixture.h"
#include "DockSweepScene.h"
#include "Docks/SpriteCoreAnimationViewTestAccess.h"
#include "Items/DockItemTestAccess.h"
#include "Items/WebLocationItemTestAccess.h"
#include "LoopbackHttpServer.h"
#include "Items/UNoteItem.h"
#include "Windows/MainWindowControllerTestAccess.h"
#include "Windows/TTextEditorWindowController.h"
#include "Items/UWebLocationItem.h"
#include "ProcessStats.h"
#include "App/Globals.h"
#include "DockSupport/USpriteCoreAnimation.h"
#include "XPrograms.h"
#include "XServer.h"
#include "BenchHome.h"

#include <xcb/xtest.h>

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Sums the area of every repaint the windows of the process get and, while
// recording, notes each frame: its time and the item magnified in it.
class PaintCounter : public QObject {
 public:
  struct Frame {
    double time;
    int magnified;  // index of the item, -1 for none
  };
  double pixels = 0;
  bool recording = false;
  std::vector<TDockItem *> items;
  std::vector<Frame> frames;
  bool eventFilter(QObject *object, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      for (const QRect &r : static_cast<QPaintEvent *>(event)->region()) pixels += double(r.width()) * r.height();
      // The windows repainted in one pass of the event loop show one frame.
      const double now = Now();
      if (recording && (frames.empty() || now - frames.back().time > 0.002)) frames.push_back({now, Magnified()});
    }
    return QObject::eventFilter(object, event);
  }

 private:
  // The item whose magnified image is drawn larger than the item.
  int Magnified() const {
    for (size_t i = 0; i < items.size(); ++i) {
      const CALayer *layer = TDockItemTestAccess::GetMagnificationLayer(items[i]);
      if (layer && layer->presentationValueForKeyPath("bounds").rect.size.width >
                       items[i]->GetCanvasFrame().size.width + 1)
        return int(i);
    }
    return -1;
  }
};

// A move of the pointer into an item: when, and which.
struct Crossing {
  double time;
  int item;
};

// For each crossing, from it to the first frame that shows the item entered
// grown (none before the crossing after it), in milliseconds, sorted.
std::vector<double> ResponseTimes(const std::vector<Crossing> &crossings,
                                  const std::vector<PaintCounter::Frame> &frames) {
  std::vector<double> times;
  for (size_t i = 0; i < crossings.size(); ++i) {
    const double from = i ? crossings[i - 1].time : 0;
    const double until = i + 1 < crossings.size() ? crossings[i + 1].time : 1e300;
    for (const PaintCounter::Frame &frame : frames) {
      if (frame.time <= from || frame.magnified != crossings[i].item) continue;
      if (frame.time < until) times.push_back(std::max(0.0, frame.time - crossings[i].time) * 1000);
      break;
    }
  }
  std::sort(times.begin(), times.end());
  return times;
}

double Seconds(const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double ThreadCPU() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double ProcessCPU() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

void Serve(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

void MovePointer(xcb_connection_t *c, xcb_window_t root, int x, int y) {
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
  xcb_flush(c);
}

}  // namespace

int main(int argc, char **argv) {
  // Each report line shows as it is written, also into a pipe or a file.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  double seconds = 10;
  std::string kinds = "sweep";
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--kinds")) kinds = argv[i + 1];
  }
  if (kinds != "sweep" && kinds != "files" && kinds != "notes") {
    printf("DockSweepBench: --kinds is sweep, files or notes\n");
    return 2;
  }

  const std::string &root = benchsupport::gPrivateBenchHome.Root();
  XServer server("1280x800x24");
  if (server.Display().empty()) {
    printf("DockSweepBench: no Xvfb, nothing measured\n");
    return 0;
  }
  XProgram compositor(server.Display(), {"/usr/bin/xcompmgr"});
  const bool composited = compositor.Started() && WaitForSelection(server.Display(), "_NET_WM_CM_S0");
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  PaintCounter painted;
  app.installEventFilter(&painted);
  NSAutoreleasePool pool;
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);

  sweep::Scene scene;
  // The site's server polls while it runs: it serves the icons and is gone
  // before anything is measured.
  auto site = std::make_unique<testsupport::LoopbackHttpServer>();
  std::vector<TDockItem *> items;
  if (kinds == "sweep") {
    scene.Build(14, 48, 0.54f);
    items.assign(scene.items.begin(), scene.items.end());
  } else {
    scene.Build(0, 48, 0.54f);
    TScreen::Preferences()->SetBooleanValue("loadFavoriteIconsForWebLocations", true);
    TScreen::Preferences()->SetBooleanValue("useFinderIconForInternetLocation", false);
    TScreen::Preferences()->SetBooleanValue("showDocumentPreviews", true);
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::darkCyan);
    const std::string folder = root + "/files", picture = root + "/picture.png";
    icon.save(QString::fromStdString(picture), "PNG");
    const std::string png = [&] {
      std::FILE *f = std::fopen(picture.c_str(), "rb");
      std::string bytes;
      char buffer[4096];
      for (size_t n; f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
      if (f) std::fclose(f);
      return bytes;
    }();
    site->route("/", {200, "text/html", "<title>Site</title><link rel=icon href=/icon.png>"});
    site->route("/icon.png", {200, "image/png", png});
    std::vector<std::string> paths = dockfixture::WriteBenchFiles(folder, picture);
    std::vector<const char *> classes(paths.size(), "TFileItem");
    if (kinds == "notes") {
      for (int i = 0; i < 8; ++i) {
        const bool web = i < 4;
        const std::string path = folder + (web ? "/Site " : "/Note ") + std::to_string(i % 4 + 1) +
                                 (web ? ".webloc" : i % 2 ? ".rtf" : ".txt");
        dockfixture::WriteText(path, web ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                           "<key>URL</key><string>" + site->url("/") + "</string></dict></plist>\n"
                                         : (i % 2 ? "{\\rtf1 A {\\b note}.}" : "A note.\n"));
        paths[size_t(6 + i)] = path;
        classes[size_t(6 + i)] = web ? "TWebLocationItem" : "TNoteItem";
      }
    }
    for (size_t i = 0; i < paths.size(); ++i) {
      auto *item = dynamic_cast<TFileItem *>(TObjectUnit::FindClass(ShortString(classes[i]))->Allocate());
      item->SetPath(NSString::stringWithUTF8String(paths[i].c_str()));
      item->Initialize();
      // Placed as a restored dock places them: a new note would ask for its name.
      item->SetDragMoving(true);
      scene.dock->AppendItem(item);
      item->SetDragMoving(false);
      items.push_back(item);
    }
    scene.dock->Center();
    scene.dock->Reposition();
    scene.dock->UpdateViewTable();
    TMainWindowControllerTestAccess::updateInputShape(scene.window);
    // The site icons arrive and the thumbnails are made before the sweep.
    for (int i = 0; i < 500; ++i) {
      bool pending = false;
      for (TDockItem *item : items)
        if (auto *web = dynamic_cast<TWebLocationItem *>(item))
          pending = pending || !TWebLocationItemTestAccess::GetFavoriteImage(web);
      if (!pending) break;
      Serve(20);
    }
    if (kinds == "notes") static_cast<TNoteItem *>(items[10])->Edit(true);
  }
  site.reset();
  NSWindow *window = scene.window->window();
  for (int i = 0; i < 250 && !sweep::Exposed(window); ++i) Serve(20);
  Serve(500);

  const CGRect first = items.front()->GetCanvasFrame(), last = items.back()->GetCanvasFrame();
  const int y = int(CGRectGetMidY(first));
  const int left = int(CGRectGetMinX(first)) - 20, right = int(CGRectGetMaxX(last)) + 20;
  const int moves = int(seconds * 1000 / 16);

  xcb_connection_t *c = xcb_connect(server.Display().c_str(), nullptr);
  const xcb_window_t rootWindow = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  MovePointer(c, rootWindow, left, y);
  Serve(300);

  // The items' spans across the dock, for the mover to tell its crossings.
  std::vector<std::pair<int, int>> spans;
  for (TDockItem *item : items) {
    const CGRect frame = item->GetCanvasFrame();
    spans.emplace_back(int(CGRectGetMinX(frame)), int(CGRectGetMaxX(frame)));
  }
  std::vector<Crossing> crossings;
  crossings.reserve(size_t(moves));
  painted.items = items;
  painted.frames.reserve(size_t(moves) * 4);

  const int trackedBefore = scene.app->movesTracked;
  const double pixelsBefore = painted.pixels;
  const double cpuBefore = ProcessCPU();
  std::atomic<double> moverCPU{0};
  std::atomic<bool> done{false};
  painted.recording = true;
  const double sweepStart = Now();
  std::thread mover([&] {
    const double start = ThreadCPU();
    const int span = right - left;
    int inside = -1;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < moves; ++i) {
      // Two seconds a pass, there and back.
      const double phase = std::fmod(i * 0.016 / 2.0, 2.0);
      const int x = left + int((phase < 1 ? phase : 2 - phase) * span);
      MovePointer(c, rootWindow, x, y);
      const auto in = std::find_if(spans.begin(), spans.end(), [x](auto s) { return x >= s.first && x < s.second; });
      const int item = in == spans.end() ? -1 : int(in - spans.begin());
      if (item >= 0 && item != inside) crossings.push_back({Now(), item});
      if (item >= 0 || x < spans.front().first || x >= spans.back().second) inside = item;
      next += std::chrono::milliseconds(16);
      std::this_thread::sleep_until(next);
    }
    moverCPU = ThreadCPU() - start;
    done = true;
  });
  QEventLoop loop;
  QTimer poll;
  // The most of the display the overlay's window covered while the pointer
  // went over the items: the buffer its repaints clear, send and the
  // compositor blends.
  NSSize overlaySize = NSZeroSize, displaySize = NSZeroSize;
  // The end of the sweep is looked for only while it runs; the timer goes with it.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (TSpriteCoreAnimation *overlay = Globals::SpriteAnimation) {
      const NSSize size = overlay->window()->frame().size;
      if (size.width * size.height > overlaySize.width * overlaySize.height) overlaySize = size;
      auto *view = static_cast<TSpriteCoreAnimationView *>(overlay->window()->contentView());
      displaySize = TSpriteCoreAnimationViewTestAccess::space(view).size;
    }
    if (done) loop.quit();
  });
  poll.start(250);
  loop.exec();
  poll.stop();
  mover.join();
  painted.recording = false;
  const double sweepSeconds = Now() - sweepStart;
  const double cpu = ProcessCPU() - cpuBefore - moverCPU;
  const std::vector<double> responses = ResponseTimes(crossings, painted.frames);
  auto percentile = [&](double p) { return responses.empty() ? 0.0 : responses[size_t(p * (responses.size() - 1))]; };
  const double pixels = painted.pixels - pixelsBefore;
  const int tracked = scene.app->movesTracked - trackedBefore;

  // Away from the dock: a second for the tag to fade, then ten seconds of rest.
  MovePointer(c, rootWindow, 640, 100);
  Serve(1000);
  const long long switchesBefore = ContextSwitches(getpid());
  const double restPixelsBefore = painted.pixels;
  Serve(10000);
  const long long wakeups = ContextSwitches(getpid()) - switchesBefore - 1;  // the one that ends the wait
  TSpriteCoreAnimation *overlay = Globals::SpriteAnimation;

  printf("DockSweepBench: 14 items (%s) at 48 points, magnification 0.54, %s\n",
         kinds == "sweep"   ? "fixed images"
         : kinds == "files" ? "file items"
                            : "6 files, 4 web locations, 4 notes, the note editor open",
         composited ? "with xcompmgr" : "without a compositor");
  printf("  pointer moves          %d over %.1f s\n", moves, seconds);
  printf("  moves reaching the dock %d (%zu rectangles take only crossings)\n", tracked, window->crossingRects().size());
  printf("  cpu per move           %.3f ms\n", cpu * 1000 / moves);
  printf("  pixels per move        %.0f\n", pixels / moves);
  printf("  frames a second        %.1f\n", double(painted.frames.size()) / sweepSeconds);
  printf("  cpu per frame          %.3f ms\n", painted.frames.empty() ? 0.0 : cpu * 1000 / double(painted.frames.size()));
  printf("  crossing to grown      %.1f ms median, %.1f ms at 90 %% (%zu of %zu crossings shown)\n", percentile(0.5),
         percentile(0.9), responses.size(), crossings.size());
  printf("  wake-ups after leaving %lld in 10 s\n", wakeups);
  printf("  pixels at rest         %.0f\n", painted.pixels - restPixelsBefore);
  printf("  overlay window at most %.0f x %.0f (%.0f %% of the display)\n", overlaySize.width, overlaySize.height,
         displaySize.width * displaySize.height > 0
             ? 100 * overlaySize.width * overlaySize.height / (displaySize.width * displaySize.height)
             : 0.0);
  printf("  overlay after leaving  %s\n", overlay && !overlay->isEmpty() ? "holds layers" : "empty");

  xcb_disconnect(c);
  if (TTextEditorWindowController *editor = TTextEditorWindowController::sharedController()) editor->window()->close();
  if (kinds != "sweep") {
    for (TDockItem *item : items) {
      scene.dock->RemoveItem(item);
      item->Release();
    }
  }
  scene.TearDown();
  return 0;
}
