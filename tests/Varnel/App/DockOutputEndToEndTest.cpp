// What the dock program writes on standard output while a new user tries it:
// a first start, the pointer swept across the dock, an item renamed through
// its menu (the name typed at once into the popover, which has the
// keyboard), a text dropped by another program, the dock moved to another
// edge in its settings and the end. Only the program's own report lines appear;
// anything else (a stray path, "(null)", names of internal steps, a line
// about a tool that no system here has) is noise a user should not see.

#include <gtest/gtest.h>

#include <QImage>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XDesktop.h"
#include "XDragAndDrop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace {

// The lines the program reports by design on these steps.
const std::vector<std::regex> &OwnLines() {
  static const std::vector<std::regex> lines = {
      std::regex("Not launched in sandbox"),
      std::regex("Bundle version: [0-9.]+"),
      std::regex("AppKit Version: [0-9.]+"),
      std::regex("Updated preferences to version [0-9]+"),
      std::regex("Copied default (workspaces|dock containers|desktops)\\."),
      std::regex("Loaded workspaces\\."),
      std::regex("(Not )?Trusted"),
      std::regex("enter|exit"),  // the pointer over the edit button
      std::regex("Workspace data fork size is [0-9]+ bytes before termination\\."),
      std::regex("Terminating\\."),
      // A warning of something the user may need to know (a desktop without
      // a system tray, say) is a report line too.
      std::regex("Warning: .+"),
  };
  return lines;
}

std::vector<std::string> ForeignLines(const std::string &output) {
  std::vector<std::string> foreign;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    bool own = false;
    for (const std::regex &pattern : OwnLines()) own = own || std::regex_match(line, pattern);
    if (!own) foreign.push_back(line);
  }
  return foreign;
}

class Input {
 public:
  explicit Input(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Input() { xcb_disconnect(c_); }
  void Move(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
    Sync();
  }
  void Click(int button) {
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }
  // X key codes of the server's default map.
  void Key(uint8_t code) {
    xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }
  void Type(const std::string &text) {
    static const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int starts[] = {24, 38, 52};
    for (char c : text)
      for (int r = 0; r < 3; ++r)
        if (size_t i = rows[r].find(c); i != std::string::npos) Key(uint8_t(starts[r] + int(i)));
  }
  // The mapped unmanaged windows other than the dock's own (the dock and
  // the overlay it animates in): the item's menu, the rename popover.
  std::vector<xcb_window_t> PopUps() {
    std::vector<xcb_window_t> found;
    const xcb_atom_t type = Atom("_NET_WM_WINDOW_TYPE"), dock = Atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
      const xcb_window_t w = xcb_query_tree_children(tree)[i];
      xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
      xcb_get_property_reply_t *p =
          xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, type, XCB_ATOM_ATOM, 0, 8), nullptr);
      const auto *types = p ? static_cast<const xcb_atom_t *>(xcb_get_property_value(p)) : nullptr;
      const int count = p ? xcb_get_property_value_length(p) / 4 : 0;
      if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->override_redirect &&
          std::find(types, types + count, dock) == types + count)
        found.push_back(w);
      free(a);
      free(p);
    }
    free(tree);
    return found;
  }
  xcb_window_t Focus() {
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    free(reply);
    return focus;
  }

 private:
  void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_atom_t Atom(const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return atom;
  }
  xcb_connection_t *c_;
  xcb_window_t root_;
};

constexpr uint8_t kUpKeycode = 111, kDownKeycode = 116, kReturnKeycode = 36, kEscapeKeycode = 9;

