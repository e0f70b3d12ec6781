// The dock program across changes of its displays, started from the bundle on
// a private X server with RandR and a window manager:
// - the screen changes its resolution and back: the dock stands at the
//   bottom of the new screen, at the same relative place, and takes the
//   pointer there; back at the first resolution it is where it was, also a
//   dock too long for the smaller screen (a place forced on it is not kept);
//   started again at the smaller resolution it is where it belongs too;
// - three displays side by side (RandR monitors over one screen), the menu
//   read and clicked as a tray host does: the display chosen in the menu
//   takes the dock, and the dock's open settings go with it; the menu names
//   the displays by their pixels, also when the program scales what it
//   shows, and each keeps its number while another comes and goes, listed
//   by number; a display that came back, with a display laid over the whole
//   screen beside it, takes the dock to its middle as before;
// - on a first start with the pointer on another display, the question
//   whether to start at login opens on the display of the welcome window.
// Screenshots of each state are kept beside the test's home.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "WaitUntil.h"
#include "StatusNotifierHost.h"

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XClients.h"
#include "XDesktop.h"
#include "XProbe.h"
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
    ASSERT_TRUE(PrepareDockHome(home_, dock));
  }

  void Start(const std::vector<std::string> &moreEnvironment = {}) {
    program_ = std::make_unique<RunningDock>(home_, Display(), bus_.Address(), moreEnvironment);
    ASSERT_TRUE(program_->Loaded());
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
    const bool there = testsupport::WaitUntil([&] {
      screen = xscreenshot::Capture(Display());
      if (screen.isNull() || screen.width() != width || screen.height() != height) return false;
      span = DrawnSpan(screen, height - 20);
      return span.left >= 0 && std::abs(span.Centre() - centre) <= 4 &&
             DockWindowTakesInputAt(Display(), int(centre), height - 20);
    }, 10000);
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

  // The screen the desktop starts with.
  explicit DisplaysEndToEnd(const char *screen = "1024x600x24") : desktop_(false, screen) {}

  XDesktop desktop_;
  testsupport::SessionBus bus_;
  std::string home_;
  std::unique_ptr<RunningDock> program_;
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

// Three displays side by side over a screen of 1600 x 600 pixels, 400, 500
// and 700 wide; the program's status menu read and clicked as a tray host
// does.
const std::vector<xrandr::Monitor> kThreeDisplays = {
    {"L", 0, 0, 400, 600, true}, {"M", 400, 0, 500, 600, false}, {"R", 900, 0, 700, 600, false}};

class ThreeDisplaysEndToEnd : public DisplaysEndToEnd {
 protected:
  ThreeDisplaysEndToEnd() : DisplaysEndToEnd("1600x600x24") {}

  void SetUp() override {
    DisplaysEndToEnd::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(xrandr::SetMonitors(Display(), kThreeDisplays));
    watcher_ = std::make_unique<status_notifier_e2e::StandInWatcher>(bus_.Address());
    ASSERT_TRUE(watcher_->Start());
  }

  // Starts the program and finds its menu.
  void StartWithMenu(const std::vector<std::string> &moreEnvironment = {}) {
    const size_t registered = watcher_->Count();
    Start(moreEnvironment);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return watcher_->Count() > registered; }))
        << "no item registered\n" << program_->Output();
    host_ = std::make_unique<status_notifier_e2e::Host>(watcher_->Service(), watcher_->Latest());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return host_->FindMenu(); })) << host_->error;
  }

  // The titles of the Display menu.
  std::vector<std::string> Displays() {
    status_notifier_e2e::Entry menu;
    if (!host_->Show(menu)) return {host_->error};
    const status_notifier_e2e::Entry *displays = menu.Find("Display");
    return displays ? displays->Labels() : std::vector<std::string>{"no Display menu"};
  }

  // The titles of the Display menu's checked entries.
  std::vector<std::string> CheckedDisplays() {
    status_notifier_e2e::Entry menu;
    if (!host_->Show(menu)) return {host_->error};
    const status_notifier_e2e::Entry *displays = menu.Find("Display");
    std::vector<std::string> checked;
    for (const status_notifier_e2e::Entry &entry : displays ? displays->children : menu.children)
      if (entry.checked) checked.push_back(entry.label);
    return checked;
  }

  // The title of the Display menu that ends in the size, empty when none.
  std::string DisplayOfSize(const std::string &size) {
    for (const std::string &title : Displays())
      if (title.size() > size.size() && title.compare(title.size() - size.size(), size.size(), size) == 0)
        return title;
    return {};
  }

  // Clicks the entry of the menu (a submenu's path of titles).
  void Click(const std::vector<std::string> &path) {
    status_notifier_e2e::Entry menu;
    ASSERT_TRUE(host_->Show(menu)) << host_->error;
    const status_notifier_e2e::Entry *entry = &menu;
    for (const std::string &title : path) {
      entry = entry->children.empty() ? nullptr : entry->Find(title);
      ASSERT_NE(entry, nullptr) << title;
    }
    ASSERT_TRUE(host_->Click(entry->id)) << host_->error;
  }

  std::unique_ptr<status_notifier_e2e::StandInWatcher> watcher_;
  std::unique_ptr<status_notifier_e2e::Host> host_;
};

