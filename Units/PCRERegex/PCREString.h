#pragma once

// Regular expressions on platform strings (NSString is the same object as
// CFString, so these take CFStrings and answer autoreleased NSStrings).

#include <CoreFoundation/CoreFoundation.h>

#include "ShortString.h"

class NSMutableArray;
class NSString;

namespace PCREStringUtilities {

// The shared matcher over the string: caseless and UTF-8.
bool regex(CFStringRef self, const ShortString &pattern);
// On a match, matches becomes an autoreleased array of the string's substrings
// for element 0 (empty) and each group (empty for a group that took no part);
// otherwise nil.
bool regexWithMatches(CFStringRef self, const ShortString &pattern, NSMutableArray **matches);
// A copy of the string in which every captured group is replaced by the
// replacement; nil when the pattern does not match.
NSString *stringByReplacingStringWithPattern(CFStringRef self, const ShortString &pattern, CFStringRef replacement);

}  // namespace PCREStringUtilities
