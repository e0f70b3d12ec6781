/*
 * Checks the clock, calendar conversions, time zones and date objects against fixed expected
 * values. The clock tests share one process-wide clock that can be switched from real to virtual,
 * so their fixture switches it back after each test. The calendar tests pass explicit times and
 * don't read the clock. The time zone test also changes the TZ environment variable and must put
 * it back before it ends.
 */
#include <gtest/gtest.h>

#include <CoreFoundation/Testing/CFClockTesting.h>

#include <cstdlib>
#include <ctime>

#include "CFTestSupport.h"

namespace {

// Leaves the clock real again after each test.
class CFClockTest : public ::testing::Test {
protected:
  void TearDown() override { CFClockSetVirtual(false); }
};

TEST_F(CFClockTest, RealClockMatchesTheSystemClock) {
  double unixNow = static_cast<double>(std::time(nullptr));
  // Absolute times count from 2001, so the offset is added to compare with Unix time; the
  // tolerance covers the whole seconds of std::time and any delay between the two reads.
  EXPECT_NEAR(CFAbsoluteTimeGetCurrent() + kCFAbsoluteTimeIntervalSince1970, unixNow, 5.0);
  double a = CFClockGetMonotonicTime();
  EXPECT_GE(CFClockGetMonotonicTime(), a);
}

TEST_F(CFClockTest, VirtualClockMovesOnlyByHand) {
  CFClockSetVirtualAbsoluteTime(1000.0);
  EXPECT_TRUE(CFClockIsVirtual());
  // Read after the switch to virtual time, since only differences from this value are checked.
  double monotonic = CFClockGetMonotonicTime();
  EXPECT_EQ(CFAbsoluteTimeGetCurrent(), 1000.0);
  EXPECT_EQ(CFClockGetAbsoluteTime(), 1000.0);
  CFClockAdvance(2.5);
  EXPECT_EQ(CFAbsoluteTimeGetCurrent(), 1002.5);
  EXPECT_EQ(CFClockGetMonotonicTime(), monotonic + 2.5);
  CFClockAdvance(-10);  // the monotonic clock never goes back
  EXPECT_EQ(CFClockGetMonotonicTime(), monotonic + 2.5);
  CFClockSetVirtual(false);
  EXPECT_FALSE(CFClockIsVirtual());
  // 700000000 seconds after 2001 falls in March 2023, so a clock still near 1002.5 fails here.
  EXPECT_GT(CFAbsoluteTimeGetCurrent(), 700000000.0);
}

TEST_F(CFClockTest, ObserversHearEveryMove) {
  int calls = 0;
  CFIndex token = CFClockAddObserver([](void *info) { ++*static_cast<int *>(info); }, &calls);
  CFClockAdvance(1);
  CFClockAdvance(1);
  // The observer holds the address of a local variable, so it must be gone before the test
  // returns.
  CFClockRemoveObserver(token);
  CFClockAdvance(1);
  EXPECT_GE(calls, 2);
  int after = calls;
  CFClockAdvance(1);
  EXPECT_EQ(calls, after);
}

TEST(CFDateTest, GregorianDatesInUTC) {
  struct Case {
    CFAbsoluteTime at;
    int year, month, day, hour, minute;
    double second;
  } cases[] = {
      {0, 2001, 1, 1, 0, 0, 0},
      {-1, 2000, 12, 31, 23, 59, 59},
      {86400 * 59 + 3661.5, 2001, 3, 1, 1, 1, 1.5},
      {-kCFAbsoluteTimeIntervalSince1970, 1970, 1, 1, 0, 0, 0},
      {730857600, 2024, 2, 29, 0, 0, 0},
  };
  // In the third case 59 days pass January (31) and February (28), giving 1 March, and 3661.5
  // seconds are 01:01:01.5. The negative case must round down into the previous day.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.at);
    CFGregorianDate d = CFAbsoluteTimeGetGregorianDate(c.at, nullptr);
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(d.hour, c.hour);
    EXPECT_EQ(d.minute, c.minute);
    EXPECT_DOUBLE_EQ(d.second, c.second);
    EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(d, nullptr), c.at);
  }
  EXPECT_EQ(CFAbsoluteTimeGetDayOfWeek(0, nullptr), 1);  // a Monday
  EXPECT_EQ(CFAbsoluteTimeGetDayOfWeek(-86400, nullptr), 7);
  // Counted from one: 31 days of January plus 29 of February.
  EXPECT_EQ(CFAbsoluteTimeGetDayOfYear(730857600, nullptr), 60);
  EXPECT_TRUE(CFGregorianDateIsValid(CFGregorianDate{2024, 2, 29, 0, 0, 0}, 0));
  EXPECT_FALSE(CFGregorianDateIsValid(CFGregorianDate{2023, 2, 29, 0, 0, 0}, 0));
}

TEST(CFDateTest, TimeZones) {
  Owned<CFTimeZoneRef> plusTwo(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 7200));
  CFGregorianDate d = CFAbsoluteTimeGetGregorianDate(0, plusTwo);
  EXPECT_EQ(d.hour, 2);
  EXPECT_EQ(CFGregorianDateGetAbsoluteTime(d, plusTwo), 0);
  // The system zone follows TZ.
  const char *old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  // POSIX TZ offsets count westward, so UTC+5 is five hours behind GMT.
  setenv("TZ", "UTC+5", 1);
  tzset();
  Owned<CFTimeZoneRef> system(CFTimeZoneCopySystem());
  EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(system, 0), -5 * 3600);
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(CFDateTest, DatesCompareAndDescribe) {
  Owned<CFDateRef> a(CFDateCreate(nullptr, 10));
  Owned<CFDateRef> b(CFDateCreate(nullptr, 20.5));
  EXPECT_EQ(CFDateCompare(a, b, nullptr), kCFCompareLessThan);
  EXPECT_EQ(CFDateCompare(b, a, nullptr), kCFCompareGreaterThan);
  EXPECT_EQ(CFDateGetTimeIntervalSinceDate(b, a), 10.5);
  Owned<CFDateRef> c(CFDateCreate(nullptr, 10));
  EXPECT_TRUE(CFEqual(a, c));
  EXPECT_EQ(Describe(a), "2001-01-01 00:00:10 +0000");
}

}  // namespace
