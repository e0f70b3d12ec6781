// For tests alone, no part of the platform's interface: the trash folders
// looked for on volumes the test names.
#pragma once

#include <string>
#include <vector>

// The volume tops to look at in place of the mounts; nullptr returns to the
// mounts.
void FSSetTrashVolumesForTesting(const std::vector<std::string> *tops);
