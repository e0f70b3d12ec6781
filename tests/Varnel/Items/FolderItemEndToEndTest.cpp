// The dock program from the built bundle, for real: on a private X server
// with a window manager, a dock of one folder item. A real click on the item
// opens its browser popover above the dock, listing the folder's files; a
// click elsewhere closes it. Under a compositing manager the browser hides
// what stands behind it, and a double click on a sub-folder goes into it
// and leaves the browser open. The screenshots are kept beside the run's
// temporary folder.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <csignal>
#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "LightShapes.h"
#include "TestFolder.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace {

// The mapped windows that were not there before, but for the dock's window
// (as large as the screen, which it may map again).
std::vector<MappedWindow> NewWindows(const std::string &display, const std::vector<MappedWindow> &before,
                                     const QSize &screen) {
  std::vector<MappedWindow> fresh;
  for (const MappedWindow &w : MappedWindows(display, 100))
    if ((w.width < screen.width() || w.height < screen.height()) &&
        std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; }))
      fresh.push_back(w);
  return fresh;
}

// A dock of one folder item, "Projects" (a sub-folder "Archive" that holds
// one file, and four files), on a desktop of its own; the item's browser is
// opened by a real click on it.
class FolderItemEndToEnd : public ::testing::Test {
 protected:
  // Skips, or fails, when the run cannot be had; `behind` starts a window
  // of stripes under everything first. The item shows `shown`, the
  // Projects folder of the home when empty.
  void OpenBrowser(bool composited, const std::string &name, bool behind, const std::string &shown = {}) {
    if (const char *missing = DockEndToEndMissing()) GTEST_SKIP() << missing;
    desktop_ = std::make_unique<XDesktop>(composited);
    if (!desktop_->Missing().empty()) GTEST_SKIP() << "no " << desktop_->Missing();
    ASSERT_TRUE(desktop_->Ready());
    bus_ = std::make_unique<testsupport::SessionBus>();
    ASSERT_FALSE(bus_->Address().empty());

    home_ = testsupport::MakeScratchFolder(name);
    folder_ = home_ + "/Projects";
    fs::create_directories(folder_ + "/Archive");
    testsupport::WriteFile(folder_ + "/Archive/Old plan.md", "old\n");
    for (const char *file : {"Budget.csv", "Notes.txt", "Plan.md", "Readme.txt"})
      testsupport::WriteFile(folder_ + "/" + file, "some text\n");

    if (!shown.empty()) folder_ = shown;
    dockfixture::Dock dock;
    dock.items = {{"TFolderItem", folder_}};
    dock.magnification = 0;  // the item stays where it rests under the pointer
    dock.morePreferences = "<key>openingFilesAction</key><integer>1</integer>";
    ASSERT_TRUE(PrepareDockHome(home_, dock));
    const std::vector<std::string> environment =
        dockfixture::ProgramEnvironment(home_, Display(), bus_->Address());
    if (behind) {
      stripes_ = std::make_unique<testsupport::Child>(std::vector<std::string>{TEST_WINDOW_PATH, "--stripes"},
                                                      environment);
      ASSERT_TRUE(stripes_->WaitForOutput("ready", 20000)) << stripes_->Output();
    }

    // What shows before the dock: the item's place is found against it.
    ASSERT_TRUE(WaitUntilStill(Display()));
    const QImage before = xscreenshot::Capture(Display());
    ASSERT_FALSE(before.isNull());
    program_ = std::make_unique<RunningDock>(home_, Display(), bus_->Address());
    ASSERT_TRUE(program_->Loaded());

    // The one item stands in the middle of the bottom edge: the dock takes
    // input there, and the item is drawn there before the click.
    const int x = before.width() / 2;
    int bottom = -1;
    ASSERT_TRUE(WaitForDockInputAt(Display(), x, before.height() - 20)) << program_->Output();
    for (int y = before.height() - 1; y > before.height() - 200; --y)
      if (DockWindowTakesInputAt(Display(), x, y)) {
        if (bottom < 0) bottom = y;
        itemTop_ = y;
      }
    ASSERT_GT(bottom, itemTop_);
    item_ = QPoint(x, (itemTop_ + bottom) / 2);
    ASSERT_FALSE(WaitUntilDrawn(Display(), before, {item_}, 16, 40).isNull())
        << "the item was not drawn\n" << program_->Output();
    shown_ = MappedWindows(Display(), 100);
    screenSize_ = before.size();

    Pointer(Display(), item_.x(), item_.y(), true);
    clicked_ = std::chrono::steady_clock::now();
    std::vector<MappedWindow> popups;
    const bool opened = testsupport::WaitUntil([&] { return !(popups = NewWindows(Display(), shown_, screenSize_)).empty(); }, 10000);
    // The browser's icons and names drawn: its middle no longer shows what
    // was there and stands still.
    if (opened) {
      const MappedWindow &browser = popups.front();
      screen_ = WaitUntilDrawn(Display(), before, {QPoint(browser.x + browser.width / 2, browser.y + browser.height / 2)},
                               browser.height / 4, 40);
    }
    if (screen_.isNull()) screen_ = xscreenshot::Capture(Display());
    // Beside the run's folder, so that it outlives the run.
    shot_ = testsupport::TemporaryRoot() + "/../varnel-" + name + ".png";
    screen_.save(QString::fromStdString(shot_), "PNG");
    std::printf("screenshot %s\n", shot_.c_str());
    std::fflush(stdout);
    ASSERT_TRUE(opened) << "no browser opened; screenshot " << shot_ << "\n" << program_->Output();
    popups = NewWindows(Display(), shown_, screenSize_);
    ASSERT_EQ(popups.size(), 1u) << "screenshot " << shot_;
    browser_ = popups.front();
  }
  void TearDown() override {
    if (!program_) return;
    ASSERT_EQ(kill(program_->Pid(), SIGTERM), 0);
    EXPECT_EQ(program_->Wait(), 0) << program_->Output();
  }
  const std::string &Display() const { return desktop_->Display(); }
  std::vector<MappedWindow> Browsers() const { return NewWindows(Display(), shown_, screenSize_); }
  // Waits until the one browser takes the room of a long folder (half the
  // screen or more; a folder that takes a while to list shows "Loading..."
  // first) and keeps it as browser_.
  ::testing::AssertionResult BrowserGrown() {
    std::vector<MappedWindow> browsers;
    if (!testsupport::WaitUntil([&] {
          browsers = Browsers();
          return browsers.size() == 1 && browsers.front().height >= screenSize_.height() / 2;
        }, 10000))
      return ::testing::AssertionFailure() << "the browser never grew; screenshot " << shot_ << "\n"
                                           << program_->Output();
    browser_ = browsers.front();
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<XDesktop> desktop_;
  std::unique_ptr<testsupport::SessionBus> bus_;
  std::unique_ptr<testsupport::Child> stripes_;
  std::unique_ptr<RunningDock> program_;
  std::string home_, folder_, shot_;
  QPoint item_;
  int itemTop_ = -1;
  std::vector<MappedWindow> shown_;  // before the browser opened
  QSize screenSize_;
  QImage screen_;                    // with the browser drawn
  MappedWindow browser_;
  std::chrono::steady_clock::time_point clicked_;
};

// A folder of a hundred thousand files on a tmpfs, removed with the test.
class HugeFolder {
 public:
  HugeFolder() {
    char pattern[] = "/dev/shm/varnel-huge-XXXXXX";
    if (!mkdtemp(pattern)) return;
    root_ = pattern;
    folder_ = root_ + "/Downloads";
    fs::create_directories(folder_);
    for (int i = 0; i < kCount; ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "/download %06d.txt", i);
      if (FILE *file = std::fopen((folder_ + name).c_str(), "w")) std::fclose(file);
    }
  }
  ~HugeFolder() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  static constexpr int kCount = 100000;
  const std::string &Folder() const { return folder_; }

