// Listing a folder of 10,000 files the way the grids do: the references, then
// each item's name, kind and icon.
#include <benchmark/benchmark.h>

#include <LaunchServices/IconServices.h>
#include <LaunchServices/LSInfo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FSUtilities.h"
#include "BenchHome.h"

namespace {

const std::string &Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    const char *extensions[] = {".png", ".txt", ".pdf", ".zqx", ""};
    // Five endings in turn give 2,000 files of each: item7 becomes item7.pdf, since 7 % 5 is 2,
    // and item9 gets no extension. The temporary stream closes at once, leaving an empty file.
    for (int i = 0; i < 10000; ++i) std::ofstream(pattern + "/item" + std::to_string(i) + extensions[i % 5]);
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return pattern;
  }();
  return folder;
}

void ListItems(benchmark::State &state) {
  // The first call to Folder makes the 10,000 files; done here, outside the loop, that stays out
  // of the timing.
  const FSRef folder = FSUtilities::FSGetPathRef(Folder());
  for (auto _ : state) {
    FSUtilities::FSRefHandle items = nullptr;
    uint64_t count = 0;
    bool changed = false;
    FSUtilities::FSGetDirectoryItems(folder, items, count, changed);
    benchmark::DoNotOptimize(count);
    DisposeHandle(items);
  }
}
BENCHMARK(ListItems)->Unit(benchmark::kMillisecond);

void ListWithNamesKindsAndIcons(benchmark::State &state) {
  const FSRef folder = FSUtilities::FSGetPathRef(Folder());
  for (auto _ : state) {
    FSUtilities::FSRefHandle items = nullptr;
    uint64_t count = 0;
    bool changed = false;
    FSUtilities::FSGetDirectoryItems(folder, items, count, changed);
    // A handle points to a pointer to its block, here read as an array of FSRefs. The pointer is
    // good only until DisposeHandle below, so each pass takes it again.
    const FSRef *refs = reinterpret_cast<const FSRef *>(*items);
    for (uint64_t i = 0; i < count; ++i) {
      // Null to begin with, so that a name or kind the calls do not supply is skipped below;
      // CFRelease crashes on null.
      CFStringRef name = nullptr, kind = nullptr;
      LSCopyDisplayNameForRef(&refs[i], &name);
      LSCopyKindStringForRef(&refs[i], &kind);
      IconRef icon = FSUtilities::FSCopyIcon(refs[i]);
      if (name) CFRelease(name);
      if (kind) CFRelease(kind);
      if (icon) ReleaseIconRef(icon);
    }
    DisposeHandle(items);
  }
}
BENCHMARK(ListWithNamesKindsAndIcons)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
