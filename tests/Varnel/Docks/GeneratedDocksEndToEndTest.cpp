// Generated docks in the dock program from the built bundle, for real, on a
// private X server with a window manager: a folder dock grows by an item
// when another process makes a file in its folder and shrinks when it is
// removed; a process dock shows the programs started on the display (the
// file manager first, a helper whose window stays off the task bar never)
// and drops one that ended; a click on a desktop dock's tab at the top opens
// its folder's desktop below it. Screenshots are kept beside the run's
// temporary folder.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace generateddocksendtoend {

// Where the dock window takes input along the row: the leftmost and the
// rightmost column (-1, -1 for nowhere).
std::pair<int, int> InputSpan(const std::string &display, int y) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto atom = [c](const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
  std::vector<xcb_window_t> windows;
  if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      const xcb_window_t top = xcb_query_tree_children(tree)[i];
      windows.push_back(top);
      if (xcb_query_tree_reply_t *inner = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr)) {
        windows.insert(windows.end(), xcb_query_tree_children(inner),
                       xcb_query_tree_children(inner) + xcb_query_tree_children_length(inner));
        free(inner);
      }
    }
    free(tree);
  }
  std::pair<int, int> span{-1, -1};
  for (xcb_window_t w : windows) {
    xcb_get_property_reply_t *p = xcb_get_property_reply(c, xcb_get_property(c, 0, w, type, XCB_ATOM_ATOM, 0, 8), nullptr);
    bool isDock = false;
    if (p && p->format == 32)
      for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i)
        isDock = isDock || static_cast<const xcb_atom_t *>(xcb_get_property_value(p))[i] == dock;
    free(p);
    if (!isDock) continue;
    xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    if (!viewable) continue;
    xcb_translate_coordinates_reply_t *origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    xcb_shape_get_rectangles_reply_t *shape =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_INPUT), nullptr);
    if (origin && shape) {
      const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(shape);
      for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape); ++i) {
        const int rx = origin->dst_x + rects[i].x, ry = origin->dst_y + rects[i].y;
        if (y < ry || y >= ry + rects[i].height) continue;
        span.first = span.first < 0 ? rx : std::min(span.first, rx);
        span.second = std::max(span.second, rx + rects[i].width - 1);
      }
    }
    free(origin);
    free(shape);
  }
  xcb_disconnect(c);
  return span;
}

int Width(std::pair<int, int> span) { return span.first < 0 ? 0 : span.second - span.first + 1; }

// Keeps the screen beside the run's folder, so that it outlives the run.
std::string Keep(const QImage &screen, const char *name) {
  const std::string shot = testsupport::TemporaryRoot() + "/../" + name;
  screen.save(QString::fromStdString(shot), "PNG");
  printf("screenshot %s\n", shot.c_str());
  return shot;
}

// A 64-pixel square PNG of one colour.
void WriteSwatch(const std::string &path, QColor colour) {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(colour);
  image.save(QString::fromStdString(path), "PNG");
}

class GeneratedDocksEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *missing = DockEndToEndMissing()) GTEST_SKIP() << missing;
    desktop = std::make_unique<XDesktop>(false);
    if (!desktop->Missing().empty()) GTEST_SKIP() << "no " << desktop->Missing();
    ASSERT_TRUE(desktop->Ready());
    bus = std::make_unique<testsupport::SessionBus>();
    ASSERT_FALSE(bus->Address().empty());
    home = fs::canonical(testsupport::MakeScratchFolder("generated")).string();
    config = home + "/.config";
    data = home + "/.local/share";
  }
  void TearDown() override {
    if (program) {
      kill(program->Pid(), SIGTERM);
      const int status = program->Wait();
      EXPECT_EQ(status, 0) << program->Output();
      // What the dock said to the end, for a failure above.
      if (HasFailure() && status == 0) printf("the dock's output:\n%s\n", program->Output().c_str());
    }
    program.reset();
    others.clear();
    bus.reset();
    desktop.reset();
  }
  void Launch(const dockfixture::Dock &dock) {
    ASSERT_TRUE(PrepareDockHome(home, dock));
    empty = xscreenshot::Capture(desktop->Display());
    ASSERT_FALSE(empty.isNull());
    program = std::make_unique<RunningDock>(home, desktop->Display(), bus->Address());
    ASSERT_TRUE(program->Loaded());
  }
  // Waits until the dock's width along the row meets the condition; answers it.
  int WaitForWidth(int y, const std::function<bool(int)> &fits) {
    int width = 0;
    testsupport::WaitUntil([&] { return fits(width = Width(InputSpan(desktop->Display(), y))); }, 20000);
    return width;
  }

  std::unique_ptr<XDesktop> desktop;
  std::unique_ptr<testsupport::SessionBus> bus;
  std::unique_ptr<RunningDock> program;
  std::vector<std::unique_ptr<testsupport::Child>> others;
  std::string home, config, data;
  QImage empty;
};

TEST_F(GeneratedDocksEndToEnd, AFolderDockFollowsFilesAnotherProgramMakesAndRemoves) {
  const std::string folder = home + "/Shared Files";
  fs::create_directories(folder);
  for (const char *name : {"Agenda.txt", "Budget.csv"}) testsupport::WriteFile(folder + "/" + name, "text\n");
  dockfixture::Dock dock;
  dock.dockClass = "TFolderDock";
  dock.moreDockKeys = "<key>folderPath</key><string>~/Shared Files</string>";
  dock.magnification = 0;
  Launch(dock);
  const int height = empty.height(), row = height - 10;
  ASSERT_GT(WaitForWidth(row, [](int w) { return w > 0; }), 0) << "the dock never took input\n" << program->Output();
  // The folder is listed on a worker: its items come a moment after the
  // dock, which is as wide as they need once its width holds for a second.
  int two = 0, held = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    const int now = Width(InputSpan(desktop->Display(), row));
    held = now == two ? held + 1 : 0;
    two = now;
    return held >= 50;  // a second, at a reading every 20 ms
  }, 20000));
  const QImage before = WaitUntilDrawn(desktop->Display(), empty, {QPoint(empty.width() / 2, row)}, 8, 20);
  ASSERT_FALSE(before.isNull()) << program->Output();
  Keep(before, "varnel-folder-dock-two.png");

  ASSERT_EQ(std::system(("touch '" + folder + "/Contacts.vcf'").c_str()), 0);
  const int three = WaitForWidth(row, [&](int w) { return w > two; });
  ASSERT_GT(three, two) << "the dock did not grow\n" << program->Output();
  const QImage after = WaitUntilDrawn(desktop->Display(), before, {QPoint(empty.width() / 2 + three / 2 - 30, row - 20)}, 6, 4);
  Keep(after.isNull() ? xscreenshot::Capture(desktop->Display()) : after, "varnel-folder-dock-three.png");

  ASSERT_EQ(std::system(("rm '" + folder + "/Agenda.txt'").c_str()), 0);
  EXPECT_EQ(WaitForWidth(row, [&](int w) { return w < three; }), two) << "one item less\n" << program->Output();
}

