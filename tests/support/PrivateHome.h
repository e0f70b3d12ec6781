#pragma once

// A home of its own for a test or benchmark run: HOME and the XDG folders
// inside the given folder (made here), so that nothing touches the user's
// files, and Qt on its offscreen platform, so that the run itself needs no
// display. Programs started from the run inherit these folders.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace testsupport {

// HOME and the XDG folders alone, made inside the root.
inline void PointFoldersAt(const std::string &root) {
  namespace fs = std::filesystem;
  const std::string home = root + "/home";
  const std::pair<const char *, std::string> folders[] = {
      {"HOME", home},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_STATE_HOME", home + "/.local/state"},
      {"XDG_RUNTIME_DIR", root + "/runtime"},
  };
  for (const auto &[name, path] : folders) {
    fs::create_directories(path);
    setenv(name, path.c_str(), 1);
  }
  fs::permissions(root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_DESKTOP_DIR", (home + "/Desktop").c_str(), 1);
  fs::create_directories(home + "/Desktop");
}

inline void PointEnvironmentAt(const std::string &root) {
  PointFoldersAt(root);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Desktop settings in memory unless the run chose a store (a test's child
  // may): the run neither reads nor writes the user's settings database, and
  // GSettings starts no worker thread of its own, whose reading of the
  // environment would race with a test that changes it (a setenv may free
  // the table another thread's getenv is walking).
  setenv("GSETTINGS_BACKEND", "memory", 0);
}

}  // namespace testsupport
