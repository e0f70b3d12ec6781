// The stand-alone desktop list: the save gate's snapshot (the part the user
// waits for, on the main thread), the whole write done on the calling
// thread, and reading the list back, for lists of 10 and 100 desktops. The
// program's preferences and data folder live in a temporary home.
//
// Figures on the shared 8-core build machine (load about 17, RelWithDebInfo):
//   snapshot     10 desktops 0.58 ms, 100 desktops 1.97 ms
//   whole save   10 desktops 14.7 ms, 100 desktops 17.0 ms (wall; the
//                file is synced before it replaces the old one)
//   read back    10 desktops 83 ms,   100 desktops 87 ms (wall)
// The main thread's share of a save stays a few per cent of the whole.
//
// The main window (window mode 3, 1100 x 660, 100 desktops in its list, 20
// of them on folders of 100 files), offscreen; wall time, CPU time in
// brackets. A frame is the clock a frame on, the timers (the transition's
// step) and Qt's events, which paint the window. Goals: the first frame of
// a switch under 50 ms, each later frame under 8 ms, the 100 cards under
// 100 ms, the main thread's part of the save under 30 ms.
// On the shared 8-core machine at load about 17 (taskset -c 2-7 nice -n 5),
// before and after the changes that keep pictures, made one after the
// other with the same scene:
//                                                   before          after
//   switch, first time a desktop is shown        458 (424) ms    164 (151) ms
//   switch to a desktop shown before                   -          36.5 (33.5) ms
//   switch, later frames                         1.33 (0.71)     1.25 (0.70) ms
//   browser, 101 cards drawn whole, first time   870-1290 ms     900-1500 ms
//   browser, 101 cards drawn whole, again        1150-1280 ms    250-820 ms
//   save snapshot of the window's list            133 (95) ms    62 (51) ms
// (Card figures are ranges over runs: at that load they vary by half.)
// Where the time went: the first show of a desktop composes each of its 100
// icons (a bitmap made, drawn and copied each); the list now makes those
// pictures for the loaded desktops it does not show while nothing animates,
// the shown one's neighbours first, so a switch after a rest finds most of
// them, and a switch to a desktop shown before finds all. The cards drew
// their box's shadow through layers the size of the whole table and scaled
// their pictures at each paint; they now keep both. The save turned the
// archive into XML on the main thread; the worker does that now.
//
// Later, measured with perf (call graphs) and the time marks that
// VARNEL_TRACE_FILE turns on ("bench: switch", "open: ...", "canvas: ...",
// "bench: first frame"), at load 19-28:
// - The first frame made all 100 icons' images: the frames' budget read the
//   virtual clock, which stands still while a frame draws. The scene now
//   counts the budget on the machine's clock (as the program does): the
//   first frame makes images for 16 ms, each later one for 4 ms, and the
//   others show in the transition's next frames.
// - Each switch reloads the browser, which built its 100 rows anew (views
//   and their widgets, 14 ms) and gave the kept cards to other rows, so that
//   every card shown scaled its pictures again (a third of the first frame).
//   A reload now keeps the rows.
// - The cards composited three pictures, a gloss and a shadowed title at
//   each paint (2-7 ms a card). A card is now kept as one picture made at
//   its first paint; a paint makes such pictures for 12 ms and shows a plain
//   box for the rest, drawn whole a frame later.
// - A third of the snapshot was the thumbnails' PNG encoding: the snapshot
//   now holds the pictures, and the worker encodes them with the XML.
//                                                   before          after
//   switch, first time a desktop is shown        129-238 ms      37.5-45.5 ms
//   switch to a desktop shown before             34-46 ms        10.3-11.8 ms
//   switch, later frames (images made within)    0.8-1.4 ms      2.2-2.6 ms
//   browser, 101 cards drawn whole, first time   600-1300 ms     415-449 ms
//   browser, 101 cards drawn whole, again        200-680 ms      18.6-20.5 ms
//   save snapshot of the window's list (CPU)     62-109 (51-63)  34-48 (20-24) ms
// Then, measured with perf (call graphs over the cards' paints):
// - The cards were painted whole into one bitmap of the whole table (32 MB,
//   101 cards), which no window does: the window paints the two or three
//   cards it shows, each into its own backing store. The bench now paints
//   through the window's event loop, what it shows, and also scrolls the
//   table through from top to bottom (every card drawn whole once).
// - The paint's card budget lasted until no card had drawn for 8 ms, so
//   paints closer together than that (a busy event loop, the bench's
//   frames) never got a budget again: cards stood in for good. It is now
//   4 ms a turn of the event loop, on top of the desktop's frame.
// - Each card scaled the shared background and its thumbnail into pictures
//   of its own (a bitmap cleared, drawn and copied each): the background is
//   scaled once for every card, the thumbnail drawn scaled into the card's
//   picture. A stand-in is a plain rectangle. Views' buffers were calloc'd
//   (cleared byte by byte when the heap gave memory back; a row view that
//   draws nothing paid for its whole buffer): they are untouched zero pages
//   now. An image made of a bitmap no longer clears its memory first.
// - The save archived all 2,000 objects each time: a desktop not shown
//   gives the objects' archive it made at an earlier save while nothing
//   marked a change on it (a change counter apart from the dirty flag).
// At load 15-17 (taskset -c 2-7 nice -n 5), the old bench's paint of the
// whole table against the window's paint:
//                                                   before          after
//   switch, first time a desktop is shown        23.7-34 ms      26.9-37 ms
//   switch to a desktop shown before             7.5-9.3 ms      16.3-17.3 ms
//   switch, later frames                         1.5-2.0 ms      1.1 ms
//   the cards shown, painted the first time      (whole table    17.2-19.0 ms
//                                                 254-356 ms)
//   scrolled through, 101 cards drawn whole      -               393-557 ms
//   scrolled through again                       (10.2 ms)       20.6-24 ms
//   save snapshot, after a change to the list    22.4-41 ms      2.7-4.5 ms
//   save snapshot, every desktop changed         (the same)      45-47 ms
// The switch figures before were flattered: in the bench's back-to-back
// frames the cards never drew (see the budget above); now a switch's first
// frame may draw a card too. Still over: the save when every desktop
// changed (the archive of 2,000 objects), and the 101 cards drawn whole
// (about 4 ms a card, a frame or two each as the table scrolls).
// Then, measured with perf (call graphs) and thread CPU clocks around each
// step of a card's first paint (medians): a card (284 x 284 pixels here)
// cost 6.6-10 ms of CPU, most of it page faults. On this virtual machine a
// first write to a fresh 4 KB page costs about 45 us (copying 323 KB into
// fresh memory: 3.5-5 ms; into memory in place: 0.03-0.04 ms), and a card
// took three fresh buffers: its bitmap (1.8 ms to make, 2.5 ms for the box
// drawn first into it), its kept picture (4 ms to copy) and its view's
// backing store. Its gloss (a clip and a gradient, 1.3 ms) and title
// (0.7 ms) were the rest. A card now draws straight into its backing store,
// which keeps it (a reload redraws only the cards whose look changed), and
// its gloss is a picture kept per card size. In the save's snapshot with
// every desktop changed, a sixth of the time released the desktops' old
// archives and a fifth abbreviated the objects' paths: the save's worker
// now releases them, and each file object keeps its archived path.
// Old and new builds alternated, three runs each, load 24-29 (wall, CPU):
//                                                   before               after
//   scrolled through, 101 cards drawn whole      1286-3184 (1070-1900)  855-2187 (663-886) ms
//   save snapshot, every desktop changed         46.6-140 (22.3-36.8)   16.6-70.9 (11.3-20.4) ms
// At load 18-20, after alone: 101 cards 354-584 (238-408) ms, snapshot with
// every desktop changed 17.4-28.8 (11.6-19.1) ms (before: 490 ms and 39.6 ms).
// The 101 cards stay over their goal: each still takes its backing store's
// fresh pages (3.5 ms of faults); under it only with backing stores reused,
// that is with views kept only for the rows shown, as the rows' reuse
// identifier implies. (Pixel memory from arenas advised for huge pages was
// tried: a 2 MB fault here stalled 13-30 ms, a frame's worth and more.)
// Then the browser's table, which kept a row view and a card for every row
// (each card with a backing store of its own, made fresh the first time it
// showed), keeps views only for the rows in view and one more above and
// below: a row that scrolls in takes the card of a row that left
// (makeViewWithIdentifier), whose backing store is in use, and a card that
// last showed the row's desktop is taken first. A card draws its box and
// the cards' background as one kept picture, and asks whether its folder
// is found once a paint. The bench's frames no longer take the list's save
// (a save armed by the scene fell in a measured frame): Settle waits for it.
// Old and new builds alternated, three runs each, load 5.6-7.1
// (taskset -c 2-7 nice -n 5, --benchmark_filter='Switch|Browser|OfTheWindows'):
//                                                   before          after
//   scrolled through, 101 cards drawn whole      213-502 ms      50.7-92.1 ms
//   scrolled through again                       19.2-25.2 ms    49.4-70.4 ms
//   the cards shown, painted the first time      8.0-21.8 ms     2.9-3.7 ms
//   switch, first time a desktop is shown        13.3-19.0 ms    10.8-17.2 ms
// Scrolled through again, every card draws again: the cards kept are those
// of the rows in view and a few more. Where a scroll-through's time goes now
// (perf, call graphs): the titles, a quarter (each drawn twice with a
// shadow, a blur of its own each time, most of it the shadow's memory);
// Qt compositing the window's layers under the browser (the background,
// the side pane) and the cards at each frame, a quarter; the folder check,
// a tenth.
// Then a card's title (the text and its dark copy, each with a blurred
// shadow) is drawn once into a kept picture, trimmed to its ink, and blitted
// while text, size and scale stay (drawn in one scratch bitmap: fresh pages
// for each title cost more than the drawing). The same build with and
// without the pictures, alternated, three runs each, load 12.5-14.7
// (taskset -c 2-7 nice -n 5, --benchmark_filter='BrowserCards'):
//                                                   without         with
//   scrolled through, first time                 146-275 ms      117-141 ms
//   scrolled through again                       119-135 ms      50.2-64.9 ms
// Against the build before (which differs by other merged work too), load
// 6.2-8.2: first time 135-235 ms before, 189-260 ms after; again 67.4-117
// ms before, 72.4-83.9 ms after: the machine's noise is as large as the gain.
#include <benchmark/benchmark.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Testing/NSViewTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSRunLoop.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFPreferences.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "Application.h"
#include "ApplicationTestAccess.h"
#include "ProcessStats.h"
#include "CGUtilities.h"
#include "DesktopList.h"
#include "DesktopListTestAccess.h"
#include "SCCanvas.h"
#include "Testing/SCCanvasTesting.h"
#include "StandAlone.h"
#include "StartupTrace.h"
#include "TDesktopBrowserController.h"
#include "Testing/TDesktopBrowserTesting.h"
#include "TMainWindowController.h"
#include "TArrayUnit.h"
#include "TPreferencesUnit.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "BenchHome.h"

