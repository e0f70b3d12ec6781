// For tests alone, no part of the platform's interface: the contents of a
// sidecar file, parsed and built.
#pragma once

#include <string>

namespace carbon {

bool ParseAppleDouble(const std::string &file, std::string *resourceFork, std::string *finderInfo);
std::string BuildAppleDouble(const std::string &resourceFork, const std::string &finderInfo);

}  // namespace carbon
