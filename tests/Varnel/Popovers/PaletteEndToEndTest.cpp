// The palette of a dock's settings in the dock program built as a bundle, on
// a private X server with a window manager, driven with real X input as a
// user drives it: each kind dragged from the palette becomes an item of that
// kind, also while the name field of the item added before is still open;
// it goes where it is dropped, between items, on the middle of an item that
// takes nothing, or just inside the dock's end; the settings stay where they
// are while a drag from them makes the dock beside longer; and a new note
// takes what is typed into it, which its file keeps once Ctrl+W has closed
// it.
#include <gtest/gtest.h>

#include <QImage>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "WaitUntil.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace paletteendtoend {

// The palette's kinds, in the order the palette shows them.
enum Kind { kFileManager, kTrash, kSmartFolder, kSeparator, kStack, kNote, kFolder, kDesktop };

// The dock's items as the archive keeps them, in order: their classes, with
// a folder item shown as a desktop (mode 2) as "Desktop". An item's keys
// stand in alphabetical order, its mode before its class.
std::vector<std::string> ArchivedItems(const std::string &archive) {
  static const std::regex entry("<key>mode</key>\\s*<integer>(\\d+)</integer>|<string>(T\\w*Item)</string>");
  std::vector<std::string> items;
  std::string mode;
  for (auto it = std::sregex_iterator(archive.begin(), archive.end(), entry); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].matched) {
      mode = (*it)[1];
      continue;
    }
    const std::string itemClass = (*it)[2];
    items.push_back(itemClass == "TFolderItem" && mode == "2" ? "Desktop" : itemClass);
    mode.clear();
  }
  return items;
}

std::string Joined(const std::vector<std::string> &items) {
  std::string text;
  for (const std::string &item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

class PaletteEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *missing = DockEndToEndMissing()) GTEST_SKIP() << missing;
    desktop = std::make_unique<XDesktop>(false, screenSize);
    if (!desktop->Missing().empty()) GTEST_SKIP() << "no " << desktop->Missing();
    ASSERT_TRUE(desktop->Ready());
    ASSERT_FALSE(bus.Address().empty());
    display = desktop->Display();
    screen = xscreenshot::Capture(display);
    ASSERT_FALSE(screen.isNull());
  }
  void TearDown() override {
    if (program) {
      kill(program->Pid(), SIGTERM);
      EXPECT_EQ(program->Wait(), 0) << program->Output();
    }
  }
  // A bottom dock of a file item for each name, in a new home.
  void Start(const std::string &name, const std::vector<std::string> &files) {
    home = testsupport::MakeScratchFolder(name);
    archive = home + "/.local/share/Varnel/workspaces.vlworkspaces";
    for (const std::string &file : files) {
      dock.files.push_back(home + "/" + file);
      testsupport::WriteFile(dock.files.back(), file + "\n");
    }
    dock.magnification = 0;
    dock.morePreferences = "<key>showDockInfoButton</key><false/>";
    ASSERT_TRUE(PrepareDockHome(home, dock));
    program = std::make_unique<RunningDock>(home, display, bus.Address());
    ASSERT_TRUE(program->Loaded());
    ASSERT_TRUE(Measure()) << program->Output();
  }
  // Where the bottom dock stands: its middle row and its ends.
  bool Measure() {
    const int width = screen.width(), height = screen.height();
    if (!WaitForDockInputAt(display, width / 2, height - 10)) return false;
    int top = height - 10;
    while (top > height - 200 && DockWindowTakesInputAt(display, width / 2, top - 1)) --top;
    y = (top + height - 1) / 2;
    left = right = width / 2;
    while (left > 0 && DockWindowTakesInputAt(display, left - 1, y)) --left;
    while (right < width - 1 && DockWindowTakesInputAt(display, right + 1, y)) ++right;
    return right > left;
  }
  // The middle of item k of n: items of 48 points, 6 apart, centred.
  int ItemX(int n, int k) const { return (left + right) / 2 + int((k - (n - 1) / 2.0) * 54); }
  // The mapped windows narrower than the screen: popovers, name fields, menus.
  std::vector<MappedWindow> Popups() {
    std::vector<MappedWindow> popups;
    for (const MappedWindow &w : MappedWindows(display, 30))
      if (w.width < screen.width()) popups.push_back(w);
    return popups;
  }
  // The settings popover, the one popup at least 400 wide; opened when it is
  // not open (a right click on the dock's body beside its items), and drawn.
  MappedWindow Settings() {
    MappedWindow settings;
    auto find = [&] {
      for (const MappedWindow &w : Popups())
        if (w.width >= 400) settings = w;
      return settings.width >= 400;
    };
    if (!find()) {
      Pointer(display, left + 3, y, false);
      Press(display, XCB_BUTTON_PRESS, 3);
      EXPECT_TRUE(testsupport::WaitUntil(find, 15000)) << "the settings did not open\n" << program->Output();
    }
    WaitUntilDrawn(display, screen, {QPoint(settings.x + settings.width / 2, settings.y + settings.height / 2)},
                   settings.height / 4, 40);
    return settings;
  }
  // Drags the kind from the palette, where it stands now, to the point.
  // The palette: views of 40 points, 44 apart, 14 from the content's left,
  // their middle 276 below its top; the content starts 6 inside the window.
  void DragKind(Kind kind, QPoint to) {
    Settings();
    const MappedWindow settings = Settings();  // as it stands once drawn
    const QPoint from(settings.x + 6 + 14 + 44 * kind + 20, settings.y + 6 + 276);
    DragWithPointer(display, from, to, nullptr);
  }
  // Waits for the archive to hold these items, in this order.
  ::testing::AssertionResult ItemsAre(const std::vector<std::string> &expected) {
    std::vector<std::string> items;
    if (testsupport::WaitUntil([&] { return (items = ArchivedItems(testsupport::ReadFile(archive))) == expected; },
                               15000))
      return ::testing::AssertionSuccess();
    const std::string shot = testsupport::SaveShot(xscreenshot::Capture(display), home, "items.png");
    return ::testing::AssertionFailure() << "the dock holds " << Joined(items) << ", not " << Joined(expected)
                                         << "; screenshot " << shot << "\n" << program->Output();
  }
  // Waits for a popup of a name field (narrower than the settings) to show.
  bool NameFieldShows() {
    return testsupport::WaitUntil([&] {
      for (const MappedWindow &w : Popups())
        if (w.width >= 200 && w.width < 400 && w.height < 100) return true;
      return false;
    }, 10000);
  }

  const char *screenSize = "640x480x24";
  std::unique_ptr<XDesktop> desktop;
  testsupport::SessionBus bus;
  std::string display, home, archive;
  QImage screen;
  dockfixture::Dock dock;
  std::unique_ptr<RunningDock> program;
  int y = 0, left = 0, right = 0;
};

