// Every popover hangs at the item that opened it, for real: the dock program
// from the built bundle, on a private X server with a window manager, shows
// a dock of five folder items at one edge; a real click on the first, the
// middle and the last item opens its popover, whose arrow points at that
// item's middle, on each edge. A folder shown as a desktop opens the desktop
// program's popover at its item the same way, also when the dock runs at a
// scale of two (the desktop program then draws at that scale too). A stack's
// viewer (a click) and its settings (a contextual click) hang at the stack.

#include <gtest/gtest.h>

#include <QImage>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WaitUntil.h"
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

constexpr int kItems = 5;

const char *EdgeName(int orientation) {
  static const char *const names[] = {"left", "right", "top", "bottom"};
  return names[orientation];
}

bool Vertical(int orientation) { return orientation < 2; }

// The kinds of the five items: folders, folders shown as desktops, stacks
// that each hold a folder (drawn with its blue icon).
enum class Kind { Folders, Desktops, Stacks };

// A press and release of the key (the server's default map: 9 Escape).
void PressKey(const std::string &display, uint8_t code) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)})
    xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  DisconnectOnceRead(c);
}

class ItemPopoverEndToEnd : public ::testing::Test {
 protected:
  // Starts the dock with five items of the kind at the edge, in the
  // environment given besides, and finds the items' icons.
  void Start(int orientation, Kind kind, const char *screen, const std::vector<std::string> &more = {}) {
    if (const char *missing = DockEndToEndMissing()) GTEST_SKIP() << missing;
    orientation_ = orientation;
    kind_ = kind;
    desktop_ = std::make_unique<XDesktop>(false, screen);
    if (!desktop_->Missing().empty()) GTEST_SKIP() << "no " << desktop_->Missing();
    ASSERT_TRUE(desktop_->Ready());
    bus_ = std::make_unique<testsupport::SessionBus>();
    ASSERT_FALSE(bus_->Address().empty());

    const std::string home = testsupport::MakeScratchFolder(std::string("popovers-") + EdgeName(orientation));
    dockfixture::Dock dock;
    dock.orientation = orientation;
    dock.magnification = 0;  // an item stays where it rests under the pointer
    dock.morePreferences = "<key>openingFilesAction</key><integer>1</integer>";
    for (int i = 0; i < kItems; ++i) {
      const std::string folder = home + "/Folder " + std::to_string(i + 1);
      fs::create_directories(folder);
      testsupport::WriteFile(folder + "/note.txt", "a note\n");
      if (kind == Kind::Stacks)
        dock.items.emplace_back("TStackItem", "",
                                "<key>version</key><integer>0</integer><key>items</key><array><string>" + folder +
                                    "</string></array><key>name</key><string>Stack " + std::to_string(i + 1) +
                                    "</string><key>style</key><integer>2</integer>");
      else
        dock.items.emplace_back("TFolderItem", folder,
                                kind == Kind::Desktops ? "<key>mode</key><integer>2</integer><key>uuid</key><string>ITEM-" +
                                                             std::to_string(i + 1) + "</string>"
                                                       : "");
    }
    ASSERT_TRUE(PrepareDockHome(home, dock));

    ASSERT_TRUE(WaitUntilStill(Display()));
    const QImage empty = xscreenshot::Capture(Display());
    program_ = std::make_unique<RunningDock>(home, Display(), bus_->Address(), more);
    ASSERT_TRUE(program_->Loaded());
    // The items' icons: blue folders on the dock, once it has settled.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      if (!WaitUntilStill(Display(), 3000)) return false;
      dockShot_ = xscreenshot::Capture(Display());
      items_ = FolderIcons(dockShot_, empty);
      return items_.size() == size_t(kItems);
    }, 20000)) << "found " << items_.size() << " items; screenshot "
               << testsupport::SaveShot(dockShot_, testsupport::TemporaryRoot(), "popover-items.png") << "\n"
               << program_->Output();
    shown_ = MappedWindows(Display(), PopoverSide());
  }

  void TearDown() override {
    if (!program_) return;
    kill(program_->Pid(), SIGTERM);
    program_->Wait();
  }

  // Ends the program and its desktop, and starts both afresh with the dock
  // at another edge.
  void Restart(int orientation, Kind kind) {
    TearDown();
    program_.reset();
    bus_.reset();
    desktop_.reset();
    Start(orientation, kind, "1024x768x24");
  }

  const std::string &Display() const { return desktop_->Display(); }

  // The least side of a popover: a stack's viewer of one item is 166 high;
  // the desktop program's positioning window over an item (twice as large at
  // a scale of two) is smaller than a desktop popover.
  int PopoverSide() const { return kind_ == Kind::Stacks ? 100 : 200; }

  // The items' icons where the screen changed since the empty desktop,
  // ordered along the edge: blue folders, or the dark grey squares of
  // stacks.
  std::vector<QRect> FolderIcons(const QImage &screen, const QImage &empty) const {
    std::vector<QRect> shapes;
    std::vector<char> seen(size_t(screen.width()) * screen.height(), 0);
    auto blue = [&](int x, int y) {
      const QRgb p = screen.pixel(x, y);
      if (p == empty.pixel(x, y)) return false;
      if (kind_ == Kind::Stacks)
        return std::abs(qRed(p) - qBlue(p)) < 16 && std::abs(qGreen(p) - qBlue(p)) < 16 && qGray(p) > 60 && qGray(p) < 140;
      return qBlue(p) > 150 && qBlue(p) > qRed(p) + 40;
    };
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x) {
        if (seen[size_t(y) * screen.width() + x] || !blue(x, y)) continue;
        QRect box(x, y, 1, 1);
        std::vector<QPoint> stack{{x, y}};
        seen[size_t(y) * screen.width() + x] = 1;
        while (!stack.empty()) {
          const QPoint p = stack.back();
          stack.pop_back();
          box = box.united(QRect(p, QSize(1, 1)));
          for (const QPoint &n : {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)}) {
            if (!screen.valid(n) || seen[size_t(n.y()) * screen.width() + n.x()] || !blue(n.x(), n.y())) continue;
            seen[size_t(n.y()) * screen.width() + n.x()] = 1;
            stack.push_back(n);
          }
        }
        if (box.width() >= 20 && box.height() >= 20) shapes.push_back(box);
      }
    const bool vertical = Vertical(orientation_);
    std::sort(shapes.begin(), shapes.end(), [vertical](const QRect &a, const QRect &b) {
      return vertical ? a.top() < b.top() : a.left() < b.left();
    });
    return shapes;
  }

  // Clicks the item (with the pointer button) and waits for the one new
  // window, drawn and at rest.
  bool OpenPopover(const QRect &item, MappedWindow &popover, QImage &screen, uint8_t button = 1) {
    const QImage before = xscreenshot::Capture(Display());
    Pointer(Display(), item.center().x(), item.center().y(), 0);
    xcb_connection_t *c = xcb_connect(Display().c_str(), nullptr);
    for (uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)})
      xcb_test_fake_input(c, type, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    DisconnectOnceRead(c);
    std::vector<MappedWindow> fresh;
    if (!testsupport::WaitUntil([&] { return (fresh = NewWindows()).size() == 1; }, 20000)) return false;
    popover = fresh.front();
    before_ = before;
    // Mapped before it is drawn (the desktop program draws its first frame
    // a while later): at rest with its arrow drawn.
    return testsupport::WaitUntil([&] {
      if (!WaitUntilStill(Display(), 10000)) return false;
      screen = xscreenshot::Capture(Display());
      return ArrowTip(screen, popover) >= 0;
    }, 20000);
  }

  // The new windows large enough for a popover (the desktop program's
  // positioning window over the item is smaller).
  std::vector<MappedWindow> NewWindows() const {
    std::vector<MappedWindow> fresh;
    for (const MappedWindow &w : MappedWindows(Display(), PopoverSide()))
      if (std::none_of(shown_.begin(), shown_.end(), [&](const MappedWindow &b) { return b.id == w.id; }))
        fresh.push_back(w);
    return fresh;
  }

  // Where along the edge the popover's arrow points: the middle of what
  // the popover drew in its outermost rows (columns) on the dock's side,
  // where only the arrow's tip reaches.
  double ArrowTip(const QImage &screen, const MappedWindow &popover) const {
    long sum = 0, count = 0;
    for (int i = 0; i < 3; ++i) {
      if (Vertical(orientation_)) {
        const int x = orientation_ == 0 ? popover.x + i : popover.x + popover.width - 1 - i;
        for (int y = popover.y; y < popover.y + popover.height; ++y)
          if (screen.valid(x, y) && screen.pixel(x, y) != before_.pixel(x, y)) sum += y, ++count;
      } else {
        const int y = orientation_ == 2 ? popover.y + i : popover.y + popover.height - 1 - i;
        for (int x = popover.x; x < popover.x + popover.width; ++x)
          if (screen.valid(x, y) && screen.pixel(x, y) != before_.pixel(x, y)) sum += x, ++count;
      }
    }
    return count ? double(sum) / count : -1;
  }

  // Opens the popover of each item asked for (a click with the button) and
  // checks its arrow.
  void ExpectArrowsAtItems(const std::vector<int> &indices, const std::string &shotPrefix, uint8_t button = 1) {
    for (int index : indices) {
      SCOPED_TRACE(std::string(EdgeName(orientation_)) + " edge, item " + std::to_string(index + 1));
      const QRect item = items_[size_t(index)];
      MappedWindow popover;
      QImage screen;
      ASSERT_TRUE(OpenPopover(item, popover, screen, button))
          << "no popover; " << NewWindows().size() << " new windows; screenshot "
          << testsupport::SaveShot(xscreenshot::Capture(Display()), testsupport::TemporaryRoot(), shotPrefix + "none.png")
          << "\n" << program_->Output();
      const std::string shot = testsupport::SaveShot(
          screen, testsupport::TemporaryRoot(), shotPrefix + EdgeName(orientation_) + "-" + std::to_string(index + 1) + ".png");
      const double middle = Vertical(orientation_) ? item.center().y() : item.center().x();
      EXPECT_NEAR(ArrowTip(screen, popover), middle, 4) << "screenshot " << shot;
      // The popover stands beside the dock, not over it.
      const QRect window(popover.x, popover.y, popover.width, popover.height);
      EXPECT_FALSE(window.intersects(item.adjusted(4, 4, -4, -4))) << "screenshot " << shot;
      // Escape closes it (it has the keyboard); the next one opens fresh.
      PressKey(Display(), 9);
      ASSERT_TRUE(testsupport::WaitUntil([&] { return NewWindows().empty(); }, 10000)) << "the popover stays";
      ASSERT_TRUE(WaitUntilStill(Display()));
    }
  }

  int orientation_ = 3;
  Kind kind_ = Kind::Folders;
  std::unique_ptr<XDesktop> desktop_;
  std::unique_ptr<testsupport::SessionBus> bus_;
  std::unique_ptr<RunningDock> program_;
  std::vector<QRect> items_;
  std::vector<MappedWindow> shown_;
  QImage dockShot_, before_;
};

}  // namespace

