// The desktop keeps its arrangement, end to end: the program started from
// the bundle as the dock starts it, on a private X server with a window
// manager, driven with real X11 input, what it shows read from screenshots.
// An ungrouped group's members each take a cell of their own; a paste or a
// drop stands inside the desktop where it was put, in the free cell nearest
// to it when it would cover another object, and the view shows where it
// went; files put back from the trash come back whole at their places; a
// new container stands clear of the scroller; a group made of a selection
// stands where the selection was.

#include <gtest/gtest.h>

#include <QImage>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DesktopProgramX11.h"
#include "TestFolder.h"
#include "XClipboard.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace desktoparrangementx11test {

using namespace desktopprogram;

class DesktopArrangementX11 : public DesktopProgramX11 {
 protected:
  DesktopArrangementX11() : DesktopProgramX11("x11arrange", "1280x800x24", "{{616, 20}, {48, 48}}") {}
  void SetUp() override {
    DesktopProgramX11::SetUp();
    fs::remove_all(Trash());
  }
};

// The pixels of the popover in the colour.
int ColourShown(DesktopScene &scene, Colour colour) {
  return CountColour(xscreenshot::Capture(scene.desktop.Display()), scene.popover, colour);
}

// Where a picture of the colour shows whole on the shot (the centre of its
// pixels, in popover coordinates); nothing when it shows cut or not at all.
std::optional<QPoint> PictureAt(const QImage &shot, const MappedWindow &popover, Colour colour) {
  long x = 0, y = 0, count = 0;
  for (int py = std::max(0, popover.y); py < std::min(shot.height(), popover.y + popover.height); ++py)
    for (int px = std::max(0, popover.x); px < std::min(shot.width(), popover.x + popover.width); ++px)
      if (Close(shot.pixel(px, py), colour)) x += px - popover.x, y += py - popover.y, ++count;
  // A picture is drawn 64 points square.
  if (count < 60 * 60) return std::nullopt;
  return QPoint(int(x / count), int(y / count));
}

// ---- Ungrouping ----------------------------------------------------------------------------------

// A group of two pictures in the top right cell of a desktop whose every
// cell in sight is taken, ungrouped from its menu: each member stands in a
// cell of its own, the second in a new row below (the desktop grows for
// it); neither lies under the other.
TEST_F(DesktopArrangementX11, UngroupingInAFullDesktopPutsNoMemberUnderAnother) {
  const Colour red{220, 30, 30}, blue{30, 30, 220};
  WritePNG(folder + "/red.png", 48, red);
  WritePNG(folder + "/blue.png", 48, blue);
  // The files the program places itself, in the eight other cells.
  for (int i = 1; i <= 8; ++i) testsupport::WriteFile(folder + "/t" + std::to_string(i) + ".txt", "t");
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetFrame(CGRectMake(0, 0, 600, 420));
    const CGPoint topRight = CGPointMake(442, 0);
    Group(made, "Pair", topRight,
          {Place(made, folder + "/red.png", topRight), Place(made, folder + "/blue.png", topRight)});
  });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  const std::vector<QRect> before = RestingObjects(scene, 9);
  Shot(scene.shot, "ungroup-before.png");
  ASSERT_EQ(before.size(), 9u) << Describe(before);
  // The group: the rightmost of the top row.
  const QRect group = before[2];
  // Its menu's "Ungroup": the third item from the end ("Copy 2 Items",
  // "Delete Group" after it).
  ASSERT_TRUE(scene.input.OpenMenu(scene.popover.x + group.center().x(), scene.popover.y + group.center().y(),
                                   scene.popover.id)) << "no menu";
  for (int i = 0; i < 3; ++i) scene.input.Key(Input::kUp);
  scene.input.Key(Input::kReturn);
  // Both pictures show, at the top or further down.
  auto shows = [&](Colour colour) { return ColourShown(scene, colour) > 40 * 40; };
  ASSERT_TRUE(WaitUntil([&] { return shows(red) || shows(blue); })) << "no member shows";
  Shot(scene.Still(), "ungroup-top.png");
  // Each shows whole, at the top or at the end of the desktop, which grows
  // for the second (on a busy machine a moment after the first shows: a
  // scroll before it grew finds the old end). One under another object
  // never shows.
  bool redSeen = false, blueSeen = false;
  auto look = [&] {
    redSeen = redSeen || shows(red);
    blueSeen = blueSeen || shows(blue);
    return redSeen && blueSeen;
  };
  QImage bottom;
  WaitUntil(
      [&] {
        if (look()) return true;
        bottom = ScrollToEnd(scene, true);
        if (look()) return true;
        ScrollToEnd(scene, false);
        return false;
      },
      30000);
  if (!bottom.isNull()) Shot(bottom, "ungroup-bottom.png");
  EXPECT_TRUE(redSeen) << "red.png lies under another object";
  EXPECT_TRUE(blueSeen) << "blue.png lies under another object";
  program.End();
}

