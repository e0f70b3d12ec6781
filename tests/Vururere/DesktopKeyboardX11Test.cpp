// Where the keyboard goes while the desktop's popover shows, end to end on a
// private X server with a window manager, real X11 input and a file manager
// of the test's own behind the popover (a window that notes the keys it
// gets, answering org.freedesktop.FileManager1 on the private bus). After
// each path the popover is either gone or has the keyboard: it never stands
// above a window that takes the keys, where Delete would trash files the
// user cannot see.

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DesktopProgramX11.h"
#include "GDBusStandIn.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "XClients.h"
#include "XKeyboardGrab.h"
#include "XOtherProgram.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace desktopkeyboardx11test {

using namespace desktopprogram;

constexpr uint8_t kRight = 114, kDelete = 119, kSuper = 133, kTab = 23, kSpace = 65;

constexpr const char *kFileManagerInterface =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

// The top-level window (a frame, for a managed one) that holds the window;
// none for the root or no window.
xcb_window_t TopLevelOf(xcb_connection_t *c, xcb_window_t root, xcb_window_t w) {
  for (;;) {
    if (w == XCB_NONE || w == root || w == XCB_INPUT_FOCUS_POINTER_ROOT) return XCB_NONE;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    const xcb_window_t parent = tree ? tree->parent : XCB_NONE;
    free(tree);
    if (parent == root || parent == XCB_NONE) return w;
    w = parent;
  }
}

// A file manager behind the popover: its folder window has the keyboard
// when the popover opens; asked over the bus, it opens a properties window
// (which Escape closes) or a folder window, each taking the keyboard.
class StandInFileManager {
 public:
  StandInFileManager(const std::string &display, const std::string &busAddress)
      : windows(display), service_("org.freedesktop.FileManager1", busAddress) {
    service_.AddObject("/org/freedesktop/FileManager1", kFileManagerInterface,
                       [this](const std::string &, const std::string &method, GVariant *, std::string &) {
                         const bool properties = method == "ShowItemProperties";
                         const xcb_window_t opened = windows.Open(properties ? "Properties" : "Folder",
                                                                  QRect(380, 260, 320, 220), properties);
                         std::lock_guard guard(lock_);
                         calls_.push_back(method);
                         opened_.push_back(opened);
                         return g_variant_new("()");
                       });
  }
  bool Start(QRect where = QRect(20, 340, 520, 380)) {
    scratch = windows.Open("Scratch", where);
    return service_.Start();
  }
  std::vector<std::string> Calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }
  // The window opened for the last call.
  xcb_window_t LastOpened() {
    std::lock_guard guard(lock_);
    return opened_.empty() ? XCB_NONE : opened_.back();
  }

  testsupport::XOtherProgram windows;
  xcb_window_t scratch = XCB_NONE;

 private:
  testsupport::GDBusStandIn service_;
  std::mutex lock_;
  std::vector<std::string> calls_;
  std::vector<xcb_window_t> opened_;
};

class DesktopKeyboardX11 : public DesktopProgramX11 {
 protected:
  explicit DesktopKeyboardX11(const char *screen = "1280x800x24", const char *where = "{{700, 20}, {48, 48}}")
      : DesktopProgramX11("x11keyboard", screen, where) {}

