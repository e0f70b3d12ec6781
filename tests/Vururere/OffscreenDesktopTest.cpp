// Desktop objects for a folder's files in a real window on Qt's offscreen
// platform: they show their icons or thumbnails, select and toggle under
// clicks, and come back from an archive where they were.

#include <gtest/gtest.h>

#include <AppKit/NSWindow.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageDestination.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DesktopModelSupport.h"
#include "SCCanvasView.h"
#include "TArchiverUnit.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

using namespace desktoptest;



class OffscreenDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A theme whose document icon is solid blue, so that icons can be seen.
    UsePlainIconTheme(0, 0, 1);

    folder = testsupport::MakeScratchFolder("shown");
    WritePNG(folder + "/red.png", 40, 30, 1, 0, 0);
    testsupport::WriteFile(folder + "/notes.txt", "notes");

    window = new NSWindow(NSMakeRect(100, 100, 400, 200), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    view = new TSpriteCanvasView(NSMakeRect(0, 0, 400, 200));
    window->contentView()->addSubview(view);
    screen = TSpriteCanvas::CreateWith<TestScreen>(view, 0);
    desktop = TestDesktop::Create();
    screen->SetDesktop(desktop);
    window->makeKeyAndOrderFront(nullptr);
    widget = static_cast<QWidget *>(view->platformWidget());
  }
  void TearDown() override {
    TFileSystemObject::CancelPreviewOperations();
    for (TFileSystemObject *object : objects) {
      object->Remove();
      object->Release();
    }
    window->close();
    screen->Release();
    desktop->Release();
    view->removeFromSuperview();
    view->release();
    window->release();
    unsetenv("VARNEL_ICON_THEME");
  }
  TFileSystemObject *Show(const std::string &name, CGPoint at) {
    TFileSystemObject *object = TFileSystemObject::FileWithPath(Path(folder + "/" + name), screen, false);
    object->Retain();
    object->SetLocation(at);
    object->UpdateViewTable();
    objects.push_back(object);
    return object;
  }
  // What the view shows, RGBA rows from the top.
  std::vector<uint32_t> Snapshot() {
    CGImageRef image = view->copyImageOfRect(view->bounds());
    std::vector<uint32_t> pixels(400 * 200);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context =
        CGBitmapContextCreate(pixels.data(), 400, 200, 8, 400 * 4, space, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(space);
    CGContextDrawImage(context, CGRectMake(0, 0, 400, 200), image);
    CGContextRelease(context);
    CGImageRelease(image);
    return pixels;
  }
  static uint32_t RGB(const std::vector<uint32_t> &pixels, int x, int y) {
    const auto *p = reinterpret_cast<const uint8_t *>(&pixels[size_t(y) * 400 + size_t(x)]);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  void Click(CGPoint at, Qt::KeyboardModifiers modifiers) {
    const QPointF p(at.x, at.y);
    QMouseEvent down(QEvent::MouseButtonPress, p, widget->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(widget, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, p, widget->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(widget, &up);
  }

  NSAutoreleasePool pool;
  std::string folder;
  NSWindow *window = nullptr;
  TSpriteCanvasView *view = nullptr;
  TestScreen *screen = nullptr;
  TestDesktop *desktop = nullptr;
  QWidget *widget = nullptr;
  std::vector<TFileSystemObject *> objects;
};

TEST_F(OffscreenDesktopTest, ObjectsOfAFolderShowSelectAndComeBack) {
  TFileSystemObject *picture = Show("red.png", CGPointMake(0, 0));
  TFileSystemObject *notes = Show("notes.txt", CGPointMake(150, 0));
  WaitForPreviews();
  ASSERT_NE(picture->GetThumbnail(), nullptr);

  // The picture shows its thumbnail, the text file its type's icon, in the
  // middle of their icon cells; between them the desktop shows through.
  std::vector<uint32_t> pixels = Snapshot();
  const CGRect pictureIcon = picture->ConvertRectToCanvas(picture->GetActualIconFrame());
  const CGRect notesIcon = notes->ConvertRectToCanvas(notes->GetActualIconFrame());
  EXPECT_EQ(RGB(pixels, int(CGRectGetMidX(pictureIcon)), int(CGRectGetMidY(pictureIcon))), 0xff0000u);
  // A 4:3 picture keeps its proportions in the square cell: bands above and below.
  EXPECT_EQ(pixels[size_t(CGRectGetMinY(pictureIcon) + 2) * 400 + size_t(CGRectGetMidX(pictureIcon))], 0u);
  EXPECT_EQ(RGB(pixels, int(CGRectGetMidX(pictureIcon)), int(CGRectGetMinY(pictureIcon) + 10)), 0xff0000u);
  EXPECT_EQ(RGB(pixels, int(CGRectGetMidX(notesIcon)), int(CGRectGetMidY(notesIcon))), 0x0000ffu);
  EXPECT_EQ(pixels[size_t(40) * 400 + 130], 0u);

  // A click selects, a click with Shift adds, a click with Command (Ctrl
  // here) takes away.
  const CGPoint onPicture{CGRectGetMidX(pictureIcon), CGRectGetMidY(pictureIcon)};
  const CGPoint onNotes{CGRectGetMidX(notesIcon), CGRectGetMidY(notesIcon)};
  Click(onPicture, Qt::NoModifier);
  EXPECT_EQ(screen->Selected(), (std::vector<TDesktopObject *>{picture}));
  Click(onNotes, Qt::ShiftModifier);
  EXPECT_EQ(screen->Selected(), (std::vector<TDesktopObject *>{picture, notes}));
  Click(onPicture, Qt::ControlModifier);
  EXPECT_EQ(screen->Selected(), (std::vector<TDesktopObject *>{notes}));
  // A click on the empty part of an object's frame is no click on it.
  Click(CGPointMake(5, 100), Qt::NoModifier);
  EXPECT_EQ(screen->Selected(), (std::vector<TDesktopObject *>{notes}));

  // Moved, archived and shown again: the same place on this display.
  notes->SetLocation(220, 60);
  TArchiver *archive = notes->CopyArchive();
  auto *copy = dynamic_cast<TFileSystemObject *>(TObjectUnit::AllocateFromArchive(archive));
  archive->Release();
  ASSERT_NE(copy, nullptr);
  objects.push_back(copy);
  copy->SetLayer(screen->GetMainLayer());
  EXPECT_TRUE(CGPointEqualToPoint(copy->GetLocation(), CGPointMake(220, 60)));
  EXPECT_EQ(NSString::fromCF(copy->GetTitle())->UTF8String(), std::string(NSString::fromCF(notes->GetTitle())->UTF8String()));
  EXPECT_NE(copy->GetIcon(), nullptr);
}

}  // namespace
