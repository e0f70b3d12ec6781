// Docks hidden with the window ("autoHiding"), in the program built as a
// bundle on a private X server with a window manager: a fresh dock hides a
// moment after the start with the pointer away from it, so does one brought
// out at the edge that the pointer leaves without touching it, and under a
// compositor the fades in and out show nothing black where the docks stand
// (the root is the compositor's plain grey, the dock light). Screenshots are
// kept beside the test's home.
#include <gtest/gtest.h>

#include <QImage>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <algorithm>
#include <vector>
#include <thread>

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

// The band at the bottom of the 640 x 480 screen where the dock stands.
constexpr int kBandTop = 480 - 70;  // below the title tags over the items

// Pixels of the band that are black (or nearly).
int BlackPixelsInBand(const QImage &screen) {
  int black = 0;
  for (int y = kBandTop; y < screen.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
    for (int x = 0; x < screen.width(); ++x)
      black += qRed(row[x]) < 24 && qGreen(row[x]) < 24 && qBlue(row[x]) < 24;
  }
  return black;
}

// Pixels of the band that differ from the screen's top left pixel (the
// root), above its last row or with it.
int DrawnPixelsInBand(const QImage &screen, bool lastRow = true) {
  const QRgb root = screen.pixel(2, 2);
  int drawn = 0;
  for (int y = kBandTop; y < screen.height() - (lastRow ? 0 : 1); ++y)
    for (int x = 0; x < screen.width(); ++x) drawn += screen.pixel(x, y) != root;
  return drawn;
}

// A desktop (with a compositor or not), a session bus and a dock of three
// files at the bottom edge, hidden with the window when the pointer leaves.
class HidingDockDesktop {
 public:
  explicit HidingDockDesktop(bool composited, const char *name) : desktop_(composited) {
    if (const char *missing = DockEndToEndMissing()) {
      missing_ = missing;
      return;
    }
    if (!desktop_.Missing().empty()) {
      missing_ = "no " + desktop_.Missing();
      return;
    }
    home_ = testsupport::MakeScratchFolder(name);
    fs::create_directories(home_ + "/Documents");
    dockfixture::Dock dock;
    for (const char *file : {"one.txt", "two.txt", "three.txt"}) {
      dock.files.push_back(home_ + "/Documents/" + file);
      testsupport::WriteFile(dock.files.back(), "A note.\n");
    }
    dock.morePreferences =
        "<key>autoHiding</key><true/><key>showHidingAnimation</key><true/>"
        "<key>autoHideDelay</key><real>0.3</real><key>minimumHidingOpacity</key><real>0</real>";
    prepared_ = PrepareDockHome(home_, dock);
  }

  const std::string &Missing() const { return missing_; }
  bool Ready() const { return desktop_.Ready() && !bus_.Address().empty() && prepared_; }
  const std::string &Display() const { return desktop_.Display(); }
  const std::string &Home() const { return home_; }

  ::testing::AssertionResult Start() {
    program_ = std::make_unique<RunningDock>(home_, Display(), bus_.Address());
    return program_->Loaded();
  }
  std::string Output() const { return program_ ? program_->Output() : std::string(); }
  void Stop() {
    ASSERT_EQ(kill(program_->Pid(), SIGTERM), 0);
    EXPECT_EQ(program_->Wait(), 0) << program_->Output();
  }

  // Whether the dock is out: its window takes input on its body.
  bool Shown() const { return DockWindowTakesInputAt(Display(), 320, 460); }
  // Whether it is hidden: input on the edge's last row alone, nothing drawn
  // above it (without a compositor that row shows at full opacity).
  bool Hidden(QImage *screen = nullptr) const {
    if (Shown() || !DockWindowTakesInputAt(Display(), 320, 479)) return false;
    const QImage now = xscreenshot::Capture(Display());
    if (screen) *screen = now;
    return !now.isNull() && DrawnPixelsInBand(now, false) == 0;
  }

  void Save(const QImage &screen, const std::string &name) const {
    screen.save(QString::fromStdString(home_ + "/" + name), "PNG");
  }

 private:
  XDesktop desktop_;
  testsupport::SessionBus bus_;
  std::string missing_, home_;
  bool prepared_ = false;
  std::unique_ptr<RunningDock> program_;
};

// With the pointer away from where the dock comes out, a fresh dock hides
// after the delay, as it does once the pointer has left it: nothing of the
// pointer passing over it is needed first.
TEST(AutoHideWindowEndToEnd, AFreshDockHidesAfterStartWithThePointerAway) {
  HidingDockDesktop desktop(false, "hiding-fresh");
  if (!desktop.Missing().empty()) GTEST_SKIP() << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  Pointer(desktop.Display(), 320, 100, false);
  ASSERT_TRUE(desktop.Start());
  QImage screen;
  const bool hidden = testsupport::WaitUntil([&] { return desktop.Hidden(&screen); }, 10000);
  if (screen.isNull()) screen = xscreenshot::Capture(desktop.Display());
  desktop.Save(screen, "after-start.png");
  EXPECT_TRUE(hidden) << "the dock stays out; screenshot " << desktop.Home() << "/after-start.png\n"
                      << desktop.Output();
  desktop.Stop();
}

