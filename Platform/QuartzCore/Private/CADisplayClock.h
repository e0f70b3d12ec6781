#pragma once

#include <cstddef>

// The display-rate timer that moves animations. Runs only while some layer
// animates; tests read these to check that it stops.
bool CADisplayClockIsRunning();
// Frames run since the program started.
size_t CADisplayClockFrameCount();
