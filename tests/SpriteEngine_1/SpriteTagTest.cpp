// Contextual and text tags: placement beside the target with room for the
// arrow, truncation, the shared tag's fades and the ways it hides.

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSString.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "SCTag.h"
#include "SpriteTestSupport.h"
#include "TestFolder.h"

using namespace spritetest;

namespace {

// Builds on the 200 by 100 canvas and virtual clock of CanvasFixture, so a fade moves only when a
// test calls Step. The shared tag is static and would outlive a test, which is why TearDown hides
// it.
class SpriteTag : public CanvasFixture {
 protected:
  void SetUp() override {
    CanvasFixture::SetUp();
    // A bundle whose resources hold the project's artwork.
    const std::string bundle = testsupport::MakeScratchFolder("tag-bundle") + "/Tags.app";
    const std::string arrows = "/Resources/Images/ContextualTagArrows";
    std::filesystem::create_directories(bundle + "/Contents" + arrows);
    // Without options the copy takes the folder's files but not its subfolders, and it makes just
    // the last directory itself, so the parents have to exist first.
    std::filesystem::copy(testsupport::SourceDir() + arrows, bundle + "/Contents" + arrows);
    testsupport::WriteFile(bundle + "/Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>test.tags</string></dict></plist>\n");
    // Set before LoadArrowImages, which finds the artwork through the main bundle.
    CFBundleSetMainBundlePath(bundle.c_str());
    TContextualArrowTag::LoadArrowImages();

    layer = AddLayer();
    // Covers x 60 to 100 and y 50 to 70, with its centre at (80, 60); the expected placements
    // below are worked out from these numbers.
    target = AddSprite(layer, CGRectMake(60, 50, 40, 20));
    canvas->MakeKey();
    canvas->CursorState().location = CGPointMake(70, 55);  // the mouse over the target
  }
  void TearDown() override {
    // The tag goes at once, and the drain drops what is still autoreleased, while the layer and
    // target it refers to exist; CanvasFixture::TearDown then releases those.
    TContextualTag::Hide(false);
    TObjectUnit::DrainAutoreleaseTable();
    CFBundleSetMainBundlePath(nullptr);
    CanvasFixture::TearDown();
  }
  static void Step(int count = 1) {
    for (int i = 0; i < count; ++i) {
      // The extra microsecond takes the clock past the frame's due time, where rounding could
      // leave it just short. Twelve steps, about 0.2 s, cover a whole fade.
      CFClockAdvance(1.0 / 60 + 1e-6);
      Pass();
    }
  }
  // A text tag of the target, not shared.
  TTextTag *MakeTextTag(const char *text, int32_t edge) {
    // The caller owns the tag: it takes it off the layer with Remove, then gives up its reference
    // with Release.
    TTextTag *tag = TContextualTag::CreateFor<TTextTag>(target, target->GetBounds(), layer);
    tag->SetText(CFSTR(text));
    tag->SetEdge(edge);
    return tag;
  }

  TSpriteLayer *layer = nullptr;
  ColourSprite *target = nullptr;
};

}  // namespace

TEST_F(SpriteTag, TheArrowArtworkIsInTheBundle) {
  TTextTag *tag = MakeTextTag("x", TContextualTag::kEdgeAbove);
  const CGSize down = CGUtilities::CGImageGetSize(tag->GetArrowImage());
  EXPECT_EQ(down.width, 16);
  EXPECT_EQ(down.height, 8);
  tag->SetEdge(TContextualTag::kEdgeLeft);
  EXPECT_EQ(CGUtilities::CGImageGetSize(tag->GetArrowImage()).width, 8);
  tag->Remove();
  tag->Release();
}