TEST_F(ThreeDisplaysEndToEnd, TheDockSettingsGoWithTheirDockToTheDisplayChosenInTheMenu) {
  MakeHome("settings-follow", 3);
  StartWithMenu();
  // On the first display, at the bottom in its middle.
  ASSERT_TRUE(WaitForDockInputAt(Display(), 200, 580)) << program_->Output();

  const std::vector<MappedWindow> before = MappedWindows(Display(), 100);
  Click({"Docks", "Dock", "Settings"});
  MappedWindow popover;
  auto settings = [&] {
    for (const MappedWindow &w : MappedWindows(Display(), 100))
      if (w.width < 800 && std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; }))
        return popover = w, true;
    return false;
  };
  ASSERT_TRUE(testsupport::WaitUntil(settings, 10000)) << program_->Output();
  WaitUntilStill(Display());
  const std::string first = testsupport::SaveShot(xscreenshot::Capture(Display()), home_, "settings-on-display-1.png");
  EXPECT_LT(popover.x + popover.width / 2, 400) << "screenshot " << first;

  // The widest display, chosen in the menu, takes the dock to the middle of
  // its bottom edge, and the settings, which hang above it again.
  const std::string widest = DisplayOfSize("(700x600)");
  ASSERT_FALSE(widest.empty()) << status_notifier_e2e::Joined(Displays());
  Click({"Display", widest});
  EXPECT_TRUE(testsupport::WaitUntil([&] { return DockWindowTakesInputAt(Display(), 1250, 580); }, 10000)) << program_->Output();
  const bool followed = testsupport::WaitUntil([&] {
    settings();
    return std::abs(popover.x + popover.width / 2 - 1250) <= 40 && popover.y + popover.height < 600 - 40;
  }, 10000);
  WaitUntilStill(Display());
  const std::string moved = testsupport::SaveShot(xscreenshot::Capture(Display()), home_, "settings-on-display-3.png");
  EXPECT_TRUE(followed) << "the settings stand at " << popover.x << "," << popover.y << " " << popover.width << "x"
                        << popover.height << "; screenshot " << moved;
  EXPECT_FALSE(DockWindowTakesInputAt(Display(), 200, 580)) << "screenshot " << moved;
  Stop();
}

TEST_F(ThreeDisplaysEndToEnd, TheDisplayMenuNamesDisplaysByTheirPixelsAndKeepsTheirNumbers) {
  const struct {
    const char *name;
    std::vector<std::string> environment;
  } cases[] = {{"display-menu", {}}, {"display-menu-scaled", {"QT_SCALE_FACTOR=2"}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(xrandr::SetMonitors(Display(), kThreeDisplays));
    MakeHome(c.name, 3);
    StartWithMenu(c.environment);
    // Numbered 1 to 3 in the system's order (the first display first), and
    // named by their pixels, however the program scales.
    const std::string middle = DisplayOfSize(" (500x600)"), right = DisplayOfSize(" (700x600)");
    EXPECT_EQ(DisplayOfSize(" (400x600)"), "1 (400x600)") << status_notifier_e2e::Joined(Displays());
    ASSERT_EQ(Displays().size(), 3u) << status_notifier_e2e::Joined(Displays());
    EXPECT_TRUE((middle == "2 (500x600)" && right == "3 (700x600)") ||
                (middle == "3 (500x600)" && right == "2 (700x600)"))
        << status_notifier_e2e::Joined(Displays());
    // The middle display goes: the right one keeps its number; back, the
    // middle one has its own again, and its place in the menu.
    ASSERT_TRUE(xrandr::DeleteMonitor(Display(), "M"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Displays() == std::vector<std::string>{"1 (400x600)", right}; }))
        << status_notifier_e2e::Joined(Displays());
    ASSERT_TRUE(xrandr::SetMonitors(Display(), {kThreeDisplays[1]}));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return DisplayOfSize(" (500x600)") == middle; }))
        << status_notifier_e2e::Joined(Displays());
    const std::vector<std::string> back = Displays();
    EXPECT_TRUE(std::is_sorted(back.begin(), back.end())) << "listed by number: " << status_notifier_e2e::Joined(back);
    Stop();
  }
}

