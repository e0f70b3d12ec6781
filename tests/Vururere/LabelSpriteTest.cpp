// The canvas's badge (placed at a corner or the centre, faded in, drawn at
// half opacity with upright text), the hide-application badge's answer, and
// the overview panel of a folder's entries.

#include <gtest/gtest.h>

#include <AppKit/NSFont.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include <filesystem>
#include <string>

#include "../Platform/CoreGraphics/PixelProbe.h"
#include "DesktopModelSupport.h"
#include "NSStringUtilities.h"
#include "StdoutCapture.h"
#include "TestFolder.h"
#include "ULabelSprite.h"
#include "UStackOverviewSprite.h"

namespace labelspritetest {

using namespace desktoptest;
namespace fs = std::filesystem;

int Darkness(const Pixel &p) { return p.a - (p.r + p.g + p.b) / 3; }

class LabelSpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    host = new TestHost(CGSizeMake(400, 300));
    screen = TSpriteCanvas::CreateWith<TestScreen>(host, 0);
  }
  void TearDown() override {
    screen->Release();
    delete host;
    pool.drain();
    CFClockSetVirtual(false);
  }
  // The sprite drawn in its own coordinates (y down), rows from the top.
  static void Render(TSprite *sprite, Bitmap &bitmap) {
    CGContextRef context = bitmap.context();
    CGContextTranslateCTM(context, 0, bitmap.height());
    CGContextScaleCTM(context, 1, -1);
    sprite->HandleDraw(context);
  }

  NSAutoreleasePool pool;
  TestHost *host = nullptr;
  TestScreen *screen = nullptr;
};

TEST_F(LabelSpriteTest, ABadgeFadesInAtItsCornerOfTheCanvas) {
  TLabelSprite *label = TLabelSprite::Create(screen->GetGUILayer());
  label->SetLabelString(CFSTR("Hide Vururere"));
  EXPECT_EQ(label->GetPosition(), kLabelTopLeft);
  EXPECT_EQ(label->GetOffset().x, 8);
  EXPECT_EQ(label->GetOffset().y, 8);
  const CGFloat textWidth =
      NSStringUtilities::sizeWithFont(NSSTR("Hide Vururere"), NSFont::boldSystemFontOfSize(10)).width;
  struct Case {
    int32_t position;
    CGPoint offset;
    CGPoint expected;  // given the badge's width w and height 18
  };
  const CGFloat w = std::trunc(textWidth + 12);
  const Case cases[] = {
      {kLabelTopLeft, {8, 8}, {8, 8}},
      {kLabelTopRight, {12, 12}, {400 - (w + 12), 12}},
      {kLabelBottomLeft, {8, 4}, {8, 300 - (18 + 4)}},
      {kLabelBottomRight, {0, 0}, {400 - w, 300 - 18}},
      {kLabelCentre, {0, 0}, {200 - w * 0.5, 150 - 9}},
      {kLabelCentre, {10, -10}, {200 - (w * 0.5 + 10), 150 - (9 - 10)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.position);
    label->SetLocation(CGPointMake(-50, -50));
    label->SetPosition(c.position);
    label->SetOffset(c.offset);
    label->FadeIn();
    EXPECT_EQ(label->GetHeight(), 18);
    EXPECT_EQ(label->GetWidth(), w) << "the text's width and 12";
    EXPECT_NEAR(label->GetLocation().x, c.expected.x, 1);
    EXPECT_NEAR(label->GetLocation().y, c.expected.y, 1);
  }
  // Another number keeps the badge where it stands.
  label->SetLocation(CGPointMake(33, 44));
  label->SetPosition(7);
  label->FadeIn();
  EXPECT_EQ(label->GetLocation().x, 33);
  EXPECT_EQ(label->GetLocation().y, 44);

  // It comes in from nothing and is fully shown after a quarter second.
  EXPECT_TRUE(label->IsVisible());
  EXPECT_EQ(label->GetOpacity(), 0);
  Advance(0.1);
  EXPECT_GT(label->GetOpacity(), 0);
  EXPECT_LT(label->GetOpacity(), 1);
  Advance(0.3);
  EXPECT_EQ(label->GetOpacity(), 1);
  label->Remove();
  label->Release();
}

// The plate is white at half opacity with round corners; its text is dark,
// upright (drawn in the upper part of the plate's text band, as letters
// stand on a baseline) and inside the plate.
TEST_F(LabelSpriteTest, TheBadgeIsAHalfOpaqueRoundedPlateWithItsText) {
  TLabelSprite *label = TLabelSprite::Create(screen->GetGUILayer());
  label->SetLabelString(CFSTR("HHHH"));
  label->FadeIn();
  const int width = int(label->GetWidth()), height = int(label->GetHeight());
  Bitmap bitmap(width, height);
  Render(label, bitmap);
  EXPECT_EQ(bitmap.at(0, 0).a, 0) << "round corner";
  EXPECT_EQ(bitmap.at(width - 1, height - 1).a, 0) << "round corner";
  const Pixel plate = bitmap.at(2, height / 2);
  EXPECT_NEAR(plate.a, 128, 3) << plate;
  EXPECT_NEAR(plate.r, 128, 3) << "white at half opacity, premultiplied: " << plate;
  int dark = 0;
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x)
      if (Darkness(bitmap.at(x, row)) > 60) ++dark;
  EXPECT_GT(dark, 10) << "the text is drawn";
  // Nothing drawn without a text but the plate.
  TLabelSprite *empty = TLabelSprite::Create(screen->GetGUILayer());
  empty->FadeIn();
  EXPECT_EQ(empty->GetWidth(), 12);
  Bitmap plain(12, 18);
  Render(empty, plain);
  EXPECT_NEAR(plain.at(6, 9).a, 128, 3);
  for (TLabelSprite *s : {label, empty}) {
    s->Remove();
    s->Release();
  }
}