// A dock brought out by the pointer at the edge away from where its body
// stands stays out while the pointer goes along the edge, and hides again
// after the delay when the pointer leaves without coming onto it: going
// along the edge or off it moves nothing of the dock's.
TEST(AutoHideWindowEndToEnd, ADockRevealedAtTheEdgeHidesWhenThePointerLeavesWithoutComingOntoIt) {
  HidingDockDesktop desktop(false, "hiding-edge");
  if (!desktop.Missing().empty()) GTEST_SKIP() << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  Pointer(desktop.Display(), 320, 100, false);
  ASSERT_TRUE(desktop.Start());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return desktop.Hidden(); }, 10000)) << desktop.Output();
  // The bottom edge far left of the dock (which stands around the middle).
  Pointer(desktop.Display(), 20, 479, false);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return desktop.Shown(); }, 10000))
      << "the edge did not bring the dock out\n" << desktop.Output();
  const QImage out = xscreenshot::Capture(desktop.Display());
  desktop.Save(out, "revealed.png");
  // The pointer goes along the edge for longer than the delay (paced input,
  // not a wait for the program), still clear of the dock, then leaves it.
  for (int x = 20; x <= 120; x += 5) {
    Pointer(desktop.Display(), x, 479, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(75));
  }
  EXPECT_TRUE(desktop.Shown()) << "the pointer at the edge did not hold the dock out";
  Pointer(desktop.Display(), 120, 100, false);
  QImage screen;
  const bool hidden = testsupport::WaitUntil([&] { return desktop.Hidden(&screen); }, 10000);
  if (screen.isNull()) screen = xscreenshot::Capture(desktop.Display());
  desktop.Save(screen, "after-edge.png");
  EXPECT_TRUE(hidden) << "the dock stays out; screenshots " << desktop.Home() << "/revealed.png, after-edge.png\n"
                      << desktop.Output();
  desktop.Stop();
}

// The band of the screen read alone, over a connection of its own, so that
// reads follow each other a few milliseconds apart: a wrong frame of the
// compositor lasts about that long.
class BandReader {
 public:
  explicit BandReader(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~BandReader() { xcb_disconnect(c_); }
  // The band's black pixels now, -1 when it cannot be read; the band's
  // image too when asked.
  int Black(QImage *image = nullptr) {
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, kBandTop, 640, 480 - kBandTop, ~0u), nullptr);
    if (!reply || xcb_get_image_data_length(reply) < 640 * (480 - kBandTop) * 4) {
      free(reply);
      return -1;
    }
    const QImage band(xcb_get_image_data(reply), 640, 480 - kBandTop, QImage::Format_RGB32);
    int black = 0;
    for (int y = 0; y < band.height(); ++y) {
      const auto *row = reinterpret_cast<const QRgb *>(band.constScanLine(y));
      for (int x = 0; x < band.width(); ++x) black += qRed(row[x]) < 24 && qGreen(row[x]) < 24 && qBlue(row[x]) < 24;
    }
    if (image) *image = band.copy();
    free(reply);
    return black;
  }

 private:
  xcb_connection_t *c_;
  xcb_window_t root_ = XCB_NONE;
};

// The dock is brought out by the pointer at the bottom edge and hidden by it
// going away from its body, many times; the band where it stands is read as
// fast as it can be the while. The dock comes out at once and fades out, and
// the root shows through where it is not: no read may find black there.
TEST(AutoHideCompositedEndToEnd, FadingDocksInAndOutLeavesNothingBlackWhereTheyStand) {
  HidingDockDesktop desktop(true, "hiding-composited");
  if (!desktop.Missing().empty()) GTEST_SKIP() << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  Pointer(desktop.Display(), 320, 100, false);
  ASSERT_TRUE(desktop.Start());
  const std::string &display = desktop.Display();
  BandReader band(display);

  int worst = 0, reads = 0, blackReads = 0;
  QImage blackest;
  // Reads the band for the time; the worst read's band is kept.
  auto watch = [&](int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
      QImage image;
      const int black = band.Black(&image);
      ++reads;
      if (black <= 0) continue;
      ++blackReads;
      if (black > worst) blackest = image;
      worst = std::max(worst, black);
    }
  };
  QImage shown;
  for (int round = 0; round < 20; ++round) {
    // Out at the edge after the short delay of a hidden dock; then onto its
    // body and away, and it fades out after the hiding delay.
    Pointer(display, 320, 479, false);
    watch(500);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return desktop.Shown(); }, 10000))
        << "round " << round << ": the dock did not come out\n" << desktop.Output();
    Pointer(display, 320, 455, false);
    if (shown.isNull()) {
      ASSERT_TRUE(WaitUntilStill(display));
      shown = xscreenshot::Capture(display);
      desktop.Save(shown, "shown.png");
      ASSERT_GT(DrawnPixelsInBand(shown), 2000) << "no dock drawn; screenshot " << desktop.Home() << "/shown.png";
      ASSERT_EQ(BlackPixelsInBand(shown), 0) << "the dock itself has black; screenshot " << desktop.Home()
                                             << "/shown.png";
    }
    Pointer(display, 320, 100, false);
    watch(700);
    QImage hidden;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return desktop.Hidden(&hidden); }, 10000))
        << "round " << round << ": the dock did not hide\n" << desktop.Output();
  }
  if (!blackest.isNull()) desktop.Save(blackest, "blackest.png");
  EXPECT_EQ(blackReads, 0) << blackReads << " of " << reads << " reads found black where the dock stands, "
                           << worst << " pixels at worst; band of the screen " << desktop.Home() << "/blackest.png";
  desktop.Stop();
}

}  // namespace
