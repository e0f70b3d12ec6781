// What the user just did lands where the user did it and stays in sight,
// end to end: the program started from the bundle as the dock starts it, on
// a private X server with a window manager, real keys and pointer through
// XTest, a file manager's cut on the clipboard of an X client of the test's
// own, what the desktop shows read from screenshots. Each test runs on a
// quiet machine and beside busy loops on the program's own core.
//
// A paste lands at the pointer, or in the clear place nearest to it (the
// strip left of the columns counts), on a small desktop with a group and on
// one of 150 entries; on a desktop showing its hundred, what was pasted,
// renamed in place or made stays in sight when the folder is listed again:
// a newcomer the user did not touch gives way.

#include <gtest/gtest.h>

#include <QImage>
#include <QUrl>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DesktopProgramX11.h"
#include "TestFolder.h"
#include "XClipboard.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace desktoppasteatpointerx11test {

using namespace desktopprogram;

// Two loops spinning on the first core while they live, where the program
// runs too (its wrapper pins it there).
class BusyLoops {
 public:
  BusyLoops() {
    for (int i = 0; i < 2; ++i)
      loops_.emplace_back([this] {
        cpu_set_t first;
        CPU_ZERO(&first);
        CPU_SET(0, &first);
        pthread_setaffinity_np(pthread_self(), sizeof first, &first);
        uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin * 31 + 7;
        (void)spin;
      });
  }
  ~BusyLoops() {
    stop_ = true;
    for (std::thread &loop : loops_) loop.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

// Quiet (false) or beside busy loops (true).
class DesktopPasteAtPointerX11 : public DesktopProgramX11, public ::testing::WithParamInterface<bool> {
 protected:
  DesktopPasteAtPointerX11() : DesktopProgramX11("x11pasteat", "1280x800x24", "{{616, 20}, {48, 48}}") {}
  void SetUp() override {
    DesktopProgramX11::SetUp();
    elsewhere = root + "/Elsewhere";
    fs::create_directories(elsewhere);
    if (GetParam()) busy.emplace();
  }
  void TearDown() override { busy.reset(); }
  // The program, tracing (its listings say how many entries they counted),
  // on the busy core when the loops spin.
  Program StartTracing() {
    std::vector<std::string> wrapper;
    if (busy) wrapper = {"/usr/bin/taskset", "-c", "0"};
    wrapper.insert(wrapper.end(), {"/usr/bin/env", "VARNEL_DEBUG=1"});
    return Start(wrapper);
  }
  // The picture cut in a file manager, then Control-V with the pointer at
  // the point of the popover; returns once the file is in the folder.
  void PasteAt(DesktopScene &scene, Program &program, const std::string &name, QPoint pointer) {
    const std::string uri =
        QUrl::fromLocalFile(QString::fromStdString(elsewhere + "/" + name)).toEncoded().toStdString();
    testsupport::ClipboardOwner owner(desktop.Display(), {{"text/uri-list", uri + "\r\n"},
                                                          {"x-special/gnome-copied-files", "cut\n" + uri}});
    ASSERT_TRUE(WaitUntil([&] { return owner.Owns(); }));
    scene.input.MoveTo(scene.popover.x + pointer.x(), scene.popover.y + pointer.y());
    ASSERT_TRUE(scene.input.TypeWithControl("v"));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder + "/" + name); }, 30000)) << program.Child().Output();
  }
  // The program listed the folder and counted that many entries.
  static ::testing::AssertionResult Listed(Program &program, int entries) {
    const std::string line = "desktop listing: " + std::to_string(entries) + " entries";
    if (program.Child().WaitForOutput(line, 30000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no listing of " << entries << " entries";
  }

  std::string elsewhere;
  std::optional<BusyLoops> busy;
};

// Where a picture of the colour shows whole (the centre of its pixels, in
// popover coordinates); nothing while it shows cut or not at all.
std::optional<QPoint> PictureAt(const QImage &shot, const MappedWindow &popover, Colour colour) {
  long x = 0, y = 0, count = 0;
  for (int py = std::max(0, popover.y); py < std::min(shot.height(), popover.y + popover.height); ++py)
    for (int px = std::max(0, popover.x); px < std::min(shot.width(), popover.x + popover.width); ++px)
      if (Close(shot.pixel(px, py), colour, 20)) x += px - popover.x, y += py - popover.y, ++count;
  if (count < 60 * 60) return std::nullopt;
  return QPoint(int(x / count), int(y / count));
}

double Distance(QPoint a, QPoint b) { return std::hypot(double(a.x() - b.x()), double(a.y() - b.y())); }

// A picture pasted at a point of the popover.
struct Pasted {
  const char *name;
  Colour colour;
  QPoint pointer;
};

// At most one cell away: a picture put down over another object takes the
// clear place nearest to the pointer, a cell's height (134) or so away.
constexpr double kNear = 150;

// The review's desktop: fourteen entries in the cells the program gave
// them, two of them in a group "Pair" that the user put in the strip left
// of the columns, the top left cell free. Pictures cut elsewhere and pasted
// with the pointer below the group, over the first picture pasted, and at
// the top of the strip each land there or in the clear place nearest (below
// the first, in the strip), not in a free cell across the desktop.
TEST_P(DesktopPasteAtPointerX11, PastesLandAtThePointerOnASmallDesktopWithAGroup) {
  for (int i = 1; i <= 8; ++i) testsupport::WriteFile(folder + "/d" + std::to_string(i) + ".txt", "d");
  WritePNG(folder + "/red.png", 48, Colour{220, 30, 30});
  WritePNG(folder + "/blue.png", 48, Colour{30, 30, 220});
  fs::create_directories(folder + "/Invoices");
  testsupport::WriteFile(folder + "/Invoices/one.txt", "1");
  testsupport::WriteFile(folder + "/Invoices/two.txt", "2");
  fs::create_directories(folder + "/Empty");
  testsupport::WriteFile(folder + "/blob.bin", std::string(300, '\x7f'));
  MakeDocument(folder, document, [&](TDesktop *made) {
    // 600 wide, as the dock made desktops before they were as wide as whole
    // columns: columns of 160 points from 120, flush with the right edge,
    // and a strip at their left; rows of 134.
    made->SetFrame(CGRectMake(0, 0, 600, 400));
    const struct {
      const char *name;
      int column, row;
    } cells[] = {{"blob.bin", 1, 0}, {"Empty", 2, 0}, {"d3.txt", 0, 1}, {"d1.txt", 1, 1}, {"Invoices", 2, 1},
                 {"d6.txt", 0, 2},   {"d5.txt", 1, 2}, {"d4.txt", 2, 2}, {"red.png", 0, 3}, {"d8.txt", 1, 3},
                 {"d7.txt", 2, 3}};
    for (const auto &cell : cells)
      Place(made, folder + "/" + cell.name, CGPointMake(122 + 160 * cell.column, 134 * cell.row));
    const CGPoint strip = CGPointMake(0, 134);
    Group(made, "Pair", strip, {Place(made, folder + "/d2.txt", strip), Place(made, folder + "/blue.png", strip)});
  });
  const Pasted pastes[] = {
      {"green.png", {20, 200, 20}, {86, 357}},
      {"yellow.png", {230, 230, 20}, {96, 327}},
      {"magenta.png", {220, 20, 220}, {60, 50}},
  };
  for (const Pasted &paste : pastes) WritePNG(elsewhere + "/" + paste.name, 48, paste.colour);
  DesktopScene scene(desktop);
  Program program = StartTracing();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  // In sight: the group and the first three rows, but for the top left cell.
  ASSERT_EQ(RestingObjects(scene, 9).size(), 9u);
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  const std::string mode = GetParam() ? "busy" : "quiet";
  for (const Pasted &paste : pastes) {
    SCOPED_TRACE(paste.name);
    PasteAt(scene, program, paste.name, paste.pointer);
    if (HasFatalFailure()) return;
    std::optional<QPoint> at;
    const bool shown =
        WaitUntil([&] { return (at = PictureAt(scene.Still(), scene.popover, paste.colour)).has_value(); }, 20000);
    const std::string shot = Shot(scene.shot, "paste-pointer-" + mode + "-" + paste.name);
    ASSERT_TRUE(shown) << "the pasted picture does not show; " << shot;
    EXPECT_LT(Distance(*at, paste.pointer), kNear) << "landed at " << at->x() << "," << at->y()
                                                   << ", away from the pointer; " << shot;
  }
  program.End();
}

// A desktop of 150 entries laid out by the program, 600 wide as desktops
// made before (100 shown, "50 others...", every cell of its columns taken,
// the strip at their left empty): a picture pasted in the
// strip left of the columns lands there, one pasted over an icon takes the
// clear place nearest (in the strip, not a free cell below the hundred),
// one pasted lower in the strip lands there; each stays in sight when the
// folder is listed again with it: untouched newcomers give way.
TEST_P(DesktopPasteAtPointerX11, PastesLandAtThePointerAndStayInSightOnADesktopOf150Entries) {
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    testsupport::WriteFile(folder + "/" + name, name);
  }
  MakeDocument(folder, document, [](TDesktop *made) { made->SetFrame(CGRectMake(0, 0, 600, 400)); });
  const Pasted pastes[] = {
      {"green.png", {20, 200, 20}, {60, 60}},
      {"yellow.png", {230, 230, 20}, {210, 190}},  // over the icon of the first column's second row
      {"magenta.png", {220, 20, 220}, {60, 330}},
  };
  for (const Pasted &paste : pastes) WritePNG(elsewhere + "/" + paste.name, 48, paste.colour);
  DesktopScene scene(desktop);
  Program program = StartTracing();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  ASSERT_TRUE(Listed(program, 150)) << program.Child().Output();
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  const std::string mode = GetParam() ? "busy" : "quiet";
  int entries = 150;
  std::vector<const Pasted *> done;
  for (const Pasted &paste : pastes) {
    SCOPED_TRACE(paste.name);
    PasteAt(scene, program, paste.name, paste.pointer);
    if (HasFatalFailure()) return;
    // Listed again with the file in the folder: it and those pasted before
    // it still show, where they landed.
    ASSERT_TRUE(Listed(program, ++entries)) << program.Child().Output();
    done.push_back(&paste);
    std::map<const Pasted *, std::optional<QPoint>> at;
    const bool shown = WaitUntil([&] {
      const QImage still = scene.Still();
      bool all = true;
      for (const Pasted *p : done) all = (at[p] = PictureAt(still, scene.popover, p->colour)).has_value() && all;
      return all;
    }, 20000);
    const std::string shot = Shot(scene.shot, "paste-150-" + mode + "-" + paste.name);
    ASSERT_TRUE(shown) << "a pasted picture is not in sight; " << shot;
    EXPECT_LT(Distance(*at[&paste], paste.pointer), kNear)
        << "landed at " << at[&paste]->x() << "," << at[&paste]->y() << ", away from the pointer; " << shot;
  }
  program.End();
}