  void SetUp() override {
    DesktopProgramX11::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    c_ = xcb_connect(desktop.Display().c_str(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  void TearDown() override {
    if (c_) xcb_disconnect(c_);
  }

  // The window that has the server's keyboard focus now.
  xcb_window_t Focused() {
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const xcb_window_t w = focus ? focus->focus : XCB_NONE;
    free(focus);
    return w;
  }
  // The top-level window (a frame, for a managed one) that holds it.
  xcb_window_t FocusedTop() { return TopLevelOf(c_, root_, Focused()); }
  // A window (a menu) mapped that was not among those.
  bool NewWindowShown(const std::vector<MappedWindow> &before) {
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 20))
      if (std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; })) return true;
    return false;
  }
  // The windows mapped now that were not among those.
  std::vector<MappedWindow> NewWindowsSince(const std::vector<MappedWindow> &before) {
    std::vector<MappedWindow> fresh;
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 10))
      if (std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; }))
        fresh.push_back(w);
    return fresh;
  }
  bool Mapped(xcb_window_t window) {
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 1))
      if (w.id == window) return true;
    return false;
  }
  // Whether the desktop program holds the keyboard: the focus is in the
  // popover or in a window of the program above it (its title field).
  bool ProgramHasKeyboard(const std::vector<xcb_window_t> &others) {
    // The test runs no program but these two: a window that is not the
    // file manager's is the desktop program's (the popover, its title field).
    const xcb_window_t focused = Focused();
    return FocusedTop() != XCB_NONE && std::find(others.begin(), others.end(), focused) == others.end();
  }

  // Waits until the popover is either gone or the program has the keyboard
  // (it may take a moment to settle); a popover still shown while another
  // program's window has the keyboard fails the test. Answers whether the
  // popover shows.
  bool Settled(StandInFileManager &manager, DesktopScene &scene, const char *step) {
    auto others = [&] {
      std::vector<xcb_window_t> ids = {manager.scratch};
      if (manager.LastOpened() != XCB_NONE) ids.push_back(manager.LastOpened());
      return ids;
    };
    bool shown = false;
    const bool settled = WaitUntil([&] {
      shown = Mapped(scene.popover.id);
      return !shown || ProgramHasKeyboard(others());
    }, 10000);
    if (!settled) {
      Shot(xscreenshot::Capture(desktop.Display()), std::string("keyboard-") + step + ".png");
      ADD_FAILURE() << step << ": the popover shows while another program's window (" << Focused()
                    << ") has the keyboard";
    }
    return shown;
  }
  // Presses the key once settled. Keys sent while the popover is gone are
  // noted: only those may reach the file manager. Such a key is sent once a
  // window of the file manager has the keyboard, as the user types once the
  // window shows it has (until then a key goes nowhere).
  void GuardedKey(StandInFileManager &manager, DesktopScene &scene, uint8_t code, const char *step) {
    if (!Settled(manager, scene, step)) {
      EXPECT_TRUE(WaitUntil([&] {
        const xcb_window_t focused = Focused();
        return focused != XCB_NONE && (focused == manager.scratch || focused == manager.LastOpened());
      }, 10000)) << step << ": no window of the file manager took the keyboard";
      sentWhileGone_.push_back(code);
    }
    scene.input.Key(code);
  }
  // Every key that reached the file manager was sent while the popover was gone.
  void ExpectFileManagerGotOnlyKeysSentWhileGone(StandInFileManager &manager, size_t before) {
    auto got = [&] {
      const std::vector<uint8_t> all = manager.windows.AllKeys();
      return std::vector<uint8_t>(all.begin() + long(std::min(before, all.size())), all.end());
    };
    const bool same = WaitUntil([&] { return got() == sentWhileGone_; }, 5000);
    EXPECT_TRUE(same) << "the file manager got " << ::testing::PrintToString(got()) << ", sent while the popover was gone "
                      << ::testing::PrintToString(sentWhileGone_);
  }

  // The application for text, in the test's own folders, does not start:
  // the launcher that starts applications for the program is gone. Answers
  // the command the program is started through for that.
  std::vector<std::string> InstallFailingTextEditor() {
    const std::string applications = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
    fs::create_directories(applications);
    const std::string editor = root + "/editor";
    testsupport::WriteFile(editor, "#!/bin/sh\ntouch '" + root + "/editor-started'\n");
    fs::permissions(editor, fs::perms::owner_all);
    testsupport::WriteFile(applications + "/broken-editor.desktop",
                           "[Desktop Entry]\nType=Application\nName=Broken Editor\nExec=" + editor +
                               " %f\nMimeType=text/plain;\nNoDisplay=true\n");
    testsupport::WriteFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
                           "[Default Applications]\ntext/plain=broken-editor.desktop\n"
                           "[Added Associations]\ntext/plain=broken-editor.desktop;\n");
    return {"/usr/bin/env", "GIO_LAUNCH_DESKTOP=" + root + "/no-such-launcher"};
  }
  // A point of the area near one of its corners that none of the windows covers; null for none.
  static QPoint FreePoint(const std::vector<MappedWindow> &windows, const QRect &area) {
    for (const QPoint &corner : {area.bottomLeft() + QPoint(8, -8), area.topLeft() + QPoint(8, 8),
                                 area.bottomRight() + QPoint(-8, -8), area.topRight() + QPoint(-8, 8)})
      if (std::none_of(windows.begin(), windows.end(),
                       [&](const MappedWindow &w) { return QRect(w.x, w.y, w.width, w.height).contains(corner); }))
        return corner;
    return QPoint();
  }

  xcb_connection_t *c_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  std::vector<uint8_t> sentWhileGone_;
};

// Get Info hands the file to the file manager, whose properties window
// takes the keyboard: the popover goes out of its way. Escape closes the
// properties window; Right and Delete then never act on a desktop the user
// cannot see, nor go to the file manager while the popover shows.
TEST_F(DesktopKeyboardX11, GetInfoOpensTheFileManagersWindowAboveAndThePopoverGoes) {
  testsupport::WriteFile(folder + "/victim.txt", "keep me");
  StandInFileManager manager(desktop.Display(), bus.Address());
  ASSERT_TRUE(manager.Start());
  DesktopScene scene(desktop);
  ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); })) << "the file manager behind";
  Program program = Start();
  std::vector<QRect> found;
  ASSERT_TRUE(ShowsWithKeyboard(program, scene, 1, found));
  ASSERT_TRUE(scene.input.TypeWithControl("a"));
  const size_t before = manager.windows.AllKeys().size();

  ASSERT_TRUE(scene.input.TypeWithControl("i"));
  ASSERT_TRUE(WaitUntil([&] { return manager.LastOpened() != XCB_NONE; })) << program.Child().Output();
  const xcb_window_t properties = manager.LastOpened();
  EXPECT_EQ(manager.Calls(), std::vector<std::string>{"ShowItemProperties"});
  ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(properties); })) << "the properties window";
  EXPECT_TRUE(WaitUntil([&] { return !Mapped(scene.popover.id); })) << "the popover stays over the properties window";
  Shot(scene.Still(), "keyboard-get-info.png");

  GuardedKey(manager, scene, testsupport::XOtherProgram::kEscape, "get-info-escape");
  ASSERT_TRUE(WaitUntil([&] { return !manager.windows.IsOpen(properties); })) << "Escape closes the properties window";
  for (uint8_t key : {kRight, kDelete}) GuardedKey(manager, scene, key, "after-get-info");
  ExpectFileManagerGotOnlyKeysSentWhileGone(manager, before);
  EXPECT_TRUE(fs::exists(folder + "/victim.txt"));
  Shot(scene.Still(), "keyboard-after-get-info.png");
  program.End();
}

