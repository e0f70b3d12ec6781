// The desktop program end to end on a private X server with a window
// manager, driven with real X11 input: the background picture of its
// document is drawn and a picture object shows its picture; a picture chosen
// in the Edit Desktop panel is drawn at once and after a restart; a file
// dragged from another program onto an application object opens in that
// application; a container of the selection moves whole and stays through a
// restart; a smart group made from the background menu takes its query from
// its editor and gathers a new file that matches; a volume mounted while the
// desktop shows appears and ejects from its menu.

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <CoreFoundation/CFNumber.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include "ChildProcess.h"
#include "DesktopModelSupport.h"
#include "DropSourceSupport.h"
#include "TPreferencesUnit.h"
#include "XClients.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "UImageObject.h"
#include "USmartGroupObject.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"
#include "DesktopProgramX11.h"

extern char **environ;

namespace desktopkindsx11test {

using namespace desktopprogram;

// A document with its own picture and, for the picture file, an object of
// the picture kind.
void WriteDocument(const std::string &folder, const std::string &document, const std::string &background,
                   const std::string &picture) {
  MakeDocument(folder, document, [&](TDesktop *desktop) {
    desktop->SetBackgroundImage(desktoptest::Path(background));
    TFileSystemObject *object =
        TFileSystemObject::CreateOfClass(TImageObject::StaticClass(), desktoptest::Path(picture), desktop->GetScreen());
    object->SetLocation(CGPointMake(40, 40));
    object->Release();
  });
}

class DesktopKindsX11 : public DesktopProgramX11 {
 protected:
  DesktopKindsX11() : DesktopProgramX11("x11kinds") {}
};

constexpr Colour kOrange{250, 140, 20}, kPurple{130, 40, 180}, kRed{230, 20, 20};

TEST_F(DesktopKindsX11, TheDocumentsPictureIsDrawnAPictureChosenInThePanelAtOnceAndAfterARestart) {
  const std::string pictures = root + "/Pictures";
  fs::create_directories(pictures);
  WritePNG(pictures + "/orange.png", 64, kOrange);
  WritePNG(pictures + "/purple.png", 64, kPurple);
  WritePNG(folder + "/red.png", 96, kRed);
  WriteDocument(folder, document, pictures + "/orange.png", folder + "/red.png");

  MappedWindow popover;
  {
    Program program = Start();
    ASSERT_TRUE(program.WaitForPopover(popover)) << program.Child().Output();
    // The document's picture behind the objects, and the picture object's picture.
    QImage shot;
    const int area = popover.width * popover.height;
    EXPECT_TRUE(WaitUntil([&] {
      shot = xscreenshot::Capture(desktop.Display());
      return CountColour(shot, popover, kOrange) > area / 3 && CountColour(shot, popover, kRed) > 400;
    })) << "orange " << CountColour(shot, popover, kOrange) << " red " << CountColour(shot, popover, kRed) << " of "
        << area;
    Shot(shot, "desktop-kinds-document.png");


    // The background menu's "Edit..." (the one before the last item) opens the panel.
    Input input(desktop.Display());
    MappedWindow menu;
    const std::vector<MappedWindow> beforeMenu = MappedWindows(desktop.Display(), 10);
    input.Click(popover.x + popover.width - 40, popover.y + popover.height - 40, 3);
    ASSERT_TRUE(CameUp(beforeMenu, 10, menu)) << "the background menu never showed";
    input.Key(Input::kUp);
    input.Key(Input::kUp);
    input.Key(Input::kReturn);
    // The panel as the dock's agent shows it: 380 by 430, without the row of
    // the hot key (which only the stand-alone list has a use for).
    constexpr int kPanelHeight = 430;
    std::vector<MappedWindow> windows;
    ASSERT_TRUE(WaitUntil([&] {
      windows = MappedWindows(desktop.Display(), 300);
      for (const MappedWindow &w : windows)
        if (w.height >= kPanelHeight && w.width >= 380 && w.width < 500) return true;
      return false;
    })) << program.Child().Output();
    MappedWindow panel;
    for (const MappedWindow &w : windows)
      if (w.height >= kPanelHeight && w.width >= 380 && w.width < 500) panel = w;
    // The panel's content lies at the bottom of its frame; a click on its
    // picture asks for a picture file.
    const int left = panel.x + (panel.width - 380) / 2, top = panel.y + panel.height - kPanelHeight;
    MappedWindow chooser;
    input.Click(left + 164, top + 93);
    ASSERT_TRUE(CameUp(windows, 300, chooser)) << "no chooser came up; " << program.Child().Output();
    if (!input.WaitForFocusIn(chooser.id)) {
      // What stands where, for the one who reads the failure.
      Shot(xscreenshot::Capture(desktop.Display()), "desktop-kinds-chooser-without-keys.png");
      std::string shown;
      for (const MappedWindow &w : MappedWindows(desktop.Display(), 10))
        shown += std::to_string(w.id) + " at " + std::to_string(w.x) + "," + std::to_string(w.y) + " " +
                 std::to_string(w.width) + "x" + std::to_string(w.height) + "; ";
      FAIL() << "the chooser (" << chooser.id << ", " << chooser.width << "x" << chooser.height
             << ") never took the keyboard; windows: " << shown << program.Child().Output();
    }
    ASSERT_TRUE(input.Type(pictures + "/purple.png"));
    input.Key(Input::kReturn);
    EXPECT_TRUE(program.Child().WaitForOutput("background changed")) << program.Child().Output();
    EXPECT_TRUE(WaitUntil([&] {
      shot = xscreenshot::Capture(desktop.Display());
      return CountColour(shot, popover, kPurple) > area / 3;
    })) << "purple " << CountColour(shot, popover, kPurple) << " of " << area;
    Shot(shot, "desktop-kinds-chosen.png");

    // Done closes the panel; a click outside closes the popover, which saves.
    input.Click(left + 380 - 16 - 45, top + kPanelHeight - 16 - 14);
    ASSERT_TRUE(WaitUntil([&] {
      for (const MappedWindow &w : MappedWindows(desktop.Display(), 300))
        if (w.id == panel.id) return false;
      return true;
    })) << "Done left the panel open";
    input.Click(60, 700);
    EXPECT_TRUE(WaitUntil([&] {
      std::ifstream file(document);
      std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      return text.find("purple.png") != std::string::npos;
    })) << program.Child().Output();
    program.End();
  }
  const std::string text = testsupport::ReadFile(document);
  EXPECT_NE(text.find("purple.png"), std::string::npos) << "the document keeps the chosen picture";

  // Started again, the program draws the chosen picture.
  Program again = Start();
  ASSERT_TRUE(again.WaitForPopover(popover)) << again.Child().Output();
  QImage shot;
  EXPECT_TRUE(WaitUntil([&] {
    shot = xscreenshot::Capture(desktop.Display());
    return CountColour(shot, popover, kPurple) > popover.width * popover.height / 3 &&
           CountColour(shot, popover, kRed) > 400;
  }));
  Shot(shot, "desktop-kinds-restarted.png");
  again.End();
}

// The bounding box of what stands out of the plain background inside the
// popover (kept 24 points in from its edges, clear of its frame).
QRect Foreground(const QImage &shot, const MappedWindow &popover, Colour background) {
  QRect box;
  for (int y = popover.y + 24; y < popover.y + popover.height - 24; ++y)
    for (int x = popover.x + 24; x < popover.x + popover.width - 24; ++x)
      if (!Close(shot.pixel(x, y), background, 60)) box = box.united(QRect(x, y, 1, 1));
  // A window that has mapped but not yet drawn stands out all over: that is
  // no object yet.
  if (BeforeFirstDrawing(box, popover)) return QRect();
  return box;
}

TEST_F(DesktopKindsX11, AFileDroppedOnAnApplicationObjectOpensInThatApplication) {
  // An application of the folder: a launcher its owner made executable,
  // whose script writes down the files it is given.
  const std::string log = root + "/opened.log";
  fs::create_directories(root + "/Elsewhere");
  const std::string script = root + "/record.sh";
  testsupport::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + log + "'; done\n");
  fs::permissions(script, fs::perms::owner_all);
  testsupport::WriteFile(folder + "/Recorder.desktop",
                         "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script + " %f\n");
  fs::permissions(folder + "/Recorder.desktop", fs::perms::owner_all);
  const std::string dropped = root + "/Elsewhere/letter.txt";
  testsupport::WriteFile(dropped, "Dear reader");

  // The other program's window, from which the file is dragged.
  testsupport::Child source(dropsource::Arguments(), dropsource::Environment(desktop.Display(), dropped));
  int sourceX = 0, sourceY = 0;
  ASSERT_TRUE(dropsource::WaitForPlace(source, sourceX, sourceY)) << source.Output();

  // The drag starts before the popover shows: a press outside closes it.
  Input input(desktop.Display());
  input.MoveTo(sourceX, sourceY);
  ASSERT_TRUE(input.WaitForPointerAt(sourceX, sourceY));
  input.Button(1, true);
  ASSERT_TRUE(input.WaitForButton(1, true));
  input.Glide(sourceX + 30, sourceY + 20);
  ASSERT_TRUE(source.WaitForOutput("drag-started", 30000)) << source.Output();

  Program program = Start();
  MappedWindow popover;
  ASSERT_TRUE(program.WaitForPopover(popover)) << program.Child().Output();
  const Colour background = AquaBackground();
  QImage before;
  QRect object;
  ASSERT_TRUE(WaitUntil([&] {
    before = xscreenshot::Capture(desktop.Display());
    object = Foreground(before, popover, background);
    return object.width() > 20 && object.height() > 20;
  })) << "the application's object never showed";
  Shot(before, "desktop-app-before-drop.png");

  // Pixels of the object that differ from how it was drawn before the drop.
  auto changed = [&](const QImage &shot) {
    int count = 0;
    for (int y = object.top(); y <= object.bottom(); ++y)
      for (int x = object.left(); x <= object.right(); ++x)
        if (!Close(before.pixel(x, y), Colour{qRed(shot.pixel(x, y)), qGreen(shot.pixel(x, y)), qBlue(shot.pixel(x, y))}))
          ++count;
    return count;
  };

  // Carried onto the application's icon and let go there.
  const int dropX = object.center().x(), dropY = object.top() + std::min(30, object.height() / 3);
  input.Glide(dropX, dropY);
  ASSERT_TRUE(input.WaitForPointerAt(dropX, dropY));
  // Let go once the desktop draws the icon as the drop's target: it has then
  // taken a position over the application, and the drop lands there. The
  // pointer is nudged meanwhile so that a busy source sends the place again.
  QImage hovered;
  int nudge = 0;
  const bool shown = WaitUntil([&] {
    hovered = xscreenshot::Capture(desktop.Display());
    if (changed(hovered) >= 20) return true;
    nudge ^= 1;
    input.MoveTo(dropX + nudge, dropY + nudge);
    return false;
  });
  Shot(hovered, "desktop-app-hovered.png");
  ASSERT_TRUE(shown) << "the application's icon never showed it takes the drop; " << program.Child().Output();
  input.Button(1, false);
  ASSERT_TRUE(source.WaitForOutput("drop-result=")) << source.Output();
  EXPECT_TRUE(WaitUntil([&] {
    std::ifstream file(log);
    std::string line;
    return std::getline(file, line) && line == dropped;
  })) << "the application never opened the file; " << program.Child().Output();
  EXPECT_TRUE(fs::exists(dropped)) << "opened where it is, neither moved nor copied";
  EXPECT_FALSE(fs::exists(folder + "/letter.txt"));
  // The icon is no longer drawn as the drop's target.
  QImage after;
  EXPECT_TRUE(WaitUntil([&] {
    after = xscreenshot::Capture(desktop.Display());
    return changed(after) < 20;
  }, 5000)) << changed(after) << " pixels of the object still differ";
  Shot(after, "desktop-app-after-drop.png");
  program.End();
}

// Three files selected by a rubber band become a group from the selection's
// menu (its badge counts 3); the space bar opens its ring, a member dragged
// out onto the canvas stays there as a loose object, and the group keeps the
// other two through the save as the program ends and a new start.
TEST_F(DesktopKindsX11, AGroupOfTheSelectionOpensIntoARingAndKeepsItsMembersThroughARestart) {
  for (const char *name : {"first.txt", "second.txt", "third.txt"}) testsupport::WriteFile(folder + "/" + name, name);

  DesktopScene scene(desktop);
  MappedWindow &popover = scene.popover;
  Input &input = scene.input;
  std::vector<QRect> found;
  QRect group;
  {
    Program program = Start();
    ASSERT_TRUE(program.WaitForPopover(popover)) << program.Child().Output();
    ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 3; })) << found.size() << " objects";
    Shot(scene.Still(), "desktop-group-files.png");

    // A rubber band from the empty canvas below and right of the objects up
    // to inside the top left one covers all three.
    QRect all;
    for (const QRect &r : found) all = all.united(r);
    input.MoveTo(std::min(all.right() + 20, popover.x + popover.width - 20),
                 std::min(all.bottom() + 30, popover.y + popover.height - 20));
    input.Button(1, true);
    input.Glide(all.left() + 12, all.top() + 12);
    input.Button(1, false);

    // The selection's menu on one of them: "New Folder with Selection",
    // then "New Group with Selection".
    // A new group stands where the pointer is: the lowest object is
    // chosen, so that the ring has room around it.
    const QRect lowest = *std::max_element(found.begin(), found.end(),
                                           [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
    ASSERT_TRUE(input.OpenMenu(lowest.center().x(), lowest.top() + 20, popover.id)) << "no menu";
    Shot(scene.Still(), "desktop-group-menu.png");
    input.Key(116);
    input.Key(116);
    input.Key(Input::kReturn);
    // The new group's title opens for editing; Return keeps its name.
    ASSERT_TRUE(scene.KeepNewTitle()) << "no title editor for the new group; " << program.Child().Output();
    // One object stands where three did: the group, with its badge.
    ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 1; })) << found.size() << " objects";
    group = found.front();
    const QImage grouped = scene.Still();
    Shot(grouped, "desktop-group-made.png");
    for (const char *name : {"first.txt", "second.txt", "third.txt"})
      EXPECT_TRUE(fs::exists(folder + "/" + name)) << name << " stays in the folder";

    // The space bar opens the ring: three members around the group.
    input.Key(65);
    std::vector<QRect> members;
    const bool ring = WaitUntil([&] {
      scene.shot = xscreenshot::Capture(desktop.Display());
      return (members = RingMemberShapes(grouped, scene.shot, popover)).size() == 3;
    }, 5000);
    Shot(scene.Still(), "desktop-group-ring.png");
    ASSERT_TRUE(ring) << members.size() << " members in the ring" << program.Child().Output();

    // A member dragged well away from the ring onto the empty canvas.
    const QRect member = members.front();
    const int toX = popover.x + popover.width - 90, toY = popover.y + popover.height - 90;
    ASSERT_TRUE(scene.Drag(member.center(), QPoint(toX, toY))) << program.Child().Output();
    // The ring closes; the group and the loose member remain.
    ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 2; }, 8000))
        << found.size() << " objects after the drag; " << program.Child().Output() << Shot(scene.Still(), "desktop-group-not-dragged-out.png");
    Shot(scene.Still(), "desktop-group-dragged-out.png");
    found = scene.Objects();  // where they came to rest
    bool nearDrop = false;
    for (const QRect &r : found) nearDrop |= std::abs(r.center().x() - toX) < 90 && std::abs(r.top() - toY) < 90;
    EXPECT_TRUE(nearDrop) << "the member lies where it was let go";
    program.End();
  }
  const std::string text = testsupport::ReadFile(document);
  EXPECT_NE(text.find("TGroupObject"), std::string::npos) << "the document holds the group";

  // Started again: the group where it was and the loose member; the ring
  // opens with the other two.
  Program again = Start();
  ASSERT_TRUE(again.WaitForPopover(popover)) << again.Child().Output();
  ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 2; })) << found.size() << " objects";
  const QImage reloaded = scene.Still();
  Shot(reloaded, "desktop-group-restarted.png");
  const QRect *restartedGroup = nullptr;
  for (const QRect &r : found)
    if (std::abs(r.center().x() - group.center().x()) < 20 && std::abs(r.top() - group.top()) < 20) restartedGroup = &r;
  ASSERT_NE(restartedGroup, nullptr) << "the group where it was";
  const QImage unselected = scene.Still();
  input.Click(restartedGroup->center().x(), restartedGroup->top() + 20);
  const QImage selected = scene.StillAfter(unselected);
  input.Key(65);
  std::vector<QRect> members;
  EXPECT_TRUE(WaitUntil([&] {
    scene.shot = xscreenshot::Capture(desktop.Display());
    members = RingMemberShapes(selected, scene.shot, popover);
    return members.size() == 2;
  }, 5000)) << members.size() << " members in the ring after the restart";
  Shot(scene.Still(), "desktop-group-restarted-ring.png");
  again.End();
}

