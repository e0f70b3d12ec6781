// Two docks at the right edge of the dock program built as a bundle, on a
// private X server with a window manager, driven with the real pointer:
// "Music" (six items) stands above "Work" (three items), which hides at the
// edge showing its tab. Music dragged by its body down onto Work's tab and
// let go stands beside Work, not over it; the screen then takes a smaller
// resolution, at which the two docks' places along the edge, each kept
// relative to the edge's length, would overlap: Work, brought out by the
// pointer, stands clear of Music. Three docks at the left edge stay apart
// when the middle one grows by a dropped file, and when the program starts
// from places that overlap. Three docks at the bottom edge share it once the
// middle one outgrows it. A dock that hides at the bottom edge comes out for
// a drag that rests on the edge along it. Two desktop tabs at the top edge
// are back where they stood after starts at a smaller resolution (where one
// makes way for the other) and a larger one, and a click on one opens its
// desktop under it. Six coloured docks too long to share the bottom edge
// all show, elsewhere or folded. What is dropped on a folded dock's tab
// shows at the tab. Screenshots of each state are kept beside the test's
// home.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TArchiverUnit.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "WaitUntil.h"
#include "XDragAndDrop.h"
#include "XProbe.h"
#include "XRandR.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace dockplacese2e {

// Where the dock window takes input along an edge (0 left, 1 right, 3
// bottom) of a screen of the size: one rectangle for each dock there (its
// body, or its tab while it hides), in order along the edge (docks that
// touch or stand over one another make one); not the thin strips along the
// edge where a drag brings a hidden dock out.
std::vector<QRect> EdgeRects(const std::string &display, int edge, int width, int height) {
  std::vector<QRect> rects;
  for (const QRect &r : DockInputRects(display)) {
    const bool at = edge == 0   ? r.left() <= 1 && r.right() < 250
                    : edge == 1 ? r.right() >= width - 2 && r.left() > width - 250
                                : r.bottom() >= height - 2 && r.top() > height - 250;
    if (at && (edge == 3 ? r.height() : r.width()) > 4) rects.push_back(r);
  }
  std::sort(rects.begin(), rects.end(),
            [edge](const QRect &a, const QRect &b) { return edge == 3 ? a.left() < b.left() : a.top() < b.top(); });
  return rects;
}

bool Overlap(const QRect &a, const QRect &b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); }

