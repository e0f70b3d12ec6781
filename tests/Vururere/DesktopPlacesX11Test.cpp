// The desktop program end to end on a private X server with a window
// manager and real X11 input: a desktop narrowed in its Edit Desktop panel
// shows every object apart, and widened again shows them where the user
// left them, in the same showing and after the document was saved and read;
// a file put back from the trash while the desktop shows comes back at once,
// where it stood.

#include <gtest/gtest.h>
#include <sstream>
#include <fstream>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "DesktopProgramX11.h"
#include "CompactDesktopDocument.h"
#include "DesktopDocumentEntries.h"
#include "TestFolder.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace desktopplacesx11test {

using namespace desktopprogram;

class DesktopPlacesX11 : public DesktopProgramX11 {
 protected:
  DesktopPlacesX11() : DesktopProgramX11("x11places", "1280x800x24", "{{616, 20}, {48, 48}}") {}
};

// The Edit Desktop panel: its content lies at the bottom of its frame, 380
// by 430 (no hot key row without a stand-alone list).
struct EditPanel {
  MappedWindow window;
  int left = 0, top = 0;
  static constexpr int kWidth = 380, kHeight = 430;
  // The Width slider's groove runs from 116 to 364 at 315 from the top.
  QPoint WidthAt(double fraction) const { return QPoint(left + 116 + int(fraction * 248), top + 315); }
  QPoint Done() const { return QPoint(left + kWidth - 16 - 45, top + kHeight - 16 - 14); }
};

// The background menu's "Edit..." (the one before the last item), from an
// empty spot of the canvas. The panel is ready for the pointer once it has
// the keyboard and stands still, drawn, where the window manager put it.
bool OpenEditPanel(DesktopScene &scene, QPoint empty, EditPanel &panel) {
  if (!scene.input.OpenMenu(empty.x(), empty.y(), scene.popover.id)) return false;
  scene.input.Key(Input::kUp);
  scene.input.Key(Input::kUp);
  scene.input.Key(Input::kReturn);
  auto find = [&] {
    for (const MappedWindow &w : MappedWindows(scene.desktop.Display(), 300))
      if (w.height >= EditPanel::kHeight && w.width >= EditPanel::kWidth && w.width < 500) {
        panel.window = w;
        panel.left = w.x + (w.width - EditPanel::kWidth) / 2;
        panel.top = w.y + w.height - EditPanel::kHeight;
        return true;
      }
    return false;
  };
  if (!WaitUntil(find) || !scene.input.WaitForFocusIn(panel.window.id)) return false;
  QImage previous;
  QRect placed;
  return WaitUntil([&] {
    if (!find()) return false;
    const QRect frame(panel.window.x, panel.window.y, panel.window.width, panel.window.height);
    const QImage now = xscreenshot::Capture(scene.desktop.Display()).copy(frame);
    const bool still = frame == placed && !now.isNull() && now == previous;
    placed = frame;
    previous = now;
    return still;
  });
}

// The popover's window: the large one that is not the panel.
bool FindPopover(DesktopScene &scene, const EditPanel &panel, int width) {
  return WaitUntil([&] {
    for (const MappedWindow &w : MappedWindows(scene.desktop.Display(), 200))
      if (w.id != panel.window.id && std::abs(w.width - width) < 60) {
        scene.popover = w;
        return true;
      }
    return false;
  });
}

