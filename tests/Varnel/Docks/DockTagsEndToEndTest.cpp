// A dock's tags as the user sees them, for real: the dock program from the
// built bundle on a private X server with a window manager, driven with
// XTest.
// - An item's name tag goes with its dock when the workspace's hot key
//   (Control-Alt-2) shows another workspace while the item's menu is open:
//   the menu closes as Alt goes down and the name of the item under the
//   pointer shows; the switch took the dock away but left the name floating
//   over the empty edge until the pointer passed over a dock again.
// - Tags at an item in a corner of the screen stay whole on it: the item's
//   long name and the longer notice that its file is gone, at a dock in the
//   bottom-left corner and at one in the bottom-right corner; the notice
//   wraps into lines.
// What is drawn above a dock is read from screenshots, which are kept.

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "WaitUntil.h"
#include "XDesktop.h"
#include "XKeyboardGrab.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace docktagsendtoend {

namespace fs = std::filesystem;

constexpr int kWidth = 1024, kHeight = 768;
// X key codes of the server's default map.
constexpr uint8_t kControl = 37, kAlt = 64, kTwo = 11;
// Mac key codes of "1" and "2", and the Command and Option flags: Control
// and Alt here.
constexpr int kMacOne = 0x12, kMacTwo = 0x13;
constexpr unsigned long kCommandOption = (1ul << 20) | (1ul << 19);

// A key going down or up with XTest.
void Key(const std::string &display, uint8_t type, uint8_t code) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// What is drawn over the empty screen in the rows above a dock (a tag, a
// notice): the box of the pixels unlike the screen's background there, the
// dock's own top edge and shadow left out; empty when nothing is.
QRect DrawnAbove(const QImage &screen, const QRect &dock) {
  if (screen.isNull()) return QRect();
  const QRgb background = screen.pixel(kWidth / 2, kHeight / 3);
  const int bottom = dock.top() - 6, top = std::max(0, dock.top() - 120);
  QRect box;
  for (int y = top; y <= bottom; ++y)
    for (int x = 0; x < screen.width(); ++x)
      if (std::abs(qGray(screen.pixel(x, y)) - qGray(background)) > 24) box = box.united(QRect(x, y, 1, 1));
  return box;
}

std::string Describe(const QRect &r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

class DockTagsEndToEnd : public ::testing::Test {
 protected:
  // Starts the dock on the workspaces, once their first one shows a dock at
  // the bottom edge: its rectangle.
  void Start(const char *name, const std::vector<dockfixture::Workspace> &workspaces) {
    if (const char *missing = DockEndToEndMissing()) GTEST_SKIP() << missing;
    if (!desktop_.Missing().empty()) GTEST_SKIP() << "no " << desktop_.Missing();
    ASSERT_TRUE(desktop_.Ready());
    ASSERT_FALSE(bus_.Address().empty());
    ASSERT_TRUE(dockfixture::WritePreferences(home_ + "/.config", workspaces.front().docks.front()));
    ASSERT_TRUE(dockfixture::WriteDataFolder(home_ + "/.local/share/Varnel", workspaces));
    program_ = std::make_unique<RunningDock>(home_, Display(), bus_.Address());
    ASSERT_TRUE(program_->Loaded());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !(dock_ = BottomDock()).isNull(); }, 20000))
        << "no dock at the bottom; " << Keep(std::string(name) + "-no-dock.png") << "\n" << program_->Output();
    ASSERT_TRUE(WaitUntilStill(Display()));
  }

  void TearDown() override {
    if (!program_) return;
    kill(program_->Pid(), SIGTERM);
    program_->Wait();
  }

  const std::string &Display() const { return desktop_.Display(); }
  std::string Keep(const std::string &name) {
    return testsupport::SaveShot(xscreenshot::Capture(Display()), home_, name);
  }

  // The dock taking input along the bottom edge, or an empty rectangle.
  QRect BottomDock() {
    for (const QRect &r : DockInputRects(Display()))
      if (r.bottom() >= kHeight - 1 && r.width() > 40) return r;
    return QRect();
  }

  // A dock of the files in the home's Documents folder, not magnified; its
  // middle at `position` along its edge (-1: where it lands).
  dockfixture::Dock FileDock(const std::vector<std::string> &names, int orientation, int position = -1) {
    dockfixture::Dock dock;
    fs::create_directories(home_ + "/Documents");
    for (const std::string &file : names) {
      dock.files.push_back(home_ + "/Documents/" + file);
      testsupport::WriteFile(dock.files.back(), "A note.\n");
    }
    dock.orientation = orientation;
    dock.magnification = 0;
    if (position >= 0) dock.moreDockKeys = dockfixture::Placed(position, kWidth, kHeight);
    return dock;
  }

  // Rests the pointer on the dock's first item, as a hand does, and waits
  // until what it shows above the dock stands still.
  QRect HoverFirstItem() {
    const QPoint item(dock_.left() + 32, dock_.center().y());
    EXPECT_TRUE(PointerOntoDock(Display(), item.x(), item.y()));
    QRect shown;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      return WaitUntilStill(Display(), 3000) && !(shown = DrawnAbove(xscreenshot::Capture(Display()), dock_)).isEmpty();
    }, 15000)) << "no name tag; " << Keep("tags-no-name.png");
    return shown;
  }

  XDesktop desktop_{false, "1024x768x24"};
  testsupport::SessionBus bus_;
  std::string home_ = testsupport::MakeScratchFolder("dock tags");
  std::unique_ptr<RunningDock> program_;
  QRect dock_;
};

