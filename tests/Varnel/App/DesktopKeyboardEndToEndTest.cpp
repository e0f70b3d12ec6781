// Who has the keyboard, and where the desktop program's windows come up,
// for real: under a private X server with a window manager, a test client
// that writes every key it gets stands behind the popover, the way a file
// manager would, and had the keyboard before the popover opened. Each of
// the program's secondary windows is opened from the popover by real input
// and closed again: while it shows it stands above the popover, inside the
// screen with its title bar; once it has gone, the keyboard is the
// popover's again, and keys typed then reach no other program. A click in
// the popover takes the keyboard back from a program that took it.

#include <gtest/gtest.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>
#include <Foundation/NSThread.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "App/DesktopProgramLauncher.h"
#include "XClients.h"
#include "XDesktop.h"
#include "XKeyboardGrab.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace {

namespace fs = std::filesystem;

// X key codes of the server's default map.
constexpr uint8_t kEscape = 9, kReturn = 36, kControl = 37, kA = 38, kAlt = 64, kSpace = 65, kF4 = 70, kX = 53,
                  kUp = 111, kDown = 116;

// Real key presses: a combination is its keys pressed in order and released
// in reverse. The server holds each press for 2 ms (XTest's delay): its
// clock counts milliseconds, and a release and the next press of the same
// key at one time would read as the key repeating by itself.
class Keys {
 public:
  explicit Keys(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~Keys() { DisconnectOnceRead(c_); }
  void Press(std::initializer_list<uint8_t> chord) {
    for (uint8_t key : chord) xcb_test_fake_input(c_, XCB_KEY_PRESS, key, 2, XCB_NONE, 0, 0, 0);
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
      xcb_test_fake_input(c_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  xcb_window_t Focus() {
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    free(reply);
    return focus;
  }
  // Another program takes the keyboard, as a window manager hands it on.
  void GiveFocus(xcb_window_t window) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_connection_t *c_;
};

class DesktopKeyboardEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop_.Missing().empty()) GTEST_SKIP() << desktop_.Missing() << " is missing";
    ASSERT_TRUE(desktop_.Ready());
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

    // The program behind: it has the keyboard until the popover opens.
    const std::string home = testsupport::MakeScratchFolder("keys-home");
    fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
    logger_ = std::make_unique<testsupport::Child>(
        std::vector<std::string>{TEST_WINDOW_PATH, "--log-keys"},
        std::vector<std::string>{"DISPLAY=" + desktop_.Display(), "HOME=" + home, "QT_QPA_PLATFORM=xcb",
                                 "XDG_RUNTIME_DIR=" + home});
    ASSERT_TRUE(logger_->WaitForOutput("ready", 20000)) << logger_->Output();
    testsupport::XClients clients(desktop_.Display());
    ASSERT_TRUE(
        testsupport::ServeEventsUntil([&] { return (loggerWindow_ = clients.Titled("Test Window")) != XCB_NONE; }));
    Keys keys(desktop_.Display());
    ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return keys.Focus() == loggerWindow_; }, 10000))
        << "the logger never had the keyboard";

    folder_ = testsupport::MakeScratchFolder("keys") + "/Desk";
    fs::create_directories(folder_ + "/Sub");
    for (const char *name : {"alpha.txt", "beta.txt"}) testsupport::WriteFile(folder_ + "/" + name, name);
    testsupport::WriteFile(folder_ + "/Sub/inner.txt", "inner");
  }

  void TearDown() override {
    NSDistributedNotificationCenter::defaultCenter()->removeObserver(&observer_);
    if (Vururere::DesktopTask) {
      Vururere::DesktopTask->terminate();
      NSMainThreadWaitUntil([] { return Vururere::DesktopTask == nullptr; });
    }
    logger_.reset();
    CFBundleSetMainBundlePath(nullptr);
    if (hadDisplay_) {
      setenv("DISPLAY", previousDisplay_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

  QImage Screen() { return xscreenshot::Capture(desktop_.Display()); }
  void Keep(const QImage &screen, const std::string &name) {
    std::printf("screenshot: %s\n", testsupport::SaveShot(screen, testsupport::TemporaryRoot(), name).c_str());
  }

  // Shows the folder's desktop in the popover above an item at the bottom
  // of the screen, and waits until the popover has the keyboard.
  void ShowDesktop() {
    const size_t shown = heard_.size();
    ASSERT_TRUE(Vururere::LaunchDesktops(NSString::stringWithUTF8String(folder_.c_str()), "E2E-KEYS", nullptr,
                                         CGRectMake(488, 0, 48, 48), 3));
    ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return heard_.size() >= shown + 2; }, 20000))
        << "the popover never showed";
    std::vector<MappedWindow> large;
    ASSERT_TRUE(
        testsupport::ServeEventsUntil([&] { return !(large = MappedWindows(desktop_.Display(), 200)).empty(); }));
    popover_ = large.back();
    Keys keys(desktop_.Display());
    ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return keys.Focus() == popover_.id; }, 10000))
        << "the popover has no keyboard";
  }

  // The windows mapped now that were not before (frames, for managed ones),
  // bottom first.
  std::vector<MappedWindow> NewWindows(const std::vector<MappedWindow> &before) {
    std::vector<MappedWindow> fresh;
    for (const MappedWindow &w : MappedWindows(desktop_.Display(), 10))
      if (std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; }))
        fresh.push_back(w);
    return fresh;
  }

  // Where in the root's stacking the window (a root child) stands; -1 when
  // it is not mapped.
  int StackingIndex(xcb_window_t id) {
    const std::vector<MappedWindow> all = MappedWindows(desktop_.Display(), 1);
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].id == id) return int(i);
    return -1;
  }

  std::string Describe(const std::vector<MappedWindow> &windows) {
    std::string text;
    for (const MappedWindow &w : windows)
      text += std::to_string(StackingIndex(w.id)) + ":" + std::to_string(w.x) + "," + std::to_string(w.y) + " " +
              std::to_string(w.width) + "x" + std::to_string(w.height) + " ";
    return text;
  }

  // A point of the popover's empty canvas: its bottom left (objects are
  // placed from the top right).
  QPoint EmptyCanvas() const { return QPoint(popover_.x + 40, popover_.y + popover_.height - 60); }

  // The icons on the canvas once it has come to rest: shapes that differ
  // from the canvas's background, larger than a title's letters. The folder's
  // is blue, a text file's is paper.
  void FindIcons() {
    const QPoint empty = EmptyCanvas();
    std::vector<QRect> previous;
    testsupport::ServeEventsUntil(
        [&] {
          const QImage screen = Screen();
          const QRgb ground = screen.pixel(empty);
          auto differs = [&](QRgb p) {
            return std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground)) +
                       std::abs(qBlue(p) - qBlue(ground)) >
                   60;
          };
          std::vector<QRect> shapes;
          MappedWindow inside = popover_;
          inside.x += 20, inside.y += 20, inside.width -= 40, inside.height -= 40;  // not the frame
          for (const QRect &shape : Shapes(screen, inside, differs)) shapes.push_back(shape);
          const bool still = shapes.size() == 3 && shapes == previous;
          previous = shapes;
          if (!still) return false;
          files_.clear();
          for (const QRect &shape : shapes) {
            long red = 0, blue = 0;
            for (int y = shape.top(); y <= shape.bottom(); ++y)
              for (int x = shape.left(); x <= shape.right(); ++x)
                red += qRed(screen.pixel(x, y)), blue += qBlue(screen.pixel(x, y));
            if (blue - red > 30L * shape.width() * shape.height())
              folderIcon_ = shape;
            else
              files_.push_back(shape);
          }
          return files_.size() == 2;
        },
        15000);
    ASSERT_EQ(files_.size(), 2u) << "no icons of two files and a folder";
  }

  // Connected shapes of the pixels that pass, at least the side long on each side.
  static std::vector<QRect> Shapes(const QImage &screen, const MappedWindow &area,
                                   const std::function<bool(QRgb)> &passes, int side = 24) {
    std::vector<char> seen(size_t(area.width) * area.height, 0);
    auto at = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < area.width && y < area.height && area.x + x < screen.width() &&
             area.y + y < screen.height() && passes(screen.pixel(area.x + x, area.y + y));
    };
    std::vector<QRect> shapes;
    for (int y = 0; y < area.height; ++y)
      for (int x = 0; x < area.width; ++x) {
        if (seen[size_t(y) * area.width + x] || !at(x, y)) continue;
        QRect box(x, y, 1, 1);
        std::vector<std::pair<int, int>> stack{{x, y}};
        seen[size_t(y) * area.width + x] = 1;
        while (!stack.empty()) {
          const auto [px, py] = stack.back();
          stack.pop_back();
          box = box.united(QRect(px, py, 1, 1));
          for (const auto &[nx, ny] : {std::pair{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}}) {
            if (!at(nx, ny) || seen[size_t(ny) * area.width + nx]) continue;
            seen[size_t(ny) * area.width + nx] = 1;
            stack.push_back({nx, ny});
          }
        }
        if (box.width() >= side && box.height() >= side) shapes.push_back(box.translated(area.x, area.y));
      }
    return shapes;
  }

  // "Edit..." from the background menu, its second row from the end.
  void OpenEditPanel(Keys &keys) {
    XProbe probe;
    const QPoint empty = EmptyCanvas();
    testsupport::KeyboardGrabWatch menu(desktop_.Display());
    probe.MoveTo(empty.x(), empty.y());
    probe.Hold(3, true);
    probe.Hold(3, false);
    ASSERT_TRUE(menu.Wait()) << "no background menu took the keyboard";
    keys.Press({kUp});
    keys.Press({kUp});
    keys.Press({kReturn});
    testsupport::ServeEventsUntil([&] { return !EditPanel().isNull(); }, 10000);
  }

  // The edit panel's frame: the new framed window that is not the popover.
  QRect EditPanel() {
    for (const MappedWindow &w : MappedWindows(desktop_.Display(), 200))
      if (w.id != popover_.id) return QRect(w.x, w.y, w.width, w.height);
    return QRect();
  }

  // The panel's "Choose..." button: the highest button in its right half, a
  // grey lighter than the panel's dark ground.
  QRect ChooseButton() {
    const QRect panel = EditPanel();
    QRect found;
    testsupport::ServeEventsUntil(
        [&] {
          const QImage screen = Screen();
          MappedWindow right{0, panel.x() + panel.width() / 2, panel.y() + 30, panel.width() / 2 - 4,
                             panel.height() / 2};
          std::vector<QRect> buttons = Shapes(
              screen, right, [](QRgb p) { return qGray(p) > 60 && qGray(p) < 110; }, 12);
          // A field that reaches in from the left half is no button of this half.
          buttons.erase(std::remove_if(buttons.begin(), buttons.end(),
                                       [&](const QRect &b) { return b.width() < 60 || b.left() <= right.x + 2; }),
                        buttons.end());
          if (buttons.empty()) return false;
          const QRect highest = *std::min_element(buttons.begin(), buttons.end(),
                                                  [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
          // The same in two looks: the panel has come to rest.
          const bool still = highest == found;
          found = highest;
          return still;
        },
        15000);
    EXPECT_FALSE(found.isNull()) << "no Choose button on the edit panel";
    return found;
  }

  void ClickOn(const QRect &icon) {
    XProbe probe;
    probe.Click(icon.center().x(), icon.center().y());
    // Time must pass: the next click makes no double click.
    testsupport::ServeEventsUntil([] { return false; }, 600);
  }

  XDesktop desktop_{false, "1024x768x24"};
  NSAutoreleasePool pool_;
  std::unique_ptr<testsupport::Child> logger_;
  xcb_window_t loggerWindow_ = XCB_NONE;
  std::string folder_;
  MappedWindow popover_;
  QRect folderIcon_;
  std::vector<QRect> files_;
  int observer_ = 0;
  std::vector<std::string> heard_;
  bool hadDisplay_ = false;
  std::string previousDisplay_;
};

// A secondary window and how a user opens it from the popover (with one
// object selected) and closes it.
struct SecondaryWindow {
  const char *name;
  std::function<void(Keys &)> open;
  std::function<void(Keys &)> close;
  bool managed;     // a window the window manager frames (else one like the popover)
  size_t windows;   // how many windows opening it shows (a chooser comes over its panel)
};

}  // namespace

