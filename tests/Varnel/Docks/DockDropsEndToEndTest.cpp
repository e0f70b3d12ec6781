// Drops on the dock program built as a bundle, on a private X server with a
// window manager, with another program's side of the drag played by the
// test over its own X connection: files and a text dragged in become items
// where they fall and the saved archive holds them; a drop over the dock
// window's transparent part reaches the window below; a dock item dragged
// within the dock keeps its new place after a restart; a dock item dragged
// onto another program's window hands it the file; a note dragged onto
// another dock takes its file into that dock's data folder.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "LoopbackHttpServer.h"
#include "PrivateMounts.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XClients.h"
#include "XDesktop.h"
#include "XDragAndDrop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace {

// The file names of the archive's items, in order ("Dock Containers/..."
// paths keep their extension only, as their names are made up).
std::vector<std::string> ArchivedNames(const std::string &archive) {
  const std::string text = testsupport::ReadFile(archive);
  std::vector<std::string> names;
  static const std::regex path("<key>path</key>\\s*<string>([^<]*)</string>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), path); it != std::sregex_iterator(); ++it) {
    const fs::path p((*it)[1].str());
    names.push_back(p.string().find("Dock Containers") != std::string::npos ? "new" + p.extension().string()
                                                                            : p.filename().string());
  }
  return names;
}

// The classes of the archive's items, in order.
std::vector<std::string> ArchivedClasses(const std::string &archive) {
  const std::string text = testsupport::ReadFile(archive);
  std::vector<std::string> classes;
  static const std::regex item(
      "<key>path</key>\\s*<string>[^<]*</string>\\s*<key>system.class</key>\\s*<string>([^<]*)</string>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), item); it != std::sregex_iterator(); ++it)
    classes.push_back((*it)[1].str());
  return classes;
}

// The program on a desktop of its own, with a dock of three files at the bottom.
struct Session {
  explicit Session(bool shares, const char *name) {
    home = testsupport::MakeScratchFolder(name);
    fs::create_directories(home + "/Documents");
    for (const char *file : {"one.txt", "two.txt", "three.txt"}) {
      dock.files.push_back(home + "/Documents/" + file);
      testsupport::WriteFile(dock.files.back(), "A note.\n");
    }
    dock.magnification = 0;
    dock.draggingOutShares = shares;
    dock.morePreferences = "<key>showDockInfoButton</key><false/>";
    archive = home + "/.local/share/Varnel/workspaces.vlworkspaces";
  }
  ::testing::AssertionResult Write() { return PrepareDockHome(home, dock); }
  std::unique_ptr<RunningDock> Start(const std::string &display, const std::string &bus) {
    return std::make_unique<RunningDock>(home, display, bus);
  }
  // Where the dock stands: its middle and its ends along the bottom edge.
  bool Measure(const std::string &display) {
    if (!WaitForDockInputAt(display, 320, 470)) return false;
    top = 470;
    while (top > 300 && DockWindowTakesInputAt(display, 320, top - 1)) --top;
    y = (top + 479) / 2;
    left = 320, right = 320;
    while (left > 0 && DockWindowTakesInputAt(display, left - 1, y)) --left;
    while (right < 639 && DockWindowTakesInputAt(display, right + 1, y)) ++right;
    centre = (left + right) / 2;
    return right - left > 3 * 48;
  }
  // The middle of item k of a dock of n, in the default theme: items of 48
  // points, 6 apart, centred on the dock.
  int ItemX(int n, int k) const { return centre + int((k - (n - 1) / 2.0) * 54); }
  bool WaitForArchive(const std::function<bool(const std::vector<std::string> &)> &done) {
    return testsupport::WaitUntil([&] { return done(ArchivedNames(archive)); }, 15000);
  }

  std::string home, archive;
  dockfixture::Dock dock;
  int top = 0, y = 0, left = 0, right = 0, centre = 0;
};

bool ContainsName(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class DockDropsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *missing = DockEndToEndMissing()) GTEST_SKIP() << missing;
    desktop = std::make_unique<XDesktop>(false);
    if (!desktop->Missing().empty()) GTEST_SKIP() << "no " << desktop->Missing();
    ASSERT_TRUE(desktop->Ready());
    ASSERT_FALSE(bus.Address().empty());
  }
  std::unique_ptr<XDesktop> desktop;
  testsupport::SessionBus bus;
};

