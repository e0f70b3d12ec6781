// The dock program from the built bundle with a dock of the Trash and an
// application, on a private X server with a window manager, a private
// session bus and a HOME of its own. A real click launches the application
// and its running indicator appears under its icon; a file another program
// moves to the Trash turns the Trash full without a click; a real click on
// the Trash shows it through the desktop's handler of "trash:" locations
// (here a test handler that writes what it was asked).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "XDesktop.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace {

// Takes screenshots until the square around the point differs from the
// image in more than the given number of pixels, or ten seconds passed;
// the last one taken.
QImage WaitForChange(const std::string &display, const QImage &before, int cx, int cy, int half, int pixels) {
  QImage now;
  testsupport::WaitUntil([&] {
    now = xscreenshot::Capture(display);
    return !now.isNull() && ChangedPixels(before, now, cx, cy, half) > pixels;
  }, 10000);
  return now;
}

TEST(TrashApplicationEndToEnd, AClickLaunchesTheApplicationAndTheTrashFollowsItsFolder) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);

  const std::string home = testsupport::MakeScratchFolder("trash-application");
  const std::string config = home + "/.config", data = home + "/.local/share";
  fs::create_directories(config);
  fs::create_directories(data + "/applications");

  // The application: a bundle whose program shows a plain window.
  const std::string bundle = home + "/Applications/Window.app";
  fs::create_directories(bundle + "/Contents/MacOS");
  testsupport::WriteFile(bundle + "/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>com.example.window</string>"
                         "<key>CFBundleExecutable</key><string>Window</string>"
                         "<key>CFBundleName</key><string>Window</string></dict></plist>\n");
  fs::copy_file(TEST_WINDOW_PATH, bundle + "/Contents/MacOS/Window");

  // The desktop's handler of "trash:" locations writes what it was asked.
  const std::string opened = home + "/opened.txt", opener = home + "/opener.sh";
  testsupport::WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + opened + ".part' && mv '" + opened +
                                     ".part' '" + opened + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  testsupport::WriteFile(data + "/applications/trash-opener.desktop",
                         "[Desktop Entry]\nType=Application\nName=Trash Opener\nExec=" + opener +
                             " %u\nMimeType=x-scheme-handler/trash;\nNoDisplay=true\n");
  testsupport::WriteFile(config + "/mimeapps.list",
                         "[Default Applications]\nx-scheme-handler/trash=trash-opener.desktop\n");

  dockfixture::Dock dock;
  dock.items = {{"TTrashItem", ""}, {"TApplicationItem", bundle}};
  dock.magnification = 0;  // the items stay where they rest under the pointer
  ASSERT_TRUE(PrepareDockHome(home, dock));

  const QImage desktopOnly = xscreenshot::Capture(desktop.Display());
  ASSERT_FALSE(desktopOnly.isNull());
  RunningDock program(home, desktop.Display(), bus.Address());
  ASSERT_TRUE(program.Loaded());

  // Two items in the middle of the bottom edge: the Trash left of the
  // middle, the application right of it, 50 points apart. The "before"
  // picture waits until both are drawn and the dock stands still.
  const int width = desktopOnly.width(), height = desktopOnly.height();
  const int trashX = width / 2 - 25, applicationX = width / 2 + 25, itemY = height - 8 - 24;
  ASSERT_TRUE(WaitForDockInputAt(desktop.Display(), width / 2, height - 30)) << program.Output();
  const QImage before =
      WaitUntilDrawn(desktop.Display(), desktopOnly, {QPoint(trashX, itemY), QPoint(applicationX, itemY)}, 16, 40);
  ASSERT_FALSE(before.isNull()) << "the items were not drawn\n" << program.Output();
  before.save(QString::fromStdString(home + "/1-dock.png"), "PNG");

  // A real click on the application launches it; the dock learns of it from
  // the window list and draws the indicator under the icon.
  Pointer(desktop.Display(), applicationX, itemY, true);
  ASSERT_TRUE(program.WaitForOutput("ready", 20000)) << "the application did not start\n" << program.Output();
  QImage running = WaitForChange(desktop.Display(), before, applicationX, height - 4, 4, 3);
  running.save(QString::fromStdString(home + "/2-running.png"), "PNG");
  EXPECT_GT(ChangedPixels(before, running, applicationX, height - 4, 4), 3)
      << "no indicator under the application; screenshots in " << home << "\n" << program.Output();
  EXPECT_EQ(ChangedPixels(before, running, trashX, height - 4, 4), 0) << "none under the Trash";

  // Another program moves a file to the Trash: the Trash turns full.
  const QImage empty = xscreenshot::Capture(desktop.Display());
  const std::string trash = data + "/Trash";
  fs::create_directories(trash + "/files");
  fs::create_directories(trash + "/info");
  testsupport::WriteFile(trash + "/info/draft.txt.trashinfo",
                         "[Trash Info]\nPath=" + home + "/draft.txt\nDeletionDate=2026-01-01T10:00:00\n");
  testsupport::WriteFile(trash + "/files/draft.txt", "a draft\n");
  const QImage full = WaitForChange(desktop.Display(), empty, trashX, itemY, 20, 30);
  full.save(QString::fromStdString(home + "/3-full.png"), "PNG");
  EXPECT_GT(ChangedPixels(empty, full, trashX, itemY, 20), 30)
      << "the Trash did not turn full; screenshots in " << home << "\n" << program.Output();

  // A click on the Trash shows it.
  Pointer(desktop.Display(), trashX, itemY, true);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(opened); }, 20000)) << program.Output();
  EXPECT_EQ(testsupport::ReadFile(opened), "trash:///\n");

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

}  // namespace
