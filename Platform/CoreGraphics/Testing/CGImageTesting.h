// For tests alone, no part of the platform's interface: the images alive.
#pragma once

#include <cstddef>

// Images alive in the process, for checks that repeated work gives back
// what it made.
size_t CGImageLiveCount();
