/*
 * Draws three-part and nine-part theme images and progress rings into small bitmaps and compares
 * single pixels, so that the layout rules of the theme code are fixed to the pixel. Parts are
 * solid blocks of one colour each, which lets a row or column of the result be read as a string of
 * letters or probed at part borders. The loading tests take real artwork or PNG files written to a
 * scratch folder and check which parts come back. Images follow Core Graphics ownership: helpers
 * that make one hand over a reference, and the part records are released through the theme code's
 * own release calls. The differently named drawing calls are used in turn, so that each shares the
 * same expectations.
 */
#include <gtest/gtest.h>

#include <CoreFoundation/CFStringStd.h>

#include <string>
#include <vector>

#include "../Utilities/PixelProbe.h"
#include "HICommonThemes.h"
#include "TestFolder.h"

using namespace HICommonThemes;

namespace {

constexpr Pixel kYellow{255, 255, 0, 255};
constexpr Pixel kCyan{0, 255, 255, 255};
constexpr Pixel kMagenta{255, 0, 255, 255};
constexpr Pixel kGrey{128, 128, 128, 255};
constexpr Pixel kOrange{255, 128, 0, 255};
// The index is the part number: left to right, then top to bottom, with 0 the top left, 4 the
// centre and 8 the bottom right. Tests rely on this to tell from a colour which part was drawn or
// cut.
constexpr Pixel kNine[9] = {kRed, kGreen, kBlue, kYellow, kCyan, kMagenta, kGrey, kOrange, kWhite};

// Components go from 0..255 to the 0..1 that Core Graphics takes; 128 becomes about 0.502 and is
// stored as 128 again, so exact comparisons with the Pixel constants hold.
void Fill(CGContextRef context, CGRect rect, Pixel colour) {
  CGContextSetRGBFillColor(context, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0,
                           colour.a / 255.0);
  CGContextFillRect(context, rect);
}

// An image whose top rows are one colour and whose bottom rows another
// (split at half the height), owned by the caller.
CGImageRef MakeImage(int width, int height, Pixel top, Pixel bottom) {
  Bitmap bitmap(width, height);
  // Integer division, so the split falls on a whole row: a height of 5 gives 2 top rows and 3
  // bottom rows. The bitmap's y grows upward, which is why the bottom colour is filled from y 0.
  const CGFloat half = height / 2;
  Fill(bitmap.context(), CGRectMake(0, 0, width, height - half), bottom);
  Fill(bitmap.context(), CGRectMake(0, height - half, width, half), top);
  return CGBitmapContextCreateImage(bitmap.context());
}

CGImageRef MakeImage(int width, int height, Pixel colour) { return MakeImage(width, height, colour, colour); }

// A bitmap whose context is flipped like a canvas: y grows downward from the
// top row, so probes read the layout coordinates directly.
struct Canvas : Bitmap {
  Canvas(int width, int height) : Bitmap(width, height) {
    // The translation must come before the scale: it moves the origin to the top edge, and the
    // scale then turns y downward. In the other order the drawing would land outside the bitmap.
    CGContextTranslateCTM(context(), 0, height);
    CGContextScaleCTM(context(), 1, -1);
  }
};

// The painted colour per column of one row: a letter per known colour, '.'
// for transparent, '?' for anything else.
std::string RowColours(const Bitmap &bitmap, int row) {
  std::string text;
  for (int x = 0; x < bitmap.width(); ++x) {
    const Pixel p = bitmap.at(x, row);
    // Blended colours stay '?' too, so a part that lands between pixels and gets soft edges fails
    // the string comparison instead of passing as its nearest colour.
    char c = '?';
    if (p == kClear) c = '.';
    else if (p == kRed) c = 'R';
    else if (p == kGreen) c = 'G';
    else if (p == kBlue) c = 'B';
    text += c;
  }
  return text;
}

// The same letters as RowColours for one column, read from the top row down.
std::string ColumnColours(const Bitmap &bitmap, int x) {
  std::string text;
  for (int y = 0; y < bitmap.height(); ++y) {
    const Pixel p = bitmap.at(x, y);
    text += p == kClear ? '.' : p == kRed ? 'R' : p == kGreen ? 'G' : p == kBlue ? 'B' : '?';
  }
  return text;
}

// Left, middle and right are 3, 1 and 2 pixels wide and all 5 high. The unequal widths make
// swapped caps or a wrong cap width show up in the row strings. The record holds the references
// from MakeImage until the destructor releases them; the middle may be nil.
struct ThreeParts {
  HITheme3PartImage image;
  ThreeParts(bool withCenter = true) {
    image.left = MakeImage(3, 5, kRed);
    image.center = withCenter ? MakeImage(1, 5, kGreen) : nullptr;
    image.right = MakeImage(2, 5, kBlue);
  }
  ~ThreeParts() { HIThemeRelease3PartImage(image); }
};

std::string ResourcesFolder() { return testsupport::SourceDir() + "/Resources/Images/Themes"; }

// The caller owns the string and releases it.
CFStringRef MakeString(const std::string &text) { return CFStringCreateWithStdString(text); }

FSRef MakeRef(const std::string &path) {
  FSRef ref{};
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns an FSRef.
  EXPECT_EQ(FSPathMakeRefFromString(path, &ref), 0) << path;
  return ref;
}

void Save(CGImageRef image, const std::string &path) {
  CFStringRef text = MakeString(path);
  ASSERT_EQ(CGUtilities::CGImageSaveToFile(image, text), 0) << path;
  CFRelease(text);
}

// A nil image equals nothing, not even another nil, so two loads that both fail do not count as
// the same. The sizes are compared first, which keeps the pixel loop inside both images.
bool SamePixels(CGImageRef a, CGImageRef b) {
  if (!a || !b || CGImageGetWidth(a) != CGImageGetWidth(b) || CGImageGetHeight(a) != CGImageGetHeight(b))
    return false;
  for (int y = 0; y < int(CGImageGetHeight(a)); ++y)
    for (int x = 0; x < int(CGImageGetWidth(a)); ++x)
      if (ImagePixel(a, x, y) != ImagePixel(b, x, y)) return false;
  return true;
}

// Origin and size are cut separately: (1.9, 2.7, 2.5, 4.9) becomes (1, 2, 2, 4), so columns 1 and
// 2 are painted. Cutting the right edge instead, 4.4 to 4, would paint a third column. Red above
// blue shows that the image is not upside down in the flipped context.
TEST(HIThemeDrawImage, TruncatesTheRectAndStandsUprightInAFlippedCanvas) {
  CGImageRef image = MakeImage(2, 4, kRed, kBlue);
  Canvas canvas(6, 8);
  HIThemeDrawImage(canvas.context(), CGRectMake(1.9, 2.7, 2.5, 4.9), image);
  EXPECT_EQ(ColumnColours(canvas, 1), "..RRBB..");
  EXPECT_EQ(RowColours(canvas, 2), ".RR...");
  CGImageRelease(image);
}

// The middle gets what the caps leave: 15 - 3 - 2 = 10 columns in the first case. The right cap is
// placed from the right edge, so in the 1-wide rect at 4 it starts at 4 + 1 - 2 = 3, left of the
// rect, and covers the first column of the left cap, which still runs to column 6.
TEST(HIThemeDrawCustomButton, CapsKeepTheirSizeAndTheMiddleStretches) {
  ThreeParts parts;
  struct {
    CGRect rect;
    const char *row;  // row 2 of a 20-pixel-wide canvas
  } cases[] = {
      {CGRectMake(2, 1, 15, 5), "..RRRGGGGGGGGGGBB..."},
      {CGRectMake(2.7, 1.9, 15.9, 5.5), "..RRRGGGGGGGGGGBB..."},  // truncated first
      {CGRectMake(0, 1, 6, 5), "RRRGBB.............."},          // middle of one pixel
      {CGRectMake(0, 1, 5, 5), "RRRBB..............."},          // no room for the middle
      // Narrower than both caps: no mirrored middle, the right cap overlaps the left.
      {CGRectMake(4, 1, 4, 5), "....RRBB............"},
      {CGRectMake(4, 1, 1, 5), "...BBRR............."},
  };
  for (const auto &c : cases) {
    Canvas canvas(20, 8);
    HIThemeDrawCustomButton(canvas.context(), parts.image.left, parts.image.center, parts.image.right,
                            c.rect);
    EXPECT_EQ(RowColours(canvas, 2), c.row) << CGUtilities::CGRectString(c.rect).str();
  }
}

TEST(HIThemeDrawCustomButton, PartsHangFromTheTopAndAreNeverStretchedDown) {
  ThreeParts parts;
  Canvas canvas(20, 12);
  // The rect is 8 high but the parts are 5, so rows 3 to 7 are painted and rows 8 to 10 stay
  // clear. The three columns probed lie in the left cap, the middle and the right cap.
  HIThemeDraw3PartImage(canvas.context(), parts.image, CGRectMake(2, 3, 15, 8));
  EXPECT_EQ(ColumnColours(canvas, 2), "...RRRRR....");
  EXPECT_EQ(ColumnColours(canvas, 9), "...GGGGG....");
  EXPECT_EQ(ColumnColours(canvas, 16), "...BBBBB....");
}

// Without a middle image its ten columns stay clear and the right cap remains at the right edge;
// it does not move up to the left cap.
TEST(HIThemeDrawCustomButton, ANilPartDrawsNothingAndKeepsItsPlace) {
  ThreeParts parts(false);
  Canvas canvas(20, 8);
  HIThemeDrawPushButton(canvas.context(), parts.image, CGRectMake(2, 1, 15, 5));
  EXPECT_EQ(RowColours(canvas, 2), "..RRR..........BB...");

  // Borrows the left image; parts still owns it, so this record is not released.
  HITheme3PartImage leftOnly{parts.image.left, nullptr, nullptr};
  Canvas second(20, 8);
  HIThemeDraw3PartImage(second.context(), leftOnly, CGRectMake(2, 1, 15, 5));
  EXPECT_EQ(RowColours(second, 2), "..RRR...............");
}

TEST(HIThemeDrawCustomButton, PartsCompositeAsOneLayer) {
  // With the context at half alpha, the overlapping caps of a narrow rect
  // show as one layer at half alpha, not as two stacked halves.
  ThreeParts parts;
  Canvas canvas(20, 8);
  CGContextSetAlpha(canvas.context(), 0.5);
  HIThemeDraw3PartImage(canvas.context(), parts.image, CGRectMake(4, 1, 4, 5));
  // Column 6 is where the caps overlap. As one layer, blue replaces red and the whole is then
  // halved, giving (0, 0, 128, 128). Drawn one by one at half alpha, red would shine through at
  // about (64, 0, 128, 192). The values are premultiplied.
  EXPECT_TRUE(Near(canvas.at(6, 2), Pixel{0, 0, 128, 128})) << canvas.at(6, 2);
  EXPECT_TRUE(Near(canvas.at(4, 2), Pixel{128, 0, 0, 128})) << canvas.at(4, 2);
}

TEST(HIThemeDrawCustomButtonVertically, TopAndBottomKeepTheirSizeAndTheMiddleStretches) {
  // The widths 4, 5 and 3 differ so that column 4 is reached by the middle part alone, while
  // column 0 crosses all three. Heights are 3, 1 and 2.
  HITheme3PartImage image{MakeImage(4, 3, kRed), MakeImage(5, 1, kGreen), MakeImage(3, 2, kBlue)};
  struct {
    CGRect rect;
    const char *column0, *column4;
  } cases[] = {
      {CGRectMake(0, 2, 9, 12), "..RRRGGGGGGGBB..", ".....GGGGGGG...."},
      {CGRectMake(0.5, 2.9, 9, 12.9), "..RRRGGGGGGGBB..", ".....GGGGGGG...."},
      {CGRectMake(0, 2, 9, 5), "..RRRBB.........", "................"},
      {CGRectMake(0, 2, 9, 3), "..RBB...........", "................"},  // no mirrored middle
  };
  for (const auto &c : cases) {
    Canvas canvas(9, 16);
    HIThemeDrawPushButtonVertically(canvas.context(), image, c.rect);
    EXPECT_EQ(ColumnColours(canvas, 0), c.column0) << CGUtilities::CGRectString(c.rect).str();
    EXPECT_EQ(ColumnColours(canvas, 4), c.column4) << CGUtilities::CGRectString(c.rect).str();
  }
  Canvas canvas(9, 16);
  HIThemeDrawCustomButtonVertically(canvas.context(), image.left, image.center, image.right,
                                    CGRectMake(0, 2, 9, 12));
  // Each part keeps its own width from the left edge, 4, 5 and 3 columns, although the rect is 9
  // wide.
  EXPECT_EQ(RowColours(canvas, 3), "RRRR.....");
  EXPECT_EQ(RowColours(canvas, 8), "GGGGG....");
  EXPECT_EQ(RowColours(canvas, 13), "BBB......");
  HIThemeRelease3PartImage(image);
}

// Nine square parts coloured by kNine, each held by one reference until the destructor releases
// the record. A test that replaces a part must release the old image first.
struct NineParts {
  HITheme9PartImage image;
  explicit NineParts(int size = 3) {
    for (int i = 0; i < 9; ++i) image.part(i) = MakeImage(size, size, kNine[i]);
  }
  ~NineParts() { HIThemeRelease9PartImage(image); }
};

TEST(HIThemeDraw9PartImage, CornersKeepTheCornerSizeAndEdgesAndCentreStretch) {
  NineParts parts;
  Canvas canvas(16, 14);
  HIThemeDraw9PartImage(canvas.context(), parts.image, CGRectMake(1.8, 1.2, 12.9, 10.99));
  // Rect (1, 1, 12, 10): columns 1-3, 4-9, 10-12; rows 1-3, 4-7, 8-10.
  const struct {
    // Two opposite corner pixels of each part's area are probed, so a border that is off by one
    // pixel hits a neighbour's colour; the clear probes lie just outside the rect.
    int x, row;
    Pixel colour;
  } probes[] = {
      {1, 1, kRed},     {3, 3, kRed},      {4, 1, kGreen},     {9, 3, kGreen},   {10, 1, kBlue},
      {12, 3, kBlue},   {1, 4, kYellow},   {3, 7, kYellow},    {4, 4, kCyan},    {9, 7, kCyan},
      {10, 4, kMagenta}, {12, 7, kMagenta}, {1, 8, kGrey},      {3, 10, kGrey},   {4, 8, kOrange},
      {9, 10, kOrange}, {10, 8, kWhite},   {12, 10, kWhite},   {0, 0, kClear},   {13, 5, kClear},
      {6, 11, kClear},  {0, 5, kClear},
  };
  for (const auto &p : probes) EXPECT_EQ(canvas.at(p.x, p.row), p.colour) << p.x << ", " << p.row;
}

TEST(HIThemeDraw9PartImage, CornerSizeComesFromTheFirstCornerThatHasOne) {
  // Corners of 4 pixels while the other parts are 3: everything follows the corner.
  struct {
    int missing;  // parts set to nil before drawing
    // The part that gets the 4-pixel image. The masks clear parts 0, then 0 and 2, then 0, 2 and
    // 6, so the corners are tried in the order top left, top right, bottom left, bottom right.
    int cornerSource;
  } cases[] = {{0b1, 2}, {0b101, 6}, {0b1000101, 8}};
  for (const auto &c : cases) {
    NineParts parts;
    for (int i = 0; i < 9; ++i)
      if (c.missing & (1 << i)) {
        CGImageRelease(parts.image.part(i));
        // Set to nil so that the destructor does not release the image a second time.
        parts.image.part(i) = nullptr;
      }
    CGImageRelease(parts.image.part(c.cornerSource));
    parts.image.part(c.cornerSource) = MakeImage(4, 4, kNine[c.cornerSource]);
    Canvas canvas(16, 16);
    HIThemeDraw9PartImage(canvas.context(), parts.image, CGRectMake(0, 0, 16, 16));
    // With a corner size of 4 the 16-pixel rect splits into 0-3, 4-11 and 12-15, and row 3 still
    // belongs to the top edge. With the 3 pixels of the other parts, rows 3 and 12 would already
    // be centre.
    EXPECT_EQ(canvas.at(7, 3), parts.image.topCenter ? kGreen : kClear) << c.cornerSource;
    EXPECT_EQ(canvas.at(7, 4), kCyan) << c.cornerSource;
    EXPECT_EQ(canvas.at(7, 11), kCyan) << c.cornerSource;
    EXPECT_EQ(canvas.at(7, 12), kOrange) << c.cornerSource;
    EXPECT_EQ(canvas.at(3, 7), kYellow) << c.cornerSource;
    EXPECT_EQ(canvas.at(12, 7), kMagenta) << c.cornerSource;
  }
  // A top-left part of another size still draws at the corner size.
  NineParts parts;
  CGImageRelease(parts.image.topLeft);
  // Two wide and six high: the corner area comes out 2 by 2, so the width alone sets the size. Row
  // 2 is already the left edge and column 2 the top edge.
  parts.image.topLeft = MakeImage(2, 6, kRed);
  Canvas canvas(12, 12);
  HIThemeDraw9PartImage(canvas.context(), parts.image, CGRectMake(0, 0, 12, 12));
  EXPECT_EQ(canvas.at(1, 1), kRed);
  EXPECT_EQ(canvas.at(1, 2), kYellow);
  EXPECT_EQ(canvas.at(2, 1), kGreen);
}

// In a 4-wide rect two corners of 3 leave 4 - 6 = -2 for the middle. The right corners start at 2
// + 4 - 3 = 3, and the outermost pixels show which corner is which.
TEST(HIThemeDraw9PartImage, ARectSmallerThanTwoCornersDrawsOnlyTheCorners) {
  NineParts parts;
  Canvas canvas(8, 8);
  HIThemeDrawSquareButton(canvas.context(), parts.image, CGRectMake(2, 2, 4, 4));
  // Corners of 3 in a 4 x 4 rect overlap; no edge or centre is drawn mirrored.
  EXPECT_EQ(canvas.at(2, 2), kRed);
  EXPECT_EQ(canvas.at(5, 2), kBlue);
  EXPECT_EQ(canvas.at(2, 5), kGrey);
  EXPECT_EQ(canvas.at(5, 5), kWhite);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (Pixel edge : {kGreen, kYellow, kCyan, kMagenta, kOrange}) EXPECT_NE(canvas.at(x, y), edge);

  // Six pixels hold exactly two corners: they meet between 3 and 4 without overlap, and the middle
  // has no width.
  Canvas exact(8, 8);
  HIThemeDrawSquareButton(exact.context(), parts.image, CGRectMake(1, 1, 6, 6));
  EXPECT_EQ(exact.at(3, 3), kRed);
  EXPECT_EQ(exact.at(4, 4), kWhite);
}

// With all parts nil there is no corner to take a size from, and the bitmap must stay untouched.
TEST(HIThemeDraw9PartImage, AnEmptyRecordDrawsNothing) {
  Canvas canvas(8, 8);
  HIThemeDraw9PartImage(canvas.context(), HITheme9PartImage{}, CGRectMake(0, 0, 8, 8));
  EXPECT_EQ(canvas.paintedCount(), 0);
}

// A retained record shares the images of its source and adds one reference to each, so the count
// goes from 1 to 2. Releasing the copy gives that reference back and sets the copy's fields to
// nil, while the source keeps its images. Nil parts pass through both calls.
TEST(HIThemeRetainAndRelease, CopiesOwnTheirImagesAndReleasingZeroes) {
  NineParts nine;
  HITheme9PartImage copy = HIThemeRetain9PartImage(nine.image);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(copy.part(i), nine.image.part(i));
    EXPECT_EQ(CFGetRetainCount(copy.part(i)), 2);
  }
  HIThemeRelease9PartImage(copy);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(copy.part(i), nullptr);
    EXPECT_EQ(CFGetRetainCount(nine.image.part(i)), 1);
  }

  ThreeParts three(false);
  HITheme3PartImage copy3 = HIThemeRetain3PartImage(three.image);
  EXPECT_EQ(copy3.center, nullptr);
  EXPECT_EQ(CFGetRetainCount(copy3.left), 2);
  HIThemeRelease3PartImage(copy3);
  EXPECT_EQ(copy3.left, nullptr);
  EXPECT_EQ(copy3.right, nullptr);
  EXPECT_EQ(CFGetRetainCount(three.image.right), 1);
}