std::string Describe(const std::vector<QRect> &rects) {
  std::string text;
  for (const QRect &r : rects)
    text += "[x " + std::to_string(r.left()) + ".." + std::to_string(r.right()) + ", y " + std::to_string(r.top()) +
            ".." + std::to_string(r.bottom()) + "] ";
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
    dockfixture::Dock dock = dockfixture::NotesDock(home + "/Documents", title, files, position, 1280, 800);
    dock.orientation = 1;
    dock.autoHiding = hides;
    dock.prefersTab = hides;
    dock.morePreferences = "<key>disableDockAnimations</key><true/><key>snapToGrid</key><false/>";
    return dock;
  };
  // 338 and 176 points long: 23 points apart at this resolution.
  const std::vector<dockfixture::Dock> docks = {dockOf("Music", 6, 300, false), dockOf("Work", 3, 580, true)};
  ASSERT_TRUE(dockfixture::WritePreferences(home + "/.config", docks[0]));
  ASSERT_TRUE(dockfixture::WriteDataFolder(home + "/.local/share/Varnel", docks));
  RunningDock program(home, display, bus.Address());
  ASSERT_TRUE(program.Loaded());

  std::vector<QRect> rects;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (rects = EdgeRects(display, 1, 1280, 800)).size() == 2; }, 10000))
      << Describe(rects) << program.Output();
  WaitUntilStill(display);
  rects = EdgeRects(display, 1, 1280, 800);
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
        rects = EdgeRects(display, 1, 1280, 800);
        return rects.size() == 2 && rects[0].height() > 300 && !Overlap(rects[0], rects[1]);
      },
      10000);
  WaitUntilStill(display);
  const std::string dropped = testsupport::SaveShot(xscreenshot::Capture(display), home, "2-music-let-go-over-work.png");
  EXPECT_TRUE(apart) << "Music stands over Work's tab: " << Describe(EdgeRects(display, 1, 1280, 800))
                     << "; screenshot " << dropped;
  rects = EdgeRects(display, 1, 1280, 800);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_GT(rects[0].top(), music.top()) << "it stays as near as it fits to where it was let go";

  // A smaller resolution; Work brought out by the pointer at the edge by its tab.
  ASSERT_TRUE(xrandr::SetScreenSize(display, 1024, 700));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return EdgeRects(display, 1, 1024, 700).size() == 2; }, 10000))
      << Describe(EdgeRects(display, 1, 1024, 700)) << program.Output();
  WaitUntilStill(display);
  rects = EdgeRects(display, 1, 1024, 700);
  testsupport::SaveShot(xscreenshot::Capture(display), home, "3-at-1024x700.png");
  ASSERT_EQ(rects.size(), 2u);
  const QRect smallTab = rects[0].height() > 300 ? rects[1] : rects[0];
  Pointer(display, 1022, smallTab.center().y(), 0);
  const bool out = testsupport::WaitUntil(
      [&] {
        rects = EdgeRects(display, 1, 1024, 700);
        return rects.size() == 2 && rects[0].height() > 150 && rects[1].height() > 150;
      },
      10000);
  WaitUntilStill(display);
  rects = EdgeRects(display, 1, 1024, 700);
  const std::string revealed = testsupport::SaveShot(xscreenshot::Capture(display), home, "4-work-out-at-1024x700.png");
  ASSERT_TRUE(out) << "Work did not come out: " << Describe(rects) << "; screenshot " << revealed;
  EXPECT_FALSE(Overlap(rects[0], rects[1])) << "Work out over Music: " << Describe(rects) << "; screenshot " << revealed;
  for (const QRect &r : rects) EXPECT_LE(r.bottom(), 699) << Describe(rects);

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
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
    dockfixture::Dock dock = dockfixture::NotesDock(home + "/Documents", title, files, position, 640, 480);
    dock.orientation = 0;
    dock.morePreferences = "<key>disableDockAnimations</key><true/><key>showDockInfoButton</key><false/>";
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
    testsupport::WaitUntil([&] { return (rects = EdgeRects(display, 0, 640, 480)).size() == 3; }, 10000);
    WaitUntilStill(display);
    rects = EdgeRects(display, 0, 640, 480);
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
            rects = EdgeRects(display, 0, 640, 480);
            return std::any_of(rects.begin(), rects.end(), [&](const QRect &r) { return r.height() > main.height() + 40; });
          },
          10000);
      WaitUntilStill(display);
      rects = EdgeRects(display, 0, 640, 480);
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

