// Dates as text in the user's locale and time zone, with the platform's
// formatter styles, and relative day names ("Today", "Yesterday") on request.
#pragma once

#include <CoreFoundation/CFDate.h>

#include <string>

// The styles of date formatters (the values of the platform's styles).
enum : int {
  kDateFormatNoStyle = 0,
  kDateFormatShortStyle = 1,
  kDateFormatMediumStyle = 2,
  kDateFormatLongStyle = 3,
  kDateFormatFullStyle = 4,
};

std::string FormatAbsoluteTime(CFAbsoluteTime at, int dateStyle, int timeStyle, bool relative = false);
