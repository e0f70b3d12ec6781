// An auto-hiding dock in the program built as a bundle, on a private X
// server with a window manager: at rest only a sliver of its hidden tab at
// the bottom edge takes the pointer; the real pointer resting there expands
// the dock, and the dock collapses again once the pointer has been away for
// the delay. Screenshots of each state are kept beside the test's home.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "XDesktop.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace {

const std::string kExecutable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";

using Clock = std::chrono::steady_clock;

// Waits up to the time for the dock window to take (or stop taking) input
// at the point; answers how long that took, or -1 ms.
std::chrono::milliseconds WaitForInput(const std::string &display, int x, int y, bool takes, int milliseconds) {
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(milliseconds)) {
    if (DockWindowTakesInputAt(display, x, y) == takes)
      return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::chrono::milliseconds(-1);
}

// The rows at the bottom of the screen that differ from the top row of the
// bottom area (the desktop's background).
int DrawnRows(const QImage &screen, int depth) {
  int rows = 0;
  const QRgb background = screen.pixel(5, screen.height() - depth - 1);
  for (int y = screen.height() - depth; y < screen.height(); ++y) {
    bool drawn = false;
    for (int x = screen.width() / 4; x < screen.width() * 3 / 4 && !drawn; x += 2)
      drawn = screen.pixel(x, y) != background;
    rows += drawn;
  }
  return rows;
}

TEST(AutoHideEndToEnd, TheDockExpandsUnderThePointerAtTheEdgeAndCollapsesAfterTheDelay) {
  if (access(kExecutable.c_str(), X_OK) != 0) GTEST_SKIP() << "the bundle is not built";
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is missing";
  XDesktop desktop(false);
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  testsupport::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty());

  const std::string home = testsupport::MakeScratchFolder("auto-hide");
  const std::string config = home + "/.config", data = home + "/.local/share";
  fs::create_directories(home + "/Documents");
  dockfixture::Dock dock;
  for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
    dock.files.push_back(home + "/Documents/" + name);
    testsupport::WriteFile(dock.files.back(), "A note.\n");
  }
  dock.magnification = 0;
  dock.autoHiding = true;
  ASSERT_TRUE(dockfixture::WritePreferences(config, dock));
  ASSERT_TRUE(dockfixture::WriteDataFolder(data + "/Varnel", dock));

  testsupport::Child program({kExecutable}, dockfixture::ProgramEnvironment(home, desktop.Display(), bus.Address()));
  ASSERT_TRUE(program.WaitForOutput("Loaded workspaces.", 20000)) << program.Output();

  // At rest the dock is hidden: only the last rows of the screen take the pointer.
  const int middle = 320, edge = 479, body = 450;
  // The dock starts expanded and folds up once it has looked at the pointer:
  // wait for that, or the pointer would come to rest on a dock still folding.
  ASSERT_TRUE(PollUntil([&] {
    return DockWindowTakesInputAt(desktop.Display(), middle, edge) &&
           !DockWindowTakesInputAt(desktop.Display(), middle, body);
  })) << program.Output();
  QImage hidden;
  PollUntil([&] { return DrawnRows(hidden = xscreenshot::Capture(desktop.Display()), 60) <= 6; });
  ASSERT_FALSE(hidden.isNull());
  hidden.save(QString::fromStdString(home + "/hidden.png"), "PNG");
  EXPECT_LE(DrawnRows(hidden, 60), 6) << "a sliver of the tab at most; screenshot " << home << "/hidden.png";

  // The pointer rests on the edge: after the delay the dock comes out.
  Pointer(desktop.Display(), middle, edge, false);
  const auto opened = WaitForInput(desktop.Display(), middle, body, true, 10000);
  ASSERT_GE(opened.count(), 0) << "the dock did not expand\n" << program.Output();
  EXPECT_GE(opened.count(), 250) << "it waits for the delay first";
  QImage expanded;
  PollUntil([&] { return DrawnRows(expanded = xscreenshot::Capture(desktop.Display()), 60) >= 40; });
  expanded.save(QString::fromStdString(home + "/expanded.png"), "PNG");
  EXPECT_GE(DrawnRows(expanded, 60), 40) << "the dock stands at the edge; screenshot " << home << "/expanded.png";

  // Moving over the dock keeps it out; leaving it folds it up after the delay.
  Pointer(desktop.Display(), middle + 20, body, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(DockWindowTakesInputAt(desktop.Display(), middle, body)) << "the pointer is over the dock";
  Pointer(desktop.Display(), middle, 100, false);
  const auto closed = WaitForInput(desktop.Display(), middle, body, false, 10000);
  ASSERT_GE(closed.count(), 0) << "the dock did not collapse\n" << program.Output();
  EXPECT_GE(closed.count(), 250) << "it waits for the delay first";
  QImage collapsed;
  PollUntil([&] { return DrawnRows(collapsed = xscreenshot::Capture(desktop.Display()), 60) <= 6; });
  collapsed.save(QString::fromStdString(home + "/collapsed.png"), "PNG");
  EXPECT_LE(DrawnRows(collapsed, 60), 6) << "screenshot " << home << "/collapsed.png";
  EXPECT_TRUE(DockWindowTakesInputAt(desktop.Display(), middle, edge)) << "the sliver waits for the pointer again";

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

}  // namespace
