// Forty files dropped from another program past the last item of a bottom
// dock in the default theme, as the dock takes them: the drag entering and
// moving over the dock, the drop asked for and performed, forty file items
// made (each reads its file's icon) and the dock repositioned. Reported per
// drop; each drop starts from a dock of two items. Two sets of files: texts
// only, and one in three a picture (whose icon is its thumbnail).
//
// It reports; it does not judge.
#include <AppKit/NSDragging.h>
#include <AppKit/NSPasteboard.h>
#include <Foundation/Foundation.h>
#include <LaunchServices/UTType.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "CanvasBenchHost.h"
#include "SCLayer.h"
#include "Docks/UDock.h"
#include "BenchHome.h"
#include "DockSupport/UThemeInternal.h"

namespace {

namespace fs = std::filesystem;

struct Scene {
  explicit Scene(bool pictures) : host(CGSizeMake(2400, 600)) {
    char pattern[] = "/tmp/dock-drop-bench-XXXXXX";
    folder = mkdtemp(pattern);
    UTheme::LoadThemeTable({VARNEL_SOURCE_DIR "/Resources/Themes"});
    canvas = TSpriteCanvas::Create(&host, 0);
    layer = TSpriteLayer::Create();
    canvas->AppendLayer(layer);
    for (int i = 0; i < 42; ++i) {
      const std::string path = folder + "/File " + std::to_string(i) + (i % 3 || !pictures ? ".txt" : ".png");
      std::ofstream(path) << "content " << i << "\n";
      paths.push_back(path);
    }
  }
  ~Scene() {
    layer->Release();
    canvas->Release();
    UTheme::UnloadStandardThemes();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  TDock *NewDock() {
    TDock *dock = TSprite::CreateIn<TDock>(layer);
    dock->SetTitle(CFSTR("Files"));
    dock->SetOrientation(kDockOrientationBottom);
    dock->SetItemSize(48);
    for (int i = 40; i < 42; ++i) dock->AppendItem(TDock::ItemWithPath(Path(i), false));
    dock->Center();
    dock->Reposition();
    return dock;
  }
  CFStringRef Path(int i) { return NSString::stringWithUTF8String(paths[size_t(i)].c_str())->cf(); }
  NSPasteboard *Board() {
    NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
    NSMutableArray *items = NSMutableArray::array();
    for (int i = 0; i < 40; ++i) {
      NSPasteboardItem *item = NSPasteboardItem::item();
      item->setStringForType(NSURL::fileURLWithPath(NSString::fromCF(Path(i)))->absoluteString(),
                             NSString::fromCF(kUTTypeFileURL));
      items->addObject(item);
    }
    board->clearContents();
    board->writeObjects(items);
    // As a drop from another program arrives.
    for (NSObject *item : *board->pasteboardItems()) static_cast<NSPasteboardItem *>(item)->markForeign();
    return board;
  }

  BenchHost host;
  TSpriteCanvas *canvas = nullptr;
  TSpriteLayer *layer = nullptr;
  std::string folder;
  std::vector<std::string> paths;
};

void BM_DropFortyFiles(benchmark::State &state) {
  NSAutoreleasePool pool;
  Scene scene(state.range(0) != 0);
  double items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TDock *dock = scene.NewDock();
    NSPasteboard *board = scene.Board();
    auto *info = new NSDraggingInfo(nullptr, NSZeroPoint, board, NSDragOperationEvery, nullptr);
    state.ResumeTiming();
    dock->HandleDraggingEntered(info);
    dock->HandleDraggingUpdated(info);
    if (dock->HandlePrepareForDragOperation(info)) dock->HandlePerformDragOperation(info);
    dock->HandleDraggingEnded(info);
    state.PauseTiming();
    items += double(dock->GetItems()->Count());
    info->release();
    dock->RemoveAllItems();
    dock->Release();
    pool.drain();
    TObjectUnit::DrainAutoreleaseTable();
    state.ResumeTiming();
  }
  state.counters["items_after_drop"] = items / double(state.iterations());
}

// The part of a drop that is the forty file items alone, made for the paths.
void BM_MakeFortyFileItems(benchmark::State &state) {
  NSAutoreleasePool pool;
  Scene scene(state.range(0) != 0);
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) benchmark::DoNotOptimize(TDock::ItemWithPath(scene.Path(i), false));
    state.PauseTiming();
    pool.drain();
    TObjectUnit::DrainAutoreleaseTable();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_MakeFortyFileItems)->Arg(0)->Arg(1)->ArgName("pictures")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropFortyFiles)->Arg(0)->Arg(1)->ArgName("pictures")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
