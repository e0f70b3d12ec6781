// The desktop program: the dock program's helper that shows a folder as a
// desktop next to a dock item.

#include <Foundation/NSProcessInfo.h>

#include <csignal>
#include <cstdlib>

#include "AppController.h"
#include "StartupTrace.h"
#include "UCompressor.h"

int main(int argc, const char **argv) {
  StartupTrace::Mark("main");
  NSProcessSettleRuntimeFolder();
  std::signal(SIGINT, SIG_DFL);
  TCompressor::KeepStreamMemory();
  const int32_t result = TAppController::Main(argc, argv);
  // Everything the program keeps was written when termination began. The
  // libraries' exit-time destructors would run while their threads (X events,
  // D-Bus) and ours (a document being read, thumbnails) still run: the
  // process ends here instead, after the registered last saves.
  std::fflush(nullptr);
  std::quick_exit(result);
}
