// Trashing with groups on the desktop, and where files come back, end to
// end: the program started from the bundle as the dock starts it, on a
// private X server with a window manager, driven with real X11 input, the
// folder and the Trash taken stock of before and after. A group's files go
// to the trash only on a Yes to its question (Control-A, Delete, No keeps
// them; a drag of the group to a trash carries none of them); files put back
// from the trash all at once come back at their places and into their group,
// while the desktop shows and while it is closed; a paste or a drop onto an
// icon takes the free place nearest, and the refusal's tag stands clear of
// the titles.

#include <gtest/gtest.h>

#include <QImage>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DesktopProgramX11.h"
#include "TestFolder.h"
#include "XClipboard.h"
#include "XDragAndDrop.h"
#include "XProbe.h"
#include "XRandR.h"
#include "XScreenshot.h"

namespace desktoptrashandplacesx11test {

using namespace desktopprogram;

constexpr uint8_t kDelete = 119, kSpace = 65;

class DesktopTrashAndPlacesX11 : public DesktopProgramX11 {
 protected:
  DesktopTrashAndPlacesX11() : DesktopProgramX11("x11trashplaces", "1280x800x24", "{{616, 20}, {48, 48}}") {}
  // The tests before this one may have left their files in the Trash.
  void SetUp() override {
    DesktopProgramX11::SetUp();
    fs::remove_all(Trash());
  }

  // The group and a loose file dragged onto another program's trash.
  void DragAGroupAndAFileToATrash(bool heldUp);
};

// The pixels of the area (popover coordinates) that differ between the shots.
int ChangedPixels(const QImage &before, const QImage &now, const MappedWindow &popover, const QRect &area) {
  int count = 0;
  const QRect on = area.translated(popover.x, popover.y);
  for (int y = on.top(); y <= on.bottom(); ++y)
    for (int x = on.left(); x <= on.right(); ++x) {
      const QRgb p = before.pixel(x, y);
      count += !Close(now.pixel(x, y), Colour{qRed(p), qGreen(p), qBlue(p)}, 60);
    }
  return count;
}

// Whether the object resting at `unselected` (its shape before any
// selection, popover coordinates) shows selected: the selection's plate
// around its icon makes its shape wider.
bool ShownSelected(DesktopScene &scene, const QRect &unselected) {
  const QPoint centre = unselected.center() + QPoint(scene.popover.x, scene.popover.y);
  for (const QRect &shape : scene.Objects())
    if (shape.contains(centre)) return shape.width() >= unselected.width() + 12;
  return false;
}

// ---- A group's files go only on a Yes ----------------------------------------------------------

// Control-A and Delete with a group and a smart group on the desktop: each
// group asks; No to the first and Escape to the second keep every member's
// file, and only the two loose files go to the trash.
TEST_F(DesktopTrashAndPlacesX11, SelectAllDeleteAnsweredNoKeepsEveryMembersFile) {
  for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  WritePNG(folder + "/p1.png", 48, {220, 40, 40});
  WritePNG(folder + "/p2.png", 48, {40, 40, 220});
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetFrame(CGRectMake(0, 0, 600, 420));
    Group(made, "Pair", CGPointMake(40, 20),
          {Place(made, folder + "/a.txt", CGPointMake(40, 20)), Place(made, folder + "/b.txt", CGPointMake(40, 20))});
    PictureGroup(made, "Pictures", CGPointMake(220, 20));
    Place(made, folder + "/p1.png", CGPointMake(400, 250));
    Place(made, folder + "/p2.png", CGPointMake(400, 250));
    Place(made, folder + "/c.txt", CGPointMake(40, 220));
    Place(made, folder + "/d.txt", CGPointMake(220, 220));
  });
  const std::set<std::string> everything = Names();
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(ShowsObjects(program, scene, 4)) << program.Child().Output();
  const std::vector<QRect> resting = RestingObjects(scene, 4);
  ASSERT_EQ(resting.size(), 4u) << Describe(resting);
  Shot(scene.Still(), "select-all-before.png");
  EXPECT_TRUE(TrashNames().empty());

  scene.input.Click(scene.popover.x + 500, scene.popover.y + 380);
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  ASSERT_TRUE(scene.input.TypeWithControl("a"));
  ASSERT_TRUE(WaitUntil([&] {
    return std::all_of(resting.begin(), resting.end(), [&](const QRect &r) { return ShownSelected(scene, r); });
  }, 10000)) << "Control-A did not show everything selected";
  std::vector<MappedWindow> before = MappedWindows(desktop.Display(), 10);
  scene.input.Key(kDelete);
  MappedWindow question;
  ASSERT_TRUE(CameUp(before, 100, question)) << "no question; " << program.Child().Output();
  ASSERT_TRUE(scene.input.WaitForFocusIn(question.id)) << "the question never took the keyboard";
  Shot(scene.Still(), "select-all-question.png");
  // No: the default answer.
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(Gone(question)) << "the first question stays";
  // The smart group asks next: Escape.
  MappedWindow second;
  ASSERT_TRUE(CameUp(before, 100, second)) << "no second question; " << program.Child().Output();
  ASSERT_TRUE(scene.input.WaitForFocusIn(second.id));
  scene.input.Key(Input::kEscape);
  ASSERT_TRUE(Gone(second)) << "the second question stays";

  const std::set<std::string> loose = {"c.txt", "d.txt"};
  EXPECT_TRUE(WaitUntil([&] { return TrashNames() == loose; }, 20000)) << "trash: " << Describe(TrashNames());
  // The desktop shows the two groups alone once the folder's change is in;
  // nothing more goes meanwhile.
  std::vector<QRect> left;
  EXPECT_TRUE(WaitUntil([&] { return (left = RestingObjects(scene, 2)).size() == 2; }, 20000)) << Describe(left);
  Shot(scene.Still(), "select-all-answered-no.png");
  std::set<std::string> kept = everything;
  for (const std::string &name : loose) kept.erase(name);
  EXPECT_EQ(Names(), kept) << "folder: " << Describe(Names());
  EXPECT_EQ(TrashNames(), loose);
  program.End();
}

