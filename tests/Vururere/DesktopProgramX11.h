#pragma once

// The desktop program end to end: a private X server with a window manager,
// a session bus of the test's own, the program started from the bundle as
// the dock starts it (the folder, the document, the dock item's rectangle
// and the parent in its environment), real X11 input through XTest and
// screenshots of what it shows.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include "StillScreen.h"
#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DesktopModelSupport.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UGroupObject.h"
#include "USmartGroupObject.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace desktopprogram {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline const char kProgram[] = VURURERE_BUNDLE_DIR "/Contents/MacOS/Vururere";

using testsupport::WaitUntil;

// Only where time itself must pass (a moment in which something must not
// happen); every other wait is for the state it needs.
inline void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Pointer and keys on the display through XTest; text is typed by the
// server's own key map. Each step returns once the server has done it (the
// pointer there, the button down or up): what is sent next follows it.
class Input {
 public:
  explicit Input(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    const xcb_setup_t *setup = xcb_get_setup(c_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    first_ = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t *map =
        xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, first_, count), nullptr);
    if (map) {
      perCode_ = map->keysyms_per_keycode;
      const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
      symbols_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
      free(map);
    }
  }
  ~Input() { DisconnectOnceRead(c_); }
  // The pointer there: a press sent now lands in the window under it.
  void MoveTo(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
    xcb_flush(c_);
    x_ = x, y_ = y;
    if (!WaitForPointerAt(x, y)) ADD_FAILURE() << "the pointer never came to " << x << "," << y;
  }
  // The pointer moved there in twenty steps, each one a motion of its own.
  void Glide(int x, int y) {
    const int fromX = x_, fromY = y_;
    for (int step = 1; step <= 20; ++step) MoveTo(fromX + (x - fromX) * step / 20, fromY + (y - fromY) * step / 20);
  }
  void Button(int button, bool down) {
    xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, 0);
    xcb_flush(c_);
    if (!WaitForButton(button, down)) ADD_FAILURE() << "the button " << button << " never went " << (down ? "down" : "up");
  }
  void Click(int x, int y, int button = 1) {
    MoveTo(x, y);
    Button(button, true);
    Button(button, false);
  }
  // A click with the modifier key (an X key code) held, all sent at once so
  // that the server takes them in that order.
  void ClickWith(uint8_t modifier, int x, int y) {
    MoveTo(x, y);
    xcb_test_fake_input(c_, XCB_KEY_PRESS, modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  // A menu opened by a click (the button 3 of a right click) that has taken
  // the keyboard from the window that has it (or from `also`, should that
  // get it first): keys typed now go to the menu.
  bool OpenMenu(int x, int y, xcb_window_t also = XCB_NONE) {
    WatchForKeyboardGrab(also);
    Click(x, y, 3);
    return WaitForKeyboardGrab();
  }
  // A press and release. The server holds the press for 2 ms (XTest's
  // delay): its clock counts milliseconds, and a release and the next press
  // of the same key at one time would read as the key repeating by itself.
  void Key(uint8_t code, bool shift = false) {
    if (shift) xcb_test_fake_input(c_, XCB_KEY_PRESS, kShift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_PRESS, code, 2, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (shift) xcb_test_fake_input(c_, XCB_KEY_RELEASE, kShift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  // The text typed with the Control key held (the program's Command).
  bool TypeWithControl(const std::string &text) { return Chord({kControl}, text); }
  // The text typed with the modifier keys (X key codes) held.
  bool Chord(const std::vector<uint8_t> &modifiers, const std::string &text) {
    for (uint8_t m : modifiers) xcb_test_fake_input(c_, XCB_KEY_PRESS, m, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    const bool typed = Type(text);
    for (uint8_t m : modifiers) xcb_test_fake_input(c_, XCB_KEY_RELEASE, m, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
    return typed;
  }
  // Printable ASCII: the key whose first or second (shifted) symbol it is.
  bool Type(const std::string &text) {
    for (char c : text) {
      bool found = false;
      for (size_t i = 0; i < symbols_.size() && !found; ++i) {
        const size_t column = i % perCode_;
        if (column > 1 || symbols_[i] != xcb_keysym_t(static_cast<unsigned char>(c))) continue;
        Key(uint8_t(first_ + i / perCode_), column == 1);
        found = true;
      }
      if (!found) return false;
    }
    return true;
  }
  // The server has moved the pointer there: a press sent now lands in the
  // window under it.
  bool WaitForPointerAt(int x, int y) {
    return WaitUntil([&] {
      const auto pointer = QueryPointer();
      return pointer && pointer->first == x && pointer->second == y;
    });
  }
  // The server holds the button down (or up): what moves next drags.
  bool WaitForButton(int button, bool down) {
    return WaitUntil([&] {
      xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
      if (!reply) return false;
      const bool held = reply->mask & (XCB_BUTTON_MASK_1 << (button - 1));
      free(reply);
      return held == down;
    });
  }
  // The server gives the keyboard to the top-level window or one inside it:
  // keys typed now reach it.
  bool WaitForFocusIn(xcb_window_t top) {
    return WaitUntil([&] {
      xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
      xcb_window_t w = focus ? focus->focus : XCB_NONE;
      free(focus);
      while (w != XCB_NONE && w != root_ && w != top) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        w = tree ? tree->parent : XCB_NONE;
        free(tree);
      }
      return w == top && top != XCB_NONE;
    });
  }
  // From now on, notes when a grab takes the keyboard from the window that
  // has it, or from `also` should that get it first (a menu that opens):
  // keys sent before that reach the window.
  void WatchForKeyboardGrab(xcb_window_t also = XCB_NONE) {
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const xcb_window_t focused = focus ? focus->focus : XCB_NONE;
    free(focus);
    grabbed_ = false;
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    for (xcb_window_t w : {focused, also})
      if (w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT) xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
  }
  // A grab took the keyboard from the window watched: keys typed now go to
  // the grab's owner.
  bool WaitForKeyboardGrab() {
    return WaitUntil([&] {
      while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
        if ((event->response_type & 0x7f) == XCB_FOCUS_OUT &&
            reinterpret_cast<xcb_focus_out_event_t *>(event)->mode == XCB_NOTIFY_MODE_GRAB)
          grabbed_ = true;
        free(event);
      }
      return grabbed_;
    });
  }
  static constexpr uint8_t kShift = 50, kControl = 37, kReturn = 36, kUp = 111, kDown = 116, kEscape = 9;

 private:
  std::optional<std::pair<int, int>> QueryPointer() {
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    if (!reply) return std::nullopt;
    const std::pair<int, int> at{reply->root_x, reply->root_y};
    free(reply);
    return at;
  }

  xcb_connection_t *c_;
  xcb_window_t root_ = 0;
  uint8_t first_ = 8;
  size_t perCode_ = 1;
  std::vector<xcb_keysym_t> symbols_;
  int x_ = 0, y_ = 0;
  bool grabbed_ = false;
};

struct Colour {
  int r, g, b;
};

inline bool Close(QRgb pixel, Colour c, int tolerance = 40) {
  return std::abs(qRed(pixel) - c.r) + std::abs(qGreen(pixel) - c.g) + std::abs(qBlue(pixel) - c.b) <= tolerance;
}

// The pixels of the window's area in the colour.
inline int CountColour(const QImage &shot, const MappedWindow &window, Colour c) {
  int count = 0;
  for (int y = std::max(0, window.y); y < std::min(shot.height(), window.y + window.height); ++y)
    for (int x = std::max(0, window.x); x < std::min(shot.width(), window.x + window.width); ++x)
      if (Close(shot.pixel(x, y), c)) ++count;
  return count;
}

inline void WritePNG(const std::string &path, int side, Colour c) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(QColor(c.r, c.g, c.b));
  ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
}

// Where the test keeps its screenshots: VURURERE_KINDS_SHOTS, else with its files.
inline std::string Shot(const QImage &image, const std::string &name) {
  const char *keep = std::getenv("VURURERE_KINDS_SHOTS");
  const std::string path = std::string(keep ? keep : testsupport::TemporaryRoot()) + "/" + name;
  image.save(QString::fromStdString(path), "PNG");
  std::printf("screenshot: %s\n", path.c_str());
  return path;
}

// The program on the display, as the dock starts it, showing the folder
// with the document above the dock item at `where` (a rectangle as the dock
// gives it, from the bottom left of the screen).
class Program {
 public:
  Program(const XDesktop &desktop, const testsupport::SessionBus &bus, const std::string &folder,
          const std::string &document, const std::string &where, const std::vector<std::string> &wrapper = {})
      : display_(desktop.Display()) {
    for (const MappedWindow &w : MappedWindows(display_, 200)) others_.push_back(w.id);
    std::vector<std::string> environment = {
        "DISPLAY=" + desktop.Display(),
        "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(),
        "QT_QPA_PLATFORM=xcb",
        "path=" + folder,
        "document=" + document,
        "where=" + where,
        "edge=3",
        "parent=" + std::to_string(getpid()),
    };
    // The test's own private folders.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "PATH"})
      if (const char *value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    std::vector<std::string> argv = wrapper;
    argv.push_back(kProgram);
    child_.emplace(argv, environment);
  }
  testsupport::Child &Child() { return *child_; }
  // The popover once it shows something (a start on a busy machine, with
  // its window manager and the program's first drawing, can take a while):
  // the top window of those mapped since the program started (another
  // program's may stand there already).
  bool WaitForPopover(MappedWindow &popover) {
    std::vector<MappedWindow> windows;
    auto mine = [&] {
      windows = MappedWindows(display_, 200);
      std::erase_if(windows, [&](const MappedWindow &w) {
        return std::find(others_.begin(), others_.end(), w.id) != others_.end();
      });
      return !windows.empty();
    };
    if (!WaitUntil(mine, 45000)) return false;
    popover = windows.back();
    return WaitUntil([&] {
      const QImage shot = xscreenshot::Capture(display_);
      return !shot.isNull() && qGray(shot.pixel(popover.x + popover.width / 2, popover.y + popover.height / 2)) > 20;
    });
  }
  void End() {
    if (child_) {
      kill(child_->Pid(), SIGTERM);
      child_->WaitWithin(10000);
    }
  }

 private:
  std::string display_;
  std::vector<xcb_window_t> others_;  // mapped before the program started
  std::optional<testsupport::Child> child_;
};

// Writes a desktop document for the folder as a program of no behaviour of
// its own with the program's first-run defaults for new desktops makes it,
// with what `fill` puts on the new desktop.
inline void MakeDocument(const std::string &folder, const std::string &document, const std::function<void(TDesktop *)> &fill) {
  TApplication *application = desktoptest::StartPlainProgram();
  TPreferenceHandler *prefs = TApplication::Prefs();
  prefs->SetIntegerValue("DefaultIconSize", 64);
  prefs->SetIntegerValue("DefaultGridSpacing", 64);
  prefs->SetIntegerValue("DefaultTextSize", 12);
  prefs->SetIntegerValue("DefaultLabelPosition", 1);
  {
    NSAutoreleasePool pool;
    TDesktop *desktop = TDesktop::Create(NSString::stringWithUTF8String(folder.c_str()));
    fill(desktop);
    EXPECT_EQ(desktop->SaveDocument(desktoptest::Path(document)), 0);
    desktop->Release();
  }
  desktoptest::StopPlainProgram(application);
}

// A file object of the folder placed at the point on the desktop being made.
inline TFileSystemObject *Place(TDesktop *made, const std::string &path, CGPoint at) {
  TFileSystemObject *object = TFileSystemObject::FileWithPath(desktoptest::Path(path), made->GetScreen(), false);
  object->SetLocation(at);
  return object;
}

// A group of the objects, titled, at the point.
inline void Group(TDesktop *made, const char *title, CGPoint at, const std::vector<TFileSystemObject *> &members) {
  TGroupObject *group = TSprite::CreateIn<TGroupObject>(made->GetLayer());
  group->SetTitle(NSString::stringWithUTF8String(title)->cf());
  // The size the program gives it, as in a document it writes.
  group->AdjustFrame();
  group->SetLocation(at);
  for (TFileSystemObject *member : members) group->AddObject(member);
  group->Release();
}

// A smart group of the PNG files, at the point.
inline void PictureGroup(TDesktop *made, const char *title, CGPoint at) {
  TSmartGroupObject *group = TSprite::CreateIn<TSmartGroupObject>(made->GetLayer());
  group->SetTitle(NSString::stringWithUTF8String(title)->cf());
  group->AdjustFrame();
  group->SetLocation(at);
  const void *png[] = {CFSTR("png")};
  CFArrayRef extensions = CFArrayCreate(nullptr, png, 1, &kCFTypeArrayCallBacks);
  group->SetQueryField("extensions", extensions);
  CFRelease(extensions);
  group->Release();
}

// Whether the process has a kernel file watch on the path: its events
// come from there (read from its descriptors' information, where each
// inotify watch names its inode and device in hexadecimal).
inline bool Watches(pid_t pid, const std::string &path) {
  struct stat watched {};
  if (stat(path.c_str(), &watched) != 0) return false;
  char inode[64];
  std::snprintf(inode, sizeof inode, " ino:%lx sdev:%lx ", static_cast<unsigned long>(watched.st_ino),
                static_cast<unsigned long>((major(watched.st_dev) << 20) | minor(watched.st_dev)));
  std::error_code error;
  for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", error)) {
    std::ifstream info(entry.path());
    std::string line;
    while (std::getline(info, line))
      if (line.rfind("inotify ", 0) == 0 && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

using testsupport::StillScreen;

// The colour of the bundle's default background, which new desktops show.
inline Colour AquaBackground() {
  const QImage aqua(
      QString::fromStdString(std::string(VURURERE_BUNDLE_DIR) + "/Contents/Resources/Images/Solid Aqua Blue.png"));
  EXPECT_FALSE(aqua.isNull());
  return aqua.isNull() ? Colour{0, 0, 0} : Colour{qRed(aqua.pixel(0, 0)), qGreen(aqua.pixel(0, 0)), qBlue(aqua.pixel(0, 0))};
}

// Connected shapes, at least `side` on each side, of the pixels inside the
// popover (kept 12 points in from its edges) and on the screen shot that
// pass the test.
inline std::vector<QRect> Shapes(const QImage &shot, const MappedWindow &popover, int side,
                          const std::function<bool(int x, int y)> &passes) {
  const QRect area = QRect(popover.x + 12, popover.y + 12, popover.width - 24, popover.height - 24)
                         .intersected(QRect(QPoint(0, 0), shot.size()));
  std::vector<char> seen(size_t(area.width()) * area.height(), 0);
  auto at = [&](int x, int y) -> char & { return seen[size_t(y - area.top()) * area.width() + (x - area.left())]; };
  std::vector<QRect> shapes;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      if (at(x, y) || !passes(x, y)) continue;
      QRect box(x, y, 1, 1);
      std::vector<QPoint> stack{{x, y}};
      at(x, y) = 1;
      while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        box = box.united(QRect(p, QSize(1, 1)));
        for (const QPoint &n : {QPoint(p.x() + 1, p.y()), QPoint(p.x() - 1, p.y()), QPoint(p.x(), p.y() + 1),
                                QPoint(p.x(), p.y() - 1)}) {
          if (!area.contains(n) || at(n.x(), n.y()) || !passes(n.x(), n.y())) continue;
          at(n.x(), n.y()) = 1;
          stack.push_back(n);
        }
      }
      if (box.width() >= side && box.height() >= side) shapes.push_back(box);
    }
  return shapes;
}

// The shapes an open group's ring shows over the picture taken before it
// opened: its members, standing apart on the ring's plate. What the plate
// only darkens (its colour laid over the picture before, at its opacity) is
// no member.
inline std::vector<QRect> RingMemberShapes(const QImage &before, const QImage &now, const MappedWindow &popover) {
  constexpr double kPlate[3] = {0.08 * 255, 0.1 * 255, 0.14 * 255}, kOpacity = 0.72;
  return Shapes(now, popover, 24, [&](int x, int y) {
    const QRgb b = before.pixel(x, y), n = now.pixel(x, y);
    if (Close(n, Colour{qRed(b), qGreen(b), qBlue(b)}, 60)) return false;
    const Colour plated{int(kPlate[0] * kOpacity + qRed(b) * (1 - kOpacity)),
                        int(kPlate[1] * kOpacity + qGreen(b) * (1 - kOpacity)),
                        int(kPlate[2] * kOpacity + qBlue(b) * (1 - kOpacity))};
    return !Close(n, plated, 45);
  });
}

// Whether a shape found in a popover is the popover itself before it first
// drew (a mapped window shows undrawn for a moment on a busy machine): no
// object of a desktop covers most of it.
inline bool BeforeFirstDrawing(const QRect &shape, const MappedWindow &popover) {
  return shape.width() > popover.width / 2 && shape.height() > popover.height / 2;
}

// A popover of the program with its objects as shapes against the aqua
// background, its screenshots once still, and the input of the display.
struct DesktopScene {
  explicit DesktopScene(XDesktop &desktop)
      : desktop(desktop), input(desktop.Display()), background(AquaBackground()) {}
  std::vector<QRect> Objects() {
    shot = xscreenshot::Capture(desktop.Display());
    return Shapes(shot, popover, 24, [&](int x, int y) { return !Close(shot.pixel(x, y), background, 60); });
  }
  QImage Still() { return shot = StillScreen(desktop.Display()); }
  // What is under `from` dragged to `to` and let go there, each step once
  // the program has done the last: pressed, moved a few points (still over
  // it) until the drag's image shows in a window of its own, carried until
  // that window stands under the pointer at `to`.
  ::testing::AssertionResult Drag(QPoint from, QPoint to) {
    const std::vector<MappedWindow> before = MappedWindows(desktop.Display(), 10);
    MappedWindow image;
    auto imageUnder = [&](QPoint pointer) {
      return WaitUntil([&] {
        for (const MappedWindow &w : MappedWindows(desktop.Display(), 10))
          if (std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; }) &&
              QRect(w.x, w.y, w.width, w.height).contains(pointer)) {
            image = w;
            return true;
          }
        return false;
      });
    };
    input.MoveTo(from.x(), from.y());
    input.Button(1, true);
    input.MoveTo(from.x() + 6, from.y() + 4);
    if (!imageUnder(from + QPoint(6, 4))) {
      input.Button(1, false);
      return ::testing::AssertionFailure() << "no drag began at " << from.x() << "," << from.y();
    }
    input.Glide(to.x(), to.y());
    const bool carried = imageUnder(to);
    input.Button(1, false);
    if (!carried) return ::testing::AssertionFailure() << "the drag's image did not follow to " << to.x() << "," << to.y();
    return ::testing::AssertionSuccess();
  }
  // The screen once it has changed from `before` (the program has drawn
  // what the last input did) and stands still again.
  QImage StillAfter(const QImage &before) {
    if (!WaitUntil([&] { return xscreenshot::Capture(desktop.Display()) != before; }))
      ADD_FAILURE() << "the screen did not change";
    return Still();
  }
  // The in-place title editor of a new object shows; Return keeps its name.
  bool KeepNewTitle() {
    xcb_window_t editor = XCB_NONE;
    const bool shown = WaitUntil([&] {
      for (const MappedWindow &w : MappedWindows(desktop.Display(), 10))
        if (w.width < 300 && w.height < 80 && w.y > popover.y && w.y < popover.y + popover.height) editor = w.id;
      return editor != XCB_NONE;
    });
    if (!shown || !input.WaitForFocusIn(editor)) return false;
    input.Key(Input::kReturn);
    return true;
  }
  XDesktop &desktop;
  Input input;
  Colour background{};
  MappedWindow popover;
  QImage shot;
};

// Shapes, each as its left, top, width and height.
inline std::string Describe(const std::vector<QRect> &shapes) {
  std::string text;
  for (const QRect &r : shapes)
    text += std::to_string(r.left()) + "," + std::to_string(r.top()) + " " + std::to_string(r.width()) + "x" +
            std::to_string(r.height()) + "; ";
  return text;
}

inline std::string Describe(const std::set<std::string> &names) {
  std::string text;
  for (const std::string &name : names) text += name + " ";
  return text;
}

// The objects' shapes once the popover stands still, relative to its top
// left corner, in reading order; what shows when the time is up otherwise.
inline std::vector<QRect> RestingObjects(DesktopScene &scene, size_t count, int milliseconds = 15000) {
  std::vector<QRect> found;
  WaitUntil([&] {
    const QImage still = scene.Still();
    found = scene.Objects();
    return found.size() == count && scene.shot == still;
  }, milliseconds);
  for (QRect &r : found) r.translate(-scene.popover.x, -scene.popover.y);
  // Row by row, each from the left. Objects of one row need not start on
  // one line of pixels (a picture's frame stands a pixel above a document's
  // page): a shape starting within half the row's first shape's height of
  // it is of that row.
  std::sort(found.begin(), found.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
  for (auto row = found.begin(); row != found.end();) {
    const auto end = std::find_if(row, found.end(), [&](const QRect &r) { return r.top() > row->top() + row->height() / 2; });
    std::sort(row, end, [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
    row = end;
  }
  return found;
}

// The popover scrolled with the wheel over its middle, well past its top
// (up) or its bottom; the screen once it has moved (within seconds) and
// come to rest, or as it is when nothing moved.
inline QImage ScrollToEnd(DesktopScene &scene, bool down) {
  const QImage before = scene.Still();
  scene.input.MoveTo(scene.popover.x + scene.popover.width / 2, scene.popover.y + scene.popover.height / 2);
  for (int i = 0; i < 20; ++i) {
    scene.input.Button(down ? 5 : 4, true);
    scene.input.Button(down ? 5 : 4, false);
  }
  WaitUntil([&] { return xscreenshot::Capture(scene.desktop.Display()) != before; }, 5000);
  return scene.Still();
}

// What every test here starts from: a private X server with a window
// manager, a session bus of its own and a scratch folder whose "Desktop"
// folder the program shows with the document beside it. The screen (as
// XServer takes it) and the dock item the popover stands above are the
// test's to choose.
class DesktopProgramX11 : public ::testing::Test {
 protected:
  explicit DesktopProgramX11(const char *scratch = "x11desktop", const char *screen = "1280x800x24",
                             const char *where = "{{700, 20}, {48, 48}}")
      : desktop(false, screen), scratch_(scratch), where_(where) {}
  void SetUp() override {
    if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
    ASSERT_TRUE(desktop.Ready());
    if (bus.Address().empty()) GTEST_SKIP() << "no dbus-daemon";
    root = fs::canonical(testsupport::MakeScratchFolder(scratch_)).string();
    folder = root + "/Desktop";
    document = root + "/desktop.qvdesktop";
    fs::create_directories(folder);
  }
  // Every entry of the folder, sidecars included.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  // The program on the folder and the document, through the wrapper command when given.
  Program Start(const std::vector<std::string> &wrapper = {}) {
    return Program(desktop, bus, folder, document, where_, wrapper);
  }
  // The program's popover shows, with that many objects on it.
  ::testing::AssertionResult ShowsObjects(Program &program, DesktopScene &scene, size_t count) {
    if (!program.WaitForPopover(scene.popover))
      return ::testing::AssertionFailure() << "no popover; " << program.Child().Output();
    std::vector<QRect> found;
    if (!WaitUntil([&] { return (found = scene.Objects()).size() == count; }))
      return ::testing::AssertionFailure() << found.size() << " objects";
    return ::testing::AssertionSuccess();
  }
  // The popover shows with the keyboard, and that many objects on it (found).
  ::testing::AssertionResult ShowsWithKeyboard(Program &program, DesktopScene &scene, size_t count,
                                               std::vector<QRect> &found) {
    if (!program.WaitForPopover(scene.popover))
      return ::testing::AssertionFailure() << "no popover; " << program.Child().Output();
    if (!scene.input.WaitForFocusIn(scene.popover.id))
      return ::testing::AssertionFailure() << "the popover never took the keyboard";
    if (!WaitUntil([&] { return (found = scene.Objects()).size() == count; }))
      return ::testing::AssertionFailure() << found.size() << " objects";
    return ::testing::AssertionSuccess();
  }
  // The Trash of the test's own data folder.
  std::string Trash() const { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash"; }
  std::set<std::string> TrashNames() const {
    std::set<std::string> names;
    if (fs::exists(Trash() + "/files"))
      for (const auto &entry : fs::directory_iterator(Trash() + "/files")) names.insert(entry.path().filename());
    return names;
  }
  // What a file manager does: each file into the trash with its note of
  // where it came from, or back where the note says, all in one go.
  void MoveToTrash(const std::vector<std::string> &names) const {
    fs::create_directories(Trash() + "/files");
    fs::create_directories(Trash() + "/info");
    for (const std::string &name : names) {
      testsupport::WriteFile(Trash() + "/info/" + name + ".trashinfo",
                             "[Trash Info]\nPath=" + folder + "/" + name + "\nDeletionDate=2024-05-01T10:00:00\n");
      fs::rename(folder + "/" + name, Trash() + "/files/" + name);
    }
  }
  void PutBack(const std::vector<std::string> &names) const {
    for (const std::string &name : names) {
      fs::rename(Trash() + "/files/" + name, folder + "/" + name);
      fs::remove(Trash() + "/info/" + name + ".trashinfo");
    }
  }
  // The dock's request to show the desktop again, on the program's bus,
  // above the same dock item.
  void Reopen() {
    int x = 0, y = 0, width = 0, height = 0;
    EXPECT_EQ(std::sscanf(where_, "{{%d, %d}, {%d, %d}}", &x, &y, &width, &height), 4) << where_;
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "reopening-dock");
    QDBusMessage call = QDBusMessage::createMethodCall("com.quorvane.desktops", "/", "com.quorvane.desktops", "GetURL");
    call << QString::fromStdString("desktops://open?path=" + folder + "&document=" + document + "&x=" +
                                   std::to_string(x) + "&y=" + std::to_string(y) + "&width=" + std::to_string(width) +
                                   "&height=" + std::to_string(height) + "&edge=3");
    const QDBusMessage reply = connection.call(call, QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    QDBusConnection::disconnectFromBus("reopening-dock");
  }
  // The popover shows again after Reopen: a window of the program mapped
  // (the same one, or one of the same size).
  bool Reshown(DesktopScene &scene) {
    return WaitUntil([&] {
      for (const MappedWindow &w : MappedWindows(desktop.Display(), 200))
        if (w.id == scene.popover.id || (w.width == scene.popover.width && w.height == scene.popover.height)) {
          scene.popover = w;
          return true;
        }
      return false;
    }, 20000);
  }
  bool Mapped(const MappedWindow &window) const {
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 10))
      if (w.id == window.id) return true;
    return false;
  }
  // Waits for a window mapped since `before`, of at least the side.
  bool CameUp(const std::vector<MappedWindow> &before, int side, MappedWindow &found) const {
    return WaitUntil([&] {
      for (const MappedWindow &w : MappedWindows(desktop.Display(), side))
        if (std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; })) {
          found = w;
          return true;
        }
      return false;
    });
  }
  // Waits for the window to go.
  bool Gone(const MappedWindow &window) const {
    return WaitUntil([&] {
      for (const MappedWindow &w : MappedWindows(desktop.Display(), 10))
        if (w.id == window.id) return false;
      return true;
    });
  }

  XDesktop desktop;
  testsupport::SessionBus bus;
  std::string root, folder, document;

 private:
  const char *scratch_;
  const char *where_;
};


}  // namespace desktopprogram
