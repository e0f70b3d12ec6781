// Stacks, smart folders and the settings palette in the dock program built
// as a bundle, on a private X server with a window manager, driven with real
// X input: another program drops three files on a stack, which saves them and
// shows them in its viewer at a click; "Move to Stack" from an item's menu
// puts the item into a new stack, and what drops wrote for the dock (a note,
// a picture) goes into the stack untouched and is still there after a
// restart; a smart folder over the temporary home shows its matches by
// category, and one whose words hold quotes and a command finds its file and
// runs nothing; one that finds nothing, and one whose folder has gone, say
// so at the item; every kind of the settings palette dragged onto the dock
// becomes an item that a restart keeps. The screenshots are kept beside the
// run's temporary folder.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "XClients.h"
#include "XDesktop.h"
#include "XDragAndDrop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace stacksendtoend {

int Count(const std::string &text, const std::string &what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

class StacksEndToEnd : public ::testing::Test {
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
  // Starts the program in a new home, or in the one the test made.
  void Start(const std::string &name) {
    if (home.empty()) home = testsupport::MakeScratchFolder(name);
    archive = home + "/.local/share/Varnel/workspaces.vlworkspaces";
    dock.magnification = 0;
    dock.morePreferences = "<key>showDockInfoButton</key><false/>" + morePreferences;
    ASSERT_TRUE(PrepareDockHome(home, dock));
    program = std::make_unique<RunningDock>(home, display, bus.Address());
    ASSERT_TRUE(program->Loaded());
    ASSERT_TRUE(Measure()) << program->Output();
  }
  // Where the bottom dock stands: its top, its middle row and its ends.
  bool Measure() {
    const int width = screen.width(), height = screen.height();
    if (!WaitForDockInputAt(display, width / 2, height - 10)) return false;
    top = height - 10;
    while (top > height - 200 && DockWindowTakesInputAt(display, width / 2, top - 1)) --top;
    y = (top + height - 1) / 2;
    left = right = width / 2;
    while (left > 0 && DockWindowTakesInputAt(display, left - 1, y)) --left;
    while (right < width - 1 && DockWindowTakesInputAt(display, right + 1, y)) ++right;
    return right > left;
  }
  // The middle of item k of n: items of 48 points, 6 apart, centred.
  int ItemX(int n, int k) const { return (left + right) / 2 + int((k - (n - 1) / 2.0) * 54); }
  // The mapped windows narrower than the screen: popovers and menus.
  std::vector<MappedWindow> Popups() {
    std::vector<MappedWindow> popups;
    for (const MappedWindow &w : MappedWindows(display, 60))
      if (w.width < screen.width()) popups.push_back(w);
    return popups;
  }
  // Waits for a popup at least as wide as given and for its drawing to
  // settle, and keeps a screenshot.
  bool ShotOfPopup(const std::string &name, MappedWindow *shown, int width = 60) {
    std::vector<MappedWindow> popups;
    const bool opened =
        testsupport::WaitUntil([&] { return !(popups = Popups()).empty() && popups.back().width >= width; }, 15000);
    QImage shot;
    if (opened) {
      *shown = popups.back();
      shot = WaitUntilDrawn(display, screen, {QPoint(shown->x + shown->width / 2, shown->y + shown->height / 2)},
                            shown->height / 4, 40);
    }
    if (shot.isNull()) shot = xscreenshot::Capture(display);
    const std::string path = testsupport::TemporaryRoot() + "/../" + name;
    shot.save(QString::fromStdString(path), "PNG");
    printf("screenshot %s\n", path.c_str());
    return opened;
  }
  bool WaitForArchive(const std::function<bool(const std::string &)> &done) {
    return testsupport::WaitUntil([&] { return done(testsupport::ReadFile(archive)); }, 15000);
  }
  // A click elsewhere closes what is open; a popover left open would be
  // taken for the next menu.
  void ClosePopups() {
    Pointer(display, 30, 30, true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Popups().empty(); }, 10000))
        << "a click elsewhere left a popover open\n" << program->Output();
  }
  // Ends the program the way a session does and starts it again on the
  // same home.
  void Restart() {
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    ASSERT_EQ(program->Wait(), 0) << program->Output();
    program = std::make_unique<RunningDock>(home, display, bus.Address());
    ASSERT_TRUE(program->Loaded());
    ASSERT_TRUE(Measure()) << program->Output();
  }
  // "Move to Stack" from the item's menu: a right click, then the entry
  // before the last one.
  // The keys wait for the menu itself, a window that was not there before
  // the click: sent earlier, they reach no menu.
  void MoveToStack(int x) {
    const std::vector<MappedWindow> before = Popups();
    Pointer(display, x, y, false);
    Press(display, XCB_BUTTON_PRESS, 3);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
          for (const MappedWindow &shown : Popups())
            if (std::none_of(before.begin(), before.end(), [&](const MappedWindow &w) { return w.id == shown.id; }))
              return true;
          return false;
        },
        10000))
        << "no menu\n" << program->Output();
    for (uint8_t key : {111, 111, 36}) Press(display, XCB_KEY_PRESS, key);  // up, up, return
  }

  std::unique_ptr<XDesktop> desktop;
  testsupport::SessionBus bus;
  std::string display, home, archive, morePreferences;
  QImage screen;
  dockfixture::Dock dock;
  std::unique_ptr<RunningDock> program;
  int top = 0, y = 0, left = 0, right = 0;
};

