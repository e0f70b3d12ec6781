// A popover of the dock goes when the user leaves it, for real: the dock
// program from the built bundle on a private X server with a window manager,
// another program's window filling the screen behind the dock and holding the
// keyboard before. A folder's popover, a stack's viewer or the dock's
// settings is opened with a click, then left: with the workspace's hot key
// (Control-Alt-2 shows another workspace, whose dock stands at the left
// edge), with a press on the other program's window, or with Alt+Tab. The
// popover goes, the other program has the keyboard, and Down and Return
// reach that program rather than open a file from, or change, a dock that is
// not on the screen. The screenshots are kept beside the run's temporary
// folder.

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XDesktop.h"
#include "XKeyboardGrab.h"
#include "XOtherProgram.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace popoverleavingendtoend {

namespace fs = std::filesystem;

// X key codes of the server's default map.
constexpr uint8_t kControl = 37, kAlt = 64, kTwo = 11, kDown = 116, kReturn = 36, kEscape = 9;
constexpr int kWidth = 1024, kHeight = 768;
// Mac key codes of "1" and "2", and the Command and Option flags: Control
// and Alt here.
constexpr int kMacOne = 0x12, kMacTwo = 0x13;
constexpr unsigned long kCommandOption = (1ul << 20) | (1ul << 19);

enum class Kind { kFolder, kStack, kSettings };
enum class Leaving { kWorkspaceKey, kPress, kAltTab };

