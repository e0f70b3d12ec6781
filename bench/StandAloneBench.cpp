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
#include <benchmark/benchmark.h>

#include <AppKit/NSApplication.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFPreferences.h>
#include <CoreFoundation/CFUserNotification.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "Application.h"
#include "DesktopList.h"
#include "TArrayUnit.h"
#include "TPreferencesUnit.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"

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
    TApplication::ResetSharedApplicationForTesting();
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

}  // namespace

int main(int argc, char **argv) {
  if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TheHome();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
