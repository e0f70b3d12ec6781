// The dock settings popover on the real dock program, on a private X server
// with a window manager and a private session bus: a click on the shipped
// dock's edit button opens the popover beside the dock, choosing the left
// edge in it moves the dock there at once, and closing it saves the
// workspaces archive with the new edge.
#include <gtest/gtest.h>

#include <QImage>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace {

// Presses and releases the key of the keysym with XTest.
void Key(const std::string &display, xcb_keysym_t keysym) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_setup_t *setup = xcb_get_setup(c);
  const uint8_t first = setup->min_keycode, count = uint8_t(setup->max_keycode - first + 1);
  xcb_get_keyboard_mapping_reply_t *map =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
  xcb_keycode_t code = 0;
  if (map) {
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
    for (int i = 0; i < count * map->keysyms_per_keycode && !code; ++i)
      if (syms[i] == keysym) code = xcb_keycode_t(first + i / map->keysyms_per_keycode);
    free(map);
  }
  if (code) {
    xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// A right click with XTest at the point.
void RightClick(const std::string &display, int x, int y) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
  xcb_test_fake_input(c, XCB_BUTTON_PRESS, 3, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 3, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

constexpr xcb_keysym_t kUp = 0xff52, kDown = 0xff54, kReturn = 0xff0d, kEscape = 0xff1b;

// The shipped dock at the bottom of the 640 x 480 screen, on a fresh home:
// the program, and the dock's ends on a row through its items.
constexpr int kBodyRow = 480 - 40;
bool DiffersFromTheDesktop(const QImage &image, int x, int y) {
  return std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(2, 2))) > 40;
}

struct ShippedDock {
  // Starts the program; false (with the reason in `failure`) when its dock
  // does not show or take input at its edit button.
  bool Start(const std::string &display, const std::string &busAddress, const char *name) {
    home = testsupport::MakeScratchFolder(name);
    config = home + "/.config", data = home + "/.local/share";
    fs::create_directories(config);
    testsupport::WriteFile(config + "/com.quorvane.Varnel.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>user.presentedWelcomeScreen</key><true/><key>launchedFirstTime</key><true/><key>disableDockAnimations</key><true/>"
                           "</dict></plist>\n");
    program = std::make_unique<testsupport::Child>(std::vector<std::string>{kDockExecutable},
                                                   dockfixture::ProgramEnvironment(home, display, busAddress));
    if (!program->WaitForOutput("Copied default workspaces.")) return Fail("not started");
    auto ends = [&](const QImage &image) {
      left = 0, right = image.width() - 1;
      while (left < right && !DiffersFromTheDesktop(image, left, kBodyRow)) ++left;
      while (right > left && !DiffersFromTheDesktop(image, right, kBodyRow)) --right;
      return right - left > 100;
    };
    if (!PollUntil([&] {
          screen = xscreenshot::Capture(display);
          return !screen.isNull() && ends(screen);
        }))
      return Fail("no dock drawn");
    if (!WaitForDockInputAt(display, ButtonX(), ButtonY())) return Fail("no input at the edit button");
    return true;
  }
  bool Fail(const std::string &what) {
    failure = what + "\n" + (program ? program->Output() : std::string());
    return false;
  }
  int ButtonX() const { return right - 7; }
  static int ButtonY() { return 480 - 30; }

  std::string home, config, data, failure;
  std::unique_ptr<testsupport::Child> program;
  QImage screen;
  int left = 0, right = 0;
};