// The keys pressed in order, with the modifiers held.
void KeyWith(const std::string &display, std::vector<uint8_t> modifiers, uint8_t code) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  for (uint8_t m : modifiers) xcb_test_fake_input(c, XCB_KEY_PRESS, m, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_PRESS, code, 2, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
    xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

class PopoverLeavingEndToEnd : public ::testing::Test {
 protected:
  // Starts the dock with one item of the kind at the bottom of the first
  // workspace, behind it the other program's window with the keyboard.
  void Start(const char *name, Kind kind, const std::string &morePreferences = "") {
    if (const char *missing = DockEndToEndMissing()) GTEST_SKIP() << missing;
    if (!desktop_.Missing().empty()) GTEST_SKIP() << "no " << desktop_.Missing();
    ASSERT_TRUE(desktop_.Ready());
    ASSERT_FALSE(bus_.Address().empty());
    kind_ = kind;
    other_ = std::make_unique<testsupport::XOtherProgram>(Display());
    scratch_ = other_->Open("Scratch", QRect(0, 0, kWidth, kHeight));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return other_->HasKeyboard(scratch_); })) << "the other program";

    home_ = testsupport::MakeScratchFolder(name);
    const std::string papers = home_ + "/Papers";
    fs::create_directories(papers);
    testsupport::WriteFile(papers + "/letter.txt", "Dear reader\n");
    dockfixture::Dock home;
    home.magnification = 0;  // an item stays where it rests under the pointer
    home.morePreferences = "<key>openingFilesAction</key><integer>1</integer>" + morePreferences;
    if (kind == Kind::kStack)
      home.items.emplace_back("TStackItem", "",
                              "<key>version</key><integer>0</integer><key>items</key><array><string>" + papers +
                                  "</string></array><key>name</key><string>Stack</string><key>style</key>"
                                  "<integer>2</integer>");
    else
      home.items.emplace_back("TFolderItem", papers);
    dockfixture::Dock work = home;
    work.orientation = 0;
    work.items = {dockfixture::Item("TFolderItem", papers)};
    ASSERT_TRUE(dockfixture::WritePreferences(home_ + "/.config", home));
    ASSERT_TRUE(dockfixture::WriteDataFolder(home_ + "/.local/share/Varnel",
                                             std::vector<dockfixture::Workspace>{
                                                 {"Home", {home}, kMacOne, kCommandOption},
                                                 {"Work", {work}, kMacTwo, kCommandOption}}));
    program_ = std::make_unique<RunningDock>(home_, Display(), bus_.Address());
    ASSERT_TRUE(program_->Loaded());
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      if (!WaitUntilStill(Display(), 3000)) return false;
      return FindItem(xscreenshot::Capture(Display()));
    }, 20000)) << "no item on the dock; " << Keep("leaving-no-item.png") << "\n" << program_->Output();
  }

  void TearDown() override {
    if (!program_) return;
    kill(program_->Pid(), SIGTERM);
    program_->Wait();
  }

  const std::string &Display() const { return desktop_.Display(); }

  std::string Keep(const std::string &name) {
    return testsupport::SaveShot(xscreenshot::Capture(Display()), testsupport::TemporaryRoot(), name);
  }

  // The item's icon at the bottom of the screen (a blue folder, or the dark
  // grey square of a stack): the largest shape of its colour there; and the
  // dock's right end on its middle row.
  bool FindItem(const QImage &screen) {
    auto ofItem = [&](QPoint p) {
      if (!screen.valid(p) || p.y() < kHeight - 120) return false;
      const QRgb c = screen.pixel(p);
      if (kind_ == Kind::kStack)
        return std::abs(qRed(c) - qBlue(c)) < 16 && std::abs(qGreen(c) - qBlue(c)) < 16 && qGray(c) > 60 &&
               qGray(c) < 140;
      return qBlue(c) > 150 && qBlue(c) > qRed(c) + 40;
    };
    std::vector<char> seen(size_t(kWidth) * kHeight, 0);
    QRect largest;
    for (int y = kHeight - 120; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        if (seen[size_t(y) * kWidth + x] || !ofItem(QPoint(x, y))) continue;
        QRect box(x, y, 1, 1);
        std::vector<QPoint> stack{{x, y}};
        seen[size_t(y) * kWidth + x] = 1;
        while (!stack.empty()) {
          const QPoint p = stack.back();
          stack.pop_back();
          box = box.united(QRect(p, QSize(1, 1)));
          for (const QPoint &n : {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)}) {
            if (!ofItem(n) || seen[size_t(n.y()) * kWidth + n.x()]) continue;
            seen[size_t(n.y()) * kWidth + n.x()] = 1;
            stack.push_back(n);
          }
        }
        if (box.width() * box.height() > largest.width() * largest.height()) largest = box;
      }
    if (largest.width() < 20 || largest.height() < 20) return false;
    item_ = largest;
    // The body ends where the other program's window shows again.
    const QRgb behind = screen.pixel(kWidth / 2, kHeight / 2);
    int right = item_.right();
    while (right + 1 < kWidth && screen.pixel(right + 1, item_.center().y()) != behind) ++right;
    dockRight_ = right;
    return true;
  }

  // The windows mapped now that were not before, at least the side.
  std::vector<MappedWindow> NewWindows(const std::vector<MappedWindow> &before, int side) {
    std::vector<MappedWindow> fresh;
    for (const MappedWindow &w : MappedWindows(Display(), side))
      if (std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; }))
        fresh.push_back(w);
    return fresh;
  }

  // Opens the popover of the kind with a click, and waits until it has the
  // keyboard.
  void OpenPopover() {
    const std::vector<MappedWindow> before = MappedWindows(Display(), 1);
    // The edit button stands between the item and the dock's end.
    const QPoint at = kind_ == Kind::kSettings ? QPoint((item_.right() + dockRight_) / 2, item_.center().y())
                                               : item_.center();
    // The pointer rests over it first, as a hand's does before a click.
    Pointer(Display(), at.x(), at.y(), 0);
    WaitUntilStill(Display());
    Pointer(Display(), at.x(), at.y(), 1);
    const int width = kind_ == Kind::kSettings ? 420 : 100;
    std::vector<MappedWindow> fresh;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
          fresh = NewWindows(before, 100);
          return fresh.size() == 1 && fresh.front().width >= width;
        },
        20000))
        << "no popover at " << at.x() << "," << at.y() << " (item " << item_.x() << "," << item_.y() << " "
        << item_.width() << "x" << item_.height() << ", dock's end " << dockRight_ << "); " << fresh.size()
        << " new windows; " << Keep("leaving-no-popover.png") << "\n" << program_->Output();
    popover_ = fresh.front();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return other_->HasKeyboard(scratch_) == false && Focus() == popover_.id; },
                                       10000))
        << "the popover never took the keyboard: " << Focus();
    ASSERT_TRUE(WaitUntilStill(Display()));
  }

  xcb_window_t Focus() {
    xcb_connection_t *c = xcb_connect(Display().c_str(), nullptr);
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
    free(reply);
    xcb_disconnect(c);
    return focus;
  }

  bool Mapped(xcb_window_t window) {
    const std::vector<MappedWindow> all = MappedWindows(Display(), 1);
    return std::any_of(all.begin(), all.end(), [&](const MappedWindow &w) { return w.id == window; });
  }

  XDesktop desktop_{false, "1024x768x24"};
  testsupport::SessionBus bus_;
  std::unique_ptr<testsupport::XOtherProgram> other_;
  xcb_window_t scratch_ = XCB_NONE;
  std::string home_;
  std::unique_ptr<RunningDock> program_;
  Kind kind_ = Kind::kFolder;
  QRect item_;
  int dockRight_ = 0;
  MappedWindow popover_;
};

