/*
 * Converts between absolute times, which count seconds from the start of 2001 in UTC, and calendar
 * dates in a time zone, and wraps such times as date objects. Conversions add or subtract the
 * zone's offset, shift to the 1970 epoch and split the result into days and seconds of the day.
 * DaysFromCivil and CivilFromDays then map day numbers to dates and back.
 */
#include "CFPrivate.h"

#include <cmath>
#include <cstdio>
#include <ctime>

using namespace cfprivate;

// 31 years with 8 leap days make 11323 days of 86400 seconds.
const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
const CFTimeInterval kCFAbsoluteTimeIntervalSince1904 = 3061152000.0;

// Time zones --------------------------------------------------------------------

class CFTimeZone : public CFRuntimeBase {
public:
  CFTimeZone(bool isSystem, CFTimeInterval offset) : isSystem(isSystem), offset(offset) {}
  CFTypeID GetTypeID() const override { return kCFTimeZoneTypeID; }
  // The system zone never equals a fixed one, even where their offsets agree, because its offset
  // depends on the instant asked about.
  bool Equal(const CFRuntimeBase *other) const override {
    auto *that = static_cast<const CFTimeZone *>(other);
    return isSystem == that->isSystem && offset == that->offset;
  }
  CFHashCode Hash() const override { return isSystem ? 1 : static_cast<CFHashCode>(offset); }
  bool isSystem;
  CFTimeInterval offset;
};

CFTypeID CFTimeZoneGetTypeID(void) {
  return kCFTimeZoneTypeID;
}

CFTimeZoneRef CFTimeZoneCopySystem(void) {
  // The 0 is unused: for a system zone the offset is looked up at each instant.
  return new CFTimeZone(true, 0);
}

CFTimeZoneRef CFTimeZoneCopyDefault(void) {
  return CFTimeZoneCopySystem();
}

CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef, CFTimeInterval ti) {
  return new CFTimeZone(false, ti);
}

// Seconds east of GMT, daylight saving included for the system zone. A null zone counts as GMT,
// and a failed lookup also gives 0.
CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime at) {
  if (!tz) return 0;
  if (!tz->isSystem) return tz->offset;
  // Rounds down, not towards zero, so that half a second before 1970 belongs to second -1.
  time_t t = static_cast<time_t>(std::floor(at + kCFAbsoluteTimeIntervalSince1970));
  tm local;
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<CFTimeInterval>(local.tm_gmtoff);
}

// The Gregorian calendar ----------------------------------------------------------

namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long DaysFromCivil(long y, long m, long d) {
  // Years are counted from March, which puts the leap day last. For 2001-01-01 y becomes 2000, era
  // 5, yoe 0 and doy 306, and 5 * 146097 + 306 - 719468 gives 11323.
  y -= m <= 2;
  // Division truncates, so negative years are shifted first to round the era down; yoe then stays
  // within 0 to 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long z, long &y, long &m, long &d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. Day 11323 leaves doy 306, so mp is 10, which becomes January,
  // and the year goes from 2000 to 2001.
  const long mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

bool IsLeap(long y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef tz) {
  double local = at + CFTimeZoneGetSecondsFromGMT(tz, at) + kCFAbsoluteTimeIntervalSince1970;
  // Rounding down keeps the seconds of the day positive before 1970 too. The absolute time -1
  // falls on day 11322 with 86399 seconds left, which is 2000-12-31 23:59:59.
  double days = std::floor(local / 86400.0);
  double secondsOfDay = local - days * 86400.0;
  long y, m, d;
  CivilFromDays(static_cast<long>(days), y, m, d);
  CFGregorianDate date;
  date.year = static_cast<SInt32>(y);
  date.month = static_cast<SInt8>(m);
  date.day = static_cast<SInt8>(d);
  int whole = static_cast<int>(std::floor(secondsOfDay));
  date.hour = static_cast<SInt8>(whole / 3600);
  date.minute = static_cast<SInt8>(whole / 60 % 60);
  // Keeps the fraction: 3661.5 seconds into the day is 1:01 and 1.5 seconds.
  date.second = secondsOfDay - whole + whole % 60;
  return date;
}

// The fields are not validated, and days or hours past the end carry over: 32 January becomes 1
// February.
CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef tz) {
  double local = static_cast<double>(DaysFromCivil(gdate.year, gdate.month, gdate.day)) * 86400.0 +
                 gdate.hour * 3600.0 + gdate.minute * 60.0 + gdate.second - kCFAbsoluteTimeIntervalSince1970;
  // The zone's offset at the guessed instant, corrected once for a change of
  // offset between the guess and the answer.
  double at = local - CFTimeZoneGetSecondsFromGMT(tz, local);
  // Say the offset goes from +1 to +2 hours at 01:00 UTC and the local time is 01:30. The first
  // lookup finds +2 and guesses 23:30 UTC; there the offset is +1, which gives 00:30 UTC.
  return local - CFTimeZoneGetSecondsFromGMT(tz, at);
}

