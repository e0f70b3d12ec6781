// The image-and-text grid cell: the image area, shortened text and its hover
// label, the fitted image mode and the pressed look.

#include <AppKit/NSEvent.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <string>

#include "CGUtilities.h"
#include "UImageTextGridCell.h"
#include "../Utilities/PixelProbe.h"
#include "TestStrings.h"
#include "GridViewTestAccess.h"

namespace {


// A solid image of the size and colour (owned).
CGImageRef SolidImage(int width, int height, CGFloat r, CGFloat g, CGFloat b) {
  Bitmap bitmap(width, height);
  CGContextSetRGBFillColor(bitmap.context(), r, g, b, 1);
  CGContextFillRect(bitmap.context(), CGRectMake(0, 0, width, height));
  return CGBitmapContextCreateImage(bitmap.context());
}

struct CellGrid {
  NSWindow *window;
  NSScrollView *scrollView;
  TGridView *grid;
  TImageTextGridCell *cell;
  CellGrid(const std::string &text, CGFloat cellWidth = 80) {
    window = new NSWindow(NSMakeRect(0, 0, 300, 200), NSWindowStyleMaskBorderless);
    scrollView = new NSScrollView(NSMakeRect(0, 0, 300, 200));
    grid = new TGridView(NSMakeRect(0, 0, 300, 200));
    scrollView->setDocumentView(grid);
    window->setContentView(scrollView);
    grid->setCellSize(CGSizeMake(cellWidth, 60));
    cell = TImageTextGridCell::Create();
    cell->SetText(S(text));
    grid->addCell(cell);
    TImageTextGridCell *other = TImageTextGridCell::Create();
    grid->addCell(other);
    other->Release();
    grid->arrangeCells(2);
  }
  ~CellGrid() {
    cell->Release();
    grid->release();
    scrollView->release();
    window->release();
  }
  // The grid drawn into a flipped bitmap.
  std::unique_ptr<Bitmap> Draw() {
    auto bitmap = std::make_unique<Bitmap>(300, 200);
    CGContextTranslateCTM(bitmap->context(), 0, 200);
    CGContextScaleCTM(bitmap->context(), 1, -1);
    CGUtilities::NSGraphicsContextOpenCGContext(true, bitmap->context());
    grid->drawRect(grid->bounds());
    CGUtilities::NSGraphicsContextCloseCGContext(bitmap->context());
    return bitmap;
  }
};

TEST(TImageTextGridCell, ImageAreaAndText) {
  CellGrid f("Name");
  CGImageRef red = SolidImage(32, 32, 1, 0, 0);
  f.cell->SetImage(red);
  CGImageRelease(red);
  f.cell->SetContentOffset(CGPointMake(0, 2));
  EXPECT_TRUE(CGRectEqualToRect(f.cell->GetImageFrame(), CGRectMake(24, 2, 32, 32)));
  auto drawn = f.Draw();
  EXPECT_EQ(drawn->at(40, 20), kRed);
  EXPECT_EQ(drawn->at(20, 20), kClear);
  EXPECT_EQ(f.cell->GetTextFrame().origin.y, 32 + 4 + 2);
  EXPECT_FALSE(f.cell->IsTextTruncated());
  // A text that fits shows no label on hover.
  f.cell->MouseEntered(nullptr);
  EXPECT_EQ(f.cell->GetLabelView(), nullptr);
}

// A line end in the text is drawn as a mark on the one line, not as a second
// line cut off under it; the text itself is kept.
TEST(TImageTextGridCell, ControlCharactersStayOnTheTextsLine) {
  const std::string mark = "\xEF\xBF\xBD";
  const struct {
    std::string text, shown;
  } cases[] = {{"ab\ncd", "ab" + mark + "cd"},
               {"ab\r\ncd", "ab" + mark + mark + "cd"},
               {"ab\xE2\x80\xA8""cd", "ab" + mark + "cd"}};
  for (const auto &c : cases) {
    CellGrid f(c.text), marked(c.shown);
    auto drawn = f.Draw(), expected = marked.Draw();
    EXPECT_TRUE(CGRectEqualToRect(f.cell->GetTextFrame(), marked.cell->GetTextFrame())) << "one line high";
    int differing = 0, painted = 0;
    for (int row = 0; row < drawn->height(); ++row)
      for (int x = 0; x < drawn->width(); ++x) {
        differing += !(drawn->at(x, row) == expected->at(x, row));
        painted += drawn->at(x, row).a > 0;
      }
    EXPECT_EQ(differing, 0) << c.text;
    EXPECT_GT(painted, 0);
    EXPECT_EQ(f.cell->GetText()->UTF8String(), c.text);
  }
}

TEST(TImageTextGridCell, LongTextsAreShortenedAndShownInALabel) {
  CellGrid f("A very long name that does not fit", 200);
  f.cell->SetTextWidth(50);
  f.Draw();
  EXPECT_TRUE(f.cell->IsTextTruncated()) << "shortened to 50 points in a 200-point cell";
  f.cell->MouseEntered(nullptr);
  ASSERT_NE(f.cell->GetLabelView(), nullptr);
  EXPECT_EQ(f.cell->GetLabelView()->superview(), f.grid);
  f.cell->MouseExited(nullptr);
  EXPECT_EQ(f.cell->GetLabelView(), nullptr);
  // While the window fades, no label.
  f.window->setAlphaValue(0.5);
  f.cell->MouseEntered(nullptr);
  EXPECT_EQ(f.cell->GetLabelView(), nullptr);
}

TEST(TImageTextGridCell, FittedImagesAndThePressedLook) {
  CellGrid f("");
  f.cell->SetText(nullptr);
  CGImageRef wide = SolidImage(64, 32, 0.5, 0.5, 0.5);
  f.cell->SetImage(wide);
  CGImageRelease(wide);
  f.cell->SetImageMode(1);  // 32 by 16 centred in the 32 by 32 area
  auto plain = f.Draw();
  EXPECT_EQ(plain->at(40, 4).a, 0);
  EXPECT_EQ(plain->at(40, 16).a, 255);
  const int grey = plain->at(40, 16).r;
  // Pressed, the difference blend darkens it; released, it is plain again.
  NSEvent *down = NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, f.grid->convertPointToView(NSMakePoint(40, 16), nullptr),
                                              0, 0, f.window->windowNumber(), nullptr, 0, 1, 1);
  f.grid->mouseDown(down);
  ASSERT_TRUE(f.cell->IsPressed());
  auto pressed = f.Draw();
  EXPECT_LT(pressed->at(40, 16).r, grey - 20);
  TGridViewTestAccess::ClearHitCell(f.grid);
  auto released = f.Draw();
  EXPECT_EQ(released->at(40, 16).r, grey);
}

}  // namespace
