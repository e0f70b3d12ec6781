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
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XClients.h"
#include "XDesktop.h"
#include "XDragAndDrop.h"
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
  bool Start(const std::string &display, const std::string &busAddress, const char *name,
             const std::vector<std::string> &moreEnvironment = {}) {
    home = testsupport::MakeScratchFolder(name);
    config = home + "/.config", data = home + "/.local/share";
    fs::create_directories(config);
    testsupport::WriteFile(config + "/com.quorvane.Varnel.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>user.presentedWelcomeScreen</key><true/><key>launchedFirstTime</key><true/>"
                           "<key>disableDockAnimations</key>" + std::string(animated ? "<false/>" : "<true/>") +
                           "</dict></plist>\n");
    program = std::make_unique<RunningDock>(home, display, busAddress, moreEnvironment);
    if (!program->WaitForOutput("Copied default workspaces.")) return Fail("not started");
    auto ends = [&](const QImage &image) {
      left = 0, right = image.width() - 1;
      while (left < right && !DiffersFromTheDesktop(image, left, kBodyRow)) ++left;
      while (right > left && !DiffersFromTheDesktop(image, right, kBodyRow)) --right;
      return right - left > 100;
    };
    if (!testsupport::WaitUntil([&] {
          screen = xscreenshot::Capture(display);
          return !screen.isNull() && ends(screen);
        }, 10000))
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

  bool animated = false;         // the dock slides and fades as it moves
  std::string home, config, data, failure;
  std::unique_ptr<RunningDock> program;
  QImage screen;
  int left = 0, right = 0;
};

// Whether the server gives the keyboard to the top-level window or a window inside it.
bool HasKeyboard(const std::string &display, xcb_window_t top) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  xcb_window_t w = focus ? focus->focus : XCB_NONE;
  free(focus);
  while (w != XCB_NONE && w != root && w != top) {
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    w = tree ? tree->parent : XCB_NONE;
    free(tree);
  }
  xcb_disconnect(c);
  return w == top && top != XCB_NONE;
}

// The mapped windows narrower than the screen that are not among those before.
std::vector<MappedWindow> NewWindows(const std::string &display, const std::vector<MappedWindow> &before) {
  std::vector<MappedWindow> fresh;
  for (const MappedWindow &w : MappedWindows(display, 20))
    if (w.width < 640 && std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; }))
      fresh.push_back(w);
  return fresh;
}

// Clicks the edit button: the settings popover is the one new window as
// wide as its content, 420 points and its margins. False when it does not
// show.
bool OpenSettings(const std::string &display, ShippedDock &shipped, MappedWindow &popover) {
  const std::vector<MappedWindow> before = MappedWindows(display, 20);
  Pointer(display, shipped.ButtonX(), ShippedDock::ButtonY(), true);
  return testsupport::WaitUntil([&] {
    const std::vector<MappedWindow> fresh = NewWindows(display, before);
    if (fresh.size() != 1 || fresh.front().width < 420) return false;
    popover = fresh.front();
    return true;
  }, 10000);
}

// Without a tray: the edit button opens the settings popover (the one new
// window as wide as its content, 420 points and its margins, above the dock
// with its arrow below), and its "Menu" button the status menu's content as
// a pop-up menu. False (with the reason and a screenshot in `failure`) when
// either does not show.
bool OpenStatusMenu(const std::string &display, ShippedDock &shipped, const char *shotName) {
  MappedWindow popover;
  if (!OpenSettings(display, shipped, popover)) return shipped.Fail("no settings popover");
  if (!WaitUntilStill(display)) return shipped.Fail("the popover does not come to rest");

  // "Menu", third of the four buttons on the popover's last row: 14 from the
  // content's left, buttons of (392 - 12) / 4 with 4 between, 14 above its
  // bottom; the content starts 6 inside the window.
  const std::vector<MappedWindow> withPopover = MappedWindows(display, 20);
  Pointer(display, popover.x + 6 + 14 + 2 * 99 + 47, popover.y + 6 + 344 - 14 - 13, true);
  const bool opened = testsupport::WaitUntil([&] { return !NewWindows(display, withPopover).empty(); }, 10000);
  WaitUntilStill(display);
  const std::string shot = testsupport::SaveShot(xscreenshot::Capture(display), shipped.home, shotName);
  return opened || shipped.Fail("no menu from the Menu button; screenshot " + shot);
}