TEST_F(DockDropsEndToEnd, DropsFromAnotherProgramAndMovesWithinTheDockAreKeptAcrossARestart) {
  Session session(false, "drops-e2e");
  ASSERT_TRUE(session.Write());
  const std::string &display = desktop->Display();
  auto program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();

  // Another program drops two files and a text in the band before the middle item.
  const std::string a = session.home + "/Documents/a.txt", b = session.home + "/Documents/b.txt";
  testsupport::WriteFile(a, "a");
  testsupport::WriteFile(b, "b");
  testsupport::XDndSource source(display);
  const std::string uris = "file://" + a + "\r\nfile://" + b + "\r\n";
  // The band before item 1: a point 4 into its drop area.
  ASSERT_TRUE(source.Drop(session.ItemX(3, 1) - 23, session.y, {{"text/uri-list", uris}})) << program->Output();
  ASSERT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) { return names.size() == 5; }));
  ASSERT_TRUE(session.Measure(display));
  ASSERT_TRUE(source.Drop(session.ItemX(5, 1) - 23, session.y,
                          {{"text/plain;charset=utf-8", "Words dropped on the dock"},
                           {"UTF8_STRING", "Words dropped on the dock"},
                           {"text/plain", "Words dropped on the dock"}}))
      << program->Output();
  EXPECT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) { return names.size() == 6; }))
      << program->Output();
  EXPECT_EQ(ArchivedNames(session.archive),
            (std::vector<std::string>{"one.txt", "new.txt", "b.txt", "a.txt", "two.txt", "three.txt"}))
      << "at the insertion point, the later drop before the earlier, each in reverse order";
  EXPECT_EQ(ArchivedClasses(session.archive),
            (std::vector<std::string>{"TFileItem", "TNoteItem", "TFileItem", "TFileItem", "TFileItem", "TFileItem"}))
      << "the dropped words are a note; the dropped files, file items";
  const QImage dropped = xscreenshot::Capture(display);
  dropped.save(QString::fromStdString(session.home + "/dropped.png"), "PNG");

  // Over the window's transparent part a drop reaches the window below it.
  testsupport::XDndTarget below(display, 200, 60, 240, 160, "text/uri-list");
  const uint32_t bottom = XCB_STACK_MODE_BELOW;
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  xcb_configure_window(c, below.Window(), XCB_CONFIG_WINDOW_STACK_MODE, &bottom);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  EXPECT_EQ(source.TargetAt(320, 140), below.Window());
  EXPECT_NE(source.TargetAt(session.centre, session.y), below.Window()) << "over the dock, the dock takes it";

  // The first item dragged past the last one moves to the end.
  ASSERT_TRUE(session.Measure(display));
  DragWithPointer(display, QPoint(session.ItemX(6, 0), session.y), QPoint(session.right - 2, session.y), nullptr);
  EXPECT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) {
    return !names.empty() && names.back() == "one.txt";
  })) << program->Output();
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
  const std::vector<std::string> moved = ArchivedNames(session.archive);
  ASSERT_EQ(moved.size(), 6u);
  EXPECT_EQ(moved.back(), "one.txt");

  // After a restart the dock stands as it was left: a further drop past the
  // end is saved with everything before it in place.
  program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();
  const std::string c2 = session.home + "/Documents/c.txt";
  testsupport::WriteFile(c2, "c");
  ASSERT_TRUE(source.Drop(session.right - 2, session.y, {{"text/uri-list", "file://" + c2 + "\r\n"}}));
  EXPECT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) { return names.size() == 7; }));
  std::vector<std::string> expected = moved;
  expected.push_back("c.txt");
  EXPECT_EQ(ArchivedNames(session.archive), expected);
  const QImage restarted = xscreenshot::Capture(display);
  restarted.save(QString::fromStdString(session.home + "/restarted.png"), "PNG");
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

TEST_F(DockDropsEndToEnd, ADockItemDraggedOntoAnotherProgramHandsItTheFile) {
  Session session(true, "drops-e2e-out");
  ASSERT_TRUE(session.Write());
  const std::string &display = desktop->Display();
  auto program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();

  testsupport::XDndTarget other(display, 440, 120, 160, 160, "text/uri-list");
  DragWithPointer(display, QPoint(session.ItemX(3, 0), session.y), QPoint(520, 200), &other);
  EXPECT_TRUE(other.Entered()) << program->Output();
  EXPECT_NE(other.Received().find("file://" + session.dock.files[0]), std::string::npos)
      << "received: " << other.Received() << "\n" << program->Output();
  // Shared and taken: it left the dock; its file is where it was.
  EXPECT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) {
    return names.size() == 2 && !ContainsName(names, "one.txt");
  })) << program->Output();
  EXPECT_TRUE(fs::exists(session.dock.files[0]));
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

// The items of the archive kept in the dock's data folder (paths).
std::vector<std::string> ArchivedDataFiles(const std::string &archive) {
  const std::string text = testsupport::ReadFile(archive);
  std::vector<std::string> paths;
  static const std::regex path("<key>path</key>\\s*<string>([^<]*Dock Containers[^<]*)</string>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), path); it != std::sregex_iterator(); ++it)
    paths.push_back((*it)[1].str());
  return paths;
}

// Every file under the folder, at any depth.
std::vector<std::string> DataFolderFileNames(const std::string &folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error))
    files.push_back(it->path().filename().string());
  return files;
}

// Another program (an archive manager, say) offers a file that it writes
// only where a drop asks for it: dropped past the dock's last item it comes
// into the dock's data folder and becomes the last item. A source that
// fails after writing half of it leaves neither an item nor a file; one that
// cannot write it hands its bytes, and the dock writes the file itself.
TEST_F(DockDropsEndToEnd, AFilePromisedByAnotherProgramBecomesAnItemWhereItIsDropped) {
  Session session(false, "drops-e2e-promised");
  ASSERT_TRUE(session.Write());
  const std::string &display = desktop->Display();
  auto program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();

  // The real pointer stands where the drop falls, as at the end of a drag.
  auto pointAt = [&](int x, int y) {
    xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
    DisconnectOnceRead(c);
  };
  using Save = testsupport::XDndSource::Save;
  testsupport::XDndSource source(display);
  const std::string data = session.home + "/.local/share/Varnel";
  pointAt(session.right - 2, session.y);
  EXPECT_FALSE(source.DropDirectSave(session.right - 2, session.y, "Broken.txt", "Half of it", Save::WriteHalfAndFail))
      << "a drop that made nothing is not taken";
  std::string asked;
  ASSERT_TRUE(source.DropDirectSave(session.right - 2, session.y, "Minutes.txt", "Minutes of the meeting.\n",
                                    Save::Write, &asked))
      << program->Output();
  EXPECT_NE(asked.find(data), std::string::npos) << asked;
  ASSERT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) { return names.size() == 4; }))
      << program->Output();
  EXPECT_EQ(ArchivedNames(session.archive),
            (std::vector<std::string>{"one.txt", "two.txt", "three.txt", "new.txt"}))
      << "one item, past the last one: the failed drop added none";

  // Handed in increments, larger than the X server takes at once.
  std::string handed(5 * testsupport::XDndSource::kPiece, '\0');
  for (size_t i = 0; i < handed.size(); ++i) handed[i] = char(i * 13 + i / 997);
  ASSERT_TRUE(session.Measure(display));
  pointAt(session.right - 2, session.y);
  ASSERT_TRUE(source.DropDirectSave(session.right - 2, session.y, "Handed.bin", handed, Save::Hand))
      << program->Output();
  ASSERT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) { return names.size() == 5; }))
      << program->Output();
  EXPECT_EQ(ArchivedNames(session.archive),
            (std::vector<std::string>{"one.txt", "two.txt", "three.txt", "new.txt", "new.bin"}));
  const std::vector<std::string> kept = ArchivedDataFiles(session.archive);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(fs::path(kept[0]).filename().string(), "Minutes.txt");
  EXPECT_EQ(fs::path(kept[1]).filename().string(), "Handed.bin");
  // The archive writes paths in the home folder from "~".
  auto inHome = [&](const std::string &path) { return path.rfind("~/", 0) == 0 ? session.home + path.substr(1) : path; };
  EXPECT_EQ(testsupport::ReadFile(inHome(kept[0])), "Minutes of the meeting.\n") << kept[0];
  EXPECT_TRUE(testsupport::ReadFile(inHome(kept[1])) == handed) << kept[1] << " came whole";
  const std::vector<std::string> files = DataFolderFileNames(data + "/Dock Containers");
  EXPECT_EQ(std::count(files.begin(), files.end(), "Broken.txt"), 0) << "the failed file is gone";
  EXPECT_TRUE(std::none_of(files.begin(), files.end(), [](const std::string &f) { return f.find(".varnel-receiving-") != std::string::npos; }))
      << "no private folder is left behind";
  testsupport::SaveShot(xscreenshot::Capture(display), session.home, "promised.png");
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