TEST_F(SpriteTag, ATextTagStandsBesideItsTargetWithRoomForTheArrow) {
  TTextTag *tag = MakeTextTag("Documents", TContextualTag::kEdgeAbove);
  const CGFloat w = tag->GetTextWidth(), h = tag->GetTextHeight();
  ASSERT_GT(w, 10);
  ASSERT_GT(h, 10);

  struct Case {
    int32_t edge;
    CGSize size;      // content size
    CGRect background;
    CGPoint origin;   // of the aligned tag
  };
  // The text gets 22 points of extra width and 6 of height, and positions drop their fraction.
  // With w = 30.5 and h = 14 the content above the target is 52.5 by 28, W is 52, the origin is
  // trunc(80 - 26.25) = 53 and trunc(50 - 28) = 22, and the background is 28 - 8 = 20 high. On the
  // left the height stays 20 and the origin is trunc(60 - 52.5) = 7 and 60 - 10 = 50.
  const CGFloat W = std::trunc(w + 22), H = h + 6;
  const Case cases[] = {
      // Above: the arrow (8 high) below the background, centred on the target.
      {TContextualTag::kEdgeAbove, CGSizeMake(w + 22, H + 8), CGRectMake(0, 0, W, std::trunc(H + 8) - 8),
       CGPointMake(std::trunc(80 - (w + 22) / 2), std::trunc(50 - (H + 8)))},
      {TContextualTag::kEdgeBelow, CGSizeMake(w + 22, H + 8), CGRectMake(0, 8, W, std::trunc(H + 8) - 8),
       CGPointMake(std::trunc(80 - (w + 22) / 2), 70)},
      // Beside the target a text tag has no arrow room.
      {TContextualTag::kEdgeLeft, CGSizeMake(w + 22, H), CGRectMake(0, 0, W, std::trunc(H)),
       CGPointMake(std::trunc(60 - (w + 22)), std::trunc(60 - H / 2))},
      {TContextualTag::kEdgeRight, CGSizeMake(w + 22, H), CGRectMake(0, 0, W, std::trunc(H)),
       CGPointMake(100, std::trunc(60 - H / 2))},
  };
  // One tag goes through the edges in turn, so each SetEdge has to replace the size left by the
  // one before. The content size keeps its fraction, while the aligned location is whole.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.edge);
    tag->SetEdge(c.edge);
    EXPECT_DOUBLE_EQ(tag->GetContentSize().width, c.size.width);
    EXPECT_DOUBLE_EQ(tag->GetContentSize().height, c.size.height);
    tag->AlignWithTarget();
    EXPECT_EQ(tag->GetLocation().x, c.origin.x);
    EXPECT_EQ(tag->GetLocation().y, c.origin.y);
    EXPECT_TRUE(CGRectEqualToRect(tag->GetBackgroundFrame(), c.background));
  }

  // A value that is none of the four edges gives an empty frame instead of keeping the placement
  // on the right.
  tag->SetEdge(5);
  tag->AlignWithTarget();
  EXPECT_TRUE(CGRectEqualToRect(tag->GetFrame(), CGRectZero));
  tag->Remove();
  tag->Release();
}

TEST_F(SpriteTag, ATagNearTheCanvasEdgeIsMovedBackInsideAndAnOrphanIsNotPlaced) {
  // The target's centre is now at x 20, so a centred tag wider than 40 points would start left of
  // the canvas; it is held at 0.
  target->SetLocation(0, 50);
  TTextTag *tag = MakeTextTag("A rather long name for a small target", TContextualTag::kEdgeAbove);
  tag->AlignWithTarget();
  EXPECT_EQ(tag->GetLocation().x, 0);

  TTextTag *orphan = TContextualTag::CreateFor<TTextTag>(nullptr, kEmptyRect, layer);
  StdoutCapture out;
  orphan->AlignWithTarget();
  EXPECT_EQ(out.Text(), "Warning: Can't align because the tag has no target.\n");
  orphan->Remove();
  orphan->Release();
  tag->Remove();
  tag->Release();
}

