// Dates and the Gregorian calendar. Current time comes from CFClock.h.
#pragma once

#include <CoreFoundation/CFBase.h>

// Represents dates as doubles counting seconds, and declares the calls that turn them into
// calendar fields and back. An absolute time names one instant without a zone; a zone matters once
// that instant is split into calendar fields or built from them. CFDate wraps such a number as an
// object.
typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;  // seconds since 2001-01-01 00:00:00 UTC

// Added to an absolute time, this gives Unix time: 11323 days from 1970 to 2001, times 86400
// seconds, is 978307200.
extern const CFTimeInterval kCFAbsoluteTimeIntervalSince1970;  // 978307200
extern const CFTimeInterval kCFAbsoluteTimeIntervalSince1904;

class CFDate;
class CFTimeZone;
typedef const CFDate *CFDateRef;
typedef const CFTimeZone *CFTimeZoneRef;

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

CFTypeID CFDateGetTypeID(void);
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate);
CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef theDate, CFDateRef otherDate);
CFComparisonResult CFDateCompare(CFDateRef theDate, CFDateRef otherDate, void *context);

struct CFGregorianDate {
  SInt32 year;
  SInt8 month;   // 1 to 12
  SInt8 day;     // 1 to 31
  SInt8 hour;
  SInt8 minute;
  double second;
};

struct CFGregorianUnits {
  SInt32 years;
  SInt32 months;
  SInt32 days;
  SInt32 hours;
  SInt32 minutes;
  double seconds;
};

// Time zones: the system zone follows the C library's local time (TZ); a NULL
// zone means UTC.
CFTypeID CFTimeZoneGetTypeID(void);
// By the Core Foundation naming rule, zones from Copy and Create calls belong to the caller, who
// releases them.
CFTimeZoneRef CFTimeZoneCopySystem(void);
CFTimeZoneRef CFTimeZoneCopyDefault(void);
CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef allocator, CFTimeInterval ti);
CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime at);

Boolean CFGregorianDateIsValid(CFGregorianDate gdate, CFOptionFlags unitFlags);
CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef tz);
CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef tz);
// 1 = Monday ... 7 = Sunday.
SInt32 CFAbsoluteTimeGetDayOfWeek(CFAbsoluteTime at, CFTimeZoneRef tz);
SInt32 CFAbsoluteTimeGetDayOfYear(CFAbsoluteTime at, CFTimeZoneRef tz);
