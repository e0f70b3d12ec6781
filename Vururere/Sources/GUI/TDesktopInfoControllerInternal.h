#pragma once

// What the panel's picture choice leaves under way, for its tests.

#include <cstddef>

namespace DesktopInfo {

// The pictures chosen whose check on a worker has not answered yet.
size_t PictureChecksUnderWay();

}  // namespace DesktopInfo