// The group and a loose file dragged onto a trash of another program (a
// window that takes the files' list and trashes them, as the dock's trash
// does): the drag carries the loose file only, and the group's files stay.
// With `heldUp`, the program gets no time from the press until the pointer
// is over the trash, as on a busy machine: it reads the press late, far
// from where it was made, and the drag is still its own.
void DesktopTrashAndPlacesX11::DragAGroupAndAFileToATrash(bool heldUp) {
  for (const char *name : {"a.txt", "b.txt", "e.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetFrame(CGRectMake(0, 0, 600, 420));
    Group(made, "Pair", CGPointMake(40, 40),
          {Place(made, folder + "/a.txt", CGPointMake(40, 40)), Place(made, folder + "/b.txt", CGPointMake(40, 40))});
    Place(made, folder + "/e.txt", CGPointMake(240, 40));
  });
  DesktopScene scene(desktop);
  Program program = Start();
  std::vector<QRect> shown;
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  ASSERT_EQ((shown = RestingObjects(scene, 2)).size(), 2u) << Describe(shown);
  const QRect group = shown[0].left() < shown[1].left() ? shown[0] : shown[1];
  const QRect file = shown[0].left() < shown[1].left() ? shown[1] : shown[0];
  const QPoint onGroup(scene.popover.x + group.center().x(), scene.popover.y + group.center().y());
  const QPoint onFile(scene.popover.x + file.center().x(), scene.popover.y + file.center().y());

  // The trash: a window of another program left of the popover.
  testsupport::XDndTarget trash(desktop.Display(), 40, 200, 240, 240, "text/uri-list");
  std::thread serving([&] { trash.Serve(30000); });

  // The group, then the file with Shift: both selected.
  scene.input.Click(onGroup.x(), onGroup.y());
  EXPECT_TRUE(WaitUntil([&] { return ShownSelected(scene, group); }, 10000)) << "the group never showed selected";
  scene.input.ClickWith(Input::kShift, onFile.x(), onFile.y());
  EXPECT_TRUE(WaitUntil([&] { return ShownSelected(scene, file) && ShownSelected(scene, group); }, 10000))
      << "the group and the file never showed selected together";
  Shot(scene.Still(), std::string("drag-to-trash-selected") + (heldUp ? "-held-up" : "") + ".png");

  // Dragged from the file onto the trash, and let go once the trash has
  // told the drag it takes the drop. The press is further from the click
  // before than a double click may be: however soon it comes, it is a
  // click of its own.
  const QPoint from = onFile + QPoint(12, 0);
  const pid_t pid = program.Child().Pid();
  if (heldUp) kill(pid, SIGSTOP);
  scene.input.MoveTo(from.x(), from.y());
  scene.input.Button(1, true);
  scene.input.Glide(from.x() - 30, from.y() + 10);
  scene.input.Glide(160, 320);
  if (heldUp) kill(pid, SIGCONT);
  const bool answered = WaitUntil([&] {
    scene.input.MoveTo(trash.Answered() ? 162 : 160, 320);
    return trash.Answered();
  }, 20000);
  Shot(scene.Still(), std::string("drag-to-trash-over") + (heldUp ? "-held-up" : "") + ".png");
  scene.input.Button(1, false);
  serving.join();
  ASSERT_TRUE(answered && trash.Done()) << "the trash took no drop; " << program.Child().Output();
  std::set<std::string> carried;
  std::istringstream lines(trash.Received());
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    carried.insert(fs::path(QUrl(QString::fromStdString(line)).toLocalFile().toStdString()).filename());
  }
  EXPECT_EQ(carried, (std::set<std::string>{"e.txt"})) << "carried: " << Describe(carried);
  // The trash trashes what it was given.
  std::vector<std::string> given(carried.begin(), carried.end());
  MoveToTrash(given);
  EXPECT_TRUE(WaitUntil([&] { return (shown = RestingObjects(scene, 1)).size() == 1; }, 20000)) << Describe(shown);
  EXPECT_FALSE(BeforeFirstDrawing(shown.empty() ? QRect() : shown[0], scene.popover)) << "the popover went";
  Shot(scene.Still(), std::string("drag-to-trash-after") + (heldUp ? "-held-up" : "") + ".png");
  EXPECT_EQ(Names(), (std::set<std::string>{"a.txt", "b.txt"}));
  program.End();
}