// Watches areas of the screen on a connection of its own, as often as the
// server answers, for pure black, which nothing here draws (the desktop is
// the compositor's grey, the dock and its popover lighter): the most black
// pixels seen at once.
class BlackWatch {
 public:
  BlackWatch(const std::string &display, std::vector<QRect> areas)
      : connection_(xcb_connect(display.c_str(), nullptr)), areas_(std::move(areas)) {
    thread_ = std::thread([this] { Watch(); });
  }
  ~BlackWatch() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(connection_);
  }
  int Most() const { return most_; }

 private:
  void Watch() {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    while (!stop_) {
      for (const QRect &area : areas_) {
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()), int16_t(area.y()),
                          uint16_t(area.width()), uint16_t(area.height()), ~0u),
            nullptr);
        if (!image) continue;
        const uint8_t *pixels = xcb_get_image_data(image);
        const int length = xcb_get_image_data_length(image);
        int black = 0;
        for (int i = 0; i + 3 < length; i += 4) black += pixels[i] == 0 && pixels[i + 1] == 0 && pixels[i + 2] == 0;
        most_ = std::max(most_.load(), black);
        free(image);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  xcb_connection_t *connection_;
  std::vector<QRect> areas_;
  std::atomic<bool> stop_{false};
  std::atomic<int> most_{0};
  std::thread thread_;
};

// Under a compositing manager, moving the dock from one edge to another with
// the popover open leaves nothing where it stood: the window manager's frame
// around the dock window (opaque black) never shows through what the dock
// gave up, not for a moment and not for good. Back and forth between the
// bottom and the top, as the dock slides, with the edge menu's arrow keys.
TEST(DockSettingsEndToEnd, UnderACompositorAnEdgeChangeLeavesNothingBlackWhereTheDockStood) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, true);
  ShippedDock shipped;
  shipped.animated = true;
  ASSERT_TRUE(shipped.Start(desktop.Display(), bus.Address(), "dock-settings-composited")) << shipped.failure;
  testsupport::Child &dock = *shipped.program;
  const std::string &display = desktop.Display();
  QImage screen;
  Pointer(display, shipped.ButtonX(), ShippedDock::ButtonY(), true);
  SettingsPopoverShot popover;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return popover.Find(screen = xscreenshot::Capture(display), kBodyRow); }, 10000))
      << "no popover above the dock; screenshot " << testsupport::SaveShot(screen, shipped.home, "composited-popover.png")
      << "\n" << dock.Output();
  // The edge menu opens at a click and closes at the escape key, leaving the
  // keyboard on it: an arrow key then picks the edge above or below at once.
  const size_t windowsBeforeMenu = MappedWindows(display, 20).size();
  Pointer(display, popover.EdgeMenu().x(), popover.EdgeMenu().y(), true);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return MappedWindows(display, 20).size() > windowsBeforeMenu; }, 10000))
      << "the edge menu did not open\n" << dock.Output();
  Key(display, kEscape);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return MappedWindows(display, 20).size() == windowsBeforeMenu; }, 10000))
      << "the edge menu stays open";

  // Where the dock stands at either edge, clear of the popover beside it.
  const int width = shipped.right - shipped.left + 20;
  BlackWatch watch(display, {QRect(shipped.left - 10, 0, width, 64), QRect(shipped.left - 10, 480 - 64, width, 64)});
  struct Step {
    xcb_keysym_t key;
    const char *edge;
    int y;  // a row through the dock there
  };
  const Step steps[] = {{kUp, "top", 30}, {kDown, "bottom", 450}, {kUp, "top", 30},
                        {kDown, "bottom", 450}, {kUp, "top", 30}, {kDown, "bottom", 450}};
  for (const Step &step : steps) {
    SCOPED_TRACE(step.edge);
    Key(display, step.key);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return DockWindowTakesInputAt(display, 320, step.y); }, 10000))
        << "the dock did not move to the " << step.edge << " edge";
    WaitUntilStill(display);
  }
  const std::string shot = testsupport::SaveShot(xscreenshot::Capture(display), shipped.home, "composited-edges.png");
  EXPECT_LT(watch.Most(), 200) << watch.Most() << " black pixels where the dock stood; last screenshot " << shot;

  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
}