// A text dragged in becomes a note in the dock's data folder; an empty text
// makes nothing. The note flicked off the dock (the pointer leaves it and
// lets go at once) goes with the poof, its file to the Trash, and the dock
// says so where the item stood, for a few seconds.
TEST_F(DockDropsEndToEnd, AnEmptyTextMakesNothingAndADroppedNoteDraggedOffIsToldToGoToTheTrash) {
  Session session(false, "drops-e2e-trashed");
  ASSERT_TRUE(session.Write());
  const std::string &display = desktop->Display();
  auto program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();
  const std::string data = session.home + "/.local/share/Varnel/Dock Containers";

  testsupport::XDndSource source(display);
  source.Drop(session.right - 2, session.y, {{"text/plain;charset=utf-8", ""}, {"text/plain", ""}});
  ASSERT_TRUE(source.Drop(session.right - 2, session.y, {{"text/plain;charset=utf-8", "Buy milk"}, {"text/plain", "Buy milk"}}))
      << program->Output();
  ASSERT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) { return names.size() == 4; }))
      << program->Output();
  EXPECT_EQ(ArchivedNames(session.archive), (std::vector<std::string>{"one.txt", "two.txt", "three.txt", "new.txt"}))
      << "the empty text made no item";
  const std::vector<std::string> written = DataFolderFileNames(data);
  EXPECT_EQ(std::count_if(written.begin(), written.end(), [](const std::string &f) { return fs::path(f).extension() == ".txt"; }), 1)
      << "and no file";
  const std::vector<std::string> kept = ArchivedDataFiles(session.archive);
  ASSERT_EQ(kept.size(), 1u);
  const std::string name = fs::path(kept[0]).filename().string();
  // The new note asks for its name: left as it is.
  Pointer(display, 20, 20, 1);
  ASSERT_TRUE(session.Measure(display));
  WaitUntilStill(display);
  const QImage clean = xscreenshot::Capture(display);

  const int noteX = session.ItemX(4, 3);
  DragWithPointer(display, QPoint(noteX, session.y), QPoint(noteX, 120), nullptr, 1);
  const std::string trashed = session.home + "/.local/share/Trash/files/" + name;
  EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(trashed); }, 10000)) << trashed << "\n" << program->Output();
  // Just above where the note stood (the input area reaches higher than the
  // dock draws), the notice shows, then goes.
  const int above = session.y - 26;
  QImage told;
  const bool shown = testsupport::WaitUntil([&] {
    told = xscreenshot::Capture(display);
    return ChangedPixels(clean, told, noteX, above, 4) > 20;
  }, 5000);
  const std::string shot = testsupport::SaveShot(told, session.home, "trash-notice.png");
  EXPECT_TRUE(shown) << "nothing told where the note went; screenshot " << shot << "\n" << program->Output();
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return ChangedPixels(clean, xscreenshot::Capture(display), noteX, above, 4) <= 2; }, 10000))
      << "the notice stays";
  EXPECT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) { return names.size() == 3; }));
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

