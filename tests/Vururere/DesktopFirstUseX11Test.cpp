// The desktop program as a new user meets it, end to end on a private X
// server with a window manager and real X11 input: the rename panel of
// several files shows its field and renames them all; Control-C and
// Control-V copy and paste as a file manager does; the badge of a large
// folder shows its whole text; a stacked folder shows its items; a file made
// by another program shows while the popover is open.

#include <gtest/gtest.h>

#include <QImage>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

namespace desktopfirstusex11test {

using namespace desktopprogram;

class DesktopFirstUseX11 : public DesktopProgramX11 {
 protected:
  DesktopFirstUseX11() : DesktopProgramX11("x11firstuse") {}

  // The windows mapped now that were not in `before`.
  std::vector<MappedWindow> NewWindows(const std::vector<MappedWindow> &before, int side = 10) const {
    std::vector<MappedWindow> added;
    for (const MappedWindow &w : MappedWindows(desktop.Display(), side)) {
      bool known = false;
      for (const MappedWindow &b : before) known = known || b.id == w.id;
      if (!known) added.push_back(w);
    }
    return added;
  }
};

// Return with three files selected opens the rename panel next to them: a
// popover as large as its name field and button, not a speck. The name typed
// in front of the offered ".txt" and confirmed renames all three.
TEST_F(DesktopFirstUseX11, TheRenamePanelOfThreeFilesShowsItsFieldAndRenamesThemAll) {
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  std::vector<QRect> found;
  ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 3; })) << found.size() << " objects";

  ASSERT_TRUE(scene.input.TypeWithControl("a"));
  const std::vector<MappedWindow> before = MappedWindows(desktop.Display(), 10);
  scene.input.Key(Input::kReturn);
  std::vector<MappedWindow> added;
  ASSERT_TRUE(WaitUntil([&] { return !(added = NewWindows(before)).empty(); })) << program.Child().Output();
  const MappedWindow panel = added.back();
  ASSERT_TRUE(scene.input.WaitForFocusIn(panel.id)) << "the panel never took the keyboard";
  Shot(scene.Still(), "rename-panel.png");
  EXPECT_GE(panel.width, 200) << "the panel holds a field and a button";
  EXPECT_GE(panel.height, 30);
  EXPECT_LE(panel.height, 120);

  // The field has the keyboard with ".txt" in it: the name goes in front.
  scene.input.Key(110);  // Home
  ASSERT_TRUE(scene.input.Type("Trip"));
  Shot(scene.Still(), "rename-panel-typed.png");
  const std::vector<MappedWindow> withPanel = MappedWindows(desktop.Display(), 10);
  scene.input.Key(Input::kReturn);
  // The confirmation: "Rename" is its default button.
  std::vector<MappedWindow> confirmation;
  ASSERT_TRUE(WaitUntil([&] { return !(confirmation = NewWindows(withPanel, 100)).empty(); })) << program.Child().Output();
  ASSERT_TRUE(scene.input.WaitForFocusIn(confirmation.back().id)) << "the confirmation never took the keyboard";
  Shot(scene.Still(), "rename-panel-confirmation.png");
  scene.input.Key(Input::kReturn);
  const std::set<std::string> expected = {"Trip 1.txt", "Trip 2.txt", "Trip 3.txt"};
  EXPECT_TRUE(WaitUntil([&] { return Names() == expected; })) << program.Child().Output();
  // The rename done, the panel goes.
  EXPECT_TRUE(WaitUntil([&] {
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 10))
      if (w.id == panel.id) return false;
    return true;
  })) << "the panel stays after the rename";
  Shot(scene.Still(), "rename-panel-renamed.png");
  program.End();
}

