// Title tags: their size around the text, their defaults, the key tag, and
// how ShowDockTag styles and places them beside a rectangle.

#include <gtest/gtest.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include "App/Globals.h"
#include "NSStringUtilities.h"
#include "TPreferencesUnit.h"
#include "Items/UDockItem.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/USpriteCoreAnimation.h"
#include "DockSupport/UTitleTag.h"
#include "VarnelTestSupport.h"

#include <cmath>

// A text tag's text layer, which its own code alone uses otherwise.
class TCATextTagTestAccess {
 public:
  // Null until the tag's first layout, so a test lays the tag out before it looks into the layer.
  static CATextLayer *labelLayer(const TCATextTag *tag) { return tag->labelLayer_; }
};

namespace {

// Each test runs on a virtual clock with a tag font size of 12 in the preferences, and starts
// without a sprite overlay because TearDown drops the one left by the test before it.
class TitleTagTest : public ::testing::Test {
protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    TScreen::Preferences()->SetIntegerValue("tagFontSize", 12);
  }
  void TearDown() override {
    // Tests that only lay tags out may leave this null. Clearing the pointer after the release
    // matters as much as the release: the global outlives the fixture, and the next test would
    // otherwise use a freed overlay.
    if (Globals::SpriteAnimation) {
      Globals::SpriteAnimation->release();
      Globals::SpriteAnimation = nullptr;
    }
    CFClockSetVirtual(false);
  }
  // A member is destroyed after TearDown has run, so autoreleased tags, fonts and strings stay
  // valid through the test body and the clean-up.
  NSAutoreleasePool pool;
};

TEST_F(TitleTagTest, ATextTagWrapsItsTextWithAMargin) {
  TCATextTag *tag = TCATextTag::layer();
  // Layout keeps this origin but replaces the size of 64 by 64 with the one measured from the
  // text.
  tag->setFrame(CGRectMake(30, 40, 64, 64));
  tag->setText("Documents");
  tag->setNeedsLayout();
  // Laying out on the spot makes the new frame readable in the next lines, with no run loop turn
  // in between.
  tag->layoutIfNeeded();
  const CGSize text = NSStringUtilities::sizeWithFont(NSSTR("Documents"), NSFont::systemFontOfSize(14));
  ASSERT_GT(text.width, 0);
  const CGRect frame = tag->frame();
  EXPECT_EQ(frame.origin.x, 30);
  EXPECT_EQ(frame.origin.y, 40);
  // The margin is 8 on the left and right and 4 above and below, added after rounding: a text of
  // 70.4 by 16.6 would give a tag of 86 by 25.
  EXPECT_NEAR(frame.size.width, std::round(text.width) + 16, 1e-9);
  EXPECT_NEAR(frame.size.height, std::round(text.height) + 8, 1e-9);
  ASSERT_EQ(tag->contentLayer(), TCATextTagTestAccess::labelLayer(tag));
  EXPECT_EQ(TCATextTagTestAccess::labelLayer(tag)->frame().origin.x, 8);
  EXPECT_EQ(TCATextTagTestAccess::labelLayer(tag)->frame().origin.y, 4);
  EXPECT_EQ(TCATextTagTestAccess::labelLayer(tag)->string(), "Documents");
}

// A tag going back and forth between texts and fonts fits each as measured.
TEST_F(TitleTagTest, ATagFitsEachTextInItsFontAsItChanges) {
  TCATextTag *tag = TCATextTag::layer();
  struct Case {
    const char *text;
    CGFloat size;
  };
  // The steps change the text alone, then both, then the font alone, then both again. Coming back
  // to "Documents" at 14 after 20 shows up a size remembered from an earlier layout.
  const Case cases[] = {{"Documents", 14}, {"Mail", 14}, {"Documents", 20}, {"Documents", 14}, {"Mail", 20}};
  for (const Case &c : cases) {
    tag->setText(c.text);
    tag->setFont(NSFont::systemFontOfSize(c.size));
    tag->setNeedsLayout();
    tag->layoutIfNeeded();
    const CGSize text = NSStringUtilities::sizeWithFont(NSString::stringWithUTF8String(c.text),
                                                        NSFont::systemFontOfSize(c.size));
    EXPECT_NEAR(tag->frame().size.width, std::round(text.width) + 16, 1e-9) << c.text << " " << c.size;
    EXPECT_NEAR(tag->frame().size.height, std::round(text.height) + 8, 1e-9) << c.text << " " << c.size;
  }
}

