// Starting a folder stream over a large tree: how long FSEventStreamStart
// keeps its caller, and how long until a change made right after it is
// delivered (the walk below the root, which runs on the stream's thread).
#include <benchmark/benchmark.h>

#include <CoreFoundation/CFStringStd.h>
#include <FSEvents/FSEvents.h>
#include <Foundation/NSThread.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchHome.h"

namespace {

constexpr int kFolders = 8192;

// 8,192 folders, 16 by 16 by 32, with a file in each; removed by the caller.
std::string MakeTree() {
  std::string root = (std::filesystem::temp_directory_path() / "varnel-events-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) std::abort();
  int made = 0;
  // The bound subtracts the root, 16 and 256 parents, so 8192 - 273 = 7919 leaf folders are made.
  // The last is 15/7/14, since 247 full groups of 32 give 7904 and 15 more remain; later passes of
  // the outer loops make nothing.
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b)
      for (int c = 0; c < 32 && made < kFolders - 1 - 16 - 256; ++c, ++made) {
        const std::string folder = root + "/" + std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(c);
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/file") << "x";
      }
  return root;
}

struct Delivered {
  bool seen = false;
};

// Any event for the stream counts: paths and flags are ignored, and info is the Delivered that the
// context carried in.
void Callback(ConstFSEventStreamRef, void *info, size_t, void *, const FSEventStreamEventFlags[],
              const FSEventStreamEventId[]) {
  static_cast<Delivered *>(info)->seen = true;
}

void BM_FolderStreamStart(benchmark::State &state) {
  const std::string root = MakeTree();
  const std::string deepest = root + "/0/0/0/file";
  double start = 0, ready = 0;
  for (auto _ : state) {
    // A new flag each pass, so that one iteration's event cannot end the next one's wait. The
    // stream holds its address, so the stream must be torn down before this goes out of scope.
    Delivered delivered;
    CFStringRef path = CFStringCreateWithStdString(root);
    const void *values[] = {path};
    CFArrayRef paths = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
    FSEventStreamContext context{0, &delivered, nullptr, nullptr, nullptr};
    FSEventStreamRef stream = FSEventStreamCreate(nullptr, Callback, &context, paths, kFSEventStreamEventIdSinceNow,
                                                  0.0, kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagNoDefer);
    FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    const auto begin = std::chrono::steady_clock::now();
    if (!FSEventStreamStart(stream)) state.SkipWithError("the stream did not start");
    // Both sums count from the same begin, so the time to delivery includes the time spent in the
    // start call. Creating and tearing down the stream fall in neither, though the benchmark's own
    // time covers them.
    start += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    std::ofstream(deepest) << "changed";
    NSMainThreadWaitUntil([&] { return delivered.seen; });
    ready += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    // A scheduled stream has to be invalidated before its last reference is released; stopping
    // comes first.
    FSEventStreamStop(stream);
    FSEventStreamInvalidate(stream);
    FSEventStreamRelease(stream);
    CFRelease(paths);
    CFRelease(path);
  }
  std::filesystem::remove_all(root);
  state.counters["folders"] = kFolders;
  state.counters["start_ms"] = start / static_cast<double>(state.iterations());
  state.counters["first_change_delivered_ms"] = ready / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FolderStreamStart)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
