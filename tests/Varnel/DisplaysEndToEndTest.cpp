// The dock program across changes of its displays, started from the bundle on
// a private X server with RandR and a window manager:
// - the screen changes its resolution and back: the dock stands at the
//   bottom of the new screen, at the same relative place, and takes the
//   pointer there; back at the first resolution it is where it was, also a
//   dock too long for the smaller screen (a place forced on it is not kept);
//   started again at the smaller resolution it is where it belongs too.
// Screenshots of each state are kept beside the test's home.
#include <gtest/gtest.h>

#include <QImage>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XDesktop.h"
#include "XRandR.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace {

// The columns of the row that differ from the desktop (black under the
// window manager): the dock's ends, or {-1, -1}.
struct Span {
  int left = -1, right = -1;
  double Centre() const { return (left + right) / 2.0; }
};

Span DrawnSpan(const QImage &screen, int row) {
  Span span;
  if (row < 0 || row >= screen.height()) return span;
  for (int x = 0; x < screen.width(); ++x) {
    if (qGray(screen.pixel(x, row)) <= 20) continue;
    if (span.left < 0) span.left = x;
    span.right = x;
  }
  return span;
}

// A dock of `files` text files at the bottom edge, in a home of its own.
class DisplaysEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *missing = DockEndToEndMissing()) GTEST_SKIP() << missing;
    if (!desktop_.Missing().empty()) GTEST_SKIP() << "no " << desktop_.Missing();
    ASSERT_TRUE(desktop_.Ready());
    ASSERT_FALSE(bus_.Address().empty());
  }

  void MakeHome(const std::string &name, int files) {
    home_ = testsupport::MakeScratchFolder(name);
    fs::create_directories(home_ + "/Documents");
    dockfixture::Dock dock;
    for (int i = 0; i < files; ++i) {
      dock.files.push_back(home_ + "/Documents/note " + std::to_string(i) + ".txt");
      testsupport::WriteFile(dock.files.back(), "A note.\n");
    }
    dock.magnification = 0;
    dock.morePreferences = "<key>disableDockAnimations</key><true/>";
    ASSERT_TRUE(dockfixture::WritePreferences(home_ + "/.config", dock));
    ASSERT_TRUE(dockfixture::WriteDataFolder(home_ + "/.local/share/Varnel", dock));
  }

  void Start() {
    program_ = std::make_unique<testsupport::Child>(
        std::vector<std::string>{kDockExecutable}, dockfixture::ProgramEnvironment(home_, Display(), bus_.Address()));
    ASSERT_TRUE(program_->WaitForOutput("Loaded workspaces.", 20000)) << program_->Output();
  }

  void Stop() {
    ASSERT_EQ(kill(program_->Pid(), SIGTERM), 0);
    EXPECT_EQ(program_->Wait(), 0) << program_->Output();
  }

  // Waits for the dock, drawn on the row 20 pixels above the bottom of a
  // screen of that size, to be centred within a few pixels of `centre` and
  // to take the pointer there; then for everything to be still. Fails the
  // test otherwise. The screenshot is kept under the name.
  void ExpectDockAt(int width, int height, double centre, const std::string &name) {
    QImage screen;
    Span span;
    const bool there = PollUntil([&] {
      screen = xscreenshot::Capture(Display());
      if (screen.isNull() || screen.width() != width || screen.height() != height) return false;
      span = DrawnSpan(screen, height - 20);
      return span.left >= 0 && std::abs(span.Centre() - centre) <= 4 &&
             DockWindowTakesInputAt(Display(), int(centre), height - 20);
    });
    WaitUntilStill(Display());
    const std::string shot =
        testsupport::SaveShot(xscreenshot::Capture(Display()), home_, fs::path(home_).filename().string() + "-" + name);
    EXPECT_TRUE(there) << "the dock is drawn from " << span.left << " to " << span.right << " on a " << width << "x"
                       << height << " screen, not centred at " << centre << "; screenshot " << shot << "\n"
                       << program_->Output();
    EXPECT_LT(span.right, width) << shot;
    // Nothing of the dock above the bottom strip.
    EXPECT_EQ(DrawnSpan(screen, height - 120).left, -1) << "the dock floats above the edge; screenshot " << shot;
  }

  const std::string &Display() const { return desktop_.Display(); }

  XDesktop desktop_{false, "1024x600x24"};
  testsupport::SessionBus bus_;
  std::string home_;
  std::unique_ptr<testsupport::Child> program_;
};

TEST_F(DisplaysEndToEnd, TheDockFollowsANewResolutionAndIsBackInItsPlaceWithTheOld) {
  // Three notes fit both screens; fifteen are longer than the smaller one,
  // which the dock then fills.
  const struct {
    const char *name;
    int files;
  } cases[] = {{"resolution-short", 3}, {"resolution-long", 15}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MakeHome(c.name, c.files);
    ASSERT_TRUE(xrandr::SetScreenSize(Display(), 1024, 600));
    Start();
    ExpectDockAt(1024, 600, 512, "at-1024x600.png");
    ASSERT_TRUE(xrandr::SetScreenSize(Display(), 640, 480));
    ExpectDockAt(640, 480, 320, "at-640x480.png");
    ASSERT_TRUE(xrandr::SetScreenSize(Display(), 1024, 600));
    ExpectDockAt(1024, 600, 512, "back-at-1024x600.png");
    Stop();

    // Started at the smaller resolution, and changed back while it runs.
    ASSERT_TRUE(xrandr::SetScreenSize(Display(), 640, 480));
    Start();
    ExpectDockAt(640, 480, 320, "started-at-640x480.png");
    ASSERT_TRUE(xrandr::SetScreenSize(Display(), 1024, 600));
    ExpectDockAt(1024, 600, 512, "started-small-back-at-1024x600.png");
    Stop();
  }
}

}  // namespace