// Twelve files arranged on a desktop 880 wide (the program fills columns
// from the right: five rows in each of the three right columns). Narrowed
// in the Edit Desktop panel to about 560, the columns on the right no longer
// fit: each object shows apart in a free cell, not piled at the right edge
// with its title printed over another's. The document keeps the places:
// read again, narrow, the same; widened again, every object stands where
// the user left it.
TEST_F(DesktopPlacesX11, ANarrowedDesktopShowsEveryObjectApartAndWidenedAgainWhereTheyWere) {
  constexpr size_t kFiles = 12;
  for (size_t i = 1; i <= kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/file %02zu.txt", i);
    testsupport::WriteFile(folder + name, name);
  }
  MakeDocument(folder, document, [](TDesktop *d) { d->SetFrame(CGRectMake(0, 0, 880, 700)); });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  const std::vector<QRect> wide = RestingObjects(scene, kFiles);
  Shot(scene.shot, "places-wide.png");
  ASSERT_EQ(wide.size(), kFiles) << Describe(wide);
  const int wideWidth = scene.popover.width;

  // The Width slider, set where a middle click puts it (as every slider
  // of the toolkit does), narrows the popover while the panel shows.
  auto setWidth = [&](double fraction, int width) {
    EditPanel panel;
    if (!OpenEditPanel(scene, QPoint(scene.popover.x + 60, scene.popover.y + scene.popover.height - 60), panel))
      return ::testing::AssertionFailure() << "no Edit Desktop panel; " << program.Child().Output();
    const QPoint at = panel.WidthAt(fraction);
    scene.input.Click(at.x(), at.y(), 2);
    if (!FindPopover(scene, panel, width))
      return ::testing::AssertionFailure() << "the popover is not about " << width << " wide while the panel shows";
    const QPoint done = panel.Done();
    scene.input.Click(done.x(), done.y());
    if (!WaitUntil([&] { return MappedWindows(desktop.Display(), 300).size() == 1; }))
      return ::testing::AssertionFailure() << "Done left the panel open";
    FindPopover(scene, panel, width);
    return ::testing::AssertionSuccess();
  };
  // Apart: as many shapes as objects (piled ones would merge), every one
  // inside the popover.
  auto apart = [&](const std::vector<QRect> &shapes) {
    for (const QRect &r : shapes)
      if (r.left() < 0 || r.right() > scene.popover.width || r.bottom() > scene.popover.height) return false;
    return shapes.size() == kFiles;
  };

  ASSERT_TRUE(setWidth(0.33, 560));
  std::vector<QRect> narrow = RestingObjects(scene, kFiles);
  Shot(scene.shot, "places-narrowed.png");
  EXPECT_TRUE(apart(narrow)) << "narrowed: " << Describe(narrow);

  // Closed (which saves the document) and shown again: read from the
  // document, the same.
  scene.input.Click(40, 40);
  ASSERT_TRUE(WaitUntil([&] { return MappedWindows(desktop.Display(), 200).empty(); })) << program.Child().Output();
  Reopen();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  narrow = RestingObjects(scene, kFiles);
  Shot(scene.shot, "places-narrow-reopened.png");
  EXPECT_TRUE(apart(narrow)) << "read again: " << Describe(narrow);

  // Widened again (as wide or a little wider): where they were on the
  // canvas, whose origin is the popover's top left.
  ASSERT_TRUE(setWidth(0.63, 880));
  const std::vector<QRect> again = RestingObjects(scene, kFiles);
  Shot(scene.shot, "places-widened.png");
  EXPECT_GE(scene.popover.width, wideWidth);
  EXPECT_EQ(Describe(again), Describe(wide)) << "widened again (popover " << scene.popover.width << " wide)";
  program.End();
}

