/*
 * Implements the toolbox routines on CoreFoundation and the C library. Microseconds is the only
 * time source: Ticks divides it, and the random generator is seeded from it during static
 * initialization. NewPtr, GetPtrSize, DisposePtr and ReleasePtr share one block layout, so a
 * pointer from any other allocator must not be passed to them.
 */
#include "ToolboxAll.h"

#include <CoreFoundation/CFClock.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A block's size sits in a header before the bytes the caller sees; the
// header keeps the bytes aligned for any type.
constexpr size_t kHeader = alignof(std::max_align_t);

// The unit seeds the run-time random generator from the clock when it starts.
[[maybe_unused]] const bool kRandomized = (std::srand(static_cast<unsigned>(ToolboxAll::Microseconds())), true);

}  // namespace

namespace ToolboxAll {

ShortString NStr(int32_t n) { return ShortString(std::to_string(n)); }

// The position where parsing stopped must be the end of the text: "12x" stops at 2 of 3 characters
// and throws. Parsing in 64 bits lets the range check see values just outside 32 bits.
int32_t StrN(const ShortString &s) {
  const std::string text = s.str();
  size_t used = 0;
  const long long value = std::stoll(text, &used, 10);
  if (used != text.size()) throw std::invalid_argument("\"" + text + "\" is not a valid integer value");
  if (value < INT32_MIN || value > INT32_MAX) throw std::out_of_range("\"" + text + "\" is out of range");
  return static_cast<int32_t>(value);
}

void CFRelease(std::initializer_list<CFTypeRef> values) {
  for (CFTypeRef value : values)
    if (value) ::CFRelease(value);
}

ShortString CFStringToPascal(CFStringRef s) {
  if (!s) return ShortString();
  CFIndex length = CFStringGetLength(s);
  if (length >= 255) {
    length = 254;
    // Never split a surrogate pair.
    if (CFStringGetCharacterAtIndex(s, length - 1) >= 0xD800 && CFStringGetCharacterAtIndex(s, length - 1) <= 0xDBFF)
      --length;
  }
  // The first call has no buffer and only measures the UTF-8 bytes; the second fills a buffer of
  // exactly that size.
  CFIndex used = 0;
  CFStringGetBytes(s, CFRangeMake(0, length), kCFStringEncodingUTF8, '?', false, nullptr, 0, &used);
  std::vector<UInt8> bytes(static_cast<size_t>(used));
  CFStringGetBytes(s, CFRangeMake(0, length), kCFStringEncodingUTF8, '?', false, bytes.data(), used, &used);
  return ShortString(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

CFStringRef CFStr(const ShortString &s) { return CFStringMakeConstantString(s.data(), s.length()); }

uint32_t Microseconds() {
  const double micro = std::floor(CFClockGetMonotonicTime() * 1e6);
  // Going through 64-bit integers makes the cut a defined modulo 2^32, where converting a larger
  // double straight to 32 bits would be undefined. 4294967297 microseconds give 1.
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(micro)));
}

// The highest value is 4294967295 / 33333 = 128850, after which the count restarts at 0.
uint32_t Ticks() { return Microseconds() / 33333u; }

void *NewPtr(uint32_t size) {
  auto *raw = static_cast<unsigned char *>(std::malloc(kHeader + size));
  if (!raw) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  // The caller's pointer lies kHeader bytes past the malloc address, so freeing must step back by
  // the same amount.
  return raw + kHeader;
}

uint32_t GetPtrSize(const void *block) {
  if (!block) return 0;
  uint32_t size = 0;
  std::memcpy(&size, static_cast<const unsigned char *>(block) - kHeader, sizeof size);
  return size;
}

void DisposePtr(void *block) {
  if (block) std::free(static_cast<unsigned char *>(block) - kHeader);
}

void ReleasePtr(void *&block) {
  DisposePtr(block);
  block = nullptr;
}

void BlockZero(void *block, size_t length) {
  if (block && length) std::memset(block, 0, length);
}

void BlockMove(const void *source, void *destination, size_t length) {
  // The two ranges may overlap, which memmove allows and memcpy would not.
  if (source && destination && length) std::memmove(destination, source, length);
}

}  // namespace ToolboxAll
