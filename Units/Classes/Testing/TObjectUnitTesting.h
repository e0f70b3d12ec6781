// For tests alone, no part of the object framework's interface: what waits
// in the autorelease table.
#pragma once

#include <cstddef>

namespace TObjectUnit {

// The objects in the calling thread's autorelease table.
size_t AutoreleaseTableCount();

}  // namespace TObjectUnit