Boolean CFGregorianDateIsValid(CFGregorianDate gdate, CFOptionFlags) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (gdate.month < 1 || gdate.month > 12 || gdate.day < 1) return false;
  // The leap test adds one day to February: 29 in 2000, 28 in 1900.
  int days = kDays[gdate.month - 1] + (gdate.month == 2 && IsLeap(gdate.year));
  return gdate.day <= days && gdate.hour >= 0 && gdate.hour < 24 && gdate.minute >= 0 && gdate.minute < 60 &&
         gdate.second >= 0 && gdate.second < 60;
}

SInt32 CFAbsoluteTimeGetDayOfWeek(CFAbsoluteTime at, CFTimeZoneRef tz) {
  double local = at + CFTimeZoneGetSecondsFromGMT(tz, at);
  long days = static_cast<long>(std::floor(local / 86400.0));
  // 2001-01-01 was a Monday.
  long weekday = ((days % 7) + 7) % 7;
  return static_cast<SInt32>(weekday + 1);
}

// Counts from 1, so 31 December is 366 in a leap year.
SInt32 CFAbsoluteTimeGetDayOfYear(CFAbsoluteTime at, CFTimeZoneRef tz) {
  CFGregorianDate date = CFAbsoluteTimeGetGregorianDate(at, tz);
  return static_cast<SInt32>(DaysFromCivil(date.year, date.month, date.day) - DaysFromCivil(date.year, 1, 1) + 1);
}

// Dates -------------------------------------------------------------------------

bool CFDate::Equal(const CFRuntimeBase *other) const {
  return at == static_cast<const CFDate *>(other)->at;
}

CFHashCode CFDate::Hash() const {
  // Drops the fraction, so dates within the same second may share a hash while Equal still
  // compares exactly.
  return static_cast<CFHashCode>(static_cast<SInt64>(at));
}

CFStringRef CFDate::CopyDescription() const {
  // The null zone means GMT, which is what the fixed +0000 in the text states.
  CFGregorianDate d = CFAbsoluteTimeGetGregorianDate(at, nullptr);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", static_cast<int>(d.year), d.month, d.day,
                d.hour, d.minute, static_cast<int>(d.second));
  return MakeStringUTF8(text);
}

CFTypeID CFDateGetTypeID(void) {
  return kCFDateTypeID;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
  return new CFDate(at);
}

// A null date reads as 0, the start of 2001, and the interval and comparison below treat it so.
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate) {
  return theDate ? theDate->at : 0;
}

CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef theDate, CFDateRef otherDate) {
  return CFDateGetAbsoluteTime(theDate) - CFDateGetAbsoluteTime(otherDate);
}

CFComparisonResult CFDateCompare(CFDateRef theDate, CFDateRef otherDate, void *) {
  double a = CFDateGetAbsoluteTime(theDate), b = CFDateGetAbsoluteTime(otherDate);
  return a < b ? kCFCompareLessThan : a > b ? kCFCompareGreaterThan : kCFCompareEqualTo;
}
