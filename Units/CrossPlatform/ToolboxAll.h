#pragma once

// Classic toolbox-style routines: decimal text of integers, the 32-bit
// microsecond clock and the tick counter, raw memory blocks, and constant
// platform strings made from short strings.

#include <CoreFoundation/CFString.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "ShortString.h"

namespace ToolboxAll {

ShortString NStr(int32_t n);
// The integer value of the text; text that is no integer throws
// std::invalid_argument (and one outside 32 bits std::out_of_range).
int32_t StrN(const ShortString &s);

// Releases each value that is not NULL.
void CFRelease(std::initializer_list<CFTypeRef> values);
// NULL gives the empty string; a string of 255 characters or more gives its
// first 254 characters; the text is UTF-8, cut at a character boundary.
ShortString CFStringToPascal(CFStringRef s);
// The interned constant platform string of the text; never released.
CFStringRef CFStr(const ShortString &s);

// Microseconds of the one clock (CoreFoundation/CFClock.h), cut to the low 32
// bits: the value wraps about every 71.6 minutes, so intervals are taken
// with ElapsedMicroseconds, modulo 2^32.
uint32_t Microseconds();
inline uint32_t ElapsedMicroseconds(uint32_t from, uint32_t to) { return to - from; }
// Microseconds div 33333: about 30 a second, wrapping with the microseconds.
uint32_t Ticks();

// Memory blocks that know their size.
void *NewPtr(uint32_t size);
uint32_t GetPtrSize(const void *block);
void DisposePtr(void *block);
void ReleasePtr(void *&block);
void BlockZero(void *block, size_t length);
void BlockMove(const void *source, void *destination, size_t length);

}  // namespace ToolboxAll
