// Universally unique identifiers (random, version 4).
#pragma once

#include <CoreFoundation/CFBase.h>

// Sixteen single-byte members, hence no padding: the implementation copies this struct to and from
// a 16-byte array, so order and size must stay as they are.
struct CFUUIDBytes {
  UInt8 byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7;
  UInt8 byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15;
};

class CFUUID;
typedef const CFUUID *CFUUIDRef;

CFTypeID CFUUIDGetTypeID(void);
CFUUIDRef CFUUIDCreate(CFAllocatorRef alloc);
// Takes the bytes as given, without setting the version or variant bits as CFUUIDCreate does.
CFUUIDRef CFUUIDCreateWithBytes(CFAllocatorRef alloc, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3,
                                UInt8 byte4, UInt8 byte5, UInt8 byte6, UInt8 byte7, UInt8 byte8, UInt8 byte9,
                                UInt8 byte10, UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14, UInt8 byte15);
// Reads "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (either case); NULL otherwise.
CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef alloc, CFStringRef uuidStr);
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef alloc, CFUUIDBytes bytes);
// The 36-character upper-case form.
CFStringRef CFUUIDCreateString(CFAllocatorRef alloc, CFUUIDRef uuid);
// Answers all zero bytes for a NULL uuid.
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);