TEST_F(StacksEndToEnd, AStackTakesDroppedFilesShowsThemAtAClickAndMoveToStackMakesANewOne) {
  const std::string documents = testsupport::MakeScratchFolder("stack-documents");
  dock.files = {documents + "/loose.txt"};
  testsupport::WriteFile(dock.files[0], "A loose note.\n");
  dock.items = {{"TStackItem", "", "<key>name</key><string>Reading</string><key>style</key><integer>2</integer>"}};
  Start("stacks-e2e");

  // Another program drops three files on the stack's middle.
  std::string uris;
  for (const char *name : {"Cherry.txt", "Apple.txt", "Banana.txt"}) {
    testsupport::WriteFile(documents + "/" + name, std::string("About ") + name + "\n");
    uris += "file://" + documents + "/" + name + "\r\n";
  }
  testsupport::XDndSource source(display);
  ASSERT_TRUE(source.Drop(ItemX(2, 1), y, {{"text/uri-list", uris}})) << program->Output();
  ASSERT_TRUE(WaitForArchive([](const std::string &text) { return Count(text, "Banana.txt") == 1; }))
      << program->Output();
  const std::string saved = testsupport::ReadFile(archive);
  EXPECT_EQ(Count(saved, "<string>TFileItem</string>"), 4) << "the loose file and three in the stack";
  EXPECT_LT(saved.find("Banana.txt"), saved.find("Apple.txt")) << "the last dropped on top, the rest by name";
  EXPECT_LT(saved.find("Apple.txt"), saved.find("Cherry.txt"));
  ASSERT_TRUE(Measure());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ChangedPixels(screen, xscreenshot::Capture(display), ItemX(2, 1), y, 16) > 40; }, 10000))
      << "the stack shows its files";

  // A click opens the viewer above the stack, listing the three files.
  Pointer(display, ItemX(2, 1), y, true);
  MappedWindow viewer;
  ASSERT_TRUE(ShotOfPopup("varnel-stack-viewer.png", &viewer)) << program->Output();
  EXPECT_LE(viewer.y + viewer.height, y) << "the viewer hangs above the stack, its arrow on the dock";
  EXPECT_LT(viewer.x, ItemX(2, 1));
  EXPECT_GT(viewer.x + viewer.width, ItemX(2, 1));

  // The viewer has the keyboard and selects nothing: the space bar shows the
  // file under the pointer (the second of the grid, by name) in the preview
  // panel, a window of its own named after the file.
  testsupport::XClients clients(display);
  Pointer(display, viewer.x + 45 + 92, viewer.y + 57, false);
  Press(display, XCB_KEY_PRESS, 65);  // space
  const bool previewed = testsupport::WaitUntil([&] { return clients.Titled("Banana") != XCB_NONE; }, 15000);
  WaitUntilStill(display);
  const std::string previewShot = testsupport::TemporaryRoot() + "/../varnel-stack-quick-look.png";
  xscreenshot::Capture(display).save(QString::fromStdString(previewShot), "PNG");
  printf("screenshot %s\n", previewShot.c_str());
  EXPECT_TRUE(previewed) << "no preview of the selected file; screenshot " << previewShot << "\n" << program->Output();
  EXPECT_EQ(clients.Titled("Apple"), xcb_window_t(XCB_NONE)) << "only the selected file is shown";
  // The viewer stays while the panel has the keyboard; once the escape key
  // put the panel away, a click elsewhere closes the viewer.
  Press(display, XCB_KEY_PRESS, 9);  // escape
  EXPECT_TRUE(testsupport::WaitUntil([&] { return clients.Titled("Banana") == XCB_NONE; }, 10000))
      << "the escape key leaves the preview panel open\n" << program->Output();
  ClosePopups();

  // "Move to Stack" from the loose file's menu.
  MoveToStack(ItemX(2, 0));
  EXPECT_TRUE(WaitForArchive([](const std::string &text) { return Count(text, "<string>TStackItem</string>") == 2; }))
      << program->Output();
  MappedWindow settings;
  EXPECT_TRUE(ShotOfPopup("varnel-stack-settings.png", &settings)) << "the new stack's settings show";
  // The first item, a stack named "Untitled", holds the loose file; the
  // dropped files follow in the second.
  const std::string moved = testsupport::ReadFile(archive);
  EXPECT_LT(moved.find("loose.txt"), moved.find("<string>Untitled</string>"));
  EXPECT_LT(moved.find("<string>Untitled</string>"), moved.find("Banana.txt"));
}

