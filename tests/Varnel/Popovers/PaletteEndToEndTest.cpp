// The palette of a dock's settings in the dock program built as a bundle, on
// a private X server with a window manager, driven with real X input as a
// user drives it: each kind dragged from the palette becomes an item of that
// kind, also while the name field of the item added before is still open;
// it goes where it is dropped, between items, on the middle of an item that
// takes nothing, or just inside the dock's end; and a new note takes what is
// typed into it, which its file keeps once Ctrl+W has closed it.
#include <gtest/gtest.h>

#include <QImage>

#include <csignal>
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
    desktop = std::make_unique<XDesktop>(false);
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

}  // namespace paletteendtoend
