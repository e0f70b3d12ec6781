#include <gtest/gtest.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <Foundation/NSString.h>

#include "CGUtilities.h"
#include "NSDrawingThemes.h"
#include "Utilities/PixelProbe.h"

using namespace NSDrawingThemes;

namespace {

// A bitmap with a Cocoa graphics context over it for the duration of a test.
struct CocoaBitmap : Bitmap {
  CocoaBitmap(int width, int height, bool flipped = false) : Bitmap(width, height) {
    if (flipped) {
      CGContextTranslateCTM(context(), 0, height);
      CGContextScaleCTM(context(), 1, -1);
    }
    CGUtilities::NSGraphicsContextOpenCGContext(flipped, context());
  }
  ~CocoaBitmap() { CGUtilities::NSGraphicsContextCloseCGContext(context()); }
};

int InkColumns(const Bitmap &bitmap, int *first = nullptr) {
  int count = 0, leftmost = -1;
  for (int x = 0; x < bitmap.width(); ++x)
    for (int y = 0; y < bitmap.height(); ++y)
      if (bitmap.at(x, y).a > 0) {
        if (leftmost < 0) leftmost = x;
        ++count;
        break;
      }
  if (first) *first = leftmost;
  return count;
}

TEST(NSDrawInnerShadow, TheSurroundingsCastTheShadowInsideTheShapeOnly) {
  // An opaque shadow three points down and no blur: inside the rect, the top
  // three rows are shaded; nothing is drawn outside it.
  struct {
    bool flipped;
  } cases[] = {{false}, {true}};
  for (const auto &c : cases) {
    CocoaBitmap bitmap(20, 20, c.flipped);
    NSBezierPath *path = NSBezierPath::bezierPathWithRect(CGRectMake(5, 5, 10, 10));
    NSDrawInnerShadow(path, nullptr, 1, 0, CGSizeMake(0, -3), NSColor::blackColor());
    for (int row = 5; row < 15; ++row) {
      const Pixel p = bitmap.at(10, row);
      if (row < 8) {
        EXPECT_GT(p.a, 200) << "row " << row << " flipped " << c.flipped;
      } else if (row > 8) {
        EXPECT_EQ(p.a, 0) << "row " << row << " flipped " << c.flipped;
      }
    }
    EXPECT_GT(bitmap.at(6, 6).a, 200);
    for (int x : {0, 4, 15, 19}) EXPECT_EQ(bitmap.at(x, 6).a, 0) << x;
    EXPECT_EQ(bitmap.at(10, 2).a, 0);
    EXPECT_EQ(bitmap.at(10, 17).a, 0);
  }
}

TEST(NSDrawInnerShadow, SideOffsetsShadeTheMatchingEdgeAndTheStrokeFollows) {
  CocoaBitmap bitmap(20, 20);
  NSBezierPath *path = NSBezierPath::bezierPathWithRect(CGRectMake(5, 5, 10, 10));
  NSDrawInnerShadow(path, NSColor::redColor(), 2, 0, CGSizeMake(3, 0), NSColor::blackColor());
  EXPECT_GT(bitmap.at(7, 10).a, 200);   // the left edge is shaded
  EXPECT_EQ(bitmap.at(12, 10).a, 0);    // the right side is not
  EXPECT_EQ(bitmap.at(15, 10), kRed);   // the stroke of width 2 straddles the edge
  EXPECT_EQ(bitmap.at(16, 10).a, 0);
  EXPECT_EQ(path->lineWidth(), 2);
}

TEST(NSDrawRecessedBevel, PanelIsInsetOntoHalfPoints) {
  // 200 x 56 with the defaults: the panel (1.5, 2.5, 197, 51), corner radius 10.
  CocoaBitmap bitmap(200, 56);
  NSDrawRecessedBevel(CGRectMake(0, 0, 200, 56), 0);
  const Pixel centre = bitmap.atYUp(100, 28);
  EXPECT_NEAR(centre.a, 128, 3) << centre;
  EXPECT_EQ(centre.r, 0);
  // Outside the panel nothing; its left edge at 1.5 half covers column 1.
  EXPECT_EQ(bitmap.atYUp(0, 28).a, 0);
  EXPECT_EQ(bitmap.atYUp(199, 28).a, 0);
  EXPECT_EQ(bitmap.atYUp(100, 0).a, 0);
  EXPECT_EQ(bitmap.atYUp(100, 55).a, 0);
  EXPECT_GT(bitmap.atYUp(1, 28).a, 0);
  EXPECT_GT(bitmap.atYUp(198, 28).a, 0);
  // Rounded corners leave the rect's corner pixels out.
  EXPECT_EQ(bitmap.atYUp(2, 3).a, 0);
  EXPECT_EQ(bitmap.atYUp(197, 52).a, 0);
  // The shadow falls from the top edge: darker just inside the top than the bottom.
  EXPECT_GT(bitmap.atYUp(100, 52).a, bitmap.atYUp(100, 4).a + 12);
  EXPECT_EQ(bitmap.atYUp(100, 4).a, bitmap.atYUp(100, 28).a);
}

TEST(NSDrawRecessedBevel, StylesAndOuterStroke) {
  struct {
    int32_t style;
    CGFloat strokeWidth;
    bool painted;
    int centreGrey;  // unpremultiplied grey of the centre, or -1
    int edgeGreyAtLeast;
  } cases[] = {
      {0, 0, true, 0, 0},
      {1, 0, true, 255, 0},
      {0, 3, true, 0, 160},  // a white outer stroke on the dark panel
      {2, 3, false, -1, 0},
      {-1, 0, false, -1, 0},
  };
  for (const auto &c : cases) {
    CocoaBitmap bitmap(100, 40);
    NSDrawRecessedBevel(CGRectMake(0, 0, 100, 40), 8, c.strokeWidth, 1, CGSizeMake(0.1, -1.1), c.style);
    EXPECT_EQ(bitmap.paintedCount() > 0, c.painted) << c.style;
    if (!c.painted) continue;
    const Pixel centre = bitmap.atYUp(50, 20);
    EXPECT_NEAR(centre.r * 255 / std::max(centre.a, 1), c.centreGrey, 3) << c.style;
    if (c.edgeGreyAtLeast) {
      const Pixel edge = bitmap.atYUp(50, 2);  // the bottom edge of the panel at y 2.5
      EXPECT_GE(edge.r, c.edgeGreyAtLeast) << edge;
    }
  }
}

TEST(NSDrawDiscolsureTriangle, DropShadowSpillsOutTheRecessedOneStaysInside) {
  // The triangle in (0, 0, 20, 20): apex at y 1.1, base at y 15.6 (y up).
  struct {
    bool recessed;
    int32_t style;
    bool spills;
  } cases[] = {{false, 0, true}, {false, 1, true}, {true, 0, false}, {true, 1, false}};
  for (const auto &c : cases) {
    CocoaBitmap bitmap(20, 24);
    const CGRect rect = CGRectMake(0, 0, 20, 20);
    if (c.recessed)
      NSDrawRecessedDiscolsureTriangle(rect, c.style);
    else
      NSDrawDiscolsureTriangle(rect, c.style);
    const Pixel inside = bitmap.atYUp(10, 10);
    EXPECT_GT(inside.a, 100) << c.recessed << c.style;
    if (c.style == 0) EXPECT_LT(inside.r, 20) << c.recessed;
    else EXPECT_GT(inside.r * 255 / inside.a, 200) << c.recessed;
    EXPECT_EQ(bitmap.atYUp(10, 17).a > 0, c.spills) << c.recessed << c.style;
    EXPECT_EQ(bitmap.atYUp(1, 1).a, 0);
  }
  CocoaBitmap none(20, 24);
  NSDrawDiscolsureTriangle(CGRectMake(0, 0, 20, 20), 5);
  NSDrawRecessedDiscolsureTriangle(CGRectMake(0, 0, 20, 20), 5);
  EXPECT_EQ(none.paintedCount(), 0);
}

TEST(NSDrawRecessedText, HighlightAndTextByStyleAndAlignment) {
  NSString *text = NSString::stringWithUTF8String("Ab");
  NSFont *font = NSFont::systemFontOfSize(16);
  struct {
    int32_t style;
    bool painted;
    bool blackText;
  } cases[] = {{0, true, true}, {1, true, false}, {2, false, false}, {-1, false, false}};
  for (const auto &c : cases) {
    CocoaBitmap bitmap(120, 30, true);
    NSDrawRecessedText(CGRectMake(0, 4, 120, 24), text, font, c.style);
    EXPECT_EQ(bitmap.paintedCount() > 0, c.painted) << c.style;
    if (!c.painted) continue;
    int dark = 0, light = 0;
    for (int y = 0; y < bitmap.height(); ++y)
      for (int x = 0; x < bitmap.width(); ++x) {
        const Pixel p = bitmap.at(x, y);
        if (p.a > 60 && p.r * 255 / p.a < 60) ++dark;
        if (p.a > 60 && p.r * 255 / p.a > 200) ++light;
      }
    EXPECT_GT(c.blackText ? dark : light, 5) << c.style;
    EXPECT_GT(c.blackText ? light : dark, 0) << c.style;  // the highlight shows past the text
    // Left aligned by default.
    int first = -1;
    InkColumns(bitmap, &first);
    EXPECT_LT(first, 10) << c.style;
  }
  CocoaBitmap right(120, 30, true);
  NSDrawRecessedText(CGRectMake(0, 4, 120, 24), text, font, NSTextAlignmentRight, 0);
  int first = -1;
  InkColumns(right, &first);
  EXPECT_GT(first, 60);
}

}
