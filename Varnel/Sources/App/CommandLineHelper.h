#pragma once

// The program's own switches on its command line ("-reset"), matched exactly.

#include <vector>
#include <string>

#include "ShortString.h"

namespace CommandLineHelper {

// Keeps the arguments (the program path first) for the lookups below.
void SetArguments(int argc, const char *const *argv);
const std::vector<std::string> &Arguments();

// True when an argument, the program path included, is "-" followed by the
// name exactly (case counts).
bool GetCommandLineArgument(const ShortString &name);
// The same; value receives the argument after the switch, or the empty string.
bool GetCommandLineArgument(const ShortString &name, ShortString &value);

}  // namespace CommandLineHelper