class PopoverLeaving : public PopoverLeavingEndToEnd,
                       public ::testing::WithParamInterface<std::tuple<Kind, Leaving>> {};

TEST_P(PopoverLeaving, ThePopoverGoesAndItsKeysReachTheOtherProgram) {
  const auto [kind, way] = GetParam();
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string step = name.substr(name.find('/') + 1);
  Start("leaving", kind);
  if (IsSkipped() || HasFatalFailure()) return;
  OpenPopover();
  if (HasFatalFailure()) return;
  Keep("leaving-" + step + "-open.png");

  const size_t keysBefore = other_->AllKeys().size();
  switch (way) {
    case Leaving::kWorkspaceKey:
      KeyWith(Display(), {kControl, kAlt}, kTwo);
      break;
    case Leaving::kPress:
      // The other program's window, at its top left, clear of the dock and the popover.
      Pointer(Display(), 60, 200, 1);
      break;
    case Leaving::kAltTab:
      EXPECT_TRUE(testsupport::AltTab(Display())) << "the window manager showed no windows to choose from";
      break;
  }
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !Mapped(popover_.id); }, 10000))
      << "the popover stays; " << Keep("leaving-" + step + "-stays.png");
  EXPECT_TRUE(testsupport::WaitUntil([&] { return other_->HasKeyboard(scratch_); }, 10000))
      << "the keyboard is with " << Focus();
  Keep("leaving-" + step + "-left.png");
  // Down and Return: the other program's now, never a file of the popover's.
  KeyWith(Display(), {}, kDown);
  KeyWith(Display(), {}, kReturn);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return other_->AllKeys().size() >= keysBefore + 2; }, 10000))
      << "the other program got " << other_->AllKeys().size() - keysBefore << " keys of 2";
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Kind, Leaving>> &info) {
  static const char *const kinds[] = {"folder", "stack", "settings"};
  static const char *const ways[] = {"workspace_key", "press", "alt_tab"};
  return std::string(kinds[int(std::get<0>(info.param))]) + "_" + ways[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Popovers, PopoverLeaving,
                         ::testing::Combine(::testing::Values(Kind::kFolder, Kind::kStack, Kind::kSettings),
                                            ::testing::Values(Leaving::kWorkspaceKey, Leaving::kPress,
                                                              Leaving::kAltTab)),
                         CaseName);

// Escape closes the dock's settings, and the keyboard goes back to the window
// that had it before they opened: the click on the dock's edit button gave it
// to the dock's own window, where nobody types.
TEST_F(PopoverLeavingEndToEnd, EscapeInTheSettingsGivesTheKeysBackToTheWindowThatHadThem) {
  Start("settings-escape", Kind::kSettings);
  if (IsSkipped() || HasFatalFailure()) return;
  OpenPopover();
  if (HasFatalFailure()) return;
  KeyWith(Display(), {}, kEscape);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !Mapped(popover_.id); }, 10000)) << "Escape leaves the settings";
  EXPECT_TRUE(testsupport::WaitUntil([&] { return other_->HasKeyboard(scratch_); }, 10000))
      << "the keyboard is with " << Focus() << "; " << Keep("settings-escape.png");
  const size_t keysBefore = other_->AllKeys().size();
  KeyWith(Display(), {}, kDown);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return other_->AllKeys().size() >= keysBefore + 1; }, 10000));
}

}  // namespace popoverleavingendtoend