// A folder's popover and a stack's viewer take the keyboard when they open,
// and their grids walk with the arrows, the pointer left on the dock: in
// the folder, Right selects the first cell (the folder "Inner"), Return goes
// into it with its first file selected, and Return opens that file with the
// default application; in the stack, Right and Return open the note in the
// note editor.
TEST_F(StacksEndToEnd, TheViewersWalkWithTheArrowsAndOpenWithReturn) {
  home = testsupport::MakeScratchFolder("viewer-keys");
  const std::string box = home + "/Box", data = home + "/.local/share/Varnel/Dock Containers/5A0E9A61-5D7E-4B1A-9C3E-6A8B0D1E2F35";
  fs::create_directories(box + "/Inner");
  testsupport::WriteFile(box + "/Inner/Deep.txt", "deep\n");
  testsupport::WriteFile(box + "/Zed.txt", "zed\n");
  const std::string note = data + "/Groceries.txt";
  fs::create_directories(data);
  testsupport::WriteFile(note, "Bread and cheese.\n");
  // The default application for text writes what it was asked to open.
  const std::string opened = home + "/opened.txt", opener = home + "/opener.sh";
  testsupport::WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + opened + ".part' && mv '" + opened + ".part' '" +
                                     opened + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  fs::create_directories(home + "/.local/share/applications");
  fs::create_directories(home + "/.config");
  testsupport::WriteFile(home + "/.local/share/applications/test-opener.desktop",
                         "[Desktop Entry]\nType=Application\nName=Test Opener\nExec=" + opener +
                             " %f\nMimeType=text/plain;\nNoDisplay=true\n");
  testsupport::WriteFile(home + "/.config/mimeapps.list",
                         "[Default Applications]\ntext/plain=test-opener.desktop\n"
                         "[Added Associations]\ntext/plain=test-opener.desktop;\n");
  dock.items = {{"TFolderItem", box},
                {"TStackItem", "",
                 "<key>name</key><string>Notes</string><key>style</key><integer>2</integer><key>version</key><integer>1</integer>"
                 "<key>items</key><dict><key>system.class</key><string>TObjectArray</string><key>system.objects</key><array>"
                 "<dict><key>system.class</key><string>TNoteItem</string><key>path</key><string>" + note +
                     "</string><key>temporarySource</key><true/></dict></array></dict>"}};
  dock.moreDockKeys = "<key>dataFolder</key><string>" + data + "</string>";
  morePreferences = "<key>openingFilesAction</key><integer>1</integer>";
  Start("viewer-keys");

  Pointer(display, ItemX(2, 0), y, true);
  MappedWindow folder;
  ASSERT_TRUE(ShotOfPopup("varnel-folder-keys.png", &folder, 200)) << program->Output();
  const QImage listed = xscreenshot::Capture(display);
  Press(display, XCB_KEY_PRESS, 114);  // right: "Inner", first by name
  Press(display, XCB_KEY_PRESS, 36);   // return: into it
  // The popover lists "Inner" with its file selected: it changes its look.
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return ChangedPixels(listed, xscreenshot::Capture(display), folder.x + folder.width / 2, folder.y + folder.height / 2, folder.height / 3) > 40; },
      10000))
      << "the popover did not go into the folder\n" << program->Output();
  WaitUntilStill(display);
  const std::string inner = testsupport::TemporaryRoot() + "/../varnel-folder-keys-inner.png";
  xscreenshot::Capture(display).save(QString::fromStdString(inner), "PNG");
  printf("screenshot %s\n", inner.c_str());
  Press(display, XCB_KEY_PRESS, 36);  // return: opens the selected file
  const bool wasOpened =
      testsupport::WaitUntil([&] { return testsupport::ReadFile(opened) == box + "/Inner/Deep.txt\n"; }, 15000);
  const std::string afterShot = testsupport::TemporaryRoot() + "/../varnel-folder-keys-opened.png";
  xscreenshot::Capture(display).save(QString::fromStdString(afterShot), "PNG");
  EXPECT_TRUE(wasOpened) << "the file was not opened; screenshot " << afterShot << "\n" << program->Output();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Popups().empty(); }, 10000)) << "opening the file closes the popover";

  Pointer(display, ItemX(2, 1), y, true);
  MappedWindow stack;
  ASSERT_TRUE(ShotOfPopup("varnel-stack-keys.png", &stack)) << program->Output();
  testsupport::XClients clients(display);
  Press(display, XCB_KEY_PRESS, 114);  // right: the note
  Press(display, XCB_KEY_PRESS, 36);   // return
  EXPECT_TRUE(testsupport::WaitUntil([&] { return clients.Titled("Groceries") != XCB_NONE; }, 15000))
      << "the note editor did not open\n" << program->Output();
  WaitUntilStill(display);
  const std::string edited = testsupport::TemporaryRoot() + "/../varnel-stack-keys-editor.png";
  xscreenshot::Capture(display).save(QString::fromStdString(edited), "PNG");
  printf("screenshot %s\n", edited.c_str());
}

