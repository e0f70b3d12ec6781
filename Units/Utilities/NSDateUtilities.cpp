/*
 * Answers calendar questions and does date arithmetic by breaking an absolute time into local
 * fields, changing those fields and composing them back, so the wall-clock time is kept where a
 * day is not 24 hours long. AddMonths and AddDays do the stepping, and Difference uses both to
 * measure a span. Nothing is remembered between calls: the time zone and the current time are
 * fetched anew. A null date read through At counts as the reference date, while functions that
 * call the date's own methods need a real one.
 */
#include "NSDateUtilities.h"

#include <Carbon/DateFormatting.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSString.h>

#include <cmath>

namespace NSDateUtilities {

namespace {

// Owns the copied default time zone for one scope, so each user releases it on return.
struct Zone {
  CFTimeZoneRef zone = CFTimeZoneCopyDefault();
  ~Zone() {
    if (zone) CFRelease(zone);
  }
};

// Zero is the reference date, 2001-01-01 00:00 UTC.
CFAbsoluteTime At(const NSDate *date) { return date ? date->timeIntervalSinceReferenceDate() : 0; }
CFAbsoluteTime Now() { return NSDate::timeIntervalSinceReferenceDateNow(); }
NSDate *DateAt(CFAbsoluteTime at) { return NSDate::dateWithTimeIntervalSinceReferenceDate(at); }

CFGregorianDate Breakdown(CFAbsoluteTime at) {
  Zone z;
  return CFAbsoluteTimeGetGregorianDate(at, z.zone);
}

CFAbsoluteTime Compose(const CFGregorianDate &date) {
  Zone z;
  return CFGregorianDateGetAbsoluteTime(date, z.zone);
}

bool IsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int32_t year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// The same wall-clock time months later; a day the month lacks is clamped.
CFAbsoluteTime AddMonths(CFAbsoluteTime at, int64_t months) {
  CFGregorianDate g = Breakdown(at);
  // Months are counted from year 0 with January as 0, so that a carry into another year is plain
  // division. January 2024 plus 1 gives 24289, which is year 2024 and month 2.
  int64_t index = int64_t(g.year) * 12 + (g.month - 1) + months;
  // Division truncates toward zero, so negative indexes are shifted to round down: -1 gives year
  // -1 and month 12, not month 0 of year 0.
  int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
  g.year = SInt32(year);
  g.month = SInt8(index - year * 12 + 1);
  // Must follow the new year and month, which decide the length: January 31, 2024 plus one month
  // becomes February 29.
  g.day = SInt8(std::min<int>(g.day, DaysInMonth(g.year, g.month)));
  return Compose(g);
}

// Days since 1970-01-01 of a civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days, after which the Gregorian calendar repeats. The - 399
  // rounds negative years down, keeping yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Day of the March-based year, from 0. The unsigned sum wraps for -3 and still gives m - 3. For
  // 1970-01-01 it is 306, with era 4 and yoe 369, and the final result is 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same shift and the same March-based years.
void CivilFromDays(int64_t z, SInt32 &year, SInt8 &month, SInt8 &day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes the leap days out before dividing by 365; otherwise the last days of a long era would
  // run into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = SInt8(doy - (153 * mp + 2) / 5 + 1);
  // mp is 0 for March and 10 for January, so 10 and 11 wrap to months 1 and 2, which the next line
  // puts back in the following civil year.
  month = SInt8(mp < 10 ? mp + 3 : mp - 9);
  year = SInt32(int64_t(yoe) + era * 400 + (month <= 2));
}

// The same wall-clock time days later (across changes of daylight saving).
CFAbsoluteTime AddDays(CFAbsoluteTime at, int64_t days) {
  CFGregorianDate g = Breakdown(at);
  // The day number is computed before the call, so CivilFromDays can overwrite the fields it came
  // from.
  CivilFromDays(DaysFromCivil(g.year, unsigned(g.month), unsigned(g.day)) + days, g.year, g.month, g.day);
  return Compose(g);
}

// from → to in years, months, days, hours, minutes and seconds, each unit as
// large as it goes before the next takes the rest.
CFGregorianUnits Difference(CFAbsoluteTime from, CFAbsoluteTime to) {
  CFGregorianUnits units{};
  // A backward span is measured forward and negated, so all units carry the same sign.
  if (to < from) {
    units = Difference(to, from);
    units.years = -units.years;
    units.months = -units.months;
    units.days = -units.days;
    units.hours = -units.hours;
    units.minutes = -units.minutes;
    units.seconds = -units.seconds;
    return units;
  }
  const CFGregorianDate a = Breakdown(from), b = Breakdown(to);
  // Month numbers alone can overshoot, so the loop backs off until the step fits. January 31 10:00
  // to March 1 09:00, 2023, starts at 2, but March 31 is too late; 1 leads to February 28 10:00
  // and leaves 23 hours, if no clock change falls between.
  int64_t months = (int64_t(b.year) - a.year) * 12 + (b.month - a.month);
  while (months > 0 && AddMonths(from, months) > to) --months;
  CFAbsoluteTime cursor = AddMonths(from, months);
  units.years = SInt32(months / 12);
  units.months = SInt32(months % 12);
  // Only an estimate, since a local day may last 23 or 25 hours; the two loops correct it by real
  // calendar steps.
  int64_t days = int64_t(std::floor((to - cursor) / 86400.0));
  while (days > 0 && AddDays(cursor, days) > to) --days;
  while (AddDays(cursor, days + 1) <= to) ++days;
  cursor = AddDays(cursor, days);
  units.days = SInt32(days);
  double rest = to - cursor;
  units.hours = SInt32(rest / 3600);
  rest -= units.hours * 3600.0;
  units.minutes = SInt32(rest / 60);
  units.seconds = rest - units.minutes * 60.0;
  return units;
}

// Elapsed hours since today began, negative for earlier dates.
double HoursFromMidnight(const NSDate *date) { return (At(date) - At(midnight())) / 3600.0; }

NSString *Format(const NSDate *date, int dateStyle, int timeStyle, bool relative) {
  const std::string text = FormatAbsoluteTime(At(date), dateStyle, timeStyle, relative);
  return NSString::stringWithUTF8String(text.c_str());
}

}

NSDate *midnight() {
  CFGregorianDate today = Breakdown(Now());
  today.hour = 0;
  today.minute = 0;
  today.second = 0;
  return DateAt(Compose(today));
}

bool isToday(const NSDate *date) {
  const long hours = long(HoursFromMidnight(date));  // truncated toward zero
  return hours >= 0 && hours <= 23;
}

bool isTomorrow(const NSDate *date) {
  const long hours = long(HoursFromMidnight(date));
  return hours >= 24 && hours <= 47;
}

bool isYesterday(const NSDate *date) {
  const long hours = long(HoursFromMidnight(date));
  return hours >= -23 && hours <= -1;
}

bool isLaterThanDate(const NSDate *date, const NSDate *other) {
  return date->timeIntervalSinceNow() > other->timeIntervalSinceNow();
}

bool isEarlierThanDate(const NSDate *date, const NSDate *other) {
  return date->timeIntervalSinceNow() < other->timeIntervalSinceNow();
}

bool occurredAfter(const NSDate *date, const NSDate *other) { return date->compare(other) == NSOrderedDescending; }
bool occurredBefore(const NSDate *date, const NSDate *other) { return date->compare(other) == NSOrderedAscending; }
bool occurredOn(const NSDate *date, const NSDate *other) { return date->compare(other) == NSOrderedSame; }

bool occurredAlready(const NSDate *date) {
  // One reading of the clock serves both comparisons. A date equal to now has already occurred,
  // whereas occursInFuture is strict.
  NSDate *now = NSDate::date();
  return occurredBefore(date, now) || occurredOn(date, now);
}

bool occursInFuture(const NSDate *date) { return occurredAfter(date, NSDate::date()); }

bool occurredMinutesFromDate(const NSDate *date, int32_t minutes, const NSDate *other) {
  // Rounded to whole minutes, then accepted when date is no later than other and at most that many
  // minutes before it. With minutes = 5, 5 min 20 s before passes, 5 min 30 s rounds to 6 and
  // fails, and 20 s after rounds to 0 and passes.
  const double m = std::round((At(date) - At(other)) / 60.0);
  return m <= 0 && -m <= minutes;
}

bool isMonthEqual(const NSDate *date, const NSDate *other) {
  const CFGregorianDate a = Breakdown(At(date)), b = Breakdown(At(other));
  return a.year == b.year && a.month == b.month;
}

bool isYearEqual(const NSDate *date, const NSDate *other) { return Breakdown(At(date)).year == Breakdown(At(other)).year; }

NSDate *dateWithZeroSeconds(const NSDate *date) {
  CFGregorianDate g = Breakdown(At(date));
  // Seconds are a floating-point field, so the fraction goes too.
  g.second = 0;
  return DateAt(Compose(g));
}

NSDate *dateWithoutTime(const NSDate *date) {
  CFGregorianDate g = Breakdown(At(date));
  g.hour = 0;
  g.minute = 0;
  g.second = 0;
  return DateAt(Compose(g));
}

// Minutes and hours are elapsed time; days and longer units keep the wall-clock time instead.
NSDate *dateByAddingMinutes(const NSDate *date, int32_t n) { return DateAt(At(date) + 60.0 * n); }
NSDate *dateByAddingHours(const NSDate *date, int32_t n) { return DateAt(At(date) + 3600.0 * n); }
NSDate *dateByAddingDays(const NSDate *date, int32_t n) { return DateAt(AddDays(At(date), n)); }
NSDate *dateByAddingWeeks(const NSDate *date, int32_t n) { return DateAt(AddDays(At(date), 7 * int64_t(n))); }
NSDate *dateByAddingMonths(const NSDate *date, int32_t n) { return DateAt(AddMonths(At(date), n)); }
// Years go through months, so February 29 plus one year is clamped to February 28.
NSDate *dateByAddingYears(const NSDate *date, int32_t n) { return DateAt(AddMonths(At(date), 12 * int64_t(n))); }

CFGregorianUnits differenceAsGregorianUnits(const NSDate *date, const NSDate *other) {
  // The arguments are swapped to make the result positive when date is the later one.
  return Difference(At(other), At(date));
}

int32_t dayOfWeek(const NSDate *date) {
  Zone z;
  return CFAbsoluteTimeGetDayOfWeek(At(date), z.zone);
}

int32_t dayOfYear(const NSDate *date) {
  Zone z;
  return CFAbsoluteTimeGetDayOfYear(At(date), z.zone);
}

// Needs a real date, as cf() is called on it directly.
CFGregorianDate gregorianDate(const NSDate *date) { return CocoaUtilities::CFDateGetGregorianDate(date->cf()); }

CFGregorianUnits unitsRelativeToDate(const NSDate *date) {
  CFGregorianUnits units{};
  const double seconds = date->timeIntervalSinceNow();
  // Hours and minutes each hold the whole distance, not parts of a sum: 90 minutes ahead gives 2
  // hours and 90 minutes.
  units.hours = SInt32(std::round(seconds / 3600));
  units.minutes = SInt32(std::round(seconds / 60));
  const long fromMidnight = std::lround(HoursFromMidnight(date));
  if (fromMidnight >= -23 && fromMidnight <= -1) units.days = -1;
  else if (fromMidnight >= 0 && fromMidnight <= 23) units.days = 0;
  else if (fromMidnight >= 24 && fromMidnight <= 47) units.days = 1;
  else units.days = SInt32(std::round(seconds / 86400));
  return units;
}

NSString *shortDateString(const NSDate *date, bool relative) {
  return Format(date, kDateFormatShortStyle, kDateFormatShortStyle, relative);
}
NSString *mediumDateString(const NSDate *date, bool relative) {
  return Format(date, kDateFormatMediumStyle, kDateFormatShortStyle, relative);
}
NSString *longDateString(const NSDate *date, bool relative) {
  return Format(date, kDateFormatLongStyle, kDateFormatShortStyle, relative);
}
NSString *fullDateString(const NSDate *date, bool relative) {
  return Format(date, kDateFormatMediumStyle, kDateFormatMediumStyle, relative);
}

NSString *relativeDateString(const NSDate *date, bool ago) {
  const double e = Now() - At(date);
  if (e < 0) return nullptr;
  // The elapsed seconds in e choose the wording, while the numbers come from calendar units.
  const CFGregorianUnits c = Difference(At(date), Now());
  std::string text;
  // The limits include 45 and 90 minutes around "1 hour", and 30 and 360 days for months and
  // years. Calendar units can still be 0 just past a limit, as 30 days after January 1 is still
  // January, hence the <= 1 tests.
  if (e < 60) text = SInt32(c.seconds) == 1 ? "one second" : std::to_string(SInt32(c.seconds)) + " seconds";
  else if (e < 120) text = "1 minute";
  else if (e < 2700) text = std::to_string(c.minutes) + " minutes";
  else if (e < 5400) text = "1 hour";
  else if (e < 86400) text = std::to_string(c.hours) + " hours";
  else if (e < 172800) return NSSTR("yesterday");
  else if (e < 2592000) text = std::to_string(c.days) + " days";
  else if (e < 31104000) text = c.months <= 1 ? "1 month" : std::to_string(c.months) + " months";
  else text = c.years <= 1 ? "one year" : std::to_string(c.years) + " years";
  if (ago) text += " ago";
  return NSString::stringWithUTF8String(text.c_str());
}

}

namespace CocoaUtilities {

CFGregorianDate CFDateGetGregorianDate(CFDateRef date) {
  CFTimeZoneRef zone = CFTimeZoneCopyDefault();
  // A null date is read as the reference date, as in At.
  const CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(date ? CFDateGetAbsoluteTime(date) : 0, zone);
  if (zone) CFRelease(zone);
  return g;
}

}
