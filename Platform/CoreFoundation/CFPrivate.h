// Helpers shared by the sources of the Core Foundation layer.
#pragma once

#include <CoreFoundation/CFClasses.h>
#include <CoreFoundation/CFStream.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace cfprivate {

// One lasting copy of each distinct callback set, so that a collection keeps a
// reference to it instead of a copy of its own: a program uses a handful of
// sets, and large property lists hold many small collections. The common set
// given is answered as it is; NULL stands for all-null callbacks.
template <typename CallBacks>
const CallBacks &InternCallBacks(const CallBacks *callBacks, const CallBacks &common) {
  static const CallBacks none{};
  if (!callBacks) return none;
  if (callBacks == &common || std::memcmp(callBacks, &common, sizeof common) == 0) return common;
  static std::mutex mutex;
  static std::deque<CallBacks> interned;  // never moves what it holds
  std::lock_guard lock(mutex);
  for (const CallBacks &known : interned)
    if (std::memcmp(&known, callBacks, sizeof known) == 0) return known;
  return interned.emplace_back(*callBacks);
}

inline const CFString *Str(CFStringRef s) { return s; }
inline const std::u16string &Text(CFStringRef s) {
  static const std::u16string empty;
  return s ? s->text : empty;
}
// A new string (owned) with the text.
CFStringRef MakeString(std::u16string text);
CFMutableStringRef MakeMutableString(std::u16string text);
CFStringRef MakeStringUTF8(std::string_view utf8);  // invalid bytes read as Mac Roman

// The part of range that lies in [0, length).
CFRange ClampRange(CFRange range, CFIndex length);

template <typename T>
bool IsKind(CFTypeRef cf, CFTypeID type) {
  return cf && CFGetTypeID(cf) == type;
}

// Shortest decimal text of a double that reads back exactly ("1", "0.1",
// "1e+300", "nan", "inf", "-inf").
std::string ShortestDouble(double value);

// The element callbacks of the standard container callback sets.
const void *RetainTypeCallBack(CFAllocatorRef, const void *value);
void ReleaseTypeCallBack(CFAllocatorRef, const void *value);
const void *CopyStringCallBack(CFAllocatorRef, const void *value);
// An element's text in a container's description: its callback's description,
// or its address when there is none.
std::string DescribeValue(CFStringRef (*copyDescription)(const void *), const void *value);

// Appends the printf-with-%@ rendering of format to out.
void AppendFormat(std::u16string &out, CFStringRef format, va_list arguments);

// A read stream's place (bytes read so far) and a way back to an earlier
// one, for readers that may need a document twice; false for a stream that
// cannot go back (a pipe).
bool ReadStreamPosition(CFReadStreamRef stream, uint64_t &position);
bool ReadStreamSeek(CFReadStreamRef stream, uint64_t position);

}  // namespace cfprivate
