#pragma once

// Stretchable artwork made of parts, drawn without the platform's control
// classes: 3-part images (two caps and a stretched middle, across or down)
// for push-button shapes, 9-part images (corners, stretched edges and centre)
// for frames and square buttons, and a pie-style progress ring. The parts come
// from PNG files of fixed names in a folder, or are cut out of one grid image.
//
// Part rectangles are laid out from the rect's top (min y) downward: the
// routines are meant for flipped canvases, where every part stands upright.

#include <Carbon/Files.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include <array>
#include <cstdint>

#include "CGUtilities.h"

// Left, center, right (for the vertical form: top, middle, bottom). A nil
// part draws nothing. A record owns one reference to each of its images.
struct HITheme3PartImage {
  CGImageRef left = nullptr;
  CGImageRef center = nullptr;
  CGImageRef right = nullptr;
};

// The nine parts in reading order.
struct HITheme9PartImage {
  CGImageRef topLeft = nullptr;
  CGImageRef topCenter = nullptr;
  CGImageRef topRight = nullptr;
  CGImageRef middleLeft = nullptr;
  CGImageRef middleCenter = nullptr;
  CGImageRef middleRight = nullptr;
  CGImageRef bottomLeft = nullptr;
  CGImageRef bottomCenter = nullptr;
  CGImageRef bottomRight = nullptr;

  // Part 0 (top-left) to 8 (bottom-right), in reading order.
  CGImageRef &part(int index);
  CGImageRef part(int index) const;
};

// Per button state: normal, pressed, and a third that no loader fills.
using HIThemePushButtonImages = std::array<HITheme3PartImage, 3>;
// Per button state; the loader fills only the first.
using HIThemeSquareButtonImages = std::array<HITheme9PartImage, 3>;

namespace HICommonThemes {

// Truncates rect and draws the image into it upright in a flipped canvas (the
// context is flipped around the rect; its state is saved and restored).
void HIThemeDrawImage(CGContextRef context, CGRect rect, CGImageRef image);

// Loading: a missing or unreadable file gives a nil part. The records are new
// and owned by the caller (release them with the routines below).
// "left.png", "center.png", "right.png" of the folder.
HITheme3PartImage HIThemeLoad3PartImage(CFStringRef folderPath);
HITheme3PartImage HIThemeLoad3PartImage(const FSRef &folderRef);
// "top_left.png" to "bottom_right.png" of the folder, in record order.
HITheme9PartImage HIThemeLoad9PartImage(CFStringRef folderPath);
HITheme9PartImage HIThemeLoad9PartImage(const FSRef &folderRef);
// Nine square cells cut out of one image, counting from its top-left corner;
// a cell size of 0 takes a third of the image's width. An empty record when
// the image cannot be loaded or the cell would be smaller than a pixel.
HITheme9PartImage HIThemeLoadGridImage(CFStringRef imagePath, int32_t cellSize);
// Element 0 from "left.png", "center.png", "right.png"; element 1 from
// "left_pressed.png", "center_pressed.png", "right_pressed.png"; element 2 empty.
HIThemePushButtonImages HIThemeLoadPushButtonImages(const FSRef &folderRef);
// Element 0 from the nine 9-part files; elements 1 and 2 empty.
HIThemeSquareButtonImages HIThemeLoadSquareButtonImages(const FSRef &folderRef);

// A copy with every image retained; releasing releases every image and zeroes
// the record.
HITheme3PartImage HIThemeRetain3PartImage(const HITheme3PartImage &image);
HITheme9PartImage HIThemeRetain9PartImage(const HITheme9PartImage &image);
void HIThemeRelease3PartImage(HITheme3PartImage &image);
void HIThemeRelease9PartImage(HITheme9PartImage &image);

// A horizontal 3-part image in one transparency layer: the caps keep their
// pixel sizes at the rect's left and right ends, the middle stretches between
// them; no part is stretched vertically. A rect narrower than both caps draws
// no middle, and the right cap then overlaps the left one.
void HIThemeDrawCustomButton(CGContextRef context, CGImageRef left, CGImageRef middle,
                             CGImageRef right, CGRect rect);
// The same down the rect: top and bottom keep their sizes, the middle stretches.
void HIThemeDrawCustomButtonVertically(CGContextRef context, CGImageRef top, CGImageRef middle,
                                       CGImageRef bottom, CGRect rect);
void HIThemeDraw3PartImage(CGContextRef context, const HITheme3PartImage &image, CGRect rect);
void HIThemeDrawPushButton(CGContextRef context, const HITheme3PartImage &image, CGRect rect);
// left as top, center as middle, right as bottom.
void HIThemeDrawPushButtonVertically(CGContextRef context, const HITheme3PartImage &image,
                                     CGRect rect);
// A 9-part image in one transparency layer: corners of the corner size c (the
// pixel width of the first of top-left, top-right, bottom-left, bottom-right
// that has one), edges and centre stretched between them. Edges and centre are
// left out where the rect is not larger than two corners.
void HIThemeDraw9PartImage(CGContextRef context, const HITheme9PartImage &image, CGRect rect);
void HIThemeDrawSquareButton(CGContextRef context, const HITheme9PartImage &image, CGRect rect);

// A faint disc, a wedge from 12 o'clock over progress (0 to 1) of the full
// turn in whole degrees, and a rim; the context's state is kept.
void HIThemeDrawProgressRing(CGFloat progress, ATSURGBAlphaColor colour, CGRect rect,
                             CGContextRef context);
// Sets the context's look by the state (0: alpha 0.5; 2: multiply blend mode;
// any other: alpha 0.8) and draws the ring in (0, 0.3, 0.8, 0.5). The look
// stays set afterwards: bracket the call with a saved state to drop it.
void HIThemeDrawProgressRing(CGFloat progress, int32_t state, CGRect rect, CGContextRef context);

}
