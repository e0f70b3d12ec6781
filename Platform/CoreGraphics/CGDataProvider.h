#pragma once

// A block of bytes that an image reads its pixels from.

#include <CoreFoundation/CFData.h>
#include <CoreGraphics/CGBase.h>

typedef struct CGDataProvider *CGDataProviderRef;

CFTypeID CGDataProviderGetTypeID();

typedef void (*CGDataProviderReleaseDataCallback)(void *info, const void *data, size_t size);

// The provider reads the caller's bytes until it is freed, then calls release.
CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                               CGDataProviderReleaseDataCallback release);
// The provider keeps the data (retained) and reads its bytes.
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
void CGDataProviderRelease(CGDataProviderRef provider);

// The provider's bytes and their length (borrowed, valid while the provider lives).
const void *CGDataProviderGetBytePointer(CGDataProviderRef provider);
size_t CGDataProviderGetSize(CGDataProviderRef provider);
// A new data object holding a copy of the provider's bytes, owned by the caller.
CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);
