// An auto-hiding dock in the program built as a bundle, on a private X
// server with a window manager: at rest only a sliver of its hidden tab at
// the bottom edge takes the pointer; the real pointer resting there expands
// the dock, and the dock collapses again once the pointer has been away for
// the delay. A pointer that rests on the edge before the dock starts finds
// the tab appearing under it and expands the dock without moving again.
// Screenshots of each state are kept beside the test's home.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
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

// A desktop with a window manager, a session bus and an auto-hiding dock of
// three files written into a home of its own; Start() runs the dock.
class AutoHideEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *missing = DockEndToEndMissing()) GTEST_SKIP() << missing;
    if (!desktop_.Missing().empty()) GTEST_SKIP() << "no " << desktop_.Missing();
    ASSERT_TRUE(desktop_.Ready());
    ASSERT_FALSE(bus_.Address().empty());
    home_ = testsupport::MakeScratchFolder("auto-hide");
    fs::create_directories(home_ + "/Documents");
    dockfixture::Dock dock;
    for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
      dock.files.push_back(home_ + "/Documents/" + name);
      testsupport::WriteFile(dock.files.back(), "A note.\n");
    }
    dock.magnification = 0;
    dock.autoHiding = true;
    ASSERT_TRUE(PrepareDockHome(home_, dock));
  }

  void Start() {
    program_ = std::make_unique<RunningDock>(home_, Display(), bus_.Address());
    ASSERT_TRUE(program_->Loaded());
  }

  void Stop() {
    ASSERT_EQ(kill(program_->Pid(), SIGTERM), 0);
    EXPECT_EQ(program_->Wait(), 0) << program_->Output();
  }

  // Screenshots until the bottom rows drawn fall in the range (or the time
  // is up); the last one, saved beside the home under the name.
  QImage WaitForDrawnRows(int least, int most, const std::string &name) {
    QImage screen;
    testsupport::WaitUntil([&] {
      screen = xscreenshot::Capture(Display());
      if (screen.isNull()) return false;
      const int rows = DrawnRows(screen, 60);
      return rows >= least && rows <= most;
    }, 10000);
    screen.save(QString::fromStdString(home_ + "/" + name), "PNG");
    return screen;
  }

  const std::string &Display() const { return desktop_.Display(); }

  static constexpr int middle = 320, edge = 479, body = 450;
  XDesktop desktop_{false};
  testsupport::SessionBus bus_;
  std::string home_;
  std::unique_ptr<RunningDock> program_;
};

TEST_F(AutoHideEndToEnd, TheDockExpandsUnderThePointerAtTheEdgeAndCollapsesAfterTheDelay) {
  Start();

  // At rest the dock is hidden: only the last rows of the screen take the
  // pointer, and a sliver of its tab is drawn there.
  ASSERT_TRUE(WaitForDockInputAt(Display(), middle, edge)) << program_->Output();
  EXPECT_FALSE(DockWindowTakesInputAt(Display(), middle, body));
  const QImage hidden = WaitForDrawnRows(1, 6, "hidden.png");
  ASSERT_FALSE(hidden.isNull());
  EXPECT_GE(DrawnRows(hidden, 60), 1) << "the sliver of the tab is drawn; screenshot " << home_ << "/hidden.png";
  EXPECT_LE(DrawnRows(hidden, 60), 6) << "a sliver of the tab at most; screenshot " << home_ << "/hidden.png";

  // The pointer rests on the edge: after the delay the dock comes out.
  Pointer(Display(), middle, edge, false);
  const auto opened = WaitForInput(Display(), middle, body, true, 10000);
  ASSERT_GE(opened.count(), 0) << "the dock did not expand\n" << program_->Output();
  EXPECT_GE(opened.count(), 250) << "it waits for the delay first";
  const QImage expanded = WaitForDrawnRows(40, 60, "expanded.png");
  EXPECT_GE(DrawnRows(expanded, 60), 40) << "the dock stands at the edge; screenshot " << home_ << "/expanded.png";

  // Moving over the dock keeps it out, longer than the delay; leaving it
  // folds it up after the delay.
  Pointer(Display(), middle + 20, body, false);
  EXPECT_LT(WaitForInput(Display(), middle, body, false, 600).count(), 0) << "the pointer is over the dock";
  Pointer(Display(), middle, 100, false);
  const auto closed = WaitForInput(Display(), middle, body, false, 10000);
  ASSERT_GE(closed.count(), 0) << "the dock did not collapse\n" << program_->Output();
  EXPECT_GE(closed.count(), 250) << "it waits for the delay first";
  const QImage collapsed = WaitForDrawnRows(1, 6, "collapsed.png");
  EXPECT_LE(DrawnRows(collapsed, 60), 6) << "screenshot " << home_ << "/collapsed.png";
  EXPECT_GE(DrawnRows(collapsed, 60), 1) << "screenshot " << home_ << "/collapsed.png";
  EXPECT_TRUE(DockWindowTakesInputAt(Display(), middle, edge)) << "the sliver waits for the pointer again";

  Stop();
}

// The server tells a window that comes to lie under a pointer at rest only
// that the pointer entered it, with no motion after: the tab appearing under
// the pointer still brings the dock out.
TEST_F(AutoHideEndToEnd, TheDockExpandsUnderAPointerRestingWhereItsTabAppears) {
  Pointer(Display(), middle, edge, false);
  Start();
  const auto opened = WaitForInput(Display(), middle, body, true, 10000);
  ASSERT_GE(opened.count(), 0) << "the dock did not expand\n" << program_->Output();
  const QImage expanded = WaitForDrawnRows(40, 60, "expanded-at-start.png");
  EXPECT_GE(DrawnRows(expanded, 60), 40) << "the dock stands at the edge; screenshot " << home_
                                         << "/expanded-at-start.png";
  Stop();
}

}  // namespace
