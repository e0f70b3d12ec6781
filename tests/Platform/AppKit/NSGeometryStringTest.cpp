// Rectangles, sizes and points from their text forms, as theme bundles and
// archives write them.

#include <AppKit/NSGeometry.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>
#include "TestStrings.h"

namespace {


TEST(NSGeometryFromString, ReadsTheNumbersInOrderWhereverTheyStand) {
  struct {
    const char *text;
    NSRect expected;
  } cases[] = {
      {"{{1, 2}, {3, 4}}", NSMakeRect(1, 2, 3, 4)},
      {"{{0.25,-0.5},{1e1,.5}}", NSMakeRect(0.25, -0.5, 10, 0.5)},
      {"1 2 3 4 5", NSMakeRect(1, 2, 3, 4)},
      {"{{1, 2}}", NSMakeRect(1, 2, 0, 0)},  // missing numbers read as 0
      {"", NSZeroRect},
      {"white", NSZeroRect},
      {"{-, +, ., 7}", NSMakeRect(7, 0, 0, 0)},  // lone signs and points are no numbers
      {"{1e999, 2, 3, 4}", NSMakeRect(0, 2, 3, 4)},  // out of range reads as 0
      {"{+1.5, -2, 3x, 4}", NSMakeRect(1.5, -2, 3, 4)},
  };
  for (const auto &c : cases) {
    EXPECT_TRUE(NSEqualRects(NSRectFromString(S(c.text)), c.expected)) << c.text;
  }
  EXPECT_TRUE(NSEqualRects(NSRectFromString(nullptr), NSZeroRect));
}

TEST(NSGeometryFromString, SizesAndPointsTakeTheFirstTwoNumbers) {
  EXPECT_TRUE(NSEqualSizes(NSSizeFromString(S("{12, 34}")), NSMakeSize(12, 34)));
  EXPECT_TRUE(NSEqualSizes(NSSizeFromString(S("{12}")), NSMakeSize(12, 0)));
  EXPECT_TRUE(NSEqualPoints(NSPointFromString(S("{-1.5, 2, 9}")), NSMakePoint(-1.5, 2)));
  EXPECT_TRUE(NSEqualPoints(NSPointFromString(nullptr), NSZeroPoint));
}

}
