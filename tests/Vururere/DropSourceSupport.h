#pragma once
// Another program's window to drag a file from, for the end-to-end drop
// tests: the test suite run again as a child that runs only
// DropSourceX11.ChildRun on the display.

#include <cstdlib>
#include <string>
#include <vector>

#include "ChildProcess.h"

extern char **environ;

namespace dropsource {

// The child's environment: this process's, on the display, offering the file.
inline std::vector<std::string> Environment(const std::string &display, const std::string &file) {
  std::vector<std::string> environment;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
        entry.rfind("WAYLAND_DISPLAY=", 0) == 0)
      continue;
    environment.push_back(entry);
  }
  environment.push_back("DISPLAY=" + display);
  environment.push_back("VURURERE_DROP_X11_ON=1");
  environment.push_back("VURURERE_DROP_FILE=" + file);
  return environment;
}

inline std::vector<std::string> Arguments() {
  return {"/proc/self/exe", "--gtest_filter=DropSourceX11.ChildRun", "-platform", "xcb"};
}

// Where the source's window takes the press that starts the drag, once the
// child tells it; false when it never does.
inline bool WaitForPlace(testsupport::Child &source, int &x, int &y) {
  if (!source.WaitForOutput("source-at=", 45000) || !source.WaitForOutput("\n", 2000)) return false;
  const std::string at = source.Output().substr(source.Output().find("source-at=") + 10);
  x = std::atoi(at.c_str()), y = std::atoi(at.c_str() + at.find(',') + 1);
  return true;
}

}  // namespace dropsource