 private:
  std::string root_, folder_;
};

TEST_F(FolderItemEndToEnd, AClickOnAFolderItemOpensItsBrowserAboveTheDock) {
  OpenBrowser(false, "folder-item-browser", false);
  if (IsSkipped() || HasFatalFailure()) return;
  // Above the item (its arrow's tip on the dock, above the item's middle),
  // beside it along the edge, big enough for five items.
  EXPECT_LE(browser_.y + browser_.height, item_.y()) << "screenshot " << shot_;
  EXPECT_LT(browser_.x, item_.x());
  EXPECT_GT(browser_.x + browser_.width, item_.x());
  EXPECT_GE(browser_.width, 300);
  EXPECT_GE(browser_.height, 150);

  // A click on the desktop closes it.
  Pointer(Display(), 40, 40, true);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Browsers().empty(); }, 10000)) << program_->Output();
}

// A folder of a hundred thousand files: the browser opens at once, no
// taller than the screen, its first icons drawn (the folder is listed on a
// worker and only the cells that show are made); the dock answers the
// next click, which closes it.
TEST_F(FolderItemEndToEnd, AFolderOfAHundredThousandFilesOpensWithinTheScreenWithItsFirstIcons) {
  HugeFolder huge;
  ASSERT_FALSE(huge.Folder().empty());
  OpenBrowser(false, "folder-item-huge", false, huge.Folder());
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(BrowserGrown());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked_).count();
  std::printf("the browser of %d files had its size %.2f s after the click\n", HugeFolder::kCount, seconds);
  // Icons and names in the grid's first rows, under the title bar: the
  // many shades of drawn icons and text, on the browser's plate all along
  // (none of the black desktop shows there once it is drawn at its size).
  const auto shadesOfFirstRows = [&](const QImage &screen) {
    std::set<QRgb> shades;
    for (int y = browser_.y + 44; y < browser_.y + 160; ++y)
      for (int x = browser_.x + 20; x < browser_.x + browser_.width - 20; ++x) shades.insert(screen.pixel(x, y));
    return shades.count(qRgb(0, 0, 0)) ? size_t(0) : shades.size();
  };
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    screen_ = xscreenshot::Capture(Display());
    return shadesOfFirstRows(screen_) > 30;
  }, 10000)) << "no icons drawn";
  ASSERT_TRUE(WaitUntilStill(Display()));
  screen_ = xscreenshot::Capture(Display());
  screen_.save(QString::fromStdString(shot_), "PNG");
  std::printf("screenshot %s\n", shot_.c_str());
  EXPECT_GE(browser_.y, 0) << "screenshot " << shot_;
  EXPECT_LE(browser_.y + browser_.height, item_.y()) << "above the item's middle, within the screen; screenshot " << shot_;
  EXPECT_LE(browser_.height, screenSize_.height());
  EXPECT_LE(browser_.x + browser_.width, screenSize_.width());
  EXPECT_GT(shadesOfFirstRows(screen_), 30u) << "no icons drawn; screenshot " << shot_;

  // The dock answers at once: a click on the desktop beside the dock, below
  // the browser, closes it.
  ASSERT_LT(browser_.y + browser_.height, screenSize_.height() - 10);
  Pointer(Display(), 10, screenSize_.height() - 10, true);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Browsers().empty(); }, 5000)) << program_->Output();
}

