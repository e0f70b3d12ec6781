// The coloured scroller: its defaults and factories, and its drawing for the
// control size (a mini scroller's rounded track and inset knob, probed) and
// in a faded context, and the popover scroller that draws no slot.

#include <AppKit/NSColor.h>
#include <AppKit/NSScrollView.h>
#include <gtest/gtest.h>

#include "NSColoredScroller.h"
#include "NSPopoverScroller.h"
#include "../Utilities/PixelProbe.h"

namespace coloredscrollertest {

TEST(ColoredScrollers, FactoriesGiveTheirOrientationAndColours) {
  NSColoredScroller *plain = NSColoredScroller::scroller();
  EXPECT_EQ(plain->knobInset(), 2);
  EXPECT_EQ(plain->arrowsPosition(), NSScrollerArrowsNone);
  EXPECT_DOUBLE_EQ(plain->sliderColor()->redComponent(), 1);
  EXPECT_DOUBLE_EQ(plain->backgroundColor()->greenComponent(), 1);
  EXPECT_TRUE(NSColoredScroller::verticalScroller(NSControlSizeSmall)->isVertical());
  EXPECT_FALSE(NSColoredScroller::horizontalScroller(NSControlSizeSmall)->isVertical());
  NSColoredScroller *coloured =
      NSColoredScroller::verticalScroller(NSControlSizeMini, NSColor::redColor(), NSColor::blueColor());
  EXPECT_EQ(coloured->controlSize(), NSControlSizeMini);
  EXPECT_DOUBLE_EQ(coloured->sliderColor()->redComponent(), 1);
  EXPECT_DOUBLE_EQ(coloured->backgroundColor()->blueComponent(), 1);
  // The last row, 7, is none of the three named sizes and gets square corners, radius 0.
  const struct {
    NSControlSize size;
    CGFloat radius;
  } radii[] = {{NSControlSizeRegular, 8}, {NSControlSizeSmall, 6}, {NSControlSizeMini, 4}, {7, 0}};
  for (const auto &r : radii) {
    coloured->setControlSize(r.size);
    EXPECT_EQ(coloured->cornerRadius(), r.radius) << r.size;
  }
  // Equal sides are the tie between the two orientations.
  auto *square = new NSColoredScroller(NSMakeRect(0, 0, 20, 20));
  EXPECT_FALSE(square->isVertical()) << "a square scroller is horizontal";
  square->release();
}

TEST(ColoredScrollers, AMiniScrollerDrawsARoundedTrackAndAnInsetKnob) {
  // At a width of 9, the inset of 2 leaves columns 2 to 6 for the knob. Columns 1 and 7 therefore
  // still show the track, and column 4 is the middle.
  auto *scroller = new NSColoredScroller(NSMakeRect(0, 0, 9, 100));
  scroller->setControlSize(NSControlSizeMini);
  scroller->setSliderColor(NSColor::redColor());
  scroller->setBackgroundColor(NSColor::blueColor());
  // Half of 100 rows makes a knob of about 50, which starts at row 0 because the value was left at
  // its start. Row 25 lies in the knob and row 80 in the track.
  scroller->setKnobProportion(0.5);
  // A copy belongs to the caller, so the test releases the image at the end.
  CGImageRef image = scroller->copyImageOfRect(scroller->bounds());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ImagePixel(image, 0, 0), kClear) << "the track's corner is rounded (4)";
  EXPECT_TRUE(Near(ImagePixel(image, 4, 80), kBlue)) << "the track below the knob";
  EXPECT_TRUE(Near(ImagePixel(image, 4, 25), kRed)) << "the knob";
  EXPECT_TRUE(Near(ImagePixel(image, 1, 25), kBlue)) << "the knob is inset 2 from the long sides";
  EXPECT_TRUE(Near(ImagePixel(image, 7, 25), kBlue));
  EXPECT_TRUE(Near(ImagePixel(image, 4, 0), kRed)) << "the knob's top middle";
  EXPECT_FALSE(Near(ImagePixel(image, 2, 0), kRed, 60)) << "the knob's corner is rounded (2)";
  CGImageRelease(image);
  scroller->release();
}

// It draws with the opacity of the context it is drawn in (a fading view's),
// where the gradient scroller sets its own.
TEST(ColoredScrollers, ItKeepsTheOpacityOfTheContextItIsDrawnIn) {
  auto *scroller = new NSColoredScroller(NSMakeRect(0, 0, 10, 60));
  scroller->setSliderColor(NSColor::redColor());
  scroller->setBackgroundColor(NSColor::blueColor());
  scroller->setKnobProportion(0.5);
  Bitmap bitmap(10, 60);
  // Set before drawing; a scroller that put its own alpha into the context would fail the numbers
  // below.
  CGContextSetAlpha(bitmap.context(), 0.5);
  scroller->displayRectIgnoringOpacityInCGContext(scroller->bounds(), bitmap.context());
  // In this bitmap the knob is found at the larger y, the reverse of the image in the test above.
  // It fills 30 of the 60 points.
  const Pixel track = bitmap.at(5, 15), knob = bitmap.at(5, 45);
  // Half of 255 is 127.5, hence 128 with a little room for rounding.
  EXPECT_NEAR(track.a, 128, 2) << "the track, blue at half opacity: " << track;
  EXPECT_EQ(track.r, 0) << track;
  // The knob covers half of what the track left open: 1 - 0.5 * 0.5 = 0.75, and 0.75 * 255 is
  // about 191.
  EXPECT_NEAR(knob.a, 191, 3) << "the knob, red at half opacity over the track: " << knob;
  EXPECT_GT(knob.r, knob.b) << knob;
  scroller->release();
}

TEST(PopoverScrollers, TheSlotIsLeftUndrawnAndTheKnobDrawn) {
  NSPopoverScroller *scroller = NSPopoverScroller::scroller(NSControlSizeSmall);
  EXPECT_EQ(scroller->controlSize(), NSControlSizeSmall);
  EXPECT_TRUE(NSEqualRects(scroller->frame(), NSZeroRect));
  // The factory gives an empty frame, so there is nothing to draw until a size is set.
  scroller->setFrame(NSMakeRect(0, 0, 15, 100));
  scroller->setKnobProportion(0.5);
  // Value 1 moves the knob to the far end, about rows 50 to 99. Row 20 is then bare slot and row
  // 75 lies in the knob.
  scroller->setDoubleValue(1);
  CGImageRef image = scroller->copyImageOfRect(scroller->bounds());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ImagePixel(image, 7, 20), kClear) << "no slot behind";
  // Any clearly visible alpha will do; the knob need not be opaque.
  EXPECT_GT(ImagePixel(image, 7, 75).a, 100) << "the knob in the lower half";
  CGImageRelease(image);
  auto *scroll = new NSScrollView(NSMakeRect(0, 0, 100, 100));
  NSPopoverScroller::install(scroll);
  // The cast gives null if the scroll view still has a scroller of another class.
  EXPECT_NE(dynamic_cast<NSPopoverScroller *>(scroll->verticalScroller()), nullptr);
  scroll->release();
}

}  // namespace coloredscrollertest
