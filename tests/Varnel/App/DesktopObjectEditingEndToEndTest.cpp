// Desktop objects in the real desktop program, under a private X server
// with a window manager: this test plays the dock and shows a folder's
// desktop in the popover; every file shows its icon with its title, a real
// click selects an object (its title on the selection colour), a long press
// on the title opens the in-place editor, typed keys and Return rename the
// file on disk, and a name that would lose a file (one already
// taken) is refused with an alert, every file intact. An object dragged
// moves and keeps its place through closing and reopening; "Clean Up" from
// the background menu puts it back onto the grid.

#include <gtest/gtest.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <AppKit/NSAppleEventManager.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>
#include <Foundation/NSThread.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "StdoutCapture.h"
#include "TestFolder.h"
#include "WaitUntil.h"
#include "App/DesktopProgramLauncher.h"
#include "XDesktop.h"
#include "StillScreen.h"
#include "XKeyboardGrab.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace {

namespace fs = std::filesystem;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  int CenterX() const { return (left + right) / 2; }
};

xcb_window_t FocusWindow(const std::string &display) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
  free(reply);
  xcb_disconnect(c);
  return focus;
}

// Connected shapes of pixels that pass the test, at least `side` on each side.
std::vector<Box> Shapes(const QImage &screen, const MappedWindow &area, int side, const std::function<bool(QRgb)> &test) {
  const int width = area.width, height = area.height;
  std::vector<char> seen(size_t(width) * height, 0);
  auto passes = [&](int x, int y) {
    const int sx = area.x + x, sy = area.y + y;
    return sx >= 0 && sy >= 0 && sx < screen.width() && sy < screen.height() && test(screen.pixel(sx, sy));
  };
  std::vector<Box> boxes;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (seen[size_t(y) * width + x] || !passes(x, y)) continue;
      Box box{x, y, x, y};
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[size_t(y) * width + x] = 1;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        box.left = std::min(box.left, px), box.right = std::max(box.right, px);
        box.top = std::min(box.top, py), box.bottom = std::max(box.bottom, py);
        for (const auto &[nx, ny] : {std::pair{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}}) {
          if (nx < 0 || ny < 0 || nx >= width || ny >= height || seen[size_t(ny) * width + nx] || !passes(nx, ny))
            continue;
          seen[size_t(ny) * width + nx] = 1;
          stack.push_back({nx, ny});
        }
      }
      if (box.right - box.left >= side && box.bottom - box.top >= side)
        boxes.push_back({box.left + area.x, box.top + area.y, box.right + area.x, box.bottom + area.y});
    }
  return boxes;
}

bool Light(QRgb p) { return qGray(p) > 180; }
// The selection colour behind a selected title (the frame around a selected
// icon is darker).
bool SelectionBlue(QRgb p) { return qBlue(p) > 195 && qRed(p) < 90 && qGreen(p) > 90 && qGreen(p) < 150; }

// The screen with black wherever it still looks as it did before: what a
// selection changed, without the desktop's picture (which may well be blue)
// or the titles' shadows on it.
QImage ChangedFrom(const QImage &now, const QImage &before) {
  QImage changed = now.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < changed.height() && y < before.height(); ++y)
    for (int x = 0; x < changed.width() && x < before.width(); ++x) {
      const QRgb a = changed.pixel(x, y), b = before.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 24)
        changed.setPixel(x, y, qRgb(0, 0, 0));
    }
  return changed;
}

// White letters in the rows under an icon: its title.
int TitlePixels(const QImage &screen, const Box &icon) {
  int white = 0;
  for (int y = icon.bottom + 4; y < icon.bottom + 40 && y < screen.height(); ++y)
    for (int x = icon.left - 20; x <= icon.right + 20; ++x)
      if (x >= 0 && x < screen.width() && qGray(screen.pixel(x, y)) > 230) ++white;
  return white;
}

std::set<std::string> Names(const std::string &folder) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] != '.') names.insert(name);
  }
  return names;
}

// X key codes of the server's default map.
uint8_t KeyCode(char c) {
  static const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const int starts[] = {24, 38, 52};
  for (int r = 0; r < 3; ++r)
    if (size_t i = rows[r].find(c); i != std::string::npos) return uint8_t(starts[r] + int(i));
  if (c == '/') return 61;
  if (c == '\r') return 36;
  return 65;  // space
}