// On a screen smaller than the preview panel, "Show Preview" from an item's
// menu opens the panel inside the screen, its window manager's frame
// included: nothing of it runs off the bottom.
TEST(DockSettingsEndToEnd, OnASmallScreenThePreviewPanelStaysInsideIt) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  ShippedDock shipped;
  ASSERT_TRUE(shipped.Start(desktop.Display(), bus.Address(), "dock-preview-small")) << shipped.failure;
  testsupport::Child &dock = *shipped.program;
  const std::string &display = desktop.Display();
  // The picture, the last item: its menu, then "Show Preview", the fourth row.
  const std::vector<MappedWindow> before = MappedWindows(display, 20);
  RightClick(display, shipped.right - 35, ShippedDock::ButtonY());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !NewWindows(display, before).empty(); }, 10000))
      << "no menu\n" << dock.Output();
  for (int i = 0; i < 4; ++i) Key(display, kDown);
  Key(display, kReturn);
  testsupport::XClients clients(display);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return clients.Titled("Sample Picture") != XCB_NONE; }, 15000))
      << "no preview panel\n" << dock.Output();
  WaitUntilStill(display);
  const std::string shot = testsupport::SaveShot(xscreenshot::Capture(display), shipped.home, "preview-small-screen.png");
  const QRect panel = clients.Rect(clients.Titled("Sample Picture"));
  QRect frame;
  for (const MappedWindow &w : MappedWindows(display, 20))
    if (w.width < 640 && QRect(w.x, w.y, w.width, w.height).contains(panel)) frame = QRect(w.x, w.y, w.width, w.height);
  ASSERT_FALSE(frame.isNull()) << "no frame around the panel; screenshot " << shot;
  EXPECT_GT(frame.height(), panel.height()) << "the frame has a title bar";
  EXPECT_TRUE(QRect(0, 0, 640, 480).contains(frame))
      << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << "; screenshot " << shot;
  EXPECT_GT(panel.height(), 300) << "the preview is still of use";
  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
}

// Where the arrow under the popover window points (a dock at the bottom):
// the window, inside the screen, centres its arrow on what it points at. The
// screenshot shows the arrow there, as light as the popover, and not the
// panel around it; -1 when not.
int ArrowX(const QImage &screen, const MappedWindow &popover) {
  if (popover.x <= 0 || popover.x + popover.width >= screen.width()) return -1;
  const int x = popover.x + popover.width / 2, row = popover.y + popover.height - 10;
  const auto light = [&](int at) { return qGray(screen.pixel(at, row)) >= 235; };
  return light(x) && !light(x - 16) && !light(x + 16) ? x : -1;
}

// The dock's right end on a row through its body.
int DockRight(const QImage &screen) {
  int right = screen.width() - 1;
  while (right > 0 && !DiffersFromTheDesktop(screen, right, kBodyRow)) --right;
  return right;
}