// Turns the wheel on the display by the notches, down (positive) or up,
// where the pointer stands.
void Wheel(const std::string &display, int notches) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const uint8_t button = notches > 0 ? 5 : 4;
  for (int i = 0; i < std::abs(notches); ++i) {
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// A folder of thousands of pictures, the last ones by name red and the
// others blue, turned to its end with the wheel as fast as the server
// takes it: the cells of the last screen show their previews (red) soon
// after, and none of the thousands the wheel went by holds them up.
TEST_F(FolderItemEndToEnd, AFolderOfThousandsOfPicturesTurnedToItsEndShowsTheLastScreensPreviews) {
  char pattern[] = "/dev/shm/varnel-pictures-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern, pictures = root + "/Pictures";
  struct Removal {
    std::string root;
    ~Removal() {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    }
  } removal{root};
  fs::create_directories(pictures);
  constexpr int kCount = 3000, kRed = 150;
  for (const auto &[colour, file] : {std::pair{Qt::blue, "/blue.png"}, std::pair{Qt::red, "/red.png"}}) {
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(root + file), "PNG"));
  }
  for (int i = 0; i < kCount; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "/picture %04d.png", i);
    fs::copy_file(root + (i >= kCount - kRed ? "/red.png" : "/blue.png"), pictures + name);
  }
  OpenBrowser(false, "folder-item-pictures", false, pictures);
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(BrowserGrown());
  const auto count = [&](const QImage &screen, const std::function<bool(QColor)> &is) {
    int found = 0;
    for (int y = browser_.y; y < browser_.y + browser_.height; ++y)
      for (int x = browser_.x; x < browser_.x + browser_.width; ++x) found += is(QColor(screen.pixel(x, y)));
    return found;
  };
  const auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
  const auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
  // The first screen's previews, blue, come first.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return count(xscreenshot::Capture(Display()), blue) > 10 * 24 * 24; }, 20000))
      << "no previews on the first screen\n" << program_->Output();

  // The wheel over the grid, far more notches than the content is long.
  Pointer(Display(), browser_.x + browser_.width / 2, browser_.y + browser_.height / 2, false);
  const auto turned = std::chrono::steady_clock::now();
  for (int burst = 0; burst < 40; ++burst) Wheel(Display(), 100);
  // Only red pictures show once the grid stands at its end, as many as a
  // screen holds (each at least a 24-point square), within the deadline.
  QImage screen;
  const bool shown = testsupport::WaitUntil([&] {
    screen = xscreenshot::Capture(Display());
    return count(screen, blue) == 0 && count(screen, red) > 20 * 24 * 24;
  }, 30000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - turned).count();
  ASSERT_TRUE(WaitUntilStill(Display()));
  screen = xscreenshot::Capture(Display());
  shot_ = testsupport::TemporaryRoot() + "/../varnel-folder-item-pictures-end.png";
  screen.save(QString::fromStdString(shot_), "PNG");
  std::printf("the last screen's previews showed %.2f s after the wheel; screenshot %s\n", seconds, shot_.c_str());
  EXPECT_TRUE(shown) << "red " << count(screen, red) << ", blue " << count(screen, blue) << "; screenshot " << shot_
                     << "\n" << program_->Output();
}

