// The image-and-text cell's frames and drawing, the file field cells, and
// the document title view's frames and clicks.

#include <AppKit/NSAttributedString.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/Testing/NSMenuTesting.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <gtest/gtest.h>

#include <string>

#include "CGUtilities.h"
#include "NSImageTextCell.h"
#include "NSStringUtilities.h"
#include "NSWindowDocumentView.h"
#include "TestFolder.h"
#include "../Utilities/PixelProbe.h"
#include "TestStrings.h"

namespace {


// A solid red image of the size (autoreleased).
NSImage *RedImage(int width, int height) {
  Bitmap bitmap(width, height);
  CGContextSetRGBFillColor(bitmap.context(), 1, 0, 0, 1);
  CGContextFillRect(bitmap.context(), CGRectMake(0, 0, width, height));
  CGImageRef image = CGBitmapContextCreateImage(bitmap.context());
  auto *result = new NSImage(image, NSMakeSize(width, height));
  CGImageRelease(image);
  return static_cast<NSImage *>(result->autorelease());
}

// A bitmap with a flipped Cocoa graphics context over it.
struct FlippedBitmap : Bitmap {
  FlippedBitmap(int width, int height) : Bitmap(width, height) {
    CGContextTranslateCTM(context(), 0, height);
    CGContextScaleCTM(context(), 1, -1);
    CGUtilities::NSGraphicsContextOpenCGContext(true, context());
  }
  ~FlippedBitmap() { CGUtilities::NSGraphicsContextCloseCGContext(context()); }
};

template <class T>
struct Owned {
  T *object;
  explicit Owned(T *o) : object(o) {}
  ~Owned() { object->release(); }
  T *operator->() const { return object; }
  T *get() const { return object; }
};

TEST(NSImageTextCell, FramesBesideTheImage) {
  struct Case {
    NSRect frame;
    bool image;
    NSRect imageFrame, textFrame;
  } cases[] = {
      // A 16-point image: text from 26 points into the frame, 82 wide.
      {NSMakeRect(0, 0, 100, 20), true, NSMakeRect(2, 0, 16, 16), NSMakeRect(26, 0, 82, 20)},
      {NSMakeRect(10, 5, 100, 20), true, NSMakeRect(12, 5, 16, 16), NSMakeRect(36, 5, 82, 20)},
      // No image: a zero image frame, so the text starts at the margin
      // whatever the frame's origin.
      {NSMakeRect(10, 5, 100, 20), false, NSZeroRect, NSMakeRect(8, 5, 98, 20)},
  };
  for (const Case &c : cases) {
    Owned cell(new NSImageTextCell(S("Name")));
    if (c.image) cell->setImage(RedImage(16, 16));
    cell->imageSizeForView(nullptr);
    EXPECT_TRUE(NSEqualRects(cell->imageFrame(c.frame), c.imageFrame)) << CGUtilities::CGRectString(cell->imageFrame(c.frame)).str();
    EXPECT_TRUE(NSEqualRects(cell->textFrame(c.frame), c.textFrame)) << CGUtilities::CGRectString(cell->textFrame(c.frame)).str();
  }
}

TEST(NSImageTextCell, TheFirstDrawGivesTheImageItsDefaultSize) {
  // A size set before the first draw is replaced by 16 by 16; set again
  // afterwards, it holds.
  Owned cell(new NSImageTextCell());
  cell->setImage(RedImage(32, 32));
  cell->setImageSize(NSMakeSize(24, 24));
  {
    FlippedBitmap bitmap(60, 40);
    cell->drawWithFrame(NSMakeRect(0, 0, 60, 40), nullptr);
    EXPECT_EQ(bitmap.at(10, 8), kRed);
    EXPECT_EQ(bitmap.at(20, 8), kClear) << "drawn at 24 points";
  }
  EXPECT_TRUE(NSEqualSizes(cell->imageSize(), NSMakeSize(16, 16)));
  cell->setImageSize(NSMakeSize(24, 24));
  {
    FlippedBitmap bitmap(60, 40);
    cell->drawWithFrame(NSMakeRect(0, 0, 60, 40), nullptr);
    EXPECT_EQ(bitmap.at(20, 20), kRed);
    EXPECT_EQ(bitmap.at(20, 30), kClear);
  }
}

TEST(NSImageTextCell, TextColourTruncationAndVerticalCentring) {
  // Highlighted text is white, plain text black; it starts right of the image.
  for (bool highlighted : {false, true}) {
    Owned cell(new NSImageTextCell(S("Hello")));
    cell->setImage(RedImage(16, 16));
    cell->setHighlighted(highlighted);
    FlippedBitmap bitmap(120, 20);
    cell->drawWithFrame(NSMakeRect(0, 0, 120, 20), nullptr);
    const Ink ink = InkIn(bitmap, 20, 120, 0);
    ASSERT_GE(ink.left, 26) << highlighted;
    int darkest = 255, lightest = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 26; x < 120; ++x)
        if (bitmap.at(x, y).a == 255) {
          darkest = std::min(darkest, bitmap.at(x, y).r);
          lightest = std::max(lightest, bitmap.at(x, y).r);
        }
    if (highlighted)
      EXPECT_EQ(darkest, 255);
    else
      EXPECT_EQ(lightest, 0);
  }

