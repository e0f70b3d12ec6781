// The file-reference table with many items seen: renaming a small folder
// costs what lies below it, not what the table holds, and the entries of
// items that are gone do not pile up.
#include <Carbon/Files.h>
#include <Carbon/Private/FileTable.h>
#include <Carbon/Testing/FileTableTesting.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchHome.h"

namespace fs = std::filesystem;

namespace {

struct Scene {
  std::string root;
  Scene() {
    std::string pattern = (fs::temp_directory_path() / "varnel-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    fs::create_directories(root + "/small/inner");
    std::ofstream(root + "/small/inner/file") << "x";
    // Many items seen once, in folders of 1000.
    for (int folder = 0; folder < 50; ++folder) {
      const std::string dir = root + "/many" + std::to_string(folder);
      fs::create_directories(dir);
      for (int i = 0; i < 1000; ++i) {
        const std::string path = dir + "/" + std::to_string(i);
        std::ofstream(path) << "";
        FSRef ref;
        FSPathMakeRefFromString(path, &ref);
      }
    }
    FSPathMakeRefFromString(root + "/small/inner/file", &file);
    FSPathMakeRefFromString(root + "/small", &small);
  }
  ~Scene() { fs::remove_all(root); }
  FSRef small{}, file{};
};

Scene &TheScene() {
  static Scene scene;
  return scene;
}

void BM_RenameAFolderAmongManyReferences(benchmark::State &state) {
  Scene &scene = TheScene();
  const std::u16string names[2] = {u"renamed", u"small"};
  int turn = 0;
  for (auto _ : state) {
    FSRenameUnicode(&scene.small, names[turn].size(), reinterpret_cast<const UniChar *>(names[turn].data()), 0,
                    nullptr);
    turn ^= 1;
  }
  state.counters["entries"] = double(carbon::FileTableEntryCount());
}
BENCHMARK(BM_RenameAFolderAmongManyReferences);

// Items seen once and deleted: the table keeps only the living.
void BM_ReferencesToShortLivedItems(benchmark::State &state) {
  const std::string root = TheScene().root;
  long serial = 0;
  for (auto _ : state) {
    const std::string path = root + "/short" + std::to_string(serial++);
    std::ofstream(path) << "";
    FSRef ref;
    FSPathMakeRefFromString(path, &ref);
    fs::remove(path);
  }
  state.counters["entries"] = double(carbon::FileTableEntryCount());
}
BENCHMARK(BM_ReferencesToShortLivedItems);

}  // namespace

BENCHMARK_MAIN();