// Two states have artwork, with caps of 12 and a middle of 4 pixels; the third comes back with nil
// parts. Loading a single record by path or by reference gives the images of state 0.
TEST(HIThemeLoading, PushButtonPartsFromTheBundleArtwork) {
  const std::string folder = ResourcesFolder() + "/PushButton";
  HIThemePushButtonImages images = HIThemeLoadPushButtonImages(MakeRef(folder));
  for (int state = 0; state < 2; ++state) {
    ASSERT_NE(images[state].left, nullptr) << state;
    ASSERT_NE(images[state].center, nullptr) << state;
    ASSERT_NE(images[state].right, nullptr) << state;
    EXPECT_EQ(CGImageGetWidth(images[state].left), 12u);
    EXPECT_EQ(CGImageGetWidth(images[state].center), 4u);
    EXPECT_EQ(CGImageGetWidth(images[state].right), 12u);
    EXPECT_EQ(CGImageGetHeight(images[state].center), 24u);
  }
  EXPECT_EQ(images[2].left, nullptr);
  EXPECT_EQ(images[2].center, nullptr);
  EXPECT_EQ(images[2].right, nullptr);
  // The pressed state is darker than the normal one.
  EXPECT_LT(ImagePixel(images[1].center, 0, 12).r, ImagePixel(images[0].center, 0, 12).r);

  CFStringRef path = MakeString(folder);
  HITheme3PartImage byPath = HIThemeLoad3PartImage(path);
  // The trailing slash must make no difference to the folder found.
  HITheme3PartImage byRef = HIThemeLoad3PartImage(MakeRef(folder + "/"));
  EXPECT_TRUE(SamePixels(byPath.left, images[0].left));
  EXPECT_TRUE(SamePixels(byRef.right, images[0].right));
  HIThemeRelease3PartImage(byPath);
  HIThemeRelease3PartImage(byRef);
  // Includes the third state, whose parts are all nil.
  for (auto &image : images) HIThemeRelease3PartImage(image);
  CFRelease(path);
}