// ---- Pasting ------------------------------------------------------------------------------------

// A file manager's cut of the file, on the clipboard: the paste moves it.
std::unique_ptr<testsupport::ClipboardOwner> CutOnClipboard(const XDesktop &desktop, const std::string &path) {
  const std::string uri = QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded().toStdString();
  const std::map<std::string, std::string> offered = {{"text/uri-list", uri + "\r\n"},
                                                      {"x-special/gnome-copied-files", "cut\n" + uri}};
  return std::make_unique<testsupport::ClipboardOwner>(desktop.Display(), offered);
}

// Files pasted with the pointer at the popover's top left corner and in the
// strip left of the first column: each shows whole, inside the desktop, and
// stands there again when the desktop is closed and shown again.
TEST_F(DesktopArrangementX11, PastedFilesStandWhereTheyWerePastedWhenTheDesktopShowsAgain) {
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  const std::string elsewhere = root + "/Elsewhere";
  fs::create_directories(elsewhere);
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetFrame(CGRectMake(0, 0, 600, 420));
    Place(made, folder + "/a.txt", CGPointMake(282, 134));
    Place(made, folder + "/b.txt", CGPointMake(442, 134));
    Place(made, folder + "/c.txt", CGPointMake(442, 268));
  });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  const std::vector<QRect> before = RestingObjects(scene, 3);
  ASSERT_EQ(before.size(), 3u) << Describe(before);
  const QSize icon = before[0].size();
  scene.input.Click(scene.popover.x + 300, scene.popover.y + 60);
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  const struct {
    const char *name;
    QPoint pointer;  // popover coordinates
  } pastes[] = {{"corner.txt", {24, 22}}, {"strip.txt", {40, 250}}};
  std::vector<QRect> pasted;
  for (const auto &paste : pastes) {
    SCOPED_TRACE(paste.name);
    testsupport::WriteFile(elsewhere + "/" + paste.name, paste.name);
    auto owner = CutOnClipboard(desktop, elsewhere + "/" + paste.name);
    ASSERT_TRUE(WaitUntil([&] { return owner->Owns(); }));
    scene.input.MoveTo(scene.popover.x + paste.pointer.x(), scene.popover.y + paste.pointer.y());
    ASSERT_TRUE(scene.input.TypeWithControl("v"));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder + "/" + paste.name); }, 20000)) << program.Child().Output();
  }
  // Unselected (a click on the empty canvas), each whole: its icon as
  // large as the others', clear of the popover's edges. Until the program
  // has drawn the click, the last paste shows in its selection's frame.
  const size_t count = before.size() + std::size(pastes);
  scene.input.Click(scene.popover.x + 300, scene.popover.y + 60);
  auto whole = [&](const QRect &shape) { return shape.size() == icon && shape.left() > 12 && shape.top() > 12; };
  WaitUntil([&] {
    pasted = RestingObjects(scene, count);
    return pasted.size() == count && std::all_of(pasted.begin(), pasted.end(), whole);
  });
  Shot(scene.shot, "pasted.png");
  EXPECT_EQ(pasted.size(), count) << Describe(pasted);
  for (const QRect &shape : pasted) {
    EXPECT_EQ(shape.size(), icon) << "an icon cut at the edge: " << Describe(pasted);
    EXPECT_TRUE(shape.left() > 12 && shape.top() > 12) << "an icon at the edge: " << Describe(pasted);
  }

  scene.input.Key(Input::kEscape);
  ASSERT_TRUE(WaitUntil([&] { return !Mapped(scene.popover); }, 10000)) << "the popover stays";
  Reopen();
  ASSERT_TRUE(Reshown(scene)) << program.Child().Output();
  std::vector<QRect> again;
  EXPECT_TRUE(WaitUntil([&] {
    again = RestingObjects(scene, pasted.size());
    return Describe(again) == Describe(pasted);
  }, 10000)) << "shown again: " << Describe(again) << " instead of " << Describe(pasted);
  Shot(scene.shot, "pasted-shown-again.png");
  program.End();
}