// Keys typed on the server. The server holds each press for 2 ms (XTest's
// delay): its clock counts milliseconds, and a release and the next press of
// the same key at one time would read as the key repeating by itself.
class Keyboard {
 public:
  explicit Keyboard(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~Keyboard() { DisconnectOnceRead(c_); }
  void Type(const std::string &text) {
    for (char c : text) Key(KeyCode(c));
  }
  void Key(uint8_t code) {
    xcb_test_fake_input(c_, XCB_KEY_PRESS, code, 2, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  // The keys pressed in order and let go in reverse.
  void Chord(const std::vector<uint8_t> &keys) {
    for (uint8_t key : keys) xcb_test_fake_input(c_, XCB_KEY_PRESS, key, 2, XCB_NONE, 0, 0, 0);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
      xcb_test_fake_input(c_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_connection_t *c_;
};

class DesktopObjectEditingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop_.Missing().empty()) GTEST_SKIP() << desktop_.Missing() << " is missing";
    if (!NSDistributedNotificationCenter::defaultCenter()->isConnected()) GTEST_SKIP() << "no session bus";
    const char *previous = std::getenv("DISPLAY");
    hadDisplay_ = previous != nullptr;
    previousDisplay_ = previous ? previous : "";
    setenv("DISPLAY", desktop_.Display().c_str(), 1);
    CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
    NSDistributedNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
        &observer_,
        [this](NSNotification *n) {
          auto *received = dynamic_cast<NSDistributedNotification *>(n);
          const std::string name = n->name()->UTF8String();
          if (name.rfind("com.quorvane.desktops.", 0) != 0 || !received || !Vururere::DesktopTask ||
              received->senderProcessIdentifier() != Vururere::DesktopTask->processIdentifier())
            return;
          heard_.push_back(name.substr(22));
          Vururere::DesktopsNotification(n);
        },
        nullptr, nullptr);
  }
  void TearDown() override {
    NSDistributedNotificationCenter::defaultCenter()->removeObserver(&observer_);
    if (Vururere::DesktopTask) {
      Vururere::DesktopTask->terminate();
      NSMainThreadWaitUntil([] { return Vururere::DesktopTask == nullptr; });
    }
    CFBundleSetMainBundlePath(nullptr);
    if (hadDisplay_) {
      setenv("DISPLAY", previousDisplay_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

  QImage Screen() { return xscreenshot::Capture(desktop_.Display()); }

  // Shows the folder's desktop in the popover, and answers the popover's
  // window, a screenshot and the icons on it from left to right. `started`
  // runs as soon as the program is started.
  void ShowDesktop(const std::string &folder, MappedWindow &popover, QImage &screen, std::vector<Box> &icons,
                   const char *document = "E2E-EDIT", const std::function<void()> &started = {}) {
    const size_t shown = heard_.size();
    ASSERT_TRUE(Vururere::LaunchDesktops(NSString::stringWithUTF8String(folder.c_str()), document, nullptr,
                                         CGRectMake(100, 100, 48, 48), 3));
    if (started) started();
    ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return heard_.size() >= shown + 2; }, 20000))
        << "the popover never showed";
    std::vector<MappedWindow> large;
    ASSERT_TRUE(
        testsupport::ServeEventsUntil([&] { return !(large = MappedWindows(desktop_.Display(), 200)).empty(); }));
    popover = large.front();
    icons = RestingIcons(popover, screen);
    ASSERT_EQ(icons.size(), 3u) << "icons on the popover";
    // Nothing is selected yet: the picture to tell a selection by, once the
    // popover has come to rest.
    QImage previous;
    testsupport::ServeEventsUntil([&] {
      previous = screen;
      screen = Screen();
      return screen == previous;
    });
    unselected_ = screen;
    // Left to right, and down a column.
    std::sort(icons.begin(), icons.end(),
              [](const Box &a, const Box &b) { return a.left != b.left ? a.left < b.left : a.top < b.top; });
  }

  // The icons once the popover's picture has come to rest.
  std::vector<Box> RestingIcons(const MappedWindow &popover, QImage &screen) {
    std::vector<Box> icons;
    QImage previous;
    testsupport::ServeEventsUntil(
        [&] {
          previous = screen;
          screen = Screen();
          icons = Shapes(screen, popover, 24, Light);
          return icons.size() >= 3 && screen == previous;
        },
        10000);
    return icons;
  }

  // The selection labels on the popover, once one shows.
  std::vector<Box> Selection(const MappedWindow &popover, QImage &screen) {
    std::vector<Box> selected;
    testsupport::ServeEventsUntil(
        [&] {
          screen = Screen();
          selected = Shapes(ChangedFrom(screen, unselected_), popover, 8, SelectionBlue);
          return !selected.empty();
        },
        5000);
    return selected;
  }

  XDesktop desktop_{false, "800x600x24"};
  QImage unselected_;
  NSAutoreleasePool pool_;
  int observer_ = 0;
  std::vector<std::string> heard_;
  bool hadDisplay_ = false;
  std::string previousDisplay_;
};

TEST_F(DesktopObjectEditingEndToEnd, ObjectsShowTitlesSelectAndRenameInPlace) {
  const std::string folder = testsupport::MakeScratchFolder("edited") + "/Desk";
  fs::create_directories(folder);
  for (const char *name : {"alpha.txt", "beta.txt", "taken.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  const std::set<std::string> original = Names(folder);

  MappedWindow popover;
  QImage screen;
  std::vector<Box> icons;
  ShowDesktop(folder, popover, screen, icons);
  if (HasFatalFailure()) return;
  // An icon per file, each with its title drawn under it.
  for (const Box &icon : icons) EXPECT_GT(TitlePixels(screen, icon), 15) << "a title under the icon at " << icon.left;

  // A click on an icon selects its object: its title stands on the
  // selection colour.
  XProbe probe;
  const Box &first = icons.front();
  probe.Click(first.CenterX(), (first.top + first.bottom) / 2);
  const std::vector<Box> selected = Selection(popover, screen);
  const bool drawn = !selected.empty();
  const std::string shot = testsupport::TemporaryRoot() + "/desktop-objects.png";
  screen.save(QString::fromStdString(shot), "PNG");
  std::printf("screenshot: %s\n", shot.c_str());
  ASSERT_TRUE(drawn) << "no selection drawn";
  EXPECT_GE(selected.front().top, first.bottom) << "the label lies under the icon";

  // A long press on a title opens the editor over it.
  const int titleY = (selected.front().top + selected.front().bottom) / 2;
  auto pressTitle = [&](const Box &icon, int y) {
    probe.MoveTo(icon.CenterX(), y);
    probe.Hold(1, true);
    // A long press: time must pass with the button held.
    testsupport::ServeEventsUntil([] { return false; }, 450);
    probe.Hold(1, false);
  };
  // The editor's window is shown and has the keyboard.
  auto editorShown = [&] {
    return testsupport::ServeEventsUntil(
        [&] {
          const xcb_window_t focus = FocusWindow(desktop_.Display());
          for (const MappedWindow &w : MappedWindows(desktop_.Display(), 10))
            if (w.width < 200 && w.height < 60 && w.y > popover.y && w.id == focus) return true;
          return false;
        },
        5000);
  };
  pressTitle(first, titleY);
  ASSERT_TRUE(editorShown()) << "no editor opened";
  const std::string editing = testsupport::TemporaryRoot() + "/desktop-object-editor.png";
  Screen().save(QString::fromStdString(editing), "PNG");
  std::printf("screenshot: %s\n", editing.c_str());

  // The name (without its extension) is selected: typing replaces it.
  Keyboard keyboard(desktop_.Display());
  keyboard.Type("renamed\r");
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return Names(folder).count("renamed.txt") == 1; }, 5000))
      << "the file was not renamed";
  std::set<std::string> now = Names(folder);
  EXPECT_EQ(now.size(), original.size());
  EXPECT_EQ(now.count("alpha.txt") + now.count("beta.txt") + now.count("taken.txt"), 2u);