// The rows of text in the dark list of a window: bands of lines with light
// text pixels in the longest run of lines that are mostly the list's dark or its
// selected row's blue.
int ListRows(const QImage &shot, const MappedWindow &window) {
  const int left = std::max(window.x, 0), right = std::min(window.x + window.width, shot.width());
  const int top = std::max(window.y, 0), bottom = std::min(window.y + window.height, shot.height());
  // A run counts only with lines of the list's own dark grey in it: a
  // title bar and a blue window over this one (a popover not yet stepped
  // back) are no list, nor is a window not painted yet (black).
  int runStart = -1, runDark = 0, bestStart = -1, bestEnd = -1;
  for (int y = top; y <= bottom; ++y) {
    int listPixels = 0, darkPixels = 0;
    for (int x = left; x < right && y < bottom; ++x) {
      const QRgb p = shot.pixel(x, y);
      const bool dark = qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60 && qRed(p) + qGreen(p) + qBlue(p) > 30;
      const bool blue = qBlue(p) > 150 && qBlue(p) > qRed(p) + 60;
      if (dark || blue) ++listPixels;
      darkPixels += dark;
    }
    if (y < bottom && listPixels > (right - left) / 2) {
      if (runStart < 0) runStart = y, runDark = 0;
      runDark += darkPixels > (right - left) / 2;
    } else if (runStart >= 0) {
      if (runDark > 0 && y - runStart > bestEnd - bestStart) bestStart = runStart, bestEnd = y;
      runStart = -1;
    }
  }
  int rows = 0;
  bool inRow = false;
  for (int y = bestStart; y >= 0 && y < bestEnd; ++y) {
    bool light = false;
    // Past the rows' icons, short of the window's light edge.
    for (int x = left + (right - left) / 8; x < right - (right - left) / 8 && !light; ++x) {
      const QRgb p = shot.pixel(x, y);
      light = qRed(p) > 150 && qGreen(p) > 150 && qBlue(p) > 150;
    }
    if (light && !inRow) ++rows;
    inRow = light;
  }
  return rows;
}