// Pictures of distinct colours, one for each name; the program puts them
// in cells in the order of their names: down the right column, then the
// next one to the left, then in rows below from the right.
const Colour kColours[] = {{200, 0, 0},    {0, 160, 0},   {200, 200, 0},   {200, 0, 200}, {255, 128, 0},
                           {128, 0, 0},    {0, 90, 0},    {100, 100, 0},   {90, 0, 90},   {255, 160, 200},
                           {40, 40, 40},   {150, 150, 150}, {255, 255, 120}, {0, 200, 200}};

// The first twelve of those pictures, c00.png to c11.png, on a desktop of
// 600 by 420 points: c06 c03 c00 / c07 c04 c01 / c08 c05 c02 in sight, c11
// c10 c09 in the row below.
void MakeTwelvePictures(const std::string &folder, const std::string &document) {
  for (int i = 0; i < 12; ++i)
    WritePNG(folder + "/c" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png", 48, kColours[i]);
  MakeDocument(folder, document, [&](TDesktop *made) { made->SetFrame(CGRectMake(0, 0, 600, 420)); });
}

// A desktop of twelve pictures filling its three columns in the three rows
// in sight and one below, but for the top left cell and the last cell
// below. A file pasted over the picture under the free top left cell takes
// that cell (the nearest), not the one below the part shown that comes next
// in reading order; one pasted over the middle picture, with no cell free
// nearer than the one below, goes there, and the view scrolls to show it.
TEST_F(DesktopArrangementX11, APasteOverAnIconTakesTheNearestFreeCellAndTheViewShowsIt) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back("c" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png");
    WritePNG(folder + "/" + names.back(), 48, kColours[i]);
  }
  const std::string elsewhere = root + "/Elsewhere";
  fs::create_directories(elsewhere);
  const Colour pastedA = kColours[12], pastedB = kColours[13];
  WritePNG(elsewhere + "/pasted a.png", 48, pastedA);
  WritePNG(elsewhere + "/pasted b.png", 48, pastedB);
  // As wide as its three columns: no strip beside them holds a place.
  MakeDocument(folder, document, [&](TDesktop *made) { made->SetFrame(CGRectMake(0, 0, 480, 420)); });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  // In sight: c06 c03 c00 / c07 c04 c01 / c08 c05 c02; below: c11 c10 c09.
  std::optional<QPoint> topLeft, underIt, middle;
  ASSERT_TRUE(WaitUntil([&] {
    const QImage shot = scene.Still();
    topLeft = PictureAt(shot, scene.popover, kColours[6]);
    underIt = PictureAt(shot, scene.popover, kColours[7]);
    middle = PictureAt(shot, scene.popover, kColours[4]);
    return topLeft && underIt && middle;
  })) << "the pictures are not where their names put them";
  Shot(scene.shot, "paste-nearest-before.png");
  MoveToTrash({"c06.png", "c09.png"});
  ASSERT_TRUE(WaitUntil([&] { return !PictureAt(scene.Still(), scene.popover, kColours[6]); }, 20000));
  scene.input.Click(scene.popover.x + 60, scene.popover.y + 380);
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));

  auto paste = [&](const std::string &name, QPoint over) {
    auto owner = CutOnClipboard(desktop, elsewhere + "/" + name);
    ASSERT_TRUE(WaitUntil([&] { return owner->Owns(); }));
    scene.input.MoveTo(scene.popover.x + over.x(), scene.popover.y + over.y());
    ASSERT_TRUE(scene.input.TypeWithControl("v"));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder + "/" + name); }, 20000)) << program.Child().Output();
  };
  paste("pasted a.png", *underIt);
  std::optional<QPoint> a;
  EXPECT_TRUE(WaitUntil([&] { return (a = PictureAt(scene.Still(), scene.popover, pastedA)).has_value(); }, 10000))
      << "the first paste does not show";
  Shot(scene.shot, "paste-nearest-a.png");
  if (a) {
    EXPECT_LE((*a - *topLeft).manhattanLength(), 6) << "not in the free cell above: " << a->x() << "," << a->y();
  }

  paste("pasted b.png", *middle);
  std::optional<QPoint> b, besideB;
  EXPECT_TRUE(WaitUntil([&] {
    const QImage shot = scene.Still();
    b = PictureAt(shot, scene.popover, pastedB);
    besideB = PictureAt(shot, scene.popover, kColours[10]);
    return b && besideB;
  }, 10000)) << "the second paste does not show, nor the row below";
  Shot(scene.shot, "paste-nearest-b.png");
  // In the row below, one column right of c10.
  if (b && besideB) {
    EXPECT_NEAR(b->y(), besideB->y(), 6);
    EXPECT_NEAR(b->x() - besideB->x(), middle->x() - underIt->x(), 6);
  }
  program.End();
}