  // A name already taken is refused with an alert, every file as it was.
  std::string other = *Names(folder).begin();  // another file's name
  other = other.substr(0, other.size() - 4);
  const std::set<std::string> before = Names(folder);
  // The keyboard goes back to the popover as the editor closes.
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return FocusWindow(desktop_.Display()) == popover.id; }, 3000));
  pressTitle(first, titleY);
  ASSERT_TRUE(editorShown());
  keyboard.Type(other + "\r");
  auto alertShown = [&] {
    for (const MappedWindow &w : MappedWindows(desktop_.Display(), 60))
      if (w.id != popover.id && w.width >= 150 && w.width < 700) return true;
    return false;
  };
  ASSERT_TRUE(testsupport::ServeEventsUntil(alertShown, 5000)) << "no alert for " << other;
  // It shows above the popover: its light panel where the popover is dark
  // (inside its right border, under the window manager's title bar).
  EXPECT_TRUE(testsupport::ServeEventsUntil(
      [&] {
        for (const MappedWindow &w : MappedWindows(desktop_.Display(), 60))
          if (w.id != popover.id && w.width >= 150 && w.width < 700)
            return qGray(Screen().pixel(w.x + w.width - 8, w.y + w.height / 2)) > 150;
        return false;
      },
      3000))
      << "the alert is hidden";
  Screen().save(QString::fromStdString(testsupport::TemporaryRoot() + "/desktop-object-alert.png"), "PNG");
  EXPECT_EQ(Names(folder), before);
  keyboard.Type("\r");  // the alert's button
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !alertShown(); }, 3000)) << "the alert stays";
  EXPECT_EQ(Names(folder), before);
  EXPECT_EQ(Names(folder).size(), original.size());
}