TEST_F(DockTagsEndToEnd, TheNameTagGoesWithItsDockWhenTheWorkspaceKeyComesWithTheItemsMenuOpen) {
  dockfixture::Dock home = FileDock({"ten01.txt", "ten02.txt", "ten03.txt"}, 3);
  dockfixture::Dock work = FileDock({"ten01.txt"}, 0);
  Start("tag-with-its-dock", {{"Home", {home}, kMacOne, kCommandOption}, {"Work", {work}, kMacTwo, kCommandOption}});
  if (IsSkipped() || HasFatalFailure()) return;
  const QRect name = HoverFirstItem();
  ASSERT_FALSE(name.isEmpty());

  // The item's menu, by a right click where the pointer rests.
  const std::vector<MappedWindow> before = MappedWindows(Display(), 20);
  testsupport::KeyboardGrabWatch grab(Display());
  Press(Display(), XCB_BUTTON_PRESS, 3);
  ASSERT_TRUE(grab.Wait()) << "no menu took the keyboard\n" << program_->Output();
  xcb_window_t menu = XCB_NONE;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    for (const MappedWindow &w : MappedWindows(Display(), 20))
      if (std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; })) menu = w.id;
    return menu != XCB_NONE;
  })) << "no menu shows";
  Keep("tag-with-its-dock-menu.png");
  // Meanwhile the hand goes on to the next item, below the menu.
  Pointer(Display(), dock_.left() + 32 + 54, dock_.center().y(), 0);

  // Control-Alt-2 as a hand presses it: the modifiers first, which close
  // the menu, then the key, which shows the other workspace.
  Key(Display(), XCB_KEY_PRESS, kControl);
  Key(Display(), XCB_KEY_PRESS, kAlt);
  auto mapped = [&](xcb_window_t window) {
    const std::vector<MappedWindow> all = MappedWindows(Display(), 20);
    return std::any_of(all.begin(), all.end(), [&](const MappedWindow &w) { return w.id == window; });
  };
  const bool menuClosed = testsupport::WaitUntil([&] { return !mapped(menu); }, 10000);
  // Once the dock has taken the menu's end, the name of the item now under
  // the pointer shows.
  QRect next;
  const bool moved = testsupport::WaitUntil([&] {
    next = DrawnAbove(xscreenshot::Capture(Display()), dock_);
    return next.center().x() > name.center().x() + 30 && WaitUntilStill(Display(), 3000);
  }, 10000);
  Keep("tag-with-its-dock-menu-closed.png");
  Key(Display(), XCB_KEY_PRESS, kTwo);
  Key(Display(), XCB_KEY_RELEASE, kTwo);
  Key(Display(), XCB_KEY_RELEASE, kAlt);
  Key(Display(), XCB_KEY_RELEASE, kControl);
  ASSERT_TRUE(menuClosed) << "the menu stays as Alt goes down";
  ASSERT_TRUE(moved) << "no name of the next item once the menu closed, " << Describe(next);
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    for (const QRect &r : DockInputRects(Display()))
      if (r.left() <= 0 && r.height() > 40) return BottomDock().isNull();
    return false;
  }, 15000)) << "the other workspace does not show; " << Keep("tag-with-its-dock-no-switch.png");

  // Nothing stays above where the dock stood, the pointer resting there.
  QRect left;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    return (left = DrawnAbove(xscreenshot::Capture(Display()), dock_)).isEmpty() && WaitUntilStill(Display(), 3000) &&
           DrawnAbove(xscreenshot::Capture(Display()), dock_).isEmpty();
  }, 10000)) << "a tag stays at " << Describe(left) << " where no dock is; " << Keep("tag-with-its-dock-left.png");
  Keep("tag-with-its-dock-switched.png");
}