// The find window ("Find in ...") once the window manager has framed it: a
// window seen before that may still move into its frame, elsewhere.
bool FramedFindWindow(testsupport::XClients &clients, MappedWindow &find) {
  xcb_window_t window = XCB_NONE;
  QRect frame;
  if (!WaitUntil([&] {
        window = clients.Titled("Find in");
        frame = window != XCB_NONE ? clients.Frame(window) : QRect();
        return window != XCB_NONE && frame != clients.Rect(window);
      }))
    return false;
  find = MappedWindow{window, frame.x(), frame.y(), frame.width(), frame.height()};
  return true;
}

TEST_F(DesktopKindsX11, FindInASubFolderFindsAsTheUserTypesAndOpensOnReturn) {
  fs::create_directories(folder + "/Projects/Deeper");
  for (const char *name : {"Projects/Report notes.txt", "Projects/report-old.txt", "Projects/plan.txt",
                           "Projects/Deeper/report-deep.txt"})
    testsupport::WriteFile(folder + "/" + name, name);

  // The default application for text, in the test's XDG folders, writes
  // what it was asked to open.
  const std::string opened = root + "/opened.txt", opener = root + "/opener.sh";
  testsupport::WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + opened + ".part' && mv '" + opened +
                                     ".part' '" + opened + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  const std::string applications = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
  fs::create_directories(applications);
  testsupport::WriteFile(applications + "/find-opener.desktop",
                         "[Desktop Entry]\nType=Application\nName=Find Opener\nExec=" + opener +
                             " %f\nMimeType=text/plain;\nNoDisplay=true\n");
  testsupport::WriteFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
                         "[Default Applications]\ntext/plain=find-opener.desktop\n"
                         "[Added Associations]\ntext/plain=find-opener.desktop;\n");

  const Colour background = AquaBackground();
  MappedWindow popover;
  QImage shot;
  auto objects = [&] {
    shot = xscreenshot::Capture(desktop.Display());
    std::vector<QRect> shapes =
        Shapes(shot, popover, 24, [&](int x, int y) { return !Close(shot.pixel(x, y), background, 60); });
    std::erase_if(shapes, [&](const QRect &shape) { return BeforeFirstDrawing(shape, popover); });
    return shapes;
  };
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(popover)) << program.Child().Output();
  std::vector<QRect> found;
  ASSERT_TRUE(WaitUntil([&] { return (found = objects()).size() == 1; })) << found.size() << " objects";

  // The sub-folder selected by a click, then Command-Shift-F: the quick find
  // window on it.
  // The shortcut waits until the folder is drawn selected.
  Input input(desktop.Display());
  const QRect folderShape = found.front();
  const QImage unselected = xscreenshot::Capture(desktop.Display());
  input.Click(folderShape.center().x(), folderShape.top() + 20);
  auto selectedPixels = [&](const QImage &now) {
    int count = 0;
    for (int y = folderShape.top(); y <= folderShape.bottom(); ++y)
      for (int x = folderShape.left(); x <= folderShape.right(); ++x)
        if (!Close(unselected.pixel(x, y), Colour{qRed(now.pixel(x, y)), qGreen(now.pixel(x, y)), qBlue(now.pixel(x, y))}))
          ++count;
    return count;
  };
  ASSERT_TRUE(WaitUntil([&] { return selectedPixels(xscreenshot::Capture(desktop.Display())) >= 20; }))
      << "the folder never showed selected";
  const size_t windows = MappedWindows(desktop.Display(), 100).size();
  ASSERT_TRUE(input.TypeWithControl("F"));
  testsupport::XClients clients(desktop.Display());
  MappedWindow find;
  ASSERT_TRUE(FramedFindWindow(clients, find)) << "no quick find window; " << program.Child().Output();
  // Typed once the window itself has the keyboard.
  ASSERT_TRUE(input.WaitForFocusIn(find.id)) << "the quick find window never took the keyboard";
  // Typed ahead, as a quick typist does on a busy machine: Return before
  // the rows of "rep" show opens the first of them, "Report notes.txt" (not
  // "report-deep.txt" of the folder below), in the default application.
  ASSERT_TRUE(input.Type("rep"));
  input.Key(Input::kReturn);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(opened); })) << program.Child().Output();
  EXPECT_EQ(testsupport::ReadFile(opened), folder + "/Projects/Report notes.txt\n");
  // The window closed: the screen is back to the windows it had before.
  EXPECT_TRUE(WaitUntil([&] { return MappedWindows(desktop.Display(), 100).size() <= windows; }, 5000));
  Shot(xscreenshot::Capture(desktop.Display()), "quick-find-opened.png");
  program.End();
}

