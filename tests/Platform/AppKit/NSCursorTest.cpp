// Cursors and the poof: the bundle's pictures make them when they are there,
// and the cursor the program set is the one it answers, whatever the pointer
// shows meanwhile.

#include <AppKit/NSCursor.h>
#include <AppKit/Testing/NSCursorTesting.h>
#include <AppKit/NSImage.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <string>

#include "../CoreGraphics/PixelProbe.h"
#include "RunLoopSteps.h"
#include "TestFolder.h"

namespace {

// Writes a grey disc on a clear ground as a square PNG whose side the tests can recognise later.
// The image and the rep are both owned here and released once the file is written.
void WritePNG(const std::string &path, int side) {
  Bitmap bitmap(side, side);
  CGContextSetRGBFillColor(bitmap.context(), 0.5, 0.5, 0.5, 1);
  CGContextFillEllipseInRect(bitmap.context(), CGRectMake(0, 0, side, side));
  CGImageRef image = CGBitmapContextCreateImage(bitmap.context());
  auto *rep = new NSBitmapImageRep(image);
  rep->representationUsingType(NSBitmapImageFileTypePNG, nullptr)
      ->writeToFileAtomically(NSString::stringWithUTF8String(path.c_str()), true);
  rep->release();
  CGImageRelease(image);
}

// Gives each test a main bundle of its own in a scratch folder, with an Info.plist and an empty
// Resources folder. A test adds the pictures it needs before it asks for a cursor or an effect.
class Cursors : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::MakeScratchFolder("cursors") + "/Cursors.app";
    std::filesystem::create_directories(root + "/Contents/Resources");
    testsupport::WriteFile(root + "/Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>invalid.varnel.cursors</string></dict></plist>");
    // Comes last, when the folder and its property list are already on disk.
    CFBundleSetMainBundlePath(root.c_str());
  }
  void TearDown() override {
    // Setting the arrow takes away any override cursor a test left behind, so the next one starts
    // with the views' own pointer.
    NSCursor::arrowCursor()->set();
    CFBundleSetMainBundlePath(nullptr);
  }
  std::string root;
};

TEST_F(Cursors, TheDisappearingItemCursorIsTheBundlesPictureAndTheSetCursorIsOurs) {
  WritePNG(root + "/Contents/Resources/disappearing-item.png", 24);
  NSCursor::disappearingItemCursor()->set();
  // An assertion and not an expectation, because the lines after it follow the pointer.
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->pixmap().size(), QSize(24, 24));
  EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(0, 0));
  // Whatever else changes the pointer, the program answers what it set.
  QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
  EXPECT_EQ(NSCursor::currentCursor(), NSCursor::disappearingItemCursor());
  NSCursor::dragCopyCursor()->set();
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::DragCopyCursor);
  NSCursor::arrowCursor()->set();
  // Qt stacks override cursors. Two cursors were set before this, so a single arrow empties the
  // stack only if the second replaced the first and was not pushed on top.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the arrow gives the pointer back to the views";
  EXPECT_EQ(NSCursor::currentCursor(), NSCursor::arrowCursor());
}

TEST_F(Cursors, WithoutThePictureTheDisappearingItemCursorStillShows) {
  // The picture must be looked up in the present bundle; one remembered from another test would
  // give a pixmap cursor in place of this shape.
  NSCursor::disappearingItemCursor()->set();
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ForbiddenCursor);
}

TEST_F(Cursors, ThePoofPlaysTheBundlesFramesAtThePoint) {
  for (int i = 1; i <= 5; ++i) WritePNG(root + "/Contents/Resources/poof-" + std::to_string(i) + ".png", 40);
  // The effect hands back no window, so it is found as the visible top-level widget that was not
  // there before.
  const QWidgetList before = QApplication::topLevelWidgets();
  const NSUInteger effects = NSAnimationEffectCount();
  // The size passed is zero, which leaves the frames' 40 by 40 to decide the window's size.
  NSShowAnimationEffect(NSAnimationEffectPoof, NSMakePoint(300, 200), NSZeroSize);
  EXPECT_EQ(NSAnimationEffectCount(), effects + 1);
  QWidget *poof = nullptr;
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (!before.contains(widget) && widget->isVisible()) poof = widget;
  ASSERT_NE(poof, nullptr);
  EXPECT_EQ(poof->size(), QSize(40, 40)) << "the frames' own size";
  EXPECT_TRUE(poof->testAttribute(Qt::WA_TransparentForMouseEvents));
  poof->close();
}

// A frame of one grey, the whole picture.
void WriteFrame(const std::string &path, int side, CGFloat grey) {
  Bitmap bitmap(side, side);
  CGContextSetRGBFillColor(bitmap.context(), grey, grey, grey, 1);
  CGContextFillRect(bitmap.context(), CGRectMake(0, 0, side, side));
  CGImageRef image = CGBitmapContextCreateImage(bitmap.context());
  auto *rep = new NSBitmapImageRep(image);
  rep->representationUsingType(NSBitmapImageFileTypePNG, nullptr)
      ->writeToFileAtomically(NSString::stringWithUTF8String(path.c_str()), true);
  rep->release();
  CGImageRelease(image);
}

// The effect starts while the program is still busy with the drop (the
// item's removal, a save): once it draws again, every frame shows in turn
// and the window goes only after the last.
TEST_F(Cursors, ThePoofShowsEveryFrameAfterTheProgramWasBusy) {
  // Five different greys let one pixel tell which frame is showing.
  const int greys[] = {40, 80, 120, 160, 200};
  for (int i = 0; i < 5; ++i)
    WriteFrame(root + "/Contents/Resources/poof-" + std::to_string(i + 1) + ".png", 32, greys[i] / 255.0);
  // The clock turns virtual before the effect starts, so the test alone decides how much time
  // passes.
  CFClockSetVirtual(true);
  const QWidgetList before = QApplication::topLevelWidgets();
  NSShowAnimationEffect(NSAnimationEffectPoof, NSMakePoint(300, 200), NSZeroSize);
  // Becomes null if the window is deleted when the effect ends, which the loop and the check after
  // it allow for.
  QPointer<QWidget> poof;
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (!before.contains(widget) && widget->isVisible()) poof = widget;
  ASSERT_NE(poof, nullptr);
  // Nothing is drawn during this second. An effect that chose its frame by the time since its
  // start would skip straight to the end.
  CFClockAdvance(1.0);  // busy for longer than the whole effect
  std::vector<int> shown;
  // At a sixtieth of a second per step, 120 steps allow two seconds, so an effect that never ends
  // fails the test and does not hang it.
  for (int step = 0; step < 120 && poof && poof->isVisible(); ++step) {
    const int grey = qGray(poof->grab().toImage().pixel(16, 16));
    // Repeats are folded: 40, 40, 80 is noted as 40, 80. A skipped frame or one out of turn still
    // shows up in the comparison.
    if (shown.empty() || shown.back() != grey) shown.push_back(grey);
    testsupport::AdvanceInFrames(1.0 / 60.0);
  }
  EXPECT_TRUE(!poof || !poof->isVisible()) << "the effect never ends";
  EXPECT_EQ(shown, std::vector<int>(std::begin(greys), std::end(greys)));
  // The clock is shared by the whole process, so real time is restored for the tests that follow.
  CFClockSetVirtual(false);
}

}  // namespace