TEST_F(StacksEndToEnd, ASmartFolderShowsItsMatchesByCategoryAndAQueryWithQuotesRunsNoShell) {
  const std::string tricky = "a'b\"c $(touch x)";
  auto smartFolder = [](const std::string &name, const std::string &query) {
    return dockfixture::Item{"TSmartFolderItem", "/",
                             "<key>name</key><string>" + dockfixture::Escape(name) + "</string><key>query</key><string>" +
                                 dockfixture::Escape(query) +
                                 "</string><key>location</key><integer>1</integer><key>style</key><integer>1</integer>"
                                 "<key>iconSize</key><integer>48</integer><key>showMatches</key><integer>25</integer>"};
  };
  dock.items = {smartFolder("Reports", "report"), smartFolder("Tricky", tricky)};
  Start("smart-e2e");
  fs::create_directories(home + "/Documents/reports");
  fs::create_directories(home + "/Pictures");
  for (const char *file : {"Documents/report 2026.txt", "Documents/Old Report.pdf", "Pictures/report cover.png",
                           "Documents/reports/summary.txt", "Documents/unrelated.txt"})
    testsupport::WriteFile(home + "/" + file, "words\n");
  testsupport::WriteFile(home + "/Documents/" + tricky + ".txt", "quoted\n");

  Pointer(display, ItemX(2, 0), y, true);
  MappedWindow results;
  ASSERT_TRUE(ShotOfPopup("varnel-smart-folder.png", &results, 200)) << program->Output();
  EXPECT_LE(results.y + results.height, y) << "the results hang above the item, their arrow on the dock";
  EXPECT_EQ(program->Output().find("no results found."), std::string::npos);
  ClosePopups();

  Pointer(display, ItemX(2, 1), y, true);
  MappedWindow quoted;
  ASSERT_TRUE(ShotOfPopup("varnel-smart-folder-quotes.png", &quoted, 200)) << program->Output();
  EXPECT_EQ(program->Output().find("no results found."), std::string::npos) << "the quoted name was found";
  for (const std::string &folder : {home, home + "/Documents", fs::current_path().string()})
    EXPECT_FALSE(fs::exists(folder + "/x")) << "no shell ran the words, in " << folder;
}

// The program's children of that name.
int ChildrenNamed(pid_t parent, const std::string &name) {
  int count = 0;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator("/proc", error)) {
    const std::string text = testsupport::ReadFile(entry.path().string() + "/stat");
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
    if (text.substr(open + 1, close - open - 1) == name && std::atoi(text.c_str() + close + 4) == parent) ++count;
  }
  return count;
}