// The settings popover hangs at the edit button: as the dock grows or
// shrinks under it (another size picked on its slider, a file dropped in),
// its arrow keeps pointing at the button, which moves with the dock's end.
TEST(DockSettingsEndToEnd, ThePopoversArrowFollowsTheEditButtonAsTheDockChanges) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  ShippedDock shipped;
  ASSERT_TRUE(shipped.Start(desktop.Display(), bus.Address(), "dock-settings-follow")) << shipped.failure;
  testsupport::Child &dock = *shipped.program;
  const std::string &display = desktop.Display();
  MappedWindow popover;
  ASSERT_TRUE(OpenSettings(display, shipped, popover)) << "no settings popover\n" << dock.Output();
  const xcb_window_t popoverId = popover.id;

  // Where the arrow points against the button's place (the dock's end less
  // 7), once the popover and the dock are at rest: looked at until the arrow
  // is at the button (a busy machine may show the popover mapped a while
  // before it is drawn, and move it a while after the dock came to rest).
  auto offset = [&](const char *shotName, int &arrow, int &button) {
    WaitUntilStill(display);
    QImage screen;
    testsupport::WaitUntil([&] {
      for (const MappedWindow &w : MappedWindows(display, 20))
        if (w.id == popoverId) popover = w;
      screen = xscreenshot::Capture(display);
      button = DockRight(screen) - 7;
      arrow = ArrowX(screen, popover);
      return arrow >= 0 && std::abs(arrow - button) <= 6;
    }, 5000);
    return testsupport::SaveShot(screen, shipped.home, shotName);
  };
  int arrow = 0, button = 0;
  std::string shot = offset("follow-opened.png", arrow, button);
  EXPECT_LE(std::abs(arrow - button), 6) << arrow << " against " << button << "; screenshot " << shot;

  // The size slider, right on the popover's third row, its knob in the
  // middle (the fourth of seven sizes): a click on the knob gives it the
  // keyboard; Home takes the smallest size, four steps right one size above
  // the one it had, a step left that one again.
  const int sliderMiddle = popover.x + 6 + 14 + 201 + 60 + 65, sliderRow = popover.y + 6 + 14 + 60 + 7;
  const int openedButton = button;
  Pointer(display, sliderMiddle, sliderRow, true);
  struct Step {
    xcb_keysym_t key;
    int times;
    std::function<bool(int)> reached;  // by the button's place
    const char *shot;
  } steps[] = {{0xff50, 1, [&](int at) { return at < openedButton - 20; }, "follow-smallest.png"},
               {0xff53, 4, [&](int at) { return at > openedButton + 10; }, "follow-larger.png"},
               {0xff51, 1, [&](int at) { return std::abs(at - openedButton) <= 1; }, "follow-again.png"}};
  for (const Step &step : steps) {
    for (int i = 0; i < step.times; ++i) Key(display, step.key);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return step.reached(DockRight(xscreenshot::Capture(display)) - 7); }, 10000))
        << "the dock did not change size; screenshot "
        << testsupport::SaveShot(xscreenshot::Capture(display), shipped.home, step.shot) << "\n" << dock.Output();
    shot = offset(step.shot, arrow, button);
    EXPECT_LE(std::abs(arrow - button), 6) << arrow << " against " << button << "; screenshot " << shot;
  }

  // A file dropped at the dock's left end makes one more item.
  const std::string file = shipped.home + "/dropped.txt";
  testsupport::WriteFile(file, "dropped");
  const int sizedButton = button;
  testsupport::XDndSource source(display);
  const QImage now = xscreenshot::Capture(display);
  int dockLeft = 0;
  while (dockLeft < 320 && !DiffersFromTheDesktop(now, dockLeft, kBodyRow)) ++dockLeft;
  ASSERT_TRUE(source.Drop(dockLeft + 10, kBodyRow, {{"text/uri-list", "file://" + file + "\r\n"}})) << dock.Output();
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    return DockRight(xscreenshot::Capture(display)) - 7 > sizedButton + 10;
  }, 10000)) << "the dock did not take the file\n" << dock.Output();
  shot = offset("follow-dropped.png", arrow, button);
  EXPECT_LE(std::abs(arrow - button), 6) << arrow << " against " << button << "; screenshot " << shot;
  const std::vector<MappedWindow> mapped = MappedWindows(display, 20);
  EXPECT_TRUE(std::any_of(mapped.begin(), mapped.end(), [&](const MappedWindow &w) { return w.id == popoverId; }))
      << "the popover stays open";

  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
}

// The dock's left end on its bottom row, and its top as drawn just inside
// that end (beside the popover's arrow, which touches it at the button).
int DockLeft(const QImage &screen) {
  int x = 0;
  while (x < 320 && !DiffersFromTheDesktop(screen, x, 476)) ++x;
  return x;
}
int DockTop(const QImage &screen) {
  const int x = DockLeft(screen) + 4;
  int top = 476;
  while (top > 100 && DiffersFromTheDesktop(screen, x, top - 1)) --top;
  return top;
}

// Pixels below the row in the dark green of the shipped picture's nearer hill.
int HillPixels(const QImage &screen, int fromRow) {
  int count = 0;
  for (int y = std::max(0, fromRow); y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      const QRgb p = screen.pixel(x, y);
      if (std::abs(qRed(p) - 26) < 20 && std::abs(qGreen(p) - 77) < 20 && std::abs(qBlue(p) - 69) < 20) ++count;
    }
  return count;
}

