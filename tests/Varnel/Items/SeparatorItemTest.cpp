// The separator item: its slot across each edge, no magnification, and its
// line drawn by the dock's theme, in the dock and as its drag image.

#include <gtest/gtest.h>

#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/NSAutoreleasePool.h>

#include <cstring>
#include <string>

#include "DockTestSupport.h"
#include "Items/USeparatorItem.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"
#include "VarnelTestSupport.h"

namespace {

// Checks a separator item against a dock whose edge each test sets by writing its orientation. The
// fixture loads the bundle's themes, then appends one item to a new dock; the tests ask that item
// for its size, drawing and drag image, comparing the drawing with what the theme paints directly.
class SeparatorItems : public ::testing::Test {
 protected:
  void SetUp() override {
    UTheme::LoadThemeTable({std::string(VARNEL_BUNDLE_PATH) + "/Contents/Resources/Themes"});
    dock = docktest::EdgeDock::Create();
    item = TSeparatorItem::Create();
    dock->AppendView(item);
  }
  void TearDown() override {
    item->Release();
    dock->Release();
  }
  NSAutoreleasePool pool;
  docktest::EdgeDock *dock = nullptr;
  TSeparatorItem *item = nullptr;
};

TEST_F(SeparatorItems, ItStandsAcrossTheDockAndNeverMagnifies) {
  const struct {
    int32_t orientation;
    // Edges 0 and 1 give 48 by 12 and edges 2 and 3 swap the two; 7 is none of these edges and
    // gives an empty size.
    double width, height;
  } cases[] = {{0, 48, 12}, {1, 48, 12}, {2, 12, 48}, {3, 12, 48}, {7, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.orientation);
    // The same item is asked again after each change, so its size must follow the dock's current
    // orientation.
    dock->orientation = c.orientation;
    EXPECT_EQ(item->GetSize().width, c.width);
    EXPECT_EQ(item->GetSize().height, c.height);
  }
  EXPECT_FALSE(item->AllowMagnification());
  TSeparatorItem *loose = TSeparatorItem::Create();
  EXPECT_EQ(loose->GetSize().width, 0) << "without a dock there is no edge to stand across";
  EXPECT_EQ(loose->GetDragImage(), nullptr);
  loose->Release();
}

// What the item draws is exactly the theme's separator for the dock's edge
// in the item's frame.
TEST_F(SeparatorItems, TheLineIsTheThemesSeparator) {
  TTheme *theme = TTheme::FindTheme(ShortString("Default"));
  ASSERT_NE(theme, nullptr);
  for (int32_t orientation : {0, 3}) {
    SCOPED_TRACE(orientation);
    dock->orientation = orientation;
    const CGSize size = item->GetSize();
    // The offset leaves bare canvas on all sides: edge 0 fills x 10 to 58 and y 20 to 32, edge 3 x
    // 10 to 22 and y 20 to 68.
    item->SetFrame(CGRectMake(10, 20, size.width, size.height));
    varneltest::CanvasBitmap drawn(80, 80), expected(80, 80);
    item->HandleDraw(drawn.context());
    theme->DrawSeparator(expected.context(), CGRectMake(10, 20, size.width, size.height), orientation);
    // Two blank bitmaps would compare equal below, so some paint is required first.
    EXPECT_GT(drawn.paintedCount(), 10) << "a line";
    EXPECT_EQ(std::memcmp(drawn.bytes(), expected.bytes(), 80 * 80 * 4), 0);
    // Nothing outside the frame.
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x)
        if (drawn.at(x, y).a > 0) {
          EXPECT_TRUE(x >= 10 && x < 10 + size.width && y >= 20 && y < 20 + size.height) << x << "," << y;
        }

    CGImageRef image = item->GetDragImage();
    ASSERT_NE(image, nullptr);
    // Only the proportions are compared, 4 for edge 0 and 0.25 for edge 3, so the image may have
    // any scale; without the cast, integer division would make the latter 0.
    EXPECT_EQ(double(CGImageGetWidth(image)) / CGImageGetHeight(image), size.width / size.height);
    CGImageRelease(image);
  }
}

}  // namespace
