// Two docks at the right edge of the dock program built as a bundle, on a
// private X server with a window manager, driven with the real pointer:
// "Music" (six items) stands above "Work" (three items), which hides at the
// edge showing its tab. Music dragged by its body down onto Work's tab and
// let go stands beside Work, not over it; the screen then takes a smaller
// resolution, at which the two docks' places along the edge, each kept
// relative to the edge's length, would overlap: Work, brought out by the
// pointer, stands clear of Music. Three docks at the left edge stay apart
// when the middle one grows by a dropped file, and when the program starts
// from places that overlap. Screenshots of each state are kept beside the
// test's home.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "WaitUntil.h"
#include "XDragAndDrop.h"
#include "XRandR.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace dockplacese2e {

// A placement record of the dock on a display of the size, its middle at
// `position` along the edge; the display number is no real one, so that any
// display the dock finds takes the place relative to its size.
std::string Placed(int position, int width, int height) {
  return "<key>configurations</key><dict><key>system.class</key><string>TObjectArray</string>"
         "<key>system.objects</key><array><dict><key>system.class</key><string>TDockConfiguration</string>"
         "<key>position</key><integer>" + std::to_string(position) + "</integer>"
         "<key>titlePosition</key><integer>0</integer><key>displayID</key><integer>1</integer>"
         "<key>bounds.origin.x</key><real>0</real><key>bounds.origin.y</key><real>0</real>"
         "<key>bounds.size.width</key><real>" + std::to_string(width) + "</real>"
         "<key>bounds.size.height</key><real>" + std::to_string(height) + "</real></dict></array></dict>";
}

// Where the dock window takes input near the right edge of a screen of that
// width: one rectangle for each dock (its body, or its tab while it hides),
// from the top down.
std::vector<QRect> RightEdgeRects(const std::string &display, int width) {
  std::vector<QRect> rects;
  for (const QRect &rect : DockInputRects(display))
    if (rect.right() >= width - 2 && rect.left() > width - 200) rects.push_back(rect);
  std::sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
  return rects;
}

bool Overlap(const QRect &a, const QRect &b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); }

std::string Describe(const std::vector<QRect> &rects) {
  std::string text;
  for (const QRect &r : rects)
    text += "[" + std::to_string(r.top()) + ".." + std::to_string(r.bottom()) + " x " + std::to_string(r.left()) +
            ".." + std::to_string(r.right()) + "] ";
  return text;
}

// Presses on the point, moves the pointer by dy in steps and lets go.
void DragBy(const std::string &display, int x, int y, int dy) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto move = [&](int to) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(to), 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  };
  move(y);
  xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  for (int i = 1; i <= 12; ++i) move(y + dy * i / 12);
  xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