TEST_F(DesktopKeyboardEndToEnd, AfterEachSecondaryWindowTheKeyboardIsThePopoversAgain) {
  ShowDesktop();
  if (HasFatalFailure()) return;
  FindIcons();
  if (HasFatalFailure()) return;
  const std::vector<SecondaryWindow> windows = {
      {"Quick Look", [](Keys &keys) { keys.Press({kSpace}); }, [](Keys &keys) { keys.Press({kSpace}); }, true, 1},
      {"Find in a folder",
       [this](Keys &keys) {
         // The folder's menu: "Open", "Open With", "Show as Stack", "Find...".
         XProbe probe;
         ClickOn(folderIcon_);
         testsupport::KeyboardGrabWatch menu(desktop_.Display());
         probe.MoveTo(folderIcon_.center().x(), folderIcon_.center().y());
         probe.Hold(3, true);
         probe.Hold(3, false);
         ASSERT_TRUE(menu.Wait()) << "the folder's menu did not take the keyboard";
         for (int row = 0; row < 4; ++row) keys.Press({kDown});
         keys.Press({kReturn});
       },
       [](Keys &keys) {
         keys.Press({kAlt, kF4});
       },
       true, 1},
      {"Edit panel", [this](Keys &keys) { OpenEditPanel(keys); },
       [](Keys &keys) {
         keys.Press({kAlt, kF4});
       },
       true, 1},
      {"picture chooser",
       [this](Keys &keys) {
         OpenEditPanel(keys);
         XProbe probe;
         const QRect choose = ChooseButton();
         probe.Click(choose.center().x(), choose.center().y());
       },
       [this](Keys &keys) {
         // Escape closes the chooser; the keyboard goes back to the panel.
         const size_t open = MappedWindows(desktop_.Display(), 10).size();
         keys.Press({kEscape});
         ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return MappedWindows(desktop_.Display(), 10).size() < open; }))
             << "the chooser stays";
         ASSERT_TRUE(testsupport::ServeEventsUntil([&] {
           const xcb_window_t focus = keys.Focus();
           return focus != XCB_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT && focus != popover_.id;
         })) << "the keyboard did not go back to the panel";
         keys.Press({kAlt, kF4});
       },
       true, 2},
      {"alert",
       [this](Keys &keys) {
         // The file's name in place, typed without its extension: "Remove
         // the extension?"
         keys.Press({kReturn});
         testsupport::ServeEventsUntil([&] { return keys.Focus() != popover_.id; }, 5000);
         keys.Press({kControl, kA});
         keys.Press({kX});
         keys.Press({kReturn});
         testsupport::ServeEventsUntil(
             [&] {
               for (const MappedWindow &w : MappedWindows(desktop_.Display(), 60))
                 if (w.id != popover_.id && w.width >= 150 && w.width < 700) return true;
               return false;
             },
             10000);
       },
       [](Keys &keys) { keys.Press({kEscape}); }, true, 1},
      {"rename panel",
       [](Keys &keys) {
         keys.Press({kControl, kA}), keys.Press({kReturn});
       },
       [](Keys &keys) { keys.Press({kEscape}); }, false, 1},
  };
  Keys keys(desktop_.Display());
  for (const SecondaryWindow &window : windows) {
    SCOPED_TRACE(window.name);
    // A file selected.
    ClickOn(files_.front());
    ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return keys.Focus() == popover_.id; }, 5000));
    const std::vector<MappedWindow> before = MappedWindows(desktop_.Display(), 10);
    window.open(keys);
    std::vector<MappedWindow> opened;
    ASSERT_TRUE(
        testsupport::ServeEventsUntil([&] { return (opened = NewWindows(before)).size() >= window.windows; }, 20000))
        << "it did not open: " << Describe(opened);
    testsupport::ServeEventsUntil([&] { return keys.Focus() != popover_.id; }, 3000);
    if (window.managed) {
      // Each above the popover, its frame (title bar and all) on the screen,
      // once the window manager has placed and stacked it.
      auto placed = [&] {
        const std::vector<MappedWindow> now = NewWindows(before);
        const int under = StackingIndex(popover_.id);
        return now.size() >= window.windows && std::all_of(now.begin(), now.end(), [&](const MappedWindow &f) {
                 return StackingIndex(f.id) > under && f.x >= 0 && f.y >= 0 && f.x + f.width <= 1024 &&
                        f.y + f.height <= 768;
               });
      };
      EXPECT_TRUE(testsupport::ServeEventsUntil(placed, 5000))
          << "under the popover (at " << StackingIndex(popover_.id)
          << ") or out of the screen: " << Describe(NewWindows(before));
      Keep(Screen(), std::string("secondary-") + window.name + ".png");
    }
    window.close(keys);
    ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return NewWindows(before).empty(); }, 10000)) << "it did not close";
    // The keyboard is the popover's again, and keys go nowhere else.
    EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return keys.Focus() == popover_.id; }, 3000))
        << "the keyboard went to window " << keys.Focus();
    // Nothing to wait on: a moment in which the window manager's own choice,
    // when it makes one, would take the keyboard.
    testsupport::ServeEventsUntil([] { return false; }, 500);
    EXPECT_EQ(keys.Focus(), popover_.id);
    keys.Press({kX});
    EXPECT_FALSE(logger_->WaitForOutput("\nkey ", 700)) << "a key reached the program behind: " << logger_->Output();
    ASSERT_EQ(heard_.size(), 2u) << "the popover closed";
  }
}

TEST_F(DesktopKeyboardEndToEnd, AClickInThePopoverTakesTheKeyboardBack) {
  ShowDesktop();
  if (HasFatalFailure()) return;
  // Drawn whole: without a compositing manager the popover takes clicks
  // only where it has drawn.
  FindIcons();
  if (HasFatalFailure()) return;
  Keys keys(desktop_.Display());
  // Another program takes the keyboard while the popover shows.
  keys.GiveFocus(loggerWindow_);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return keys.Focus() == loggerWindow_; }, 5000));
  XProbe probe;
  const QPoint empty = EmptyCanvas();
  probe.Click(empty.x(), empty.y());
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return keys.Focus() == popover_.id; }, 5000))
      << "the keyboard stays with window " << keys.Focus();
  Keep(Screen(), "keyboard-back-after-a-click.png");
  keys.Press({kX});
  EXPECT_FALSE(logger_->WaitForOutput("\nkey ", 700)) << "a key reached the program behind: " << logger_->Output();
  EXPECT_EQ(heard_.size(), 2u) << "the popover closed";
}
