#include "PCREString.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include "PCRERegex.h"

namespace PCREStringUtilities {

bool regex(CFStringRef self, const ShortString &pattern) { return PCRERegex::Regex(pattern, self); }

bool regexWithMatches(CFStringRef self, const ShortString &pattern, NSMutableArray **matches) {
  PCREMatchesArray found;
  const bool matched = PCRERegex::Regex(pattern, self, found);
  if (matches) *matches = nullptr;
  if (!matched) return false;
  if (matches) {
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

NSString *stringByReplacingStringWithPattern(CFStringRef self, const ShortString &pattern, CFStringRef replacement) {
  PCREMatchesArray found;
  if (!PCRERegex::Regex(pattern, self, found)) return nullptr;
  CFMutableStringRef text = CFStringCreateMutableCopy(nullptr, 0, self);
  // From the last group back, so that a replacement of another length leaves
  // the ranges of the groups before it in place.
  for (size_t g = found.size(); g-- > 1;) {
    if (found[g].range.location == kCFNotFound) continue;
    CFStringReplace(text, found[g].range, replacement ? replacement : CFSTR(""));
  }
  CFStringRef result = CFStringCreateCopy(nullptr, text);
  CFRelease(text);
  NSString *answer = NSString::fromCF(result);
  answer->autorelease();
  return answer;
}

}  // namespace PCREStringUtilities