// The names in a folder, sorted (none for a folder that is not there).
std::vector<std::string> FolderNames(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Pixels of the square around the point in the grey of the "not-found"
// picture's outline and question mark.
int NotFoundGreyPixels(const QImage &screen, QPoint at, int half) {
  int count = 0;
  for (int y = at.y() - half; y <= at.y() + half; ++y)
    for (int x = at.x() - half; x <= at.x() + half; ++x) {
      if (!screen.valid(x, y)) continue;
      const QRgb p = screen.pixel(x, y);
      if (std::abs(qRed(p) - 150) < 20 && std::abs(qGreen(p) - 156) < 20 && std::abs(qBlue(p) - 166) < 20) ++count;
    }
  return count;
}

// A note dropped on one dock (its file in that dock's data folder), dragged
// with the pointer onto another dock, takes its file along into the other
// dock's data folder: the first dock's folder then holds nothing of it, the
// second's holds it whole, and the archive names it there. An item whose
// file is gone shows the "not-found" picture.
TEST_F(DockDropsEndToEnd, ANoteDraggedOntoAnotherDockTakesItsFileIntoThatDocksFolder) {
  const std::string home = testsupport::MakeScratchFolder("drops-e2e-note-moves");
  const std::string containers = home + "/.local/share/Varnel/Dock Containers";
  const std::string first = containers + "/5A1B2C3D-FIRST", second = containers + "/6B2C3D4E-SECOND";
  fs::create_directories(home + "/Documents");
  fs::create_directories(first);
  fs::create_directories(second);
  const std::string note = first + "/Buy milk.txt";
  testsupport::WriteFile(note, "Buy milk and eggs.\n");
  dockfixture::Dock bottom, top;
  for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
    bottom.files.push_back(home + "/Documents/" + name);
    testsupport::WriteFile(bottom.files.back(), "A file.\n");
  }
  bottom.items.emplace_back("TNoteItem", note, "<key>temporarySource</key><true/>");
  bottom.moreDockKeys = "<key>title</key><string>First</string><key>dataFolder</key><string>" + first + "</string>";
  top.files = {home + "/Documents/four.txt"};
  testsupport::WriteFile(top.files[0], "A file.\n");
  // A file that went while the dock was not running.
  top.files.push_back(home + "/Documents/gone.txt");
  top.orientation = 2;
  top.moreDockKeys = "<key>title</key><string>Second</string><key>dataFolder</key><string>" + second + "</string>";
  for (dockfixture::Dock *dock : {&bottom, &top}) {
    dock->magnification = 0;
    dock->showDocumentPreviews = false;
    dock->morePreferences = "<key>showDockInfoButton</key><false/>";
  }
  ASSERT_TRUE(dockfixture::WritePreferences(home + "/.config", bottom));
  ASSERT_TRUE(dockfixture::WriteDataFolder(home + "/.local/share/Varnel", {bottom, top}));
  const std::string &display = desktop->Display();
  RunningDock program(home, display, bus.Address());
  ASSERT_TRUE(program.Loaded());

  // The bottom dock of four items and the top one of two, centred: the
  // middle of item k of n, in the default theme (items of 48 points, 6 apart).
  ASSERT_TRUE(WaitForDockInputAt(display, 320, 470)) << program.Output();
  ASSERT_TRUE(WaitForDockInputAt(display, 320, 10)) << program.Output();
  WaitUntilStill(display);
  QRect lower, upper;
  for (const QRect &rect : DockInputRects(display)) (rect.top() > 240 ? lower : upper) = rect;
  auto itemX = [](const QRect &dock, int n, int k) { return dock.center().x() + int((k - (n - 1) / 2.0) * 54); };
  const int lowerY = (lower.top() + 479) / 2, upperY = upper.bottom() / 2;
  const QImage before = xscreenshot::Capture(display);
  testsupport::SaveShot(before, home, "1-before.png");
  // The missing file's item: the right one of the top dock's two.
  EXPECT_GT(NotFoundGreyPixels(before, QPoint(itemX(upper, 2, 1), upperY), 20), 60)
      << "the missing file's item shows no not-found picture";
  // Under the pointer it is named by its tag, below the dock.
  Pointer(display, itemX(upper, 2, 1), upperY, 0);
  QImage tagged;
  const bool named = testsupport::WaitUntil([&] {
    tagged = xscreenshot::Capture(display);
    return ChangedPixels(before, tagged, itemX(upper, 2, 1), upper.bottom() + 16, 8) > 20;
  }, 10000);
  const std::string tagShot = testsupport::SaveShot(tagged, home, "1-missing-item-named.png");
  EXPECT_TRUE(named) << "no tag names the missing file's item; screenshot " << tagShot;
  Pointer(display, 320, 240, 0);
  ASSERT_EQ(FolderNames(first), std::vector<std::string>{"Buy milk.txt"});
  ASSERT_TRUE(FolderNames(second).empty());

  // The note, the last of the bottom dock's four, past the top dock's last item.
  DragWithPointer(display, QPoint(itemX(lower, 4, 3), lowerY), QPoint(upper.right() - 3, upperY), nullptr);
  const std::string archive = home + "/.local/share/Varnel/workspaces.vlworkspaces";
  // The archive writes paths in the home folder from "~".
  const std::string archived = "~" + second.substr(home.size()) + "/Buy milk.txt";
  const bool moved = testsupport::WaitUntil(
      [&] { return testsupport::ReadFile(archive).find(archived) != std::string::npos; }, 15000);
  WaitUntilStill(display);
  const std::string shot = testsupport::SaveShot(xscreenshot::Capture(display), home, "2-note-on-the-top-dock.png");
  EXPECT_TRUE(moved) << "the archive does not name the note in the second dock's folder; screenshot " << shot << "\n"
                     << program.Output();
  EXPECT_TRUE(FolderNames(first).empty()) << "the first dock's folder keeps the note's file";
  EXPECT_EQ(FolderNames(second), std::vector<std::string>{"Buy milk.txt"});
  EXPECT_EQ(testsupport::ReadFile(second + "/Buy milk.txt"), "Buy milk and eggs.\n");
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

// A quick flick of a dock item off the dock: the press, and a first move
// that the dock sees already 60 points off the item (moves come merged on a
// busy machine). The item is dragged from there on: more moves up and the
// release, and it leaves the dock; it is no click, which would open its
// file. The user's file stays where it is.
TEST_F(DockDropsEndToEnd, AnItemFlickedOffFasterThanTheDockSeesItMoveLeavesTheDock) {
  Session session(false, "drops-e2e-flick");
  // The default application for text writes what it was asked to open.
  const std::string opened = session.home + "/opened.txt", opener = session.home + "/opener.sh";
  testsupport::WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + opened + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  testsupport::WriteFile(session.home + "/.local/share/applications/flick-opener.desktop",
                         "[Desktop Entry]\nType=Application\nName=Flick Opener\nExec=" + opener +
                             " %f\nMimeType=text/plain;\nNoDisplay=true\n");
  testsupport::WriteFile(session.home + "/.config/mimeapps.list",
                         "[Default Applications]\ntext/plain=flick-opener.desktop\n");
  ASSERT_TRUE(session.Write());
  const std::string &display = desktop->Display();
  auto program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();
  Pointer(display, 20, 20, 0);
  WaitUntilStill(display);

  const int x = session.ItemX(3, 1);
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "XdndSelection"), nullptr);
  const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(atom);
  // The drag selection's owner: the dock takes it as its drag starts.
  auto owner = [&] {
    xcb_get_selection_owner_reply_t *r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t window = r ? r->owner : xcb_window_t(XCB_NONE);
    free(r);
    return window;
  };
  auto move = [&](int toY) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(toY), 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  };
  const xcb_window_t before = owner();
  move(session.y);
  xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  move(session.y - 60);
  const bool dragged = testsupport::WaitUntil([&] { return owner() != before; }, 10000);
  for (int step = 3; step <= 10; ++step) move(session.y - 30 * step);
  xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  EXPECT_TRUE(dragged) << "no drag started";

  EXPECT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) {
    return names == std::vector<std::string>{"one.txt", "three.txt"};
  })) << ::testing::PrintToString(ArchivedNames(session.archive)) << "\n" << program->Output();
  std::printf("screenshot: %s\n", testsupport::SaveShot(xscreenshot::Capture(display), session.home, "flicked.png").c_str());
  EXPECT_FALSE(fs::exists(opened)) << "the flick opened the item's file";
  EXPECT_TRUE(fs::exists(session.dock.files[1])) << "the user's file went";
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

