// Basic Foundation types: integers, ranges, comparison results, and NSLog.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <climits>
#include <cstdarg>

typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;

static constexpr NSInteger NSIntegerMax = LONG_MAX;
static constexpr NSInteger NSNotFound = NSIntegerMax;

struct NSRange {
  NSUInteger location;
  NSUInteger length;
};

inline NSRange NSMakeRange(NSUInteger location, NSUInteger length) { return NSRange{location, length}; }
inline NSUInteger NSMaxRange(NSRange range) { return range.location + range.length; }
inline bool NSLocationInRange(NSUInteger location, NSRange range) {
  return location >= range.location && location - range.location < range.length;
}
inline bool NSEqualRanges(NSRange a, NSRange b) { return a.location == b.location && a.length == b.length; }

enum NSComparisonResult : NSInteger { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

class NSString;

// One line on standard error: a time stamp, the process name and id, the
// thread, then the formatted text. The format takes printf conversions and %@
// (the description of any Core Foundation or Foundation object).
void NSLog(const char *format, ...);
void NSLog(NSString *format, ...);
void NSLogv(const char *format, va_list arguments);