// Three docks at the bottom of a 1280x800 screen, as a user set them up:
// "Two" (two files) at the left, "Dock" (six) in the middle, "Three" (none)
// at the right. Fifteen files dropped at once on Dock make it longer than
// the room the edge has for it beside the others: the three share the edge,
// Two and Three as long as they were at its ends and Dock, its items
// smaller, between them; none lies over another or beyond the screen, after
// a restart too, and at 1024x700.
TEST(DockPlacesEndToEnd, DocksAtAFullEdgeShareIt) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false, "1280x800x24");
  const std::string &display = desktop.Display();
  ASSERT_TRUE(xrandr::SetScreenSize(display, 1280, 800));
  const std::string home = testsupport::MakeScratchFolder("dock-full-edge");
  fs::create_directories(home + "/Documents");
  auto dockOf = [&](const char *title, int files, int position) {
    dockfixture::Dock dock = dockfixture::NotesDock(home + "/Documents", title, files, position, 1280, 800);
    dock.morePreferences = "<key>disableDockAnimations</key><true/><key>showDockInfoButton</key><false/>";
    return dock;
  };
  const std::vector<dockfixture::Dock> docks = {dockOf("Two", 2, 200), dockOf("Dock", 6, 640),
                                                dockOf("Three", 0, 1100)};
  ASSERT_TRUE(dockfixture::WritePreferences(home + "/.config", docks[0]));
  ASSERT_TRUE(dockfixture::WriteDataFolder(home + "/.local/share/Varnel", docks));
  auto program = std::make_unique<RunningDock>(home, display, bus.Address());
  ASSERT_TRUE(program->Loaded());

  std::vector<QRect> rects;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (rects = EdgeRects(display, 3, 1280, 800)).size() == 3; }, 10000))
      << Describe(rects) << program->Output();
  WaitUntilStill(display);
  rects = EdgeRects(display, 3, 1280, 800);
  testsupport::SaveShot(xscreenshot::Capture(display), home, "1-three-docks.png");
  ASSERT_EQ(rects.size(), 3u) << Describe(rects);
  const QRect two = rects[0], main = rects[1], three = rects[2];

  // Fifteen files dropped at once between Dock's third and fourth items.
  std::string uris;
  for (int i = 0; i < 15; ++i) {
    const std::string file = home + "/Documents/dropped " + std::to_string(i) + ".txt";
    testsupport::WriteFile(file, "dropped");
    uris += "file://" + file + "\r\n";
  }
  testsupport::XDndSource source(display);
  ASSERT_TRUE(source.Drop(main.center().x(), main.center().y(), {{"text/uri-list", uris}})) << program->Output();

  // The three stand apart inside the screen, Two and Three as long as they
  // were at the ends, Dock longer between them.
  auto expectShared = [&](int width, int height, const std::string &shot) {
    std::vector<QRect> now;
    const bool shared = testsupport::WaitUntil(
        [&] {
          now = EdgeRects(display, 3, width, height);
          return now.size() == 3 && now[1].width() > main.width() + 400;
        },
        15000);
    WaitUntilStill(display);
    now = EdgeRects(display, 3, width, height);
    const std::string saved = testsupport::SaveShot(xscreenshot::Capture(display), home, shot);
    EXPECT_TRUE(shared) << "three docks apart, the middle one grown: " << Describe(now) << "; screenshot "
                        << saved << "\n" << program->Output();
    if (now.size() != 3) return now;
    EXPECT_EQ(now[0].left(), 0) << Describe(now);
    EXPECT_EQ(now[2].right(), width - 1) << Describe(now);
    EXPECT_EQ(now[0].width(), two.width()) << Describe(now);
    EXPECT_EQ(now[2].width(), three.width()) << Describe(now);
    for (size_t i = 1; i < now.size(); ++i) EXPECT_GT(now[i].left(), now[i - 1].right() + 1) << Describe(now);
    return now;
  };
  const std::vector<QRect> dropped = expectShared(1280, 800, "2-fifteen-dropped.png");

  // After a restart the same.
  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
  program = std::make_unique<RunningDock>(home, display, bus.Address());
  ASSERT_TRUE(program->Loaded());
  const std::vector<QRect> restarted = expectShared(1280, 800, "3-after-restart.png");
  ASSERT_EQ(restarted.size(), dropped.size());
  for (size_t i = 0; i < dropped.size(); ++i)
    EXPECT_LE((restarted[i].topLeft() - dropped[i].topLeft()).manhattanLength() +
                  (restarted[i].bottomRight() - dropped[i].bottomRight()).manhattanLength(),
              2)
        << "where they stood before: " << Describe(dropped) << "; now " << Describe(restarted);

  // On a smaller screen the three share its shorter edge.
  ASSERT_TRUE(xrandr::SetScreenSize(display, 1024, 700));
  expectShared(1024, 700, "4-at-1024x700.png");

  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

// A dock as the workspaces archive at the path holds it: its title, edge,
// whether it is folded, and its places in its records.
struct SavedDock {
  std::string title;
  int32_t orientation;
  bool collapsed;
  std::vector<int32_t> positions;
};

