/*
 * Dates are held as seconds from the reference date, and the rest is arithmetic on that number.
 * The factories funnel into dateWithTimeIntervalSinceReferenceDate, which makes the CFDate; the
 * getters and comparisons read the number back through timeIntervalSinceReferenceDate. Adding an
 * interval gives a new object and leaves the receiver as it was.
 */
#include <Foundation/NSDate.h>

#include <CoreFoundation/CFClock.h>

namespace {

// About 4000 years either side of the reference date, as the original.
constexpr NSTimeInterval kDistantSeconds = 63113904000.0;

}  // namespace

bool NSDate::isBridgedInstance(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFDateGetTypeID(); }

NSTimeInterval NSDate::timeIntervalSinceReferenceDateNow() { return CFClockGetAbsoluteTime(); }

// CFDateCreate returns an owned reference and autorelease hands it to the pool, so a caller that
// keeps the date must retain it.
NSDate *NSDate::dateWithTimeIntervalSinceReferenceDate(NSTimeInterval seconds) {
  return fromCF(CFDateCreate(nullptr, seconds))->autorelease();
}

NSDate *NSDate::date() { return dateWithTimeIntervalSinceReferenceDate(timeIntervalSinceReferenceDateNow()); }

NSDate *NSDate::dateWithTimeIntervalSinceNow(NSTimeInterval seconds) {
  return dateWithTimeIntervalSinceReferenceDate(timeIntervalSinceReferenceDateNow() + seconds);
}

// The 1970 epoch lies 978307200 seconds before the reference date, so 978307200 given here becomes
// 0.
NSDate *NSDate::dateWithTimeIntervalSince1970(NSTimeInterval seconds) {
  return dateWithTimeIntervalSinceReferenceDate(seconds - kCFAbsoluteTimeIntervalSince1970);
}

NSDate *NSDate::dateWithTimeIntervalSinceDate(NSTimeInterval seconds, const NSDate *date) {
  return dateWithTimeIntervalSinceReferenceDate(date->timeIntervalSinceReferenceDate() + seconds);
}

NSDate *NSDate::distantPast() { return dateWithTimeIntervalSinceReferenceDate(-kDistantSeconds); }

NSDate *NSDate::distantFuture() { return dateWithTimeIntervalSinceReferenceDate(kDistantSeconds); }

NSTimeInterval NSDate::timeIntervalSinceReferenceDate() const { return CFDateGetAbsoluteTime(cf()); }

NSTimeInterval NSDate::timeIntervalSince1970() const {
  return timeIntervalSinceReferenceDate() + kCFAbsoluteTimeIntervalSince1970;
}

// Positive for a date still to come, negative for one gone by.
NSTimeInterval NSDate::timeIntervalSinceNow() const {
  return timeIntervalSinceReferenceDate() - timeIntervalSinceReferenceDateNow();
}

NSTimeInterval NSDate::timeIntervalSinceDate(const NSDate *other) const {
  return timeIntervalSinceReferenceDate() - other->timeIntervalSinceReferenceDate();
}

NSDate *NSDate::dateByAddingTimeInterval(NSTimeInterval seconds) const {
  return dateWithTimeIntervalSinceReferenceDate(timeIntervalSinceReferenceDate() + seconds);
}

// With a NaN on either side both tests fail and the result is NSOrderedSame.
NSComparisonResult NSDate::compare(const NSDate *other) const {
  const NSTimeInterval a = timeIntervalSinceReferenceDate(), b = other->timeIntervalSinceReferenceDate();
  return a < b ? NSOrderedAscending : a > b ? NSOrderedDescending : NSOrderedSame;
}

// Equality is exact to the last bit of a fraction, with no tolerance.
bool NSDate::isEqualToDate(const NSDate *other) const { return other && compare(other) == NSOrderedSame; }

// A tie returns this, here and in laterDate.
NSDate *NSDate::earlierDate(NSDate *other) { return compare(other) == NSOrderedDescending ? other : this; }

NSDate *NSDate::laterDate(NSDate *other) { return compare(other) == NSOrderedAscending ? other : this; }