// A file moved to the trash with the Delete key and put back from it (moved
// back from the trash's files, as a file manager restores it) while the
// desktop shows: it shows again at once, where it stood, not in the next
// free cell.
TEST_F(DesktopPlacesX11, AFilePutBackFromTheTrashShowsAtOnceWhereItStood) {
  for (const char *name : {"a.txt", "b.txt", "c.txt", "kept.txt"})
    testsupport::WriteFile(folder + "/" + name, name);
  // kept.txt stands on its own on the left, away from the columns the
  // others fill from the right.
  MakeDocument(folder, document, [&](TDesktop *d) {
    d->SetFrame(CGRectMake(0, 0, 600, 420));
    TFileSystemObject *object = TFileSystemObject::FileWithPath(desktoptest::Path(folder + "/kept.txt"), d->GetScreen(), false);
    object->SetLocation(CGPointMake(40, 150));
  });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  const std::vector<QRect> before = RestingObjects(scene, 4);
  ASSERT_EQ(before.size(), 4u) << Describe(before);
  // The leftmost shape is kept.txt.
  const QRect kept = *std::min_element(before.begin(), before.end(),
                                       [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
  scene.input.Click(scene.popover.x + kept.center().x(), scene.popover.y + kept.center().y());
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  scene.input.Key(119);  // Delete
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
  ASSERT_TRUE(WaitUntil([&] { return !fs::exists(folder + "/kept.txt") && fs::exists(trash + "/files/kept.txt"); }))
      << program.Child().Output();
  std::vector<QRect> gone;
  ASSERT_TRUE(WaitUntil([&] { return (gone = RestingObjects(scene, 3)).size() == 3; })) << Describe(gone);

  // Put back.
  fs::rename(trash + "/files/kept.txt", folder + "/kept.txt");
  fs::remove(trash + "/info/kept.txt.trashinfo");
  std::vector<QRect> back;
  EXPECT_TRUE(WaitUntil([&] { return (back = RestingObjects(scene, 4)).size() == 4; }, 5000))
      << "not shown again: " << Describe(back);
  Shot(scene.shot, "put-back.png");
  EXPECT_EQ(Describe(back), Describe(before)) << "not where it stood";
  program.End();
}

// A desktop whose document holds 150,000 objects set aside (written
// compact, as another program may): an object dragged across the popover,
// the popover closed with a click beside it, the program started again: the
// object stands where it was left, and the document kept every object.
TEST_F(DesktopPlacesX11, ALargeDesktopKeepsAnObjectDraggedAcrossARestart) {
  for (const char *name : {"a.txt", "b.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  const std::string saved = root + "/saved.qvdesktop";
  MakeDocument(folder, saved, [&](TDesktop *d) {
    d->SetFrame(CGRectMake(0, 0, 600, 420));
    d->Load();
  });
  // Each of its own file that the folder does not hold.
  constexpr int kAside = 150000;
  const std::string written =
      testsupport::WriteCompactDesktopDocument(saved, document, kAside, [&](CFDictionaryRef first, int i) {
        CFMutableDictionaryRef gone = CFDictionaryCreateMutableCopy(nullptr, 0, first);
        CFDictionarySetValue(gone, CFSTR("path"), desktoptest::Path(folder + "/gone-" + std::to_string(i) + ".txt"));
        return static_cast<CFDictionaryRef>(gone);
      });
  ASSERT_GT(written.size(), size_t(1) << 20) << "no objects to copy";
  std::vector<QRect> left;
  {
    DesktopScene scene(desktop);
    Program program = Start();
    ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
    const std::vector<QRect> before = RestingObjects(scene, 2);
    ASSERT_EQ(before.size(), 2u) << Describe(before);
    // The first object dragged to the popover's lower left, where nothing is,
    // once the program has read the rest of the large document (it does so
    // after its first frame): a hand that drags at once on a busy machine is
    // read after it let go.
    auto cpuTicks = [&] {
      std::ifstream stat("/proc/" + std::to_string(program.Child().Pid()) + "/stat");
      std::string line;
      std::getline(stat, line);
      std::istringstream fields(line.substr(line.rfind(')') + 2));
      std::string field;
      long ticks = 0;
      for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15) ticks += std::stol(field);
      return ticks;
    };
    long last = -1;
    WaitUntil([&] {
      const long now = cpuTicks();
      const bool quiet = now == last;
      last = now;
      if (!quiet) Pause(300);
      return quiet;
    }, 30000);
    const QPoint from(scene.popover.x + before[0].center().x(), scene.popover.y + before[0].center().y());
    scene.input.MoveTo(from.x(), from.y());
    scene.input.Button(1, true);
    const QPoint to(90, scene.popover.height - 110);
    // At a hand's pace: a drag made in a few milliseconds is read, on a busy
    // machine, as a click.
    Pause(150);
    for (int step = 1; step <= 20; ++step) {
      scene.input.MoveTo(from.x() + (scene.popover.x + to.x() - from.x()) * step / 20,
                         from.y() + (scene.popover.y + to.y() - from.y()) * step / 20);
      Pause(15);
    }
    Pause(150);
    scene.input.Button(1, false);
    // At rest there; then unselected (the selection's frame changes its
    // shape) by a click on the empty canvas, once the drop is done with.
    ASSERT_TRUE(WaitUntil([&] {
      left = RestingObjects(scene, 2);
      return left.size() == 2 &&
             std::any_of(left.begin(), left.end(), [&](const QRect &r) { return r.contains(to) && r.width() < 100; });
    })) << "not moved: " << Describe(left);
    scene.input.Click(scene.popover.x + scene.popover.width / 2 + 100, scene.popover.y + scene.popover.height - 40);
    ASSERT_TRUE(WaitUntil([&] {
      left = RestingObjects(scene, 2);
      return left.size() == 2 && std::any_of(left.begin(), left.end(), [&](const QRect &r) {
               return r.contains(to) && r.width() < 60;  // shown unselected
             });
    })) << "still selected: " << Describe(left);
    Shot(scene.shot, "large-moved.png");
    // A click beside the popover closes it, and the desktop is saved.
    scene.input.Click(scene.popover.x + scene.popover.width + 80, scene.popover.y + 40);
    ASSERT_TRUE(Gone(scene.popover));
    ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadFile(document) != written; }, 30000))
        << "never saved; " << program.Child().Output();
    program.End();
    EXPECT_EQ(program.Child().Output().find("not saved"), std::string::npos) << program.Child().Output();
  }
  EXPECT_EQ(testsupport::ReadFile(document).rfind("bplist00", 0), 0u) << "the compact form";
  const std::vector<std::string> paths = testsupport::DocumentObjectPaths(document);
  EXPECT_EQ(paths.size(), size_t(kAside + 2)) << "every object kept";
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size()) << "each once";

  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  const std::vector<QRect> again = RestingObjects(scene, 2);
  Shot(scene.shot, "large-restarted.png");
  EXPECT_EQ(Describe(again), Describe(left)) << "not where it was left";
  program.End();
}

