#pragma once

// Writing images as PNG, JPEG, TIFF, BMP, ICNS or WebP, named by uniform type
// identifiers. A file destination is written atomically: to a temporary file in
// the same folder, renamed over the old one when the encoding succeeded.

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGImage.h>

typedef struct CGImageDestination *CGImageDestinationRef;

CFTypeID CGImageDestinationGetTypeID();
// The type identifiers that can be written (a new array owned by the caller).
CFArrayRef CGImageDestinationCopyTypeIdentifiers();
// nullptr when the type cannot be written.
CGImageDestinationRef CGImageDestinationCreateWithData(CFMutableDataRef data, CFStringRef type,
                                                       size_t count, CFDictionaryRef options);
CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, size_t count,
                                                      CFDictionaryRef options);
void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image,
                                CFDictionaryRef properties);
// Encodes the first image added and writes it; false when nothing was written.
bool CGImageDestinationFinalize(CGImageDestinationRef destination);