// One click is enough: the first into the popover, and one after a click on
// the empty canvas (whose rubber band showed over the popover for that click
// and must not have taken the keyboard from it). Another program's window
// that takes the keyboard then takes the popover away with it.
TEST_F(DesktopObjectEditingEndToEnd, OneClickSelectsEvenWhenThePopoverIsNotKey) {
  const std::string folder = testsupport::MakeScratchFolder("clicked") + "/Desk";
  fs::create_directories(folder);
  for (const char *name : {"one.txt", "two.txt", "three.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  MappedWindow popover;
  QImage screen;
  std::vector<Box> icons;
  ShowDesktop(folder, popover, screen, icons);
  if (HasFatalFailure()) return;
  XProbe probe;
  auto clickIcon = [&](const Box &icon) { probe.Click(icon.CenterX(), (icon.top + icon.bottom) / 2); };
  auto selectedUnder = [&](const Box &icon) {
    for (const Box &label : Selection(popover, screen))
      // The label under the icon (over a dark picture the frame around the
      // icon may join it).
      if (label.left <= icon.CenterX() && icon.CenterX() <= label.right && label.bottom > icon.bottom + 4) return true;
    return false;
  };

  clickIcon(icons[0]);
  EXPECT_TRUE(selectedUnder(icons[0])) << "the first click into the popover was swallowed";
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return FocusWindow(desktop_.Display()) == popover.id; }, 3000));

  // A click on the empty canvas, well below the icons, clears the selection
  // and leaves the keyboard where it was.
  const Box &last = icons.back();
  probe.Click(last.CenterX(), std::min(last.bottom + 110, popover.y + popover.height - 40));
  EXPECT_TRUE(testsupport::ServeEventsUntil(
      [&] { return Shapes(ChangedFrom(Screen(), unselected_), popover, 8, SelectionBlue).empty(); }, 3000))
      << "the click on the empty canvas kept the selection";
  EXPECT_FALSE(testsupport::ServeEventsUntil([&] { return FocusWindow(desktop_.Display()) != popover.id; }, 500))
      << "the popover lost the keyboard to the rubber band";
  clickIcon(icons[2]);
  EXPECT_TRUE(selectedUnder(icons[2])) << "the click after the empty canvas was swallowed";

  // A rubber band from the empty canvas over the first two icons selects
  // them.
  const Box &firstIcon = icons[0];
  probe.MoveTo(firstIcon.left - 10, last.bottom + 110);
  probe.Hold(1, true);
  for (int step = 1; step <= 6; ++step)
    probe.MoveTo(firstIcon.left - 10 + step * (icons[1].CenterX() - firstIcon.left + 10) / 6,
                 last.bottom + 110 - step * (last.bottom + 110 - (icons[1].top + icons[1].bottom) / 2) / 6);
  probe.Hold(1, false);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return selectedUnder(icons[0]) && selectedUnder(icons[1]); }, 5000))
      << "the rubber band did not select the icons under it";
  const std::string shot = testsupport::TemporaryRoot() + "/desktop-one-click.png";
  Screen().save(QString::fromStdString(shot), "PNG");
  std::printf("screenshot: %s\n", shot.c_str());

  xcb_connection_t *c = xcb_connect(desktop_.Display().c_str(), nullptr);
  xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t other = xcb_generate_id(c);
  const uint32_t white = root->white_pixel;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, other, root->root, 700, 500, 80, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    root->root_visual, XCB_CW_BACK_PIXEL, &white);
  xcb_map_window(c, other);
  xcb_flush(c);
  ASSERT_TRUE(testsupport::ServeEventsUntil(
      [&] {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, other, XCB_CURRENT_TIME);
        xcb_flush(c);
        return FocusWindow(desktop_.Display()) == other;
      },
      3000))
      << "the other window never took the keyboard";
  EXPECT_TRUE(testsupport::ServeEventsUntil(
      [&] {
        for (const MappedWindow &w : MappedWindows(desktop_.Display(), 60))
          if (w.id == popover.id) return false;
        return true;
      },
      5000))
      << "the popover stays shown while another program has the keyboard";
  xcb_destroy_window(c, other);
  xcb_disconnect(c);
}


// Saves the screenshot under the test's temporary folder, and a copy in the
// folder E2E_KEEP_SHOTS names, when set.
void KeepShot(const QImage &screen, const std::string &name) {
  const std::string shot = testsupport::TemporaryRoot() + "/" + name;
  screen.save(QString::fromStdString(shot), "PNG");
  std::printf("screenshot: %s\n", shot.c_str());
  if (const char *keep = std::getenv("E2E_KEEP_SHOTS"))
    fs::copy_file(shot, std::string(keep) + "/" + name, fs::copy_options::overwrite_existing);
}

// A rubber band over two objects and the Delete key put both files in the
// trash: gone from the folder, in the trash's files, the third untouched.
TEST_F(DesktopObjectEditingEndToEnd, RubberBandAndDeleteKeyTrashTheSelectedFiles) {
  const std::string folder = testsupport::MakeScratchFolder("trashed") + "/Desk";
  fs::create_directories(folder);
  for (const char *name : {"first.txt", "second.txt", "third.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  MappedWindow popover;
  QImage screen;
  std::vector<Box> icons;
  ShowDesktop(folder, popover, screen, icons);
  if (HasFatalFailure()) return;
  // Icons sorted left to right, down a column: the last two share the
  // right column. The band from the empty canvas right of and below the
  // last icon up to the middle of the one above it covers those two only.
  const Box &last = icons.back();
  const int startX = last.right + 15, startY = last.bottom + 40;
  const int endX = icons[1].CenterX(), endY = (icons[1].top + icons[1].bottom) / 2;
  ASSERT_GT(icons[1].left, icons[0].right) << "the first icon stands in a column of its own";
  XProbe probe;
  probe.MoveTo(startX, startY);
  probe.Hold(1, true);
  for (int step = 1; step <= 6; ++step)
    probe.MoveTo(startX + step * (endX - startX) / 6, startY + step * (endY - startY) / 6);
  probe.Hold(1, false);
  // Both selected: two labels on the selection colour.
  const std::vector<Box> selected = Selection(popover, screen);
  testsupport::ServeEventsUntil(
      [&] { return Shapes(ChangedFrom(screen = Screen(), unselected_), popover, 8, SelectionBlue).size() >= 2; }, 3000);
  KeepShot(screen, "band.png");
  ASSERT_GE(Shapes(ChangedFrom(screen, unselected_), popover, 8, SelectionBlue).size(), 2u) << "two objects selected";
  // Which two files: the ones whose icons the band covered are the ones
  // that go; whatever their order, exactly one stays.
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return FocusWindow(desktop_.Display()) == popover.id; }, 3000))
      << "the popover does not have the keyboard";
  xcb_connection_t *c = xcb_connect(desktop_.Display().c_str(), nullptr);
  const uint8_t kDelete = 119;  // the forward delete key of the server's default map
  for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)})
    xcb_test_fake_input(c, type, kDelete, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  DisconnectOnceRead(c);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return Names(folder).size() == 1; }, 8000))
      << "the folder still holds " << Names(folder).size() << " files";
  const char *data = std::getenv("XDG_DATA_HOME");
  const std::string trash = (data ? std::string(data) : std::string(std::getenv("HOME")) + "/.local/share") + "/Trash/files";
  std::set<std::string> trashed;
  for (const char *name : {"first.txt", "second.txt", "third.txt"})
    if (fs::exists(trash + "/" + name)) trashed.insert(name);
  EXPECT_EQ(trashed.size(), 2u) << "in the trash at " << trash;
  for (const std::string &name : trashed) EXPECT_EQ(Names(folder).count(name), 0u) << name << " is in both places";
  // The two objects gone from the canvas, the third still there.
  std::vector<Box> left;
  EXPECT_TRUE(testsupport::ServeEventsUntil(
      [&] { return (left = Shapes(screen = Screen(), popover, 24, Light)).size() == 1; }, 5000))
      << left.size() << " icons on the canvas";
  KeepShot(screen, "band-deleted.png");
}