// Reveal shows the file in a file manager window that takes the keyboard:
// the popover goes out of its way. Closing that window hands the keyboard
// to the file manager's other window, never under a popover still shown.
TEST_F(DesktopKeyboardX11, RevealOpensTheFolderWindowAboveAndThePopoverGoes) {
  testsupport::WriteFile(folder + "/victim.txt", "keep me");
  StandInFileManager manager(desktop.Display(), bus.Address());
  ASSERT_TRUE(manager.Start());
  DesktopScene scene(desktop);
  ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); })) << "the file manager behind";
  Program program = Start();
  std::vector<QRect> found;
  ASSERT_TRUE(ShowsWithKeyboard(program, scene, 1, found));
  const size_t before = manager.windows.AllKeys().size();

  // The file's menu: Open, Open With, Move to Trash, Quick Look, Reveal.
  const std::vector<MappedWindow> shownBefore = MappedWindows(desktop.Display(), 20);
  scene.input.WatchForKeyboardGrab();
  scene.input.Click(found.front().center().x(), found.front().center().y(), 3);
  ASSERT_TRUE(WaitUntil([&] { return NewWindowShown(shownBefore); })) << "no menu";
  ASSERT_TRUE(scene.input.WaitForKeyboardGrab()) << "the menu does not take the keyboard";
  for (int i = 0; i < 5; ++i) scene.input.Key(Input::kDown);
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(WaitUntil([&] { return manager.LastOpened() != XCB_NONE; })) << program.Child().Output();
  EXPECT_EQ(manager.Calls(), std::vector<std::string>{"ShowItems"});
  const xcb_window_t shown = manager.LastOpened();
  ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(shown); })) << "the folder window";
  EXPECT_TRUE(WaitUntil([&] { return !Mapped(scene.popover.id); })) << "the popover stays over the folder window";
  Shot(scene.Still(), "keyboard-reveal.png");
  for (uint8_t key : {kRight, kDelete}) GuardedKey(manager, scene, key, "after-reveal");

  // The folder window closed: the keyboard goes to the file manager's other window.
  manager.windows.Close(shown);
  ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); }));
  for (uint8_t key : {kRight, kDelete}) GuardedKey(manager, scene, key, "after-reveal-closed");
  ExpectFileManagerGotOnlyKeysSentWhileGone(manager, before);
  EXPECT_TRUE(fs::exists(folder + "/victim.txt"));
  program.End();
}

// The program's own window closed (Escape closes "Find in ..."): the
// keyboard comes back to the popover, not to the file manager behind it.
TEST_F(DesktopKeyboardX11, EscapeClosesQuickFindAndTheKeyboardComesBackToThePopover) {
  testsupport::WriteFile(folder + "/victim.txt", "trash me");
  testsupport::WriteFile(folder + "/other.txt", "keep me");
  StandInFileManager manager(desktop.Display(), bus.Address());
  ASSERT_TRUE(manager.Start());
  DesktopScene scene(desktop);
  ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); })) << "the file manager behind";
  Program program = Start();
  std::vector<QRect> found;
  ASSERT_TRUE(ShowsWithKeyboard(program, scene, 2, found));
  const size_t before = manager.windows.AllKeys().size();

  ASSERT_TRUE(scene.input.TypeWithControl("f"));
  testsupport::XClients clients(desktop.Display());
  xcb_window_t find = XCB_NONE;
  ASSERT_TRUE(WaitUntil([&] { return (find = clients.Titled("Find in")) != XCB_NONE; })) << program.Child().Output();
  ASSERT_TRUE(scene.input.WaitForFocusIn(find)) << "the search field takes the typing";
  ASSERT_TRUE(scene.input.Type("vic"));
  Shot(scene.Still(), "keyboard-find.png");
  scene.input.Key(Input::kEscape);
  EXPECT_TRUE(WaitUntil([&] { return clients.Titled("Find in") == XCB_NONE; })) << "Escape leaves the find window open";
  // Down selects a file in the popover; Delete trashes it there.
  EXPECT_TRUE(scene.input.WaitForFocusIn(scene.popover.id)) << "the keyboard did not come back to the popover";
  for (uint8_t key : {Input::kDown, kDelete}) GuardedKey(manager, scene, key, "after-find");
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(folder + "/victim.txt") != fs::exists(folder + "/other.txt"); }))
      << "Delete trashed nothing in the popover";
  ExpectFileManagerGotOnlyKeysSentWhileGone(manager, before);
  Shot(scene.Still(), "keyboard-after-find.png");
  program.End();
}

// The user leaves the desktop for the file manager behind it while a window
// of the desktop's stands (the find window, a title being edited, an alert,
// a file chooser, the Edit panel, a menu, or the popover alone): with a
// press on the file manager's window, or with Alt+Tab. The popover goes, or
// goes out of sight while a modal window waits; the file manager has the
// keyboard and no window of the desktop's stands above it, so what the user
// types there (Select All, Delete) acts on what the screen shows, never on
// the desktop, whose files stay as they were (an edited title is kept).
struct LeavingKind {
  const char *name;
  // Opens the desktop's window from the popover holding the keyboard.
  std::function<void(DesktopScene &, testsupport::XClients &, const QRect &file)> open;
  bool renames = false;        // the file's title is edited to "memo"
  bool failingEditor = false;  // text files open in an editor that does not start
};

enum class Leaving { kPress, kAltTab };

class DesktopLeavingX11 : public DesktopKeyboardX11,
                          public ::testing::WithParamInterface<std::tuple<LeavingKind, Leaving>> {
 protected:
  // The windows of the program mapped now that stand above the file
  // manager's window and meet it.
  std::vector<MappedWindow> OursAbove(xcb_window_t client) {
    const std::vector<MappedWindow> all = MappedWindows(desktop.Display(), 1);
    const xcb_window_t frame = TopLevelOf(c_, root_, client);
    const auto at = std::find_if(all.begin(), all.end(), [&](const MappedWindow &w) { return w.id == frame; });
    std::vector<MappedWindow> above;
    if (at == all.end()) return above;
    const QRect covered(at->x, at->y, at->width, at->height);
    for (auto it = at + 1; it != all.end(); ++it)
      if (covered.intersects(QRect(it->x, it->y, it->width, it->height)) && !others_.count(it->id) && !Unseen(it->id))
        above.push_back(*it);
    return above;
  }
  // A window that shows nothing and takes no input (the frame over the dock
  // item that the popover points at), itself or in the window manager's frame.
  bool Unseen(xcb_window_t top) {
    if (IsInputlessDockWindow(c_, top)) return true;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, top), nullptr);
    bool unseen = false;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i)
      unseen = unseen || IsInputlessDockWindow(c_, xcb_query_tree_children(tree)[i]);
    free(tree);
    return unseen;
  }
  // Windows mapped before the program started (the window manager's, the
  // file manager's): none of the program's.
  std::set<xcb_window_t> others_;
};