  // A subclass that shortens in the middle keeps a long text within the
  // maximum width (the frame less 16); the base class leaves it whole, so it
  // runs to the text frame's edge.
  struct Truncating : NSImageTextCell {
    using NSImageTextCell::NSImageTextCell;
    int textTruncation() const override { return 1; }
  };
  const NSString *longText = S("A rather long file name that cannot fit.txt");
  for (bool truncating : {false, true}) {
    Owned<NSImageTextCell> cell(truncating ? new Truncating(longText) : new NSImageTextCell(longText));
    FlippedBitmap bitmap(400, 20);
    cell->drawWithFrame(NSMakeRect(0, 0, 100, 20), nullptr);
    const Ink ink = InkIn(bitmap, 0, 400, 0);
    if (truncating)
      EXPECT_LE(ink.right, 8 + 84) << "shortened to 84 points from x = 8";
    else
      EXPECT_GT(ink.right, 8 + 84) << "not shortened: it fills the text frame";
  }

  // Centred vertically, a line in a tall frame sits around its middle.
  for (bool centred : {false, true}) {
    Owned cell(new NSImageTextCell(S("Middle")));
    cell->setAlignTextVertically(centred);
    FlippedBitmap bitmap(120, 60);
    cell->drawWithFrame(NSMakeRect(0, 0, 120, 60), nullptr);
    const Ink ink = InkIn(bitmap, 0, 120, 0);
    if (centred) {
      EXPECT_GT(ink.top, 15);
      EXPECT_LT(ink.bottom, 45);
    } else {
      EXPECT_LT(ink.top, 10);
    }
  }
}

TEST(NSFileObjectFieldCell, ShowsTheDisplayNameOfThePath) {
  const std::string folder = testsupport::MakeScratchFolder("field");
  const std::string path = folder + "/Report.txt";
  testsupport::WriteFile(path, "text");
  auto *attributed = NSAttributedString::allocInitWithString(S(path));
  Owned cell(new NSFileObjectFieldCell());
  cell->setObjectValue(attributed);
  attributed->release();
  EXPECT_EQ(std::string(cell->path()->UTF8String()), path);
  auto *text = cell->text()->as<NSString>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text->UTF8String()), "Report.txt");
  EXPECT_TRUE(NSEqualSizes(cell->maximumImageSize(), NSMakeSize(128, 128)));

  // The HUD form writes in white even when not highlighted.
  Owned hud(new NSFileObjectFieldHUDCell(S(path)));
  EXPECT_FALSE(hud->isHighlighted());
  EXPECT_EQ(hud->textColor()->redComponent(), 1);
  EXPECT_EQ(cell->textColor()->redComponent(), 0);
}

// A title view in a window whose represented file is the path.
struct TitleFixture {
  NSWindow *window;
  NSWindowDocumentView *view;
  TitleFixture(const std::string &title, const std::string &path, CGFloat width) {
    window = new NSWindow(NSMakeRect(0, 0, width, 40), NSWindowStyleMaskBorderless);
    window->setTitle(S(title));
    if (!path.empty()) window->setRepresentedURL(NSURL::fileURLWithPath(S(path)));
    view = new NSWindowDocumentView(NSMakeRect(0, 0, width, 40));
    window->setContentView(view);
  }
  ~TitleFixture() {
    view->release();
    window->release();
  }
};

