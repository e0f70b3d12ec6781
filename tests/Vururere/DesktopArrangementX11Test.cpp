// The desktop keeps its arrangement, end to end: the program started from
// the bundle as the dock starts it, on a private X server with a window
// manager, driven with real X11 input, what it shows read from screenshots.
// An ungrouped group's members each take a cell of their own.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "DesktopProgramX11.h"
#include "TestFolder.h"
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
  const bool redAtTop = shows(red), blueAtTop = shows(blue);
  Shot(ScrollToEnd(scene, true), "ungroup-bottom.png");
  EXPECT_TRUE(redAtTop || shows(red)) << "red.png lies under another object";
  EXPECT_TRUE(blueAtTop || shows(blue)) << "blue.png lies under another object";
  program.End();
}

}  // namespace desktoparrangementx11test