std::vector<SavedDock> SavedDocks(const std::string &path) {
  auto child = [](CFTypeRef dictionary, const char *key) -> CFTypeRef {
    if (!dictionary || CFGetTypeID(dictionary) != CFDictionaryGetTypeID()) return nullptr;
    CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFTypeRef value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(dictionary), k);
    CFRelease(k);
    return value;
  };
  auto each = [](CFTypeRef array, auto &&f) {
    if (!array || CFGetTypeID(array) != CFArrayGetTypeID()) return;
    for (CFIndex i = 0; i < CFArrayGetCount(static_cast<CFArrayRef>(array)); ++i)
      f(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(array), i));
  };
  std::vector<SavedDock> docks;
  CFStringRef text = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  TArchiver *file = TArchiver::CreateWithPath(text);
  CFRelease(text);
  if (file->Load() == noErr) {
    each(child(file->GetValue("workspaces"), "system.objects"), [&](CFTypeRef workspace) {
      each(child(child(workspace, "docks"), "system.objects"), [&](CFTypeRef dock) {
        TArchiver *archive = TArchiver::CreateWithDictionary(static_cast<CFDictionaryRef>(dock));
        CFTypeRef title = archive->GetValue("title");
        SavedDock saved{title && CFGetTypeID(title) == CFStringGetTypeID()
                            ? NSString::fromCF(static_cast<CFStringRef>(title))->UTF8String()
                            : "",
                        archive->GetIntegerValue("orientation"), archive->GetBooleanValue("collapsed"), {}};
        archive->Release();
        each(child(child(dock, "configurations"), "system.objects"), [&](CFTypeRef record) {
          TArchiver *fields = TArchiver::CreateWithDictionary(static_cast<CFDictionaryRef>(record));
          saved.positions.push_back(fields->GetIntegerValue("position"));
          fields->Release();
        });
        docks.push_back(saved);
      });
    });
  }
  file->Release();
  return docks;
}

// How many pixels of the image show a colour of about the hue (degrees),
// however pale the dock's theme draws it.
int PixelsOfHue(const QImage &image, int hue) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c(image.pixel(x, y));
      const int chroma = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
      const int off = std::abs(c.hsvHue() - hue);
      if (chroma >= 14 && std::min(off, 360 - off) <= 15) ++count;
    }
  return count;
}

// Six docks of 40 files each at the bottom of a 1280x800 screen, each of its
// own colour, as the user put them side by side. The bottom holds one of
// them: of the others, three go to the other edges and two stand folded to
// their tabs, none over another, each named in a warning: every colour shows
// on the screen; so at 640x480, where all fold, and at 1280x800 again. Quit,
// the archive keeps each dock open at the bottom, where the user put it.
TEST(DockPlacesEndToEnd, SixDocksTooLongForTheirEdgeAllShow) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false, "1280x800x24");
  const std::string &display = desktop.Display();
  ASSERT_TRUE(xrandr::SetScreenSize(display, 1280, 800));
  const std::string home = testsupport::MakeScratchFolder("six-docks");
  fs::create_directories(home + "/Documents");
  struct Colour {
    const char *name, *rgb;  // as the archive holds it
    int hue;
  };
  const Colour colours[] = {{"red", "1 0 0", 0},        {"green", "0 0.75 0", 120},     {"blue", "0 0 1", 240},
                            {"yellow", "1 0.875 0", 53}, {"purple", "0.5 0 0.75", 280}, {"cyan", "0 0.875 0.875", 180}};
  std::vector<dockfixture::Dock> docks;
  std::vector<int> places;
  for (int i = 0; i < 6; ++i) {
    places.push_back(1280 * (i + 1) / 7);
    dockfixture::Dock dock = dockfixture::NotesDock(home + "/Documents", "Dock " + std::to_string(i), 40,
                                                    places.back(), 1280, 800);
    std::istringstream rgb(colours[i].rgb);
    for (const char *part : {"red", "green", "blue"}) {
      std::string value;
      rgb >> value;
      dock.moreDockKeys += std::string("<key>color.") + part + "</key><real>" + value + "</real>";
    }
    dock.moreDockKeys += "<key>color.alpha</key><real>1</real>";
    dock.morePreferences = "<key>disableDockAnimations</key><true/>";
    docks.push_back(dock);
  }
  ASSERT_TRUE(dockfixture::WritePreferences(home + "/.config", docks[0]));
  ASSERT_TRUE(dockfixture::WriteDataFolder(home + "/.local/share/Varnel", docks));
  RunningDock program(home, display, bus.Address());
  ASSERT_TRUE(program.Loaded());

  // Each colour shows, once the docks are laid out at the screen's size.
  auto expectEachColour = [&](int width, int height, const std::string &name) {
    std::vector<int> seen(6, 0);
    const bool shown = testsupport::WaitUntil(
        [&] {
          const QImage screen = xscreenshot::Capture(display);
          if (screen.width() != width || screen.height() != height) return false;
          for (int i = 0; i < 6; ++i) seen[i] = PixelsOfHue(screen, colours[i].hue);
          return std::all_of(seen.begin(), seen.end(), [](int pixels) { return pixels >= 100; });
        },
        15000);
    WaitUntilStill(display);
    const std::string shot = testsupport::SaveShot(xscreenshot::Capture(display), home, name);
    for (int i = 0; i < 6; ++i)
      EXPECT_GE(seen[i], 100) << colours[i].name << " (Dock " << i << ") is nowhere on the screen; " << shot;
    EXPECT_TRUE(shown) << shot;
  };
  expectEachColour(1280, 800, "1-six-docks.png");
  // On a screen that holds none of them whole they all fold; back at the
  // first size, they stand as they did.
  ASSERT_TRUE(xrandr::SetScreenSize(display, 640, 480));
  expectEachColour(640, 480, "2-at-640x480.png");
  ASSERT_TRUE(xrandr::SetScreenSize(display, 1280, 800));
  expectEachColour(1280, 800, "3-back-at-1280x800.png");

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
  const std::string output = program.Output();
  for (int i = 0; i < 6; ++i)
    EXPECT_NE(output.find("Warning: the dock \"Dock " + std::to_string(i) + "\""), std::string::npos)
        << "Dock " << i << " moved or folded without a word\n" << output;
  for (const SavedDock &saved : SavedDocks(home + "/.local/share/Varnel/workspaces.vlworkspaces")) {
    const int i = saved.title.back() - '0';
    ASSERT_TRUE(saved.title.rfind("Dock ", 0) == 0 && i >= 0 && i < 6) << saved.title;
    EXPECT_EQ(saved.orientation, 3) << saved.title;
    EXPECT_FALSE(saved.collapsed) << saved.title;
    for (int32_t position : saved.positions) EXPECT_EQ(position, places[i]) << saved.title;
  }
}