// Nine separate files, loaded by reference and by path, and one grid picture cut into cells must
// give pixel for pixel the same parts. Cell size 0 leaves the loader to work out the size from the
// picture.
TEST(HIThemeLoading, SquareButtonFilesAndGridImageGiveTheSameParts) {
  const std::string themes = ResourcesFolder();
  HIThemeSquareButtonImages images = HIThemeLoadSquareButtonImages(MakeRef(themes + "/SquareButton"));
  CFStringRef folder = MakeString(themes + "/SquareButton");
  HITheme9PartImage byPath = HIThemeLoad9PartImage(folder);
  CFStringRef gridPath = MakeString(themes + "/SquareButtonGrid.png");
  HITheme9PartImage grid = HIThemeLoadGridImage(gridPath, 0);
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(images[0].part(i), nullptr) << i;
    EXPECT_EQ(CGImageGetWidth(images[0].part(i)), 8u);
    EXPECT_TRUE(SamePixels(images[0].part(i), byPath.part(i))) << i;
    EXPECT_TRUE(SamePixels(images[0].part(i), grid.part(i))) << i;
    EXPECT_EQ(images[1].part(i), nullptr);
    EXPECT_EQ(images[2].part(i), nullptr);
  }
  // Drawn large, the frame is seamless: the border runs along every edge and
  // the inside is one colour.
  Canvas canvas(40, 30);
  // Corners of 8 leave columns 8-31 and rows 8-21 for the centre. (20, 15) is compared with (5, 5)
  // and (34, 24), which lie inside two corner parts, so a visible step between corner and centre
  // fails. The outermost pixel is transparent.
  HIThemeDrawSquareButton(canvas.context(), images[0], CGRectMake(0, 0, 40, 30));
  EXPECT_EQ(canvas.at(20, 0), canvas.at(4 + 8, 0));
  EXPECT_EQ(canvas.at(0, 15), canvas.at(0, 10));
  EXPECT_EQ(canvas.at(20, 15), canvas.at(5, 5));
  EXPECT_EQ(canvas.at(20, 15), canvas.at(34, 24));
  EXPECT_GT(canvas.at(20, 15).a, 200);
  EXPECT_EQ(canvas.at(0, 0).a, 0);

  HIThemeRelease9PartImage(images[0]);
  HIThemeRelease9PartImage(byPath);
  HIThemeRelease9PartImage(grid);
  CFRelease(folder);
  CFRelease(gridPath);
}