TEST_F(DesktopTrashAndPlacesX11, AGroupDraggedToATrashCarriesNoneOfItsFiles) { DragAGroupAndAFileToATrash(false); }

TEST_F(DesktopTrashAndPlacesX11, ADragToATrashStaysTheProgramsWhenItIsHeldUpFromThePressOn) {
  DragAGroupAndAFileToATrash(true);
}

// ---- What comes back takes its place -----------------------------------------------------------

// Two loose files and a group's two files moved to the trash by another
// program and put back from it all at once, as a file manager restores
// them: they come back at their places and into the group, both while the
// desktop shows and while it is closed (trashed while it shows, put back
// while it is closed; trashed and put back while it is closed).
TEST_F(DesktopTrashAndPlacesX11, FilesPutBackTogetherTakeTheirPlacesAndTheirGroup) {
  const std::vector<std::string> leaving = {"a.txt", "b.txt", "c.txt", "d.txt"};
  for (const std::string &name : leaving) testsupport::WriteFile(folder + "/" + name, name);
  testsupport::WriteFile(folder + "/e.txt", "e");
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetFrame(CGRectMake(0, 0, 600, 420));
    Group(made, "Pair", CGPointMake(220, 20),
          {Place(made, folder + "/a.txt", CGPointMake(40, 20)), Place(made, folder + "/b.txt", CGPointMake(400, 20))});
    Place(made, folder + "/c.txt", CGPointMake(40, 220));
    Place(made, folder + "/d.txt", CGPointMake(400, 220));
    Place(made, folder + "/e.txt", CGPointMake(220, 220));
  });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  const std::vector<QRect> before = RestingObjects(scene, 4);
  ASSERT_EQ(before.size(), 4u) << Describe(before);
  const QImage whole = scene.Still();
  Shot(whole, "put-back-before.png");
  // The group's icon: the topmost shape.
  const QRect groupIcon = before.front();
  auto sameAsBefore = [&](const std::vector<QRect> &now) {
    return Describe(now) == Describe(before) && ChangedPixels(whole, scene.shot, scene.popover, groupIcon) < 40;
  };
  // The group and e.txt alone, the group's icon its empty plate.
  auto trashedShown = [&](std::vector<QRect> &now) {
    now = RestingObjects(scene, 2);
    return now.size() == 2 && ChangedPixels(whole, scene.shot, scene.popover, groupIcon) > 200;
  };

  // Trashed and put back while it shows.
  MoveToTrash(leaving);
  std::vector<QRect> shown;
  ASSERT_TRUE(WaitUntil([&] { return trashedShown(shown); }, 20000)) << "still shown: " << Describe(shown);
  Shot(scene.Still(), "put-back-trashed.png");
  PutBack(leaving);
  EXPECT_TRUE(WaitUntil([&] { return sameAsBefore(shown = RestingObjects(scene, 4)); }, 20000))
      << "back while it shows: " << Describe(shown) << " instead of " << Describe(before) << ", "
      << ChangedPixels(whole, scene.shot, scene.popover, groupIcon) << " pixels of the group changed";
  Shot(scene.Still(), "put-back-shown.png");

  // Trashed while it shows, put back while it is closed.
  MoveToTrash(leaving);
  ASSERT_TRUE(WaitUntil([&] { return trashedShown(shown); }, 20000)) << Describe(shown);
  scene.input.Key(Input::kEscape);
  ASSERT_TRUE(WaitUntil([&] { return !Mapped(scene.popover); }, 10000)) << "the popover stays";
  PutBack(leaving);
  Reopen();
  ASSERT_TRUE(Reshown(scene)) << program.Child().Output();
  EXPECT_TRUE(WaitUntil([&] { return sameAsBefore(shown = RestingObjects(scene, 4)); }, 20000))
      << "back while it was closed: " << Describe(shown) << " instead of " << Describe(before) << ", "
      << ChangedPixels(whole, scene.shot, scene.popover, groupIcon) << " pixels of the group changed";
  Shot(scene.Still(), "put-back-closed.png");

  // Trashed and put back while it is closed, with a showing between.
  scene.input.Key(Input::kEscape);
  ASSERT_TRUE(WaitUntil([&] { return !Mapped(scene.popover); }, 10000)) << "the popover stays";
  MoveToTrash(leaving);
  Reopen();
  ASSERT_TRUE(Reshown(scene)) << program.Child().Output();
  ASSERT_TRUE(WaitUntil([&] { return trashedShown(shown); }, 20000)) << Describe(shown);
  scene.input.Key(Input::kEscape);
  ASSERT_TRUE(WaitUntil([&] { return !Mapped(scene.popover); }, 10000)) << "the popover stays";
  PutBack(leaving);
  Reopen();
  ASSERT_TRUE(Reshown(scene)) << program.Child().Output();
  EXPECT_TRUE(WaitUntil([&] { return sameAsBefore(shown = RestingObjects(scene, 4)); }, 20000))
      << "trashed and back while it was closed: " << Describe(shown) << " instead of " << Describe(before);
  Shot(scene.Still(), "put-back-closed-twice.png");
  program.End();
}