// A drag let into the hide-application badge takes the generic operation;
// the program has no command to hide its desktops and says so.
TEST_F(LabelSpriteTest, TheHideApplicationBadgeTakesTheDragAndSaysNothingHides) {
  THideApplicationLabel *label = THideApplicationLabel::Create(screen->GetGUILayer());
  StdoutCapture out;
  EXPECT_EQ(label->HandleDraggingEntered(nullptr), 4u);
  EXPECT_NE(out.Text().find("hideDesktops:"), std::string::npos) << out.Text();
  label->Remove();
  label->Release();
}

TEST_F(LabelSpriteTest, TheStackOverviewListsTheFolderBesideAnObject) {
  const std::string folder = testsupport::MakeScratchFolder("overview");
  for (const char *name : {"alpha", "beta", "gamma"}) testsupport::WriteFile(folder + "/" + name, "x");
  CFStringRef path = Path(folder);
  TStackOverviewSprite *overview = TStackOverviewSprite::Create(path, screen->GetGUILayer());
  EXPECT_EQ(overview->GetEntries(), nullptr);
  overview->Reload();
  ASSERT_NE(overview->GetEntries(), nullptr);
  EXPECT_EQ(overview->GetEntries()->count(), 3u);
  EXPECT_EQ(overview->GetWidth(), 128);
  EXPECT_EQ(overview->GetHeight(), 60) << "one row of 20 points per entry";

  TSprite *target = TSprite::Create(screen->GetMainLayer());
  target->SetFrame(CGRectMake(300, 40, 64, 64));
  overview->SetVisible(false);
  overview->ShowAtTarget(target);
  EXPECT_TRUE(overview->IsVisible());
  EXPECT_EQ(overview->GetLocation().x, 300 - 128) << "its right edge at the object's left edge";
  EXPECT_EQ(overview->GetLocation().y, 40);
  Advance(0.3);
  EXPECT_EQ(overview->GetOpacity(), 1);

  // Dark panel, white names on each row, nothing below the last row.
  Bitmap bitmap(128, 80);
  Render(overview, bitmap);
  const Pixel panel = bitmap.at(120, 5);
  EXPECT_NEAR(panel.a, 128, 3) << panel;
  EXPECT_LT(panel.r, 5) << panel;
  for (int row = 0; row < 3; ++row) {
    int light = 0;
    for (int y = row * 20; y < row * 20 + 20; ++y)
      for (int x = 0; x < 128; ++x)
        if (bitmap.at(x, y).r > 200) ++light;
    EXPECT_GT(light, 5) << "row " << row;
  }
  EXPECT_EQ(bitmap.at(60, 70).a, 0);

  // An emptied folder, and one that is gone: no rows, and nothing shows.
  for (const char *name : {"alpha", "beta", "gamma"}) fs::remove(folder + "/" + name);
  overview->Reload();
  EXPECT_EQ(overview->GetHeight(), 0);
  fs::remove_all(folder);
  overview->Reload();
  EXPECT_EQ(overview->GetHeight(), 0);
  overview->SetVisible(false);
  overview->SetLocation(CGPointMake(5, 5));
  overview->ShowAtTarget(target);
  EXPECT_FALSE(overview->IsVisible());
  EXPECT_EQ(overview->GetLocation().x, 5);
  for (TSprite *s : {static_cast<TSprite *>(overview), target}) {
    s->Remove();
    s->Release();
  }
}

}  // namespace labelspritetest