// ---- Dropping -------------------------------------------------------------------------------------

// A folder, a text file and a picture, each in turn dragged from the bottom
// right cell and let go between the two left pictures of the top row, in a
// gap too narrow for it (its icon over the first picture's): each takes the
// free cell nearest to where it was let go (the middle one, just below),
// whole, clear of the others.
TEST_F(DesktopArrangementX11, AnObjectDroppedInAGapTooNarrowTakesTheNearestFreeCell) {
  const struct {
    const char *kind;
    const char *name;
  } dragged[] = {{"a folder", "n2 folder"}, {"a text file", "n2.txt"}, {"a picture", "n2.png"}};
  for (const auto &object : dragged) {
    SCOPED_TRACE(object.kind);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove_all(Trash());
    fs::remove(document);
    // In sight: n6 n3 n0 / n7 n4 n1 / n8 n5 n2.
    for (int i : {0, 1, 3, 4, 5, 6, 7, 8}) WritePNG(folder + "/n" + std::to_string(i) + ".png", 48, kColours[i]);
    const std::string path = folder + "/" + object.name;
    if (fs::path(path).extension() == ".png")
      WritePNG(path, 48, kColours[2]);
    else if (fs::path(path).extension() == ".txt")
      testsupport::WriteFile(path, "text");
    else
      fs::create_directories(path);
    // As wide as its three columns: no strip beside them holds a place.
    MakeDocument(folder, document, [&](TDesktop *made) { made->SetFrame(CGRectMake(0, 0, 480, 420)); });
    DesktopScene scene(desktop);
    Program program = Start();
    ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
    // Once every picture shows (not the icon drawn while it is read).
    std::vector<QRect> cells;
    ASSERT_TRUE(WaitUntil([&] {
      cells = RestingObjects(scene, 9);
      for (int i : {0, 1, 3, 4, 5, 6, 7, 8})
        if (!PictureAt(scene.shot, scene.popover, kColours[i])) return false;
      return cells.size() == 9;
    })) << Describe(cells);
    // The middle cell made free.
    MoveToTrash({"n4.png"});
    std::vector<QRect> shown;
    ASSERT_TRUE(WaitUntil([&] { return (shown = RestingObjects(scene, 8)).size() == 8; }, 20000)) << Describe(shown);
    auto on = [&](QPoint p) { return QPoint(scene.popover.x + p.x(), scene.popover.y + p.y()); };
    const QPoint gap = cells[0].center() + QPoint((cells[1].center().x() - cells[0].center().x()) / 6, 0);
    ASSERT_TRUE(scene.Drag(on(cells[8].center()), on(gap))) << program.Child().Output();
    // Dropped: the shapes are those of before, the middle one for the
    // bottom right one.
    std::vector<QRect> expected = cells;
    expected.erase(expected.begin() + 8);
    std::vector<QRect> after;
    const bool nearest = WaitUntil([&] {
      after = RestingObjects(scene, 8);
      return after.size() == 8 && std::all_of(expected.begin(), expected.end(), [&](const QRect &e) {
               return std::any_of(after.begin(), after.end(),
                                  [&](const QRect &a) { return (a.center() - e.center()).manhattanLength() <= 6; });
             });
    }, 10000);
    Shot(scene.shot, "dropped-in-a-gap-" + std::to_string(&object - dragged) + ".png");
    EXPECT_TRUE(nearest) << Describe(after) << " instead of the objects at " << Describe(expected);
    program.End();
  }
}

// ---- Putting back ----------------------------------------------------------------------------------