TEST_P(DesktopLeavingX11, TheFileManagerTakesTheKeysAndNothingOfTheDesktopStandsOverIt) {
  const LeavingKind &kind = std::get<0>(GetParam());
  const Leaving way = std::get<1>(GetParam());
  const std::string step = std::string(kind.name) + (way == Leaving::kPress ? "-press" : "-alt-tab");
  testsupport::WriteFile(folder + "/victim.txt", "keep me");
  testsupport::WriteFile(folder + "/other.txt", "keep me too");
  std::vector<std::string> wrapper;
  if (kind.failingEditor) wrapper = InstallFailingTextEditor();
  // The file manager's window fills the screen: anything of the desktop's
  // left above it would cover what the user works on there.
  StandInFileManager manager(desktop.Display(), bus.Address());
  ASSERT_TRUE(manager.Start(QRect(0, 0, 1280, 800)));
  DesktopScene scene(desktop);
  ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); })) << "the file manager behind";
  for (const MappedWindow &w : MappedWindows(desktop.Display(), 1)) others_.insert(w.id);
  Program program = Start(wrapper);
  std::vector<QRect> found;
  ASSERT_TRUE(ShowsWithKeyboard(program, scene, 2, found));
  testsupport::XClients clients(desktop.Display());
  kind.open(scene, clients, found.front());
  if (HasFatalFailure()) return;
  Shot(scene.Still(), "leaving-" + step + "-open.png");

  const size_t keysBefore = manager.windows.AllKeys().size();
  if (way == Leaving::kPress) {
    // A press on the file manager's window, clear of every window of the desktop's.
    std::vector<MappedWindow> ours;
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 1))
      if (!others_.count(w.id)) ours.push_back(w);
    const QPoint press = FreePoint(ours, QRect(0, 0, 1280, 800));
    ASSERT_FALSE(press.isNull()) << "the desktop's windows cover every corner";
    scene.input.Click(press.x(), press.y());
  } else {
    EXPECT_TRUE(testsupport::AltTab(desktop.Display())) << "the window manager showed no windows to choose from";
  }
  EXPECT_TRUE(WaitUntil([&] { return !Mapped(scene.popover.id); })) << "the popover stays in sight";
  EXPECT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); }))
      << "the keyboard is with " << Focused();
  std::vector<MappedWindow> above;
  const bool clear = WaitUntil([&] { return (above = OursAbove(manager.scratch)).empty(); });
  const std::string left = Shot(xscreenshot::Capture(desktop.Display()), "leaving-" + step + "-left.png");
  EXPECT_TRUE(clear) << above.size() << " window(s) of the desktop stand over the file manager, the first at "
                     << above.front().x << "," << above.front().y << " " << above.front().width << "x"
                     << above.front().height << "; " << left;
  // Select all, Delete: the file manager's keys now.
  for (uint8_t key : {kDelete, kRight}) scene.input.Key(key);
  ASSERT_TRUE(scene.input.TypeWithControl("a"));
  scene.input.Key(kDelete);
  EXPECT_TRUE(WaitUntil([&] { return manager.windows.AllKeys().size() >= keysBefore + 5; }))
      << "the file manager got " << manager.windows.AllKeys().size() - keysBefore << " keys of 5";
  // Nothing trashed; an edited title was kept.
  const std::set<std::string> names = Names();
  if (kind.renames) {
    EXPECT_TRUE(names == std::set<std::string>({"memo.txt", "other.txt"}) ||
                names == std::set<std::string>({"memo.txt", "victim.txt"}))
        << ::testing::PrintToString(names);
  } else {
    EXPECT_EQ(names, std::set<std::string>({"other.txt", "victim.txt"}));
  }
  program.End();
}

namespace {

// The file's menu opened with a right click, holding the keyboard.
void OpenFileMenu(DesktopScene &scene, const QRect &file) {
  EXPECT_TRUE(scene.input.OpenMenu(file.center().x(), file.center().y())) << "no menu took the keyboard";
}

// The background's menu at an empty place of the canvas, its bottom left
// (objects are laid out from the top right).
void OpenBackgroundMenu(DesktopScene &scene) {
  EXPECT_TRUE(scene.input.OpenMenu(scene.popover.x + 60, scene.popover.y + scene.popover.height - 60))
      << "no menu took the keyboard";
}

// The top-level window (a frame, for a managed one) that holds the keyboard.
xcb_window_t FocusedTopOf(const std::string &display) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const xcb_window_t top =
      TopLevelOf(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, focus ? focus->focus : XCB_NONE);
  free(focus);
  xcb_disconnect(c);
  return top;
}

// A window that was not mapped before (an alert, a chooser, a panel) came
// up and holds the keyboard.
void NewWindowTookTheKeyboard(DesktopScene &scene, const std::vector<MappedWindow> &before) {
  // A menu on the way there (a popup) is no such window: it is smaller, or gone by then.
  EXPECT_TRUE(WaitUntil([&] {
    const xcb_window_t top = FocusedTopOf(scene.desktop.Display());
    const std::vector<MappedWindow> now = MappedWindows(scene.desktop.Display(), 60);
    return top != scene.popover.id &&
           std::none_of(before.begin(), before.end(), [&](const MappedWindow &w) { return w.id == top; }) &&
           std::any_of(now.begin(), now.end(), [&](const MappedWindow &w) { return w.id == top; });
  }, 20000)) << "no new window took the keyboard";
}