TEST_F(ItemPopoverEndToEnd, EachFolderPopoverPointsAtItsItemOnEveryEdge) {
  for (int orientation : {3, 0, 2, 1}) {
    SCOPED_TRACE(EdgeName(orientation));
    Restart(orientation, Kind::Folders);
    if (IsSkipped() || HasFatalFailure()) return;
    ExpectArrowsAtItems({0, kItems / 2, kItems - 1}, "folder-popover-");
    if (HasFatalFailure()) return;
  }
}

TEST_F(ItemPopoverEndToEnd, TheDesktopPopoverHangsAtItsItem) {
  Start(3, Kind::Desktops, "1024x768x24");
  if (IsSkipped() || HasFatalFailure()) return;
  ExpectArrowsAtItems({0, kItems - 1}, "desktop-popover-");
}

// At a scale of two the desktop program draws at twice the size as the dock
// does, and its popover hangs at the item on the screen's device pixels.
TEST_F(ItemPopoverEndToEnd, TheDesktopPopoverKeepsTheDocksScale) {
  Start(3, Kind::Desktops, "2048x1536x24", {"QT_SCALE_FACTOR=2"});
  if (IsSkipped() || HasFatalFailure()) return;
  const QRect item = items_[kItems / 2];
  MappedWindow popover;
  QImage screen;
  ASSERT_TRUE(OpenPopover(item, popover, screen)) << "no popover\n" << program_->Output();
  const std::string shot = testsupport::SaveShot(screen, testsupport::TemporaryRoot(), "desktop-popover-scale-2.png");
  // A desktop is 612 points wide at first: twice that on the screen.
  EXPECT_GE(popover.width, 2 * 600) << "screenshot " << shot;
  EXPECT_NEAR(ArrowTip(screen, popover), item.center().x(), 8) << "screenshot " << shot;
}

// A stack's viewer and its settings hang at the stack, arrow included, at the
// bottom and at the left edge.
TEST_F(ItemPopoverEndToEnd, EachStackViewerAndStackSettingsPointAtTheirStack) {
  for (int orientation : {3, 0}) {
    SCOPED_TRACE(EdgeName(orientation));
    Restart(orientation, Kind::Stacks);
    if (IsSkipped() || HasFatalFailure()) return;
    ExpectArrowsAtItems({0, kItems - 1}, "stack-viewer-");
    if (HasFatalFailure()) return;
    ExpectArrowsAtItems({0, kItems / 2}, "stack-settings-", 3);
    if (HasFatalFailure()) return;
  }
}