// A text file whose application runs in a terminal (Terminal=true), opened
// with a double click: with a terminal program (x-terminal-emulator) it runs
// there, given the application's command; with none anywhere on the search
// path an alert comes up instead (it says that the application needs a
// terminal: see the screenshot), and nothing runs.
TEST_F(DesktopKindsX11, ATextFileWhoseApplicationRunsInATerminalOpensThereOrTheAlertSaysItNeedsOne) {
  const std::string bin = root + "/bin", ran = root + "/ran.txt", file = folder + "/notes.txt";
  fs::create_directories(bin);
  testsupport::WriteFile(file, "notes");
  const std::string editor = bin + "/console-editor";
  testsupport::WriteFile(editor, "#!/bin/sh\nexit 1\n");
  fs::permissions(editor, fs::perms::owner_all);
  const std::string applications = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
  fs::create_directories(applications);
  testsupport::WriteFile(applications + "/console-editor.desktop",
                         "[Desktop Entry]\nType=Application\nName=Console Editor\nTerminal=true\nExec=" + editor +
                             " %f\nMimeType=text/plain;\nNoDisplay=true\n");
  testsupport::WriteFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
                         "[Default Applications]\ntext/plain=console-editor.desktop\n");
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "a terminal" : "no terminal");
    // The stand-in terminal writes what it was asked to run, with shell
    // builtins only: the search path holds nothing else.
    if (terminal)
      testsupport::WriteFile(bin + "/x-terminal-emulator",
                             "#!/bin/sh\nline=\nfor a in \"$@\"; do line=\"$line $a\"; done\nprintf '%s\\n' \"$line\" > '" +
                                 ran + ".part'\n");
    else
      fs::remove(bin + "/x-terminal-emulator");
    if (terminal) fs::permissions(bin + "/x-terminal-emulator", fs::perms::owner_all);
    DesktopScene scene(desktop);
    Program program = Start({"/usr/bin/env", "PATH=" + bin, "TERMINAL="});
    std::vector<QRect> found;
    ASSERT_TRUE(ShowsWithKeyboard(program, scene, 1, found));
    const std::vector<MappedWindow> before = MappedWindows(desktop.Display(), 10);
    scene.input.Click(found.front().center().x(), found.front().center().y());
    scene.input.Click(found.front().center().x(), found.front().center().y());
    if (terminal) {
      std::string line;
      EXPECT_TRUE(WaitUntil([&] {
        line = fs::exists(ran + ".part") ? testsupport::ReadFile(ran + ".part") : "";
        return !line.empty() && line.back() == '\n';
      })) << program.Child().Output();
      EXPECT_EQ(line, " -e " + editor + " " + file + "\n");
      Shot(scene.Still(), "terminal-opened.png");
    } else {
      MappedWindow alert;
      EXPECT_TRUE(CameUp(before, 100, alert)) << "no alert; " << program.Child().Output();
      Shot(scene.Still(), "terminal-none-alert.png");
      EXPECT_FALSE(fs::exists(ran + ".part"));
      scene.input.Key(Input::kReturn);
    }
    program.End();
    fs::remove(ran + ".part");
  }
}

