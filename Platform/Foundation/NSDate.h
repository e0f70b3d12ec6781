// NSDate, toll-free bridged to CFDate. "Now" is read from the one clock of
// CoreFoundation/CFClock.h, which tests replace with a virtual clock.
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFDate.h>

class NSDate : public NSObject {
  NS_BRIDGED_CLASS(NSDate, CFDateRef)

public:
  static bool isBridgedInstance(CFTypeRef cf);

  static NSDate *date();
  static NSDate *dateWithTimeIntervalSinceNow(NSTimeInterval seconds);
  static NSDate *dateWithTimeIntervalSinceReferenceDate(NSTimeInterval seconds);
  static NSDate *dateWithTimeIntervalSince1970(NSTimeInterval seconds);
  static NSDate *dateWithTimeIntervalSinceDate(NSTimeInterval seconds, const NSDate *date);
  static NSDate *distantPast();
  static NSDate *distantFuture();
  // Seconds since the reference date (2001-01-01 UTC) on the one clock.
  static NSTimeInterval timeIntervalSinceReferenceDateNow();

  NSTimeInterval timeIntervalSinceReferenceDate() const;
  NSTimeInterval timeIntervalSince1970() const;
  NSTimeInterval timeIntervalSinceNow() const;
  NSTimeInterval timeIntervalSinceDate(const NSDate *other) const;
  NSDate *dateByAddingTimeInterval(NSTimeInterval seconds) const;
  NSComparisonResult compare(const NSDate *other) const;
  bool isEqualToDate(const NSDate *other) const;
  NSDate *earlierDate(NSDate *other);
  NSDate *laterDate(NSDate *other);
};
