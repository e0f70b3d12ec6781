// The up time follows the one clock.

#include <Carbon/DriverServices.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <gtest/gtest.h>

namespace {

TEST(DriverServices, UpTimeCountsNanosecondsOfTheOneClock) {
  CFClockSetVirtual(true);
  const AbsoluteTime start = UpTime();
  EXPECT_EQ(UpTime(), start);  // a frozen clock stands still
  CFClockAdvance(1.5);
  EXPECT_EQ(AbsoluteToNanoseconds(UpTime() - start), 1500000000u);
  CFClockSetVirtual(false);
  EXPECT_GE(UpTime(), start);
}

}  // namespace