// The find window asked for again while it shows holds its last query
// selected, as a find field does: what the user types next replaces it
// rather than being added to it. Asked for again from the window itself,
// and from the popover after a click there.
TEST_F(DesktopKindsX11, FindAskedForAgainSelectsTheLastQuerySoTypingReplacesIt) {
  for (const char *name : {"report.txt", "plan.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  DesktopScene scene(desktop);
  Program program = Start();
  std::vector<QRect> found;
  ASSERT_TRUE(ShowsWithKeyboard(program, scene, 2, found));
  testsupport::XClients clients(desktop.Display());
  // Command-F; the find window once framed and holding the keyboard.
  auto askForFind = [&](MappedWindow &find) {
    ASSERT_TRUE(scene.input.TypeWithControl("f"));
    ASSERT_TRUE(FramedFindWindow(clients, find)) << "no find window; " << program.Child().Output();
    ASSERT_TRUE(scene.input.WaitForFocusIn(find.id)) << "the find window never took the keyboard";
  };
  auto rowsAfterTyping = [&](const MappedWindow &find, const std::string &text, int rows) {
    EXPECT_TRUE(scene.input.Type(text));
    QImage shot;
    const bool listed = WaitUntil([&] {
      shot = xscreenshot::Capture(desktop.Display());
      return ListRows(shot, find) == rows;
    });
    return listed ? ::testing::AssertionSuccess()
                  : ::testing::AssertionFailure() << ListRows(shot, find) << " rows after typing \"" << text
                                                  << "\"; " << Shot(shot, "find-again-" + text + ".png");
  };
  struct Again {
    const char *how;
    bool fromPopover;  // the popover clicked before Command-F
  };
  for (const Again again : {Again{"in the find window", false}, Again{"from the popover", true}}) {
    SCOPED_TRACE(again.how);
    MappedWindow find;
    askForFind(find);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rowsAfterTyping(find, "rep", 1));
    if (again.fromPopover) {
      // A click on the popover's background, clear of its two objects.
      scene.input.Click(scene.popover.x + scene.popover.width - 40, scene.popover.y + scene.popover.height - 40);
      ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id)) << "the popover never took the keyboard";
    }
    askForFind(find);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(rowsAfterTyping(find, "plan", 1)) << "the last query was kept, not replaced";
    scene.input.Key(Input::kEscape);
    ASSERT_TRUE(WaitUntil([&] { return clients.Titled("Find in") == XCB_NONE; })) << "Escape left the find window";
    ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
  }
  program.End();
}

