#pragma once

#include <cstddef>

// Layers alive in the process (of every class), for tests that check that
// repeated effects give back what they made.
size_t CALayerLiveCount();