// Under a compositing manager the browser is opaque where its content
// stands: nothing of the stripes behind it shows through (it looks the same
// once they are gone). A double click on its sub-folder goes into the
// folder: the first click changes the browser's frame, and the second,
// landing where the browser no longer is, does not close it.
// The server holds the second click for most of the double-click interval,
// so that the first one has gone into the folder by then on a quiet machine
// and the second lands outside; on a loaded one going into the folder takes
// longer, and the popover still tells the double click by the server's
// times of its clicks, not by when it handles them.
TEST_F(FolderItemEndToEnd, UnderACompositorTheBrowserIsOpaqueAndADoubleClickGoesIntoASubFolder) {
  OpenBrowser(true, "folder-item-composited", true);
  if (IsSkipped() || HasFatalFailure()) return;
  // The names show first and the icons follow from a worker, as late as a
  // loaded machine makes them: the browser is whole once each of its five
  // entries shows one, an icon-sized shape off its plate between its title
  // bar and its bottom bar.
  const QRgb plate = screen_.pixel(browser_.x + 16, browser_.y + 16);
  const MappedWindow grid{0, browser_.x + 16, browser_.y + 40, browser_.width - 32, browser_.height - 80};
  // (Exactly: the paper of a file's icon is barely lighter than the plate.)
  const auto offThePlate = [plate](QRgb pixel) { return qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)) != qRgb(qRed(plate), qGreen(plate), qBlue(plate)); };
  QImage overStripes;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    overStripes = xscreenshot::Capture(Display());
    return !overStripes.isNull() && Shapes(overStripes, grid, offThePlate).size() >= 5;
  }, 10000)) << "the browser's icons never showed; screenshot " << shot_ << "\n" << program_->Output();
  ASSERT_TRUE(WaitUntilStill(Display()));
  overStripes = xscreenshot::Capture(Display());
  overStripes.save(QString::fromStdString(shot_), "PNG");
  // The browser's inside, clear of its rounded corners and arrow.
  const QRect inside(browser_.x + 16, browser_.y + 16, browser_.width - 32, browser_.height - 32);
  stripes_.reset();
  QImage overNothing;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    overNothing = xscreenshot::Capture(Display());
    return !overNothing.isNull() && overNothing.pixel(4, 4) != overStripes.pixel(4, 4);
  }, 10000)) << "the stripes stay";
  ASSERT_TRUE(WaitUntilStill(Display()));
  overNothing = xscreenshot::Capture(Display());
  const std::string plain = testsupport::TemporaryRoot() + "/../varnel-folder-item-composited-plain.png";
  overNothing.save(QString::fromStdString(plain), "PNG");
  int showingThrough = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      showingThrough += std::abs(qGray(overStripes.pixel(x, y)) - qGray(overNothing.pixel(x, y))) > 2;
  EXPECT_EQ(showingThrough, 0) << "screenshots " << shot_ << " and " << plain;
  ASSERT_EQ(Browsers().size(), 1u) << "the browser closed with the window behind it";

  // The sub-folder's cell: "Archive" comes first, at the top left of the
  // browser's grid, under its title bar; its folder icon is the first blue
  // there (the files' icons are grey paper).
  QPoint archive(-1, -1);
  for (int y = browser_.y + 40; y <= inside.bottom() && archive.x() < 0; ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (const QRgb p = overNothing.pixel(x, y); qBlue(p) > qRed(p) + 40) {
        archive = QPoint(x + 16, y + 20);
        break;
      }
  ASSERT_GE(archive.x(), 0) << "no folder drawn in the browser; screenshot " << plain;
  Pointer(Display(), archive.x(), archive.y(), 2, 250);
  std::vector<MappedWindow> browsers;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    browsers = Browsers();
    return browsers.size() == 1 && (browsers.front().width != browser_.width || browsers.front().height != browser_.height ||
                                   browsers.front().x != browser_.x || browsers.front().y != browser_.y);
  }, 10000)) << "the browser did not go into the folder, or closed; screenshot " << plain;
  ASSERT_TRUE(WaitUntilStill(Display()));
  const QImage inArchive = xscreenshot::Capture(Display());
  const std::string shot = testsupport::TemporaryRoot() + "/../varnel-folder-item-archive.png";
  inArchive.save(QString::fromStdString(shot), "PNG");
  std::printf("screenshot %s\n", shot.c_str());
  std::fflush(stdout);
  browsers = Browsers();
  ASSERT_EQ(browsers.size(), 1u) << "the second click closed the browser; screenshot " << shot;
  EXPECT_LT(browsers.front().width * browsers.front().height, browser_.width * browser_.height)
      << "one file shows in less room than five";
}

}  // namespace