TEST(DockPlacesEndToEnd, DocksAtOneEdgeStayClearOfEachOtherAfterADragAndANewResolution) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false, "1280x800x24");
  const std::string &display = desktop.Display();
  ASSERT_TRUE(xrandr::SetScreenSize(display, 1280, 800));
  const std::string home = testsupport::MakeScratchFolder("dock-places");
  fs::create_directories(home + "/Documents");
  auto dockOf = [&](const char *title, int files, int position, bool hides) {
    dockfixture::Dock dock;
    for (int i = 0; i < files; ++i) {
      dock.files.push_back(home + "/Documents/" + title + " " + std::to_string(i) + ".txt");
      testsupport::WriteFile(dock.files.back(), "A note.\n");
    }
    dock.orientation = 1;
    dock.magnification = 0;
    dock.autoHiding = hides;
    dock.prefersTab = hides;
    dock.morePreferences = "<key>disableDockAnimations</key><true/><key>snapToGrid</key><false/>";
    dock.moreDockKeys = "<key>title</key><string>" + std::string(title) + "</string>" + Placed(position, 1280, 800);
    return dock;
  };
  // 338 and 176 points long: 23 points apart at this resolution.
  const std::vector<dockfixture::Dock> docks = {dockOf("Music", 6, 300, false), dockOf("Work", 3, 580, true)};
  ASSERT_TRUE(dockfixture::WritePreferences(home + "/.config", docks[0]));
  ASSERT_TRUE(dockfixture::WriteDataFolder(home + "/.local/share/Varnel", docks));
  RunningDock program(home, display, bus.Address());
  ASSERT_TRUE(program.Loaded());

  std::vector<QRect> rects;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (rects = RightEdgeRects(display, 1280)).size() == 2; }, 10000))
      << Describe(rects) << program.Output();
  WaitUntilStill(display);
  rects = RightEdgeRects(display, 1280);
  testsupport::SaveShot(xscreenshot::Capture(display), home, "1-apart.png");
  ASSERT_EQ(rects.size(), 2u);
  const QRect music = rects[0], tab = rects[1];
  ASSERT_GT(music.height(), 300) << Describe(rects);
  ASSERT_LT(tab.height(), 150) << "Work hides, showing its tab: " << Describe(rects);
  ASSERT_FALSE(Overlap(music, tab)) << Describe(rects);

  // Music, taken by its body above its first item, goes down over Work's tab.
  DragBy(display, music.center().x(), music.top() + 2, 120);
  const bool apart = testsupport::WaitUntil(
      [&] {
        rects = RightEdgeRects(display, 1280);
        return rects.size() == 2 && rects[0].height() > 300 && !Overlap(rects[0], rects[1]);
      },
      10000);
  WaitUntilStill(display);
  const std::string dropped = testsupport::SaveShot(xscreenshot::Capture(display), home, "2-music-let-go-over-work.png");
  EXPECT_TRUE(apart) << "Music stands over Work's tab: " << Describe(RightEdgeRects(display, 1280)) << "; screenshot "
                     << dropped;
  rects = RightEdgeRects(display, 1280);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_GT(rects[0].top(), music.top()) << "it stays as near as it fits to where it was let go";

  // A smaller resolution; Work brought out by the pointer at the edge by its tab.
  ASSERT_TRUE(xrandr::SetScreenSize(display, 1024, 700));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return RightEdgeRects(display, 1024).size() == 2; }, 10000))
      << Describe(RightEdgeRects(display, 1024)) << program.Output();
  WaitUntilStill(display);
  rects = RightEdgeRects(display, 1024);
  testsupport::SaveShot(xscreenshot::Capture(display), home, "3-at-1024x700.png");
  ASSERT_EQ(rects.size(), 2u);
  const QRect smallTab = rects[0].height() > 300 ? rects[1] : rects[0];
  Pointer(display, 1022, smallTab.center().y(), 0);
  const bool out = testsupport::WaitUntil(
      [&] {
        rects = RightEdgeRects(display, 1024);
        return rects.size() == 2 && rects[0].height() > 150 && rects[1].height() > 150;
      },
      10000);
  WaitUntilStill(display);
  rects = RightEdgeRects(display, 1024);
  const std::string revealed = testsupport::SaveShot(xscreenshot::Capture(display), home, "4-work-out-at-1024x700.png");
  ASSERT_TRUE(out) << "Work did not come out: " << Describe(rects) << "; screenshot " << revealed;
  EXPECT_FALSE(Overlap(rects[0], rects[1])) << "Work out over Music: " << Describe(rects) << "; screenshot " << revealed;
  for (const QRect &r : rects) EXPECT_LE(r.bottom(), 699) << Describe(rects);

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

// Where the dock window takes input along the left edge: one rectangle for
// each dock, from the top down (docks over one another make one).
std::vector<QRect> LeftEdgeRects(const std::string &display) {
  std::vector<QRect> rects;
  for (const QRect &rect : DockInputRects(display))
    if (rect.left() <= 1 && rect.right() < 200) rects.push_back(rect);
  std::sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
  return rects;
}

