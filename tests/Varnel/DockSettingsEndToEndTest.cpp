// The dock settings popover on the real dock program, on a private X server
// with a window manager and a private session bus: a click on the shipped
// dock's edit button opens the popover beside the dock, choosing the left
// edge in it moves the dock there at once, and closing it saves the
// workspaces archive with the new edge.
#include <gtest/gtest.h>

#include <QImage>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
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

constexpr xcb_keysym_t kUp = 0xff52, kReturn = 0xff0d;

TEST(DockSettingsEndToEnd, TheEditButtonOpensThePopoverWhoseEdgeMovesTheDockAndIsSaved) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);

  const std::string home = testsupport::MakeScratchFolder("dock-settings");
  const std::string config = home + "/.config", data = home + "/.local/share";
  fs::create_directories(config);
  testsupport::WriteFile(config + "/com.quorvane.Varnel.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>launchedFirstTime</key><true/><key>disableDockAnimations</key><true/>"
                         "</dict></plist>\n");
  testsupport::Child dock({kDockExecutable}, dockfixture::ProgramEnvironment(home, desktop.Display(), bus.Address()));
  ASSERT_TRUE(dock.WaitForOutput("Copied default workspaces.")) << dock.Output();

  // The shipped dock at the bottom of the 640 x 480 screen: its ends on a
  // row through its items.
  constexpr int kBodyRow = 480 - 40;
  QImage screen;
  auto differs = [](const QImage &image, int x, int y) {
    return std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(2, 2))) > 40;
  };
  int left = 0, right = 0;
  auto ends = [&](const QImage &image) {
    left = 0, right = image.width() - 1;
    while (left < right && !differs(image, left, kBodyRow)) ++left;
    while (right > left && !differs(image, right, kBodyRow)) --right;
    return right - left > 100;
  };
  ASSERT_TRUE(PollUntil([&] {
    screen = xscreenshot::Capture(desktop.Display());
    return !screen.isNull() && ends(screen);
  })) << dock.Output();
  const int buttonX = right - 7, buttonY = 480 - 30;
  ASSERT_TRUE(WaitForDockInputAt(desktop.Display(), buttonX, buttonY));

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
    return top < 200 && popoverLeft > 0 && popoverLeft < 300;
  });
  const std::string shot = testsupport::SaveShot(screen, home, "dock-settings.png");
  ASSERT_TRUE(shown) << "no popover above the dock; screenshot " << shot << "\n" << dock.Output();

  // The edge menu, left on the second row of the popover, from "Bottom" to "Left".
  const int edgeX = popoverLeft + 6 + 14 + 56 + 60, edgeY = top + 6 + 14 + 30 + 12;
  Pointer(desktop.Display(), edgeX, edgeY, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 3; ++i) Key(desktop.Display(), kUp);
  Key(desktop.Display(), kReturn);
  // The dock stands at the left edge now: the dock window takes input there.
  const bool moved = PollUntil([&] { return DockWindowTakesInputAt(desktop.Display(), 20, 320); });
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
  RightClick(desktop.Display(), 30, 263);
  const bool again = PollUntil([&] {
    screen = xscreenshot::Capture(desktop.Display());
    return !screen.isNull() && differs(screen, 320, 240);
  });
  const std::string contextualShot = testsupport::SaveShot(screen, home, "dock-settings-contextual.png");
  EXPECT_TRUE(again) << "no popover after a contextual click; screenshot " << contextualShot;

  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
}

}  // namespace