TEST_F(GeneratedDocksEndToEnd, AProcessDockShowsStartedProgramsAndDropsEndedOnes) {
  // Each program its own application: a copy of the test window under its
  // own name, with a desktop entry whose icon is a swatch of its own colour.
  const std::string bin = home + "/bin", applications = data + "/applications";
  fs::create_directories(bin);
  fs::create_directories(applications);
  const struct {
    const char *program, *name;
    QColor colour;
  } kinds[] = {{"files", "Files", Qt::red}, {"alpha", "Alpha", Qt::green}, {"helper", "Helper", Qt::yellow},
               {"charlie", "Charlie", Qt::blue}};
  for (const auto &kind : kinds) {
    const std::string path = bin + "/vtest-" + kind.program;
    fs::copy_file(TEST_WINDOW_PATH, path);
    chmod(path.c_str(), 0755);
    WriteSwatch(bin + "/" + kind.program + ".png", kind.colour);
    testsupport::WriteFile(applications + "/vtest-" + kind.program + ".desktop",
                           "[Desktop Entry]\nType=Application\nName=" + std::string(kind.name) + "\nExec=" + path +
                               "\nIcon=" + bin + "/" + kind.program + ".png\n" +
                               (std::string(kind.program) == "files" ? "MimeType=inode/directory;\n" : ""));
  }
  testsupport::WriteFile(config + "/mimeapps.list", "[Default Applications]\ninode/directory=vtest-files.desktop\n");
  const std::vector<std::string> environment = dockfixture::ProgramEnvironment(home, desktop->Display(), bus->Address());
  auto start = [&](const char *name, bool skipTaskbar = false) {
    std::vector<std::string> argv = {bin + "/vtest-" + name};
    if (skipTaskbar) argv.push_back("--skip-taskbar");
    others.push_back(std::make_unique<testsupport::Child>(argv, environment));
    EXPECT_TRUE(others.back()->WaitForOutput("ready")) << others.back()->Output();
    return others.back().get();
  };
  // The windows stand in the top left corner, away from the dock.
  start("files");

  dockfixture::Dock dock;
  dock.dockClass = "TProcessDock";
  dock.magnification = 0;
  Launch(dock);
  const int row = empty.height() - 10;
  // The file manager's item is drawn: the dock's middle shows its swatch.
  const auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        const QImage now = xscreenshot::Capture(desktop->Display());
        return !now.isNull() && red(now.pixelColor(now.width() / 2, row - 14));
      },
      20000))
      << program->Output();
  const int one = Width(InputSpan(desktop->Display(), row));
  ASSERT_GT(one, 0) << program->Output();

  testsupport::Child *alpha = start("alpha");
  const int two = WaitForWidth(row, [&](int w) { return w > one; });
  ASSERT_GT(two, one) << "no item for a started program\n" << program->Output();
  const int step = two - one;
  start("helper", true);
  start("charlie");
  const int three = WaitForWidth(row, [&](int w) { return w > two; });
  EXPECT_EQ(three, two + step) << "one item more: the helper has none\n" << program->Output();

  // The items in order: the file manager, then as the programs came.
  const int left = InputSpan(desktop->Display(), row).first;
  std::vector<QPoint> centres;
  for (int i = 0; i < 3; ++i) centres.push_back(QPoint(left + (one - step) / 2 + step * i + step / 2, row - 14));
  const QImage shown = WaitUntilDrawn(desktop->Display(), empty, centres, 4, 10);
  const std::string shot = Keep(shown.isNull() ? xscreenshot::Capture(desktop->Display()) : shown, "varnel-process-dock.png");
  ASSERT_FALSE(shown.isNull()) << "screenshot " << shot;
  const QColor expected[] = {Qt::red, Qt::green, Qt::blue};
  for (int i = 0; i < 3; ++i) {
    const QColor seen = shown.pixelColor(centres[size_t(i)]);
    EXPECT_TRUE(std::abs(seen.red() - expected[i].red()) < 60 && std::abs(seen.green() - expected[i].green()) < 60 &&
                std::abs(seen.blue() - expected[i].blue()) < 60)
        << "item " << i << " is " << seen.name().toStdString() << "; screenshot " << shot;
  }

  ASSERT_EQ(kill(alpha->Pid(), SIGTERM), 0);
  alpha->WaitWithin(10000);
  EXPECT_EQ(WaitForWidth(row, [&](int w) { return w < three; }), two) << program->Output();
}