// Three docks at the bottom of a 1280x800 screen, the middle one, "Dock",
// folded to its tab by the user. Text another program drops on the tab
// becomes a note whose name field points at the tab, not beyond it at the
// dock to its right, where the note lies; a file that its program writes
// only when asked, dropped there too, is named beside the tab once it came.
TEST(DockPlacesEndToEnd, WhatComesToAFoldedDockShowsAtItsTab) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false, "1280x800x24");
  const std::string &display = desktop.Display();
  ASSERT_TRUE(xrandr::SetScreenSize(display, 1280, 800));
  const std::string home = testsupport::MakeScratchFolder("folded-tab");
  fs::create_directories(home + "/Documents");
  auto dockOf = [&](const char *title, int files, int position, bool folded) {
    dockfixture::Dock dock = dockfixture::NotesDock(home + "/Documents", title, files, position, 1280, 800);
    if (folded) dock.moreDockKeys += "<key>collapsed</key><true/>";
    dock.morePreferences = "<key>disableDockAnimations</key><true/><key>showDockInfoButton</key><false/>";
    return dock;
  };
  const std::vector<dockfixture::Dock> docks = {dockOf("Left", 2, 70, false), dockOf("Dock", 16, 640, true),
                                                dockOf("Right", 2, 1210, false)};
  ASSERT_TRUE(dockfixture::WritePreferences(home + "/.config", docks[0]));
  ASSERT_TRUE(dockfixture::WriteDataFolder(home + "/.local/share/Varnel", docks));
  RunningDock program(home, display, bus.Address());
  ASSERT_TRUE(program.Loaded());
  std::vector<QRect> rects;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (rects = EdgeRects(display, 3, 1280, 800)).size() == 3; }, 10000))
      << Describe(rects) << program.Output();
  WaitUntilStill(display);
  rects = EdgeRects(display, 3, 1280, 800);
  ASSERT_EQ(rects.size(), 3u);
  const QRect tab = rects[1];
  ASSERT_LT(tab.height(), 40) << "Dock stands folded to its tab: " << Describe(rects);

  const std::vector<MappedWindow> before = MappedWindows(display, 20);
  testsupport::XDndSource source(display);
  ASSERT_TRUE(source.Drop(tab.center().x(), tab.center().y(),
                          {{"text/plain;charset=utf-8", "Buy milk and eggs"}, {"text/plain", "Buy milk and eggs"}}))
      << program.Output();
  MappedWindow field{};
  const bool shown = testsupport::WaitUntil(
      [&] {
        for (const MappedWindow &w : MappedWindows(display, 20))
          if (std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; })) {
            field = w;
            return true;
          }
        return false;
      },
      15000);
  WaitUntilStill(display);
  const std::string named = testsupport::SaveShot(xscreenshot::Capture(display), home, "1-name-field.png");
  ASSERT_TRUE(shown) << "no name field; screenshot " << named << "\n" << program.Output();
  EXPECT_NEAR(field.x + field.width / 2.0, tab.center().x(), 20)
      << "the name field spans " << field.x << ".." << field.x + field.width << ", the tab " << Describe({tab})
      << "; screenshot " << named;
  Press(display, XCB_KEY_PRESS, 9);  // Escape: the note keeps its name
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        const std::vector<MappedWindow> now = MappedWindows(display, 20);
        return std::none_of(now.begin(), now.end(), [&](const MappedWindow &w) { return w.id == field.id; });
      },
      10000));
  WaitUntilStill(display);

  // Above the tab, where the notice stands.
  const QImage quiet = xscreenshot::Capture(display);
  std::string asked;
  ASSERT_TRUE(source.DropDirectSave(tab.center().x(), tab.center().y(), "report.txt", "A report.\n",
                                    testsupport::XDndSource::Save::Write, &asked))
      << program.Output();
  EXPECT_FALSE(asked.empty()) << "the file was never asked for";
  QImage told;
  const bool notice = testsupport::WaitUntil(
      [&] {
        told = xscreenshot::Capture(display);
        return ChangedPixels(quiet, told, tab.center().x(), tab.top() - 25, 20) > 100;
      },
      10000);
  WaitUntilStill(display, 3000);
  const std::string arrived = testsupport::SaveShot(xscreenshot::Capture(display), home, "2-promised-file-told.png");
  EXPECT_TRUE(notice) << "nothing shows the file came; screenshot " << arrived;
  EXPECT_EQ(EdgeRects(display, 3, 1280, 800).size(), 3u) << "the dock stays folded";

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