// Control-C puts the selected file on the clipboard in the formats a file
// manager pastes; Control-V takes a file manager's cut (disk operations are
// off, as every request of the dock sets them: the move runs) and refuses
// its copy and our own copy, saying so.
TEST_F(DesktopFirstUseX11, ControlCAndControlVCopyAndPasteAsAFileManagerDoes) {
  testsupport::WriteFile(folder + "/letter.txt", "Dear reader");
  const std::string elsewhere = root + "/Elsewhere";
  fs::create_directories(elsewhere);
  testsupport::WriteFile(elsewhere + "/cut.txt", "cut");
  testsupport::WriteFile(elsewhere + "/copied.txt", "copied");
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  std::vector<QRect> found;
  ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 1; })) << found.size() << " objects";

  // Control-C with the file selected.
  ASSERT_TRUE(scene.input.TypeWithControl("a"));
  ASSERT_TRUE(scene.input.TypeWithControl("c"));
  const std::string uri = QUrl::fromLocalFile(QString::fromStdString(folder + "/letter.txt")).toEncoded().toStdString();
  std::optional<std::string> list, copied;
  EXPECT_TRUE(WaitUntil([&] {
    list = testsupport::ReadClipboard(desktop.Display(), "text/uri-list");
    copied = testsupport::ReadClipboard(desktop.Display(), "x-special/gnome-copied-files");
    return list && copied;
  })) << program.Child().Output();
  EXPECT_NE(list.value_or("").find(uri), std::string::npos) << list.value_or("(none)");
  EXPECT_EQ(copied.value_or(""), "copy\n" + uri);

  // Our own copy pasted into its own folder would copy: refused.
  ASSERT_TRUE(scene.input.TypeWithControl("v"));
  EXPECT_TRUE(program.Child().WaitForOutput("block replacing or copy operations")) << program.Child().Output();
  EXPECT_EQ(Names(), (std::set<std::string>{"letter.txt"}));

  // A file manager's cut moves the file in: it shows on the desktop.
  const auto offer = [&](const std::string &verb, const std::string &name) {
    const std::string file = QUrl::fromLocalFile(QString::fromStdString(elsewhere + "/" + name)).toEncoded().toStdString();
    return std::make_unique<testsupport::ClipboardOwner>(
        desktop.Display(), std::map<std::string, std::string>{{"text/uri-list", file + "\r\n"},
                                                               {"x-special/gnome-copied-files", verb + "\n" + file}});
  };
  {
    auto owner = offer("cut", "cut.txt");
    ASSERT_TRUE(WaitUntil([&] { return owner->Owns(); }));
    scene.input.Click(scene.popover.x + 40, scene.popover.y + scene.popover.height - 40);
    ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
    ASSERT_TRUE(scene.input.TypeWithControl("v"));
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(folder + "/cut.txt") && !fs::exists(elsewhere + "/cut.txt"); }))
        << program.Child().Output();
    EXPECT_TRUE(WaitUntil([&] { return scene.Objects().size() == 2; })) << "the pasted file shows";
    Shot(scene.Still(), "paste-cut.png");
  }
  // Its copy is refused: nothing changes.
  {
    auto owner = offer("copy", "copied.txt");
    ASSERT_TRUE(WaitUntil([&] { return owner->Owns(); }));
    ASSERT_TRUE(scene.input.TypeWithControl("v"));
    // The second refusal (the first was our own copy's).
    const std::string refused = "block replacing or copy operations";
    EXPECT_TRUE(WaitUntil([&] {
      program.Child().WaitForOutput("(nothing more)", 50);  // reads what came
      const std::string &out = program.Child().Output();
      const size_t first = out.find(refused);
      return first != std::string::npos && out.find(refused, first + 1) != std::string::npos;
    })) << program.Child().Output();
    EXPECT_EQ(Names(), (std::set<std::string>{"letter.txt", "cut.txt"}));
    EXPECT_TRUE(fs::exists(elsewhere + "/copied.txt"));
  }
  program.End();
}

// A folder of a thousand files, and one of a hundred thousand, shows a
// hundred and counts the others in a badge at the top right that shows its
// whole text above the objects.
TEST_F(DesktopFirstUseX11, TheBadgeOfALargeFolderShowsItsWholeText) {
  struct Case {
    int files;
    const char *shot;
  };
  int fewerLetters = 0;
  for (const Case &c : {Case{1000, "overflow-badge-1000"}, Case{100000, "overflow-badge-100000"}}) {
    SCOPED_TRACE(c.files);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove(document);
    for (int i = 0; i < c.files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/file-%06d.txt", i);
      testsupport::WriteFile(folder + name, "x");
    }
    DesktopScene scene(desktop);
    Program program = Start();
    ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
    // The badge: a pale plate in the top right corner, with dark letters.
    const MappedWindow &p = scene.popover;
    QRect plate, letters;
    const bool shown = WaitUntil([&] {
      const QImage shot = scene.Still();
      plate = letters = QRect();
      for (int y = p.y + 4; y < p.y + 40; ++y)
        for (int x = p.x + p.width - 200; x < p.x + p.width - 2; ++x) {
          const QRgb c = shot.pixel(x, y);
          if (qRed(c) > 150 && qGreen(c) > 180 && qBlue(c) > 200 && qRed(c) < 250)
            plate = plate.united(QRect(x, y, 1, 1));
          if (qRed(c) < 70 && qGreen(c) < 100 && qBlue(c) < 130) letters = letters.united(QRect(x, y, 1, 1));
        }
      return plate.width() > 60 && letters.width() > 40;
    });
    const QImage shot = scene.Still();
    Shot(shot, std::string(c.shot) + ".png");
    Shot(shot.copy(p.x + p.width - 220, p.y, 220, 60).scaled(660, 180), std::string(c.shot) + "-zoomed.png");
    ASSERT_TRUE(shown) << "plate " << plate.width() << " letters " << letters.width();
    // "900 others..." or "99900 others..." whole: the letters inside the
    // plate, with room at both ends.
    EXPECT_GT(letters.left(), plate.left() + 2);
    EXPECT_LT(letters.right(), plate.right() - 2);
    EXPECT_LE(plate.right(), p.x + p.width - 6) << "inside the popover";
    EXPECT_GT(letters.width(), 60) << "three digits and the word";
    // Two digits more take room of their own: the plate grew, not cut them.
    EXPECT_GT(letters.width(), fewerLetters + 8);
    fewerLetters = letters.width();
    program.End();
  }
}