// The light shapes (icons) at the left of a container's panel, top first.
std::vector<QRect> ContainerIcons(const QImage &shot, const QRect &panel) {
  const MappedWindow left{0, panel.left() - 12, panel.top() - 12, 40 + 24, panel.height() + 24};
  std::vector<QRect> icons = Shapes(shot, left, 10, [&](int x, int y) {
    const QRgb p = shot.pixel(x, y);
    return qRed(p) > 190 && qGreen(p) > 190 && qBlue(p) > 190;
  });
  std::sort(icons.begin(), icons.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
  return icons;
}

// Three files selected become a container from the selection's menu: a
// panel with its title under a column of their rows, which moves whole when
// all of them are dragged and stands where it was put after a restart.
TEST_F(DesktopKindsX11, AContainerOfTheSelectionMovesWhenAllItsItemsAreDraggedAndStaysThroughARestart) {
  for (const char *name : {"first.txt", "second.txt", "third.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  DesktopScene scene(desktop);
  std::vector<QRect> found;
  QRect moved;
  {
    Program program = Start();
    ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
    ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 3; })) << found.size() << " objects";
    // Command-A (Control here) selects every object.
    ASSERT_TRUE(scene.input.TypeWithControl("a"));
    // The selection's menu: "New Folder ...", "New Group ...", "New Container with Selection (3 items)".
    const QRect lowest = *std::max_element(found.begin(), found.end(),
                                           [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
    ASSERT_TRUE(scene.input.OpenMenu(lowest.center().x(), lowest.top() + 20, scene.popover.id)) << "no menu";
    for (int i = 0; i < 3; ++i) scene.input.Key(116);
    scene.input.Key(Input::kReturn);
    const bool titled = scene.KeepNewTitle();
    Shot(xscreenshot::Capture(desktop.Display()), "desktop-container-title.png");
    ASSERT_TRUE(titled) << "no title editor for the new container; " << program.Child().Output();
    // One shape: the container's panel around its three items in a column.
    ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 1; }, 8000))
        << found.size() << " shapes; " << program.Child().Output();
    const QRect container = found.front();
    Shot(scene.Still(), "desktop-container-made.png");
    // Rows of a list: three light icons at the panel's left, one above the other.
    const std::vector<QRect> icons = ContainerIcons(scene.shot, container);
    ASSERT_EQ(icons.size(), 3u) << "icons in the panel";
    for (size_t i = 1; i < icons.size(); ++i) {
      EXPECT_NEAR(icons[i].center().x(), icons[0].center().x(), 3) << "one column";
      EXPECT_GT(icons[i].top(), icons[i - 1].bottom()) << "one below the other";
    }

    // All three items selected and dragged by one of them: the container goes along.
    scene.input.Click(scene.popover.x + 40, scene.popover.y + scene.popover.height - 40);
    ASSERT_TRUE(scene.input.TypeWithControl("a"));
    const QPoint grab(container.center().x(), container.top() + container.height() / 2);
    const QPoint to(scene.popover.x + 160, scene.popover.y + 60 + container.height() / 2);
    ASSERT_TRUE(scene.Drag(grab, to)) << program.Child().Output();
    ASSERT_TRUE(WaitUntil([&] {
      found = scene.Objects();
      return found.size() == 1 && std::abs(found.front().center().x() - container.center().x()) > 100;
    }, 8000)) << found.size() << " shapes after the drag; " << program.Child().Output();
    moved = found.front();
    Shot(scene.Still(), "desktop-container-moved.png");
    EXPECT_NEAR(moved.width(), container.width(), 6) << "the whole container moved, not an item out of it";
    EXPECT_NEAR(moved.height(), container.height(), 6);
    EXPECT_NEAR(moved.center().x() - container.center().x(), to.x() - grab.x(), 40);
    program.End();
  }
  const std::string text = testsupport::ReadFile(document);
  EXPECT_NE(text.find("TContainerObject"), std::string::npos) << "the document holds the container";

  Program again = Start();
  ASSERT_TRUE(again.WaitForPopover(scene.popover)) << again.Child().Output();
  ASSERT_TRUE(WaitUntil([&] {
    found = scene.Objects();
    return found.size() == 1 && std::abs(found.front().center().x() - moved.center().x()) < 20 &&
           std::abs(found.front().top() - moved.top()) < 20 && std::abs(found.front().height() - moved.height()) < 8;
  })) << found.size() << " shapes after the restart; " << again.Child().Output();
  Shot(scene.Still(), "desktop-container-restarted.png");
  for (const char *name : {"first.txt", "second.txt", "third.txt"}) EXPECT_TRUE(fs::exists(folder + "/" + name));
  again.End();
}

TEST_F(DesktopKindsX11, ASmartGroupMadeFromTheBackgroundMenuGathersItsFilesAndANewOneOfItsKind) {
  for (const char *name : {"q3 report.txt", "notes.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  DesktopScene scene(desktop);
  std::vector<QRect> found;
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 2; })) << found.size() << " objects";
  const std::vector<QRect> files = found;

  // The background menu on the empty canvas: "New Folder", "New Group", "New Smart Group".
  const QPoint empty(scene.popover.x + scene.popover.width - 200, scene.popover.y + scene.popover.height - 160);
  ASSERT_TRUE(scene.input.OpenMenu(empty.x(), empty.y(), scene.popover.id)) << "no menu";
  Shot(scene.Still(), "desktop-smart-group-menu.png");
  for (int i = 0; i < 3; ++i) scene.input.Key(116);
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(scene.KeepNewTitle()) << "no title editor for the new smart group; " << program.Child().Output();
  ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 3; }, 8000)) << found.size() << " objects";
  QRect smart;
  for (const QRect &r : found) {
    bool known = false;
    for (const QRect &f : files) known |= r.intersects(f);
    if (!known) smart = r;
  }
  ASSERT_FALSE(smart.isNull());
  Shot(scene.Still(), "desktop-smart-group-made.png");
  EXPECT_TRUE(QRect(scene.popover.x, scene.popover.y, scene.popover.width, scene.popover.height).contains(smart))
      << "the new smart group stands inside the canvas";

  // A double click on the empty smart group opens its editor; the name
  // fragment typed there applies when its Done button closes it.
  const std::vector<MappedWindow> before = MappedWindows(desktop.Display(), 20);
  const QPoint icon(smart.center().x(), smart.top() + 20);
  scene.input.Click(icon.x(), icon.y());
  scene.input.Click(icon.x(), icon.y());
  MappedWindow editor;
  ASSERT_TRUE(WaitUntil([&] {
    for (const MappedWindow &w : MappedWindows(desktop.Display(), 20)) {
      bool known = false;
      for (const MappedWindow &b : before) known |= b.id == w.id;
      if (!known && w.width >= 300 && w.height >= 120) editor = w;
    }
    return editor.width > 0;
  })) << "no editor; " << program.Child().Output();
  ASSERT_TRUE(scene.input.WaitForFocusIn(editor.id)) << "the editor does not take the keyboard";
  // Where the window manager put it, drawn.
  scene.Still();
  for (const MappedWindow &w : MappedWindows(desktop.Display(), 20))
    if (w.id == editor.id) editor = w;
  // The editor's content lies at the bottom of its frame: a click into its name field.
  const int left = editor.x + (editor.width - 340) / 2, top = editor.y + editor.height - 170;
  scene.input.Click(left + 14 + 90 + 60, top + 14 + 17);
  ASSERT_TRUE(scene.input.Type("report"));
  Shot(scene.Still(), "desktop-smart-group-editor.png");
  scene.input.Click(left + 340 - 14 - 45, top + 170 - 14 + 4 - 14);
  // "q3 report.txt" goes into the group; "notes.txt" and the group remain.
  ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 2; }, 8000))
      << found.size() << " objects after the query; " << program.Child().Output();
  Shot(scene.Still(), "desktop-smart-group-gathered.png");

  program.End();
  const std::string text = testsupport::ReadFile(document);
  EXPECT_NE(text.find("TSmartGroupObject"), std::string::npos) << "the document holds the smart group";

  // New files while the program is away: started again, the one the query
  // takes joins the group as the folder is read, the other shows.
  testsupport::WriteFile(folder + "/new report.txt", "new");
  testsupport::WriteFile(folder + "/other.txt", "other");
  Program again = Start();
  ASSERT_TRUE(again.WaitForPopover(scene.popover)) << again.Child().Output();
  ASSERT_TRUE(WaitUntil([&] { return (found = scene.Objects()).size() == 3; }, 15000))
      << found.size() << " objects after the restart; " << again.Child().Output();
  // Nothing to wait on: a second passes in which the report must not come
  // out of the group.
  Pause(1000);
  EXPECT_EQ((found = scene.Objects()).size(), 3u) << "the new report stays in the group";
  Shot(scene.Still(), "desktop-smart-group-restarted.png");
  // The group selected and opened: a ring of its two members.
  const QImage unselected = scene.Still();
  scene.input.Click(icon.x(), icon.y());
  const QImage selected = scene.StillAfter(unselected);
  scene.input.Key(65);
  std::vector<QRect> members;
  EXPECT_TRUE(WaitUntil([&] {
    scene.shot = xscreenshot::Capture(desktop.Display());
    members = RingMemberShapes(selected, scene.shot, scene.popover);
    return members.size() == 2;
  }, 5000)) << members.size() << " members in the ring";
  Shot(scene.Still(), "desktop-smart-group-ring.png");
  again.End();
}