TEST(DockOutputEndToEnd, AFirstStartAHoverSweepARenameADropAndASettingWriteOnlyTheProgramsOwnLines) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  const std::string home = testsupport::MakeScratchFolder("dock-output");
  fs::create_directories(home + "/.config");
  testsupport::WriteFile(home + "/.config/com.quorvane.Varnel.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>user.presentedWelcomeScreen</key><true/><key>launchedFirstTime</key><true/></dict></plist>\n");
  const std::string errors = home + "/stderr.txt";
  RunningDock dock(home, desktop.Display(), bus.Address(), {}, errors);
  ASSERT_TRUE(dock.Loaded(30000));

  // The dock's ends on the row through its icons, once it is drawn.
  constexpr int kRow = 480 - 30;
  int left = 0, right = 0;
  auto ends = [&] {
    const QImage screen = xscreenshot::Capture(desktop.Display());
    if (screen.isNull()) return false;
    const QRgb blank = screen.pixel(2, 2);
    auto differs = [&](int x) { return std::abs(qGray(screen.pixel(x, kRow)) - qGray(blank)) > 40; };
    left = 0, right = screen.width() - 1;
    while (left < right && !differs(left)) ++left;
    while (right > left && !differs(right)) --right;
    return right - left > 100;
  };
  ASSERT_TRUE(testsupport::WaitUntil(ends, 20000)) << "no dock drawn";
  ASSERT_TRUE(WaitForDockInputAt(desktop.Display(), left + 24, kRow));

  // A sweep across the dock and back out.
  Input input(desktop.Display());
  for (int x = left - 20; x <= right + 20; x += 3) input.Move(x, kRow);
  input.Move(320, 100);

  // The first item's menu, its Rename entry by the keyboard, and a new name
  // typed straight away.
  const std::string folder = home + "/.local/share/Varnel/Dock Containers";
  const xcb_window_t before = input.Focus();
  const std::vector<xcb_window_t> earlier = input.PopUps();
  input.Move(left + 24, kRow);
  input.Click(3);
  // The menu itself, not any window that shows meanwhile (the overlay the
  // dock animates in, mapped late on a busy machine): keys sent before the
  // menu shows go to no menu.
  xcb_window_t menu = XCB_NONE;
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] {
    for (xcb_window_t w : input.PopUps())
      if (std::find(earlier.begin(), earlier.end(), w) == earlier.end()) menu = w;
    return menu != XCB_NONE;
  })) << "no menu";
  for (int i = 0; i < 5; ++i) input.Key(kDownKeycode);  // Open With, Open at Login, Show in …, Show Preview, Rename
  input.Key(kReturnKeycode);
  // A rename popover that has the keyboard itself, not only a new window
  // shown.
  const auto popoverWithKeyboard = [&](QRect &found, xcb_window_t &id) {
    found = QRect();
    id = input.Focus();
    if (id == before) return false;
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 20))
      if (w.width < 400 && w.height < 120 && w.id == id) found = QRect(w.x, w.y, w.width, w.height);
    return !found.isEmpty();
  };
  QRect popover;
  xcb_window_t renameWindow = XCB_NONE;
  const bool renaming = testsupport::ServeEventsUntil([&] { return popoverWithKeyboard(popover, renameWindow); });
  if (!renaming) {
    const std::vector<xcb_window_t> now = input.PopUps();
    const std::string shot = testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "dock-no-rename.png");
    FAIL() << "no rename popover: "
           << (std::find(now.begin(), now.end(), menu) != now.end() ? "the menu is still open"
                                                                              : "the menu closed")
           << ", " << now.size() << " pop-up windows, the keyboard on " << input.Focus() << "; screenshot " << shot
           << "\n" << dock.Output();
  }
  const QImage untyped = xscreenshot::Capture(desktop.Display()).copy(popover);
  input.Type("sunset");
  // The name typed, as the user sees it in the popover's field.
  QImage typed;
  const bool shows = testsupport::WaitUntil([&] {
    typed = xscreenshot::Capture(desktop.Display());
    return !typed.isNull() && testsupport::ChangedPixels(typed.copy(popover), untyped) > 40;
  }, 10000);
  const std::string typedShot = testsupport::SaveShot(typed, home, "dock-rename.png");
  EXPECT_TRUE(shows) << "the typed name does not show; screenshot " << typedShot;
  input.Key(kReturnKeycode);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    for (const auto &entry : fs::recursive_directory_iterator(folder))
      if (entry.path().filename() == "sunset.txt") return true;
    return false;
  }, 10000)) << "Welcome.txt kept its name; screenshot " << typedShot << "\n" << dock.Output();
  // The popover goes with the name taken (it fades out still holding the
  // keyboard, a while on a busy machine).
  const auto shownWindow = [&](xcb_window_t id) {
    const std::vector<MappedWindow> shown = MappedWindows(desktop.Display(), 20);
    return std::any_of(shown.begin(), shown.end(), [&](const MappedWindow &w) { return w.id == id; });
  };
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !shownWindow(renameWindow); }, 10000)) << "the rename popover stays";

  // Another program drops a text on the dock: a note, whose new name the
  // user leaves as it is.
  const auto notes = [&] {
    int count = 0;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) count += entry.path().extension() == ".txt";
    return count;
  };
  const int notesBefore = notes();
  // The dock's width at rest, the pointer away from it.
  input.Move(320, 100);
  ASSERT_TRUE(WaitUntilStill(desktop.Display()));
  ASSERT_TRUE(ends());
  const int widthBefore = right - left;
  testsupport::XDndSource source(desktop.Display());
  ASSERT_TRUE(source.Drop(right - 3, kRow, {{"text/plain", "Buy milk and eggs. Call Anna at 5pm."}})) << dock.Output();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return notes() == notesBefore + 1; }, 10000)) << dock.Output();
  // The note's rename popover follows the note; the user sees it and
  // leaves it with Escape. Sent before it holds the keyboard (or while the
  // first popover still fades out holding it), Escape would reach no
  // popover of the note.
  QRect noteName;
  xcb_window_t noteWindow = XCB_NONE;
  ASSERT_TRUE(testsupport::ServeEventsUntil(
      [&] { return popoverWithKeyboard(noteName, noteWindow) && noteWindow != renameWindow; }))
      << "no rename popover for the dropped note; screenshot "
      << testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "dock-no-note-rename.png");
  input.Key(kEscapeKeycode);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !shownWindow(noteWindow); }))
      << "Escape left the note's rename popover open";

  // A setting changed in the dock's settings: the edit button at the dock's
  // right end opens them, the edge menu moves the dock to the left edge and
  // a click outside closes them. The edit button is sought where the user
  // sees it: once the dock has taken the note in (on a busy machine it may
  // grow late, and a click at its old end opened the note), and again with
  // the pointer over it, in case the dock's items swell under the pointer.
  input.Move(320, 100);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ends() && right - left > widthBefore + 16; }, 10000))
      << "the dock did not grow by the note; screenshot "
      << testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "dock-no-note.png");
  for (int tries = 0, buttonX = right - 7; tries < 5; ++tries, buttonX = right - 7) {
    input.Move(buttonX, kRow);
    ASSERT_TRUE(WaitUntilStill(desktop.Display()));
    ASSERT_TRUE(ends());
    if (right - 7 == buttonX) break;
  }
  input.Click(1);
  SettingsPopoverShot settings;
  QImage screen;
  const bool shown = testsupport::WaitUntil([&] { return settings.Find(screen = xscreenshot::Capture(desktop.Display()), kRow - 10); }, 10000);
  ASSERT_TRUE(shown) << "no settings above the dock; screenshot "
                      << testsupport::SaveShot(screen, home, "dock-no-settings.png") << "\n" << dock.Output();
  // Its edge menu where the popover has come to rest.
  ASSERT_TRUE(WaitUntilStill(desktop.Display()));
  ASSERT_TRUE(settings.Find(screen = xscreenshot::Capture(desktop.Display()), kRow - 10))
      << "the settings went; screenshot " << testsupport::SaveShot(screen, home, "dock-settings-gone.png");
  // The menu is a window that was not there before (another may close
  // meanwhile).
  std::vector<xcb_window_t> beforeMenu;
  for (const MappedWindow &w : MappedWindows(desktop.Display(), 20)) beforeMenu.push_back(w.id);
  input.Move(settings.EdgeMenu().x(), settings.EdgeMenu().y());
  input.Click(1);
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 20))
      if (std::find(beforeMenu.begin(), beforeMenu.end(), w.id) == beforeMenu.end()) return true;
    return false;
  }, 10000))
      << "the edge menu did not open; screenshot "
      << testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "dock-no-edge-menu.png") << "\n"
      << dock.Output();
  for (int i = 0; i < 3; ++i) input.Key(kUpKeycode);  // Bottom, Right, Top, Left
  input.Key(kReturnKeycode);
  const bool moved = testsupport::WaitUntil([&] { return DockWindowTakesInputAt(desktop.Display(), 20, 240); }, 10000);
  const std::string movedShot = testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "dock-left.png");
  EXPECT_TRUE(moved) << "the dock did not move to the left edge; screenshot " << movedShot;
  input.Move(600, 60);
  input.Click(1);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    const QImage now = xscreenshot::Capture(desktop.Display());
    return !now.isNull() && !settings.Find(now, kRow - 10);
  }, 10000)) << "the settings stay open";

  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  EXPECT_EQ(dock.Wait(), 0);
  EXPECT_EQ(ForeignLines(dock.Output()), std::vector<std::string>{})
      << "standard output:\n" << dock.Output() << "\nstandard error:\n" << testsupport::ReadFile(errors);
}

}  // namespace
