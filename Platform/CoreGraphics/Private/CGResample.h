#pragma once

// Large reductions of an image in two passes. cairo samples a smoothly
// filtered reduction with the whole two-dimensional kernel at every pixel, so
// its cost grows with the square of the reduction (a picture drawn at a fifth
// of its size reads some 440 pixels for each one written). The kernel is a
// product of one per axis, so filtering the rows first and the columns second
// gives the same pixels at a small part of the cost. Only sources of the
// Platform layer include this header.

#include <cairo.h>

namespace cginternal {

// The image surface (premultiplied ARGB words) reduced into a box of width by
// height device pixels, xx and yy device pixels per image pixel (negative:
// mirrored), sampled as cairo samples the image drawn into that box with the
// filter and edges padded: a new surface, or nullptr where this is no large
// reduction or the filter is not one that it reproduces (draw the image
// itself then).
cairo_surface_t *ReduceInTwoPasses(cairo_surface_t *image, double xx, double yy, int width, int height,
                                   cairo_filter_t filter);

}  // namespace cginternal
