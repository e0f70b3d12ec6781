#pragma once

// A block of bytes that an image reads its pixels from.

#include <CoreGraphics/CGBase.h>

typedef struct CGDataProvider *CGDataProviderRef;

typedef void (*CGDataProviderReleaseDataCallback)(void *info, const void *data, size_t size);

// The provider reads the caller's bytes until it is freed, then calls release.
CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                               CGDataProviderReleaseDataCallback release);
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
void CGDataProviderRelease(CGDataProviderRef provider);

// The provider's bytes and their length (borrowed, valid while the provider lives).
const void *CGDataProviderGetBytePointer(CGDataProviderRef provider);
size_t CGDataProviderGetSize(CGDataProviderRef provider);