// With the name field of a note just added still open, the folder and then
// the desktop dragged from the palette are a folder and a desktop.
TEST_F(PaletteEndToEnd, EachKindDraggedWhileTheLastNewItemsNameFieldIsOpenAddsThatKind) {
  Start("palette-names", {"first.txt"});
  std::vector<std::string> items = {"TFileItem"};
  const struct {
    Kind kind;
    const char *item;
  } drags[] = {{kNote, "TNoteItem"}, {kFolder, "TFolderItem"}, {kDesktop, "Desktop"}};
  for (const auto &drag : drags) {
    SCOPED_TRACE(drag.item);
    ASSERT_TRUE(Measure());
    DragKind(drag.kind, QPoint(right - 3, y));
    items.push_back(drag.item);
    ASSERT_TRUE(ItemsAre(items));
    ASSERT_TRUE(NameFieldShows()) << "no name field for the new item\n" << program->Output();
  }
  testsupport::SaveShot(xscreenshot::Capture(display), home, "names.png");
}

// Each kind goes where it is let go: on the middle of an item that takes
// nothing of it, beside that item on the pointer's side (a desktop once
// added nothing there); just inside the dock's left end, first.
TEST_F(PaletteEndToEnd, EachKindGoesWhereItIsDropped) {
  Start("palette-places", {"a.txt", "b.txt"});
  const struct {
    Kind kind;
    const char *where;
    std::function<QPoint()> at;
    std::vector<std::string> items;
  } drops[] = {
      {kDesktop, "on the first item, left of its middle", [&] { return QPoint(ItemX(2, 0) - 6, y); },
       {"Desktop", "TFileItem", "TFileItem"}},
      {kTrash, "just inside the dock's left end", [&] { return QPoint(left + 3, y); },
       {"TTrashItem", "Desktop", "TFileItem", "TFileItem"}},
      {kNote, "on the trash, right of its middle", [&] { return QPoint(ItemX(4, 0) + 6, y); },
       {"TTrashItem", "TNoteItem", "Desktop", "TFileItem", "TFileItem"}},
      // Last: a separator is narrower than the other items.
      {kSeparator, "on the last item, right of its middle", [&] { return QPoint(ItemX(5, 4) + 6, y); },
       {"TTrashItem", "TNoteItem", "Desktop", "TFileItem", "TFileItem", "TSeparatorItem"}},
  };
  for (const auto &drop : drops) {
    SCOPED_TRACE(drop.where);
    ASSERT_TRUE(Measure());
    DragKind(drop.kind, drop.at());
    ASSERT_TRUE(ItemsAre(drop.items));
  }
  testsupport::SaveShot(xscreenshot::Capture(display), home, "places.png");
}

