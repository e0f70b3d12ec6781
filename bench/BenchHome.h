#pragma once

// A home of its own for every bench run: HOME and the XDG folders inside a
// fresh temporary folder, set before main runs and removed when the run
// ends, so that a bench leaves nothing in the user's folders (thumbnail
// marks, preferences, the trash). A bench that needs a display still sets
// its platform itself.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../tests/support/PrivateHome.h"

namespace benchsupport {

class PrivateBenchHome {
 public:
  PrivateBenchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      perror("mkdtemp");
      std::exit(2);
    }
    root_ = pattern;
    testsupport::PointFoldersAt(root_);
  }
  ~PrivateBenchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PrivateBenchHome(const PrivateBenchHome &) = delete;
  PrivateBenchHome &operator=(const PrivateBenchHome &) = delete;
  const std::string &Root() const { return root_; }

 private:
  std::string root_;
};

// One per program, made during static initialisation.
inline PrivateBenchHome gPrivateBenchHome;

}  // namespace benchsupport
