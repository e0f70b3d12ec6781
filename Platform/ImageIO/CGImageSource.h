#pragma once

// Reading images from encoded data or files: PNG, JPEG, TIFF, GIF, BMP, ICNS,
// WebP and ICO. Types are named by uniform type identifiers ("public.png").

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGImage.h>

typedef struct CGImageSource *CGImageSourceRef;

CFTypeID CGImageSourceGetTypeID();
// A source over the data (retained); nullptr without data.
CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef options);
// A source over the file's contents; nullptr when the file cannot be read.
CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef options);
// The type identifier of the data's format (borrowed); nullptr when unknown.
CFStringRef CGImageSourceGetType(CGImageSourceRef source);
// The number of images; 0 when the data holds no readable image.
size_t CGImageSourceGetCount(CGImageSourceRef source);
// A new image, owned by the caller; nullptr when the index has none.
CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, size_t index,
                                           CFDictionaryRef options);