// What the popover shows at its top and, scrolled, at its bottom; the view
// left at the top again.
struct TopAndBottom {
  std::vector<QRect> top, bottom;
};
TopAndBottom ShownTopAndBottom(DesktopScene &scene, size_t atTop, size_t atBottom) {
  TopAndBottom shown;
  shown.top = RestingObjects(scene, atTop);
  ScrollToEnd(scene, true);
  shown.bottom = RestingObjects(scene, atBottom);
  ScrollToEnd(scene, false);
  RestingObjects(scene, atTop);
  return shown;
}

// Twelve files in four rows of a desktop that shows three, all moved to the
// trash by another program and put back from it at once: each comes back
// at its place, those below the part shown too (the desktop, which shrank
// when they went, grows again for them).
TEST_F(DesktopArrangementX11, FilesPutBackAtOnceComeBackAtTheirPlacesBelowThePartShown) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  for (const std::string &name : names) testsupport::WriteFile(folder + "/" + name, name);
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetFrame(CGRectMake(0, 0, 600, 420));
    for (size_t i = 0; i < names.size(); ++i)
      Place(made, folder + "/" + names[i], CGPointMake(122 + 160 * CGFloat(i % 3), 134 * CGFloat(i / 3)));
  });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  const TopAndBottom before = ShownTopAndBottom(scene, 9, 9);
  ASSERT_EQ(before.top.size(), 9u) << Describe(before.top);
  ASSERT_EQ(before.bottom.size(), 9u) << Describe(before.bottom);
  Shot(scene.shot, "put-back-all-before.png");

  MoveToTrash(names);
  std::vector<QRect> shown;
  ASSERT_TRUE(WaitUntil([&] { return (shown = RestingObjects(scene, 0)).empty(); }, 20000)) << Describe(shown);
  PutBack(names);
  ASSERT_TRUE(WaitUntil([&] { return (shown = RestingObjects(scene, 9)).size() == 9; }, 20000)) << Describe(shown);
  const TopAndBottom after = ShownTopAndBottom(scene, 9, 9);
  Shot(scene.shot, "put-back-all-after.png");
  EXPECT_EQ(Describe(after.top), Describe(before.top));
  EXPECT_EQ(Describe(after.bottom), Describe(before.bottom)) << "the lowest row";
  program.End();
}

// A container's two files moved to the trash (the container goes with
// them) and put back while the desktop shows: each shows at once as a whole
// icon with its title under it, not as the container's row it was.
TEST_F(DesktopArrangementX11, AContainersFilesPutBackShowWholeWithTheirTitles) {
  const std::vector<std::string> names = {"one.txt", "two.txt"};
  for (const std::string &name : names) testsupport::WriteFile(folder + "/" + name, name);
  MakeDocument(folder, document, [&](TDesktop *made) { made->SetFrame(CGRectMake(0, 0, 600, 420)); });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(ShowsObjects(program, scene, 2)) << program.Child().Output();
  const std::vector<QRect> files = RestingObjects(scene, 2);
  ASSERT_EQ(files.size(), 2u) << Describe(files);
  // Both selected, then the selection's menu: "New Folder ...", "New Group
  // ...", "New Container with Selection (2 items)".
  scene.input.Click(scene.popover.x + 300, scene.popover.y + 380);
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  ASSERT_TRUE(scene.input.TypeWithControl("a"));
  const QPoint onFile(scene.popover.x + files[0].center().x(), scene.popover.y + files[0].top() + 20);
  ASSERT_TRUE(scene.input.OpenMenu(onFile.x(), onFile.y(), scene.popover.id)) << "no menu";
  for (int i = 0; i < 3; ++i) scene.input.Key(Input::kDown);
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(scene.KeepNewTitle()) << program.Child().Output();
  std::vector<QRect> shown;
  ASSERT_TRUE(WaitUntil([&] { return (shown = RestingObjects(scene, 1)).size() == 1; })) << Describe(shown);
  Shot(scene.shot, "container-made.png");

  MoveToTrash(names);
  ASSERT_TRUE(WaitUntil([&] { return (shown = RestingObjects(scene, 0)).empty(); }, 20000)) << Describe(shown);
  PutBack(names);
  // Whole icons, as large as before, each with its title's white text under it.
  const bool whole = WaitUntil([&] {
    shown = RestingObjects(scene, 2);
    return shown.size() == 2 &&
           std::all_of(shown.begin(), shown.end(), [&](const QRect &r) { return r.size() == files[0].size(); });
  }, 20000);
  Shot(scene.shot, "container-put-back.png");
  ASSERT_TRUE(whole) << Describe(shown) << " instead of two of " << files[0].width() << "x" << files[0].height();
  for (const QRect &icon : shown) {
    int text = 0;
    for (int y = icon.bottom() + 2; y < icon.bottom() + 30; ++y)
      for (int x = icon.left() - 20; x <= icon.right() + 20; ++x)
        text += qGray(scene.shot.pixel(scene.popover.x + x, scene.popover.y + y)) > 200;
    EXPECT_GT(text, 20) << "no title under the icon at " << icon.x() << "," << icon.y();
  }
  program.End();
}