// A link's text in the form browsers put on a drag ("text/x-moz-url"): its
// address, a line end and its title, in UTF-16 units.
std::string MozURL(const std::u16string &text) {
  return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

std::u16string Utf16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The names of the web locations that drops wrote into the data folder.
std::vector<std::string> DroppedLinks(const std::string &folder) {
  std::vector<std::string> links;
  for (const std::string &name : DataFolderFileNames(folder))
    if (fs::path(name).extension() == ".webloc" && name.rfind("._", 0) != 0) links.push_back(name);
  std::sort(links.begin(), links.end());
  return links;
}

// Links dragged from a browser: one that carries its title is named after
// it at once; one that carries none is named after its address until its
// page, fetched for the site's icon, brings its title.
TEST_F(DockDropsEndToEnd, ADroppedLinkIsNamedAfterItsTitleOrElseAfterItsPagesTitle) {
  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.listening());
  server.route("/menu", {200, "text/html; charset=utf-8",
                         "<html><head><title>Harbour Lights Bakery</title></head><body>Bread.</body></html>"});
  server.route("/cakes", {200, "text/html; charset=utf-8", "<html><head><title>Cakes</title></head></html>"});
  Session session(false, "drops-e2e-links");
  session.dock.morePreferences += "<key>loadFavoriteIconsForWebLocations</key><true/>";
  ASSERT_TRUE(session.Write());
  const std::string &display = desktop->Display();
  auto program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();
  const std::string containers = session.home + "/.local/share/Varnel/Dock Containers";
  testsupport::XDndSource source(display);

  // As browsers drag a link: the address list, the address with its title
  // (a title beyond ASCII) and the address as text.
  const std::string cakes = server.url("/cakes");
  ASSERT_TRUE(source.Drop(session.right - 2, session.y,
                          {{"text/x-moz-url", MozURL(Utf16(cakes) + u"\nCaf\u00e9 Cr\u00e8me Cakes")},
                           {"text/uri-list", cakes + "\r\n"},
                           {"text/plain", cakes}}))
      << program->Output();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return DroppedLinks(containers).size() == 1; }, 15000)) << program->Output();
  EXPECT_EQ(DroppedLinks(containers), std::vector<std::string>{"Café Crème Cakes 1.webloc"})
      << "the drag's title names it, not the page's";

  // A link without a title: named after its address, then after its page.
  ASSERT_TRUE(session.Measure(display));
  const std::string menu = server.url("/menu");
  ASSERT_TRUE(source.Drop(session.right - 2, session.y, {{"text/uri-list", menu + "\r\n"}, {"text/plain", menu}}))
      << program->Output();
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    const std::vector<std::string> links = DroppedLinks(containers);
    return std::count(links.begin(), links.end(), "Harbour Lights Bakery 1.webloc") == 1;
  }, 15000)) << "links: " << ::testing::PrintToString(DroppedLinks(containers)) << "\n" << program->Output();
  EXPECT_EQ(DroppedLinks(containers).size(), 2u) << ::testing::PrintToString(DroppedLinks(containers));
  // The resource fork of each link goes where the link goes: no side file
  // is left under an old name. The link and its side file are renamed one
  // after the other, so a listing between the two may see the old side
  // file for a moment.
  const auto orphans = [&] {
    std::vector<std::string> found;
    const std::vector<std::string> files = DataFolderFileNames(containers);
    for (const std::string &name : files)
      if (name.rfind("._", 0) == 0 && std::count(files.begin(), files.end(), name.substr(2)) != 1) found.push_back(name);
    return found;
  };
  EXPECT_TRUE(testsupport::WaitUntil([&] { return orphans().empty(); }, 10000))
      << "side files of nothing: " << ::testing::PrintToString(orphans());
  // The archive names the renamed file.
  EXPECT_TRUE(session.WaitForArchive([&](const std::vector<std::string> &) {
    const std::string text = testsupport::ReadFile(session.archive);
    return text.find("Harbour Lights Bakery 1.webloc") != std::string::npos &&
           text.find("Café Crème Cakes 1.webloc") != std::string::npos;
  })) << testsupport::ReadFile(session.archive);

  // The name shows above the item under the pointer.
  ASSERT_TRUE(session.Measure(display));
  const QImage before = xscreenshot::Capture(display);
  Pointer(display, session.ItemX(5, 4), session.y, false);
  QImage named;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    named = xscreenshot::Capture(display);
    return ChangedPixels(before, named, session.ItemX(5, 4), session.top - 20, 40) > 40;
  }, 10000)) << "no name above the item";
  testsupport::SaveShot(named, session.home, "link-named.png");
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

