/*
 * Checks the date helpers against a virtual clock set to local noon on 15 May 2024, so results
 * that depend on the current time are the same on every run. The fixture sets the clock before
 * each test and turns it off afterwards. Tests place dates by their distance from midnight or from
 * now; the calendar arithmetic starts from a fixed date instead.
 */
#include "NSDateUtilities.h"

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSString.h>

#include <gtest/gtest.h>

#include <string>

using namespace NSDateUtilities;

namespace {

// A fixed "now" in the middle of a day, so that midnight is well defined.
class DateFixture : public testing::Test {
 protected:
  // Noon is taken in the default time zone, and the copied zone is ours to release.
  void SetUp() override {
    CFClockSetVirtual(true);
    CFGregorianDate noon{2024, 5, 15, 12, 0, 0};
    CFTimeZoneRef zone = CFTimeZoneCopyDefault();
    CFClockSetVirtualAbsoluteTime(CFGregorianDateGetAbsoluteTime(noon, zone));
    CFRelease(zone);
  }
  void TearDown() override { CFClockSetVirtual(false); }

  NSDate *FromMidnight(double seconds) { return midnight()->dateByAddingTimeInterval(seconds); }
  // Negative seconds give a date in the future.
  NSDate *Ago(double seconds) { return NSDate::dateWithTimeIntervalSinceNow(-seconds); }
  static std::string S(const NSString *s) { return s ? s->UTF8String() : "(nil)"; }
};

}

TEST_F(DateFixture, TodayTomorrowYesterday) {
  EXPECT_TRUE(isToday(FromMidnight(30 * 60)));
  EXPECT_FALSE(isTomorrow(FromMidnight(30 * 60)));
  // 24.5 hours after midnight is 00:30 the next day.
  EXPECT_TRUE(isTomorrow(FromMidnight(24.5 * 3600)));
  EXPECT_FALSE(isToday(FromMidnight(24.5 * 3600)));
  // Half an hour before midnight truncates to hour 0.
  EXPECT_TRUE(isToday(FromMidnight(-30 * 60)));
  EXPECT_FALSE(isYesterday(FromMidnight(-30 * 60)));
  EXPECT_TRUE(isYesterday(FromMidnight(-5 * 3600)));
}

TEST_F(DateFixture, ElapsedTimeTexts) {
  struct Case {
    double secondsAgo;
    bool ago;
    const char *text;
  };
  // Amounts are cut down to whole units: 90 seconds is 1 minute, 100 days 3 months, 800 days 2
  // years. The flag adds " ago", except to "yesterday", which stays bare even when it is set.
  for (const Case &c : {Case{1, false, "one second"}, Case{30, true, "30 seconds ago"}, Case{90, true, "1 minute ago"},
                        Case{600, false, "10 minutes"}, Case{3600, true, "1 hour ago"},
                        Case{5 * 3600, false, "5 hours"}, Case{36 * 3600, true, "yesterday"},
                        Case{10 * 86400, false, "10 days"}, Case{100 * 86400, true, "3 months ago"},
                        Case{800 * 86400, false, "2 years"}}) {
    EXPECT_EQ(S(relativeDateString(Ago(c.secondsAgo), c.ago)), c.text) << c.secondsAgo;
  }
  EXPECT_EQ(relativeDateString(Ago(-3600), true), nullptr) << "a date in the future has no elapsed time";
}

TEST_F(DateFixture, ComparisonsAndArithmetic) {
  NSDate *date = NSDate::date();
  // The window looks backwards only: four minutes earlier is within five, four minutes later is
  // not.
  EXPECT_TRUE(occurredMinutesFromDate(date->dateByAddingTimeInterval(-4 * 60), 5, date));
  EXPECT_FALSE(occurredMinutesFromDate(date->dateByAddingTimeInterval(4 * 60), 5, date));
  EXPECT_TRUE(occurredAlready(date));
  EXPECT_TRUE(occursInFuture(date->dateByAddingTimeInterval(1)));
  EXPECT_TRUE(isLaterThanDate(date->dateByAddingTimeInterval(1), date));

  CFTimeZoneRef zone = CFTimeZoneCopyDefault();
  // The last day of a long month in a leap year: one month on there is no 31 February, so the day
  // is held to the 29th and the hour stays.
  NSDate *january31 = NSDate::dateWithTimeIntervalSinceReferenceDate(
      CFGregorianDateGetAbsoluteTime(CFGregorianDate{2024, 1, 31, 9, 30, 0}, zone));
  const CFGregorianDate february = gregorianDate(dateByAddingMonths(january31, 1));
  EXPECT_EQ(february.month, 2);
  EXPECT_EQ(february.day, 29);
  EXPECT_EQ(february.hour, 9);
  const CFGregorianDate nextYear = gregorianDate(dateByAddingYears(january31, 1));
  EXPECT_EQ(nextYear.year, 2025);
  EXPECT_EQ(gregorianDate(dateByAddingWeeks(january31, 1)).day, 7);
  // 45 days after 31 January is 16 March: one month reaches 29 February, and 16 days remain.
  const CFGregorianUnits difference = differenceAsGregorianUnits(dateByAddingDays(january31, 45), january31);
  EXPECT_EQ(difference.months, 1);
  EXPECT_EQ(difference.days, 16);
  EXPECT_EQ(gregorianDate(dateWithoutTime(january31)).hour, 0);
  EXPECT_EQ(dayOfYear(january31), 31);
  EXPECT_TRUE(isMonthEqual(january31, dateByAddingDays(january31, -1)));
  EXPECT_FALSE(isMonthEqual(january31, dateByAddingDays(january31, 1)));
  CFRelease(zone);

  EXPECT_FALSE(S(shortDateString(date, true)).empty());
  // Days are counted by the calendar, not by time elapsed since noon: 06:00 tomorrow is only 18
  // hours away yet gives 1, and 19:00 yesterday, 17 hours back, gives -1.
  EXPECT_EQ(unitsRelativeToDate(FromMidnight(30 * 3600)).days, 1);
  EXPECT_EQ(unitsRelativeToDate(FromMidnight(-5 * 3600)).days, -1);
}