class WidePaletteEndToEnd : public PaletteEndToEnd {
 protected:
  WidePaletteEndToEnd() { screenSize = "1280x800x24"; }
};

// The settings of "Two" are open, and "Main" stands just right of Two at
// the bottom edge. A folder dragged from Two's palette onto Main's end makes
// Main longer, towards Two: Main makes way instead, so Two and its settings
// stay where they are, and a second drag from the same point takes the
// folder again (settings pushed aside under the pointer gave the kind
// beside it, a desktop).
TEST_F(WidePaletteEndToEnd, TheSettingsStayPutWhileADragFromThemGrowsTheDockBeside) {
  home = testsupport::MakeScratchFolder("palette-still");
  archive = home + "/.local/share/Varnel/workspaces.vlworkspaces";
  auto dockOf = [&](const std::string &title, int files, int position) {
    dockfixture::Dock dock = dockfixture::NotesDock(home, title, files, position, 1280, 800);
    dock.morePreferences = "<key>showDockInfoButton</key><false/>";
    return dock;
  };
  // Two is 122 points long about the screen's middle, Main 176 long, 8
  // points right of it.
  const std::vector<dockfixture::Dock> docks = {dockOf("Two", 2, 640), dockOf("Main", 3, 640 + 61 + 8 + 88)};
  ASSERT_TRUE(dockfixture::WritePreferences(home + "/.config", docks[0]));
  ASSERT_TRUE(dockfixture::WriteDataFolder(home + "/.local/share/Varnel", docks));
  program = std::make_unique<RunningDock>(home, display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(Measure()) << program->Output();
  const int twoLeft = left, twoRight = right;
  // Main's right end, along the row of Two's middle.
  auto mainRight = [&] {
    int x = twoRight + 1;
    while (x < screen.width() - 1 && !DockWindowTakesInputAt(display, x, y)) ++x;
    while (x < screen.width() - 1 && DockWindowTakesInputAt(display, x + 1, y)) ++x;
    return x;
  };
  const MappedWindow before = Settings();
  const QPoint from(before.x + 6 + 14 + 44 * kFolder + 20, before.y + 6 + 276);
  std::vector<std::string> items(5, "TFileItem");

  for (int drag = 1; drag <= 2; ++drag) {
    SCOPED_TRACE("drag " + std::to_string(drag));
    DragWithPointer(display, from, QPoint(mainRight() - 3, y), nullptr);
    items.push_back("TFolderItem");
    ASSERT_TRUE(ItemsAre(items));
    ASSERT_TRUE(Measure());
    const std::string shot =
        testsupport::SaveShot(xscreenshot::Capture(display), home, "after-drag-" + std::to_string(drag) + ".png");
    EXPECT_EQ(left, twoLeft) << "Two moved; screenshot " << shot;
    EXPECT_EQ(right, twoRight) << "Two moved; screenshot " << shot;
    const MappedWindow after = Settings();
    EXPECT_EQ(after.x, before.x) << "the settings moved; screenshot " << shot;
    EXPECT_EQ(after.y, before.y) << "the settings moved; screenshot " << shot;
  }
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
  free(reply);
  return atom;
}

// The managed window whose title holds the text, or none.
xcb_window_t ClientTitled(const std::string &display, const std::string &title) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_window_t found = XCB_NONE;
  xcb_get_property_reply_t *list = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
  const auto *windows = list ? static_cast<const xcb_window_t *>(xcb_get_property_value(list)) : nullptr;
  for (int i = 0; windows && i < xcb_get_property_value_length(list) / 4 && found == XCB_NONE; ++i) {
    xcb_get_property_reply_t *name = xcb_get_property_reply(
        c, xcb_get_property(c, 0, windows[i], Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 0, 1024), nullptr);
    if (name && std::string(static_cast<const char *>(xcb_get_property_value(name)),
                            size_t(xcb_get_property_value_length(name)))
                        .find(title) != std::string::npos)
      found = windows[i];
    free(name);
  }
  free(list);
  xcb_disconnect(c);
  return found;
}