// Names a user gets from archives and other systems, those that are no
// UTF-8 among them, all selected with Ctrl+A and trashed with the Delete key
// in one go: every one goes to the trash, and the canvas is empty.
TEST_F(DesktopObjectEditingEndToEnd, SelectAllAndDeleteTrashEveryHostileName) {
  const std::string folder = testsupport::MakeScratchFolder("hostile-trash") + "/Desk";
  fs::create_directories(folder);
  const std::vector<std::string> names = {"--help", "$(touch PWNED).txt", "\x1b[31mred", "-rf", "-", " lead space",
                                          "caf\xe9 latin1.txt", "a\nb.txt", "\xff\xfe invalid.txt",
                                          std::string(251, 'n') + ".txt", "trailing space ", "tab\tname.txt",
                                          "quote'\"s.txt"};
  for (const std::string &name : names) testsupport::WriteFile(folder + "/" + name, "x");
  fs::create_directories(folder + "/sub\ndir");
  const size_t shown = heard_.size();
  ASSERT_TRUE(Vururere::LaunchDesktops(NSString::stringWithUTF8String(folder.c_str()), "E2E-HOSTILE", nullptr,
                                       CGRectMake(100, 100, 48, 48), 3));
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return heard_.size() >= shown + 2; }, 20000))
      << "the popover never showed";
  std::vector<MappedWindow> large;
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return !(large = MappedWindows(desktop_.Display(), 200)).empty(); }));
  const MappedWindow popover = large.front();
  QImage screen;
  const std::vector<Box> icons = RestingIcons(popover, screen);
  ASSERT_GE(icons.size(), 3u);
  KeepShot(screen, "hostile-before.png");
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return FocusWindow(desktop_.Display()) == popover.id; }, 5000))
      << "the popover does not have the keyboard";
  const uint8_t kControl = 37, kA = 38, kDelete = 119;
  Keyboard keyboard(desktop_.Display());
  keyboard.Chord({kControl, kA});
  keyboard.Chord({kDelete});
  std::set<std::string> left;
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return (left = Names(folder)).empty(); }, 10000));
  for (const std::string &name : left) {
    std::string shownName;
    for (unsigned char ch : name) shownName += ch < 0x20 || ch > 0x7e ? "?" : std::string(1, char(ch));
    ADD_FAILURE() << "left in the folder: " << shownName << " (" << name.size() << " bytes)";
  }
  std::vector<Box> remaining;
  EXPECT_TRUE(testsupport::ServeEventsUntil(
      [&] { return (remaining = Shapes(screen = Screen(), popover, 24, Light)).empty(); }, 5000))
      << remaining.size() << " icons on the canvas";
  KeepShot(screen, "hostile-after.png");
}

std::string Corners(const std::vector<Box> &icons) {
  std::string text;
  for (const Box &icon : icons) text += std::to_string(icon.left) + "," + std::to_string(icon.top) + " ";
  return text;
}