// ---- A paste or a drop onto an icon --------------------------------------------------------------

// A file manager's cut pasted with the pointer over an icon, and an icon
// dragged onto another one: each lands in the free place nearest, its icon
// and title clear of the other's (overlapping, they would make one shape).
TEST_F(DesktopTrashAndPlacesX11, APasteOrADropOntoAnIconTakesTheFreePlaceNearest) {
  for (const char *name : {"x.txt", "y.txt", "z.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  const std::string elsewhere = root + "/Elsewhere";
  fs::create_directories(elsewhere);
  testsupport::WriteFile(elsewhere + "/moved.txt", "moved");
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetFrame(CGRectMake(0, 0, 600, 420));
    Place(made, folder + "/x.txt", CGPointMake(40, 40));
    Place(made, folder + "/y.txt", CGPointMake(220, 40));
    Place(made, folder + "/z.txt", CGPointMake(40, 220));
  });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  std::vector<QRect> shown = RestingObjects(scene, 3);
  ASSERT_EQ(shown.size(), 3u) << Describe(shown);
  const QRect x = shown[0], y = shown[1], z = shown[2];
  auto at = [&](const QRect &r) { return QPoint(scene.popover.x + r.center().x(), scene.popover.y + r.center().y()); };

  // Pasted over x.txt.
  scene.input.Click(at(x).x(), at(x).y());
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  const std::string uri = QUrl::fromLocalFile(QString::fromStdString(elsewhere + "/moved.txt")).toEncoded().toStdString();
  testsupport::ClipboardOwner owner(desktop.Display(),
                                    {{"text/uri-list", uri + "\r\n"}, {"x-special/gnome-copied-files", "cut\n" + uri}}, {});
  ASSERT_TRUE(WaitUntil([&] { return owner.Owns(); }));
  scene.input.MoveTo(at(x).x() + 3, at(x).y() + 3);
  ASSERT_TRUE(scene.input.WaitForPointerAt(at(x).x() + 3, at(x).y() + 3));
  ASSERT_TRUE(scene.input.TypeWithControl("v"));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder + "/moved.txt"); }, 20000)) << program.Child().Output();
  EXPECT_TRUE(WaitUntil([&] { return (shown = RestingObjects(scene, 4)).size() == 4; }, 10000))
      << "the pasted file over another: " << Describe(shown);
  Shot(scene.Still(), "paste-onto-an-icon.png");

  // y.txt dragged onto z.txt, let go once its picture is there.
  ASSERT_TRUE(scene.Drag(at(y), at(z) + QPoint(2, 2)));
  std::vector<QRect> after;
  EXPECT_TRUE(WaitUntil([&] {
    after = RestingObjects(scene, 4);
    // y.txt left its place and stands apart from every other icon.
    return after.size() == 4 && std::none_of(after.begin(), after.end(), [&](const QRect &r) { return r == y; });
  }, 10000)) << "the dropped icon over another: " << Describe(after);
  Shot(scene.Still(), "drop-onto-an-icon.png");
  program.End();
}