namespace {

namespace fs = std::filesystem;

class BenchApplication : public TApplication {};

// The window the list talks to: it shows nothing and closes what it is told
// to stop showing.
class QuietWindow : public TDesktopListWindow {
 public:
  TDesktopUIDelegate *desktopUIDelegate() override { return nullptr; }
  void reloadBrowser() override {}
  void updateDocument() override {}
  void setDesktop(TDesktop *desktop) override {
    if (!desktop && TDesktop::SharedDesktop()) TDesktop::SharedDesktop()->Close();
  }
  bool isWelcomeScreenVisible() override { return false; }
  void unload() override {}
};

struct Home {
  std::string root;
  TApplication *application = nullptr;
  Home() {
    root = (fs::temp_directory_path() / ("standalone-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(root);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    NSApplication::sharedApplication();
    CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
    application = TApplication::create<BenchApplication>();
    application->applicationDidFinishLaunching(nullptr);
  }
  ~Home() {
    TApplicationTestAccess::ResetSharedApplication();
    application->release();
    CFBundleSetMainBundlePath(nullptr);
    fs::remove_all(root);
  }
};

Home &TheHome() {
  static Home home;
  return home;
}

// A list of `count` desktops, each on a folder of its own, none shown.
struct ListScene {
  QuietWindow window;
  TDesktopList *list = nullptr;
  explicit ListScene(int count) {
    const std::string data = TheHome().root + "/lists/" + std::to_string(count);
    const std::string folders = TheHome().root + "/folders/" + std::to_string(count);
    TApplication::Prefs()->SetStringValue("DataFolderLocation", ShortString(data));
    list = new TDesktopList(&window);
    list->setupDataFolder();
    fs::remove(data + "/" + TDesktopList::kListFileName);
    list->loadDesktops();
    CFUserNotificationScriptedPresenter quiet;
    for (int i = 0; i < count; ++i) {
      const std::string folder = folders + "/Desktop " + std::to_string(i);
      fs::create_directories(folder);
      list->addDesktopFromPath(NSString::stringWithUTF8String(folder.c_str()));
      if (TDesktop *shown = TDesktop::SharedDesktop()) shown->Close();
    }
    TFileSystemObject::CancelPreviewOperations();
    list->saveDesktops();
  }
};

ListScene &SceneOf(int count) {
  static std::map<int, ListScene *> scenes;  // kept to the end: the list is shared
  ListScene *&scene = scenes[count];
  if (!scene) scene = new ListScene(count);
  return *scene;
}

// The main thread's share of a save: the archive of the list, flags cleared.
void BM_SnapshotForBackgroundSave(benchmark::State &state) {
  TDesktopList *list = SceneOf(int(state.range(0))).list;
  NSAutoreleasePool pool;
  for (auto _ : state) {
    state.PauseTiming();
    list->desktopsChanged();
    state.ResumeTiming();
    benchmark::DoNotOptimize(list->saveDesktopsInBackground());
    state.PauseTiming();
    list->waitForSave();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SnapshotForBackgroundSave)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The whole save on one thread: snapshot and atomic write.
void BM_SaveOnCallingThread(benchmark::State &state) {
  TDesktopList *list = SceneOf(int(state.range(0))).list;
  NSAutoreleasePool pool;
  for (auto _ : state) {
    list->desktopsChanged();
    benchmark::DoNotOptimize(list->saveDesktops());
  }
}
BENCHMARK(BM_SaveOnCallingThread)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// Reading the list file back at start.
void BM_LoadList(benchmark::State &state) {
  TDesktopList *list = SceneOf(int(state.range(0))).list;
  NSAutoreleasePool pool;
  for (auto _ : state) {
    list->loadDesktops();
    benchmark::DoNotOptimize(list->findDesktops());
  }
}
BENCHMARK(BM_LoadList)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// ---- The main window ----

constexpr int kWindowDesktops = 100, kFullDesktops = 20, kObjectsPerDesktop = 100;
constexpr double kFrame = 1.0 / 60;

// The stand-alone main window in window mode 3 (1100 x 660) with 100
// desktops in its list, the first 20 on folders of 100 files each, showing
// the first. Timers run on the virtual clock, moved on a frame at a time.
struct WindowScene {
  TMainWindowController *controller = nullptr;
  TDesktopList *list = nullptr;
  std::vector<TDesktop *> full;
  size_t shown = 0;
  WindowScene() {
    TPreferenceHandler *prefs = TApplication::Prefs();
    prefs->SetStringValue("DataFolderLocation", ShortString(TheHome().root + "/window-data"));
    prefs->SetIntegerValue("WindowMode", 3);
    prefs->SetBooleanValue("loadedFirstTime", true);
    prefs->SetFloatValue("DesktopTransitionDuration", 0.25f);
    prefs->SetIntegerValue("BrowserMode", 1);
    prefs->SetIntegerValue("DesktopBrowserOrientation", 2);
    prefs->SetIntegerValue("DefaultIconSize", 64);
    prefs->SetIntegerValue("DefaultGridSpacing", 64);
    prefs->SetIntegerValue("DefaultTextSize", 12);
    prefs->SetIntegerValue("DefaultLabelPosition", 1);
    CFClockSetVirtual(true);
    // The timers run on the virtual clock, but the work a frame may do
    // before it shows what is ready is counted on the machine's clock, as
    // in the program.
    TSpriteCanvasSetBudgetClock([] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    });
    CFUserNotificationScriptedPresenter quiet;
    controller = StandAlone::Start();
    list = StandAlone::List();
    controller->window()->setFrame(NSMakeRect(60, 60, 1100, 660), true);
    for (int i = 0; i < kWindowDesktops; ++i) {
      const std::string folder = TheHome().root + "/window-folders/Desktop " + std::to_string(i);
      fs::create_directories(folder);
      for (int f = 0; i < kFullDesktops && f < kObjectsPerDesktop; ++f)
        std::ofstream(folder + "/File " + std::to_string(f) + ".txt") << "text " << f;
      NSString *path = NSString::stringWithUTF8String(folder.c_str());
      list->addDesktopFromPath(path);
      if (i < kFullDesktops) full.push_back(list->findDesktop(path));
    }
    Settle();
  }
  // Runs the clock on until the transition and the thumbnails are done, the
  // list has made the pictures of its desktops' icons and has saved (its
  // work while the user rests).
  void Settle() {
    for (int i = 0; i < 40 || ((TDesktopListTestAccess::isPreparingDesktops(list) || list->isSaveGateArmed()) && i < 4000); ++i) Tick();
    list->waitForSave();
    TFileSystemObject::CancelPreviewOperations();
  }
  // One frame: the clock a frame on, the timers (the transition's step)
  // and then Qt's events, which paint what changed into the window.
  static void Tick() {
    CFClockAdvance(kFrame);
    NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  // Opens the next full desktop, as a click on its card does.
  void SwitchDesktop() {
    shown = (shown + 1) % full.size();
    full[shown]->Open();
  }
};

WindowScene &TheWindowScene() {
  static WindowScene *scene = new WindowScene();  // kept to the end: the window is shared
  return *scene;
}

// Switching to a desktop of 100 objects with the push transition: the open
// and the first frame of the transition (one step of the animation and the
// window painted as the event loop paints it), with the clock run on
// between switches as after a short rest.
void TimeSwitches(benchmark::State &state, bool everyDesktopShownBefore) {
  WindowScene &scene = TheWindowScene();
  NSAutoreleasePool pool;
  for (size_t i = 0; everyDesktopShownBefore && i < scene.full.size(); ++i) {
    scene.SwitchDesktop();
    scene.Settle();
  }
  for (auto _ : state) {
    StartupTrace::Mark("bench: switch");
    scene.SwitchDesktop();
    StartupTrace::Mark("bench: opened");
    WindowScene::Tick();
    StartupTrace::Mark("bench: first frame");
    state.PauseTiming();
    scene.Settle();
    state.ResumeTiming();
  }
  state.counters["objects"] = double(kObjectsPerDesktop);
}

// The first time each desktop is shown.
void BM_SwitchDesktopFirstFrame(benchmark::State &state) { TimeSwitches(state, false); }
BENCHMARK(BM_SwitchDesktopFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// Once every desktop has been shown: their icons' pictures are kept, so the
// first frame draws what is there.
void BM_SwitchToAShownDesktopFirstFrame(benchmark::State &state) { TimeSwitches(state, true); }
BENCHMARK(BM_SwitchToAShownDesktopFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// The later frames of the transition (a step of the animation and the
// window painted), over the whole 0.25 s of each switch.
void BM_SwitchDesktopFrame(benchmark::State &state) {
  WindowScene &scene = TheWindowScene();
  NSAutoreleasePool pool;
  const int framesPerSwitch = int(0.25 / kFrame);
  int frame = framesPerSwitch;
  for (auto _ : state) {
    if (frame == framesPerSwitch) {
      state.PauseTiming();
      scene.Settle();
      scene.SwitchDesktop();
      WindowScene::Tick();
      frame = 1;
      state.ResumeTiming();
    }
    WindowScene::Tick();
    ++frame;
  }
}
BENCHMARK(BM_SwitchDesktopFrame)->Unit(benchmark::kMillisecond)->Iterations(140);

// The browser's cards as its window paints them: only the cards the window
// shows, each into its own backing store the size of the card, in the
// frames of the event loop (the table is 101 cards tall, the window shows
// two or three of them and the table holds cards only for those and the
// rows next to them; painting the whole table into one bitmap, as this
// bench once did, is nothing the window ever does). At each position of the
// table the window is painted frame after frame until no card it shows
// stands in (a card over a paint's budget shows a plain box and is drawn
// whole in a later frame): the time is that of all those frames, "worst"
// the slowest one.
struct CardFrames {
  int frames = 0;
  double worst = 0;
  // Scrolls the table to `top` and paints until the cards shown are whole.
  void PaintAt(TDesktopTableView *table, CGFloat top) {
    NSScrollView *scroll = table->enclosingScrollView();
    scroll->contentView()->scrollToPoint(NSMakePoint(0, top));
    scroll->reflectScrolledClipView(scroll->contentView());
    bool standing = true;
    for (int frame = 0; standing && frame < 60; ++frame) {
      const auto start = std::chrono::steady_clock::now();
      WindowScene::Tick();
      worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      ++frames;
      standing = false;
      for (TDesktopCellView *card : TDesktopTableViewTestAccess::AllCards(table))
        standing |= card->isStandingIn() && !card->isHiddenOrHasHiddenAncestor() && !NSIsEmptyRect(card->visibleRect());
    }
  }
  void Report(benchmark::State &state, TDesktopTableView *table) const {
    NSInteger draws = 0;
    for (TDesktopCellView *card : TDesktopTableViewTestAccess::AllCards(table))
      draws += NSViewTestAccess::DrawCount(card);
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["worst_frame_ms"] = worst;
    if (getenv("STANDALONE_BENCH_DRAWS")) state.counters["card_draws"] = double(draws);
  }
};

// The cards the window shows halfway down the table, painted the first
// time (no benchmark before showed them; the scene's start showed the top
// and the bottom): what the window paints when it shows cards it has not
// drawn yet.
void BM_PaintBrowserShownCardsFirst(benchmark::State &state) {
  WindowScene &scene = TheWindowScene();
  NSAutoreleasePool pool;
  TDesktopTableView *table = scene.controller->browser()->desktopTableView();
  CardFrames frames;
  for (auto _ : state) {
    state.PauseTiming();
    scene.Settle();
    state.ResumeTiming();
    frames.PaintAt(table, std::round(table->frame().size.height / 2));
  }
  frames.Report(state, table);
  const NSRect shown = table->visibleRect();
  state.counters["cards_shown"] = std::ceil(NSMaxY(shown) / table->rowHeight()) - std::floor(NSMinY(shown) / table->rowHeight());
}
BENCHMARK(BM_PaintBrowserShownCardsFirst)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every card: the table scrolled through from the top, a window's height at
// a time, until the last card is drawn whole. The first time all but the
// top cards are painted the first time; again, the kept pictures show.
void ScrollThroughCards(benchmark::State &state) {
  WindowScene &scene = TheWindowScene();
  NSAutoreleasePool pool;
  TDesktopTableView *table = scene.controller->browser()->desktopTableView();
  const CGFloat page = table->enclosingScrollView()->contentSize().height;
  CardFrames frames;
  for (auto _ : state) {
    state.PauseTiming();
    scene.Settle();
    state.ResumeTiming();
    PerfProfile(true);
    const CGFloat last = std::max<CGFloat>(0, table->frame().size.height - page);
    for (CGFloat top = 0;; top = std::min(top + page, last)) {
      frames.PaintAt(table, top);
      if (top >= last) break;
    }
    PerfProfile(false);
  }
  frames.Report(state, table);
  state.counters["cards"] = double(table->numberOfRows());
}
void BM_ScrollThroughBrowserCardsFirst(benchmark::State &state) { ScrollThroughCards(state); }
BENCHMARK(BM_ScrollThroughBrowserCardsFirst)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_ScrollThroughBrowserCards(benchmark::State &state) { ScrollThroughCards(state); }
BENCHMARK(BM_ScrollThroughBrowserCards)->Unit(benchmark::kMillisecond)->Iterations(10);

// The main thread's part of saving the window's list (100 desktops, 20 of
// them of 100 objects) once the user has rested: as after a change to the
// list, where only the shown desktop is archived afresh (the others give
// the archive of their objects made at an earlier save), and with every
// desktop changed since the last save.
void SnapshotOfTheWindowsList(benchmark::State &state, bool everyDesktopChanged) {
  WindowScene &scene = TheWindowScene();
  NSAutoreleasePool pool;
  for (auto _ : state) {
    state.PauseTiming();
    scene.Settle();
    scene.list->desktopsChanged();
    if (everyDesktopChanged)
      for (TDesktop *desktop : scene.full) desktop->SetDirty(true);
    state.ResumeTiming();
    benchmark::DoNotOptimize(scene.list->saveDesktopsInBackground());
    state.PauseTiming();
    scene.list->waitForSave();
    state.ResumeTiming();
  }
}
void BM_SnapshotOfTheWindowsList(benchmark::State &state) { SnapshotOfTheWindowsList(state, false); }
BENCHMARK(BM_SnapshotOfTheWindowsList)->Unit(benchmark::kMillisecond);
void BM_SnapshotOfTheWindowsListAllChanged(benchmark::State &state) { SnapshotOfTheWindowsList(state, true); }
BENCHMARK(BM_SnapshotOfTheWindowsListAllChanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TheHome();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