// Where an item stands in a corner, its tags stay whole on the screen: the
// name tag of a long name, and the notice that the item's file is gone
// (clicked after the file was deleted), which wraps.
struct Corner {
  const char *name;
  int position;  // the dock's middle along the bottom edge, taken to the corner
};

class CornerTags : public DockTagsEndToEnd, public ::testing::WithParamInterface<Corner> {};

TEST_P(CornerTags, TagsAtAnItemInTheCornerStayWholeOnTheScreen) {
  const Corner &corner = GetParam();
  const std::string file = "Harbour Lights Bakery and Tea Room 1.txt";
  dockfixture::Dock dock = FileDock({file}, 3, corner.position);
  Start(corner.name, {{"Home", {dock}}});
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(corner.position == 0 ? dock_.left() <= 0 : dock_.right() >= kWidth - 1)
      << "the dock is not in the corner: " << Describe(dock_);

  const QRect name = HoverFirstItem();
  const std::string nameShot = Keep(std::string("corner-") + corner.name + "-name.png");
  EXPECT_GT(name.left(), 0) << Describe(name) << "; screenshot " << nameShot;
  EXPECT_LT(name.right(), kWidth - 1) << Describe(name) << "; screenshot " << nameShot;
  EXPECT_GT(name.width(), 200) << "a long name; screenshot " << nameShot;

  // The file goes; a click on its item tells so, beside the item.
  fs::remove(home_ + "/Documents/" + file);
  Pointer(Display(), dock_.left() + 32, dock_.center().y(), 1);
  // The notice is longer than the name: wider, wrapped or not.
  QRect notice;
  const bool told = testsupport::WaitUntil([&] {
    notice = DrawnAbove(xscreenshot::Capture(Display()), dock_);
    return notice.width() > name.width() + 40 && WaitUntilStill(Display(), 3000);
  }, 10000);
  notice = DrawnAbove(xscreenshot::Capture(Display()), dock_);
  const std::string noticeShot = Keep(std::string("corner-") + corner.name + "-notice.png");
  ASSERT_TRUE(told) << "no notice, " << Describe(notice) << "; screenshot " << noticeShot << "\n"
                    << program_->Output();
  EXPECT_GT(notice.left(), 0) << Describe(notice) << "; screenshot " << noticeShot;
  EXPECT_LT(notice.right(), kWidth - 1) << Describe(notice) << "; screenshot " << noticeShot;
  EXPECT_LE(notice.width(), 440) << "wrapped at its width; screenshot " << noticeShot;
}

INSTANTIATE_TEST_SUITE_P(Corners, CornerTags,
                         ::testing::Values(Corner{"left", 0}, Corner{"right", kWidth}),
                         [](const ::testing::TestParamInfo<Corner> &info) { return std::string(info.param.name); });

}  // namespace docktagsendtoend