// A file manager's copy pasted (refused: only moves are made here) with the
// pointer on a title in a row of icons: the tag that says so stands clear
// of every icon and title.
TEST_F(DesktopTrashAndPlacesX11, TheRefusalsTagStandsClearOfTheTitles) {
  for (const char *name : {"first.txt", "second.txt", "third.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  const std::string elsewhere = root + "/Elsewhere";
  fs::create_directories(elsewhere);
  testsupport::WriteFile(elsewhere + "/copied.txt", "copied");
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetFrame(CGRectMake(0, 0, 600, 420));
    Place(made, folder + "/first.txt", CGPointMake(40, 100));
    Place(made, folder + "/second.txt", CGPointMake(220, 100));
    Place(made, folder + "/third.txt", CGPointMake(400, 100));
  });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  const std::vector<QRect> icons = RestingObjects(scene, 3);
  ASSERT_EQ(icons.size(), 3u) << Describe(icons);
  // Each object's area: its icon and the title lines under it.
  std::vector<QRect> objects;
  for (const QRect &r : icons) objects.push_back(r.adjusted(-50, 0, 50, 40).translated(scene.popover.x, scene.popover.y));
  const QPoint title(scene.popover.x + icons[1].center().x(), scene.popover.y + icons[1].bottom() + 14);
  scene.input.Click(scene.popover.x + 300, scene.popover.y + 380);
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  const QImage before = scene.Still();
  const std::string uri = QUrl::fromLocalFile(QString::fromStdString(elsewhere + "/copied.txt")).toEncoded().toStdString();
  testsupport::ClipboardOwner owner(desktop.Display(),
                                    {{"text/uri-list", uri + "\r\n"}, {"x-special/gnome-copied-files", "copy\n" + uri}}, {});
  ASSERT_TRUE(WaitUntil([&] { return owner.Owns(); }));
  scene.input.MoveTo(title.x(), title.y());
  ASSERT_TRUE(scene.input.WaitForPointerAt(title.x(), title.y()));
  ASSERT_TRUE(scene.input.TypeWithControl("v"));
  ASSERT_TRUE(program.Child().WaitForOutput("Not copied: only moves are made here", 20000)) << program.Child().Output();
  // The tag: what changed on the popover.
  std::vector<QRect> tag;
  QImage shown;
  ASSERT_TRUE(WaitUntil([&] {
    shown = xscreenshot::Capture(desktop.Display());
    tag = Shapes(shown, scene.popover, 8, [&](int px, int py) {
      const QRgb p = before.pixel(px, py);
      return !Close(shown.pixel(px, py), Colour{qRed(p), qGreen(p), qBlue(p)}, 60);
    });
    return !tag.empty();
  }, 5000)) << "no tag";
  Shot(shown, "refusal-tag-clear.png");
  QRect whole;
  for (const QRect &r : tag) whole = whole.united(r);
  EXPECT_GT(whole.width(), 100) << "the tag's text";
  for (const QRect &object : objects)
    EXPECT_FALSE(whole.intersects(object)) << "the tag at " << whole.x() << "," << whole.y() << " " << whole.width() << "x"
                                           << whole.height() << " over an object at " << object.x() << "," << object.y();
  EXPECT_EQ(Names(), (std::set<std::string>{"first.txt", "second.txt", "third.txt"}));
  program.End();
}