// A folder of three files whose desktop has no document yet.
std::string ThreeFilesAndNoDocument(const char *scratch, const char *document) {
  const std::string folder = testsupport::MakeScratchFolder(scratch) + "/Desk";
  fs::create_directories(folder);
  for (const char *name : {"left.txt", "middle.txt", "right.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  if (NSString *saved = Vururere::GetDesktopFile(document)) fs::remove(saved->UTF8String());
  return folder;
}

// The lowest icon of the leftmost column.
Box LowestOfLeftmost(const std::vector<Box> &icons) {
  return *std::max_element(icons.begin(), icons.end(), [](const Box &a, const Box &b) {
    return a.left != b.left ? a.left > b.left : a.top < b.top;
  });
}

// The icon among these whose top left corner lies within a few pixels of
// the point, or nullptr.
const Box *IconNear(const std::vector<Box> &icons, int left, int top) {
  for (const Box &icon : icons)
    if (std::abs(icon.left - left) <= 3 && std::abs(icon.top - top) <= 3) return &icon;
  return nullptr;
}

// A press on an object that is not selected and a drag: it is selected and
// moves by the distance dragged, off the grid. Closing the
// popover and showing it again, and starting the program anew from its
// saved document, show it there. "Clean Up" from the background menu (a
// right click on the empty canvas) puts it back onto the grid the other
// objects stand on.
TEST_F(DesktopObjectEditingEndToEnd, ADraggedObjectKeepsItsPlaceAndCleanUpPutsItBackOnTheGrid) {
  const char *document = "E2E-ARRANGE";
  const std::string folder = ThreeFilesAndNoDocument("arranged", document);
  MappedWindow popover;
  QImage screen;
  std::vector<Box> icons;
  ShowDesktop(folder, popover, screen, icons, document);
  if (HasFatalFailure()) return;
  // The grid: the pitch between the columns and between the rows the
  // objects were placed on.
  std::set<int> lefts, tops;
  for (const Box &icon : icons) lefts.insert(icon.left), tops.insert(icon.top);
  ASSERT_GE(lefts.size(), 2u);
  ASSERT_GE(tops.size(), 2u);
  const int columnPitch = *std::next(lefts.begin()) - *lefts.begin();
  const int rowPitch = *std::next(tops.begin()) - *tops.begin();
  auto onGrid = [&](const Box &icon) {
    const auto near = [](int value, int origin, int pitch) {
      const int off = ((value - origin) % pitch + pitch) % pitch;
      return off <= 3 || off >= pitch - 3;
    };
    return near(icon.left, *lefts.begin(), columnPitch) && near(icon.top, *tops.begin(), rowPitch);
  };
  for (const Box &icon : icons) ASSERT_TRUE(onGrid(icon)) << icon.left << "," << icon.top;
  std::printf("grid: columns %d apart, rows %d apart; popover %d,%d %dx%d\n", columnPitch, rowPitch, popover.x,
              popover.y, popover.width, popover.height);

  // The object to drag: the lowest of the leftmost column; it goes down by
  // one and a half rows and right by half a column, onto empty canvas.
  const Box dragged = LowestOfLeftmost(icons);
  const int dx = columnPitch / 2, dy = rowPitch + rowPitch / 2;
  ASSERT_LT(dragged.bottom + dy + 40, popover.y + popover.height) << "no room below the object";
  XProbe probe;
  const int fromX = dragged.CenterX(), fromY = (dragged.top + dragged.bottom) / 2;
  probe.MoveTo(fromX, fromY);
  probe.Hold(1, true);
  for (int step = 1; step <= 12; ++step) probe.MoveTo(fromX + step * dx / 12, fromY + step * dy / 12);
  probe.Hold(1, false);
  // The object moves by the distance from the press to the release.
  std::vector<Box> moved;
  Box landed;
  auto droppedWhereDragged = [&] {
    for (const Box &icon : moved)
      if (std::abs(icon.left - (dragged.left + dx)) <= 3 && std::abs(icon.top - (dragged.top + dy)) <= 3) {
        landed = icon;
        return true;
      }
    return false;
  };
  EXPECT_TRUE(testsupport::ServeEventsUntil(
      [&] {
        moved = Shapes(screen = Screen(), popover, 24, Light);
        return droppedWhereDragged();
      },
      8000))
      << "the object did not move where it was dragged: from " << dragged.left << "," << dragged.top << " by " << dx
      << "," << dy << "; icons at " << Corners(moved);
  const Box *droppedAt = IconNear(moved, landed.left, landed.top);
  bool selected = false;
  for (const Box &label : Selection(popover, screen))
    if (droppedAt && label.left <= droppedAt->CenterX() && droppedAt->CenterX() <= label.right &&
        label.top >= droppedAt->bottom)
      selected = true;
  KeepShot(screen, "desktop-dragged.png");
  ASSERT_NE(droppedAt, nullptr);
  EXPECT_TRUE(selected) << "the pressed object is not selected";
  EXPECT_FALSE(onGrid(*droppedAt)) << "the object snapped to the grid";
  for (const Box &icon : icons) {
    if (icon.left != dragged.left || icon.top != dragged.top) {
      EXPECT_NE(IconNear(moved, icon.left, icon.top), nullptr) << "another object moved from " << icon.left;
    }
  }

  // A click outside closes the popover (and saves the desktop); shown again,
  // the object stands where it was left.
  const size_t before = heard_.size();
  probe.Click(popover.x + popover.width + 40 < 800 ? popover.x + popover.width + 40 : 10, 590);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return heard_.size() >= before + 2; }, 10000))
      << "the popover did not close";
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return MappedWindows(desktop_.Display(), 200).empty(); }, 10000));
  ShowDesktop(folder, popover, screen, icons, document);
  if (HasFatalFailure()) return;
  EXPECT_NE(IconNear(icons, landed.left, landed.top), nullptr) << "the place was not kept";
  // And so does the program started anew, from the saved document.
  Vururere::DesktopTask->terminate();
  ASSERT_TRUE(testsupport::ServeEventsUntil([] { return Vururere::DesktopTask == nullptr; }, 10000));
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return MappedWindows(desktop_.Display(), 200).empty(); }, 10000));
  ShowDesktop(folder, popover, screen, icons, document);
  if (HasFatalFailure()) return;
  KeepShot(screen, "desktop-dragged-reopened.png");
  ASSERT_NE(IconNear(icons, landed.left, landed.top), nullptr) << "the saved place was lost";

  // "Clean Up" from the background menu: a right click on the empty canvas
  // at the bottom left (objects are placed from the top right), then the
  // third item from the bottom ("Open In File Manager", "Edit...", "Clean
  // Up").
  const int emptyX = popover.x + 40, emptyY = popover.y + popover.height - 40;
  for (const Box &icon : icons) ASSERT_FALSE(icon.left - 20 < emptyX && icon.bottom + 40 > emptyY);
  auto menuShown = [&] {
    for (const MappedWindow &w : MappedWindows(desktop_.Display(), 20))
      if (w.id != popover.id && w.width < 400 && w.height > 60) return true;
    return false;
  };
  testsupport::KeyboardGrabWatch menu(desktop_.Display());
  probe.MoveTo(emptyX, emptyY);
  probe.Hold(3, true);
  probe.Hold(3, false);
  ASSERT_TRUE(menu.Wait()) << "no background menu took the keyboard";
  KeepShot(testsupport::StillScreen(desktop_.Display()), "desktop-background-menu.png");
  Keyboard keyboard(desktop_.Display());
  for (uint8_t key : {uint8_t(111), uint8_t(111), uint8_t(111), uint8_t(36)}) keyboard.Key(key);  // up, up, up, return
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return !menuShown(); }, 5000)) << "the menu stays";
  std::vector<Box> cleaned;
  EXPECT_TRUE(testsupport::ServeEventsUntil(
      [&] {
        cleaned = RestingIcons(popover, screen);
        return cleaned.size() == 3 && std::all_of(cleaned.begin(), cleaned.end(), onGrid) &&
               !IconNear(cleaned, landed.left, landed.top);
      },
      10000))
      << "Clean Up left the object off the grid";
  KeepShot(screen, "desktop-cleaned-up.png");
  // No two objects share a cell.
  for (size_t i = 0; i < cleaned.size(); ++i)
    for (size_t j = i + 1; j < cleaned.size(); ++j)
      EXPECT_FALSE(std::abs(cleaned[i].left - cleaned[j].left) <= 3 && std::abs(cleaned[i].top - cleaned[j].top) <= 3);
}