// A dock that hides at the bottom edge, its tab out of sight but for a
// sliver in the middle. A file dragged by another program to the edge far
// from the tab, along the dock, and resting there brings the dock out; the
// drag given up there, the dock goes once the pointer leaves it.
TEST(DockPlacesEndToEnd, ADragRestingOnTheEdgeAlongAHiddenDockBringsItOut) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, true, "1280x800x24");
  const std::string &display = desktop.Display();
  ASSERT_TRUE(xrandr::SetScreenSize(display, 1280, 800));
  const std::string home = testsupport::MakeScratchFolder("dock-drag-reveal");
  fs::create_directories(home + "/Documents");
  dockfixture::Dock dock = dockfixture::NotesDock(home + "/Documents", "Hidden", 8, 640, 1280, 800);
  dock.autoHiding = true;
  dock.morePreferences = "<key>disableDockAnimations</key><true/><key>showDockInfoButton</key><false/>";
  ASSERT_TRUE(PrepareDockHome(home, dock));
  RunningDock program(home, display, bus.Address());
  ASSERT_TRUE(program.Loaded());
  // Hidden, it takes input only along the edge's last rows.
  auto isHidden = [&] {
    return DockWindowTakesInputAt(display, 640, 799) && EdgeRects(display, 3, 1280, 800).empty();
  };
  ASSERT_TRUE(testsupport::WaitUntil(isHidden, 10000))
      << "the dock hides at the edge: " << Describe(EdgeRects(display, 3, 1280, 800)) << program.Output();
  WaitUntilStill(display);
  testsupport::SaveShot(xscreenshot::Capture(display), home, "1-hidden.png");

  // 8 items of 48 points and their margins: the dock reaches 223 points
  // either side of its middle, its tab a fraction of that.
  const int x = 640 - 180, y = 798;
  Pointer(display, x, y, 0);
  const std::string file = home + "/Documents/dragged.txt";
  testsupport::WriteFile(file, "dragged");
  testsupport::XDndSource source(display);
  std::vector<QRect> rects;
  bool out = false;
  std::string shot;
  source.Cancel(x, y, {{"text/uri-list", "file://" + file + "\r\n"}}, [&] {
    out = testsupport::WaitUntil(
        [&] {
          rects = EdgeRects(display, 3, 1280, 800);
          return rects.size() == 1 && rects[0].height() > 40 && rects[0].contains(x, y);
        },
        10000);
    WaitUntilStill(display);
    shot = testsupport::SaveShot(xscreenshot::Capture(display), home, "2-out-for-the-drag.png");
  });
  EXPECT_TRUE(out) << "the dock did not come out: " << Describe(EdgeRects(display, 3, 1280, 800)) << "; screenshot "
                   << shot << "\n" << program.Output();
  // Given up there, the dock stays out under the pointer, and goes once the
  // pointer leaves it.
  Pointer(display, 640, 300, 0);
  const bool back = testsupport::WaitUntil(isHidden, 10000);
  rects = EdgeRects(display, 3, 1280, 800);
  const std::string hidden = testsupport::SaveShot(xscreenshot::Capture(display), home, "3-hidden-again.png");
  EXPECT_TRUE(back) << "the dock stays out after the pointer left: " << Describe(rects) << "; screenshot "
                    << hidden;

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