std::vector<LeavingKind> KindsLeftEitherWay() {
  return {
      // The popover alone.
      LeavingKind{"popover", [](DesktopScene &, testsupport::XClients &, const QRect &) {}},
      // Find open, a letter typed into it.
      LeavingKind{"find",
                  [](DesktopScene &scene, testsupport::XClients &clients, const QRect &) {
                    EXPECT_TRUE(scene.input.TypeWithControl("f"));
                    xcb_window_t find = XCB_NONE;
                    EXPECT_TRUE(WaitUntil([&] { return (find = clients.Titled("Find in")) != XCB_NONE; }));
                    EXPECT_TRUE(scene.input.WaitForFocusIn(find)) << "the search field takes the typing";
                    EXPECT_TRUE(scene.input.Type("v"));
                  }},
      // A title edited in place: a file selected, Return, a new name typed.
      LeavingKind{"title",
                  [](DesktopScene &scene, testsupport::XClients &, const QRect &file) {
                    // Return once the file shows selected.
                    const QImage unselected = scene.Still();
                    scene.input.Click(file.center().x(), file.center().y());
                    EXPECT_TRUE(WaitUntil([&] {
                      const QImage now = xscreenshot::Capture(scene.desktop.Display());
                      int changed = 0;
                      for (int y = file.top(); y <= file.bottom(); ++y)
                        for (int x = file.left(); x <= file.right(); ++x)
                          changed += now.pixel(x, y) != unselected.pixel(x, y);
                      return changed >= 20;
                    })) << "the file never showed selected";
                    scene.input.Key(Input::kReturn);
                    xcb_window_t field = XCB_NONE;
                    EXPECT_TRUE(WaitUntil([&] {
                      for (const MappedWindow &w : MappedWindows(scene.desktop.Display(), 10))
                        if (w.id != scene.popover.id && w.width < 300 && w.height < 80 && w.y > scene.popover.y &&
                            w.y < scene.popover.y + scene.popover.height)
                          field = w.id;
                      return field != XCB_NONE;
                    })) << "no title field";
                    // Typed once the field has the keyboard, which it asks
                    // for once mapped: a key typed before it had it was lost.
                    EXPECT_TRUE(scene.input.WaitForFocusIn(field)) << "the title field never took the keyboard";
                    EXPECT_TRUE(scene.input.Type("memo"));
                  },
                  true},
      // The "could not be opened" alert of a double-clicked file.
      LeavingKind{"alert",
                  [](DesktopScene &scene, testsupport::XClients &, const QRect &file) {
                    const std::vector<MappedWindow> before = MappedWindows(scene.desktop.Display(), 1);
                    scene.input.Click(file.center().x(), file.center().y());
                    scene.input.Click(file.center().x(), file.center().y());
                    NewWindowTookTheKeyboard(scene, before);
                  },
                  false, true},
      // Open With, Other...: a file chooser, modal.
      LeavingKind{"chooser",
                  [](DesktopScene &scene, testsupport::XClients &, const QRect &file) {
                    const std::vector<MappedWindow> before = MappedWindows(scene.desktop.Display(), 1);
                    OpenFileMenu(scene, file);
                    // Open, Open With: its submenu ends with "Other...".
                    for (uint8_t key : {Input::kDown, Input::kDown, kRight, Input::kUp, Input::kReturn})
                      scene.input.Key(key);
                    NewWindowTookTheKeyboard(scene, before);
                  }},
      // The Edit panel, from the background's menu: "Edit..." is its second
      // row from the end.
      LeavingKind{"panel",
                  [](DesktopScene &scene, testsupport::XClients &, const QRect &) {
                    const std::vector<MappedWindow> before = MappedWindows(scene.desktop.Display(), 1);
                    OpenBackgroundMenu(scene);
                    for (uint8_t key : {Input::kUp, Input::kUp, Input::kReturn}) scene.input.Key(key);
                    NewWindowTookTheKeyboard(scene, before);
                  }},
  };
}

std::string LeavingName(const ::testing::TestParamInfo<std::tuple<LeavingKind, Leaving>> &info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == Leaving::kPress ? "_press" : "_alt_tab");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Windows, DesktopLeavingX11,
                         ::testing::Combine(::testing::ValuesIn(KindsLeftEitherWay()),
                                            ::testing::Values(Leaving::kPress, Leaving::kAltTab)),
                         LeavingName);

// An open menu holds the keyboard itself (Alt+Tab goes to it): a press is
// the way out of it.
INSTANTIATE_TEST_SUITE_P(Menus, DesktopLeavingX11,
                         ::testing::Combine(::testing::Values(LeavingKind{
                                                "menu", [](DesktopScene &scene, testsupport::XClients &,
                                                           const QRect &) { OpenBackgroundMenu(scene); }}),
                                            ::testing::Values(Leaving::kPress)),
                         LeavingName);

// A dock's item clicked to close the popover takes the keyboard with the
// click (a dock is a window too): once the popover has gone, the keyboard is
// back with the window that had it before it opened, not left on the dock
// where nobody types.
TEST_F(DesktopKeyboardX11, ClosedFromADockTheKeyboardGoesBackToTheWindowThatHadIt) {
  testsupport::WriteFile(folder + "/victim.txt", "keep me");
  StandInFileManager manager(desktop.Display(), bus.Address());
  ASSERT_TRUE(manager.Start());
  const xcb_window_t dock =
      manager.windows.Open("Dock", QRect(1180, 100, 60, 400), false, "_NET_WM_WINDOW_TYPE_DOCK");
  manager.windows.Activate(manager.scratch);
  DesktopScene scene(desktop);
  ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); })) << "the file manager behind";
  Program program = Start();
  std::vector<QRect> found;
  ASSERT_TRUE(ShowsWithKeyboard(program, scene, 1, found));

  // The dock's item pressed: the dock takes the keyboard; the popover goes.
  scene.input.Click(1200, 300);
  manager.windows.Activate(dock);
  EXPECT_TRUE(WaitUntil([&] { return !Mapped(scene.popover.id); })) << "the popover stays";
  EXPECT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); }))
      << "the keyboard stays with " << Focused() << " (the dock is " << dock << ")";
  Shot(scene.Still(), "keyboard-back-from-the-dock.png");
  const size_t before = manager.windows.AllKeys().size();
  scene.input.Key(kDelete);
  EXPECT_TRUE(WaitUntil([&] { return manager.windows.AllKeys().size() == before + 1; }))
      << "Delete went elsewhere than the file manager";
  EXPECT_TRUE(fs::exists(folder + "/victim.txt"));
  program.End();
}