// Each missing file leaves just its own part nil and the others still load. A missing folder, a
// nil path and a zeroed reference each give a nil left part.
TEST(HIThemeLoading, MissingFilesGiveNilParts) {
  const std::string folder = testsupport::MakeScratchFolder("theme");
  CGImageRef red = MakeImage(3, 3, kRed);
  Save(red, folder + "/left.png");
  Save(red, folder + "/bottom_right.png");
  HIThemePushButtonImages push = HIThemeLoadPushButtonImages(MakeRef(folder));
  EXPECT_NE(push[0].left, nullptr);
  EXPECT_EQ(push[0].center, nullptr);
  EXPECT_EQ(push[0].right, nullptr);
  EXPECT_EQ(push[1].left, nullptr);
  // The same folder read as nine parts: left.png belongs to the three-part names and must not turn
  // up as the left edge, part 3.
  HITheme9PartImage nine = HIThemeLoad9PartImage(MakeRef(folder));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(nine.part(i), nullptr) << i;
  EXPECT_NE(nine.bottomRight, nullptr);

  CFStringRef missing = MakeString(folder + "/nothing here");
  HITheme3PartImage none = HIThemeLoad3PartImage(missing);
  EXPECT_EQ(none.left, nullptr);
  HITheme3PartImage nilPath = HIThemeLoad3PartImage(CFStringRef(nullptr));
  EXPECT_EQ(nilPath.left, nullptr);
  HITheme3PartImage noRef = HIThemeLoad3PartImage(FSRef{});
  EXPECT_EQ(noRef.left, nullptr);

  HIThemeRelease3PartImage(push[0]);
  HIThemeRelease9PartImage(nine);
  CGImageRelease(red);
  CFRelease(missing);
}