// ---- The ring and the smart group's title ----------------------------------------------------------

// A group's ring between two icons: its members stand apart on a dark plate
// of their own, each with its title under it; Escape closes the ring and
// leaves the popover, a second Escape closes the popover.
TEST_F(DesktopTrashAndPlacesX11, ARingShowsItsMembersTitlesOnAPlateAndEscapeClosesItFirst) {
  for (const char *name : {"alpha.txt", "beta.txt", "gamma.txt", "left.txt", "right.txt"})
    testsupport::WriteFile(folder + "/" + name, name);
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetFrame(CGRectMake(0, 0, 600, 420));
    Group(made, "Trio", CGPointMake(220, 130),
          {Place(made, folder + "/alpha.txt", CGPointMake(220, 130)), Place(made, folder + "/beta.txt", CGPointMake(220, 130)),
           Place(made, folder + "/gamma.txt", CGPointMake(220, 130))});
    Place(made, folder + "/left.txt", CGPointMake(40, 130));
    Place(made, folder + "/right.txt", CGPointMake(400, 130));
  });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  std::vector<QRect> shown = RestingObjects(scene, 3);
  ASSERT_EQ(shown.size(), 3u) << Describe(shown);
  // The middle one of the row.
  std::sort(shown.begin(), shown.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
  const QRect group = shown[1];
  const QPoint onGroup(scene.popover.x + group.center().x(), scene.popover.y + group.center().y());
  scene.input.Click(onGroup.x(), onGroup.y());
  ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  const QImage closed = scene.Still();
  scene.input.Key(kSpace);
  // The ring: the dark plate around the group, its members' white icons
  // apart on it, their titles in white under them.
  const QRect around = group.adjusted(-150, -110, 150, 150).translated(scene.popover.x, scene.popover.y);
  auto dark = [&](const QImage &shot, int x, int y) { return qGray(shot.pixel(x, y)) < 70; };
  auto plate = [&](const QImage &shot) {
    int count = 0;
    for (int y = around.top(); y <= around.bottom(); ++y)
      for (int x = around.left(); x <= around.right(); ++x) count += dark(shot, x, y) && !dark(closed, x, y);
    return count;
  };
  QImage ring;
  const bool opened = WaitUntil([&] { return plate(ring = xscreenshot::Capture(desktop.Display())) > 10000; }, 5000);
  ring = scene.Still();
  Shot(ring, "ring-on-its-plate.png");
  ASSERT_TRUE(opened) << plate(ring) << " pixels of the plate";
  const std::vector<QRect> members = RingMemberShapes(closed, ring, scene.popover);
  EXPECT_EQ(members.size(), 3u) << "members standing apart: " << Describe(members);
  int titled = 0;
  for (const QRect &member : members) {
    // White text in the line under the icon.
    int text = 0;
    for (int y = member.bottom() + 2; y < member.bottom() + 18; ++y)
      for (int x = member.left() - 14; x <= member.right() + 14; ++x) text += qGray(ring.pixel(x, y)) > 200;
    titled += text > 15;
  }
  EXPECT_EQ(titled, 3) << "members with their titles";

  scene.input.Key(Input::kEscape);
  EXPECT_TRUE(WaitUntil([&] { return plate(xscreenshot::Capture(desktop.Display())) < 500; }, 5000)) << "the ring stays";
  Pause(300);  // a close of the popover would have begun by now
  EXPECT_TRUE(Mapped(scene.popover)) << "Escape closed the popover with the ring";
  Shot(scene.Still(), "ring-closed-by-escape.png");
  scene.input.Key(Input::kEscape);
  EXPECT_TRUE(WaitUntil([&] { return !Mapped(scene.popover); }, 10000)) << "the second Escape left the popover";
  program.End();
}