// The left edge of a 640x480 screen holds "Top" (one file), "Main" (three)
// and "Low" (one), 18 points apart. Whatever makes Main longer or puts it
// over the others, they stand apart once it is laid out: a file dropped on
// it by another program (Main keeps its place, the others make way), and a
// start from an archive whose places overlap (as earlier versions left
// docks that grew).
TEST(DockPlacesEndToEnd, DocksAtOneEdgeStandApartWhenOneGrowsAndAfterAStart) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  const std::string &display = desktop.Display();
  const std::string home = testsupport::MakeScratchFolder("dock-grows");
  fs::create_directories(home + "/Documents");
  auto dockOf = [&](const char *title, int files, int position) {
    dockfixture::Dock dock;
    for (int i = 0; i < files; ++i) {
      dock.files.push_back(home + "/Documents/" + title + " " + std::to_string(i) + ".txt");
      testsupport::WriteFile(dock.files.back(), "A note.\n");
    }
    dock.orientation = 0;
    dock.magnification = 0;
    dock.morePreferences = "<key>disableDockAnimations</key><true/><key>showDockInfoButton</key><false/>";
    dock.moreDockKeys = "<key>title</key><string>" + std::string(title) + "</string>" + Placed(position, 640, 480);
    return dock;
  };
  auto expectApart = [&](const std::vector<QRect> &rects, const std::string &shot) {
    EXPECT_EQ(rects.size(), 3u) << "three docks, none over another: " << Describe(rects) << "; screenshot " << shot;
    for (size_t i = 1; i < rects.size(); ++i)
      EXPECT_FALSE(Overlap(rects[i - 1], rects[i])) << Describe(rects) << "; screenshot " << shot;
    for (const QRect &r : rects) EXPECT_TRUE(r.top() >= 0 && r.bottom() <= 479) << Describe(rects);
  };

  struct Case {
    const char *what;
    int mainPosition;  // Main's middle along the edge
  } cases[] = {{"a file dropped on Main", 200}, {"a start from places that overlap", 130}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // 68, 176 and 68 points long.
    const std::vector<dockfixture::Dock> docks = {dockOf("Top", 1, 60), dockOf("Main", 3, c.mainPosition),
                                                  dockOf("Low", 1, 340)};
    ASSERT_TRUE(dockfixture::WritePreferences(home + "/.config", docks[0]));
    ASSERT_TRUE(dockfixture::WriteDataFolder(home + "/.local/share/Varnel", docks));
    RunningDock program(home, display, bus.Address());
    ASSERT_TRUE(program.Loaded());
    std::vector<QRect> rects;
    testsupport::WaitUntil([&] { return (rects = LeftEdgeRects(display)).size() == 3; }, 10000);
    WaitUntilStill(display);
    rects = LeftEdgeRects(display);
    const std::string started = testsupport::SaveShot(xscreenshot::Capture(display), home,
                                                      std::string("started-main-at-") +
                                                          std::to_string(c.mainPosition) + ".png");
    expectApart(rects, started);

    if (c.mainPosition == 200) {
      ASSERT_EQ(rects.size(), 3u);
      const QRect main = rects[1];
      // Another program drops a file in the band before Main's middle item.
      const std::string dropped = home + "/Documents/dropped.txt";
      testsupport::WriteFile(dropped, "dropped");
      testsupport::XDndSource source(display);
      ASSERT_TRUE(source.Drop(main.center().x(), main.center().y() - 23, {{"text/uri-list", "file://" + dropped + "\r\n"}}))
          << program.Output();
      const bool grown = testsupport::WaitUntil(
          [&] {
            rects = LeftEdgeRects(display);
            return std::any_of(rects.begin(), rects.end(), [&](const QRect &r) { return r.height() > main.height() + 40; });
          },
          10000);
      WaitUntilStill(display);
      rects = LeftEdgeRects(display);
      const std::string shot = testsupport::SaveShot(xscreenshot::Capture(display), home, "main-grown.png");
      ASSERT_TRUE(grown) << "Main did not grow: " << Describe(rects) << "; screenshot " << shot;
      expectApart(rects, shot);
      if (rects.size() == 3) {
        EXPECT_NEAR(rects[1].center().y(), main.center().y(), 2) << "Main keeps its place; the others make way";
        EXPECT_GT(rects[1].height(), main.height() + 40) << Describe(rects);
      }
    }
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
  }
}

}  // namespace dockplacese2e
