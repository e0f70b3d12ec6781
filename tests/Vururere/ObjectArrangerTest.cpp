// The list arranger over three objects 100 by 40 under a container: where
// it stacks them, which insertion index a point gives, where the insertion
// bar of each index stands in the container, and its preferred size.

#include <gtest/gtest.h>

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>

#include <vector>

#include "Application.h"
#include "DesktopModelSupport.h"
#include "UObjectArranger.h"

namespace objectarrangertest {

using namespace desktoptest;

// Each test gets a fresh arranger with its margin of 8, so one that changes the margin or icon
// size does not affect the next.
class ObjectArrangers : public ::testing::Test {
 protected:
  void SetUp() override {
    application = StartPlainProgram();
    CFClockSetVirtual(true);
    host = new TestHost(CGSizeMake(800, 600));
    screen = TSpriteCanvas::CreateWith<TestScreen>(host, 0);
    desktop = TestDesktop::Create();
    screen->SetDesktop(desktop);
    // The container stands away from the origin, so a bar given in canvas coordinates would differ
    // from one in the container's by (10, 20) and fail.
    owner = Add(CGRectMake(10, 20, 300, 400));
    arranger = TListObjectArranger::Create(owner);
    objects = TObjectArray::Create();
    // The objects start together at (400, 400), far from where they are expected, so their places
    // can only come from the arranger.
    for (int i = 0; i < 3; ++i) objects->AppendValue(Add(CGRectMake(400, 400, 100, 40)));
  }
  // The arranger and the array go before the objects they refer to, and the objects leave their
  // layer before the screen is released. The host is deleted after the screen that was created on
  // it.
  void TearDown() override {
    arranger->Release();
    objects->Release();
    for (TDesktopObject *object : made) {
      object->Remove();
      object->Release();
    }
    screen->Release();
    desktop->Release();
    delete host;
    CFClockSetVirtual(false);
    StopPlainProgram(application);
  }
  // The object's creation reference is kept in the made list, which TearDown uses to remove and
  // release it. Callers must not release it themselves.
  TDesktopObject *Add(CGRect frame) {
    TDesktopObject *object = TDesktopObject::Allocate();
    object->RequestInitialization();
    object->SetLayer(screen->GetMainLayer());
    object->SetFrame(frame);
    made.push_back(object);
    return object;
  }
  // The three objects stacked from (20, 30): at y 30, 78 and 126.
  void Arranged() {
    arranger->SetObjects(objects);
    arranger->Arrange(CGPointMake(20, 30), false);
  }