// A smart group in the lowest row of a desktop taller than its popover:
// scrolled to the bottom, the whole of its title shows.
TEST_F(DesktopTrashAndPlacesX11, TheLowestRowsTitlesShowWhenScrolledToTheBottom) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  for (const std::string &name : names) testsupport::WriteFile(folder + "/" + name, name);
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetFrame(CGRectMake(0, 0, 600, 420));
    for (size_t i = 0; i < names.size(); ++i)
      Place(made, folder + "/" + names[i], CGPointMake(40 + 180 * CGFloat(i % 3), 20 + 150 * CGFloat(i / 3)));
    PictureGroup(made, "Untitled Smart Group", CGPointMake(400, 470));
  });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  scene.Still();
  Shot(scene.shot, "lowest-row-top.png");
  const std::vector<QRect> atTop = scene.Objects();
  ASSERT_FALSE(atTop.empty());
  auto lowestOf = [](const std::vector<QRect> &shapes) {
    return *std::max_element(shapes.begin(), shapes.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
  };
  const int topLowest = lowestOf(atTop).bottom();
  // Scrolled down with the wheel, well past the bottom.
  scene.input.MoveTo(scene.popover.x + 300, scene.popover.y + 200);
  for (int i = 0; i < 20; ++i) {
    scene.input.Button(5, true);
    scene.input.Button(5, false);
  }
  // The smart group: the lowest shape, below all that showed at the top;
  // its title's white text under it, above the popover's bottom edge, once
  // the view has come to rest there.
  QImage bottom;
  QRect lowest;
  int text = 0;
  WaitUntil([&] {
    bottom = scene.Still();
    const std::vector<QRect> found = scene.Objects();
    if (found.empty()) return false;
    lowest = lowestOf(found);
    if (lowest.bottom() <= topLowest) return false;
    text = 0;
    for (int y = lowest.bottom() + 2; y < std::min(lowest.bottom() + 26, scene.popover.y + scene.popover.height - 8); ++y)
      for (int x = lowest.left() - 40; x <= lowest.right() + 40; ++x) text += qGray(bottom.pixel(x, y)) > 220;
    return lowest.bottom() + 30 <= scene.popover.y + scene.popover.height && text > 40;
  }, 10000);
  Shot(bottom, "lowest-row-bottom.png");
  ASSERT_FALSE(lowest.isNull()) << "no object shows";
  EXPECT_LE(lowest.bottom() + 30, scene.popover.y + scene.popover.height) << "the lowest icon at the very edge";
  EXPECT_GT(text, 40) << "the title under the lowest icon";
  program.End();
}

class DesktopDisplaySizesX11 : public DesktopProgramX11 {
 protected:
  DesktopDisplaySizesX11() : DesktopProgramX11("x11sizes", "1920x1080x24", "{{900, 20}, {48, 48}}") {}
};

// A desktop wider than the smaller display, shown on it, then on a larger
// display where all of it fits, then on the smaller one again: every object
// shows where it showed the first time, the smart group among them.
TEST_F(DesktopDisplaySizesX11, PlacesSurviveAVisitAtALargerDisplaySize) {
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  for (const std::string &name : names) testsupport::WriteFile(folder + "/" + name, name);
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetFrame(CGRectMake(0, 0, 1500, 640));
    for (size_t i = 0; i < names.size(); ++i) Place(made, folder + "/" + names[i], CGPointMake(40 + 180 * CGFloat(i), 20));
    PictureGroup(made, "Untitled Smart Group", CGPointMake(1300, 220));
  });
  auto showing = [&](const char *shot) {
    DesktopScene scene(desktop);
    Program program = Start();
    EXPECT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
    const std::vector<QRect> shown = RestingObjects(scene, names.size() + 1);
    Shot(scene.shot, shot);
    program.End();
    return Describe(shown) + " in " + std::to_string(scene.popover.width) + "x" + std::to_string(scene.popover.height);
  };
  ASSERT_TRUE(xrandr::SetScreenSize(desktop.Display(), 1280, 800));
  const std::string first = showing("sizes-small-first.png");
  ASSERT_TRUE(xrandr::SetScreenSize(desktop.Display(), 1920, 1080));
  const std::string large = showing("sizes-large.png");
  ASSERT_TRUE(xrandr::SetScreenSize(desktop.Display(), 1280, 800));
  const std::string again = showing("sizes-small-again.png");
  EXPECT_EQ(again, first) << "on the large display: " << large;
}

}  // namespace desktoptrashandplacesx11test
