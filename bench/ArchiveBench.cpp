// Writing and reading back a keyed archive of 10,000 objects of mixed kinds:
// encoding, saving, loading and re-creating, each timed on its own, with the
// file size, the peak memory of the process, and the most memory that saving
// and loading held beyond what was there before them.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "TObjectUnit.h"
#include "BenchHome.h"

namespace {

// While counting (one separate round, so that the timed rounds pay nothing
// for it): bytes held through operator new, and the most held since the last
// reset. Blocks from before the count may be freed during it, so the figures
// are signed and read relative to a reset.
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gHeld{0}, gPeak{0};

int64_t ResetPeak() {
  gPeak.store(gHeld.load());
  return gHeld.load();
}

}  // namespace

void *operator new(size_t size) {
  void *p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (!gCounting.load(std::memory_order_relaxed)) return p;
  const auto usable = static_cast<int64_t>(malloc_usable_size(p));
  const int64_t held = gHeld.fetch_add(usable) + usable;
  int64_t peak = gPeak.load();
  while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
  }
  return p;
}
// The replaced operator new allocates with malloc, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept {
  if (!p) return;
  if (gCounting.load(std::memory_order_relaxed)) gHeld.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void *p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int kObjects = 10000;

// A dock item's worth of values.
class TBenchItem : public TObject {
  TOBJECT_CLASS(TBenchItem, TObject)
 public:
  void EncodeData(TArchiver *archiver) override {
    inherited::EncodeData(archiver);
    archiver->SetStringValue("name", name);
    archiver->SetIntegerValue("index", index);
    archiver->SetFloatValue("frame.origin.x", x);
    archiver->SetFloatValue("frame.origin.y", y);
    archiver->SetBooleanValue("visible", true);
    archiver->SetDataValue("bookmark", sizeof bookmark, bookmark);
    archiver->SetRangeValue("selection", CFRangeMake(index, 3));
  }
  void DecodeData(TArchiver *archiver) override {
    inherited::DecodeData(archiver);
    name = archiver->GetStringValue("name");
    index = archiver->GetIntegerValue("index");
    x = archiver->GetFloatValue("frame.origin.x");
    y = archiver->GetFloatValue("frame.origin.y");
    archiver->GetDataValue("bookmark", bookmark, sizeof bookmark);
  }
  ShortString name;
  int32_t index = 0;
  float x = 0, y = 0;
  unsigned char bookmark[48] = {};
};
TOBJECT_IMPLEMENT(TBenchItem)
TOBJECT_REGISTER(TBenchItem);

// 10,000 objects, cycling through plain items, items with archived
// properties, type arrays and object arrays holding one item.
TObjectArray *MakeGraph() {
  TObjectArray *root = TObjectArray::Create();
  for (int i = 0; i < kObjects; ++i) {
    TObject *object = nullptr;
    switch (i % 4) {
      case 0:
      case 1: {
        TBenchItem *item = TBenchItem::Create();
        item->name = ShortString("Item " + std::to_string(i) + " – Grüße");
        item->index = i;
        item->x = static_cast<float>(i) * 0.1f;
        item->y = -static_cast<float>(i) / 3.0f;
        if (i % 4 == 1) {
          item->SetObjectPropertiesArchivable(true);
          item->SetStringProperty("label", "blue");
          item->SetIntegerProperty("launches", i);
        }
        object = item;
        break;
      }
      case 2: {
        TTypeArray *values = TTypeArray::Create();
        values->AppendStringValue("tag");
        values->AppendIntegerValue(i);
        values->AppendBooleanValue(i % 3 == 0);
        object = values;
        break;
      }
      default: {
        TObjectArray *group = TObjectArray::Create();
        TBenchItem *item = TBenchItem::Create();
        item->index = i;
        group->AppendValue(item);
        item->Release();
        object = group;
        break;
      }
    }
    root->AppendValue(object);
    object->Release();
  }
  return root;
}

double PeakMemoryMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double ThreadCPUMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall time of the work, and (added to cpu) the processor time this thread
// spent on it: on a busy machine the wall time also counts the waits for a
// processor.
template <class F>
double Milliseconds(F &&work, double &cpu) {
  const double cpuStart = ThreadCPUMilliseconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  cpu += ThreadCPUMilliseconds() - cpuStart;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ArchiveRoundTrip(benchmark::State &state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("varnel-archive-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "workspaces.plist").string();
  CFStringRef pathString = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  TObjectArray *graph = MakeGraph();

  double encode = 0, save = 0, load = 0, recreate = 0;
  double saveCPU = 0, loadCPU = 0;
  // The quickest round: on a shared machine the others also count the waits
  // for a processor.
  double bestSave = 1e300, bestLoad = 1e300;
  int64_t savePeak = 0, loadPeak = 0, parsePeak = 0;
  // One round trip; with peaks, the memory that saving, loading and
  // re-creating held beyond what was held before each.
  auto roundTrip = [&](bool measurePeaks) {
    gCounting.store(measurePeaks);
    TArchiver *archive = nullptr;
    const double saveBefore = encode + save, loadBefore = load + recreate;
    encode += Milliseconds(
        [&] {
          archive = TArchiver::CreateWithPath(pathString);
          graph->ArchiveObject(archive, "workspaces");
        },
        saveCPU);
    int64_t before = ResetPeak();
    save += Milliseconds([&] { benchmark::DoNotOptimize(archive->Save(true)); }, saveCPU);
    savePeak = std::max(savePeak, gPeak.load() - before);
    archive->Release();

    TArchiver *read = TArchiver::CreateWithPath(pathString);
    before = ResetPeak();
    load += Milliseconds([&] { benchmark::DoNotOptimize(read->Load()); }, loadCPU);
    parsePeak = std::max(parsePeak, gPeak.load() - before);
    TObject *copy = nullptr;
    recreate += Milliseconds([&] { copy = TObjectUnit::AllocateFromArchive(read, "workspaces"); }, loadCPU);
    read->Release();
    loadPeak = std::max(loadPeak, gPeak.load() - before);
    gCounting.store(false);
    if (!measurePeaks) {
      bestSave = std::min(bestSave, encode + save - saveBefore);
      bestLoad = std::min(bestLoad, load + recreate - loadBefore);
    }
    if (!copy || static_cast<TArray *>(copy)->Count() != kObjects) state.SkipWithError("the archive did not read back");
    if (copy) copy->Release();
  };
  for (auto _ : state) roundTrip(false);
  const double timed[] = {encode, save, load, recreate, saveCPU, loadCPU};
  roundTrip(true);
  encode = timed[0], save = timed[1], load = timed[2], recreate = timed[3], saveCPU = timed[4], loadCPU = timed[5];
  const double runs = static_cast<double>(state.iterations());
  state.counters["encode_ms"] = encode / runs;
  state.counters["save_ms"] = save / runs;
  state.counters["load_ms"] = load / runs;
  state.counters["recreate_ms"] = recreate / runs;
  const auto fileSize = static_cast<double>(std::filesystem::file_size(path));
  state.counters["encode_save_ms"] = (encode + save) / runs;
  state.counters["load_recreate_ms"] = (load + recreate) / runs;
  state.counters["encode_save_best_ms"] = bestSave;
  state.counters["load_recreate_best_ms"] = bestLoad;
  state.counters["encode_save_cpu_ms"] = saveCPU / runs;
  state.counters["load_recreate_cpu_ms"] = loadCPU / runs;
  state.counters["file_KiB"] = fileSize / 1024.0;
  state.counters["peak_rss_MiB"] = PeakMemoryMiB();
  // The most held at once beyond what was held before: saving (the XML text),
  // and loading and re-creating (the file's bytes, the parsed archive, the
  // objects), in multiples of the file's size.
  state.counters["save_peak_x_file"] = static_cast<double>(savePeak) / fileSize;
  state.counters["load_peak_x_file"] = static_cast<double>(loadPeak) / fileSize;
  state.counters["parse_peak_x_file"] = static_cast<double>(parsePeak) / fileSize;

  graph->Release();
  CFRelease(pathString);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ArchiveRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same archive read again and again, parse alone (state.range(0) == 0)
// or parse and re-create (1): many rounds, so that the median of repetitions
// (--benchmark_repetitions) stands still on a busy machine.
void BM_Load(benchmark::State &state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("varnel-archive-load-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "workspaces.plist").string();
  CFStringRef pathString = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  TObjectArray *graph = MakeGraph();
  TArchiver *archive = TArchiver::CreateWithPath(pathString);
  graph->ArchiveObject(archive, "workspaces");
  archive->Save(true);
  archive->Release();
  graph->Release();
  const bool recreate = state.range(0) != 0;
  for (auto _ : state) {
    TArchiver *read = TArchiver::CreateWithPath(pathString);
    benchmark::DoNotOptimize(read->Load());
    TObject *copy = recreate ? TObjectUnit::AllocateFromArchive(read, "workspaces") : nullptr;
    state.PauseTiming();
    read->Release();
    if (copy) copy->Release();
    state.ResumeTiming();
  }
  CFRelease(pathString);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Load)->ArgName("recreate")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
