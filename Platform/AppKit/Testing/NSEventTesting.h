// For tests alone, no part of the platform's interface: the server's clock.
#pragma once

#include <AppKit/NSEvent.h>

#include <cstdint>
#include <functional>

class NSEventTestAccess {
 public:
  // What NSEvent::serverTimeNow() reads; an empty function gives the
  // server's own clock back.
  static void SetServerClock(std::function<uint32_t()> clock);
};