// A desktop of 150 entries showing its hundred, a picture among them: the
// picture renamed in place, then a new folder made with Control-Shift-N.
// Listed again, both show: an untouched newcomer gave way.
TEST_P(DesktopPasteAtPointerX11, ARenamedFileAndANewFolderStayInSightOnADesktopOf150Entries) {
  const Colour orange{240, 140, 20};
  // First in the folder's order and oldest: it is among the hundred and
  // takes the top right cell.
  WritePNG(folder + "/a-orange.png", 48, orange);
  const struct timespec old[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/a-orange.png").c_str(), old, 0), 0);
  for (int i = 0; i < 149; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    testsupport::WriteFile(folder + "/" + name, name);
  }
  MakeDocument(folder, document, [](TDesktop *) {});
  DesktopScene scene(desktop);
  Program program = StartTracing();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  ASSERT_TRUE(Listed(program, 150)) << program.Child().Output();
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  std::optional<QPoint> picture;
  ASSERT_TRUE(WaitUntil([&] { return (picture = PictureAt(scene.Still(), scene.popover, orange)).has_value(); }))
      << "the picture is not in sight; " << Shot(scene.shot, "rename-150-missing.png");
  const std::string mode = GetParam() ? "busy" : "quiet";

  // Selected by a click, then a long press on its title opens the editor;
  // the name without its extension is selected, and typing replaces it.
  const QPoint icon(scene.popover.x + picture->x(), scene.popover.y + picture->y());
  scene.input.Click(icon.x(), icon.y());
  const QPoint title(icon.x(), icon.y() + 44);
  scene.input.MoveTo(title.x(), title.y());
  scene.input.Button(1, true);
  Pause(450);  // a long press: time must pass with the button held
  scene.input.Button(1, false);
  xcb_window_t editor = XCB_NONE;
  ASSERT_TRUE(WaitUntil([&] {
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 10))
      if (w.width < 300 && w.height < 80 && w.y > scene.popover.y && w.y < scene.popover.y + scene.popover.height)
        editor = w.id;
    return editor != XCB_NONE;
  })) << "no editor; " << Shot(scene.Still(), "rename-150-" + mode + "-no-editor.png");
  ASSERT_TRUE(scene.input.WaitForFocusIn(editor)) << Shot(scene.Still(), "rename-150-" + mode + "-editor.png");
  ASSERT_TRUE(scene.input.Type("renamed"));
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder + "/renamed.png"); }, 20000)) << program.Child().Output();

  // A new folder; its title field shows under it, and Return keeps its name.
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  ASSERT_TRUE(scene.input.Chord({Input::kControl, Input::kShift}, "n"));
  MappedWindow field{};
  ASSERT_TRUE(WaitUntil([&] {
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 10))
      if (w.width < 300 && w.height < 80 && w.y > scene.popover.y && w.y < scene.popover.y + scene.popover.height)
        field = w;
    return field.id != XCB_NONE;
  })) << "no new folder; " << Shot(scene.Still(), "rename-150-" + mode + "-no-folder.png");
  ASSERT_TRUE(scene.input.WaitForFocusIn(field.id));
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(Gone(field));
  ASSERT_TRUE(std::any_of(fs::directory_iterator(folder), fs::directory_iterator(),
                          [](const fs::directory_entry &entry) { return entry.is_directory(); }))
      << "no folder made: " << Describe(Names());
  // The folder's icon: what stands above its title, unlike the background.
  const QRect folderIcon(field.x + field.width / 2 - 24 - scene.popover.x, field.y - 60 - scene.popover.y, 48, 48);
  auto folderShows = [&](const QImage &shot) {
    int drawn = 0;
    for (int y = folderIcon.top(); y <= folderIcon.bottom(); ++y)
      for (int x = folderIcon.left(); x <= folderIcon.right(); ++x)
        drawn += !Close(shot.pixel(scene.popover.x + x, scene.popover.y + y), scene.background, 30);
    return drawn > 48 * 48 / 2;
  };
  ASSERT_TRUE(folderShows(scene.Still())) << "no folder above its title; " << Shot(scene.shot, "rename-150-" + mode + "-folder.png");
  ASSERT_TRUE(Listed(program, 151)) << program.Child().Output();

  // Both still on the desktop once the listing is drawn: the folder where
  // the view shows it, the picture under its new name where it stood, at
  // the top.
  const bool folderKept = WaitUntil([&] { return folderShows(scene.Still()); }, 10000);
  EXPECT_TRUE(folderKept) << "the new folder left the desktop; "
                          << Shot(scene.shot, "rename-150-" + mode + "-after-folder.png");
  // Scrolled up until the view moves no more.
  WaitUntil([&] {
    const QImage before = scene.Still();
    return ScrollToEnd(scene, false) == before;
  }, 30000);
  const bool pictureKept =
      WaitUntil([&] { return PictureAt(scene.Still(), scene.popover, orange).has_value(); }, 10000);
  EXPECT_TRUE(pictureKept) << "the renamed picture left the desktop; "
                           << Shot(scene.shot, "rename-150-" + mode + "-after-picture.png");
  program.End();
}

// A new desktop of fourteen entries, laid out by the program: its columns
// fill its width, the first at its left edge; no empty strip is left there.
TEST_P(DesktopPasteAtPointerX11, ANewDesktopsFirstLayoutFillsItsWidth) {
  for (int i = 1; i <= 14; ++i) testsupport::WriteFile(folder + "/n" + std::to_string(i) + ".txt", "n");
  MakeDocument(folder, document, [](TDesktop *) {});
  DesktopScene scene(desktop);
  Program program = StartTracing();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  // Three rows of four in sight.
  const std::vector<QRect> shown = RestingObjects(scene, 12);
  const std::string shot = Shot(scene.shot, std::string("first-layout-") + (GetParam() ? "busy" : "quiet") + ".png");
  ASSERT_EQ(shown.size(), 12u) << Describe(shown) << "; " << shot;
  // The first column's icons stand in the middle of its 160 points.
  EXPECT_LT(shown.front().left(), 100) << "an empty strip at the left: " << Describe(shown) << "; " << shot;
  program.End();
}

INSTANTIATE_TEST_SUITE_P(QuietAndBusy, DesktopPasteAtPointerX11, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Busy" : "Quiet"; });

}  // namespace desktoppasteatpointerx11test