// A grid image of square cells, each of its own colour, saved as PNG.
std::string SaveGridImage(const std::string &folder, const char *name, int width, int height, int cell) {
  Bitmap bitmap(width, height);
  for (int r = 0; r * cell < height; ++r)
    for (int k = 0; k * cell < width; ++k)
      Fill(bitmap.context(), CGRectMake(k * cell, height - (r + 1) * cell, cell, cell),
           kNine[(r * 3 + k) % 9]);
  CGImageRef image = CGBitmapContextCreateImage(bitmap.context());
  const std::string path = folder + "/" + name;
  Save(image, path);
  CGImageRelease(image);
  return path;
}

TEST(HIThemeLoadGridImage, CutsCellsInReadingOrder) {
  const std::string folder = testsupport::MakeScratchFolder("grid");
  // cellToDraw is the cell size painted into the file and cellSize the one given to the loader.
  // With 0 the loader takes a third of the width: 100 / 3 gives 33, and the remaining pixel is
  // dropped.
  struct {
    int width, height, cellToDraw, cellSize;
    int expectedCell;
    int partsPresent;  // bit per part
  } cases[] = {
      {90, 90, 30, 0, 30, 0x1FF},
      {100, 100, 33, 0, 33, 0x1FF},
      {90, 90, 30, 30, 30, 0x1FF},
      {90, 90, 45, 45, 45, 0b000011011},  // two rows and two columns
      {120, 60, 30, 30, 30, 0b000000111 | 0b000111000},  // four columns: the fourth unused
      {75, 30, 30, 30, 30, 0b000000011},  // 2.5 columns round to 2, halves to even
  };
  for (const auto &c : cases) {
    const std::string path = SaveGridImage(folder, "grid.png", c.width, c.height, c.cellToDraw);
    CFStringRef text = MakeString(path);
    HITheme9PartImage grid = HIThemeLoadGridImage(text, c.cellSize);
    for (int i = 0; i < 9; ++i) {
      // Bit i stands for part i. Two rows of two columns fill parts 0, 1, 3 and 4, not 0 to 3,
      // because a cell keeps its row and column in the nine-part layout.
      const bool present = c.partsPresent & (1 << i);
      ASSERT_EQ(grid.part(i) != nullptr, present) << c.width << " part " << i;
      if (!present) continue;
      EXPECT_EQ(CGImageGetWidth(grid.part(i)), size_t(c.expectedCell));
      EXPECT_EQ(CGImageGetHeight(grid.part(i)), size_t(c.expectedCell));
      EXPECT_EQ(ImagePixel(grid.part(i), 1, 1), kNine[i]) << c.width << " part " << i;
    }
    HIThemeRelease9PartImage(grid);
    CFRelease(text);
  }
}

