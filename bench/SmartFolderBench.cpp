// Smart folders and stacks as users feel them:
// - a search over 100,000 files in 5,000 folders with the search command's
//   evaluator: the time to the first match (goal under 50 ms) and to the end
//   of the walk (under 1.5 s with a warm cache);
// - one main-thread reload of 10,000 results in the result grid, by
//   category (under 16 ms);
// - a stack's picture of 9 items, 128 points at scale 2 (under 10 ms).
//
// It reports; it does not judge.
#include <Foundation/Foundation.h>
#include <Metadata/MDQuery.h>
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "CGUtilities.h"
#include "Popovers/TSmartFolderViewerController.h"
#include "UFileGridView.h"
#include "Items/UStackItem.h"
#include "BenchHome.h"

namespace {

namespace fs = std::filesystem;

// 5,000 folders of 20 files each; one file in 50 has "report" in its name.
const std::string &Tree() {
  static const std::string tree = [] {
    char pattern[] = "/tmp/smart-folder-bench-XXXXXX";
    const std::string root = mkdtemp(pattern);
    const char *extensions[] = {".txt", ".png", ".pdf", ".mp3", ".qqq"};
    int n = 0;
    for (int f = 0; f < 5000; ++f) {
      const std::string folder = root + "/group " + std::to_string(f / 100) + "/folder " + std::to_string(f);
      fs::create_directories(folder);
      for (int i = 0; i < 20; ++i, ++n)
        std::ofstream(folder + "/" + (n % 50 == 49 ? "report " : "file ") + std::to_string(n) + extensions[n % 5]);
    }
    std::atexit([] { fs::remove_all(Tree()); });
    return root;
  }();
  return tree;
}

std::unique_ptr<mdquery::Query> ReportQuery() {
  return mdquery::Query::Parse("(kMDItemDisplayName == \"*report*\"c)", nullptr);
}

void BM_SearchFirstMatch(benchmark::State &state) {
  const std::string &root = Tree();
  std::unique_ptr<mdquery::Query> query = ReportQuery();
  for (auto _ : state) query->Walk({root}, [](const std::string &) { return false; });
}

void BM_SearchWholeWalk(benchmark::State &state) {
  const std::string &root = Tree();
  std::unique_ptr<mdquery::Query> query = ReportQuery();
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    query->Walk({root}, [&](const std::string &) { return ++found, true; });
  }
  state.counters["matches"] = double(found);
}

// The grid's reload of 10,000 results in five categories, as the result
// popover's timer does it after the last import.
void BM_ReloadTenThousandResults(benchmark::State &state) {
  NSAutoreleasePool pool;
  TFileGridView *grid = new TFileGridView(NSMakeRect(0, 0, 800, 600));
  for (const char *name : {"Documents", "Images", "PDF's", "Music", "Other"}) grid->addCategory(NSSTR(name));
  grid->setMaximumCellsPerCategory(25);
  const char *categories[] = {"Documents", "Images", "PDF's", "Music", "Other"};
  for (int i = 0; i < 10000; ++i) {
    TSmartFileGridCell *cell = TSmartFileGridCell::Create(
        NSString::stringWithUTF8String(("/tmp/result " + std::to_string(i) + ".txt").c_str()));
    grid->addCell(cell, NSSTR(categories[i % 5]));
    cell->Release();
  }
  grid->setIconAndCellSize(CGSizeMake(32, 32));
  for (auto _ : state) {
    grid->reload();
    grid->arrangeCells(6);
  }
  grid->release();
}

void BM_NineItemStackPicture(benchmark::State &state) {
  NSAutoreleasePool pool;
  char pattern[] = "/tmp/stack-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  TStackItem *stack = TStackItem::Create();
  for (int i = 0; i < 9; ++i) {
    const std::string path = folder + "/item " + std::to_string(i) + (i % 2 ? ".txt" : ".pdf");
    std::ofstream(path) << "x";
    TFileItem *item = TFileItem::CreateWithPath(NSString::stringWithUTF8String(path.c_str()));
    stack->AddItem(item);
    item->Release();
  }
  stack->SetStyle(state.range(0));
  CGContextRef context = CGUtilities::CGBitmapContextCreate(CGSizeMake(256, 256));
  for (auto _ : state) {
    stack->Update();
    // Without a dock, a stack is 64 points: at scale 2 the picture is
    // 4 × 64 × 2 = 512 pixels, drawn into the 128-point slot at scale 2.
    stack->DrawStack(context, CGRectMake(0, 0, 256, 256));
  }
  CGContextRelease(context);
  stack->Release();
  fs::remove_all(folder);
}

BENCHMARK(BM_SearchFirstMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWholeWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadTenThousandResults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NineItemStackPicture)->Arg(0)->Arg(1)->Arg(2)->ArgName("style")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);  // the result grid is a view
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