// A drag that the user gives up over a gap of the dock (Escape, or a source
// that cancels) takes the insertion line away with it, and the next drop
// there lands as ever.
TEST_F(DockDropsEndToEnd, ADragGivenUpOverTheDockLeavesNoInsertionLine) {
  Session session(false, "drops-e2e-given-up");
  ASSERT_TRUE(session.Write());
  const std::string &display = desktop->Display();
  auto program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();
  // The gap between the first two items; the pointer rests there, as a
  // user's does where a drag ends.
  const int gap = (session.ItemX(3, 0) + session.ItemX(3, 1)) / 2;
  Pointer(display, gap, session.y, 0);
  ASSERT_TRUE(WaitUntilStill(display));
  const QImage before = xscreenshot::Capture(display);
  testsupport::SaveShot(before, session.home, "drag-not-begun.png");

  // The gap's strip from the top of the items to their bottom: the line
  // shows there and nothing else changes there.
  const QRect strip(gap - 2, session.y - 16, 5, 33);
  const auto lined = [&](const QImage &shot) {
    return !shot.isNull() && testsupport::ChangedPixels(before.copy(strip), shot.copy(strip)) > 20;
  };

  testsupport::XDndSource source(display);
  QImage over;
  bool shown = false;
  ASSERT_TRUE(source.Cancel(gap, session.y, {{"text/plain", "Never dropped."}}, [&] {
    shown = testsupport::WaitUntil([&] { return lined(over = xscreenshot::Capture(display)); }, 10000);
  })) << program->Output();
  const std::string overShot = testsupport::SaveShot(over, session.home, "drag-over-gap.png");
  ASSERT_TRUE(shown) << "no insertion line in the gap; screenshot " << overShot;

  QImage after;
  const bool clean = testsupport::WaitUntil([&] {
    after = xscreenshot::Capture(display);
    return !after.isNull() && testsupport::ChangedPixels(before.copy(strip), after.copy(strip)) == 0;
  }, 10000);
  const std::string shot = testsupport::SaveShot(after, session.home, "drag-given-up.png");
  EXPECT_TRUE(clean) << "the insertion line stays; screenshot " << shot;

  ASSERT_TRUE(source.Drop(gap, session.y, {{"text/plain", "Dropped after all."}})) << program->Output();
  EXPECT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) {
    return names.size() == 4 && names[1] == "new.txt";
  })) << ::testing::PrintToString(ArchivedNames(session.archive));
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

// A file dropped on a folder item from another volume, into a folder whose
// disk has no room for it: the dock says so with an alert that names the
// file and that there is not enough room, the file stays whole where it was
// and nothing of it is left in the folder. The alert stays up until
// answered.
TEST_F(DockDropsEndToEnd, AFileThatDoesNotFitInAFolderItemIsNamedInAnAlert) {
  ASSERT_OWN_MOUNTS();
  Session session(false, "drops-e2e-full");
  // A folder on a small disk of its own.
  const std::string disk = session.home + "/Disk", inbox = disk + "/Inbox";
  fs::create_directories(disk);
  ASSERT_EQ(mount("varnel-disk", disk.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  fs::create_directories(inbox);
  session.dock.items.emplace_back("TFolderItem", inbox);
  ASSERT_TRUE(session.Write());
  const std::string movie = session.home + "/Documents/Holiday.bin";
  testsupport::WriteFile(movie, std::string(3 << 20, 'm'));
  const std::string &display = desktop->Display();
  auto program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();
  ASSERT_TRUE(WaitUntilStill(display));
  const std::vector<MappedWindow> before = MappedWindows(display, 100);

  testsupport::XDndSource source(display);
  ASSERT_TRUE(source.Drop(session.ItemX(4, 3), session.y, {{"text/uri-list", "file://" + movie + "\r\n"}}))
      << program->Output();
  // A window that was not there, once the transfer's own window (should it
  // have shown) is gone: the alert. The window manager may show it before
  // it frames it, so it is looked for anew each time.
  testsupport::XClients clients(display);
  const auto alerts = [&] {
    std::vector<MappedWindow> shown;
    if (clients.Titled("Moving Files") != XCB_NONE) return shown;
    for (const MappedWindow &w : MappedWindows(display, 100))
      if (std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; }) &&
          w.width < 640)
        shown.push_back(w);
    return shown;
  };
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !alerts().empty(); }, 15000))
      << "no alert for the file that did not fit\n" << program->Output();
  // Once drawn: light where the alert stands, and the same picture twice in
  // a row.
  QImage screen, previous;
  testsupport::WaitUntil([&] {
    const std::vector<MappedWindow> shown = alerts();
    previous = screen;
    screen = xscreenshot::Capture(display);
    return !shown.empty() && !screen.isNull() && screen == previous &&
           qGray(screen.pixel(shown[0].x + shown[0].width / 2, shown[0].y + shown[0].height / 2)) > 100;
  }, 10000);
  const std::string shot = testsupport::SaveShot(screen, session.home, "no-room.png");
  EXPECT_FALSE(alerts().empty()) << "the alert stays until answered; screenshot " << shot;
  EXPECT_EQ(testsupport::ReadFile(movie).size(), size_t(3 << 20)) << "the file stays whole; screenshot " << shot;
  EXPECT_TRUE(fs::is_empty(inbox)) << "something of it is left in the folder; screenshot " << shot;
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
  umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace

