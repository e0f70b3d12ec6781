#pragma once

#include <cstddef>

// Images alive in the process, for tests that check that repeated work gives
// back what it made.
size_t CGImageLiveCount();
