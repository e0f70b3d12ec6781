// For tests alone, no part of the platform's interface: the layers alive.
#pragma once

#include <cstddef>

// Layers alive in the process (of every class), for checks that repeated
// effects give back what they made.
size_t CALayerLiveCount();