TEST(HIThemeLoadGridImage, NoImageOrNoWholeCellGivesAnEmptyRecord) {
  const std::string folder = testsupport::MakeScratchFolder("grid");
  // Two pixels wide: a third of the width is no pixel at all.
  const std::string narrow = SaveGridImage(folder, "narrow.png", 2, 6, 2);
  struct {
    // A negative cell size on the narrow picture, like 0, ends in an empty record, and so does a
    // path without a file.
    std::string path;
    int32_t cellSize;
  } cases[] = {{narrow, 0}, {narrow, -3}, {folder + "/missing.png", 0}};
  for (const auto &c : cases) {
    CFStringRef text = MakeString(c.path);
    HITheme9PartImage grid = HIThemeLoadGridImage(text, c.cellSize);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(grid.part(i), nullptr) << c.path << " " << c.cellSize;
    CFRelease(text);
  }
}

TEST(HIThemeDrawProgressRing, WedgeFromTwelveOClockClockwise) {
  const ATSURGBAlphaColor red = CGUtilities::CGRGBColorMake(1, 0, 0, 1);
  // The disc behind the wedge has a tenth of the colour's alpha: 255 * 0.1 = 25.5, stored as 26 in
  // both red and alpha.
  const Pixel faint{26, 0, 0, 26};  // premultiplied
  struct {
    CGFloat progress;
    Pixel topRight, bottomRight, bottomLeft, topLeft;
  } cases[] = {
      {0, faint, faint, faint, faint},
      {0.25, kRed, faint, faint, faint},
      {0.5, kRed, kRed, faint, faint},
      {0.75, kRed, kRed, kRed, faint},
      {1, kRed, kRed, kRed, kRed},
  };
  for (const auto &c : cases) {
    Bitmap bitmap(40, 40);  // unflipped
    HIThemeDrawProgressRing(c.progress, red, CGRectMake(0, 0, 40, 40), bitmap.context());
    // The probes lie 8 pixels from the centre (20, 20) on each axis, well inside the quadrants and
    // away from the wedge's edges. y grows upward here, so (28, 28) is the top right, the first
    // quadrant to fill at progress 0.25.
    EXPECT_TRUE(Near(bitmap.atYUp(28, 28), c.topRight)) << c.progress << bitmap.atYUp(28, 28);
    EXPECT_TRUE(Near(bitmap.atYUp(28, 12), c.bottomRight)) << c.progress << bitmap.atYUp(28, 12);
    EXPECT_TRUE(Near(bitmap.atYUp(12, 12), c.bottomLeft)) << c.progress << bitmap.atYUp(12, 12);
    EXPECT_TRUE(Near(bitmap.atYUp(12, 28), c.topLeft)) << c.progress << bitmap.atYUp(12, 28);
    EXPECT_EQ(bitmap.atYUp(1, 1), kClear);                // outside the oval
    EXPECT_GT(bitmap.atYUp(20, 39).a, 80) << c.progress;  // the rim at alpha 0.9
  }
}