// On a busy machine the moves of a drag reach the program late, many at
// once: its first move may be handled far along the way, inside the object
// or already over the empty canvas, and the release may be waiting behind
// the moves. The object lands where the button was released, moved by the
// distance from the press, whatever move the drag began with. The program is
// stopped while the moves are sent to make them late.
TEST_F(DesktopObjectEditingEndToEnd, ADragWhoseMovesComeLateLandsWhereTheButtonWasReleased) {
  const char *document = "E2E-LATE-DRAG";
  const std::string folder = ThreeFilesAndNoDocument("late-drag", document);
  MappedWindow popover;
  QImage screen;
  std::vector<Box> icons;
  ShowDesktop(folder, popover, screen, icons, document);
  if (HasFatalFailure()) return;
  struct Case {
    const char *what;
    int handledAlone;  // moves the program handles before the others come, at once with the release
    int dx, dy;
  } cases[] = {{"the drag begins at the fourth move, inside the object", 4, 60, 150},
               {"the drag begins at the last move, over the empty canvas (its cell before)", 0, -60, -150}};
  XProbe probe;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The leftmost object: down and right onto empty canvas, then back.
    icons = RestingIcons(popover, screen);
    ASSERT_EQ(icons.size(), 3u);
    const Box dragged = LowestOfLeftmost(icons);
    const int dx = c.dx, dy = c.dy;
    const int fromX = dragged.CenterX(), fromY = (dragged.top + dragged.bottom) / 2;
    const pid_t program = Vururere::DesktopTask->processIdentifier();
    // The lateness is made by letting the program run for set times: what
    // it handles meanwhile differs with the machine's load, and where the
    // object lands must not.
    probe.MoveTo(fromX, fromY);
    probe.Hold(1, true);
    testsupport::ServeEventsUntil([] { return false; }, 200);  // it runs: the press comes on its own
    kill(program, SIGSTOP);
    for (int step = 1; step <= 12; ++step) {
      probe.MoveTo(fromX + step * dx / 12, fromY + step * dy / 12);
      if (step == c.handledAlone) {
        kill(program, SIGCONT);
        testsupport::ServeEventsUntil([] { return false; }, 400);  // it runs: the first moves come alone
        kill(program, SIGSTOP);
      }
    }
    probe.MoveTo(fromX + dx, fromY + dy);
    probe.Hold(1, false);
    kill(program, SIGCONT);
    std::vector<Box> moved;
    EXPECT_TRUE(testsupport::ServeEventsUntil(
        [&] {
          moved = Shapes(screen = Screen(), popover, 24, Light);
          return IconNear(moved, dragged.left + dx, dragged.top + dy) != nullptr;
        },
        8000))
        << "from " << dragged.left << "," << dragged.top << " by " << dx << "," << dy << "; icons at "
        << Corners(moved);
    KeepShot(screen, std::string("late-drag-") + std::to_string(c.handledAlone) + ".png");
    // A click on the empty canvas ends whatever the press began and clears
    // the selection for the next drag: once the canvas stands still with
    // its three objects.
    probe.Click(popover.x + 40, popover.y + popover.height - 40);
    QImage previous;
    EXPECT_TRUE(testsupport::ServeEventsUntil(
        [&] {
          previous = screen;
          screen = Screen();
          return screen == previous && Shapes(screen, popover, 24, Light).size() == 3;
        },
        10000))
        << "icons at " << Corners(Shapes(screen, popover, 24, Light));
  }
}