// Where the keys go once an alert over the popover is answered: a file of a
// type whose application does not start, opened from Find, by a double
// click or by its key, says it "could not be opened" with "Ok" and "Show In
// File Manager...". Answered, the popover has the keyboard again, on top, or
// is gone; Escape is its Ok, never the other button; a press in the file
// manager leaves the keys there. Then Select All and Delete act only where
// the screen shows them.
struct AlertCase {
  const char *name;
  enum Opener { kFind, kDoubleClick, kKeys } opener;
  // kShowInFileManager: the alert's other button, chosen with Tab and Space.
  enum Answer { kReturn, kEscape, kPressElsewhere, kShowInFileManager } answer;
};

class DesktopAlertX11 : public DesktopKeyboardX11, public ::testing::WithParamInterface<AlertCase> {
 protected:
  // Whether the popover stands above every window of the file manager that
  // meets it: what has the keyboard must be what the user sees.
  bool PopoverOnTop(const MappedWindow &popover, StandInFileManager &manager) {
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!tree) return false;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    auto topOf = [&](xcb_window_t w) { return TopLevelOf(c_, root_, w); };
    int popoverAt = -1;
    std::vector<int> others;
    std::vector<xcb_window_t> fileManager = {manager.scratch};
    if (manager.LastOpened() != XCB_NONE) fileManager.push_back(manager.LastOpened());
    std::vector<xcb_window_t> tops;
    for (xcb_window_t w : fileManager)
      if (manager.windows.IsOpen(w)) tops.push_back(topOf(w));
    for (int i = 0; i < count; ++i) {
      if (children[i] == popover.id) popoverAt = i;
      if (std::find(tops.begin(), tops.end(), children[i]) != tops.end()) others.push_back(i);
    }
    free(tree);
    return popoverAt >= 0 && std::all_of(others.begin(), others.end(), [&](int i) { return i < popoverAt; });
  }
};

