#pragma once

// The display a bench draws on. A bench that shows real windows and times
// what the user would see gets an X server of its own (Xvfb), so that
// nothing else on the machine shares it; one that draws without showing
// takes the display it is given, else Qt's offscreen platform. The home
// each bench runs in is BenchHome.h's.

#include <cstdio>
#include <cstdlib>

#include "../tests/support/XServer.h"

namespace benchsupport {

class PrivateBenchDisplay {
 public:
  // A screen of that size (as Xvfb takes it). Without Xvfb the bench says
  // so under its name and measures nothing.
  explicit PrivateBenchDisplay(const char *bench, const char *screen = "1280x800x24") : server_(screen) {
    if (server_.Display().empty()) {
      std::printf("%s: no Xvfb, nothing measured\n", bench);
      return;
    }
    setenv("DISPLAY", server_.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  bool Ready() const { return !server_.Display().empty(); }

 private:
  XServer server_;
};

// For a bench that draws but shows nothing.
inline void DrawOffscreenUnlessDisplayed() {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace benchsupport
