#pragma once

// Pixel access for the other frameworks of the layer (image files, text, views):
// images as rows of premultiplied ARGB words in native byte order (the layout of
// Qt's ARGB32_Premultiplied and cairo's ARGB32), without exposing either library.

#include <CoreGraphics/CGImage.h>

#include <cstdint>

enum class CGImagePixelKind { RGBA, RGBOpaque, Gray };

// A new image over a copy of the rows; RGBA reports premultiplied alpha last,
// RGBOpaque no alpha (padding last) and Gray one grey byte per pixel.
CGImageRef CGImageCreateWithARGB32(size_t width, size_t height, const uint8_t *rows,
                                   size_t bytesPerRow, CGImagePixelKind kind);
// The same over the rows themselves, without a copy: they must stay as they
// are while the image lives; release(owner) is called once the image is gone
// (or at once, when no image is made).
CGImageRef CGImageCreateAdoptingARGB32(size_t width, size_t height, const uint8_t *rows, size_t bytesPerRow,
                                       CGImagePixelKind kind, void (*release)(void *), void *owner);

// The image's pixels as premultiplied ARGB rows (a stencil mask gives black
// with its painting coverage as alpha). Valid while the image lives.
const uint8_t *CGImageGetARGB32(CGImageRef image, size_t *bytesPerRow);

// Whether the image carries an alpha channel of its own.
bool CGImageHasAlpha(CGImageRef image);
