// The desktop program's questions end to end, on a private X server with a
// window manager and real X11 input: each answer does what its button says,
// and the Return key gives the answer that loses nothing.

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

namespace desktopquestionsx11test {

using namespace desktopprogram;

constexpr uint8_t kTab = 23, kDelete = 119;

class DesktopQuestionsX11 : public DesktopProgramX11 {
 protected:
  DesktopQuestionsX11() : DesktopProgramX11("x11questions") {}

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
};

// Renaming a file in place to a name without its extension asks whether to
// remove it. Return (Cancel) renames nothing: the file and its title keep
// their name; "Remove" renames it without the extension.
TEST_F(DesktopQuestionsX11, RemovingAnExtensionIsAskedAndCancelRenamesNothing) {
  testsupport::WriteFile(folder + "/report.txt", "report");
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(ShowsObjects(program, scene, 1));
  // The file selected, Return edits its title; the whole name typed over.
  auto askToRemove = [&](MappedWindow &question) {
    ASSERT_TRUE(scene.input.TypeWithControl("a"));
    std::vector<MappedWindow> before = MappedWindows(desktop.Display(), 10);
    scene.input.Key(Input::kReturn);
    MappedWindow editor;
    ASSERT_TRUE(CameUp(before, 10, editor)) << "no title editor; " << program.Child().Output();
    ASSERT_TRUE(scene.input.WaitForFocusIn(editor.id)) << "the editor never took the keyboard";
    ASSERT_TRUE(scene.input.TypeWithControl("a"));
    ASSERT_TRUE(scene.input.Type("Resume"));
    before = MappedWindows(desktop.Display(), 10);
    scene.input.Key(Input::kReturn);
    ASSERT_TRUE(CameUp(before, 100, question)) << "no question; " << program.Child().Output();
    ASSERT_TRUE(scene.input.WaitForFocusIn(question.id)) << "the question never took the keyboard";
  };
  MappedWindow question;
  askToRemove(question);
  if (HasFatalFailure()) return;
  Shot(scene.Still(), "remove-extension-question.png");
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(Gone(question)) << "the question stays";
  // Nothing to wait on: a moment passes in which Cancel must rename nothing.
  Pause(500);
  EXPECT_EQ(Names(), (std::set<std::string>{"report.txt"})) << "Return renamed the file";
  Shot(scene.Still(), "remove-extension-cancelled.png");

  // The other button removes it.
  askToRemove(question);
  if (HasFatalFailure()) return;
  scene.input.Key(kTab);
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(Gone(question)) << "the question stays";
  EXPECT_TRUE(WaitUntil([&] { return Names() == std::set<std::string>{"Resume"}; }))
      << "Remove left " << *Names().begin();
  program.End();
}

// Several files renamed in the rename panel to a name without an extension:
// asked whether to remove their extensions, Return keeps them.
TEST_F(DesktopQuestionsX11, TheRenamePanelsReturnKeepsTheExtensions) {
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(ShowsObjects(program, scene, 3));
  ASSERT_TRUE(scene.input.TypeWithControl("a"));
  std::vector<MappedWindow> before = MappedWindows(desktop.Display(), 10);
  scene.input.Key(Input::kReturn);
  MappedWindow panel;
  ASSERT_TRUE(CameUp(before, 10, panel)) << program.Child().Output();
  ASSERT_TRUE(scene.input.WaitForFocusIn(panel.id)) << "the panel never took the keyboard";
  // Its field offers ".txt": all of it typed over.
  ASSERT_TRUE(scene.input.TypeWithControl("a"));
  ASSERT_TRUE(scene.input.Type("batch"));
  before = MappedWindows(desktop.Display(), 10);
  scene.input.Key(Input::kReturn);
  // "Rename" confirms; then the question about the extensions.
  MappedWindow confirmation, question;
  ASSERT_TRUE(CameUp(before, 100, confirmation)) << program.Child().Output();
  ASSERT_TRUE(scene.input.WaitForFocusIn(confirmation.id));
  before = MappedWindows(desktop.Display(), 10);
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(CameUp(before, 100, question)) << program.Child().Output();
  ASSERT_TRUE(scene.input.WaitForFocusIn(question.id));
  Shot(scene.Still(), "remove-extensions-question.png");
  scene.input.Key(Input::kReturn);
  const std::set<std::string> kept = {"batch 1.txt", "batch 2.txt", "batch 3.txt"};
  EXPECT_TRUE(WaitUntil([&] { return Names() == kept; })) << "Return left " << Names().size() << " names, the first "
                                                          << *Names().begin();
  program.End();
}

// Deleting a group asks whether its members' files go to the trash; Return
// keeps them, for a plain group and for a smart group, which gathers every
// matching file of the folder. "Yes", chosen with Tab, trashes them.
TEST_F(DesktopQuestionsX11, DeleteGroupsReturnKeepsTheMembersFiles) {
  WritePNG(folder + "/red.png", 48, Colour{220, 30, 30});
  WritePNG(folder + "/blue.png", 48, Colour{30, 30, 220});
  for (const char *name : {"a.txt", "b.txt"}) testsupport::WriteFile(folder + "/" + name, name);
  MakeDocument(folder, document, [&](TDesktop *made) {
    const CGPoint left = CGPointMake(40, 40), right = CGPointMake(300, 40);
    Group(made, "Pair", left, {Place(made, folder + "/a.txt", left), Place(made, folder + "/b.txt", left)});
    // It gathers the pictures as the folder is read.
    PictureGroup(made, "Pictures", right);
  });
  const std::set<std::string> all = {"a.txt", "b.txt", "blue.png", "red.png"};
  // What earlier tests of the same run trashed stays there.
  const std::set<std::string> trashed = TrashNames();
  DesktopScene scene(desktop);
  Program program = Start();
  ASSERT_TRUE(ShowsObjects(program, scene, 2));
  std::vector<QRect> groups = scene.Objects();
  ASSERT_EQ(groups.size(), 2u);
  std::sort(groups.begin(), groups.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
  // The group selected by a click, Delete: its question, holding the keyboard.
  auto askToDelete = [&](const QRect &group, MappedWindow &question) {
    const QImage before = scene.Still();
    scene.input.Click(group.center().x(), group.top() + 20);
    scene.StillAfter(before);
    ASSERT_TRUE(scene.input.WaitForFocusIn(scene.popover.id));
    const std::vector<MappedWindow> windows = MappedWindows(desktop.Display(), 10);
    scene.input.Key(kDelete);
    ASSERT_TRUE(CameUp(windows, 100, question)) << "no question; " << program.Child().Output();
    ASSERT_TRUE(scene.input.WaitForFocusIn(question.id)) << "the question never took the keyboard";
  };
  const char *titles[] = {"the group", "the smart group"};
  for (size_t i = 0; i < groups.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    MappedWindow question;
    askToDelete(groups[i], question);
    if (HasFatalFailure()) return;
    Shot(scene.Still(), std::string("delete-group-question-") + std::to_string(i) + ".png");
    scene.input.Key(Input::kReturn);
    ASSERT_TRUE(Gone(question)) << "the question stays";
    // Nothing to wait on: a moment passes in which nothing may go.
    Pause(500);
    EXPECT_EQ(Names(), all) << "Return trashed files";
    EXPECT_EQ(TrashNames(), trashed);
  }

  MappedWindow question;
  askToDelete(groups[0], question);
  if (HasFatalFailure()) return;
  scene.input.Key(kTab);
  scene.input.Key(Input::kReturn);
  ASSERT_TRUE(Gone(question)) << "the question stays";
  EXPECT_TRUE(WaitUntil([&] { return Names() == std::set<std::string>{"blue.png", "red.png"}; }))
      << "Yes left " << Describe(Names());
  std::set<std::string> now = TrashNames();
  for (const std::string &name : trashed) now.erase(name);
  // Named a.txt and b.txt, or numbered where the trash holds those names.
  EXPECT_EQ(now.size(), 2u) << Describe(now);
  program.End();
}

}  // namespace desktopquestionsx11test
