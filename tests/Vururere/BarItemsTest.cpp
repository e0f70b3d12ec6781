// Bar items: the image-and-text geometry per display mode, the small kinds,
// and what a pressed button draws.

#include <gtest/gtest.h>

#include <AppKit/NSStringDrawing.h>
#include <Foundation/Foundation.h>

#include <cmath>

#include "../Platform/CoreGraphics/PixelProbe.h"
#include "BarItems.h"
#include "ItemBarSupport.h"

namespace {

using namespace bartest;

// Checks how wide bar items make themselves, what frame they report inside and outside a bar, and
// which pixels a button draws. Widths are compared with the title's own measured size, so they
// follow the font in use. The drawing test renders the button into an image and samples it, with
// solid red pictures made here as the button's image.
CGImageRef Solid(int side, CGFloat r, CGFloat g, CGFloat b) {
  Bitmap bitmap{side, side};
  CGContextSetRGBFillColor(bitmap.context(), r, g, b, 1);
  CGContextFillRect(bitmap.context(), CGRectMake(0, 0, side, side));
  return CGBitmapContextCreateImage(bitmap.context());
}

NSImage *SolidImage(int width, int height) {
  // A square bitmap of the longer side is given the wanted size in points: 20 by 10 uses a 20 by
  // 20 bitmap. The reference from Solid is released once the image is made.
  CGImageRef picture = Solid(std::max(width, height), 1, 0, 0);
  auto *image = new NSImage(picture, NSMakeSize(width, height));
  CGImageRelease(picture);
  return static_cast<NSImage *>(image->autorelease());
}

CGFloat TitleWidth(NSImageAndTextBarItem *item) {
  return NSStringDrawing::sizeWithAttributes(item->text(), item->textAttributes()).width;
}

TEST(BarItemTest, WidthsFollowTheDisplayModeAndThePreferredWidth) {
  NSAutoreleasePool pool;
  NSImage *image = SolidImage(20, 10);
  NSString *title = NSSTR("Quarterly figures");

  auto *both = new NSImageAndTextBarItem(title, image, CGFloat(0));
  EXPECT_EQ(both->displayMode(), 0);
  both->adjustWidth();
  // Image, margin, title and 2 points extra, with the fraction cut off: a title 98.6 wide gives 20
  // + 4 + 98.6 + 2 = 124.6, hence 124.
  EXPECT_EQ(both->frame().size.width, std::trunc(20 + 4 + TitleWidth(both) + 2));

  auto *textOnly = new NSImageAndTextBarItem(title, NSFont::systemFontOfSize(12), NSColor::blackColor());
  EXPECT_EQ(textOnly->displayMode(), 2);
  textOnly->adjustWidth();
  EXPECT_EQ(textOnly->frame().size.width, std::trunc(TitleWidth(textOnly) + 2));

  auto *imageOnly = new NSImageAndTextBarItem(image);
  EXPECT_EQ(imageOnly->displayMode(), 1);
  imageOnly->adjustWidth();
  EXPECT_EQ(imageOnly->frame().size.width, 20);

  // Made with a width, as the file and folder buttons are: 92 whatever the title.
  auto *fixed = new NSImageAndTextBarItem(CGFloat(0));
  fixed->setText(title);
  fixed->setImage(image);
  for (NSInteger mode : {0, 2, 1}) {
    fixed->setDisplayMode(mode);
    fixed->adjustWidth();
    EXPECT_EQ(fixed->frame().size.width, mode == 1 ? 20 : 92) << "mode " << mode;
  }

  // A long title is cut to 128 points: the item never grows past the image,
  // the margin and 130 points of title.
  auto *longTitle = new NSImageAndTextBarItem(
      NSSTR("A very long title that goes on and on well past any sensible width for a bar button"), image,
      CGFloat(0));
  longTitle->adjustWidth();
  // The upper limit is 154: image 20, margin 4, title 128 and the 2 extra points. The lower limit
  // of 124 shows that the title was shortened and not dropped.
  EXPECT_LE(longTitle->frame().size.width, 20 + 4 + 130);
  EXPECT_GT(longTitle->frame().size.width, 20 + 4 + 100);

  for (NSImageAndTextBarItem *item : {both, textOnly, imageOnly, fixed, longTitle}) item->release();
}

TEST(BarItemTest, TheSmallKindsAndTheBoundingFrame) {
  NSAutoreleasePool pool;
  EXPECT_EQ(NSSpaceBarItem::spaceItem()->frame().size.width, 4);
  EXPECT_STREQ(static_cast<NSString *>(NSSpaceBarItem::spaceItem()->representedObject())->UTF8String(), "|%|");
  EXPECT_EQ(NSSeparatorBarItem::separatorItem()->frame().size.width, 1);
  EXPECT_STREQ(static_cast<NSString *>(NSSeparatorBarItem::separatorItem()->representedObject())->UTF8String(), "---");

  NSItemBar *bar = new NSItemBar(NSMakeRect(0, 0, 200, 24));
  NSBarItem *item = NSBarItem::view<NSBarItem>();
  item->setFrame(NSMakeRect(10, 0, 50, 24));
  EXPECT_TRUE(NSEqualRects(item->boundingFrame(), item->frame())) << "without a bar";
  bar->setAnimationDuration(0);
  bar->addItem(item);
  item->setFrame(NSMakeRect(10, 0, 50, 24));
  // In a bar the frame grows by 4 on both sides, so 10 to 60 becomes 6 to 64. The frame is set
  // again after addItem so these numbers rest on a known position.
  EXPECT_EQ(NSMinX(item->boundingFrame()), 6);
  EXPECT_EQ(NSMaxX(item->boundingFrame()), 64);
  bar->release();
}

// The pressed look draws the image once more in the difference blend; in
// text-only mode neither the image nor the pressed look shows.
TEST(BarItemTest, APressedButtonDarkensItsImageUnlessItShowsTextOnly) {
  NSAutoreleasePool pool;
  auto *button = new NSHUDButtonBarItem(CGFloat(0));
  button->setText(NSSTR("Plans"));
  button->setImage(SolidImage(16, 16));
  button->adjustWidth();
  button->setFrame(NSMakeRect(0, 0, 104, 24));
  auto middleOfImage = [&] {
    CGImageRef shot = button->copyImageOfRect(button->bounds());
    // The image starts 6 points in and is 16 wide, so its middle is at 14; 12 is half the button's
    // height of 24.
    const Pixel p = ImagePixel(shot, 6 + 8, 12);
    CGImageRelease(shot);
    return p;
  };
  EXPECT_TRUE(Near(middleOfImage(), kRed, 8)) << middleOfImage();
  button->mouseDown(Mouse(NSEventTypeLeftMouseDown, button, NSMakePoint(20, 12)));
  const Pixel pressed = middleOfImage();
  EXPECT_LT(pressed.r, 200) << pressed;
  // No mouse-up was sent, so the button is still pressed when the mode changes and the scan tests
  // both the image and the pressed look.
  button->setDisplayMode(2);
  CGImageRef shot = button->copyImageOfRect(button->bounds());
  int red = 0;
  // Covers the square the image filled before: 16 columns from 6, and 16 rows from 4, which is (24
  // - 16) / 2.
  for (int x = 6; x < 22; ++x)
    for (int row = 4; row < 20; ++row) {
      const Pixel p = ImagePixel(shot, x, row);
      red += p.r > 150 && p.g < 60 && p.b < 60;
    }
  CGImageRelease(shot);
  EXPECT_EQ(red, 0) << "no image, no pressed look";
  button->release();
}

}  // namespace