TEST(HIThemeDrawProgressRing, KeepsTheContextStateButTheStateFormSetsTheLook) {
  Bitmap bitmap(20, 20);
  CGContextSetRGBFillColor(bitmap.context(), 0, 1, 0, 1);
  HIThemeDrawProgressRing(0.5, CGUtilities::CGRGBColorMake(1, 0, 0, 1), CGRectMake(0, 0, 10, 10),
                          bitmap.context());
  // Fills outside the ring's rect without setting a colour again: green shows that the ring
  // restored the fill colour it found.
  CGContextFillRect(bitmap.context(), CGRectMake(15, 15, 5, 5));
  EXPECT_EQ(bitmap.atYUp(17, 17), kGreen);

  struct {
    int32_t state;
    // The alpha a later opaque fill ends up with, which reveals the context alpha left behind by
    // the state form: 0.5, 0.8 and 1 give 128, 204 and 255.
    int alphaAfter;
  } cases[] = {{0, 128}, {1, 204}, {2, 255}};
  for (const auto &c : cases) {
    Bitmap ring(20, 20);
    HIThemeDrawProgressRing(1, c.state, CGRectMake(0, 0, 20, 20), ring.context());
    // The wedge is (0, 0.3, 0.8) at alpha 0.5 over the faint disc, at the state's alpha.
    const Pixel centre = ring.atYUp(10, 10);
    // Compares components with each other instead of with fixed values, since the state's alpha
    // scales them all alike.
    EXPECT_GT(centre.b, centre.g) << c.state;
    EXPECT_EQ(centre.r, 0) << c.state;
    // The corner pixel lies outside the oval and is still clear, so after an opaque white fill its
    // alpha comes from the context alone.
    CGContextSetRGBFillColor(ring.context(), 1, 1, 1, 1);
    CGContextFillRect(ring.context(), CGRectMake(0, 0, 1, 1));
    EXPECT_NEAR(ring.atYUp(0, 0).a, c.alphaAfter, 1) << c.state;
  }
}

}
