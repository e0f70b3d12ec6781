#include "SpriteTestSupport.h"

#include <set>

namespace {

using namespace spritetest;

TEST(SpriteGlobals, RandomNumbersStayInTheirHistoricalRanges) {
  std::set<int32_t> dice, symmetric;
  for (int i = 0; i < 3000; ++i) {
    dice.insert(SCGlobals::GetRandomNumber(1, 6));
    symmetric.insert(SCGlobals::GetRandomNumber(-5, 5));
  }
  EXPECT_EQ(*dice.begin(), 1);
  EXPECT_EQ(*dice.rbegin(), 6);
  // The high end grows by the low end's magnitude, so 5 never comes.
  EXPECT_EQ(*symmetric.begin(), -5);
  EXPECT_EQ(*symmetric.rbegin(), 4);
  // The width and height are upper bounds, not origin + size.
  for (int i = 0; i < 2000; ++i) {
    const CGPoint p = SCGlobals::GetRandomPointInRect(CGRectMake(10, 10, 100, 50));
    ASSERT_TRUE(p.x >= 10 && p.x <= 100 && p.y >= 10 && p.y <= 50) << p.x << "," << p.y;
  }
}

TEST(SpriteGlobals, GridRoutinesAndTicks) {
  const CGRect r = SCGlobals::GridRectMake(2, 3, 32, 4);
  EXPECT_TRUE(CGRectEqualToRect(r, CGRectMake(68, 100, 32, 32)));
  const CGSize s = SCGlobals::SizeDivideGrid(100, 70, 32, 0);
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(s.height, 2);
  const CGPoint p = SCGlobals::GridPointMake(1, 2, 10, 5);
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 25);
  EXPECT_EQ(SCGlobals::MicrosecondsToTicks(0.0123), 12000u);
}

TEST(SpriteGlobals, BezierTableOfOnePointRepeatsIt) {
  BezierCurveArrayPtr table = nullptr;
  const CGPoint q = CGPointMake(7, -3);
  ASSERT_EQ(SCGlobals::CopyBezierTable(q, q, q, q, table), 999);
  for (int i = 0; i < 999; ++i) {
    ASSERT_NEAR(table[i].x, 7, 1e-9);
    ASSERT_NEAR(table[i].y, -3, 1e-9);
  }
  std::free(table);
  // A straight line stops one step short of its end.
  SCGlobals::CopyBezierTable(CGPointMake(0, 0), CGPointMake(0, 0), CGPointMake(999, 0), CGPointMake(999, 0), table);
  EXPECT_LT(table[998].x, 999);
  EXPECT_GT(table[998].x, 998);
  std::free(table);
}

TEST(SpriteGlobals, CanvasDrawImageStandsUprightInAFlippedContextInATruncatedRect) {
  // A 1 x 2 image: red on top, blue below.
  Bitmap source(CGSizeMake(1, 2));
  CGContextSetRGBFillColor(source.context, 1, 0, 0, 1);
  CGContextFillRect(source.context, CGRectMake(0, 0, 1, 1));
  CGContextSetRGBFillColor(source.context, 0, 0, 1, 1);
  CGContextFillRect(source.context, CGRectMake(0, 1, 1, 1));
  CGImageRef image = CGBitmapContextCreateImage(source.context);

  Bitmap target(CGSizeMake(40, 30));
  SCGlobals::CanvasDrawImage(target.context, CGRectMake(0.5, 10.7, 20.9, 10.2), image);
  // Drawn into (0, 10, 20, 10): top half red, bottom half blue, nothing outside.
  EXPECT_EQ(target.RGBA(5, 11), 0xFF0000FFu);
  EXPECT_EQ(target.RGBA(5, 18), 0x0000FFFFu);
  EXPECT_EQ(target.RGBA(5, 9), 0u);
  EXPECT_EQ(target.RGBA(20, 15), 0u);
  EXPECT_EQ(target.RGBA(5, 20), 0u);
  CGImageRelease(image);
}

TEST(SpriteGlobals, DragTokensNameLiveSpritesOnlyNeverAddresses) {
  NSAutoreleasePool pool;
  TSprite *sprite = TSprite::Create();
  CFDataRef data = SCGlobals::CreateSpriteDragData(sprite);
  // The data is no pointer: it never holds the sprite's address bytes.
  const void *address = sprite;
  const std::string bytes(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), CFDataGetLength(data));
  EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char *>(&address), sizeof address)), std::string::npos);
  EXPECT_EQ(SCGlobals::SpriteFromDragData(data), sprite);
  sprite->Release();
  EXPECT_EQ(SCGlobals::SpriteFromDragData(data), nullptr);
  CFRelease(data);

  // Foreign or malformed data resolves to nothing.
  const UInt8 junk[16] = {'s', 'D', 'r', 'g', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  CFDataRef foreign = CFDataCreate(nullptr, junk, sizeof junk);
  EXPECT_EQ(SCGlobals::SpriteFromDragData(foreign), nullptr);
  CFRelease(foreign);
  EXPECT_EQ(SCGlobals::SpriteFromDragData(nullptr), nullptr);
}

// A dock item is dragged many times in a session: it keeps one token, so the
// registry does not grow with the drags.
TEST(SpriteGlobals, ASpriteDraggedAgainKeepsItsToken) {
  NSAutoreleasePool pool;
  TSprite *first = TSprite::Create();
  TSprite *second = TSprite::Create();
  CFDataRef token = SCGlobals::CreateSpriteDragData(first);
  for (int drag = 0; drag < 3; ++drag) {
    CFDataRef again = SCGlobals::CreateSpriteDragData(first);
    EXPECT_TRUE(CFEqual(again, token));
    CFRelease(again);
  }
  CFDataRef other = SCGlobals::CreateSpriteDragData(second);
  EXPECT_FALSE(CFEqual(other, token));
  EXPECT_EQ(SCGlobals::SpriteFromDragData(token), first);
  EXPECT_EQ(SCGlobals::SpriteFromDragData(other), second);
  first->Release();
  EXPECT_EQ(SCGlobals::SpriteFromDragData(token), nullptr);
  CFDataRef otherAgain = SCGlobals::CreateSpriteDragData(second);
  EXPECT_TRUE(CFEqual(otherAgain, other));
  CFRelease(otherAgain);
  CFRelease(other);
  CFRelease(token);
  second->Release();
}

}  // namespace
