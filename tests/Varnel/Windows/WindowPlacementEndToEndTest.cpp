// Where the dock program's own windows come up among its docks, on a private
// X server with a window manager and a private session bus, with docks at
// two edges of the screen in a home of the test's own:
// - at a first start, the welcome window and the question whether to start
//   at login stand apart, and neither covers a dock, the window manager's
//   frame (title bar and borders) included;
// - the workspace window, opened from the status item's menu as a tray host
//   opens it, covers no dock either, its frame included.
// Screenshots of each arrangement are kept beside the test's home.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "StatusNotifierHost.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XClients.h"
#include "XProbe.h"
#include "XDesktop.h"
#include "XKeyboardGrab.h"
#include "XScreenshot.h"

namespace window_placement_e2e {

namespace fs = std::filesystem;

// Docks at some edges of a screen.
struct Arrangement {
  const char *name;
  const char *screen;       // as XDesktop takes it
  std::vector<int> edges;   // a dock at each: 0 left, 1 right, 2 top, 3 bottom
  bool question;            // the first start asks whether to start at login
};

std::string Describe(const QRect &r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// A dock of three text files at each edge of the arrangement, in a new home;
// the preferences of a first start (the welcome window not shown yet, the
// question asked when the arrangement asks it) or of a later one.
std::string MakeHome(const Arrangement &arrangement, bool firstStart) {
  const std::string home = testsupport::MakeScratchFolder(std::string("placement-") + arrangement.name);
  fs::create_directories(home + "/Documents");
  std::vector<dockfixture::Dock> docks;
  for (int edge : arrangement.edges) {
    dockfixture::Dock dock;
    dock.orientation = edge;
    for (const char *name : {"one", "two", "three"}) {
      dock.files.push_back(home + "/Documents/" + name + " " + std::to_string(edge) + ".txt");
      testsupport::WriteFile(dock.files.back(), "A note.\n");
    }
    docks.push_back(dock);
  }
  EXPECT_TRUE(dockfixture::WriteDataFolder(home + "/.local/share/Varnel", docks));
  std::string started;
  if (!firstStart || !arrangement.question) started += "<key>launchedFirstTime</key><true/>";
  if (!firstStart) started += "<key>user.presentedWelcomeScreen</key><true/>";
  EXPECT_TRUE(dockfixture::WriteText(home + "/.config/com.quorvane.Varnel.plist",
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                     "<key>preferenceVersion</key><integer>7</integer>"
                                     "<key>magnification</key><real>0</real>"
                                     "<key>disableDockAnimations</key><true/><key>autoUpdate</key><false/>"
                                     "<key>defaultDockTheme</key><string>Default</string>" + started +
                                     "</dict></plist>\n"));
  return home;
}

// Waits until a dock takes input at each of the arrangement's edges, the
// screen being of that size: the docks' rectangles, or none.
std::vector<QRect> WaitForDocks(const std::string &display, const Arrangement &arrangement, QSize screen) {
  std::vector<QRect> docks;
  const QRect whole(QPoint(0, 0), screen);
  auto atEdge = [&](int edge) {
    for (const QRect &r : docks) {
      const QRect d = r & whole;
      if ((edge == 0 && d.left() == 0) || (edge == 1 && d.right() == whole.right()) || (edge == 2 && d.top() == 0) ||
          (edge == 3 && d.bottom() == whole.bottom()))
        if (d.width() > 20 && d.height() > 20) return true;
    }
    return false;
  };
  const bool shown = testsupport::WaitUntil([&] {
    docks = DockInputRects(display);
    for (int edge : arrangement.edges)
      if (!atEdge(edge)) return false;
    return true;
  }, 15000);
  return shown ? docks : std::vector<QRect>();
}

// The window that has the keyboard now.
xcb_window_t FocusOf(const std::string &display) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
  free(reply);
  xcb_disconnect(c);
  return focus;
}

// What of the frame covers a dock: the first dock it overlaps, or nothing.
QRect CoveredDock(const QRect &frame, const std::vector<QRect> &docks) {
  for (const QRect &dock : docks)
    if (frame.intersects(dock)) return dock;
  return QRect();
}

class WindowPlacementEndToEnd : public ::testing::TestWithParam<Arrangement> {};

// The welcome window and the login question of a first start.
TEST_P(WindowPlacementEndToEnd, AtAFirstStartTheWelcomeAndTheQuestionStandApartAndClearOfTheDocks) {
  const Arrangement &arrangement = GetParam();
  DOCK_END_TO_END_DESKTOP(desktop, bus, false, arrangement.screen);
  const std::string &display = desktop.Display();
  const std::string home = MakeHome(arrangement, true);
  RunningDock program(home, display, bus.Address());

  testsupport::XClients clients(display);
  xcb_window_t welcome = XCB_NONE, question = XCB_NONE;
  QSize screen;
  // The question bears the program's name, as the dock's windows do; it is
  // the one the window manager frames (a dock's window, at whatever size it
  // has while it comes up, has no frame).
  const bool opened = testsupport::WaitUntil([&] {
    welcome = clients.Titled("Welcome to Varnel");
    question = XCB_NONE;
    const QImage shot = xscreenshot::Capture(display);
    screen = shot.size();
    for (xcb_window_t window : clients.AllTitled("Varnel"))
      if (clients.Rect(window).width() < screen.width() &&
          clients.Frame(window).height() > clients.Rect(window).height())
        question = window;
    return welcome != XCB_NONE && (question != XCB_NONE || !arrangement.question);
  }, 20000);
  ASSERT_TRUE(opened) << "welcome " << welcome << ", question " << question << "\n" << program.Output();
  const std::vector<QRect> docks = WaitForDocks(display, arrangement, screen);
  WaitUntilStill(display);
  const std::string shot = testsupport::SaveShot(xscreenshot::Capture(display), home,
                                                 std::string("first-start-") + arrangement.name + ".png");
  ASSERT_FALSE(docks.empty()) << "the docks do not show; screenshot " << shot << "\n" << program.Output();

  const QRect welcomeFrame = clients.Frame(welcome);
  EXPECT_GT(welcomeFrame.height(), clients.Rect(welcome).height()) << "the welcome window has a title bar";
  EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(welcomeFrame)) << Describe(welcomeFrame) << "; screenshot " << shot;
  const QRect underWelcome = CoveredDock(welcomeFrame, docks);
  EXPECT_TRUE(underWelcome.isNull()) << "the welcome window at " << Describe(welcomeFrame) << " covers the dock at "
                                     << Describe(underWelcome) << "; screenshot " << shot;
  if (!arrangement.question) return;
  const QRect questionFrame = clients.Frame(question);
  EXPECT_GT(questionFrame.height(), clients.Rect(question).height()) << "the question has a title bar";
  EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(questionFrame)) << Describe(questionFrame) << "; screenshot " << shot;
  EXPECT_FALSE(questionFrame.intersects(welcomeFrame))
      << "the question at " << Describe(questionFrame) << " covers the welcome window at " << Describe(welcomeFrame)
      << "; screenshot " << shot;
  const QRect underQuestion = CoveredDock(questionFrame, docks);
  EXPECT_TRUE(underQuestion.isNull()) << "the question at " << Describe(questionFrame) << " covers the dock at "
                                      << Describe(underQuestion) << "; screenshot " << shot;
}