// A stacked folder of three text files reads as three pages: the pages
// behind show their rims around the one in front.
TEST_F(DesktopFirstUseX11, AStackedFolderShowsItsItemsAsNestedPages) {
  fs::create_directories(folder + "/Invoices");
  for (const char *name : {"one.txt", "two.txt", "three.txt"})
    testsupport::WriteFile(folder + "/Invoices/" + name, name);
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  std::vector<QRect> found;
  ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 1; })) << found.size() << " objects";
  QRect icon = found.front();
  // Down the icon's middle column from the top of the back page: the rims
  // of the pages behind, each set off by the shadow of the page in front of
  // it (a single page goes on white down to its first line of text).
  int dips = 0;
  std::string column;
  auto countDips = [&](const QImage &shot) {
    int top = icon.top();
    while (top < icon.bottom() && qGray(shot.pixel(icon.center().x(), top)) < 235) ++top;
    dips = 0;
    column.clear();
    for (int y = top + 1; y < top + 12; ++y) {
      const int gray = qGray(shot.pixel(icon.center().x(), y)), above = qGray(shot.pixel(icon.center().x(), y - 1));
      column += std::to_string(gray) + " ";
      dips += gray < 232 && above >= 232;
    }
  };
  // The stack is composed on a worker: until it is, the icon is a plain
  // folder's. The icon is found again each time: the popover's first
  // frames may show it elsewhere.
  QImage shot;
  WaitUntil([&] {
    shot = scene.Still();
    if ((found = scene.Objects()).size() != 1) return false;
    icon = found.front();
    countDips(shot);
    return dips >= 2;
  });
  Shot(shot, "stacked-folder.png");
  Shot(shot.copy(icon.adjusted(-10, -10, 10, 10)).scaled(icon.width() * 4, icon.height() * 4), "stacked-folder-zoomed.png");
  EXPECT_GE(dips, 2) << "the two pages behind show above the one in front: " << column;
  program.End();
}

// A file another program makes while the popover is open shows at once, at
// the first showing and at the next, which the dock asks for with a request.
TEST_F(DesktopFirstUseX11, AFileMadeWhileThePopoverIsOpenShowsWithinASecond) {
  testsupport::WriteFile(folder + "/first.txt", "first");
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  std::vector<QRect> found;
  auto madeAndShown = [&](const std::string &name, size_t objects, const char *shot) {
    ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == objects - 1; }))
        << found.size() << " objects";
    ASSERT_TRUE(WaitUntil([&] { return Watches(program.Child().Pid(), folder); })) << "the folder is not watched";
    testsupport::WriteFile(folder + "/" + name, name);
    const auto made = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == objects; }, 10000))
        << program.Child().Output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - made).count();
    Shot(scene.Still(), shot);
    EXPECT_LT(took, 2500) << "the folder's watch shows it within its second of latency";
  };
  madeAndShown("second.txt", 2, "file-made-while-open.png");

  // A click outside closes the popover; the dock's next request shows it again.
  scene.input.Click(60, 700);
  ASSERT_TRUE(WaitUntil([&] { return MappedWindows(desktop.Display(), 200).empty(); })) << program.Child().Output();
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(this->bus.Address()), "first-use-dock");
  QDBusMessage call =
      QDBusMessage::createMethodCall("com.quorvane.desktops", "/", "com.quorvane.desktops", "GetURL");
  call << QString::fromStdString("desktops://open?path=" + folder + "&document=" + document +
                                 "&x=700&y=20&width=48&height=48&edge=3");
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  madeAndShown("third.txt", 3, "file-made-while-open-again.png");
  QDBusConnection::disconnectFromBus("first-use-dock");
  program.End();
}