// A text wider than the tag's maximum width is laid out in lines within it,
// and drawn so: every line of it shows, down to the label's last.
TEST_F(TitleTagTest, ATextWiderThanTheMaximumWidthWraps) {
  TCATextTag *tag = TCATextTag::layer();
  tag->setText("A notice long enough to need a few lines in a narrow tag beside its item");
  tag->setMaximumWidth(120);
  tag->setNeedsLayout();
  tag->layoutIfNeeded();
  // One line's height in the font of 14 that a new tag starts with; the checks below count lines
  // by it.
  const CGFloat line = NSStringUtilities::sizeWithFont(NSSTR("A"), NSFont::systemFontOfSize(14)).height;
  const CGRect frame = tag->frame();
  // The maximum width bounds the text and not the tag, so the two side margins come on top: 120 +
  // 16 = 136.
  EXPECT_LE(frame.size.width, 120 + 16);
  EXPECT_GT(frame.size.height, 3 * line);
  CATextLayer *label = TCATextTagTestAccess::labelLayer(tag);
  const CGSize size = label->frame().size;
  Bitmap pixels(int(size.width), int(size.height));
  label->drawInContext(pixels.context());
  int inked = 0;
  // Scans the last line-high band of the bitmap for pixels that are not fully transparent. A label
  // sized for several lines but drawn as one would leave this band empty.
  for (int y = int(size.height - line); y < int(size.height); ++y)
    for (int x = 0; x < int(size.width); ++x) inked += pixels.at(x, y).a > 0;
  EXPECT_GT(inked, 0) << "the last line is drawn";

  // The same tag keeps its maximum width of 120, so this also checks that the height shrinks again
  // after a wrapped text.
  tag->setText("Mail");
  tag->setNeedsLayout();
  tag->layoutIfNeeded();
  EXPECT_LT(tag->frame().size.height, 2 * line + 8) << "a short text keeps one line";
}

TEST_F(TitleTagTest, ANewTextTagIsBlackInTheSystemFontOf14) {
  TCATextTag *tag = TCATextTag::layer();
  NSColor *color = tag->textColor();
  // Components are not negative, so a sum of 0 means that each of them is 0.
  EXPECT_EQ(color->redComponent() + color->greenComponent() + color->blueComponent(), 0);
  EXPECT_EQ(color->alphaComponent(), 1);
  EXPECT_EQ(tag->textColor(), color) << "kept once asked for";
  NSFont *font = tag->font();
  EXPECT_EQ(font->pointSize(), 14);
  EXPECT_EQ(tag->font(), font);
  // Set before the first layout, a value waits for it.
  tag->setTextColor(NSColor::whiteColor());
  // Setting the color does not create the label; the tag holds the value until layout makes the
  // layer and hands it over.
  EXPECT_EQ(TCATextTagTestAccess::labelLayer(tag), nullptr);
  tag->setText("x");
  tag->setNeedsLayout();
  tag->layoutIfNeeded();
  CGColorRef applied = TCATextTagTestAccess::labelLayer(tag)->foregroundColor();
  ASSERT_NE(applied, nullptr);
  // White has 1 as its first component in a gray color space as well as in RGB, so the check does
  // not depend on which one the layer got.
  EXPECT_EQ(CGColorGetComponents(applied)[0], 1);
}

TEST_F(TitleTagTest, OneTagAtATimeIsTheKeyTag) {
  CALayer *parent = CALayer::layer();
  TCATag *first = TCATag::layer(), *second = TCATag::layer();
  // Both tags need a parent, since leaving it through removeFromSuperlayer is what gives up the
  // key role below.
  parent->addSublayer(first);
  parent->addSublayer(second);
  EXPECT_EQ(TCATag::sharedTag(), nullptr);
  EXPECT_FALSE(first->keyTagAlreadyExists());
  first->makeKeyTag();
  EXPECT_EQ(TCATag::sharedTag(), first);
  EXPECT_TRUE(second->keyTagAlreadyExists());
  // The question is whether some other tag holds the role, so the key tag itself gets the answer
  // no.
  EXPECT_FALSE(first->keyTagAlreadyExists());
  second->removeFromSuperlayer();
  EXPECT_EQ(TCATag::sharedTag(), first) << "another tag leaving changes nothing";
  first->removeFromSuperlayer();
  EXPECT_EQ(TCATag::sharedTag(), nullptr);
}