// A window of the status item's menu, chosen by its entry as a tray host
// chooses it, opens clear of the docks, its title bar included; with
// `escapeCloses`, Escape then closes it.
void WindowFromTheStatusMenuOpensClearOfTheDocks(const Arrangement &arrangement, const char *entry,
                                                 const char *title, const char *shotName, bool escapeCloses) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false, arrangement.screen);
  const std::string &display = desktop.Display();
  const std::string home = MakeHome(arrangement, false);
  status_notifier_e2e::StandInWatcher watcher(bus.Address());
  ASSERT_TRUE(watcher.Start());
  RunningDock program(home, display, bus.Address());
  ASSERT_TRUE(program.Loaded());
  const QSize screen = xscreenshot::Capture(display).size();
  const std::vector<QRect> docks = WaitForDocks(display, arrangement, screen);
  ASSERT_FALSE(docks.empty()) << "the docks do not show\n" << program.Output();

  using namespace status_notifier_e2e;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !watcher.Item().empty(); })) << "no status item\n" << program.Output();
  Host host(watcher.Service(), watcher.Item());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return host.FindMenu(); })) << host.error;
  Entry menu;
  ASSERT_TRUE(host.Show(menu)) << host.error;
  const Entry *item = menu.Find(entry);
  ASSERT_NE(item, nullptr) << Joined(menu.Labels());
  ASSERT_TRUE(host.Click(item->id)) << host.error;

  testsupport::XClients clients(display);
  xcb_window_t window = XCB_NONE;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (window = clients.Titled(title)) != XCB_NONE; }, 10000))
      << "no window \"" << title << "\"\n" << program.Output();
  WaitUntilStill(display);
  const std::string shot = testsupport::SaveShot(xscreenshot::Capture(display), home,
                                                 std::string(shotName) + "-" + arrangement.name + ".png");
  const QRect frame = clients.Frame(window);
  EXPECT_GT(frame.height(), clients.Rect(window).height()) << "the window has a title bar";
  EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(frame)) << Describe(frame) << "; screenshot " << shot;
  const QRect covered = CoveredDock(frame, DockInputRects(display));
  EXPECT_TRUE(covered.isNull()) << "the window at " << Describe(frame) << " covers the dock at " << Describe(covered)
                                << "; screenshot " << shot;
  if (!escapeCloses) return;
  // Escape, once the window has the keyboard.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return clients.Frame(FocusOf(display)) == frame; }, 10000))
      << "the window never took the keyboard";
  Press(display, XCB_KEY_PRESS, 9);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return clients.Titled(title) == XCB_NONE; }, 10000))
      << "Escape leaves the window; screenshot "
      << testsupport::SaveShot(xscreenshot::Capture(display), home, std::string(shotName) + "-escape.png");
}