TEST_F(GeneratedDocksEndToEnd, AClickOnADesktopDocksTabAtTheTopOpensItsDesktopBelow) {
  const std::string folder = home + "/Desk";
  fs::create_directories(folder);
  for (const char *name : {"one.txt", "two.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  dockfixture::Dock dock;
  dock.dockClass = "TDesktopDock";
  dock.orientation = 2;
  dock.itemSize = 32;
  dock.moreDockKeys = "<key>path</key><string>~/Desk</string><key>uuid</key>"
                      "<string>0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9</string>";
  dock.prefersTab = true;
  dock.magnification = 0;
  // Collapsed to its tab, as a desktop dock stands.
  dock.moreDockKeys += "<key>collapsed</key><true/>";
  Launch(dock);
  const int width = empty.width(), height = empty.height();
  std::pair<int, int> tab;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (tab = InputSpan(desktop->Display(), 3)).first >= 0; }, 20000))
      << program->Output();
  const int x = (tab.first + tab.second) / 2;
  // The pointer comes to rest on the tab first, as a user's does; a click
  // that the dock missed on a busy machine is tried again.
  Pointer(desktop->Display(), x, 3, false);
  std::vector<MappedWindow> popovers;
  const auto shown = [&] {
    popovers.clear();
    for (const MappedWindow &w : MappedWindows(desktop->Display(), 100))
      // The dock's window covers the display; a new desktop's popover may
      // be as wide as a small display, never as tall.
      if (w.width < width || w.height < height) popovers.push_back(w);
    return !popovers.empty();
  };
  bool opened = false;
  for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
    Pointer(desktop->Display(), x, 3, true);
    opened = testsupport::WaitUntil(shown, 5000);
  }
  QImage screen;
  if (opened) {
    const MappedWindow &p = popovers.front();
    screen = WaitUntilDrawn(desktop->Display(), empty, {QPoint(p.x + p.width / 2, p.y + p.height / 2)}, p.height / 4, 40);
  }
  const std::string shot = Keep(screen.isNull() ? xscreenshot::Capture(desktop->Display()) : screen, "varnel-desktop-dock.png");
  ASSERT_TRUE(opened) << "no desktop opened; screenshot " << shot << "\n" << program->Output();
  const MappedWindow &popover = popovers.front();
  EXPECT_GE(popover.y, 3) << "below the tab; screenshot " << shot;
  EXPECT_LT(popover.y, 80) << "right below the top edge; screenshot " << shot;
  EXPECT_LT(popover.x, x) << "around the tab; screenshot " << shot;
  EXPECT_GT(popover.x + popover.width, x) << "around the tab; screenshot " << shot;
}

