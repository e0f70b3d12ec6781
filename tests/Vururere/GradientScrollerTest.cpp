// The gradient scroller: its slot colours for a background, its factories
// and defaults, and its drawing (probed): the slot's gradient across the
// thickness, the knob's fade, half opacity when disabled and nothing but the
// knob over a clear background.

#include <AppKit/NSColor.h>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "TGradientScroller.h"
#include "../Units/Utilities/PixelProbe.h"

namespace gradientscrollertest {

CGFloat Luma(const ATSURGBAlphaColor &c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

TEST(GradientScroller, SlotColoursDarkenTheBackground) {
  struct Case {
    const char *name;
    ATSURGBAlphaColor background;
    ATSURGBAlphaColor start;
    // The end colour, when it needs no further darkening.
    bool endDarkened;
    ATSURGBAlphaColor end;
  } cases[] = {
      {"white", {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, true, {}},
      {"light grey", {0.9f, 0.9f, 0.9f, 1}, {0.4f, 0.4f, 0.4f, 1}, true, {}},
      {"mid grey", {0.6f, 0.6f, 0.6f, 1}, {0.1f, 0.1f, 0.1f, 1}, false, {0.3f, 0.3f, 0.3f, 1}},
      {"red", {1, 0, 0, 0.8f}, {0.5f, -0.5f, -0.5f, 0.8f}, false, {0.7f, -0.3f, -0.3f, 0.8f}},
      {"clear", {0, 0, 0, 0}, {-0.5f, -0.5f, -0.5f, 0}, false, {-0.3f, -0.3f, -0.3f, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ATSURGBAlphaColor start, end;
    TGradientScroller::SlotColors(c.background, start, end);
    EXPECT_NEAR(start.red, c.start.red, 1e-5);
    EXPECT_NEAR(start.green, c.start.green, 1e-5);
    EXPECT_NEAR(start.blue, c.start.blue, 1e-5);
    EXPECT_EQ(start.alpha, c.background.alpha);
    EXPECT_EQ(end.alpha, c.background.alpha);
    if (c.endDarkened) {
      // Taken down by 0.01 steps from the colour less 0.3 to 0.55 or less.
      EXPECT_LE(Luma(end), 0.55);
      EXPECT_GT(Luma(end), 0.535);
      EXPECT_NEAR(end.red - end.green, c.background.red - c.background.green, 1e-5);
    } else {
      EXPECT_NEAR(end.red, c.end.red, 1e-5);
      EXPECT_NEAR(end.green, c.end.green, 1e-5);
      EXPECT_NEAR(end.blue, c.end.blue, 1e-5);
    }
  }
}

TEST(GradientScroller, FactoriesAndDefaults) {
  TGradientScroller *plain = TGradientScroller::scroller();
  EXPECT_EQ(plain->knobInset(), 2);
  EXPECT_EQ(plain->opacity(), 1.0f);
  EXPECT_EQ(plain->arrowsPosition(), NSScrollerArrowsNone);
  EXPECT_TRUE(NSEqualRects(plain->frame(), NSZeroRect));
  EXPECT_TRUE(TGradientScroller::verticalScroller(NSControlSizeRegular)->isVertical());
  EXPECT_FALSE(TGradientScroller::horizontalScroller(NSControlSizeSmall)->isVertical());
  // Colours are kept as calibrated RGB, whatever space they came in.
  TGradientScroller *coloured = TGradientScroller::verticalScroller(
      NSControlSizeMini, NSColor::colorWithDeviceWhiteAlpha(0.25, 0.5), NSColor::blueColor());
  EXPECT_EQ(coloured->controlSize(), NSControlSizeMini);
  EXPECT_TRUE(coloured->sliderColor()->colorSpaceName()->isEqualToString(NSCalibratedRGBColorSpace));
  EXPECT_DOUBLE_EQ(coloured->sliderColor()->greenComponent(), 0.25);
  EXPECT_DOUBLE_EQ(coloured->sliderColor()->alphaComponent(), 0.5);
  EXPECT_DOUBLE_EQ(coloured->backgroundColor()->blueComponent(), 1);
  const struct {
    NSControlSize size;
    CGFloat bevel;
  } bevels[] = {{NSControlSizeRegular, 8}, {NSControlSizeSmall, 6}, {NSControlSizeMini, 4}, {9, 0}};
  for (const auto &b : bevels) {
    coloured->setControlSize(b.size);
    EXPECT_EQ(coloured->bevel(), b.bevel) << b.size;
  }
}

// A vertical scroller 16 by 100 whose knob fills the upper half.
TGradientScroller *Drawn(NSColor *slider, NSColor *background) {
  auto *scroller = new TGradientScroller(NSMakeRect(0, 0, 16, 100));
  scroller->setSliderColor(slider);
  scroller->setBackgroundColor(background);
  scroller->setKnobProportion(0.5);
  scroller->setDoubleValue(0);
  return scroller;
}

TEST(GradientScroller, TheSlotRunsAcrossTheThicknessAndTheKnobFades) {
  TGradientScroller *scroller = Drawn(NSColor::redColor(), NSColor::whiteColor());
  CGImageRef image = scroller->copyImageOfRect(scroller->bounds());
  ASSERT_NE(image, nullptr);
  // The slot below the knob: mid grey on the left to a lighter grey on the right.
  const Pixel left = ImagePixel(image, 1, 80), right = ImagePixel(image, 14, 80);
  EXPECT_NEAR(left.r, 130, 8) << left;
  EXPECT_NEAR(right.r, 138, 8) << right;
  EXPECT_LT(left.r, right.r);
  EXPECT_EQ(left.r, left.g);
  EXPECT_EQ(ImagePixel(image, 0, 0), kClear) << "the slot's corner is rounded";
  // The knob: inset 2 from the long sides, opaque red on the left fading to
  // half-transparent red over the slot on the right.
  const Pixel knobLeft = ImagePixel(image, 3, 25), knobRight = ImagePixel(image, 12, 25);
  EXPECT_GT(knobLeft.r, 220) << knobLeft;
  EXPECT_LT(knobLeft.g, 30) << knobLeft;
  EXPECT_GT(knobRight.g, 40) << "the slot shows through the knob's fainter side: " << knobRight;
  EXPECT_GT(knobRight.r, knobRight.g);
  EXPECT_NEAR(ImagePixel(image, 1, 25).r, ImagePixel(image, 1, 80).r, 3) << "the inset leaves the slot";
  CGImageRelease(image);
  scroller->release();
}

TEST(GradientScroller, DisabledDrawsAtHalfOpacityAndAClearSlotLeavesOnlyTheKnob) {
  struct Case {
    const char *name;
    bool enabled;
    float opacity;
    int knobAlpha;  // near the knob's opaque edge, where it is 0.94 opaque
  } cases[] = {
      {"enabled, opaque", true, 1.0f, 239},
      {"enabled, 0.2", true, 0.2f, 48},
      {"disabled, opaque", false, 1.0f, 120},
      {"disabled, 0.2", false, 0.2f, 120},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TGradientScroller *scroller = Drawn(NSColor::greenColor(), NSColor::clearColor());
    scroller->setEnabled(c.enabled);
    scroller->setOpacity(c.opacity);
    CGImageRef image = scroller->copyImageOfRect(scroller->bounds());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ImagePixel(image, 8, 80), kClear) << "no slot over a clear background";
    EXPECT_NEAR(ImagePixel(image, 3, 25).a, c.knobAlpha, 4);
    CGImageRelease(image);
    scroller->release();
  }
}

// The rows of the knob (opaque somewhere across it), top first, of a
// scroller 16 points wide drawn at the knob proportion.
std::vector<std::vector<Pixel>> KnobRows(CGFloat proportion, CGFloat value) {
  TGradientScroller *scroller = Drawn(NSColor::greenColor(), NSColor::clearColor());
  scroller->setFrameSize(NSMakeSize(16, 200));
  scroller->setKnobInset(0);
  scroller->setKnobProportion(proportion);
  scroller->setDoubleValue(value);
  CGImageRef image = scroller->copyImageOfRect(scroller->bounds());
  std::vector<std::vector<Pixel>> rows;
  for (int y = 0; image && y < int(CGImageGetHeight(image)); ++y) {
    std::vector<Pixel> row;
    for (int x = 0; x < 16; ++x) row.push_back(ImagePixel(image, x, y));
    if (row[8].a > 0) rows.push_back(row);
  }
  CGImageRelease(image);
  scroller->release();
  return rows;
}

bool NearRows(const std::vector<Pixel> &a, const std::vector<Pixel> &b) {
  for (size_t x = 0; x < a.size() && x < b.size(); ++x)
    if (!Near(a[x], b[x], 2)) return false;
  return a.size() == b.size();
}

// A long knob is drawn from a short one's picture: its rounded ends as the
// short knob has them and every line between them as the short knob's
// straight middle, at any length and place.
TEST(GradientScroller, AKnobOfAnyLengthLooksAsOneDrawnWhole) {
  // The shortest knob (18 points, under twice its corner radius of 8 and
  // three lines more) is drawn whole.
  const auto whole = KnobRows(0.01, 0);
  ASSERT_EQ(whole.size(), 18u);
  ASSERT_LT(whole.front()[0].a, whole[9][0].a) << "rounded at the top";
  ASSERT_LT(whole.back()[0].a, whole[9][0].a) << "rounded at the bottom";
  for (const auto &[proportion, value] : std::vector<std::pair<CGFloat, CGFloat>>{{0.2, 0}, {0.3, 0.5}, {0.8, 1}}) {
    SCOPED_TRACE(proportion);
    const auto rows = KnobRows(proportion, value);
    ASSERT_EQ(rows.size(), size_t(std::round(200 * proportion)));
    for (size_t y = 0; y < 8; ++y) {
      EXPECT_TRUE(NearRows(rows[y], whole[y])) << "top line " << y << ": " << rows[y][0] << " / " << whole[y][0];
      EXPECT_TRUE(NearRows(rows[rows.size() - 1 - y], whole[whole.size() - 1 - y]))
          << "bottom line " << y << ": " << rows[rows.size() - 1 - y][0];
    }
    for (size_t y = 8; y + 8 < rows.size(); ++y)
      EXPECT_TRUE(NearRows(rows[y], whole[9])) << "middle line " << y << ": " << rows[y][0] << " / " << whole[9][0];
  }
}

}  // namespace gradientscrollertest