TEST_P(WindowPlacementEndToEnd, TheWorkspaceWindowOpensClearOfTheDocks) {
  WindowFromTheStatusMenuOpensClearOfTheDocks(GetParam(), "Edit Workspace...", "Workspace", "workspace", false);
}

// The preferences window came up near the top, its title bar under a top
// dock, and took no Escape.
TEST_P(WindowPlacementEndToEnd, ThePreferencesWindowOpensClearOfTheDocksAndEscapeClosesIt) {
  WindowFromTheStatusMenuOpensClearOfTheDocks(GetParam(), "Preferences...", "Varnel Preferences", "preferences",
                                              true);
}

// The preview of a file, "Show Preview" from the menu of the middle item of
// the dock at the arrangement's last edge (a side dock), comes up where the
// program's other windows do: clear of every dock. With lateManager, the
// window manager stands still while the preview is placed, so that it tells
// the frame only once the window shows (as on a busy machine): the preview
// is placed again then.
void PreviewOpensClearOfTheDocks(const Arrangement &arrangement, bool lateManager) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false, arrangement.screen);
  const std::string &display = desktop.Display();
  const std::string home = MakeHome(arrangement, false);
  RunningDock program(home, display, bus.Address());
  ASSERT_TRUE(program.Loaded());
  const QSize screen = xscreenshot::Capture(display).size();
  const std::vector<QRect> docks = WaitForDocks(display, arrangement, screen);
  ASSERT_FALSE(docks.empty()) << "the docks do not show\n" << program.Output();
  const int edge = arrangement.edges.back();
  QRect side;
  for (const QRect &dock : docks)
    if ((edge == 0 && dock.left() <= 0) || (edge == 1 && dock.right() >= screen.width() - 1)) side = dock;
  ASSERT_FALSE(side.isNull()) << "no dock at edge " << edge;

  // The dock takes the click once the server has the pointer in it and the
  // dock has seen the pointer come.
  ASSERT_TRUE(PointerOntoDock(display, side.center().x(), side.center().y())) << "the pointer is not in the dock";
  WaitUntilStill(display);
  testsupport::KeyboardGrabWatch menu(display);
  Press(display, XCB_BUTTON_PRESS, 3);
  ASSERT_TRUE(menu.Wait()) << "no menu took the keyboard\n" << program.Output();
  for (int i = 0; i < 4; ++i) Press(display, XCB_KEY_PRESS, 116);  // down to "Show Preview"
  if (lateManager) {
    // The menu takes Return itself; the preview is placed while the manager
    // stands still, longer than the program waits for its answer: time
    // that must pass, with nothing to wait on.
    ASSERT_EQ(kill(desktop.WindowManagerPid(), SIGSTOP), 0);
    Press(display, XCB_KEY_PRESS, 36);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(kill(desktop.WindowManagerPid(), SIGCONT), 0);
  } else {
    Press(display, XCB_KEY_PRESS, 36);  // return
  }
  testsupport::XClients clients(display);
  const std::string file = "two " + std::to_string(edge);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return clients.Titled(file) != XCB_NONE; }, 15000))
      << "no preview of " << file << "; screenshot "
      << testsupport::SaveShot(xscreenshot::Capture(display), home, std::string("no-preview-") + arrangement.name + ".png")
      << "\n" << program.Output();
  // The program places the preview again once the manager has framed it.
  // On a busy machine that comes late, and the screen may stand still for a
  // while before it (the program busy meanwhile): the frame is waited for
  // where it belongs, then looked at once everything is still.
  auto clear = [&] {
    const QRect frame = clients.Frame(clients.Titled(file));
    return QRect(QPoint(0, 0), screen).contains(frame) && CoveredDock(frame, DockInputRects(display)).isNull();
  };
  testsupport::WaitUntil(clear, 10000);
  WaitUntilStill(display);
  const std::string shot = testsupport::SaveShot(xscreenshot::Capture(display), home,
                                                 std::string(lateManager ? "late-preview-" : "preview-") +
                                                     arrangement.name + ".png");
  const QRect frame = clients.Frame(clients.Titled(file));
  EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(frame)) << Describe(frame) << "; screenshot " << shot << "\n"
                                                           << program.Output();
  const QRect covered = CoveredDock(frame, DockInputRects(display));
  EXPECT_TRUE(covered.isNull()) << "the preview at " << Describe(frame) << " covers the dock at " << Describe(covered)
                                << "; screenshot " << shot;
  EXPECT_GT(frame.height(), 200) << "the preview is still of use; screenshot " << shot;
}

TEST_P(WindowPlacementEndToEnd, APreviewOpensClearOfTheDocks) { PreviewOpensClearOfTheDocks(GetParam(), false); }

TEST_P(WindowPlacementEndToEnd, APreviewPlacedBeforeTheManagerToldItsFrameStillClearsTheDocks) {
  PreviewOpensClearOfTheDocks(GetParam(), true);
}

// Docks at the top and the left; at the bottom and the right; at the top
// and the left of a low screen, where a window centred between the docks
// without its title bar put that over the top one (too low for the
// question beside the welcome window).
INSTANTIATE_TEST_SUITE_P(
    Arrangements, WindowPlacementEndToEnd,
    ::testing::Values(Arrangement{"top-left", "1024x768x24", {2, 0}, true},
                      Arrangement{"bottom-right", "1024x768x24", {3, 1}, true},
                      Arrangement{"low-top-left", "800x490x24", {2, 0}, false}),
    [](const ::testing::TestParamInfo<Arrangement> &info) {
      std::string name = info.param.name;
      for (char &c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace window_placement_e2e
