#pragma once

// Calendar questions about a date: the category NSDate(NSDateUtilities) as
// free functions that take the date, and CocoaUtilities.CFDateGetGregorianDate.
// Calendar arithmetic is Gregorian in the default (local) time zone; "now"
// is the one clock's.

#include <CoreFoundation/CFDate.h>

#include <cstdint>

class NSDate;
class NSString;

namespace NSDateUtilities {

// Today at 00:00 (autoreleased, as every date these answer).
NSDate *midnight();
bool isToday(const NSDate *date);
bool isTomorrow(const NSDate *date);
bool isYesterday(const NSDate *date);
bool isLaterThanDate(const NSDate *date, const NSDate *other);
bool isEarlierThanDate(const NSDate *date, const NSDate *other);
bool occurredAfter(const NSDate *date, const NSDate *other);
bool occurredBefore(const NSDate *date, const NSDate *other);
bool occurredOn(const NSDate *date, const NSDate *other);
bool occurredAlready(const NSDate *date);
bool occursInFuture(const NSDate *date);
bool occurredMinutesFromDate(const NSDate *date, int32_t minutes, const NSDate *other);
bool isMonthEqual(const NSDate *date, const NSDate *other);
bool isYearEqual(const NSDate *date, const NSDate *other);
NSDate *dateWithZeroSeconds(const NSDate *date);
NSDate *dateWithoutTime(const NSDate *date);
NSDate *dateByAddingMinutes(const NSDate *date, int32_t n);
NSDate *dateByAddingHours(const NSDate *date, int32_t n);
NSDate *dateByAddingDays(const NSDate *date, int32_t n);
NSDate *dateByAddingWeeks(const NSDate *date, int32_t n);
// A day that the target month lacks becomes its last day (January 31 and a
// month give the end of February).
NSDate *dateByAddingMonths(const NSDate *date, int32_t n);
NSDate *dateByAddingYears(const NSDate *date, int32_t n);
// date − other in calendar units.
CFGregorianUnits differenceAsGregorianUnits(const NSDate *date, const NSDate *other);
// 1 = Monday ... 7 = Sunday; 1 for January 1.
int32_t dayOfWeek(const NSDate *date);
int32_t dayOfYear(const NSDate *date);
CFGregorianDate gregorianDate(const NSDate *date);
// Only hours, minutes and days are filled.
CFGregorianUnits unitsRelativeToDate(const NSDate *date);

// Texts in the user's locale: (short, short), (medium, short), (long, short)
// and (medium, medium) date and time styles; relative gives "Today",
// "Yesterday" and such for the day.
NSString *shortDateString(const NSDate *date, bool relative);
NSString *mediumDateString(const NSDate *date, bool relative);
NSString *longDateString(const NSDate *date, bool relative);
NSString *fullDateString(const NSDate *date, bool relative);
// "3 minutes", "yesterday", "2 months" (with " ago" when asked, except for
// "yesterday"); nullptr for a date in the future. Not localized.
NSString *relativeDateString(const NSDate *date, bool ago);

}

namespace CocoaUtilities {

// The date's Gregorian date in the default time zone.
CFGregorianDate CFDateGetGregorianDate(CFDateRef date);

}