// A PDF of text alone shows as a white page with its text.
TEST_F(DesktopFirstUseX11, APdfOfTextAloneShowsAsAWhitePage) {
  const std::string pdf = folder + "/letter.pdf";
  {
    QPdfWriter writer(QString::fromStdString(pdf));
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(40);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, writer.width(), writer.height() / 3), Qt::AlignCenter, "Dear reader");
  }
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  // The page: a white area of the icon's size on the blue background.
  int white = 0;
  const bool page = WaitUntil([&] {
    const QImage shot = scene.Still();
    white = 0;
    const MappedWindow &p = scene.popover;
    for (int y = p.y + 12; y < p.y + p.height - 12; ++y)
      for (int x = p.x + 12; x < p.x + p.width - 12; ++x) white += qGray(shot.pixel(x, y)) > 245;
    return white > 1500;
  });
  Shot(scene.Still(), "text-pdf.png");
  EXPECT_TRUE(page) << white << " white pixels";
  program.End();
}

// A group made at the right edge (where the first objects stand) opens a
// ring whose members all show inside the popover; the pointer over a member
// shows its title.
TEST_F(DesktopFirstUseX11, AGroupsRingAtTheEdgeShowsEveryMemberAndItsTitle) {
  for (const char *name : {"alpha.txt", "beta.txt", "gamma.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  std::vector<QRect> found;
  ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 3; })) << found.size() << " objects";
  // Command-A, then "New Group with Selection" of the selection's menu.
  ASSERT_TRUE(scene.input.TypeWithControl("a"));
  const QRect lowest = *std::max_element(found.begin(), found.end(),
                                         [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
  ASSERT_TRUE(scene.input.OpenMenu(lowest.center().x(), lowest.top() + 20, scene.popover.id)) << "no menu";
  scene.input.Key(116);
  scene.input.Key(116);
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(scene.KeepNewTitle()) << program.Child().Output();
  ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 1; })) << found.size() << " objects";
  const QImage grouped = scene.Still();

  // The space bar opens the ring: three members, each whole inside the popover.
  scene.input.Key(65);
  const MappedWindow &p = scene.popover;
  auto changed = [&] {
    scene.shot = xscreenshot::Capture(desktop.Display());
    return RingMemberShapes(grouped, scene.shot, p);
  };
  std::vector<QRect> members;
  const bool ring = WaitUntil([&] { return (members = changed()).size() >= 3; }, 5000);
  Shot(scene.Still(), "group-ring-at-the-edge.png");
  ASSERT_TRUE(ring) << members.size() << " shapes in the ring";
  const QRect inside(p.x + 12, p.y + 12, p.width - 24, p.height - 24);
  for (const QRect &member : members) {
    EXPECT_TRUE(inside.contains(member)) << "a member cut at the popover's edge";
    EXPECT_GE(member.width(), 30) << "a whole icon";
  }
  // The pointer over the leftmost member: its title shows beside it.
  const QRect left = *std::min_element(members.begin(), members.end(),
                                       [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
  const QImage ringed = scene.Still();
  scene.input.MoveTo(left.center().x(), left.center().y());
  scene.input.MoveTo(left.center().x() + 2, left.center().y() + 1);
  int tagPixels = 0;
  EXPECT_TRUE(WaitUntil([&] {
    const QImage now = xscreenshot::Capture(desktop.Display());
    tagPixels = 0;
    for (int y = std::max(p.y, left.top() - 40); y < std::min(p.y + p.height, left.bottom() + 40); ++y)
      for (int x = std::max(p.x, left.left() - 80); x < std::min(p.x + p.width, left.right() + 80); ++x)
        if (!left.contains(x, y) && !Close(now.pixel(x, y), Colour{qRed(ringed.pixel(x, y)), qGreen(ringed.pixel(x, y)),
                                                                    qBlue(ringed.pixel(x, y))}, 60))
          ++tagPixels;
    return tagPixels > 150;
  }, 5000)) << tagPixels << " pixels of a title tag";
  Shot(scene.Still(), "group-ring-member-title.png");
  program.End();
}

}  // namespace desktopfirstusex11test