// Two desktop docks, collapsed to their tabs at the top and at the bottom
// edge. One click on a tab shows its desktop; with it shown, one click on
// the other tab shows the other's (the press closes the first), and one
// click on that tab again only hides its desktop.
TEST_F(GeneratedDocksEndToEnd, OneClickOnAnotherDesktopsTabShowsThatDesktop) {
  // A screen tall enough that the two popovers lie in its two halves.
  desktop.reset();
  desktop = std::make_unique<XDesktop>(false, "1280x1024x24");
  ASSERT_TRUE(desktop->Ready());
  std::vector<dockfixture::Dock> docks;
  for (const char *name : {"Top", "Bottom"}) {
    fs::create_directories(home + "/" + name);
    testsupport::WriteFile(home + "/" + name + "/note.txt", name);
    dockfixture::Dock dock;
    dock.dockClass = "TDesktopDock";
    dock.orientation = docks.empty() ? 2 : 3;
    dock.itemSize = 32;
    dock.prefersTab = true;
    dock.magnification = 0;
    dock.moreDockKeys = std::string("<key>path</key><string>~/") + name + "</string><key>uuid</key><string>" +
                        (docks.empty() ? "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9" : "1A2B3C4D-5E6F-4708-9A1B-2C3D4E5F6A7B") +
                        "</string><key>collapsed</key><true/>";
    docks.push_back(dock);
  }
  ASSERT_TRUE(dockfixture::WritePreferences(config, docks.front()));
  ASSERT_TRUE(dockfixture::WriteDataFolder(data + "/Varnel", docks));
  empty = xscreenshot::Capture(desktop->Display());
  ASSERT_FALSE(empty.isNull());
  program = std::make_unique<RunningDock>(home, desktop->Display(), bus->Address());
  ASSERT_TRUE(program->Loaded());
  const int width = empty.width(), height = empty.height();
  const int topRow = 3, bottomRow = height - 4;
  std::pair<int, int> top, bottom;
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        top = InputSpan(desktop->Display(), topRow);
        bottom = InputSpan(desktop->Display(), bottomRow);
        return top.first >= 0 && bottom.first >= 0;
      },
      20000))
      << program->Output();
  const int topX = (top.first + top.second) / 2, bottomX = (bottom.first + bottom.second) / 2;
  // The desktop's popovers shown now: the top one's hangs from the top
  // edge, the bottom one's stands on the bottom edge.
  enum Shown { kNone, kTop, kBottom, kBoth };
  std::string seen;
  QRect lowest;  // the last popover seen in the lower half
  const auto shown = [&] {
    bool upper = false, lower = false;
    seen.clear();
    for (const MappedWindow &w : MappedWindows(desktop->Display(), 100)) {
      if (w.width >= width) continue;
      seen += " " + std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x" +
              std::to_string(w.height);
      upper = upper || w.y + w.height / 2 < height / 2;
      lower = lower || w.y + w.height / 2 >= height / 2;
      if (w.y + w.height / 2 >= height / 2) lowest = QRect(w.x, w.y, w.width, w.height);
    }
    return upper && lower ? kBoth : upper ? kTop : lower ? kBottom : kNone;
  };

  // The first click; one that the dock missed as it settled on a busy
  // machine is tried again.
  Pointer(desktop->Display(), topX, topRow, false);
  bool opened = false;
  for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
    Pointer(desktop->Display(), topX, topRow, true);
    opened = testsupport::WaitUntil([&] { return shown() == kTop; }, 5000);
  }
  ASSERT_TRUE(opened) << "the top tab showed no desktop:" << seen << "\n" << "\n" << program->Output();

  // One click on the other tab, never repeated.
  Pointer(desktop->Display(), bottomX, bottomRow, false);
  Pointer(desktop->Display(), bottomX, bottomRow, true);
  const bool switched = testsupport::WaitUntil([&] { return shown() == kBottom; }, 10000);
  // Mapped, the popover may not be drawn yet: the screenshot waits for it.
  QImage screen;
  if (switched) screen = WaitUntilDrawn(desktop->Display(), empty, {lowest.center()}, lowest.height() / 4, 40);
  const std::string shot =
      Keep(screen.isNull() ? xscreenshot::Capture(desktop->Display()) : screen, "varnel-desktop-switch.png");
  EXPECT_TRUE(switched) << "one click on the other tab did not show its desktop (" << shown() << seen << "); screenshot "
                        << shot << "\n"
                        << program->Output();
  // Shown, it stays: the press that asked for it, read late by the desktop
  // program, does not close it.
  if (switched) {
    testsupport::WaitUntil([] { return false; }, 1500);
    EXPECT_EQ(shown(), kBottom) << "the desktop the click showed closed by itself:" << seen;
  }

  // One click on its tab hides it, and it stays hidden.
  Pointer(desktop->Display(), bottomX, bottomRow, true);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return shown() == kNone; }, 10000)) << shown() << seen;
  // Long enough for a request the click would wrongly have made to show it.
  testsupport::WaitUntil([] { return false; }, 1500);
  const std::string hidden = Keep(xscreenshot::Capture(desktop->Display()), "varnel-desktop-hidden.png");
  EXPECT_EQ(shown(), kNone) << "the click on the tab of the shown desktop showed it again:" << seen << "; screenshot "
                            << hidden;
}

}  // namespace generateddocksendtoend
