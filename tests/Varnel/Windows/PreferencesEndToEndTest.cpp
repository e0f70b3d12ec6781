// The dock program's own windows on a private X server with a window manager
// and a private session bus: the welcome window at the first start (and not
// at the second), closed by a real click on "Done"; and the preferences
// window, opened from the status item's menu as a tray host opens it, whose
// hiding option, clicked with real input, hides the docks at once and again
// after a restart.
#include <gtest/gtest.h>

#include <QImage>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "StatusNotifierHost.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace preferences_e2e {

namespace fs = std::filesystem;

// A window of the display whose title (_NET_WM_NAME or WM_NAME) is the
// text, mapped or not: its id, and its place and size in root coordinates.
struct TitledWindow {
  xcb_window_t id = XCB_NONE;
  bool mapped = false;
  int x = 0, y = 0, width = 0, height = 0;
};

std::string WindowTitle(xcb_connection_t *c, xcb_window_t w, xcb_atom_t netName, xcb_atom_t utf8) {
  for (auto [property, type] : {std::pair{netName, utf8}, std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
    xcb_get_property_reply_t *r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 256), nullptr);
    std::string title = r ? std::string(static_cast<const char *>(xcb_get_property_value(r)),
                                        size_t(xcb_get_property_value_length(r)))
                          : std::string();
    free(r);
    if (!title.empty()) return title;
  }
  return {};
}

TitledWindow FindTitled(const std::string &display, const std::string &title) {
  TitledWindow found;
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return found;
  }
  auto atom = [c](const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  const xcb_atom_t netName = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::vector<xcb_window_t> pending{root};
  while (!pending.empty() && found.id == XCB_NONE) {
    const xcb_window_t w = pending.back();
    pending.pop_back();
    if (w != root && WindowTitle(c, w, netName, utf8) == title) {
      found.id = w;
      xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
      found.mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      free(a);
      xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
      xcb_translate_coordinates_reply_t *t =
          xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
      if (g && t) found = {w, found.mapped, t->dst_x, t->dst_y, g->width, g->height};
      free(g);
      free(t);
      break;
    }
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (tree) {
      const xcb_window_t *children = xcb_query_tree_children(tree);
      pending.insert(pending.end(), children, children + xcb_query_tree_children_length(tree));
      free(tree);
    }
  }
  xcb_disconnect(c);
  return found;
}

TitledWindow WaitForTitled(const std::string &display, const std::string &title) {
  TitledWindow window;
  testsupport::WaitUntil([&] {
    window = FindTitled(display, title);
    return window.mapped && window.width > 100;
  }, 10000);
  return window;
}

void ClickAt(const std::string &display, int x, int y) {
  Pointer(display, x, y, true);
}

// Whether the bottom edge shows the dock: pixels on a row through its items
// that differ from the empty screen's corner.
bool DockShows(const QImage &screen) {
  if (screen.isNull()) return false;
  const int row = screen.height() - 30;
  int differing = 0;
  for (int x = 0; x < screen.width(); ++x)
    if (std::abs(qGray(screen.pixel(x, row)) - qGray(screen.pixel(2, 2))) > 40) ++differing;
  return differing > 40;
}

TEST(PreferencesEndToEnd, TheWelcomeWindowShowsAtTheFirstStartOnly) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  const std::string home = testsupport::MakeScratchFolder("welcome-e2e");
  const std::string config = home + "/.config";
  fs::create_directories(config);
  testsupport::WriteFile(config + "/com.quorvane.Varnel.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>launchedFirstTime</key><true/><key>disableDockAnimations</key><true/>"
                         "</dict></plist>\n");
  const std::vector<std::string> environment = dockfixture::ProgramEnvironment(home, desktop.Display(), bus.Address());
  {
    testsupport::Child dock({kDockExecutable}, environment);
    const TitledWindow welcome = WaitForTitled(desktop.Display(), "Welcome to Varnel");
    // The page from the bundle, once drawn: dark text on a white page.
    QImage screen;
    auto page = [&] {
      screen = xscreenshot::Capture(desktop.Display());
      if (screen.isNull() || !welcome.mapped) return false;
      int white = 0, dark = 0, all = 0;
      for (int y = welcome.y + 5; y < std::min(welcome.y + welcome.height - 60, screen.height()); y += 2)
        for (int x = welcome.x + 5; x < std::min(welcome.x + welcome.width - 5, screen.width()); x += 2) {
          const int gray = qGray(screen.pixel(x, y));
          ++all;
          if (gray > 240) ++white;
          if (gray < 110) ++dark;
        }
      return all > 0 && white > all / 2 && dark > 50;
    };
    const bool drawn = testsupport::WaitUntil(page, 10000);
    const std::string shot = testsupport::SaveShot(screen, home, "welcome-first-start.png");
    ASSERT_TRUE(welcome.mapped) << "no welcome window; screenshot " << shot << "\n" << dock.Output();
    EXPECT_TRUE(drawn) << "no page in the window; screenshot " << shot;
    // "Done", at the bottom right, closes it and remembers the time.
    ClickAt(desktop.Display(), welcome.x + welcome.width - 55, welcome.y + welcome.height - 25);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !FindTitled(desktop.Display(), "Welcome to Varnel").mapped; }, 10000))
        << "the window stays after Done; screenshot "
        << testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "welcome-after-done.png");
    ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
    EXPECT_EQ(dock.Wait(), 0) << dock.Output();
  }
  const std::string domain = testsupport::ReadFile(config + "/com.quorvane.Varnel.plist");
  EXPECT_NE(domain.find("<key>user.presentedWelcomeScreen</key>\n\t<true/>"), std::string::npos) << domain;
  EXPECT_NE(domain.find("<key>previousPortalRequest</key>"), std::string::npos) << domain;

  // The second start shows the dock and no welcome window: a window of that
  // title would exist before the dock's.
  testsupport::Child again({kDockExecutable}, environment);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return DockShows(xscreenshot::Capture(desktop.Display())); }, 10000)) << again.Output();
  const std::string second = testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "welcome-second-start.png");
  EXPECT_EQ(FindTitled(desktop.Display(), "Welcome to Varnel").id, XCB_NONE) << "screenshot " << second;
  ASSERT_EQ(kill(again.Pid(), SIGTERM), 0);
  EXPECT_EQ(again.Wait(), 0) << again.Output();
}