TEST(DockSettingsEndToEnd, TheEditButtonOpensThePopoverWhoseEdgeMovesTheDockAndIsSaved) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  ShippedDock shipped;
  ASSERT_TRUE(shipped.Start(desktop.Display(), bus.Address(), "dock-settings")) << shipped.failure;
  testsupport::Child &dock = *shipped.program;
  const std::string &home = shipped.home, &data = shipped.data;
  QImage screen = shipped.screen;
  const auto differs = DiffersFromTheDesktop;
  const int buttonX = shipped.ButtonX(), buttonY = ShippedDock::ButtonY();

  // The edit button opens the popover above the dock: the screen's middle,
  // empty before, now shows it.
  Pointer(desktop.Display(), buttonX, buttonY, true);
  int top = 0, popoverLeft = 0;
  const bool shown = PollUntil([&] {
    screen = xscreenshot::Capture(desktop.Display());
    if (screen.isNull()) return false;
    for (top = 0; top < kBodyRow - 60 && !differs(screen, 320, top); ++top) {
    }
    const int row = top + 20;
    for (popoverLeft = 0; popoverLeft < 320 && !differs(screen, popoverLeft, row); ++popoverLeft) {
    }
    // The frame itself, light grey inside its edge, not only the title
    // field that may be drawn first.
    const int inside = qGray(screen.pixel(std::min(popoverLeft + 3, 639), row));
    return top < 200 && popoverLeft > 0 && popoverLeft < 300 && inside >= 235 && inside <= 250;
  });
  const std::string shot = testsupport::SaveShot(screen, home, "dock-settings.png");
  ASSERT_TRUE(shown) << "no popover above the dock; screenshot " << shot << "\n" << dock.Output();

  // The edge menu, left on the second row of the popover, from "Bottom" to "Left".
  const int edgeX = popoverLeft + 6 + 14 + 56 + 60, edgeY = top + 6 + 14 + 30 + 12;
  const size_t windowsBeforeMenu = MappedWindows(desktop.Display(), 20).size();
  Pointer(desktop.Display(), edgeX, edgeY, true);
  // The keys go to the menu once it shows (under load that takes a while).
  const bool menuShown = PollUntil([&] { return MappedWindows(desktop.Display(), 20).size() > windowsBeforeMenu; });
  ASSERT_TRUE(menuShown) << "the edge menu did not open; screenshot "
                         << testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "dock-settings-no-menu.png")
                         << "\n" << dock.Output();
  for (int i = 0; i < 3; ++i) Key(desktop.Display(), kUp);
  Key(desktop.Display(), kReturn);
  // The dock stands at the left edge now, in its middle (its place along
  // the bottom edge means nothing there): the dock window takes input there.
  const bool moved = PollUntil([&] { return DockWindowTakesInputAt(desktop.Display(), 20, 240); });
  screen = xscreenshot::Capture(desktop.Display());
  const std::string movedShot = testsupport::SaveShot(screen, home, "dock-settings-left.png");
  EXPECT_TRUE(moved) << "the dock did not move to the left edge; screenshot " << movedShot;
  // Nothing of it stays behind at the bottom: the edit button's old place
  // lets the pointer through to what is under the dock window.
  EXPECT_TRUE(PollUntil([&] { return !DockWindowTakesInputAt(desktop.Display(), buttonX, buttonY); }))
      << "the dock window still takes input at the edit button's old place; screenshot " << movedShot;

  // A click outside closes the popover, which saves the archive.
  const std::string archivePath = data + "/Varnel/workspaces.vlworkspaces";
  Pointer(desktop.Display(), 600, 60, true);
  EXPECT_TRUE(PollUntil([&] {
    static const std::regex leftEdge("<key>orientation</key>\\s*<integer>0</integer>");
    return std::regex_search(testsupport::ReadFile(archivePath), leftEdge);
  })) << testsupport::ReadFile(archivePath);

  // A contextual click on the dock's background, above its first item, opens
  // the popover again, now to the right of the dock.
  EXPECT_TRUE(PollUntil([&] {
    screen = xscreenshot::Capture(desktop.Display());
    return !screen.isNull() && !differs(screen, 320, 240);
  })) << "the popover stays open";
  int dockTop = 0;
  while (dockTop < 240 && !DockWindowTakesInputAt(desktop.Display(), 20, dockTop)) ++dockTop;
  RightClick(desktop.Display(), 30, dockTop + 3);
  const bool again = PollUntil([&] {
    screen = xscreenshot::Capture(desktop.Display());
    return !screen.isNull() && differs(screen, 320, 240);
  });
  const std::string contextualShot = testsupport::SaveShot(screen, home, "dock-settings-contextual.png");
  EXPECT_TRUE(again) << "no popover after a contextual click; screenshot " << contextualShot;

  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
}

