#pragma once

// The shared application forgotten, so that each test makes its own.

#include "Application.h"

class TApplicationTestAccess {
 public:
  static void ResetSharedApplication() { TApplication::ResetSharedApplication(); }
};
