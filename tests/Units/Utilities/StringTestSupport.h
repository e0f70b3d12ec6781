#pragma once

// Helpers shared by the short-string and Core Foundation helper tests.

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFString.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ShortString.h"

// Failure messages show short strings as text.
inline void PrintTo(const ShortString &s, std::ostream *os) { *os << '"' << s.view() << '"'; }

namespace stringtest {

// A new platform string of UTF-16 text, so expectations do not go through the
// conversions under test.
inline CFStringRef NewUtf16(std::u16string_view text) {
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(text.data()),
                                      static_cast<CFIndex>(text.size()));
}

inline std::u16string Utf16(CFStringRef str) {
  if (!str) return std::u16string();
  std::u16string out(CFStringGetLength(str), u'\0');
  CFStringGetCharacters(str, CFRangeMake(0, CFStringGetLength(str)), reinterpret_cast<UniChar *>(out.data()));
  return out;
}

inline std::string Utf8(CFStringRef str) {
  if (!str) return std::string();
  CFIndex used = 0;
  const CFRange all = CFRangeMake(0, CFStringGetLength(str));
  CFStringGetBytes(str, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
  std::string out(used, '\0');
  CFStringGetBytes(str, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8 *>(out.data()), used, &used);
  return out;
}

// The elements of an array of strings as UTF-8; a NULL array gives no elements.
inline std::vector<std::string> Strings(CFArrayRef array) {
  std::vector<std::string> out;
  if (!array) return out;
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
    out.push_back(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i))));
  return out;
}

inline bool IsValidUtf8(std::string_view text) {
  CFStringRef str = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                            static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
  if (!str) return false;
  CFRelease(str);
  return true;
}

inline std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(piece);
  return out;
}

}  // namespace stringtest