// The members of a group open into a ring with the space bar once it is
// selected by a click on its icon: the shapes on the ring's plate.
std::vector<QRect> RingMembers(DesktopScene &scene, QPoint icon, size_t expected) {
  const QImage unselected = scene.Still();
  scene.input.Click(icon.x(), icon.y());
  const QImage selected = scene.StillAfter(unselected);
  scene.input.Key(65);
  std::vector<QRect> members;
  WaitUntil([&] {
    scene.shot = xscreenshot::Capture(scene.desktop.Display());
    members = RingMemberShapes(selected, scene.shot, scene.popover);
    return members.size() == expected;
  }, 5000);
  return members;
}

// The pixels of the area that differ from an earlier picture.
int ChangedPixels(const QImage &before, const QImage &now, const QRect &area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = before.pixel(x, y);
      count += !Close(now.pixel(x, y), Colour{qRed(p), qGreen(p), qBlue(p)}, 60);
    }
  return count;
}

// Smart groups for pictures and for applications are on the desktop, the
// first with the one picture of the folder. Files made in the folder while
// the desktop shows reach them through the folder's change, the desktop's
// synchronisation and each group's: a new picture joins its group, a text
// file shows loose, and a script shows loose until it is made executable,
// when it joins the applications.
TEST_F(DesktopKindsX11, FilesMadeWhileTheDesktopShowsJoinTheSmartGroupsOfTheirKinds) {
  WritePNG(folder + "/first.png", 48, kOrange);
  MakeDocument(folder, document, [](TDesktop *made) {
    made->GetScreen();
    for (auto [title, kind, x] : {std::tuple{"Pictures", 5, 300}, std::tuple{"Applications", 1, 120}}) {
      TSmartGroupObject *group = TSprite::CreateIn<TSmartGroupObject>(made->GetLayer());
      group->SetTitle(NSString::stringWithUTF8String(title)->cf());
      group->SetLocation(CGPointMake(x, 300));
      int32_t value = kind;
      CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
      group->SetQueryField("kind", number);
      CFRelease(number);
      group->Release();
    }
  });
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(program.WaitForPopover(scene.popover)) << program.Child().Output();
  std::vector<QRect> found;
  // The first picture went into its group as the folder was read: the two groups alone.
  const bool two = WaitUntil([&] { return (found = scene.Objects()).size() == 2; });
  if (!two) Shot(scene.shot, "desktop-smart-live-start.png");
  ASSERT_TRUE(two) << found.size() << " objects; " << program.Child().Output();
  const QRect applications = found.front().left() < found.back().left() ? found.front() : found.back();
  const QRect pictures = found.front().left() < found.back().left() ? found.back() : found.front();
  const QImage before = scene.Still();
  Shot(before, "desktop-smart-live-before.png");

  // The text file and the script show beside the groups, the new picture
  // does not: the pictures' count badge says 2.
  WritePNG(folder + "/second.png", 48, kPurple);
  testsupport::WriteFile(folder + "/notes.txt", "notes");
  const std::string tool = folder + "/tool";
  testsupport::WriteFile(tool, "#!/bin/sh\nexit 0\n");
  const bool shown = WaitUntil([&] {
    found = scene.Objects();
    return found.size() >= 3 && ChangedPixels(before, scene.shot, pictures) > 10;
  }, 20000);
  const QImage joined = scene.Still();
  Shot(joined, "desktop-smart-live-joined.png");
  ASSERT_TRUE(shown) << found.size() << " objects, " << ChangedPixels(before, scene.shot, pictures)
                     << " pixels of the pictures' group changed; " << program.Child().Output();

  // Made executable, the script joins the applications.
  fs::permissions(tool, fs::perms::owner_exec, fs::perm_options::add);
  const bool joinedApplications = WaitUntil([&] {
    found = scene.Objects();
    return ChangedPixels(joined, scene.shot, applications) > 10;
  }, 20000);
  Shot(scene.Still(), "desktop-smart-live-application.png");
  ASSERT_TRUE(joinedApplications) << found.size() << " objects after the script became executable; "
                                  << program.Child().Output();
  EXPECT_EQ(RingMembers(scene, QPoint(pictures.center().x(), pictures.top() + 20), 2).size(), 2u)
      << "the ring shows both pictures";
  Shot(scene.Still(), "desktop-smart-live-ring.png");
  program.End();
}

// Whether the mount namespace of the process holds a mount at the point.
bool MountedIn(pid_t pid, const std::string &point) {
  std::ifstream table("/proc/" + std::to_string(pid) + "/mountinfo");
  std::string line;
  while (std::getline(table, line))
    if (line.find(" " + point + " ") != std::string::npos) return true;
  return false;
}