// Without a system tray (no status notifier watcher on the bus, no XEmbed
// tray on the screen) the program says so once, and the settings popover's
// "Menu" button opens the status menu's content as a pop-up menu, whose
// "Add Dock" adds a dock that the archive keeps.
TEST(DockSettingsEndToEnd, WithoutATrayThePopoversMenuButtonOpensTheStatusMenu) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  ShippedDock shipped;
  ASSERT_TRUE(shipped.Start(desktop.Display(), bus.Address(), "dock-settings-menu")) << shipped.failure;
  testsupport::Child &dock = *shipped.program;
  const std::string archivePath = shipped.data + "/Varnel/workspaces.vlworkspaces";
  auto docks = [&] {
    static const std::regex dockClass("<key>system.class</key>\\s*<string>TDock</string>");
    const std::string text = testsupport::ReadFile(archivePath);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), dockClass), std::sregex_iterator());
  };
  const auto docksBefore = docks();
  ASSERT_GT(docksBefore, 0) << testsupport::ReadFile(archivePath);

  // The popover: the one new window as wide as its content (420 points and
  // its margins), above the dock with its arrow below.
  auto newWindows = [&](const std::vector<MappedWindow> &before) {
    std::vector<MappedWindow> fresh;
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 20))
      if (w.width < 640 && std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; }))
        fresh.push_back(w);
    return fresh;
  };
  const std::vector<MappedWindow> shown = MappedWindows(desktop.Display(), 20);
  Pointer(desktop.Display(), shipped.ButtonX(), ShippedDock::ButtonY(), true);
  std::vector<MappedWindow> popovers;
  ASSERT_TRUE(PollUntil([&] {
    popovers = newWindows(shown);
    return popovers.size() == 1 && popovers.front().width >= 420;
  })) << dock.Output();
  const MappedWindow popover = popovers.front();
  ASSERT_TRUE(WaitUntilStill(desktop.Display()));

  // "Menu", third of the four buttons on the popover's last row: 14 from the
  // content's left, buttons of (392 - 12) / 4 with 4 between, 14 above its
  // bottom; the content starts 6 inside the window.
  const std::vector<MappedWindow> withPopover = MappedWindows(desktop.Display(), 20);
  Pointer(desktop.Display(), popover.x + 6 + 14 + 2 * 99 + 47, popover.y + 6 + 344 - 14 - 13, true);
  std::vector<MappedWindow> menus;
  const bool opened = PollUntil([&] { return !(menus = newWindows(withPopover)).empty(); });
  ASSERT_TRUE(WaitUntilStill(desktop.Display()));
  // Beside the run's folder, so that it outlives the run.
  const std::string shot = testsupport::TemporaryRoot() + "/../varnel-dock-settings-status-menu.png";
  xscreenshot::Capture(desktop.Display()).save(QString::fromStdString(shot), "PNG");
  std::printf("screenshot %s\n", shot.c_str());
  ASSERT_TRUE(opened) << "no menu from the Menu button; screenshot " << shot << "\n" << dock.Output();

  // Past the "Workspaces" and "Docks" submenus (the separator is skipped)
  // to "Add Dock".
  for (int i = 0; i < 3; ++i) Key(desktop.Display(), kDown);
  Key(desktop.Display(), kReturn);
  // The new dock stands at the top edge with its own settings open; closing
  // them (Escape) saves it in the archive.
  const bool added = PollUntil([&] { return DockWindowTakesInputAt(desktop.Display(), 320, 8); });
  const std::string addedShot = testsupport::TemporaryRoot() + "/../varnel-dock-settings-added.png";
  xscreenshot::Capture(desktop.Display()).save(QString::fromStdString(addedShot), "PNG");
  EXPECT_TRUE(added) << "no dock added; screenshots " << shot << " and " << addedShot << "\n" << dock.Output();
  Key(desktop.Display(), kEscape);
  EXPECT_TRUE(PollUntil([&] { return docks() == docksBefore + 1; }, 15000)) << testsupport::ReadFile(archivePath);

  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
  const std::string output = dock.Output();
  const std::string warning = "Warning: no system tray is running";
  const size_t first = output.find(warning);
  EXPECT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find(warning, first + 1), std::string::npos) << "one warning line only\n" << output;
}

}  // namespace
