#pragma once

// Reading images from encoded data or files: PNG, JPEG, TIFF, GIF, BMP, ICNS,
// WebP, ICO and SVG (plain or gzip-packed). Types are named by uniform type
// identifiers ("public.png"). An SVG document that refers to anything
// outside itself (a file, a page; anything but its own parts and pictures
// inline) gives a source of no images with a warning line: drawing it would
// load what it names.

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGImage.h>

#include <functional>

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

// Pictures from outside (a site icon, a file shown large), decoded so that
// none can make the program slow or large: the size of each image is read
// before any of its pixels, an image of more than maxPixels is passed over,
// and the one taken is decoded reduced so that its longer side is at most
// maxSide (never enlarged). Of several images (an icon's sizes, a TIFF's
// pages; the first 32 looked at) the one taken is the smallest whose longer
// side reaches maxSide, else the largest; of an animation, its first frame.
// Only the formats above are read, never a document such as a PDF. Answers
// a new image, or nullptr with a warning line when none fits or it does
// not decode.
CGImageRef CGImageSourceCreatePicture(CGImageSourceRef source, size_t maxPixels, size_t maxSide);
// The same on a worker for the bytes: `done` gets the picture (borrowed for
// the call; nullptr for none) on the main thread's event loop. An ending
// program waits for pictures being decoded.
void CGImageSourceCreatePictureInBackground(CFDataRef data, size_t maxPixels, size_t maxSide,
                                            std::function<void(CGImageRef picture)> done);

// What a file's picture read on a worker came to: the picture (borrowed for
// the call; nullptr for none), the image's own size as the file tells it (in
// pixels; zero when unknown), and without a picture why, in a few words ("not
// a regular file", "its data is damaged or too large").
struct CGPictureOfFile {
  CGImageRef picture = nullptr;
  CGImageRef stretched = nullptr;  // borrowed; when asked for
  CGSize size{0, 0};
  const char *why = nullptr;
};
// The picture of a file for a place of `cover` pixels, read and decoded on a
// worker without a word on standard error (the caller says what failed, as
// its user knows the file): the file read only when it is a regular file of
// at most 64 MiB that starts as an image (a pipe or a device is refused at
// once, never waited on), then decoded as CGImageSourceCreatePicture does,
// reduced only as far as it still covers the place (both sides at least as
// long, its proportions kept; an empty place: as far as maxSide), and to at
// most maxSide on its longer side. A picture at least `stretchFrom` pixels
// wide (its own width; 0: none) comes with a copy of it scaled to exactly
// the place, as a picture stretched over it is drawn. `done` runs on the
// main thread's event loop.
void CGImageSourceCreatePictureOfFileInBackground(CFURLRef url, size_t maxPixels, CGSize cover, size_t maxSide,
                                                  size_t stretchFrom,
                                                  std::function<void(const CGPictureOfFile &result)> done);