// A disk image on a loop device of its own, mounted into the program's mount
// namespace only. Whatever the test's end, the process keeping the volume
// busy ends, the volume is unmounted there and the loop device detached.
struct VolumeInNamespace {
  pid_t pid;
  std::string point, loop;
  std::optional<testsupport::Child> holder;
  std::string Enter() const { return "nsenter -t " + std::to_string(pid) + " -m -- "; }
  ~VolumeInNamespace() {
    holder.reset();
    if (kill(pid, 0) == 0 && MountedIn(pid, point)) std::system((Enter() + "umount -l '" + point + "'").c_str());
    if (!loop.empty()) std::system(("losetup -d '" + loop + "' 2>/dev/null").c_str());
  }
};

// A volume mounted in the program's namespace (the program runs in one of
// its own) after the desktop showed shows as a device object; Eject from its
// menu, while a process works in the volume, leaves it and says that it is in
// use; once free, Eject unmounts it and the object goes.
TEST_F(DesktopKindsX11, AVolumeMountedInTheProgramsNamespaceShowsAndEjectsFromItsMenu) {
  // Loop devices are a must here: the machines this runs on (as root) have them.
  ASSERT_EQ(access("/dev/loop-control", R_OK | W_OK), 0)
      << "this machine cannot make loop devices (/dev/loop-control: " << std::strerror(errno)
      << "), which a disk-image volume needs";
  // The volume's place is under the (test's private) home folder, where the
  // user sees volumes; the image is a small ext4 file system (the kernels
  // here may lack FAT).
  const std::string image = root + "/stick.img";
  const std::string point = fs::canonical(getenv("HOME")).string() + "/Stick";
  fs::create_directories(point);
  WritePNG(root + "/orange.png", 64, kOrange);
  const std::string make = "truncate -s 16M '" + image + "' && mkfs.ext4 -q -F -L Stick '" + image + "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  MakeDocument(folder, document, [&](TDesktop *made) {
    made->SetBackgroundImage(desktoptest::Path(root + "/orange.png"));
    made->SetShowDevices(true);
  });

  Program program = Start({"/usr/bin/unshare", "-m", "--propagation", "private"});
  MappedWindow popover;
  ASSERT_TRUE(program.WaitForPopover(popover)) << program.Child().Output();
  QImage before, shot;
  ASSERT_TRUE(WaitUntil([&] {
    const QImage previous = before;
    before = xscreenshot::Capture(desktop.Display());
    return !previous.isNull() && before == previous && CountColour(before, popover, kOrange) > 1000;
  })) << program.Child().Output();
  Shot(before, "desktop-volume-before.png");
  // What changed from the picture before the mount, as shapes.
  auto changed = [&] {
    shot = xscreenshot::Capture(desktop.Display());
    return Shapes(shot, popover, 24, [&](int x, int y) {
      const QRgb p = before.pixel(x, y);
      return !Close(shot.pixel(x, y), Colour{qRed(p), qGreen(p), qBlue(p)}, 60);
    });
  };

  VolumeInNamespace volume{program.Child().Pid(), point, {}, {}};
  testsupport::Child attach({"/usr/sbin/losetup", "-f", "--show", image}, {});
  ASSERT_EQ(attach.Wait(), 0) << "no loop device for the image: " << attach.Output();
  volume.loop = attach.Output().substr(0, attach.Output().find('\n'));
  ASSERT_EQ(std::system((volume.Enter() + "mount -t ext4 '" + volume.loop + "' '" + point + "'").c_str()), 0)
      << "the image could not be mounted in the program's namespace";
  EXPECT_FALSE(MountedIn(getpid(), point)) << "the mount stays in the program's namespace";
  std::vector<QRect> shapes;
  const bool appeared = WaitUntil([&] { return !(shapes = changed()).empty(); });
  Shot(shot, "desktop-volume-mounted.png");
  ASSERT_TRUE(appeared) << "no device object; " << program.Child().Output();
  QRect object;
  for (const QRect &shape : shapes) object = object.united(shape);

  // Eject is the first item of the object's menu.
  Input input(desktop.Display());
  auto eject = [&] {
    ASSERT_TRUE(input.OpenMenu(object.center().x(), object.top() + std::min(24, object.height() / 3), popover.id));
    input.Key(Input::kDown);
    input.Key(Input::kReturn);
  };
  // A process working in the volume keeps it busy: it stays and is said in use.
  // (It goes into the volume once inside the namespace: a working folder
  // chosen before would be the folder under the mount.)
  volume.holder.emplace(std::vector<std::string>{"/usr/bin/nsenter", "-t", std::to_string(volume.pid), "-m", "--",
                                                 "/bin/sh", "-c", "cd \"$0\" && exec /bin/sleep 120", point},
                        std::vector<std::string>{});
  ASSERT_TRUE(WaitUntil([&] {
    struct stat working {}, mounted {};
    const std::string pid = std::to_string(volume.pid), holder = std::to_string(volume.holder->Pid());
    return stat(("/proc/" + holder + "/cwd").c_str(), &working) == 0 &&
           stat(("/proc/" + pid + "/root" + point).c_str(), &mounted) == 0 && working.st_dev == mounted.st_dev &&
           working.st_ino == mounted.st_ino;
  })) << "the process never went into the volume; " << volume.holder->Output();
  eject();
  EXPECT_TRUE(program.Child().WaitForOutput("cannot be ejected: it is in use")) << program.Child().Output();
  EXPECT_TRUE(MountedIn(volume.pid, point));
  // Said in use, the object must not go: nothing to wait on but a moment
  // in which it would.
  Pause(300);
  EXPECT_FALSE(changed().empty()) << "the busy volume's object stays";
  Shot(shot, "desktop-volume-busy.png");

  // Free again, Eject unmounts it and the object goes.
  volume.holder.reset();
  eject();
  EXPECT_TRUE(WaitUntil([&] { return !MountedIn(volume.pid, point); })) << program.Child().Output();
  EXPECT_TRUE(WaitUntil([&] { return changed().empty(); })) << "the object stays; " << program.Child().Output();
  Shot(shot, "desktop-volume-ejected.png");
  program.End();
}

}  // namespace desktopkindsx11test