TEST(NSWindowDocumentView, TitleIconAndContentFrames) {
  const std::string folder = testsupport::MakeScratchFolder("title");
  const std::string file = folder + "/Notes.txt";
  testsupport::WriteFile(file, "x");

  // Without a file: no icon, the title centred, the content frame the title
  // frame grown by 8 by 2.
  {
    TitleFixture f("Notes", folder + "/missing.txt", 300);
    EXPECT_FALSE(f.view->hasIcon());
    const NSRect title = f.view->titleFrame();
    EXPECT_NEAR(NSMidX(title), 150, 1.5);
    EXPECT_NEAR(NSMidY(title), 20, 1.5);
    EXPECT_TRUE(NSEqualRects(f.view->contentFrame(), NSInsetRect(title, -8, -2)));
  }
  // With a file: the icon stands left of the title, 4 points apart, and the
  // pair is centred.
  {
    TitleFixture f("Notes", file, 300);
    ASSERT_TRUE(f.view->hasIcon());
    const NSRect title = f.view->titleFrame();
    const NSRect icon = f.view->iconFrame();
    EXPECT_EQ(icon.size.width, 16);
    EXPECT_EQ(NSMaxX(icon) + 4, title.origin.x);
    EXPECT_NEAR((icon.origin.x + NSMaxX(title)) / 2, 150, 1.5);
    const NSRect content = f.view->contentFrame();
    EXPECT_EQ(content.origin.x, icon.origin.x - 8);
    EXPECT_EQ(NSMaxX(content), NSMaxX(title) + 8);
  }
  // A long title with an icon is shortened so that icon, margin and title fit.
  {
    TitleFixture f(std::string(200, 'W'), file, 120);
    const NSRect title = f.view->titleFrame();
    EXPECT_EQ(title.size.width, 100);
    EXPECT_GE(f.view->iconFrame().origin.x, 0);
    EXPECT_LE(NSMaxX(title), 120);
  }
  // The content offset moves the title.
  {
    TitleFixture f("Notes", "", 300);
    const NSRect before = f.view->titleFrame();
    f.view->setContentOffset(NSMakePoint(10, -3));
    const NSRect after = f.view->titleFrame();
    EXPECT_EQ(after.origin.x, before.origin.x + 10);
    EXPECT_EQ(after.origin.y, before.origin.y - 3);
  }
}

TEST(NSWindowDocumentView, ClicksThatOpenTheFolderMenu) {
  const std::string folder = testsupport::MakeScratchFolder("clicks");
  const std::string file = folder + "/Notes.txt";
  testsupport::WriteFile(file, "x");
  struct Case {
    const char *name;
    bool popupBehavior;
    NSEventModifierFlags flags;
    bool right;
    bool opens;
  } cases[] = {
      {"plain click", false, 0, false, false},
      {"command-click", false, NSEventModifierFlagCommand, false, true},
      {"right click", false, 0, true, true},
      {"plain click as a pop-up button", true, 0, false, true},
  };
  for (const Case &c : cases) {
    TitleFixture f("Notes", file, 300);
    f.view->setPopupButtonBehavior(c.popupBehavior);
    std::string firstItem;
    int shown = 0;
    NSMenuSetPopUpHandler([&](NSMenu *menu, NSView *) {
      ++shown;
      if (menu->numberOfItems() > 0) firstItem = menu->itemAtIndex(0)->title()->UTF8String();
    });
    NSEvent *event = NSEvent::mouseEventWithType(c.right ? NSEventTypeRightMouseDown : NSEventTypeLeftMouseDown,
                                                 NSMakePoint(150, 20), c.flags, 0, f.window->windowNumber(),
                                                 nullptr, 0, 1, 1);
    if (c.right)
      f.view->rightMouseDown(event);
    else
      f.view->mouseDown(event);
    NSMenuSetPopUpHandler(nullptr);
    EXPECT_EQ(shown, c.opens ? 1 : 0) << c.name;
    if (c.opens) {
      EXPECT_EQ(firstItem.rfind("Notes", 0), 0u) << c.name << ": " << firstItem;
    }
  }
}

TEST(NSWindowDocumentView, PopUpBehaviourTracksTheContentFrame) {
  TitleFixture f("Notes", "", 300);
  EXPECT_TRUE(f.view->trackingAreaList().empty());
  f.view->setPopupButtonBehavior(true);
  ASSERT_EQ(f.view->trackingAreaList().size(), 1u);
  NSTrackingArea *area = f.view->trackingAreaList()[0];
  EXPECT_EQ(area->options(), 0x21u);
  EXPECT_TRUE(NSEqualRects(area->rect(), f.view->contentFrame()));
  f.view->updateTrackingAreas();
  EXPECT_EQ(f.view->trackingAreaList().size(), 1u);
  f.view->mouseEntered(nullptr);
  EXPECT_TRUE(f.view->isMouseHovering());
  f.view->mouseExited(nullptr);
  EXPECT_FALSE(f.view->isMouseHovering());
}

}  // namespace
