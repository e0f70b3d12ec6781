// The dock program from the built bundle, for real: on a private X server
// with a window manager, a dock of one folder item. A real click on the item
// opens its browser popover above the dock, listing the folder's files; a
// click elsewhere closes it. The screenshot of the open browser is kept
// beside the run's temporary folder.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace {

const std::string kExecutable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";

// The mapped windows that are not the display-sized dock window.
std::vector<MappedWindow> Popups(const std::string &display, int screenWidth) {
  std::vector<MappedWindow> popups;
  for (const MappedWindow &w : MappedWindows(display, 100))
    if (w.width < screenWidth) popups.push_back(w);
  return popups;
}

TEST(FolderItemEndToEnd, AClickOnAFolderItemOpensItsBrowserAboveTheDock) {
  if (access(kExecutable.c_str(), X_OK) != 0) GTEST_SKIP() << "the bundle is not built";
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is missing";
  XDesktop desktop(false);
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  testsupport::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty());

  const std::string home = testsupport::MakeScratchFolder("folder-item");
  const std::string config = home + "/.config", data = home + "/.local/share";
  const std::string folder = home + "/Projects";
  fs::create_directories(folder + "/Archive");
  for (const char *name : {"Budget.csv", "Notes.txt", "Plan.md", "Readme.txt"})
    testsupport::WriteFile(folder + "/" + name, "some text\n");

  dockfixture::Dock dock;
  dock.items = {{"TFolderItem", folder}};
  dock.magnification = 0;  // the item stays where it rests under the pointer
  dock.morePreferences = "<key>openingFilesAction</key><integer>1</integer>";
  ASSERT_TRUE(dockfixture::WritePreferences(config, dock));
  ASSERT_TRUE(dockfixture::WriteDataFolder(data + "/Varnel", dock));

  const QImage desktopOnly = xscreenshot::Capture(desktop.Display());
  ASSERT_FALSE(desktopOnly.isNull());
  testsupport::Child program({kExecutable}, dockfixture::ProgramEnvironment(home, desktop.Display(), bus.Address()));
  ASSERT_TRUE(program.WaitForOutput("Loaded workspaces.", 20000)) << program.Output();

  // The one item stands in the middle of the bottom edge: the dock takes
  // input there, and the item is drawn there before the click.
  QImage screen = desktopOnly;
  const int x = screen.width() / 2;
  int top = -1, bottom = -1;
  ASSERT_TRUE(WaitForDockInputAt(desktop.Display(), x, screen.height() - 20)) << program.Output();
  for (int y = screen.height() - 1; y > screen.height() - 200; --y)
    if (DockWindowTakesInputAt(desktop.Display(), x, y)) {
      if (bottom < 0) bottom = y;
      top = y;
    }
  ASSERT_GT(bottom, top);
  const int y = (top + bottom) / 2;
  ASSERT_FALSE(WaitUntilDrawn(desktop.Display(), desktopOnly, {QPoint(x, y)}, 16, 40).isNull())
      << "the item was not drawn\n" << program.Output();
  ASSERT_TRUE(Popups(desktop.Display(), screen.width()).empty());

  Pointer(desktop.Display(), x, y, true);
  std::vector<MappedWindow> popups;
  const bool opened = PollUntil([&] { return !(popups = Popups(desktop.Display(), screen.width())).empty(); });
  // The browser's icons and names drawn: its middle no longer shows the
  // desktop and stands still.
  if (opened) {
    const MappedWindow &shown = popups.front();
    screen = WaitUntilDrawn(desktop.Display(), desktopOnly,
                            {QPoint(shown.x + shown.width / 2, shown.y + shown.height / 2)}, shown.height / 4, 40);
  }
  if (screen.isNull()) screen = xscreenshot::Capture(desktop.Display());
  // Beside the run's folder, so that it outlives the run.
  const std::string shot = testsupport::TemporaryRoot() + "/../varnel-folder-item-browser.png";
  screen.save(QString::fromStdString(shot), "PNG");
  ASSERT_TRUE(opened) << "no browser opened; screenshot " << shot << "\n" << program.Output();
  popups = Popups(desktop.Display(), screen.width());
  ASSERT_EQ(popups.size(), 1u) << "screenshot " << shot;
  const MappedWindow &browser = popups.front();
  // Above the item, beside it along the edge, big enough for five items.
  EXPECT_LE(browser.y + browser.height, top + 4) << "screenshot " << shot;
  EXPECT_LT(browser.x, x);
  EXPECT_GT(browser.x + browser.width, x);
  EXPECT_GE(browser.width, 300);
  EXPECT_GE(browser.height, 150);
  printf("screenshot %s\n", shot.c_str());

  // A click on the desktop closes it.
  Pointer(desktop.Display(), 40, 40, true);
  EXPECT_TRUE(PollUntil([&] { return Popups(desktop.Display(), screen.width()).empty(); })) << program.Output();

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

}  // namespace
