// For tests and benches alone, no part of the platform's interface: the size
// of the table of items that references name.
#pragma once

#include <cstddef>

namespace carbon {

// The entries the table holds now (entries of items that are gone are
// dropped as the table grows).
size_t FileTableEntryCount();

}  // namespace carbon