TEST_P(DesktopAlertX11, AnsweredTheKeysAreWhereTheScreenShowsThem) {
  const AlertCase &c = GetParam();
  testsupport::WriteFile(folder + "/d8.txt", "no application starts for me");
  testsupport::WriteFile(folder + "/other.txt", "keep me");
  const std::vector<std::string> wrapper = InstallFailingTextEditor();
  StandInFileManager manager(desktop.Display(), bus.Address());
  ASSERT_TRUE(manager.Start());
  DesktopScene scene(desktop);
  ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); })) << "the file manager behind";
  Program program = Start(wrapper);
  std::vector<QRect> found;
  ASSERT_TRUE(ShowsWithKeyboard(program, scene, 2, found));
  // Laid out by name: d8.txt comes first.
  std::sort(found.begin(), found.end(), [](const QRect &a, const QRect &b) {
    return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
  });
  const QRect file = found.front();
  testsupport::XClients clients(desktop.Display());
  const std::string step = std::string("alert-") + c.name;

  switch (c.opener) {
    case AlertCase::kFind: {
      ASSERT_TRUE(scene.input.TypeWithControl("f"));
      xcb_window_t find = XCB_NONE;
      ASSERT_TRUE(WaitUntil([&] { return (find = clients.Titled("Find in")) != XCB_NONE; }))
          << program.Child().Output();
      ASSERT_TRUE(scene.input.WaitForFocusIn(find)) << "the search field takes the typing";
      ASSERT_TRUE(scene.input.Type("d8"));
      // Return once the list shows the file: the window's picture settles.
      scene.Still();
      scene.input.Key(Input::kReturn);
      break;
    }
    case AlertCase::kDoubleClick:
      scene.input.Click(file.center().x(), file.center().y());
      scene.input.Click(file.center().x(), file.center().y());
      break;
    case AlertCase::kKeys: {
      const QImage unselected = scene.Still();
      scene.input.Click(file.center().x(), file.center().y());
      ASSERT_TRUE(WaitUntil([&] {
        const QImage now = xscreenshot::Capture(desktop.Display());
        int changed = 0;
        for (int y = file.top(); y <= file.bottom(); ++y)
          for (int x = file.left(); x <= file.right(); ++x) changed += now.pixel(x, y) != unselected.pixel(x, y);
        return changed >= 20;
      })) << "the file never showed selected";
      ASSERT_TRUE(scene.input.TypeWithControl("o"));
      break;
    }
  }
  // The alert takes the keyboard.
  xcb_window_t alert = XCB_NONE;
  ASSERT_TRUE(WaitUntil([&] {
    const xcb_window_t top = FocusedTop();
    if (top == XCB_NONE || top == scene.popover.id || clients.Title(Focused()).rfind("Find in", 0) == 0) return false;
    const xcb_window_t focused = Focused();
    if (focused == manager.scratch || focused == manager.LastOpened()) return false;
    alert = focused;
    return true;
  })) << "no alert took the keyboard; " << program.Child().Output();
  Shot(scene.Still(), step + "-alert.png");
  const size_t before = manager.windows.AllKeys().size();

  switch (c.answer) {
    case AlertCase::kReturn:
      scene.input.Key(Input::kReturn);
      break;
    case AlertCase::kEscape:
      scene.input.Key(Input::kEscape);
      break;
    case AlertCase::kShowInFileManager:
      scene.input.Key(kTab);
      scene.input.Key(kSpace);
      ASSERT_TRUE(WaitUntil([&] { return manager.LastOpened() != XCB_NONE; })) << program.Child().Output();
      ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.LastOpened()); }))
          << "the file manager's window in front has no keyboard: " << Focused();
      break;
    case AlertCase::kPressElsewhere:
      // On the file manager's window, clear of the popover and the alert.
      scene.input.Click(60, 700);
      ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); }))
          << "the press left the keyboard with " << Focused();
      break;
  }
  if (c.answer != AlertCase::kPressElsewhere) {
    EXPECT_TRUE(WaitUntil([&] { return Focused() != alert; })) << "the alert stays";
  }
  // A window brought up in front for the user closes the popover.
  if (c.answer == AlertCase::kShowInFileManager) {
    EXPECT_TRUE(WaitUntil([&] { return !Mapped(scene.popover.id); })) << "the popover stays behind the new window";
  }
  // Settled: either the popover is gone, or it has the keyboard and stands
  // above the file manager's windows. After a press in the file manager the
  // alert still waits for its answer: the popover may wait with it, out of
  // the way, behind the file manager's windows.
  std::vector<xcb_window_t> fileManager = {manager.scratch};
  bool shown = false;
  const bool settled = WaitUntil([&] {
    shown = Mapped(scene.popover.id);
    if (!shown) return true;
    if (manager.LastOpened() != XCB_NONE) fileManager = {manager.scratch, manager.LastOpened()};
    const bool onTop = PopoverOnTop(scene.popover, manager);
    if (c.answer == AlertCase::kPressElsewhere) return !onTop && manager.windows.HasKeyboard(manager.scratch);
    return ProgramHasKeyboard(fileManager) && onTop;
  }, 10000);
  Shot(xscreenshot::Capture(desktop.Display()), step + "-answered.png");
  EXPECT_TRUE(settled) << "the popover shows (" << (PopoverOnTop(scene.popover, manager) ? "on top" : "covered")
                       << ") while " << Focused() << " has the keyboard";
  // Escape or Return is the alert's Ok: no window of the file manager opened.
  EXPECT_EQ(manager.Calls(), c.answer == AlertCase::kShowInFileManager ? std::vector<std::string>{"ShowItems"}
                                                                       : std::vector<std::string>{})
      << "the alert's other button acted, or did not";

  // Select All and Delete: on the desktop the user sees, or the file manager's.
  const std::set<std::string> names = Names();
  if (shown && c.answer != AlertCase::kPressElsewhere) {
    ASSERT_TRUE(scene.input.TypeWithControl("a"));
    scene.input.Key(kDelete);
    EXPECT_TRUE(WaitUntil([&] { return Names().size() < names.size(); })) << "Delete trashed nothing it showed";
    EXPECT_EQ(manager.windows.AllKeys().size(), before) << "keys reached the file manager under the popover";
  } else {
    ASSERT_TRUE(WaitUntil([&] {
      const xcb_window_t focused = Focused();
      return focused == manager.scratch || focused == manager.LastOpened();
    })) << "no window of the file manager took the keyboard: " << Focused();
    ASSERT_TRUE(scene.input.TypeWithControl("a"));
    scene.input.Key(kDelete);
    EXPECT_TRUE(WaitUntil([&] { return manager.windows.AllKeys().size() >= before + 3; }))
        << "the file manager got " << manager.windows.AllKeys().size() - before << " keys of 3";
    EXPECT_EQ(Names(), names) << "the hidden desktop took the keys";
  }
  if (c.answer == AlertCase::kPressElsewhere) {
    // The alert answered at last, from its title bar and Return: the
    // popover that waited behind goes, the user being elsewhere.
    const QRect frame = clients.Frame(alert);
    scene.input.Click(frame.center().x(), frame.top() + 6);
    ASSERT_TRUE(WaitUntil([&] { return Focused() == alert; })) << "the alert never took the keyboard back";
    scene.input.Key(Input::kReturn);
    EXPECT_TRUE(WaitUntil([&] { return !Mapped(scene.popover.id); })) << "the popover stays after the alert";
    EXPECT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); }))
        << "the keyboard is with " << Focused();
    EXPECT_EQ(Names(), names);
  }
  Shot(scene.Still(), step + "-after.png");
  program.End();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DesktopAlertX11,
    ::testing::Values(AlertCase{"find_return", AlertCase::kFind, AlertCase::kReturn},
                      AlertCase{"find_escape", AlertCase::kFind, AlertCase::kEscape},
                      AlertCase{"find_press_elsewhere", AlertCase::kFind, AlertCase::kPressElsewhere},
                      AlertCase{"double_click_return", AlertCase::kDoubleClick, AlertCase::kReturn},
                      AlertCase{"double_click_escape", AlertCase::kDoubleClick, AlertCase::kEscape},
                      AlertCase{"double_click_press_elsewhere", AlertCase::kDoubleClick, AlertCase::kPressElsewhere},
                      AlertCase{"keys_return", AlertCase::kKeys, AlertCase::kReturn},
                      AlertCase{"keys_escape", AlertCase::kKeys, AlertCase::kEscape},
                      AlertCase{"keys_press_elsewhere", AlertCase::kKeys, AlertCase::kPressElsewhere},
                      AlertCase{"find_show_in_file_manager", AlertCase::kFind, AlertCase::kShowInFileManager},
                      AlertCase{"double_click_show_in_file_manager", AlertCase::kDoubleClick,
                                AlertCase::kShowInFileManager}),
    [](const ::testing::TestParamInfo<AlertCase> &info) { return std::string(info.param.name); });