namespace promised_drops {

using Save = testsupport::XDndSource::Save;

// Asks the dock over the bus, every 0.3 s until stopped, for an address it
// refuses: every question gets an answer within ten seconds, a refusal
// included, while the dock is not held.
class BusQuestions {
 public:
  explicit BusQuestions(std::string address) : address_(std::move(address)), thread_([this] { Run(); }) {}
  ~BusQuestions() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Asked() const { return asked_; }
  int Unanswered() const { return unanswered_; }

  // One question now: whether it was answered within the time.
  static bool Answered(const std::string &address, int milliseconds, const char *name = "promised-drops-once") {
    bool answered = false;
    {
      QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
      QDBusMessage call = QDBusMessage::createMethodCall("com.quorvane.Varnel", "/", "com.quorvane.Varnel", "GetURL");
      call << QStringLiteral("varnel://nothing");
      const QDBusMessage reply = bus.call(call, QDBus::Block, milliseconds);
      const QString error = reply.errorName();
      answered = reply.type() == QDBusMessage::ReplyMessage ||
                 (reply.type() == QDBusMessage::ErrorMessage && error != "org.freedesktop.DBus.Error.NoReply" &&
                  error != "org.freedesktop.DBus.Error.Timeout" && error != "org.freedesktop.DBus.Error.ServiceUnknown" &&
                  error != "org.freedesktop.DBus.Error.Disconnected");
    }
    QDBusConnection::disconnectFromBus(name);
    return answered;
  }

 private:
  void Run() {
    while (!stop_) {
      ++asked_;
      if (!Answered(address_, 10000, "promised-drops-questions")) ++unanswered_;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  std::string address_;
  std::atomic<bool> stop_{false};
  std::atomic<int> asked_{0}, unanswered_{0};
  std::thread thread_;
};

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes of every value, with a pattern that shows a piece out of place.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
  return bytes;
}

}  // namespace promised_drops

// A promised file dropped on a folder item whose source never answers:
// while the dock waits for it, a plain file and a second promised file are
// dropped on the dock, and a plain file on the folder item. Each is taken
// in its turn (never inside the first one's wait), the dock answers its bus
// meanwhile, and once the first one's time is over the dock says it did not
// come and lives on.
TEST_F(DockDropsEndToEnd, DropsThatComeWhileAPromisedFileIsAwaitedAreTakenInTheirTurn) {
  using namespace promised_drops;
  Session session(false, "drops-e2e-two");
  const std::string inbox = session.home + "/Inbox";
  fs::create_directories(inbox);
  session.dock.items.emplace_back("TFolderItem", inbox);
  const std::string plain = session.home + "/Documents/Plain.txt", letter = session.home + "/Documents/Letter.txt";
  testsupport::WriteFile(plain, "plain");
  testsupport::WriteFile(letter, "letter");
  ASSERT_TRUE(session.Write());
  const std::string &display = desktop->Display();
  auto program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();
  const int folderX = session.ItemX(4, 3), endX = session.right - 2;
  BusQuestions questions(bus.Address());

  testsupport::XDndSource first(display), second(display), third(display), fourth(display);
  std::atomic<bool> firstAsked{false}, othersDone{false}, firstDone{false};
  std::thread late([&] {
    first.DropDirectSave(folderX, session.y, "Late.txt", "never written", Save::Silent, nullptr, nullptr, 60000, [&] {
      firstAsked = true;
      testsupport::WaitUntil([&] { return othersDone.load(); }, 30000);
    });
    firstDone = true;
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return firstAsked.load(); }, 30000)) << program->Output();
  // Onto the folder first: items added at the dock's end move it along.
  bool plainTaken = false, secondTaken = false, letterTaken = false;
  std::thread others([&] {
    letterTaken = fourth.Drop(folderX, session.y, {{"text/uri-list", "file://" + letter + "\r\n"}}, 30000);
    plainTaken = second.Drop(endX, session.y, {{"text/uri-list", "file://" + plain + "\r\n"}}, 30000);
    secondTaken = third.DropDirectSave(endX, session.y, "Second.txt", "the second", Save::Write, nullptr, nullptr, 30000);
    othersDone = true;
  });
  const bool over = testsupport::WaitUntil([&] { return firstDone.load() && othersDone.load(); }, 90000);
  late.join();
  others.join();
  ASSERT_TRUE(over);
  EXPECT_TRUE(plainTaken && secondTaken && letterTaken) << program->Output();
  EXPECT_TRUE(program->WaitForOutput(
      "Warning: the promised file \"Late.txt\" did not come (its program did not answer in time)", 30000))
      << program->Output();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Names(inbox) == std::vector<std::string>{"Letter.txt"}; }, 15000))
      << "in the folder: " << ::testing::PrintToString(Names(inbox)) << "\n" << program->Output();
  EXPECT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) { return names.size() == 6; }))
      << ::testing::PrintToString(ArchivedNames(session.archive));
  questions.Stop();
  EXPECT_GT(questions.Asked(), 0);
  EXPECT_EQ(questions.Unanswered(), 0) << "the dock left bus questions unanswered while it waited";
  testsupport::SaveShot(xscreenshot::Capture(display), session.home, "drops-while-awaited.png");
  EXPECT_EQ(program->Output().find("double-autorelease"), std::string::npos) << program->Output();
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0) << "the dock is gone";
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