// The columns of the screenshot in which the canvas's scroller shows its
// knob: the rightmost stripe of the popover with a light line 40 pixels
// long or more in each of its columns. {-1, -1} when none shows.
std::pair<int, int> KnobColumns(const QImage &shot, const MappedWindow &popover) {
  auto longLight = [&](int x) {
    int run = 0, longest = 0;
    for (int y = std::max(0, popover.y); y < std::min(shot.height(), popover.y + popover.height); ++y) {
      run = qGray(shot.pixel(x, y)) >= 170 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest >= 40;
  };
  int x = std::min(shot.width(), popover.x + popover.width) - 1;
  while (x > popover.x && !longLight(x)) --x;
  if (x <= popover.x) return {-1, -1};
  const int right = x;
  while (x > popover.x && longLight(x - 1)) --x;
  return {x, right};
}

// Twelve pictures, three rows in sight and one below, so that the canvas
// scrolls and its scroller shows at the right. The two pictures at the top
// of the right column made a container from the selection's menu, the
// pointer on the lower one: the container's panel stands whole left of the
// scroller, not under it, and holds both pictures.
TEST_F(DesktopArrangementX11, ANewContainerStandsClearOfTheScroller) {
  MakeTwelvePictures(folder, document);
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  // In sight: c06 c03 c00 / c07 c04 c01 / c08 c05 c02; below: c11 c10 c09.
  std::optional<QPoint> first, second;
  std::pair<int, int> knob;
  ASSERT_TRUE(WaitUntil([&] {
    const QImage shot = scene.Still();
    first = PictureAt(shot, scene.popover, kColours[0]);
    second = PictureAt(shot, scene.popover, kColours[1]);
    knob = KnobColumns(shot, scene.popover);
    return first && second && knob.first >= 0;
  })) << "the pictures or the scroller do not show; screenshot " << Shot(scene.shot, "container-scroller-before.png");
  auto on = [&](QPoint p) { return QPoint(scene.popover.x + p.x(), scene.popover.y + p.y()); };
  scene.input.Click(on(*first).x(), on(*first).y());
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  const QImage before = scene.Still();
  scene.input.ClickWith(Input::kShift, on(*second).x(), on(*second).y());
  scene.StillAfter(before);
  // "New Folder ...", "New Group ...", "New Container with Selection (2 items)".
  ASSERT_TRUE(scene.input.OpenMenu(on(*second).x(), on(*second).y(), scene.popover.id)) << "no menu";
  for (int i = 0; i < 3; ++i) scene.input.Key(Input::kDown);
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(scene.KeepNewTitle()) << program.Child().Output();

  // The panel: the background darkened, on the rows of the pictures it holds.
  const Colour aqua = scene.background;
  auto darkened = [&](QRgb p) {
    return qRed(p) < aqua.r * 0.8 + 4 && qGreen(p) < aqua.g * 0.8 && qBlue(p) < aqua.b * 0.8 && qBlue(p) > 40;
  };
  QRect panel;
  const bool made = WaitUntil([&] {
    const QImage shot = scene.Still();
    panel = QRect();
    for (QRect shape : Shapes(shot, scene.popover, 40, [&](int x, int y) { return darkened(shot.pixel(x, y)); }))
      if (shape.width() * shape.height() > panel.width() * panel.height()) panel = shape;
    return !panel.isEmpty() && PictureAt(shot, scene.popover, kColours[0]) == std::nullopt;
  }, 10000);
  const std::string shot = Shot(scene.shot, "container-clear-of-scroller.png");
  ASSERT_TRUE(made) << "no container panel shows; screenshot " << shot;
  // The panel ends left of the scroller, the background showing between
  // the two (the knob, drawn over whatever lies under the scroller, would
  // otherwise seem to end the panel).
  int reach = panel.right();
  for (int y = panel.top(); y <= panel.bottom(); ++y)
    for (int x = panel.right() + 1; x < scene.popover.x + scene.popover.width; ++x)
      if (darkened(scene.shot.pixel(x, y))) reach = std::max(reach, x);
  EXPECT_LT(reach, knob.first - 1) << "the panel runs from " << panel.left() << " to " << reach
                                   << ", under the scroller whose knob is at " << knob.first << ".." << knob.second
                                   << "; screenshot " << shot;
  EXPECT_GT(panel.width(), 60) << shot;
  program.End();
}

// ---- New groups ------------------------------------------------------------------------------------

// The largest shape of the colour in the popover (popover coordinates);
// an empty one when none shows.
QRect ColourShape(const QImage &shot, const MappedWindow &popover, Colour colour) {
  QRect largest;
  for (QRect shape : Shapes(shot, popover, 24, [&](int x, int y) { return Close(shot.pixel(x, y), colour); }))
    if (shape.width() * shape.height() > largest.width() * largest.height()) largest = shape;
  return largest.translated(-popover.x, -popover.y);
}

// Two pictures of the row below the part first shown, selected with the
// desktop scrolled down to them, made a group from the selection's menu and
// with Control-G, while a cell at the top is free: the group stands where
// the selection was, whole in sight with its title, not at the top with
// only its title scrolled into the popover's edge.
TEST_F(DesktopArrangementX11, AGroupMadeWhileScrolledStandsInSightWhereItsSelectionWas) {
  const struct {
    const char *how;
    bool fromMenu;
  } ways[] = {{"from the selection's menu", true}, {"with Control-G", false}};
  for (const auto &way : ways) {
    SCOPED_TRACE(way.how);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove_all(Trash());
    fs::remove(document);
    MakeTwelvePictures(folder, document);
    DesktopScene scene(desktop);
    Program program = Start();
    ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
    ASSERT_TRUE(WaitUntil([&] { return PictureAt(scene.Still(), scene.popover, kColours[6]).has_value(); }));
    // The top left cell free.
    MoveToTrash({"c06.png"});
    ASSERT_TRUE(WaitUntil([&] { return !PictureAt(scene.Still(), scene.popover, kColours[6]); }, 20000));
    const QImage scrolled = ScrollToEnd(scene, true);
    const std::optional<QPoint> first = PictureAt(scrolled, scene.popover, kColours[11]);
    const std::optional<QPoint> second = PictureAt(scrolled, scene.popover, kColours[10]);
    ASSERT_TRUE(first && second) << "the row below does not show once scrolled";
    auto on = [&](QPoint p) { return QPoint(scene.popover.x + p.x(), scene.popover.y + p.y()); };
    scene.input.Click(on(*first).x(), on(*first).y());
    ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
    scene.input.ClickWith(Input::kShift, on(*second).x(), on(*second).y());
    scene.StillAfter(scrolled);
    if (way.fromMenu) {
      // "New Folder with Selection", then "New Group with Selection".
      ASSERT_TRUE(scene.input.OpenMenu(on(*second).x(), on(*second).y(), scene.popover.id)) << "no menu";
      for (int i = 0; i < 2; ++i) scene.input.Key(Input::kDown);
      scene.input.Key(Input::kReturn);
    } else {
      ASSERT_TRUE(scene.input.TypeWithControl("g"));
    }
    ASSERT_TRUE(scene.KeepNewTitle()) << program.Child().Output();
    // The group: where its first member's colour shows, on top of its stack.
    QRect icon;
    WaitUntil([&] { return !(icon = ColourShape(scene.Still(), scene.popover, kColours[11])).isEmpty(); }, 10000);
    Shot(scene.shot, std::string("group-made-scrolled-") + (way.fromMenu ? "menu" : "key") + ".png");
    ASSERT_FALSE(icon.isEmpty()) << "the group does not show";
    EXPECT_GT(icon.top(), 8) << "cut at the popover's top edge";
    EXPECT_LT(icon.bottom() + 30, scene.popover.height - 8) << "its title cut at the popover's bottom edge";
    const QPoint selection = (*first + *second) / 2;
    EXPECT_LE(std::abs(icon.center().x() - selection.x()), 100) << "far from its selection";
    EXPECT_LE(std::abs(icon.center().y() - selection.y()), 70) << "far from its selection";
    program.End();
  }
}

}  // namespace desktoparrangementx11test
