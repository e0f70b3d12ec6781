// A test program whose tests fill grids ends with the grids' icon readers
// idle, as the programs do when they end: a reader still at work while the
// process tears down the toolkit's image conversion crashes it.
#pragma once

#include <gtest/gtest.h>

#include "TTaskUnit.h"

namespace testsupport {

class GlobalTasksAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { TTask::CancelGlobalQueues(); }
};

inline const bool kGlobalTasksAtEndRegistered = [] {
  ::testing::AddGlobalTestEnvironment(new GlobalTasksAtEnd);
  return true;
}();

}  // namespace testsupport
