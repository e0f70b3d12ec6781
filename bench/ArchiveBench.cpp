// Writing and reading back a keyed archive of 10,000 objects of mixed kinds:
// encoding, saving, loading and re-creating, each timed on its own, with the
// file size and the peak memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "TObjectUnit.h"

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

template <class F>
double Milliseconds(F &&work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ArchiveRoundTrip(benchmark::State &state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("varnel-archive-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "workspaces.plist").string();
  CFStringRef pathString = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  TObjectArray *graph = MakeGraph();

  double encode = 0, save = 0, load = 0, recreate = 0;
  for (auto _ : state) {
    TArchiver *archive = nullptr;
    encode += Milliseconds([&] {
      archive = TArchiver::CreateWithPath(pathString);
      graph->ArchiveObject(archive, "workspaces");
    });
    save += Milliseconds([&] { benchmark::DoNotOptimize(archive->Save(true)); });
    archive->Release();

    TArchiver *read = TArchiver::CreateWithPath(pathString);
    load += Milliseconds([&] { benchmark::DoNotOptimize(read->Load()); });
    TObject *copy = nullptr;
    recreate += Milliseconds([&] { copy = TObjectUnit::AllocateFromArchive(read, "workspaces"); });
    read->Release();
    if (!copy || static_cast<TArray *>(copy)->Count() != kObjects) state.SkipWithError("the archive did not read back");
    if (copy) copy->Release();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["encode_ms"] = encode / runs;
  state.counters["save_ms"] = save / runs;
  state.counters["load_ms"] = load / runs;
  state.counters["recreate_ms"] = recreate / runs;
  state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
  state.counters["peak_rss_MiB"] = PeakMemoryMiB();

  graph->Release();
  CFRelease(pathString);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ArchiveRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