TEST_F(SpriteTag, LongTextIsCutWithAnEllipsis) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "Quarterly report ";
  TTextTag *tag = TContextualTag::CreateFor<TTextTag>(target, kEmptyRect, layer);
  CFStringRef string = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  tag->SetText(string);
  CFRelease(string);
  const std::string cut = tag->GetTruncatedText()->UTF8String();
  EXPECT_LT(cut.size(), text.size());
  // Three full stops, not the single ellipsis character, which also takes three bytes in UTF-8.
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  // The cut text fits the 300 points, less than a character short of them.
  const CGFloat width = tag->GetTextWidth();
  EXPECT_LE(width, 300);
  EXPECT_GT(width, 285);
  // The limit applies to the text alone; the padding comes on top, so a cut tag can be up to 322
  // points wide.
  EXPECT_EQ(tag->GetContentSize().width, width + 22);
  tag->Remove();
  tag->Release();
}

TEST_F(SpriteTag, TheFirstTagFadesInAndAReplacementShowsAtOnce) {
  TTextTag *first = TContextualTag::Show<TTextTag>(target);
  first->SetText(CFSTR("Trash"));
  first->AlignWithTarget();
  EXPECT_EQ(TContextualTag::SharedTag(), first);
  EXPECT_EQ(first->GetLayer(), layer);
  // A fade-in starts at 0.1 and ends at 0.5, the opacity of a fully shown tag, not at 1.
  EXPECT_NEAR(first->GetOpacity(), 0.1, 1e-9);
  EXPECT_TRUE(first->IsShowing());
  Step(12);
  EXPECT_NEAR(first->GetOpacity(), 0.5, 1e-9);
  EXPECT_FALSE(first->IsShowing());
  EXPECT_FALSE(first->IsAnimating());

  TWeak<TTextTag> weakFirst = first;
  TTextTag *second = TContextualTag::Show<TTextTag>(target);
  // The weak pointer clears once the last reference is gone, and autoreleased ones last until this
  // drain.
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(weakFirst.Get(), nullptr) << "replaced without a fade-out";
  EXPECT_EQ(TContextualTag::SharedTag(), second);
  EXPECT_EQ(second->GetOpacity(), 0.5);
  EXPECT_FALSE(second->IsShowing());
  EXPECT_TRUE(TContextualTag::IsTagOfClass(TTextTag::StaticClass()));
  EXPECT_TRUE(TContextualTag::IsTarget(second));
}

TEST_F(SpriteTag, HidingFadesOutAndRemovesTheTag) {
  TTextTag *tag = TContextualTag::Show<TTextTag>(target);
  Step(12);
  TWeak<TTextTag> weak = tag;
  TObjectUnit::DrainAutoreleaseTable();

  TContextualTag::Hide(true, TTextTag::StaticClass());
  EXPECT_TRUE(tag->IsHiding());
  Step(6);
  // Half of the twelve steps take away half of the 0.5.
  EXPECT_NEAR(tag->GetOpacity(), 0.25, 1e-9);
  Step(6);
  // Off its layer but still alive: after the next drain the raw pointer dangles, and just the weak
  // one may be asked.
  EXPECT_EQ(tag->GetLayer(), nullptr);
  TObjectUnit::DrainAutoreleaseTable();  // the fade animator, autoreleased
  EXPECT_EQ(weak.Get(), nullptr);
  EXPECT_EQ(TContextualTag::SharedTag(), nullptr);
}

TEST_F(SpriteTag, HidingRespectsTheClassAndAHideDuringTheFadeOutRemovesAtOnce) {
  TContextualArrowTag *tag = TContextualTag::Show<TContextualArrowTag>(target);
  Step(12);
  TWeak<TContextualArrowTag> weak = tag;
  TObjectUnit::DrainAutoreleaseTable();
  TContextualTag::Hide(true, TTextTag::StaticClass());
  EXPECT_FALSE(tag->IsHiding());
  EXPECT_EQ(TContextualTag::SharedTag(), tag);

  TContextualTag::Hide(true);
  EXPECT_TRUE(tag->IsHiding());
  // Two of twelve steps leave the fade-out unfinished, so the removal below comes from the second
  // Hide and not from the animation.
  Step(2);
  TContextualTag::Hide(true);
  EXPECT_EQ(tag->GetLayer(), nullptr);
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(weak.Get(), nullptr);
  EXPECT_EQ(TContextualTag::SharedTag(), nullptr);
}

