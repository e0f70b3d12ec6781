// The folder viewer in a popover on a real X server with a window manager:
// a temporary folder listed in the grid above a window's button area, with
// its title, item count and icons drawn. A screenshot of it is left in the
// run's temporary folder.

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "StillScreen.h"
#include "TestFolder.h"
#include "UFolderViewer.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"
#include "FolderViewerControllerTestAccess.h"

namespace {

// Runs one scene in two halves: the last test passes RunSceneOnDesktop an environment variable,
// the first test's name and the line that test prints at its end, and the first test skips itself
// without that variable. The scene waits for its windows to be exposed before it takes the
// screenshot, then compares one pixel with the flat colour painted here, so that colour, the
// window's place and the screen size must change together.
class Backdrop : public NSView {
 public:
  using NSView::NSView;
  void drawRect(NSRect) override {
    CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
    CGContextSetRGBFillColor(c, 0.25, 0.3, 0.45, 1);
    CGContextFillRect(c, bounds());
  }
};

bool Exposed(NSWindow *window) {
  // A widget has no window handle until its native window is made, so null counts as not exposed
  // yet and the wait goes on.
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  return handle && handle->isExposed();
}

TEST(FolderViewerX11, ChildRun) {
  if (!std::getenv("VARNEL_X11_FOLDER_VIEWER")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  const std::string display = std::getenv("DISPLAY");
  const std::string folder = testsupport::MakeScratchFolder("Projects");
  for (const char *name : {"Notes.txt", "Budget.csv", "Readme.md", "Plan.txt"})
    testsupport::WriteFile(folder + "/" + name, "some text\n");
  // The subfolder counts as an entry too: with the four files it makes the "5 items" expected
  // below.
  mkdir((folder + "/Archive").c_str(), 0755);

  NSWindow *window = new NSWindow(NSMakeRect(100, 0, 600, 600), NSWindowStyleMaskBorderless);
  // The window is closed and then released by hand at the end, so closing must not release it as
  // well.
  window->setReleasedWhenClosed(false);
  NSView *backdrop = new Backdrop(NSMakeRect(0, 0, 600, 600));
  window->setContentView(backdrop);
  window->orderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return Exposed(window); }, 20000));

  auto *viewer = new TPopoverFolderViewerController();
  // The item spans x 280 to 320 in a window that starts at 100, so its middle is at 400 on the
  // screen, the column probed below.
  viewer->showRelativeToRect(NSMakeRect(280, 20, 40, 40), backdrop, NSMaxYEdge, NSString::stringWithUTF8String(folder.c_str()),
                             true);
  viewer->setAnimates(false);
  ASSERT_TRUE(viewer->isShown());
  // It shows once the folder is listed.
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return viewer->popover()->popoverWindow() != nullptr; }, 20000));
  NSWindow *popup = viewer->popover()->popoverWindow();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return Exposed(popup); }, 20000));
  EXPECT_EQ(std::string(TFolderViewerControllerTestAccess::GetDirectoryContentsLabel(viewer)->stringValue()->UTF8String()), "5 items");
  EXPECT_EQ(viewer->gridView()->tableColumns(), 3);
  EXPECT_EQ(viewer->gridView()->selectionCellIndex(), 0) << "opened from the keyboard";

  const QImage shot = testsupport::StillScreen(display);
  ASSERT_FALSE(shot.isNull());
  const std::string png = testsupport::TemporaryRoot() + "/../varnel-folder-viewer-x11.png";
  shot.save(QString::fromStdString(png));
  printf("screenshot %s\n", png.c_str());
  // The popover stands above the item: its middle is no longer the backdrop.
  const NSSize size = viewer->contentSize();
  // Image rows count down from the top, view points up from the bottom. The item's top edge is at
  // 60, so a content height of 200 gives row 600 - 60 - 20 - 100 = 420.
  const QColor inside = shot.pixelColor(400, 600 - 60 - 20 - int(size.height) / 2);
  // The backdrop's 0.25, 0.3 and 0.45 of 255 round to 64, 77 and 115.
  EXPECT_FALSE(inside.red() == 64 && inside.green() == 77 && inside.blue() == 115) << inside.name().toStdString();

  viewer->close();
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !viewer->isShown(); }, 20000));
  viewer->release();
  window->close();
  window->release();
  backdrop->release();
  // A failed ASSERT returns before this line, so it marks a scene that ran to its end, not one
  // whose EXPECTs all held.
  printf("folder viewer child done\n");
}

TEST(FolderViewerX11, ShowsAFolderInAPopover) {
  RunSceneOnDesktop(false, "VARNEL_X11_FOLDER_VIEWER", "FolderViewerX11.ChildRun", "folder viewer child done",
                    "800x600x24");
}

}  // namespace