// A click on a smart folder that finds nothing, and on one whose folder has
// gone: each popover closes by itself and the item says what came of the
// search where it stood ("No results", "The search failed"), with the
// pointer gone from the item; no search is left running.
TEST_F(StacksEndToEnd, ASmartFolderThatFindsNothingOrCannotSearchSaysSoAtTheItem) {
  home = testsupport::MakeScratchFolder("smart-nothing-e2e");
  auto smartFolder = [](const std::string &name, int location, const std::string &folder) {
    return dockfixture::Item{"TSmartFolderItem", "/",
                             "<key>name</key><string>" + name + "</string><key>query</key><string>zzqqnothing</string>"
                             "<key>location</key><integer>" + std::to_string(location) + "</integer>" +
                                 (folder.empty() ? "" : "<key>searchDirectory</key><string>" + folder + "</string>")};
  };
  dock.items = {smartFolder("Nothing", 1, ""), smartFolder("Gone", 100, home + "/Gone")};
  Start("smart-nothing-e2e");
  const struct {
    int item;
    const char *line;
    const char *shot;
  } cases[] = {{0, "no results found.", "varnel-smart-no-results.png"},
               {1, "Warning: the search command failed", "varnel-smart-search-failed.png"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    const int x = ItemX(2, c.item);
    Pointer(display, 30, 30, false);
    ASSERT_TRUE(WaitUntilStill(display));
    const QImage before = xscreenshot::Capture(display);
    Pointer(display, x, y, true);
    ASSERT_TRUE(program->WaitForOutput(c.line, 60000)) << program->Output();
    Pointer(display, 30, 30, false);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Popups().empty(); }, 10000)) << "the popover closed by itself";
    // The notice, above the item where its name would stand.
    QImage shot;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      shot = xscreenshot::Capture(display);
      return !shot.isNull() && ChangedPixels(before, shot, x, top - 24, 16) > 40;
    }, 10000)) << "no notice at the item";
    const std::string path = testsupport::TemporaryRoot() + "/../" + c.shot;
    shot.save(QString::fromStdString(path), "PNG");
    printf("screenshot %s\n", path.c_str());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ChildrenNamed(program->Pid(), "mdfind") == 0; }, 10000))
        << "the search's process was reaped";
    // The notice goes before the next click, which would show it again.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return ChangedPixels(before, xscreenshot::Capture(display), x, top - 24, 16) == 0; }, 20000));
  }
}

TEST_F(StacksEndToEnd, MoveToStackKeepsTheNoteAndPictureThatDropsWroteAcrossARestart) {
  home = testsupport::MakeScratchFolder("stacked-drops");
  const std::string data = home + "/.local/share/Varnel/Dock Containers/2F0C9A61-5D7E-4B1A-9C3E-6A8B0D1E2F34";
  const std::string note = data + "/Shopping.txt", picture = data + "/Sample Picture.png";
  fs::create_directories(data);
  testsupport::WriteFile(note, "Buy milk and eggs.\n");
  QImage sun(64, 64, QImage::Format_ARGB32);
  sun.fill(QColor(250, 190, 60));
  ASSERT_TRUE(sun.save(QString::fromStdString(picture), "PNG"));
  dock.items = {{"TNoteItem", note, "<key>temporarySource</key><true/>"},
                {"TFileItem", picture, "<key>temporarySource</key><true/>"}};
  dock.moreDockKeys = "<key>dataFolder</key><string>" + data + "</string>";
  Start("stacked-drops");

  MoveToStack(ItemX(2, 0));
  ASSERT_TRUE(WaitForArchive([](const std::string &text) { return Count(text, "<string>TStackItem</string>") == 1; }))
      << program->Output();
  ClosePopups();
  ASSERT_TRUE(Measure());
  MoveToStack(ItemX(2, 1));
  ASSERT_TRUE(WaitForArchive([](const std::string &text) { return Count(text, "<string>TStackItem</string>") == 2; }))
      << program->Output();
  ClosePopups();

  const std::string trash = home + "/.local/share/Trash/files";
  auto kept = [&] {
    for (const std::string &file : {note, picture}) {
      EXPECT_TRUE(fs::exists(file)) << file << "\n" << program->Output();
      EXPECT_FALSE(fs::exists(trash + "/" + fs::path(file).filename().string())) << file;
    }
    // Two stacks in the dock, each holding its file: three lists of items
    // (the dock's and the stacks') name each file once.
    const std::string saved = testsupport::ReadFile(archive);
    EXPECT_EQ(Count(saved, "<string>TStackItem</string>"), 2) << saved;
    EXPECT_EQ(Count(saved, "<key>items</key>"), 3) << saved;
    EXPECT_EQ(Count(saved, "Shopping.txt"), 1) << saved;
    EXPECT_EQ(Count(saved, "Sample Picture.png"), 1) << saved;
  };
  kept();
  EXPECT_EQ(program->Output().find("move temporary file to trash"), std::string::npos) << program->Output();

  Restart();
  kept();
  // The stacks show their files' pictures, not the empty placeholder.
  const QImage shot = WaitUntilDrawn(display, screen, {QPoint(ItemX(2, 0), y), QPoint(ItemX(2, 1), y)}, 16, 40);
  const std::string path = testsupport::TemporaryRoot() + "/../varnel-stacked-drops.png";
  (shot.isNull() ? xscreenshot::Capture(display) : shot).save(QString::fromStdString(path), "PNG");
  printf("screenshot %s\n", path.c_str());
  EXPECT_EQ(program->Output().find("which is gone"), std::string::npos) << program->Output();
}

