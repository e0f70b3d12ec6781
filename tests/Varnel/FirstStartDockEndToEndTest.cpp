// The first start of the built bundle on a private X server with a window
// manager, with and without a compositor, a private session bus and a HOME of
// its own: the shipped workspace's dock is drawn at the middle of the bottom
// edge in the default theme, the dock window takes input on the dock alone,
// and the quit saves where the dock stood.
#include <gtest/gtest.h>

#include <QImage>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "TestFolder.h"
#include "XDesktop.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace {

const std::string kExecutable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";

// Moves the pointer with XTest on the display, and clicks there when asked.
void Pointer(const std::string &display, int x, int y, bool click) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
  if (click) {
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  xcb_flush(c);
  xcb_disconnect(c);
}

// Whether the dock-type window (a child of the root or of a window manager's
// frame) takes input at the point: its input shape holds it.
bool DockWindowTakesInputAt(const std::string &display, int x, int y) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto atom = [&](const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), dockType = atom("_NET_WM_WINDOW_TYPE_DOCK");
  auto children = [&](xcb_window_t w) {
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t *r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (r) out.assign(xcb_query_tree_children(r), xcb_query_tree_children(r) + xcb_query_tree_children_length(r));
    free(r);
    return out;
  };
  auto isDock = [&](xcb_window_t w) {
    xcb_get_property_reply_t *r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, type, XCB_ATOM_ATOM, 0, 8), nullptr);
    bool found = false;
    if (r && r->format == 32) {
      const auto *v = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
      for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) found = found || v[i] == dockType;
    }
    free(r);
    return found;
  };
  bool takes = false;
  for (xcb_window_t top : children(root)) {
    std::vector<xcb_window_t> candidates = children(top);
    candidates.push_back(top);
    for (xcb_window_t w : candidates) {
      if (!isDock(w)) continue;
      xcb_translate_coordinates_reply_t *origin =
          xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
      xcb_shape_get_rectangles_reply_t *shape =
          xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_INPUT), nullptr);
      if (origin && shape) {
        const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(shape);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape); ++i) {
          const int rx = origin->dst_x + rects[i].x, ry = origin->dst_y + rects[i].y;
          takes = takes || (x >= rx && x < rx + rects[i].width && y >= ry && y < ry + rects[i].height);
        }
      }
      free(origin);
      free(shape);
    }
  }
  xcb_disconnect(c);
  return takes;
}

void RunFirstStart(bool composited) {
  if (access(kExecutable.c_str(), X_OK) != 0) GTEST_SKIP() << "the bundle is not built";
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is missing";
  XDesktop desktop(composited);
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  testsupport::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty());

  const std::string home = testsupport::MakeScratchFolder(composited ? "first-start-c" : "first-start");
  const std::string config = home + "/.config", data = home + "/.local/share";
  fs::create_directories(config);
  fs::create_directories(home + "/runtime");
  fs::permissions(home + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  // The first-run question was answered; the data folder is still to be made.
  testsupport::WriteFile(config + "/com.quorvane.Varnel.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>launchedFirstTime</key><true/></dict></plist>\n");
  const std::vector<std::string> environment = {
      "HOME=" + home, "XDG_CONFIG_HOME=" + config, "XDG_DATA_HOME=" + data, "XDG_CACHE_HOME=" + home + "/.cache",
      "XDG_RUNTIME_DIR=" + home + "/runtime", "DISPLAY=" + desktop.Display(),
      "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(), "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};

  testsupport::Child dock({kExecutable}, environment);
  ASSERT_TRUE(dock.WaitForOutput("Copied default workspaces.")) << dock.Output();

  // The dock's body stands in the middle of the bottom edge of the 640 x 480
  // screen; beside and above it the screen shows what it showed before (black
  // without a compositor, the compositor's grey with one).
  constexpr int kBodyRow = 480 - 40;
  QImage screen;
  QRgb empty = 0;
  auto body = [&](int x, int y) { return std::abs(qGray(screen.pixel(x, y)) - qGray(empty)) > 40; };
  for (int attempt = 0; attempt < 250; ++attempt) {
    screen = xscreenshot::Capture(desktop.Display());
    if (!screen.isNull()) empty = screen.pixel(2, 2);
    if (!screen.isNull() && body(320, kBodyRow)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(screen.isNull());
  const std::string shot = home + "/first-start.png";
  screen.save(QString::fromStdString(shot), "PNG");
  EXPECT_TRUE(body(320, kBodyRow)) << "no dock body at the bottom; screenshot " << shot;
  EXPECT_GT(qGray(screen.pixel(320, kBodyRow)), 120) << "a light body";
  EXPECT_FALSE(body(320, 300)) << "above the dock";
  EXPECT_FALSE(body(40, kBodyRow)) << "left of the dock";
  EXPECT_FALSE(body(600, kBodyRow)) << "right of the dock";
  // Its ends lie as far from the middle on both sides.
  int left = 320, right = 320;
  while (left > 0 && body(left - 1, kBodyRow)) --left;
  while (right < 639 && body(right + 1, kBodyRow)) ++right;
  EXPECT_LE(std::abs((320 - left) - (right - 320)), 1) << left << " " << right;
  EXPECT_GT(right - left, 60);

  // The dock window takes input on the dock (its edit button at the far end
  // of the content among it) and nowhere beside it, so clicks there reach
  // the windows below.
  const int buttonX = right - 7, buttonY = 480 - 30;
  bool takes = false;
  for (int attempt = 0; attempt < 250 && !takes; ++attempt) {
    takes = DockWindowTakesInputAt(desktop.Display(), buttonX, buttonY);
    if (!takes) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(takes) << "the dock window's input shape leaves out the dock";
  EXPECT_FALSE(DockWindowTakesInputAt(desktop.Display(), left - 20, buttonY));
  EXPECT_FALSE(DockWindowTakesInputAt(desktop.Display(), 320, 200));
  // A real click on the dock leaves it standing where it was.
  Pointer(desktop.Display(), 320, buttonY, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const QImage after = xscreenshot::Capture(desktop.Display());
  EXPECT_EQ(after.pixel(320, kBodyRow), screen.pixel(320, kBodyRow));

  // Quitting saves the workspace with the dock's place on this display.
  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
  const std::string archive = testsupport::ReadFile(data + "/Varnel/workspaces.vlworkspaces");
  EXPECT_NE(archive.find("<string>TDock</string>"), std::string::npos) << archive;
  EXPECT_NE(archive.find("<key>position</key>\n"), std::string::npos) << archive;
  EXPECT_NE(archive.find("<integer>320</integer>"), std::string::npos) << archive;
}

TEST(FirstStartDockEndToEnd, TheShippedDockStandsAtTheBottomInTheDefaultTheme) { RunFirstStart(false); }
TEST(FirstStartDockEndToEnd, UnderACompositorTooTheShippedDockStandsAtTheBottom) { RunFirstStart(true); }

}  // namespace
