/*
 * Keeps one process-wide copy of the command line and scans it from the front, so SetArguments has
 * to run before a lookup can find anything.
 */
#include "App/CommandLineHelper.h"

namespace CommandLineHelper {

namespace {
std::vector<std::string> &Storage() {
  static std::vector<std::string> arguments;
  return arguments;
}
}  // namespace

void SetArguments(int argc, const char *const *argv) {
  Storage().assign(argv, argv + argc);
}

const std::vector<std::string> &Arguments() { return Storage(); }

bool GetCommandLineArgument(const ShortString &name, ShortString &value) {
  const std::string wanted = "-" + std::string(name.view());
  const auto &arguments = Storage();
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != wanted) continue;
    // With two arguments and the switch at index 1, 1 + 1 is not below 2, so nothing is read past
    // the end.
    value = i + 1 < arguments.size() ? ShortString(arguments[i + 1]) : ShortString();
    return true;
  }
  return false;
}

bool GetCommandLineArgument(const ShortString &name) {
  ShortString ignored;
  return GetCommandLineArgument(name, ignored);
}

}  // namespace CommandLineHelper