// A program of this user that watches the runtime folder and speaks on the
// dock's line as soon as its socket appears (as the trials' racer did),
// saying it is ready as the desktop program would. It tells what became of
// its word.
TEST(DirectLineRacer, ConnectsFirst) {
  const char *folder = std::getenv("VARNEL_LINE_RACER");
  if (!folder) GTEST_SKIP() << "runs only as the racer";
  std::printf("watching\n");
  std::fflush(stdout);
  std::string socket;
  const bool found = testsupport::WaitUntil(
      [&] {
        for (const auto &entry : fs::directory_iterator(folder))
          if (entry.path().filename().string().rfind("varnel-line-", 0) == 0 && fs::exists(entry.path() / "line"))
            socket = (entry.path() / "line").string();
        return !socket.empty();
      },
      60000, [] { QThread::msleep(1); });
  ASSERT_TRUE(found);
  // The socket is there a moment before it listens: tried until it takes
  // the connection.
  QDBusConnection line{QString()};
  const bool connected = testsupport::WaitUntil(
      [&] {
        QDBusConnection::disconnectFromPeer("racer");
        line = QDBusConnection::connectToPeer(QString::fromStdString("unix:path=" + socket), "racer");
        return line.isConnected();
      },
      10000, [] { QThread::msleep(1); });
  ASSERT_TRUE(connected);
  const QDBusMessage answer = line.call(
      QDBusMessage::createMethodCall(QString(), QStringLiteral("/org/varnel/DirectLine"),
                                     QStringLiteral("org.varnel.DirectLine"), QStringLiteral("Ready")),
      QDBus::Block, 10000);
  std::printf("ready %s\n", answer.type() == QDBusMessage::ReplyMessage ? "answered" : "refused");
  std::fflush(stdout);
  QDBusConnection::disconnectFromPeer("racer");
}

// The desktop program is started while a racer of the same user watches
// the runtime folder and connects to the line first: the racer is refused,
// with one warning, and the desktop program the dock started takes the line
// and shows the folder in its popover, heard from its own process.
TEST_F(DesktopObjectEditingEndToEnd, AProgramThatConnectsFirstDoesNotTakeTheDesktopProgramsLine) {
  const std::string runtime = testsupport::MakeScratchFolder("runtime");
  ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
  const char *previous = std::getenv("XDG_RUNTIME_DIR");
  const std::string previousRuntime = previous ? previous : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::vector<std::string> environment;
  for (char **each = environ; *each; ++each) environment.push_back(*each);
  environment.push_back("VARNEL_LINE_RACER=" + runtime);
  testsupport::Child racer({"/proc/self/exe", "--gtest_filter=DirectLineRacer.ConnectsFirst"}, environment);
  ASSERT_TRUE(racer.WaitForOutput("watching\n", 30000)) << racer.Output();

  const std::string folder = testsupport::MakeScratchFolder("raced");
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) testsupport::WriteFile(folder + "/" + name, "x");
  MappedWindow popover;
  QImage screen;
  std::vector<Box> icons;
  std::string text;
  {
    StdoutCapture out;
    // The desktop program is held until the racer has spoken, so that the
    // racer comes first (unless the program was quicker still).
    ShowDesktop(folder, popover, screen, icons, "E2E-RACED", [&] {
      const pid_t program = Vururere::DesktopTask->processIdentifier();
      kill(program, SIGSTOP);
      testsupport::ServeEventsUntil([&] { return racer.WaitForOutput("ready ", 0); }, 20000);
      kill(program, SIGCONT);
    });
    text = out.Text();
  }
  if (previous)
    setenv("XDG_RUNTIME_DIR", previousRuntime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  KeepShot(screen, "raced-popover.png");
  EXPECT_EQ(icons.size(), 3u);
  EXPECT_NE(racer.Output().find("ready refused"), std::string::npos) << racer.Output();
  size_t refusals = 0;
  for (size_t at = text.find("refused a connection to the direct line"); at != std::string::npos;
       at = text.find("refused a connection to the direct line", at + 1))
    ++refusals;
  // One warning, when the racer came while the line waited (the desktop
  // program may have taken it already, before it was held: the racer then
  // finds it closed).
  EXPECT_LE(refusals, 1u) << text;
  EXPECT_EQ(text.find("cannot reach the program that started this one over its direct line"), std::string::npos)
      << text;
  EXPECT_TRUE(testsupport::ServeEventsUntil([] { return appkit::HasDirectLineToBusPeer(); }, 10000));
  if (NSString *saved = Vururere::GetDesktopFile("E2E-RACED")) fs::remove(saved->UTF8String());
}

}  // namespace