// Keys pressed and let go with XTest, by their codes; held ones (a modifier)
// are let go after the others.
void Keys(const std::string &display, const std::vector<uint8_t> &held, const std::vector<uint8_t> &codes) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  for (uint8_t code : held) xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  for (uint8_t code : codes)
    for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)})
      xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  for (uint8_t code : held) xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// A note dragged from the palette opens, at a click, in an editor that
// takes what is typed; Ctrl+W closes it, and the note's file keeps the text
// as rich text.
TEST_F(PaletteEndToEnd, ANewNoteTakesWhatIsTypedAndCtrlWClosesItsEditor) {
  Start("palette-note", {"a.txt"});
  DragKind(kNote, QPoint(right - 3, y));
  ASSERT_TRUE(ItemsAre({"TFileItem", "TNoteItem"}));
  ASSERT_TRUE(NameFieldShows());
  Keys(display, {}, {9});  // Escape: the name stays "Untitled 1"
  Pointer(display, 30, 30, true);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Popups().empty(); }, 10000)) << program->Output();
  std::string note;
  for (const auto &entry : fs::recursive_directory_iterator(home + "/.local/share/Varnel/Dock Containers"))
    if (entry.path().extension() == ".rtf") note = entry.path();
  ASSERT_FALSE(note.empty()) << "no note file";
  EXPECT_EQ(fs::file_size(note), 0u) << "a new note is an empty file";

  ASSERT_TRUE(Measure());
  ASSERT_TRUE(PointerOntoDock(display, ItemX(2, 1), y));
  Pointer(display, ItemX(2, 1), y, true);
  xcb_window_t editor = XCB_NONE;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (editor = ClientTitled(display, "Untitled 1")) != XCB_NONE; }))
      << "no editor\n" << program->Output();
  MappedWindow shown;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    for (const MappedWindow &w : MappedWindows(display, 200))
      if (w.width >= 400 && w.width < screen.width()) shown = w;
    return shown.width > 0;
  })) << "the editor never showed";
  Pointer(display, shown.x + shown.width / 2, shown.y + shown.height / 2, true);
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool editing = focus && focus->focus == editor;
    free(focus);
    xcb_disconnect(c);
    return editing;
  })) << "the click did not give the editor the keyboard";
  // The text's first lines, clear of the item's name that the dock may show
  // over the editor's foot.
  const QRect area(shown.x, shown.y, shown.width, 80);
  QImage before;
  testsupport::WaitUntil([&] {
    const QImage now = xscreenshot::Capture(display).copy(area);
    const bool settled = !now.isNull() && now == before;
    before = now;
    return settled;
  }, 5000);
  Keys(display, {}, {56, 43, 30});  // b, h, u
  QImage typed;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    typed = xscreenshot::Capture(display);
    return !typed.isNull() && testsupport::ChangedPixels(typed.copy(area), before) > 40;
  })) << "nothing typed shows";
  const std::string shot = testsupport::SaveShot(typed, home, "note-typed.png");
  Keys(display, {37}, {25});  // Ctrl+W
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ClientTitled(display, "Untitled 1") == XCB_NONE; }))
      << "Ctrl+W left the editor open; screenshot " << shot;
  std::string saved;
  EXPECT_TRUE(testsupport::WaitUntil([&] { return (saved = testsupport::ReadFile(note)).find("bhu") != std::string::npos; }))
      << "the note holds \"" << saved << "\"; screenshot " << shot << "\n" << program->Output();
  EXPECT_EQ(saved.rfind("{\\rtf", 0), 0u) << saved;
}

}  // namespace paletteendtoend