// A picture the user dragged to a place of its own, the popover closed
// (which saves the desktop), then a thousand files whose names come before
// it added while the program is not running: started again, the desktop
// shows the picture where the user left it; the newcomers fill the rest of
// its hundred objects.
TEST_F(DesktopPlacesX11, APictureThePlacedStaysWhereItWasLeftWhenAThousandFilesCome) {
  constexpr Colour kRed{230, 20, 20};
  WritePNG(folder + "/red.png", 64, kRed);
  testsupport::WriteFile(folder + "/s2.txt", "s2");
  // The red picture's shape, relative to the popover, once the popover
  // stands still.
  auto redShape = [](DesktopScene &scene, QRect &red) {
    return WaitUntil([&] {
      const QImage shot = scene.Still();
      const std::vector<QRect> shapes =
          Shapes(shot, scene.popover, 24, [&](int x, int y) { return Close(shot.pixel(x, y), kRed); });
      if (shapes.size() != 1) return false;
      red = shapes.front().translated(-scene.popover.x, -scene.popover.y);
      return true;
    });
  };
  QRect left;
  {
    DesktopScene scene(desktop);
    Program program = Start();
    ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
    QRect red;
    ASSERT_TRUE(redShape(scene, red)) << "no picture shows";
    const QPoint from = red.center() + QPoint(scene.popover.x, scene.popover.y);
    const QPoint to(scene.popover.x + 90, scene.popover.y + scene.popover.height - 110);
    ASSERT_TRUE(scene.Drag(from, to));
    ASSERT_TRUE(WaitUntil([&] { return redShape(scene, left) && left.contains(to - QPoint(scene.popover.x, scene.popover.y)); }))
        << "not moved: " << Describe(std::vector<QRect>{left});
    Shot(scene.shot, "placed-before.png");
    // A click beside the popover closes it, and the desktop is saved.
    scene.input.Click(scene.popover.x + scene.popover.width + 80, scene.popover.y + 40);
    ASSERT_TRUE(Gone(scene.popover));
    ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadFile(document).find("red.png") != std::string::npos; }, 30000))
        << "never saved; " << program.Child().Output();
    program.End();
  }
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "a%04d.txt", i);
    testsupport::WriteFile(folder + "/" + name, name);
  }

  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  QRect again;
  const bool shown = redShape(scene, again);
  const std::string shot = Shot(scene.shot, "placed-after-1000.png");
  ASSERT_TRUE(shown) << "the picture is not on the desktop; screenshot " << shot;
  EXPECT_EQ(again, left) << "not where it was left; screenshot " << shot;
  program.End();
}

}  // namespace desktopplacesx11test