  TApplication *application = nullptr;
  TestHost *host = nullptr;
  TestScreen *screen = nullptr;
  TestDesktop *desktop = nullptr;
  TDesktopObject *owner = nullptr;
  TListObjectArranger *arranger = nullptr;
  TObjectArray *objects = nullptr;
  std::vector<TDesktopObject *> made;
};

TEST_F(ObjectArrangers, TheListStacksItsObjectsAMarginApartInTheirOrder) {
  EXPECT_EQ(arranger->GetMargin(), 8);
  EXPECT_EQ(arranger->GetLabelPosition(), 2);
  EXPECT_TRUE(CGSizeEqualToSize(arranger->GetIconSize(), CGSizeMake(16, 16)));
  Arranged();
  arranger->Sort(1);  // arrangers keep the order they are given
  for (CFIndex i = 0; i < 3; ++i) {
    const CGPoint at = dynamic_cast<TDesktopObject *>(objects->GetObjectValue(i))->GetLocation();
    EXPECT_EQ(at.x, 20) << i;
    // One step is the height of 40 and the margin of 8.
    EXPECT_EQ(at.y, 30 + 48 * i) << i;
  }
}

TEST_F(ObjectArrangers, APointGivesTheInsertionIndexOfTheZoneItLiesIn) {
  TObjectArray *none = TObjectArray::Create();
  arranger->SetObjects(none);
  none->Release();
  EXPECT_EQ(arranger->TrackDrag(CGPointMake(60, 35)), -100) << "no objects";
  Arranged();
  // The objects cover x 20 to 120, and the margin of 8 widens the zones to 12 to 128: x 15 still
  // counts, x 130 does not. The lower half of one object and the upper zone of the next both give
  // the index between them, so y 60 and y 76 both give 1. Index 3 means after the last; -100 means
  // outside the list.
  struct Case {
    const char *where;
    CGPoint point;
    CFIndex index;
  } cases[] = {
      {"upper half of the first", {60, 35}, 0},
      {"lower half of the first", {60, 60}, 1},
      {"between the first two, in the second's upper zone", {60, 76}, 1},
      {"lower half of the last", {60, 160}, 3},
      {"in the margin left of the list", {15, 35}, 0},
      {"past the margin right of the list", {130, 35}, -100},
      {"above the list", {60, 20}, -100},
      {"below the list", {60, 175}, -100},
  };
  for (const Case &c : cases) EXPECT_EQ(arranger->TrackDrag(c.point), c.index) << c.where;
}

TEST_F(ObjectArrangers, AnIndexGivesABarAlongItsZoneInTheContainersCoordinates) {
  // Without objects the answer is the zero rectangle, not the null one that the base arranger
  // gives below.
  EXPECT_TRUE(CGRectEqualToRect(arranger->GetTrackingIndicatorFrameForIndex(0), CGRectZero)) << "no objects";
  Arranged();
  // Bars 4 high, inset 4 from the zones 116 wide that start at x 12; the
  // container stands at (10, 20).
  struct Case {
    // Index 1 worked through: the second object stands at y 78 and its bar at 73 on the canvas,
    // less the container's 20 gives 53. Across, 12 + 4 - 10 gives x 6, and 116 - 2 * 4 gives the
    // width 108. Indexes below -1 or above the object count give an empty rectangle.
    CFIndex index;
    CGRect bar;
  } cases[] = {
      {0, {{6, 5}, {108, 4}}},     // top of the first object's upper zone
      {1, {{6, 53}, {108, 4}}},    // top of the second's
      {2, {{6, 101}, {108, 4}}},   // top of the third's
      {3, {{6, 147}, {108, 4}}},   // the end: bottom of the last one's lower zone
      {-1, {{6, 51}, {108, 4}}},   // bottom of the first one's lower zone
      {-2, {{0, 0}, {0, 0}}},
      {4, {{0, 0}, {0, 0}}},
  };
  for (const Case &c : cases) {
    const CGRect bar = arranger->GetTrackingIndicatorFrameForIndex(c.index);
    EXPECT_TRUE(CGRectEqualToRect(bar, c.bar))
        << c.index << ": " << bar.origin.x << "," << bar.origin.y << " " << bar.size.width << "x" << bar.size.height;
  }
}

TEST_F(ObjectArrangers, ThePreferredSizeFollowsTheIconAndMarginOnly) {
  // The widths are 200 and the icon's whole points: 232 for 32, 216 for 16.7. The heights are the
  // icon's height and the margin twice: 32 + 16 = 48, 20 + 8 = 28. The first two rows differ only
  // in their object count and must agree.
  struct Case {
    CGSize icon;
    int32_t margin;
    CFIndex objects;
    CGSize size;
  } cases[] = {
      {{32, 32}, 8, 0, {232, 48}},
      {{32, 32}, 8, 3, {232, 48}},
      {{16.7, 20}, 4, 3, {216, 28}},
  };
  for (const Case &c : cases) {
    TObjectArray *some = TObjectArray::Create();
    for (CFIndex i = 0; i < c.objects; ++i) some->AppendValue(objects->GetValue(i));
    arranger->SetObjects(some);
    some->Release();
    arranger->SetIconSize(c.icon);
    arranger->SetMargin(c.margin);
    EXPECT_TRUE(CGSizeEqualToSize(arranger->GetPreferredSizeForObjects(), c.size))
        << arranger->GetPreferredSizeForObjects().width << "x" << arranger->GetPreferredSizeForObjects().height;
  }
  // The base arranger tracks no drag: its answers are -1 and the null rectangle, which callers
  // must tell apart from the list's -100 and zero rectangle.
  TObjectArranger *base = TObjectArranger::CreateFor(owner);
  EXPECT_EQ(base->TrackDrag(CGPointMake(60, 35)), -1);
  EXPECT_TRUE(CGRectIsNull(base->GetTrackingIndicatorFrameForIndex(0)));
  base->Release();
}

}  // namespace objectarrangertest
