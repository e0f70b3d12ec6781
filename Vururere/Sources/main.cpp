// The desktop program: the dock program's helper that shows a folder as a
// desktop next to a dock item.

#include <csignal>
#include <cstdlib>

#include "AppController.h"
#include "StartupTrace.h"

int main(int argc, const char **argv) {
  StartupTrace::Mark("main");
  std::signal(SIGINT, SIG_DFL);
  const int32_t result = TAppController::Main(argc, argv);
  std::exit(result);
}
