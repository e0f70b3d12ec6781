/*
 * Loads, owns and draws controls built from image parts: three parts in a row or column, or nine
 * in a grid, along with a progress ring. The loaders read one file per part from a folder, or cut
 * a single image into squares, and return structs whose images the caller must give back through
 * the release functions. Drawing leaves the end or corner parts at a fixed size and stretches the
 * middle ones to fill the rect. Parts pass through DrawPart, which skips those that are null or
 * have no area, so an incomplete set still draws what it has.
 */
#include "HICommonThemes.h"

#include <CoreFoundation/CFStringStd.h>

#include <cmath>
#include <string>

using namespace CGUtilities;

// The parts are numbered row by row, so index is row * 3 + column and 5 is middleRight.
// k9PartNames keeps the same order, and the two must change together. The index is not checked and
// must be 0 to 8.
CGImageRef &HITheme9PartImage::part(int index) {
  CGImageRef *parts[] = {&topLeft,    &topCenter,    &topRight,   &middleLeft, &middleCenter,
                         &middleRight, &bottomLeft, &bottomCenter, &bottomRight};
  return *parts[index];
}

CGImageRef HITheme9PartImage::part(int index) const {
  return const_cast<HITheme9PartImage *>(this)->part(index);
}

namespace HICommonThemes {

namespace {

const char *const k3PartNames[] = {"left.png", "center.png", "right.png"};
const char *const k3PartPressedNames[] = {"left_pressed.png", "center_pressed.png",
                                          "right_pressed.png"};
const char *const k9PartNames[] = {"top_left.png",    "top_center.png",    "top_right.png",
                                   "middle_left.png", "middle_center.png", "middle_right.png",
                                   "bottom_left.png", "bottom_center.png", "bottom_right.png"};

CGImageRef LoadPart(const std::string &folder, const char *name) {
  // An empty folder stands for a path that could not be had; without this test the name would be
  // looked up from the root as "/left.png" or the like.
  if (folder.empty()) return nullptr;
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += name;
  CFStringRef text = CFStringCreateWithStdString(path);
  CGImageRef image = CGImageCreateWithPath(text);
  if (text) CFRelease(text);
  return image;
}

std::string FolderPath(CFStringRef folderPath) {
  return folderPath ? CFStringToStdString(folderPath) : std::string();
}

std::string FolderPath(const FSRef &folderRef) {
  std::string path;
  // On failure the path is emptied, which makes LoadPart return null for each part.
  if (!FSRefCopyPathString(&folderRef, path)) path.clear();
  return path;
}

HITheme3PartImage Load3Part(const std::string &folder, const char *const names[3]) {
  HITheme3PartImage image;
  image.left = LoadPart(folder, names[0]);
  image.center = LoadPart(folder, names[1]);
  image.right = LoadPart(folder, names[2]);
  return image;
}

HITheme9PartImage Load9Part(const std::string &folder) {
  HITheme9PartImage image;
  for (int i = 0; i < 9; ++i) image.part(i) = LoadPart(folder, k9PartNames[i]);
  return image;
}

CGFloat PixelWidth(CGImageRef image) { return image ? CGFloat(CGImageGetWidth(image)) : 0; }
CGFloat PixelHeight(CGImageRef image) { return image ? CGFloat(CGImageGetHeight(image)) : 0; }

// A part whose rectangle came out empty or negative (a rect smaller than the
// caps) draws nothing: drawn as given it would appear mirrored.
void DrawPart(CGContextRef context, CGRect rect, CGImageRef image) {
  // Truncated before the test, so a part less than a pixel wide is skipped as well.
  rect = CGRectTruncate(rect);
  if (!image || rect.size.width <= 0 || rect.size.height <= 0) return;
  HIThemeDrawImage(context, rect, image);
}

}

void HIThemeDrawImage(CGContextRef context, CGRect rect, CGImageRef image) {
  rect = CGRectTruncate(rect);
  ::CGContextSaveGState(context);
  // CGContextDrawImage draws upwards from the bottom of the rect, so the rect is flipped for it;
  // the saved state keeps the flip from later drawing.
  CGContextFlipVertically(context, rect);
  ::CGContextDrawImage(context, rect, image);
  ::CGContextRestoreGState(context);
}

// ---- Loading ------------------------------------------------------------------------

HITheme3PartImage HIThemeLoad3PartImage(CFStringRef folderPath) {
  return Load3Part(FolderPath(folderPath), k3PartNames);
}

HITheme3PartImage HIThemeLoad3PartImage(const FSRef &folderRef) {
  return Load3Part(FolderPath(folderRef), k3PartNames);
}

HITheme9PartImage HIThemeLoad9PartImage(CFStringRef folderPath) {
  return Load9Part(FolderPath(folderPath));
}

HITheme9PartImage HIThemeLoad9PartImage(const FSRef &folderRef) {
  return Load9Part(FolderPath(folderRef));
}

// Cuts one image into up to nine squares, the caller owning each. A cellSize of 0 takes a third of
// the width, rounded down: a 20 by 20 image gives cells of 6 and leaves the last 2 pixels unused.
// A 30 by 10 image gives one row, so only the three top parts are filled.
HITheme9PartImage HIThemeLoadGridImage(CFStringRef imagePath, int32_t cellSize) {
  HITheme9PartImage result;
  CGImageRef image = CGImageCreateWithPath(imagePath);
  if (!image) return result;
  const int64_t width = int64_t(CGImageGetWidth(image)), height = int64_t(CGImageGetHeight(image));
  const int64_t cell = cellSize == 0 ? width / 3 : cellSize;
  // An image narrower than three pixels has no whole cell to offer.
  if (cell > 0) {
    // Rounded to the nearest whole count, so a slightly short last cell still counts: a width of
    // 22 with cells of 8 gives 3 columns, and the last square is clipped to the 6 pixels that
    // exist.
    const long rows = std::lrint(double(height) / double(cell));
    const long columns = std::lrint(double(width) / double(cell));
    for (long r = 0; r < rows && r < 3; ++r)
      for (long k = 0; k < columns && k < 3; ++k) {
        const CGRect square = ::CGRectMake(CGFloat(k * cell), CGFloat(r * cell), CGFloat(cell),
                                           CGFloat(cell));
        result.part(int(r * 3 + k)) = CGImageCreateWithImageInRect(image, square);
      }
  }
  // Each cut part keeps its own hold on the source image, so this reference can go.
  CGImageRelease(image);
  return result;
}

HIThemePushButtonImages HIThemeLoadPushButtonImages(const FSRef &folderRef) {
  const std::string folder = FolderPath(folderRef);
  HIThemePushButtonImages images{};
  images[0] = Load3Part(folder, k3PartNames);
  // The second entry is the pressed look, from the "_pressed" files in the same folder.
  images[1] = Load3Part(folder, k3PartPressedNames);
  return images;
}

HIThemeSquareButtonImages HIThemeLoadSquareButtonImages(const FSRef &folderRef) {
  HIThemeSquareButtonImages images{};
  images[0] = Load9Part(FolderPath(folderRef));
  return images;
}

// ---- Ownership ----------------------------------------------------------------------

HITheme3PartImage HIThemeRetain3PartImage(const HITheme3PartImage &image) {
  return HITheme3PartImage{CGImageRetain(image.left), CGImageRetain(image.center),
                           CGImageRetain(image.right)};
}

HITheme9PartImage HIThemeRetain9PartImage(const HITheme9PartImage &image) {
  HITheme9PartImage copy;
  for (int i = 0; i < 9; ++i) copy.part(i) = CGImageRetain(image.part(i));
  return copy;
}

void HIThemeRelease3PartImage(HITheme3PartImage &image) {
  CGImageRelease(image.left);
  CGImageRelease(image.center);
  CGImageRelease(image.right);
  // Emptied so that a second release of the same struct does nothing. Other plain copies of it
  // still hold the old pointers and must not be used.
  image = HITheme3PartImage{};
}

void HIThemeRelease9PartImage(HITheme9PartImage &image) {
  for (int i = 0; i < 9; ++i) CGImageRelease(image.part(i));
  image = HITheme9PartImage{};
}

// ---- Drawing --------------------------------------------------------------------------

void HIThemeDrawCustomButton(CGContextRef context, CGImageRef left, CGImageRef middle,
                             CGImageRef right, CGRect rect) {
  rect = CGRectTruncate(rect);
  const CGFloat x = rect.origin.x, y = rect.origin.y;
  const CGFloat leftWidth = PixelWidth(left), rightWidth = PixelWidth(right);
  // The caps keep their pixel width and the middle takes the rest: a rect at x 10 and 100 wide,
  // with caps of 8 and 12, puts the middle at 18 with a width of 80 and the right cap at 98.
  // Heights come from the images, not from the rect.
  const CGRect middleRect = ::CGRectMake(x + leftWidth, y, rect.size.width - (leftWidth + rightWidth),
                                         PixelHeight(middle));
  ::CGContextBeginTransparencyLayer(context, nullptr);
  // Inside the transparency layer the parts are composed first and blended as one, so a context
  // alpha does not show twice where narrow rects make the caps overlap.
  DrawPart(context, ::CGRectMake(x, y, leftWidth, PixelHeight(left)), left);
  DrawPart(context, middleRect, middle);
  // Right after the middle even when its width came out negative (CGRectGetMaxX
  // would standardize it), so the right cap stays at the rect's right end.
  DrawPart(context,
           ::CGRectMake(middleRect.origin.x + middleRect.size.width, y, rightWidth, PixelHeight(right)),
           right);
  ::CGContextEndTransparencyLayer(context);
}

void HIThemeDrawCustomButtonVertically(CGContextRef context, CGImageRef top, CGImageRef middle,
                                       CGImageRef bottom, CGRect rect) {
  rect = CGRectTruncate(rect);
  const CGFloat x = rect.origin.x, y = rect.origin.y;
  const CGFloat topHeight = PixelHeight(top), bottomHeight = PixelHeight(bottom);
  ::CGContextBeginTransparencyLayer(context, nullptr);
  DrawPart(context, ::CGRectMake(x, y, PixelWidth(top), topHeight), top);
  DrawPart(context,
           ::CGRectMake(x, y + topHeight, PixelWidth(middle),
                        rect.size.height - (topHeight + bottomHeight)),
           middle);
  // Placed from the rect's bottom edge, so it stays there even when the caps are taller than the
  // rect together and the middle is skipped.
  DrawPart(context,
           ::CGRectMake(x, y + rect.size.height - bottomHeight, PixelWidth(bottom), bottomHeight),
           bottom);
  ::CGContextEndTransparencyLayer(context);
}

void HIThemeDraw3PartImage(CGContextRef context, const HITheme3PartImage &image, CGRect rect) {
  HIThemeDrawCustomButton(context, image.left, image.center, image.right, CGRectTruncate(rect));
}

void HIThemeDrawPushButton(CGContextRef context, const HITheme3PartImage &image, CGRect rect) {
  HIThemeDraw3PartImage(context, image, rect);
}

void HIThemeDrawPushButtonVertically(CGContextRef context, const HITheme3PartImage &image,
                                     CGRect rect) {
  // The parts turn with the button: left is drawn at the top and right at the bottom.
  HIThemeDrawCustomButtonVertically(context, image.left, image.center, image.right,
                                    CGRectTruncate(rect));
}

void HIThemeDraw9PartImage(CGContextRef context, const HITheme9PartImage &image, CGRect rect) {
  rect = CGRectTruncate(rect);
  // One size serves as width and height of all four corners, taken from the first corner that has
  // an image. With no corner at all it is 0 and the centre part covers the whole rect.
  CGFloat c = PixelWidth(image.topLeft);
  for (CGImageRef corner : {image.topRight, image.bottomLeft, image.bottomRight})
    if (c == 0) c = PixelWidth(corner);
  const CGFloat x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  // With c 8, a rect 30 wide and 20 high has columns of 8, 14 and 8 and rows of 8, 4 and 8. Under
  // 16 either way the middle size is negative, and DrawPart leaves those parts out.
  const CGFloat rowY[3] = {y, y + c, y + h - c}, rowHeight[3] = {c, h - 2 * c, c};
  const CGFloat columnX[3] = {x, x + c, x + w - c}, columnWidth[3] = {c, w - 2 * c, c};
  ::CGContextBeginTransparencyLayer(context, nullptr);
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      DrawPart(context,
               ::CGRectMake(columnX[column], rowY[row], columnWidth[column], rowHeight[row]),
               image.part(row * 3 + column));
  ::CGContextEndTransparencyLayer(context);
}

void HIThemeDrawSquareButton(CGContextRef context, const HITheme9PartImage &image, CGRect rect) {
  HIThemeDraw9PartImage(context, image, rect);
}

void HIThemeDrawProgressRing(CGFloat progress, ATSURGBAlphaColor colour, CGRect rect,
                             CGContextRef context) {
  ::CGContextSaveGState(context);
  CGContextSetRGBFillColor(context, CGRGBColorSetAlpha(colour, 0.1));
  CGContextFillOval(context, rect);
  // Whole degrees, to the nearest: 0.25 gives 90, while 0.001 gives 0.36, which rounds to 0 and
  // draws no arc. Progress is not clamped, so it is expected to run from 0 to 1.
  const int32_t degrees = int32_t(std::lrint(360 * progress));
  if (degrees != 0) {
    CGContextSetRGBFillColor(context, colour);
    CGContextFillArc(context, rect, 0, degrees);
  }
  // The outline comes last so that the fill and the arc do not cover it.
  CGContextSetRGBStrokeColor(context, CGRGBColorSetAlpha(colour, 0.9));
  ::CGContextSetLineWidth(context, 1);
  CGContextStrokeOval(context, rect);
  ::CGContextRestoreGState(context);
}

void HIThemeDrawProgressRing(CGFloat progress, int32_t state, CGRect rect, CGContextRef context) {
  // The context's alpha multiplies that of each colour: in state 0 the arc, with a colour alpha of
  // 0.5, shows at 0.25.
  switch (state) {
    case 0:
      ::CGContextSetAlpha(context, 0.5);
      break;
    case 2:
      ::CGContextSetBlendMode(context, kCGBlendModeMultiply);
      break;
    default:
      ::CGContextSetAlpha(context, 0.8);
  }
  HIThemeDrawProgressRing(progress, CGRGBColorMake(0, 0.3, 0.8, 0.5), rect, context);
}

}