// Gives the keyboard to the dock's own window for a moment, as the window
// system may while the dock changes (another window of the program asked to
// be active); the popover, the key window, takes it back. True once it has.
bool FocusTheDockWindowAndBack(const std::string &display, xcb_window_t popover) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  for (xcb_window_t w : DockTypeWindows(c)) {
    if (IsInputlessDockWindow(c, w)) continue;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
    break;
  }
  const bool back = testsupport::WaitUntil([&] {
    xcb_get_input_focus_reply_t *now = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool has = now && now->focus == popover;
    free(now);
    return has;
  }, 10000);
  xcb_disconnect(c);
  return back;
}

// At the largest size the popover stands above the dock, its arrow at the
// edit button among the items: it covers none of them. The size slider keeps
// the keyboard as the dock grows and shrinks under it, also when the window
// system gives the keyboard elsewhere for a moment: End, then Home, then
// Right each resize the dock at once. At the largest size the picture shows
// its thumbnail.
TEST(DockSettingsEndToEnd, AtTheLargestSizeThePopoverStandsAboveTheItemsAndTheSliderKeepsTheKeys) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  ShippedDock shipped;
  ASSERT_TRUE(shipped.Start(desktop.Display(), bus.Address(), "dock-settings-largest")) << shipped.failure;
  testsupport::Child &dock = *shipped.program;
  const std::string &display = desktop.Display();
  MappedWindow popover;
  ASSERT_TRUE(OpenSettings(display, shipped, popover)) << "no settings popover\n" << dock.Output();
  const xcb_window_t popoverId = popover.id;
  ASSERT_TRUE(WaitUntilStill(display));
  const int opened = DockLeft(xscreenshot::Capture(display));

  // The knob in the middle of the slider takes the keyboard at a click.
  Pointer(display, popover.x + 6 + 14 + 201 + 60 + 65, popover.y + 6 + 14 + 60 + 7, true);
  int smallest = 0;
  struct Step {
    xcb_keysym_t key;
    std::function<bool(int)> reached;  // by the dock's left end
    const char *shot;
  } steps[] = {{0xff57, [&](int left) { return left < opened - 40; }, "largest-end.png"},    // End
               {0xff50, [&](int left) { return left > opened + 10; }, "largest-home.png"},   // Home
               {0xff53, [&](int left) { return left < smallest; }, "largest-right.png"}};    // Right
  for (const Step &step : steps) {
    EXPECT_TRUE(FocusTheDockWindowAndBack(display, popoverId)) << "the popover did not take the keyboard back";
    Key(display, step.key);
    const bool resized =
        testsupport::WaitUntil([&] { return step.reached(DockLeft(xscreenshot::Capture(display))); }, 10000);
    WaitUntilStill(display);
    const QImage screen = xscreenshot::Capture(display);
    const std::string shot = testsupport::SaveShot(screen, shipped.home, step.shot);
    EXPECT_TRUE(resized) << "the slider lost the keys: the dock's left end stays at " << DockLeft(screen)
                         << "; screenshot " << shot << "\n" << dock.Output();
    smallest = DockLeft(screen);
    if (step.key == 0xff57) {
      // The shipped picture shows its thumbnail (its dark hills) at the
      // largest size too, not its kind's icon, with the pointer away from it.
      QImage shown;
      EXPECT_TRUE(testsupport::WaitUntil([&] {
        shown = xscreenshot::Capture(display);
        return HillPixels(shown, 480 - 150) > 500;
      }, 10000)) << "the picture shows no thumbnail; screenshot "
                 << testsupport::SaveShot(shown, shipped.home, "largest-picture.png");
    }
    for (const MappedWindow &w : MappedWindows(display, 20))
      if (w.id == popoverId) popover = w;
    // The window ends where its arrow's tip touches the dock, or, where the
    // screen above the dock is too low for it, as high as the screen lets it.
    const int top = DockTop(screen), bottom = std::max(top, popover.height);
    EXPECT_GE(popover.y, 0) << "the popover leaves the screen; screenshot " << shot;
    EXPECT_LE(popover.y + popover.height, bottom + 1) << "the popover covers the items; screenshot " << shot;
    EXPECT_GE(popover.y + popover.height, bottom - 4) << "the arrow stops short of the dock; screenshot " << shot;
  }
  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
}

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
  SettingsPopoverShot popover;
  const bool shown = testsupport::WaitUntil([&] { return popover.Find(screen = xscreenshot::Capture(desktop.Display()), kBodyRow); }, 10000);
  const std::string shot = testsupport::SaveShot(screen, home, "dock-settings.png");
  ASSERT_TRUE(shown) << "no popover above the dock; screenshot " << shot << "\n" << dock.Output();

  // The edge menu, left on the second row of the popover, from "Bottom" to "Left".
  const size_t windowsBeforeMenu = MappedWindows(desktop.Display(), 20).size();
  Pointer(desktop.Display(), popover.EdgeMenu().x(), popover.EdgeMenu().y(), true);
  // The keys go to the menu once it shows (under load that takes a while).
  const bool menuShown = testsupport::WaitUntil([&] { return MappedWindows(desktop.Display(), 20).size() > windowsBeforeMenu; }, 10000);
  ASSERT_TRUE(menuShown) << "the edge menu did not open; screenshot "
                         << testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "dock-settings-no-menu.png")
                         << "\n" << dock.Output();
  for (int i = 0; i < 3; ++i) Key(desktop.Display(), kUp);
  Key(desktop.Display(), kReturn);
  // The dock stands at the left edge now, in its middle (its place along
  // the bottom edge means nothing there): the dock window takes input there.
  const bool moved = testsupport::WaitUntil([&] { return DockWindowTakesInputAt(desktop.Display(), 20, 240); }, 10000);
  screen = xscreenshot::Capture(desktop.Display());
  const std::string movedShot = testsupport::SaveShot(screen, home, "dock-settings-left.png");
  EXPECT_TRUE(moved) << "the dock did not move to the left edge; screenshot " << movedShot;
  // Nothing of it stays behind at the bottom: the edit button's old place
  // lets the pointer through to what is under the dock window.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !DockWindowTakesInputAt(desktop.Display(), buttonX, buttonY); }, 10000))
      << "the dock window still takes input at the edit button's old place; screenshot " << movedShot;

  // A click outside closes the popover, which saves the archive.
  const std::string archivePath = data + "/Varnel/workspaces.vlworkspaces";
  Pointer(desktop.Display(), 600, 60, true);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    static const std::regex leftEdge("<key>orientation</key>\\s*<integer>0</integer>");
    return std::regex_search(testsupport::ReadFile(archivePath), leftEdge);
  }, 10000)) << testsupport::ReadFile(archivePath);

  // A contextual click on the dock's background, above its first item, opens
  // the popover again, now to the right of the dock.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    screen = xscreenshot::Capture(desktop.Display());
    return !screen.isNull() && !differs(screen, 320, 240);
  }, 10000)) << "the popover stays open";
  int dockTop = 0;
  while (dockTop < 240 && !DockWindowTakesInputAt(desktop.Display(), 20, dockTop)) ++dockTop;
  RightClick(desktop.Display(), 30, dockTop + 3);
  const bool again = testsupport::WaitUntil([&] {
    screen = xscreenshot::Capture(desktop.Display());
    return !screen.isNull() && differs(screen, 320, 240);
  }, 10000);
  const std::string contextualShot = testsupport::SaveShot(screen, home, "dock-settings-contextual.png");
  EXPECT_TRUE(again) << "no popover after a contextual click; screenshot " << contextualShot;

  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
}