// Each kind of the dock settings' palette, dragged with the real pointer from
// the popover onto the dock, becomes an item there; the archive keeps them
// over a restart.
TEST_F(StacksEndToEnd, EveryKindOfTheSettingsPaletteDraggedOntoTheDockBecomesAnItem) {
  const std::string documents = testsupport::MakeScratchFolder("palette-documents");
  dock.files = {documents + "/first.txt"};
  testsupport::WriteFile(dock.files[0], "first\n");
  Start("palette-e2e");
  struct Kind {
    int view;  // its place in the palette
    const char *itemClass;
  };
  const Kind kinds[] = {{0, "TFinderItem"}, {1, "TTrashItem"},  {2, "TSmartFolderItem"}, {3, "TSeparatorItem"},
                        {4, "TStackItem"},  {5, "TNoteItem"},   {6, "TFolderItem"},      {7, "TFolderItem"}};
  std::map<std::string, int> expected;
  for (const Kind &kind : kinds) {
    SCOPED_TRACE(kind.itemClass);
    ASSERT_TRUE(Measure());
    // The settings open at a right click on the dock's body beside its items.
    Pointer(display, left + 3, y, false);
    Press(display, XCB_BUTTON_PRESS, 3);
    MappedWindow popover;
    ASSERT_TRUE(ShotOfPopup(std::string("varnel-palette-") + kind.itemClass + ".png", &popover, 400))
        << program->Output();
    // The palette: views of 40 points, 44 apart, 14 from the content's left,
    // their middle 276 below its top; the content starts 6 inside the window.
    const QPoint from(popover.x + 6 + 14 + 44 * kind.view + 20, popover.y + 6 + 276);
    DragWithPointer(display, from, QPoint(right - 3, y), nullptr);
    ++expected[kind.itemClass];
    EXPECT_TRUE(WaitForArchive([&](const std::string &text) {
      return Count(text, std::string("<string>") + kind.itemClass + "</string>") == expected[kind.itemClass];
    })) << program->Output();
    // A new folder starts its renaming; the settings close with it.
    Press(display, XCB_KEY_PRESS, 9);  // Escape
    ClosePopups();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Popups().empty(); }, 5000));
  }
  // The dock keeps magnifying and naming its items after the drags: its
  // drag state ended with them.
  ASSERT_TRUE(Measure());
  const QImage still = xscreenshot::Capture(display);
  Pointer(display, ItemX(8, 0), y, false);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ChangedPixels(still, xscreenshot::Capture(display), ItemX(8, 0), top - 20, 30) > 40; }, 10000))
      << "the item's name shows above it";
  const std::string shot = testsupport::TemporaryRoot() + "/../varnel-palette-drops.png";
  xscreenshot::Capture(display).save(QString::fromStdString(shot), "PNG");
  printf("screenshot %s\n", shot.c_str());

  Restart();
  const std::string saved = testsupport::ReadFile(archive);
  for (const auto &[itemClass, count] : expected)
    EXPECT_EQ(Count(saved, "<string>" + itemClass + "</string>"), count) << itemClass << "\n" << saved;
}

}  // namespace stacksendtoend
