/*
 * Searches a platform string through the shared matcher and hands back or replaces its captured
 * groups, those of the first match only. The string to search comes in as self and is never
 * changed; replacing works on a copy. A search that finds nothing shows as false or nil.
 */
#include "PCREString.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include "PCRERegex.h"

#include <algorithm>
#include <vector>

namespace PCREStringUtilities {

bool regex(CFStringRef self, const ShortString &pattern) { return PCRERegex::Regex(pattern, self); }

bool regexWithMatches(CFStringRef self, const ShortString &pattern, NSMutableArray **matches) {
  PCREMatchesArray found;
  const bool matched = PCRERegex::Regex(pattern, self, found);
  if (matches) *matches = nullptr;
  if (!matched) return false;
  if (matches) {
    // Element 0 comes first as an empty string: (\d+)-(\d+) on 10-20 gives an empty string, 10 and
    // 20. The array keeps its own reference to each part.
    NSMutableArray *strings = NSMutableArray::arrayWithCapacity(found.size());
    for (const PCREMatchInfo &info : found) {
      CFStringRef part = info.range.location == kCFNotFound
                             ? CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8)
                             : CFStringCreateWithSubstring(nullptr, self, info.range);
      strings->addObject(NSString::fromCF(part));
      CFRelease(part);
    }
    *matches = strings;
  }
  return true;
}

// Text matched outside the groups stays: a(b)c on xabcx with Z gives xaZcx, and a pattern without
// groups gives an unchanged copy.
NSString *stringByReplacingStringWithPattern(CFStringRef self, const ShortString &pattern, CFStringRef replacement) {
  PCREMatchesArray found;
  if (!PCRERegex::Regex(pattern, self, found)) return nullptr;
  // A group inside another is replaced with it: only the outermost groups
  // are replaced, each once.
  std::vector<CFRange> outermost;
  for (size_t g = 1; g < found.size(); ++g) {
    const CFRange range = found[g].range;
    if (range.location == kCFNotFound) continue;
    // Two ranges overlap when each starts before the other ends: {2, 1} lies inside {1, 3}, while
    // {1, 1} and {2, 1} only touch and both stay. An outer group comes earlier, since groups are
    // numbered by their opening bracket.
    const bool inside = std::any_of(outermost.begin(), outermost.end(), [&](const CFRange &outer) {
      return range.location < outer.location + outer.length && outer.location < range.location + range.length;
    });
    if (!inside) outermost.push_back(range);
  }
  // From the last range back, so that a replacement of another length leaves
  // the ranges before it in place.
  std::sort(outermost.begin(), outermost.end(),
            [](const CFRange &a, const CFRange &b) { return a.location > b.location; });
  CFMutableStringRef text = CFStringCreateMutableCopy(nullptr, 0, self);
  for (const CFRange &range : outermost) CFStringReplace(text, range, replacement ? replacement : CFSTR(""));
  CFStringRef result = CFStringCreateCopy(nullptr, text);
  CFRelease(text);
  NSString *answer = NSString::fromCF(result);
  answer->autorelease();
  return answer;
}

}  // namespace PCREStringUtilities
