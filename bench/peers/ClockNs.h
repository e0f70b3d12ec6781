#pragma once

// A clock's time in nanoseconds, for the first-icons watch and its tests.

#include <time.h>

inline long long ClockNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}