// Along the top edge: the tabs there.
std::vector<QRect> TopEdgeRects(const std::string &display) {
  std::vector<QRect> rects;
  for (const QRect &r : DockInputRects(display))
    if (r.top() <= 1 && r.height() < 60) rects.push_back(r);
  std::sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
  return rects;
}

std::string Horizontally(const std::vector<QRect> &rects) {
  std::string text;
  for (const QRect &r : rects) text += "[" + std::to_string(r.left()) + ".." + std::to_string(r.right()) + "] ";
  return text;
}

// Two desktop tabs at the top edge, "Desk" and "Other", as the menu makes
// them. The program started at 1280x800, then at 800x600, where their places
// kept relative to the edge's length would overlap (one makes way for the
// other) and back at 1280x800 while it runs, then started at 1920x1080, then
// at 1280x800 again: each tab stands where it stood at the first start, and a
// click on a tab opens its desktop under it.
TEST(DockPlacesEndToEnd, DesktopTabsStandWhereTheyStoodAfterStartsAtOtherResolutions) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false, "1920x1080x24");
  const std::string &display = desktop.Display();
  ASSERT_TRUE(xrandr::SetScreenSize(display, 1280, 800));
  const std::string home = testsupport::MakeScratchFolder("desktop-tabs");
  auto tabOf = [&](const char *title, const char *uuid) {
    fs::create_directories(home + "/" + title);
    testsupport::WriteFile(home + "/" + title + "/note.txt", "A note.\n");
    dockfixture::Dock dock;
    dock.dockClass = "TDesktopDock";
    dock.orientation = 2;
    dock.itemSize = 32;
    dock.prefersTab = true;
    dock.morePreferences = "<key>disableDockAnimations</key><true/>";
    dock.moreDockKeys = "<key>title</key><string>" + std::string(title) + "</string><key>collapsed</key><true/>"
                        "<key>path</key><string>" + home + "/" + title + "</string><key>uuid</key><string>" + uuid +
                        "</string>";
    return dock;
  };
  const std::vector<dockfixture::Dock> docks = {tabOf("Desk", "2C3C7F4A-0B7E-4D57-9E0B-2F4C9C1D0E11"),
                                                tabOf("Other", "7A1E5D20-6C3B-4F8A-A0D2-9B5E3C7F1A22")};
  ASSERT_TRUE(dockfixture::WritePreferences(home + "/.config", docks[0]));
  ASSERT_TRUE(dockfixture::WriteDataFolder(home + "/.local/share/Varnel", docks));

  // The tabs once the program started at the size has laid them out.
  auto tabsAt = [&](int width, int height, const std::string &shot) {
    EXPECT_TRUE(xrandr::SetScreenSize(display, width, height));
    auto program = std::make_unique<RunningDock>(home, display, bus.Address());
    EXPECT_TRUE(program->Loaded());
    std::vector<QRect> rects;
    testsupport::WaitUntil([&] { return (rects = TopEdgeRects(display)).size() == 2; }, 10000);
    WaitUntilStill(display);
    rects = TopEdgeRects(display);
    const std::string kept = testsupport::SaveShot(xscreenshot::Capture(display), home, shot);
    EXPECT_EQ(rects.size(), 2u) << Horizontally(rects) << "; screenshot " << kept << "\n" << program->Output();
    if (rects.size() == 2) {
      EXPECT_GT(rects[1].left(), rects[0].right()) << "tabs over one another: " << Horizontally(rects) << "; " << kept;
    }
    return std::make_pair(std::move(program), rects);
  };
  auto stop = [](std::unique_ptr<RunningDock> &program) {
    ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
    EXPECT_EQ(program->Wait(), 0) << program->Output();
  };

  auto [first, placed] = tabsAt(1280, 800, "tabs-1-at-1280x800.png");
  ASSERT_EQ(placed.size(), 2u);
  stop(first);
  auto [smaller, narrow] = tabsAt(800, 600, "tabs-2-at-800x600.png");
  ASSERT_EQ(narrow.size(), 2u);
  // Back at 1280x800 while the program runs.
  ASSERT_TRUE(xrandr::SetScreenSize(display, 1280, 800));
  std::vector<QRect> restored;
  const bool there = testsupport::WaitUntil([&] { return (restored = TopEdgeRects(display)) == placed; }, 10000);
  const std::string live = testsupport::SaveShot(xscreenshot::Capture(display), home, "tabs-2b-at-1280x800-again.png");
  EXPECT_TRUE(there) << "before " << Horizontally(placed) << ", now " << Horizontally(restored) << "; screenshot " << live;
  stop(smaller);
  auto [larger, wide] = tabsAt(1920, 1080, "tabs-3-at-1920x1080.png");
  ASSERT_EQ(wide.size(), 2u);
  // The same relative places along the wider edge.
  for (size_t i = 0; i < 2; ++i)
    EXPECT_NEAR(wide[i].center().x() * 1280.0 / 1920.0, placed[i].center().x(), 12) << Horizontally(wide);
  stop(larger);
  auto [again, back] = tabsAt(1280, 800, "tabs-4-back-at-1280x800.png");
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].left(), placed[i].left()) << "before " << Horizontally(placed) << ", now " << Horizontally(back);
    EXPECT_EQ(back[i].width(), placed[i].width());
  }

  // A tab's desktop opens under it: its popover's middle under the tab's.
  const QRect desk = back[1];
  const std::vector<MappedWindow> before = MappedWindows(display, 100);
  Pointer(display, desk.center().x(), desk.center().y(), 1);
  MappedWindow popover{};
  const bool shown = testsupport::WaitUntil([&] {
    for (const MappedWindow &w : MappedWindows(display, 100))
      if (std::none_of(before.begin(), before.end(), [&](const MappedWindow &b) { return b.id == w.id; }) &&
          w.y < 200) {
        popover = w;
        return true;
      }
    return false;
  }, 45000);
  WaitUntilStill(display);
  const std::string opened = testsupport::SaveShot(xscreenshot::Capture(display), home, "tabs-5-desktop-opened.png");
  ASSERT_TRUE(shown) << "no desktop opened; screenshot " << opened << "\n" << again->Output();
  EXPECT_NEAR(popover.x + popover.width / 2.0, desk.center().x(), 3)
      << "the popover spans " << popover.x << ".." << popover.x + popover.width << ", the tab "
      << Horizontally({desk}) << "; screenshot " << opened;
  stop(again);
}

}  // namespace dockplacese2e
