// Read streams: bytes read piece by piece from a file or from memory, so that
// a large file can be parsed without being held whole. Synchronous only (no
// run-loop scheduling).
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFError.h>
#include <CoreFoundation/CFURL.h>

class CFReadStream;
typedef CFReadStream *CFReadStreamRef;

typedef CFIndex CFStreamStatus;
enum : CFIndex {
  kCFStreamStatusNotOpen = 0,
  kCFStreamStatusOpening = 1,
  kCFStreamStatusOpen = 2,
  kCFStreamStatusReading = 3,
  kCFStreamStatusWriting = 4,
  kCFStreamStatusAtEnd = 5,
  kCFStreamStatusClosed = 6,
  kCFStreamStatusError = 7
};

CFTypeID CFReadStreamGetTypeID(void);
// A stream over a local file (NULL for a URL that names no local path); the
// file is opened by CFReadStreamOpen.
CFReadStreamRef CFReadStreamCreateWithFile(CFAllocatorRef allocator, CFURLRef fileURL);
// A stream over bytes that the caller keeps alive and unchanged until the
// stream is released.
CFReadStreamRef CFReadStreamCreateWithBytesNoCopy(CFAllocatorRef allocator, const UInt8 *bytes, CFIndex length,
                                                  CFAllocatorRef bytesDeallocator);

// False (status kCFStreamStatusError, the error kept) when the file cannot be
// opened.
Boolean CFReadStreamOpen(CFReadStreamRef stream);
// Up to bufferLength bytes: the count read, 0 at the end, -1 on an error (or
// a stream that is not open).
CFIndex CFReadStreamRead(CFReadStreamRef stream, UInt8 *buffer, CFIndex bufferLength);
void CFReadStreamClose(CFReadStreamRef stream);
CFStreamStatus CFReadStreamGetStatus(CFReadStreamRef stream);
// The error that stopped the stream (owned by the caller), or NULL.
CFErrorRef CFReadStreamCopyError(CFReadStreamRef stream);