// Without a system tray (no status notifier watcher on the bus, no XEmbed
// tray on the screen) the program says so once, and the settings popover's
// "Menu" button opens the status menu's content as a pop-up menu, whose
// "Add Dock" adds a dock that the archive keeps, its settings taking the
// place of the first dock's.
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
  // The settings popovers shown: the new windows as wide as one.
  const std::vector<MappedWindow> withoutSettings = MappedWindows(desktop.Display(), 20);
  auto settingsShown = [&] {
    const std::vector<MappedWindow> fresh = NewWindows(desktop.Display(), withoutSettings);
    return std::count_if(fresh.begin(), fresh.end(), [](const MappedWindow &w) { return w.width >= 420; });
  };

  ASSERT_TRUE(OpenStatusMenu(desktop.Display(), shipped, "dock-settings-status-menu.png")) << shipped.failure;
  // The first dock's settings, with the menu over them.
  const std::vector<MappedWindow> withFirstSettings = MappedWindows(desktop.Display(), 20);
  auto newSettings = [&] {
    for (const MappedWindow &w : NewWindows(desktop.Display(), withFirstSettings))
      if (w.width >= 420) return w.id;
    return xcb_window_t(XCB_NONE);
  };

  // Past the "Workspaces" and "Docks" submenus (the separator is skipped)
  // to "Add Dock".
  for (int i = 0; i < 3; ++i) Key(desktop.Display(), kDown);
  Key(desktop.Display(), kReturn);
  // The new dock stands at the top edge with its own settings open, the only
  // ones shown: the first dock's closed as they opened. The new dock may be
  // drawn while the first dock's settings still show alone: the ones shown
  // count only once they are the new ones. Closing them (Escape) saves the
  // new dock in the archive and leaves no settings shown.
  const bool added = testsupport::WaitUntil([&] { return DockWindowTakesInputAt(desktop.Display(), 320, 8); }, 10000);
  xcb_window_t settings = XCB_NONE;
  const bool oneShown = testsupport::WaitUntil(
      [&] { return settingsShown() == 1 && (settings = newSettings()) != XCB_NONE; }, 10000);
  const std::string addedShot =
      testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), shipped.home, "dock-settings-added.png");
  EXPECT_TRUE(added) << "no dock added; screenshot " << addedShot << "\n" << dock.Output();
  ASSERT_TRUE(oneShown) << settingsShown() << " settings popovers show, new ones " << (newSettings() != XCB_NONE)
                        << "; screenshot " << addedShot;
  // Escape once they hold the keyboard (the first ones had it until they closed).
  EXPECT_TRUE(testsupport::WaitUntil([&] { return HasKeyboard(desktop.Display(), settings); }, 10000))
      << "the new dock's settings never took the keyboard";
  Key(desktop.Display(), kEscape);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return docks() == docksBefore + 1; }, 15000)) << testsupport::ReadFile(archivePath);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return settingsShown() == 0; }, 10000))
      << settingsShown() << " settings popovers left after Escape";

  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
  const std::string output = dock.Output();
  const std::string warning = "Warning: no system tray is running";
  const size_t first = output.find(warning);
  EXPECT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find(warning, first + 1), std::string::npos) << "one warning line only\n" << output;
}

