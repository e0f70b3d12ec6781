// A folder on a desktop, end to end under a private X server: this test
// plays the dock and asks for the desktop of a folder that holds a
// sub-folder; in the built desktop program's popover the sub-folder shows as
// a stack of its files, a real double click on it opens its viewer popover
// beside it with an icon per file, and the desktop's popover stays open
// under it. A screenshot of both is left beside the run's temporary folder.

#include <gtest/gtest.h>

#include <CoreFoundation/CFBundle.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>
#include <Foundation/NSThread.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DesktopsChildSession.h"
#include "IconProbe.h"
#include "LightShapes.h"
#include "OwnSessionBus.h"
#include "TestFolder.h"
#include "App/DesktopProgramLauncher.h"
#include "XProbe.h"
#include "XScreenshot.h"
#include "XServer.h"

namespace {

namespace fs = std::filesystem;

class FolderObjectViewerEndToEnd : public DesktopsEndToEndTest {};

bool Inside(const QRect &shape, const MappedWindow &window) {
  return shape.left() >= window.x && shape.right() < window.x + window.width && shape.top() >= window.y &&
         shape.bottom() < window.y + window.height;
}

// The icons in the window: its light shapes of an icon's size. A window
// that has not drawn yet can show light all over, which is no icon.
std::vector<QRect> Icons(const QImage &screen, const MappedWindow &window) {
  std::vector<QRect> icons;
  for (const QRect &shape : LightShapes(screen, window))
    if (Inside(shape, window) && shape.width() < window.width / 2 && shape.height() < window.height / 2)
      icons.push_back(shape);
  return icons;
}

TEST_F(FolderObjectViewerEndToEnd, ADoubleClickOnAFolderOfTheDesktopShowsItsFilesBesideIt) {
  const std::vector<std::string> &heard = session->heard;

  const std::string folder = testsupport::MakeScratchFolder("outer") + "/Outer";
  const std::string inner = folder + "/Inner";
  fs::create_directories(inner);
  for (const char *name : {"one.txt", "two.txt", "three.txt"}) testsupport::WriteFile(inner + "/" + name, name);
  // The folder's stack and the viewer's cells are pictures of the files'
  // icons; without an icon theme for them there is nothing to find.
  if (testsupport::IconImageFile(inner + "/one.txt").empty()) GTEST_SKIP() << "no icon theme for text files";

  const CGRect item = CGRectMake(60, 100, 48, 48);
  ASSERT_TRUE(Vururere::LaunchDesktops(NSString::stringWithUTF8String(folder.c_str()), "E2E-FOLDER", nullptr, item, 3));
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return heard.size() >= 2; }, 20000))
      << "the desktop's popover never showed";
  std::vector<MappedWindow> windows;
  ASSERT_TRUE(
      testsupport::ServeEventsUntil([&] { return !(windows = MappedWindows(server->Display(), 200)).empty(); }));
  const MappedWindow desktop = windows.front();

  // The sub-folder is the one object of the desktop: a stack of its files'
  // icons, once composed.
  QImage screen;
  std::vector<QRect> shapes;
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] {
    screen = xscreenshot::Capture(server->Display());
    shapes = screen.isNull() ? std::vector<QRect>{} : Icons(screen, desktop);
    return !shapes.empty();
  })) << "no folder shows on the desktop";
  const QPoint folderIcon = shapes.front().center();

  // A real double click on it.
  XProbe probe;
  probe.Click(folderIcon.x(), folderIcon.y());
  probe.Click(folderIcon.x(), folderIcon.y());
  MappedWindow viewer;
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] {
    for (const MappedWindow &window : MappedWindows(server->Display(), 100))
      if (window.id != desktop.id) {
        viewer = window;
        return true;
      }
    return false;
  })) << "the folder's viewer never showed";
  // Beside the folder (on its right when there is room, else on its left),
  // never over it.
  EXPECT_TRUE(viewer.x > folderIcon.x() || viewer.x + viewer.width < folderIcon.x())
      << viewer.x << "+" << viewer.width << " over the folder at " << folderIcon.x();

  // An icon per file of the sub-folder.
  int icons = 0;
  testsupport::ServeEventsUntil([&] {
    screen = xscreenshot::Capture(server->Display());
    icons = int(Icons(screen, viewer).size());
    return icons >= 3;
  });
  EXPECT_EQ(icons, 3);
  // Beside the run's temporary folder, so that it outlives the run.
  const std::string shot = testsupport::TemporaryRoot() + "/../folder-object-viewer.png";
  screen.save(QString::fromStdString(shot), "PNG");
  std::printf("screenshot: %s\n", shot.c_str());
  EXPECT_EQ(heard.size(), 2u) << "the desktop's popover closed under its viewer";
}

}  // namespace
