// Byte buffers, immutable and mutable.
#pragma once

#include <CoreFoundation/CFBase.h>

class CFData;
typedef const CFData *CFDataRef;
typedef CFData *CFMutableDataRef;

CFTypeID CFDataGetTypeID(void);
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8 *bytes, CFIndex length);
// The bytes are copied; unless bytesDeallocator is kCFAllocatorNull they are
// then freed with free(), as ownership passed to the data.
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef allocator, const UInt8 *bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator);
// Data that carries, beside its bytes, a tag that lives in this process's
// memory only: it is never part of the bytes, so data written out and read
// back, or received from another process, has none (0). Copies made in memory
// keep it. Lets a process recognise data that it made itself.
CFDataRef CFDataCreateWithMemoryTag(CFAllocatorRef allocator, const UInt8 *bytes, CFIndex length, UInt64 tag);
UInt64 CFDataGetMemoryTag(CFDataRef theData);
CFDataRef CFDataCreateCopy(CFAllocatorRef allocator, CFDataRef theData);
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef allocator, CFIndex capacity);
CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFDataRef theData);

CFIndex CFDataGetLength(CFDataRef theData);
const UInt8 *CFDataGetBytePtr(CFDataRef theData);
UInt8 *CFDataGetMutableBytePtr(CFMutableDataRef theData);
void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8 *buffer);

// New bytes from growing are zero.
void CFDataSetLength(CFMutableDataRef theData, CFIndex length);
void CFDataIncreaseLength(CFMutableDataRef theData, CFIndex extraLength);
void CFDataAppendBytes(CFMutableDataRef theData, const UInt8 *bytes, CFIndex length);
void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range, const UInt8 *newBytes, CFIndex newLength);
void CFDataDeleteBytes(CFMutableDataRef theData, CFRange range);