// New Folder with Selection opens the title field; a right click on the
// background ends that edit and opens the background's menu; its "New
// Folder" then makes a folder whose title field opens and takes the typing,
// not the file manager behind.
TEST_F(DesktopKeyboardX11, NewFolderAfterAnInterruptedTitleEditOpensItsTitleField) {
  testsupport::WriteFile(folder + "/a.txt", "a");
  testsupport::WriteFile(folder + "/b.txt", "b");
  StandInFileManager manager(desktop.Display(), bus.Address());
  ASSERT_TRUE(manager.Start());
  DesktopScene scene(desktop);
  ASSERT_TRUE(WaitUntil([&] { return manager.windows.HasKeyboard(manager.scratch); })) << "the file manager behind";
  Program program = Start();
  std::vector<QRect> found;
  ASSERT_TRUE(ShowsWithKeyboard(program, scene, 2, found));
  const size_t before = manager.windows.AllKeys().size();
  auto titleField = [&] {
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 10))
      if (w.id != scene.popover.id && w.width < 300 && w.height < 80 && w.y > scene.popover.y &&
          w.y < scene.popover.y + scene.popover.height)
        return w.id;
    return xcb_window_t(XCB_NONE);
  };

  // Command-Control-N (Control-Super-N here): the selection goes into a new folder.
  ASSERT_TRUE(scene.input.TypeWithControl("a"));
  scene.input.Chord({Input::kControl, kSuper}, "n");
  ASSERT_TRUE(WaitUntil([&] { return titleField() != XCB_NONE; })) << program.Child().Output();
  ASSERT_TRUE(WaitUntil([&] { return !fs::exists(folder + "/a.txt"); })) << "the selection went into the folder";
  Shot(scene.Still(), "keyboard-folder-with-selection.png");

  // A right click on the background, away from the objects at the right.
  const std::vector<MappedWindow> shownBefore = MappedWindows(desktop.Display(), 20);
  scene.input.WatchForKeyboardGrab(scene.popover.id);  // the title field closes first
  scene.input.Click(scene.popover.x + 60, scene.popover.y + scene.popover.height - 60, 3);
  ASSERT_TRUE(WaitUntil([&] { return NewWindowShown(shownBefore); })) << "no menu";
  EXPECT_TRUE(WaitUntil([&] { return titleField() == XCB_NONE; })) << "the menu leaves the title field open";
  ASSERT_TRUE(scene.input.WaitForKeyboardGrab()) << "the menu does not take the keyboard";
  Shot(scene.Still(), "keyboard-background-menu.png");
  scene.input.Key(Input::kDown);
  scene.input.Key(Input::kReturn);
  xcb_window_t field = XCB_NONE;
  EXPECT_TRUE(WaitUntil([&] { return (field = titleField()) != XCB_NONE; })) << "New Folder opens no title field";
  EXPECT_TRUE(WaitUntil([&] { return FocusedTop() == field && field != XCB_NONE; }))
      << "the title field does not have the keyboard: " << FocusedTop();
  Shot(scene.Still(), "keyboard-new-folder-title.png");
  EXPECT_TRUE(Settled(manager, scene, "new-folder-title"));
  ASSERT_TRUE(scene.input.Type("Fresh"));
  scene.input.Key(Input::kReturn);
  EXPECT_TRUE(WaitUntil([&] { return fs::is_directory(folder + "/Fresh"); })) << "the typed title names the folder";
  ExpectFileManagerGotOnlyKeysSentWhileGone(manager, before);
  Shot(scene.Still(), "keyboard-new-folder-named.png");
  program.End();
}

// A desktop stored larger than the display it opens on (made on a larger
// one, or at the Edit panel's largest width and height) shows on the
// screen, reduced, with the keyboard; never above it, out of sight.
class SmallDisplayKeyboardX11 : public DesktopKeyboardX11 {
 protected:
  SmallDisplayKeyboardX11() : DesktopKeyboardX11("800x600x24", "{{380, 576}, {48, 24}}") {}
};

class FullSizeKeyboardX11 : public DesktopKeyboardX11 {
 protected:
  FullSizeKeyboardX11() : DesktopKeyboardX11("1280x800x24", "{{600, 776}, {48, 24}}") {}
};

void ExpectPopoverOnScreen(XDesktop &desktop, Program &program, int width, int height, const char *shot) {
  DesktopScene scene(desktop);
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  const MappedWindow &p = scene.popover;
  Shot(scene.Still(), shot);
  EXPECT_GE(p.x, 0);
  EXPECT_GE(p.y, 0);
  EXPECT_LE(p.x + p.width, width);
  EXPECT_LE(p.y + p.height, height);
  EXPECT_TRUE(scene.input.WaitForFocusIn(p.id));
}

TEST_F(SmallDisplayKeyboardX11, ADesktopStoredLargerThanTheDisplayShowsOnItReduced) {
  testsupport::WriteFile(folder + "/a.txt", "a");
  MakeDocument(folder, document, [](TDesktop *d) { d->SetFrame(CGRectMake(0, 0, 893, 695)); });
  Program program = Start();
  ExpectPopoverOnScreen(desktop, program, 800, 600, "keyboard-small-display.png");
  program.End();
}

TEST_F(FullSizeKeyboardX11, ADesktopAsLargeAsTheDisplayShowsWhole) {
  testsupport::WriteFile(folder + "/a.txt", "a");
  MakeDocument(folder, document, [](TDesktop *d) { d->SetFrame(CGRectMake(0, 0, 1280, 800)); });
  Program program = Start();
  ExpectPopoverOnScreen(desktop, program, 1280, 800, "keyboard-full-size.png");
  program.End();
}

}  // namespace desktopkeyboardx11test