TEST_F(TitleTagTest, ShowDockTagStandsBesideTheRectangleAwayFromTheEdge) {
  // Without a canvas the overlay takes canvas points as they are.
  const CGRect rect = CGRectMake(200, 300, 100, 60);
  // The rectangle spans x 200 to 300 and y 300 to 360, with its center at (250, 330). The expected
  // y is the tag's end with the larger y: for a tag 20 high, edges 0 and 1 give 340, which centers
  // it on 330, edge 2 gives 380, so that it starts where the rectangle ends, and edge 3 gives 300.
  for (int edge = 0; edge < 4; ++edge) {
    TCATextTag *tag = UDockItem::ShowDockTag(nullptr, UDockItem::TagClass::Of<TCATextTag>(), nullptr, edge, "Tag",
                                             UDockItem::kTagPresent, rect);
    const CGSize size = tag->frame().size;
    const CGPoint expected[] = {{300, 330 + size.height / 2},
                                {200 - size.width, 330 + size.height / 2},
                                {250 - size.width / 2, 360 + size.height},
                                {250 - size.width / 2, 300}};
    // Origins are rounded down to whole points: a tag 45 wide at edge 2 would start at 227.5 and
    // is placed at 227.
    EXPECT_EQ(tag->frame().origin.x, std::floor(expected[edge].x)) << edge;
    EXPECT_EQ(tag->frame().origin.y, std::floor(expected[edge].y)) << edge;
    EXPECT_FLOAT_EQ(tag->opacity(), 1);
    tag->removeFromSuperlayer();
  }
}

TEST_F(TitleTagTest, TheSharedTagIsReusedOnlyByItsOwnClass) {
  const CGRect rect = CGRectMake(0, 0, 50, 50);
  const uint32_t shared = UDockItem::kTagShared | UDockItem::kTagPresent;
  TCATextTag *first = UDockItem::ShowDockTag(nullptr, UDockItem::TagClass::Of<TDockItemTag>(), nullptr, 3, "One",
                                             shared, rect);
  // Same class and still shown, so the call returns the existing object with its text replaced.
  // The call further down asks for another class and must get a new object, which takes over the
  // key role.
  TCATextTag *again = UDockItem::ShowDockTag(nullptr, UDockItem::TagClass::Of<TDockItemTag>(), nullptr, 3, "Two",
                                             shared, rect);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->text(), "Two");
  TCATextTag *plain = UDockItem::ShowDockTag(nullptr, UDockItem::TagClass::Of<TCATextTag>(), nullptr, 3, "Dock",
                                             shared, rect);
  EXPECT_NE(plain, first);
  EXPECT_EQ(TCATag::sharedTag(), plain);
  EXPECT_EQ(first->superlayer(), nullptr) << "the old key tag is taken away at once";
  // With false the tag leaves within the call, so its parent and the overlay can be checked
  // straight away.
  UDockItem::HideDockTag(false);
  EXPECT_EQ(plain->superlayer(), nullptr);
  EXPECT_TRUE(Globals::SpriteAnimation->isEmpty());
}

TEST_F(TitleTagTest, APlacedTagShowsAtOnceWithoutTheEffect) {
  TCATextTag *tag = UDockItem::ShowDockTag(nullptr, UDockItem::TagClass::Of<TCATextTag>(), nullptr, 3, "Persistent",
                                           0, CGRectMake(10, 20, 50, 50));
  EXPECT_FLOAT_EQ(tag->opacity(), 1);
  EXPECT_TRUE(tag->animationKeys().empty());
  // The test makes no overlay itself: after the call the tag sits on the main layer of the global
  // one, which TearDown releases.
  EXPECT_EQ(tag->superlayer(), Globals::SpriteAnimation->mainLayer());
  tag->removeFromSuperlayer();
}

TEST_F(TitleTagTest, TagsAreDrawnInTheThemeStyle) {
  struct Case {
    bool dark;
    double background, text;
  } cases[] = {{false, 0.95, 0}, {true, 0.1, 1}};
  for (const Case &c : cases) {
    TCATextTag *tag = TCATextTag::layer();
    tag->setBackgroundColor(NSColor::colorWithCalibratedWhiteAlpha(c.background, 1)->CGColor());
    tag->setTextColor(c.dark ? NSColor::whiteColor() : NSColor::blackColor());
    tag->setCornerRadius(4);
    tag->setText("MMMM");
    tag->setNeedsLayout();
    tag->layoutIfNeeded();
    const CGSize size = tag->frame().size;
    Bitmap pixels(int(size.width), int(size.height));
    tag->renderInContext(pixels.context());
    // Column 2 lies inside the left margin of 8, so no letter can cover it. The expected red is
    // 0.95 * 255 = 242.25 for the light style and 25.5 for the dark one, hence the tolerance.
    EXPECT_NEAR(pixels.at(2, int(size.height) / 2).r, c.background * 255, 2) << "the background";
    // The corner circle has its center at (4, 4) and a radius of 4. Even the inner corner of this
    // pixel, (1, 1), is about 4.24 away, so the alpha is exactly 0.
    EXPECT_EQ(pixels.at(0, 0).a, 0) << "rounded corners";
  }
}

}  // namespace
