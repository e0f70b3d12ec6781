/*
 * Checks where an image-and-text object puts its icon cell and title, which parts take the
 * pointer, and how many title lines it allows. The tests set the label position and icon size on
 * the desktop and read the frames back with no layout call between. Most frames are local to the
 * object; the navigation frame and the hit tests are offset by its place at (100, 100).
 */
#include <gtest/gtest.h>

#include "DesktopModelSupport.h"
#include "UImageAndTextObject.h"

namespace {

using namespace desktoptest;

class IconObject : public TImageAndTextObject {
  TOBJECT_CLASS(IconObject, TImageAndTextObject)
 public:
  // Lets a test switch containment on through a plain field, without building a container.
  bool IsContained() override { return contained; }
  bool contained = false;
};
TOBJECT_IMPLEMENT(IconObject)

class ImageAndTextObjectTest : public ObjectCanvasTest {
 protected:
  void SetUp() override {
    ObjectCanvasTest::SetUp();
    object = Make<IconObject>();
  }
  IconObject *object = nullptr;
};

// The layout of a 112-point object by label position and icon size.
TEST_F(ImageAndTextObjectTest, IconAndTitleGeometry) {
  // The cell is the icon plus 8 points on each side: 64 gives 80, centred at (112 - 80) / 2 = 16.
  // An odd remainder rounds down: 17 gives 33, and 39.5 becomes 39. Label position 0 leaves the
  // title where it was. Sizes 16 and 17 are the two sides of the preview limit.
  struct Case {
    int32_t labelPosition;
    CGFloat icon;
    CGRect iconFrame, actualIconFrame, title;
    int32_t maximumTitleWidth;
    bool previews;
  } cases[] = {
      {1, 64, {{16, 0}, {80, 80}}, {{24, 8}, {64, 64}}, {{31, 82}, {50, 14}}, 104, true},
      {2, 64, {{0, 16}, {80, 80}}, {{8, 24}, {64, 64}}, {{84, 49}, {50, 14}}, 20, true},
      {0, 64, {{0, 0}, {80, 80}}, {{8, 8}, {64, 64}}, {{0, 0}, {50, 14}}, 104, true},
      {1, 16, {{40, 0}, {32, 32}}, {{48, 8}, {16, 16}}, {{31, 34}, {50, 14}}, 104, false},
      {1, 17, {{39, 0}, {33, 33}}, {{47, 8}, {17, 17}}, {{31, 35}, {50, 14}}, 104, true},
  };
  EXPECT_TRUE(CGSizeEqualToSize(object->GetSize(), CGSizeMake(112, 112)));
  for (const Case &c : cases) {
    desktop->labelPosition = c.labelPosition;
    desktop->iconSize = CGSizeMake(c.icon, c.icon);
    const std::string name = "label " + std::to_string(c.labelPosition) + ", icon " + std::to_string(int(c.icon));
    EXPECT_TRUE(CGRectEqualToRect(object->GetIconFrame(), c.iconFrame)) << name;
    EXPECT_TRUE(CGRectEqualToRect(object->GetActualIconFrame(), c.actualIconFrame)) << name;
    EXPECT_TRUE(CGRectEqualToRect(object->GetDragTargetFrame(), c.actualIconFrame)) << name;
    EXPECT_TRUE(CGRectEqualToRect(object->GetNavigationFrame(), CGRectOffset(c.iconFrame, 100, 100))) << name;
    // HandleAdjustTitleFrame moves the rect in place, so each case needs a fresh one.
    CGRect title = CGRectMake(0, 0, 50, 14);
    object->HandleAdjustTitleFrame(title);
    EXPECT_TRUE(CGRectEqualToRect(title, c.title)) << name;
    EXPECT_EQ(object->GetMaximumTitleWidth(), c.maximumTitleWidth) << name;
    EXPECT_EQ(object->IsIconSizeValidForPreview(), c.previews) << name;
  }
}

// Only the icon cell (and the title, once drawn) takes the pointer and the
// rubber band; the rest of the frame is empty space.
TEST_F(ImageAndTextObjectTest, OnlyTheIconCellIsHit) {
  // The cell here spans x 116 to 196 and y 100 to 180. So (195, 175) is just inside, while (200,
  // 120) misses it though it lies within the 112-point frame.
  struct Case {
    CGRect rect;  // a point when empty
    bool hit;
  } cases[] = {
      {{{120, 120}, {0, 0}}, true},    {{{195, 175}, {0, 0}}, true},  {{{105, 205}, {0, 0}}, false},
      {{{200, 120}, {0, 0}}, false},   {{{100, 195}, {10, 10}}, false}, {{{50, 50}, {200, 80}}, true},
      {{{190, 170}, {30, 30}}, true},
  };
  for (const Case &c : cases) {
    if (CGRectIsEmpty(c.rect))
      EXPECT_EQ(object->HitTest(c.rect.origin), c.hit) << CGUtilities::CGStr(c.rect).str();
    else
      EXPECT_EQ(object->SelectionTest(c.rect), c.hit) << CGUtilities::CGStr(c.rect).str();
  }
}

TEST_F(ImageAndTextObjectTest, WithoutADesktopTheIconIsTheBareMargin) {
  // Made outside the fixture's Make, so the test releases it itself.
  IconObject *loose = IconObject::Create();
  EXPECT_TRUE(CGSizeEqualToSize(loose->GetIconSize(), CGSizeZero));
  EXPECT_TRUE(CGRectEqualToRect(loose->GetIconFrame(), CGRectMake(0, 0, 16, 16)));
  EXPECT_FALSE(loose->IsIconSizeValidForPreview());
  loose->AdjustFrame();
  EXPECT_TRUE(CGSizeEqualToSize(loose->GetSize(), CGSizeZero));
  loose->Release();
}

TEST_F(ImageAndTextObjectTest, AContainedObjectShowsOneTitleLine) {
  EXPECT_EQ(object->GetMaximumTitleLines(), 3);
  object->contained = true;
  EXPECT_EQ(object->GetMaximumTitleLines(), 1);
}

}  // namespace