// Two displays laid over the two parts of a screen whose own display (the
// output's, as Xvfb keeps it) stays, covering both: three displays, one over
// the other two. The dock taken to the right display stands in its middle;
// the right display goes and comes back, listed then in its place by its
// number (the system lists it after the one over the whole screen now), and
// the dock is back in its middle, the menu's check mark on it; the dock taken
// to the left display and back to the right one stands in the middle of
// each, the check mark following it.
TEST_F(ThreeDisplaysEndToEnd, TheDockIsInTheMiddleOfEachDisplayAlsoOfOneThatCameBack) {
  for (const char *name : {"L", "M", "R"}) xrandr::DeleteMonitor(Display(), name);
  const std::vector<xrandr::Monitor> parts = {{"L", 0, 0, 700, 600, false}, {"R", 700, 0, 900, 600, false}};
  ASSERT_TRUE(xrandr::SetMonitors(Display(), parts));
  MakeHome("overlapping-displays", 3);
  StartWithMenu();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Displays().size() == 3; }))
      << status_notifier_e2e::Joined(Displays());
  const std::string right = DisplayOfSize(" (900x600)");
  ASSERT_FALSE(right.empty()) << status_notifier_e2e::Joined(Displays());
  Click({"Display", right});
  ExpectDockAt(1600, 600, 700 + 450, "on-the-right.png");
  EXPECT_EQ(CheckedDisplays(), std::vector<std::string>{right});

  ASSERT_TRUE(xrandr::DeleteMonitor(Display(), "R"));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Displays().size() == 2; }))
      << status_notifier_e2e::Joined(Displays());
  ASSERT_TRUE(xrandr::SetMonitors(Display(), {parts[1]}));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return DisplayOfSize(" (900x600)") == right; }))
      << status_notifier_e2e::Joined(Displays());
  const std::vector<std::string> listed = Displays();
  ASSERT_EQ(listed.size(), 3u);
  for (size_t i = 0; i < listed.size(); ++i)
    EXPECT_EQ(listed[i].substr(0, 2), std::to_string(i + 1) + " ") << "by number: " << status_notifier_e2e::Joined(listed);
  ExpectDockAt(1600, 600, 700 + 450, "back-by-itself-on-the-right.png");
  EXPECT_EQ(CheckedDisplays(), std::vector<std::string>{right}) << "the check mark stays where the dock is not";

  const struct {
    const char *size;
    double centre;
    const char *shot;
  } tour[] = {{" (700x600)", 350, "on-the-left.png"}, {" (900x600)", 700 + 450, "back-on-the-right.png"}};
  for (const auto &stop : tour) {
    SCOPED_TRACE(stop.size);
    const std::string title = DisplayOfSize(stop.size);
    ASSERT_FALSE(title.empty()) << status_notifier_e2e::Joined(Displays());
    Click({"Display", title});
    ExpectDockAt(1600, 600, stop.centre, stop.shot);
    EXPECT_EQ(CheckedDisplays(), std::vector<std::string>{title});
  }
  Stop();
}

TEST_F(ThreeDisplaysEndToEnd, OnAFirstStartTheLoginQuestionOpensOnTheWelcomeWindowsDisplay) {
  // Two displays of 800 x 600 side by side; the pointer rests on the second.
  for (const char *name : {"L", "M", "R"}) xrandr::DeleteMonitor(Display(), name);
  ASSERT_TRUE(xrandr::SetMonitors(Display(), {{"A", 0, 0, 800, 600, true}, {"B", 800, 0, 800, 600, false}}));
  Pointer(Display(), 1200, 300, 0);
  home_ = testsupport::MakeScratchFolder("first-start-displays");
  Start();

  testsupport::XClients clients(Display());
  xcb_window_t welcome = XCB_NONE, question = XCB_NONE;
  // The question bears the program's name, as the dock's window covering a
  // display does.
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    welcome = clients.Titled("Welcome to Varnel");
    question = XCB_NONE;
    for (xcb_window_t window : clients.AllTitled("Varnel"))
      if (clients.Rect(window).width() < 800) question = window;
    return welcome != XCB_NONE && question != XCB_NONE;
  }, 10000)) << program_->Output();
  WaitUntilStill(Display());
  const std::string shot = testsupport::SaveShot(xscreenshot::Capture(Display()), home_, "first-start-displays.png");
  auto displayOf = [](const QRect &rect) { return rect.center().x() < 800 ? "the first display" : "the second display"; };
  const QRect welcomeRect = clients.Rect(welcome), questionRect = clients.Rect(question);
  EXPECT_STREQ(displayOf(questionRect), displayOf(welcomeRect))
      << "the welcome window stands at " << welcomeRect.x() << "," << welcomeRect.y() << ", the question at "
      << questionRect.x() << "," << questionRect.y() << "; screenshot " << shot;
  Stop();
}

}  // namespace
