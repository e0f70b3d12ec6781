/*
 * Gives tests numbered scratch folders, whole-file reading and writing, and the source folder of a
 * test, with the scratch folders built on a root that the test main stores before any test runs.
 */
#include "TestFolder.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

// Hands out a mutable reference, through which the test main sets the root; TemporaryRoot() gives
// the same string read-only.
std::string &RootStorage() {
  static std::string root;
  return root;
}

const std::string &TemporaryRoot() { return RootStorage(); }

std::string MakeScratchFolder(const std::string &hint) {
  // One count serves every hint: "a" then "b" give a-1 and b-2.
  static std::atomic<int> serial{0};
  std::filesystem::path p = std::filesystem::path(TemporaryRoot()) /
                            (hint + "-" + std::to_string(++serial));
  std::filesystem::create_directories(p);
  return p.string();
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string &path, const std::string &contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

// Built in: a test run straight from the build folder, or under a debugger,
// finds its fixtures as ctest does.
std::string SourceDir() { return VARNEL_TEST_SOURCE_DIR; }

std::string SourceFolderOf(const char *file) {
  const std::filesystem::path path(file);
  if (path.is_absolute()) return path.parent_path().string();
  const std::string name = path.lexically_normal().string();
  // Drops what leads up to the tests folder: "../tests/ui/A.cpp" becomes "tests/ui/A.cpp", giving
  // tests/ui under the source tree.
  const auto tests = name.find("tests/");
  return (std::filesystem::path(SourceDir()) / name.substr(tests == std::string::npos ? 0 : tests))
      .parent_path()
      .string();
}

}