// Ten promised files dropped one after another, each source answering
// seconds later, so that several are awaited at once, on a busy machine
// (two loops beside), with questions on the bus: every file becomes an item,
// the dock answers every question and lives on.
TEST_F(DockDropsEndToEnd, TenPromisedFilesDroppedInARowOnABusyMachineAllCome) {
  using namespace promised_drops;
  Session session(false, "drops-e2e-ten");
  ASSERT_TRUE(session.Write());
  const std::string &display = desktop->Display();
  auto program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();
  std::atomic<bool> busy{true};
  std::vector<std::thread> loops;
  for (int i = 0; i < 2; ++i)
    loops.emplace_back([&] {
      uint64_t spin = 0;
      while (busy.load(std::memory_order_relaxed)) spin = spin * 31 + 7;
      (void)spin;
    });
  BusQuestions questions(bus.Address());
  constexpr int kDrops = 10;
  std::vector<std::unique_ptr<testsupport::XDndSource>> sources;
  std::vector<std::thread> drops;
  std::atomic<int> taken{0};
  for (int i = 0; i < kDrops; ++i) {
    sources.push_back(std::make_unique<testsupport::XDndSource>(display));
    testsupport::XDndSource *source = sources.back().get();
    // Where the dock's end is now: it grows with every item.
    ASSERT_TRUE(session.Measure(display)) << program->Output();
    const int x = session.right - 2, y = session.y;
    drops.emplace_back([source, x, y, i, &taken] {
      const std::string name = "Dropped " + std::to_string(i) + ".txt";
      if (source->DropDirectSave(x, y, name, "file " + std::to_string(i), Save::Write, nullptr, nullptr, 60000, [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
          }))
        ++taken;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  for (std::thread &drop : drops) drop.join();
  busy = false;
  for (std::thread &loop : loops) loop.join();
  EXPECT_EQ(taken.load(), kDrops) << program->Output();
  EXPECT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) { return names.size() == 3 + kDrops; }))
      << ::testing::PrintToString(ArchivedNames(session.archive)) << program->Output();
  questions.Stop();
  EXPECT_EQ(questions.Unanswered(), 0) << "of " << questions.Asked() << " questions";
  testsupport::SaveShot(xscreenshot::Capture(display), session.home, "ten-promised.png");
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0) << "the dock is gone";
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

// Sources that cannot write their file and hand its data instead (listing
// it among their drag's types, as some do): the data is asked for only once
// the source said so, off the main thread, so the dock answers its bus while
// the source holds it; one that dies while it hands its data is told at the
// dock, and one that lives hands 12 MB, dropped on a folder item, which go
// into that folder whole, as the file the source promised. A link dropped on
// the folder item is saved there under its title.
TEST_F(DockDropsEndToEnd, APromisedFilesDataComesOffTheMainThreadIntoTheFolderItWasDroppedOn) {
  using namespace promised_drops;
  Session session(false, "drops-e2e-handed");
  const std::string inbox = session.home + "/Inbox";
  fs::create_directories(inbox);
  session.dock.items.emplace_back("TFolderItem", inbox);
  ASSERT_TRUE(session.Write());
  const std::string &display = desktop->Display();
  auto program = session.Start(display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  ASSERT_TRUE(session.Measure(display)) << program->Output();
  const int folderX = session.ItemX(4, 3);

  // Dies while it hands its data; the dock answers while it holds.
  testsupport::XDndSource dying(display);
  dying.SetListDataOfDirectSave(true);
  bool answeredWhileHeld = false;
  const auto vanish = [&](int piece, xcb_connection_t *, const std::function<void()> &hand) {
    if (piece < 2) return hand();
    answeredWhileHeld = BusQuestions::Answered(bus.Address(), 5000);
    dying.Vanish();
  };
  EXPECT_FALSE(dying.DropDirectSave(session.right - 2, session.y, "Dying.bin", Pattern(60 << 20), Save::Hand, nullptr,
                                    nullptr, 15000, nullptr, vanish));
  EXPECT_TRUE(answeredWhileHeld) << "the dock did not answer while the source held its data";
  EXPECT_TRUE(program->WaitForOutput(
      "Warning: the promised file \"Dying.bin\" did not come (its program went away before it handed its data)",
      15000))
      << program->Output();

  // Lives, and hands 12 MB: they come into the folder it was dropped on.
  testsupport::XDndSource living(display);
  living.SetListDataOfDirectSave(true);
  const std::string content = Pattern(12000000);
  std::string asked;
  ASSERT_TRUE(session.Measure(display));
  ASSERT_TRUE(living.DropDirectSave(folderX, session.y, "Big.bin", content, Save::Hand, &asked, nullptr, 60000))
      << program->Output();
  EXPECT_EQ(fs::path(asked).parent_path().parent_path().string(), inbox) << asked;
  EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(inbox + "/Big.bin"); }, 15000)) << program->Output();
  EXPECT_TRUE(testsupport::ReadFile(inbox + "/Big.bin") == content) << "the data came whole";

  // A link with its title, as browsers drag one.
  testsupport::XDndSource browser(display);
  const std::string address = "https://example.org/harbour";
  std::u16string moz = u"https://example.org/harbour\nHarbour Lights";
  ASSERT_TRUE(browser.Drop(folderX, session.y,
                           {{"text/uri-list", address + "\r\n"},
                            {"text/x-moz-url", std::string(reinterpret_cast<const char *>(moz.data()), moz.size() * 2)}}))
      << program->Output();
  // Named as the dock names a dropped link, its extension hidden (on a file
  // system without user attributes, in a side file of the name's own).
  EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(inbox + "/Harbour Lights 1.webloc"); }, 15000))
      << ::testing::PrintToString(Names(inbox));
  std::vector<std::string> kept = Names(inbox);
  kept.erase(std::remove(kept.begin(), kept.end(), "._Harbour Lights 1.webloc"), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"Big.bin", "Harbour Lights 1.webloc"})) << "nothing else is left there";
  EXPECT_TRUE(session.WaitForArchive([](const std::vector<std::string> &names) { return names.size() == 4; }))
      << "no item was made of what went into the folder: " << ::testing::PrintToString(ArchivedNames(session.archive));
  testsupport::SaveShot(xscreenshot::Capture(display), session.home, "handed-into-folder.png");
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}