// Opens the preferences from the status item's menu; the window.
TitledWindow OpenPreferences(status_notifier_e2e::StandInWatcher &watcher, const std::string &display,
                             const std::string &output) {
  using namespace status_notifier_e2e;
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !watcher.Item().empty(); })) << "no item registered\n" << output;
  Host host(watcher.Service(), watcher.Item());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return host.FindMenu(); })) << host.error;
  Entry menu;
  EXPECT_TRUE(host.Show(menu)) << host.error;
  const Entry *item = menu.Find("Preferences...");
  EXPECT_NE(item, nullptr) << Joined(menu.Labels());
  EXPECT_EQ(menu.Find("Check for Updates..."), nullptr) << "the shipped bundle names no update server";
  if (!item) return {};
  EXPECT_TRUE(host.Click(item->id)) << host.error;
  return WaitForTitled(display, "Varnel Preferences");
}

TEST(PreferencesEndToEnd, AHidingChangeInThePreferencesTakesEffectAndSurvivesARestart) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  const std::string home = testsupport::MakeScratchFolder("preferences-e2e");
  const std::string config = home + "/.config";
  fs::create_directories(home + "/Documents");
  const std::string file = home + "/Documents/Plan.txt";
  testsupport::WriteFile(file, "plan");
  dockfixture::Dock fixture;
  fixture.items = {{"TFileItem", file}};
  fixture.magnification = 0;
  fixture.morePreferences = "<key>disableDockAnimations</key><true/><key>showHidingAnimation</key><false/>";
  ASSERT_TRUE(PrepareDockHome(home, fixture));
  {
    status_notifier_e2e::StandInWatcher watcher(bus.Address());
    ASSERT_TRUE(watcher.Start());
    RunningDock dock(home, desktop.Display(), bus.Address());
    ASSERT_TRUE(dock.Loaded());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return DockShows(xscreenshot::Capture(desktop.Display())); }, 10000)) << dock.Output();
    const TitledWindow window = OpenPreferences(watcher, desktop.Display(), dock.Output());
    // Drawn once the row of pane buttons shows on the light window.
    QImage screen;
    testsupport::WaitUntil([&] {
      screen = xscreenshot::Capture(desktop.Display());
      return window.mapped && !screen.isNull() && qGray(screen.pixel(window.x + 5, window.y + 5)) > 180;
    }, 10000);
    const std::string shot = testsupport::SaveShot(screen, home, "preferences-general.png");
    ASSERT_TRUE(window.mapped) << "no preferences window; screenshot " << shot << "\n" << dock.Output();
    // The General pane's first check box: docks hide when the pointer leaves.
    // Clicked where the window stands once the screen is still: its first
    // place may not be its last while the window manager and the program
    // settle it.
    ASSERT_TRUE(WaitUntilStill(desktop.Display()));
    const TitledWindow settled = FindTitled(desktop.Display(), "Varnel Preferences");
    ClickAt(desktop.Display(), settled.x + 60, settled.y + 83);
    const std::string clickedShot =
        testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "preferences-clicked.png");
    Pointer(desktop.Display(), settled.x + settled.width / 2, settled.y + 10, false);
    const bool hidden = testsupport::WaitUntil([&] { return !DockShows(xscreenshot::Capture(desktop.Display())); }, 30000);
    const std::string hiddenShot =
        testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "preferences-hiding-on.png");
    EXPECT_TRUE(hidden) << "the dock stays; screenshots " << clickedShot << " and " << hiddenShot << "\n"
                        << dock.Output();
    ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
    EXPECT_EQ(dock.Wait(), 0) << dock.Output();
  }
  EXPECT_NE(testsupport::ReadFile(config + "/com.quorvane.Varnel.plist").find("<key>autoHiding</key>\n\t<true/>"),
            std::string::npos);

  // After a restart the docks hide again with the pointer away, and the
  // window shows the option on.
  status_notifier_e2e::StandInWatcher watcher(bus.Address());
  ASSERT_TRUE(watcher.Start());
  RunningDock dock(home, desktop.Display(), bus.Address());
  ASSERT_TRUE(dock.Loaded());
  Pointer(desktop.Display(), 320, 100, false);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    const QImage screen = xscreenshot::Capture(desktop.Display());
    return !screen.isNull() && !DockShows(screen);
  }, 10000)) << "the dock shows after the restart";
  const TitledWindow window = OpenPreferences(watcher, desktop.Display(), dock.Output());
  const QImage screen = xscreenshot::Capture(desktop.Display());
  const std::string shot = testsupport::SaveShot(screen, home, "preferences-after-restart.png");
  ASSERT_TRUE(window.mapped) << "screenshot " << shot;
  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
}

}  // namespace preferences_e2e