TEST_F(SpriteTag, TheTagHidesWhenTheMouseLeavesOrTheApplicationDeactivates) {
  TTextTag *tag = TContextualTag::Show<TTextTag>(target);
  Step(12);
  TObjectUnit::DrainAutoreleaseTable();
  TResponder::PostNotification(ShortString("application.deactivated"));
  EXPECT_FALSE(tag->IsHiding()) << "not asked to";
  tag->SetHideWhenAppDeactivates(true);
  TResponder::PostNotification(ShortString("application.deactivated"));
  EXPECT_TRUE(tag->IsHiding());
  Step(12);
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(TContextualTag::SharedTag(), nullptr);

  TTextTag *other = TContextualTag::Show<TTextTag>(target, target->GetBounds(), false, layer);
  TWeak<TTextTag> weak = other;
  TObjectUnit::DrainAutoreleaseTable();
  Step(6);
  EXPECT_TRUE(other->IsTracking());
  canvas->CursorState().location = CGPointMake(500, 55);  // outside the canvas's view
  // Three frames are a quarter of a fade-out, so a tag gone by now went without one.
  Step(3);
  // Shown without animation, it hides without a fade too.
  EXPECT_EQ(weak.Get(), nullptr);
  EXPECT_EQ(TContextualTag::SharedTag(), nullptr);
}

TEST_F(SpriteTag, AnArrowTagDrawsItsBackgroundAtItsOpacity) {
  TContextualArrowTag *tag = TContextualTag::CreateFor<TContextualArrowTag>(target, target->GetBounds(), layer);
  tag->SetContentSize(CGSizeMake(60, 30));
  tag->SetFrame(CGRectMake(0, 0, 60, 38));
  tag->SetOpacity(0.5);
  Bitmap bitmap(CGSizeMake(60, 38));
  tag->HandleDraw(bitmap.context);
  // Half of 255 is 127.5, so the tolerance lets either rounding pass.
  EXPECT_NEAR(bitmap.Pixel(30, 15)[3], 128, 1);  // the background
  EXPECT_EQ(bitmap.Pixel(0, 0)[3], 0);           // outside its rounded corner
  EXPECT_EQ(bitmap.Pixel(2, 35)[3], 0);          // the arrow's room, left to subclasses
  tag->Remove();
  tag->Release();
}

TEST_F(SpriteTag, TextIsOpaqueOnlyOnceTheTagIsFullyShown) {
  TTextTag *tag = MakeTextTag("WWWW", TContextualTag::kEdgeRight);
  tag->SetHasShadow(false);
  const CGSize size = tag->GetContentSize();
  tag->SetFrame(CGRectMake(0, 0, size.width, size.height));
  // Counts the pixels that are both bright and nearly opaque. The background at 0.5 has an alpha
  // of about 128, far below 240, so it can't pass without text over it.
  const auto brightestOpaque = [&](CGFloat opacity) {
    tag->SetOpacity(opacity);
    Bitmap bitmap(CGSizeMake(std::ceil(size.width), std::ceil(size.height)));
    tag->Draw(bitmap.context);  // with its display properties, as its layer draws it
    int count = 0;
    for (int y = 0; y < bitmap.height; ++y)
      for (int x = 0; x < bitmap.width; ++x) count += bitmap.Pixel(x, y)[0] > 200 && bitmap.Pixel(x, y)[3] > 240;
    return count;
  };
  EXPECT_GT(brightestOpaque(0.5), 10) << "white text at full alpha over the half-transparent background";
  // Text at 0.3 over a background at 0.3 comes to 1 - 0.7 * 0.7 = 0.51 of full alpha, about 130,
  // short of the 240 asked for.
  EXPECT_EQ(brightestOpaque(0.3), 0) << "while fading, the text fades with the tag";
  tag->Remove();
  tag->Release();
}
