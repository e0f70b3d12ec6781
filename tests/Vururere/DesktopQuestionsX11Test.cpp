// The desktop program's questions end to end, on a private X server with a
// window manager and real X11 input: each answer does what its button says,
// and the Return key gives the answer that loses nothing.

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

namespace desktopquestionsx11test {

using namespace desktopprogram;

constexpr uint8_t kTab = 23;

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

}  // namespace desktopquestionsx11test