// With no web browser on the system, "Visit Website" in the status menu
// says so in an alert rather than doing nothing; its button closes it and
// the program goes on.
TEST(DockSettingsEndToEnd, WithoutABrowserVisitWebsiteSaysSo) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  // No application of the system is seen: the data and configuration
  // folders of the system are empty ones.
  const std::string system = testsupport::MakeScratchFolder("no-browser-system");
  ShippedDock shipped;
  ASSERT_TRUE(shipped.Start(desktop.Display(), bus.Address(), "dock-settings-no-browser",
                            {"XDG_DATA_DIRS=" + system, "XDG_CONFIG_DIRS=" + system}))
      << shipped.failure;
  testsupport::Child &dock = *shipped.program;
  ASSERT_TRUE(OpenStatusMenu(desktop.Display(), shipped, "no-browser-status-menu.png")) << shipped.failure;

  // From the menu's end upwards: "Quit Varnel", then "Visit Website".
  const std::vector<MappedWindow> withMenu = MappedWindows(desktop.Display(), 20);
  for (int i = 0; i < 2; ++i) Key(desktop.Display(), kUp);
  Key(desktop.Display(), kReturn);
  // The alert: a new framed window of a dialog's size (the menu is gone).
  const auto alerts = [&] {
    std::vector<MappedWindow> found;
    for (const MappedWindow &w : NewWindows(desktop.Display(), withMenu))
      if (w.width >= 200 && w.height >= 80) found.push_back(w);
    return found;
  };
  const bool told = testsupport::WaitUntil([&] { return alerts().size() == 1; }, 10000);
  WaitUntilStill(desktop.Display());
  const std::string shot = testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), shipped.home, "no-browser.png");
  ASSERT_TRUE(told) << "no alert; screenshot " << shot << "\n" << dock.Output();

  Key(desktop.Display(), kReturn);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return alerts().empty(); }, 10000)) << "the alert stays";
  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
}

}  // namespace
