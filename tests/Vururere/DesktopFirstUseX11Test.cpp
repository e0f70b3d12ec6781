// The desktop program as a new user meets it, end to end on a private X
// server with a window manager and real X11 input: the rename panel of
// several files shows its field and renames them all.

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "DesktopProgramX11.h"
#include "TestFolder.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace desktopfirstusex11test {

using namespace desktopprogram;

class DesktopFirstUseX11 : public DesktopProgramX11 {
 protected:
  DesktopFirstUseX11() : DesktopProgramX11("x11firstuse") {}

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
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
  Pause(300);
  const std::vector<MappedWindow> before = MappedWindows(desktop.Display(), 10);
  scene.input.Key(Input::kReturn);
  std::vector<MappedWindow> added;
  ASSERT_TRUE(WaitUntil([&] { return !(added = NewWindows(before)).empty(); })) << program.Child().Output();
  const MappedWindow panel = added.back();
  Shot(scene.Still(), "rename-panel.png");
  EXPECT_GE(panel.width, 200) << "the panel holds a field and a button";
  EXPECT_GE(panel.height, 30);
  EXPECT_LE(panel.height, 120);

  // The field has the keyboard with ".txt" in it: the name goes in front.
  scene.input.Key(110);  // Home
  ASSERT_TRUE(scene.input.Type("Trip"));
  Pause(200);
  Shot(scene.Still(), "rename-panel-typed.png");
  const std::vector<MappedWindow> withPanel = MappedWindows(desktop.Display(), 10);
  scene.input.Key(Input::kReturn);
  // The confirmation: "Rename" is its default button.
  ASSERT_TRUE(WaitUntil([&] { return !NewWindows(withPanel, 100).empty(); })) << program.Child().Output();
  Pause(300);
  Shot(scene.Still(), "rename-panel-confirmation.png");
  scene.input.Key(Input::kReturn);
  const std::set<std::string> expected = {"Trip 1.txt", "Trip 2.txt", "Trip 3.txt"};
  EXPECT_TRUE(WaitUntil([&] { return Names() == expected; })) << program.Child().Output();
  Shot(scene.Still(), "rename-panel-renamed.png");
  program.End();
}

}  // namespace desktopfirstusex11test
