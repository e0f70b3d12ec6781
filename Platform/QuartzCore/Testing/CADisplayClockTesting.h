// For tests alone, no part of the platform's interface: the display-rate
// timer that moves animations, which runs only while some layer animates.
#pragma once

#include <cstddef>

bool CADisplayClockIsRunning();
// Frames run since the program started.
size_t CADisplayClockFrameCount();
