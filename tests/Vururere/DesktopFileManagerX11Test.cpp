// "Open In File Manager" from the desktop's background menu, end to end on a
// private X server with a window manager and real X11 input: the session's
// file manager (a stand-in on the program's bus) is asked to show the
// folder; without one the application that opens folders opens it; without
// either the user is told so, and nothing happens silently.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DesktopProgramX11.h"
#include "FileManagerStandIn.h"
#include "TestFolder.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace desktopfilemanagerx11test {

using namespace desktopprogram;

class DesktopFileManagerX11 : public DesktopProgramX11 {
 protected:
  DesktopFileManagerX11() : DesktopProgramX11("x11filemanager") {}

  // The folder's default application: a program that writes what it was
  // asked to open.
  void InstallFolderApplication() {
    const std::string program = root + "/open-folder";
    testsupport::WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + root + "/opened'\n");
    fs::permissions(program, fs::perms::owner_all);
    const std::string applications = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
    fs::create_directories(applications);
    testsupport::WriteFile(applications + "/test-folders.desktop",
                           "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + program +
                               " %U\nMimeType=inode/directory;\n");
    testsupport::WriteFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
                           "[Default Applications]\ninode/directory=test-folders.desktop\n");
  }
  void TearDown() override {
    fs::remove(std::string(std::getenv("XDG_DATA_HOME")) + "/applications/test-folders.desktop");
    fs::remove(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list");
    DesktopProgramX11::TearDown();
  }

  void SetUp() override {
    DesktopProgramX11::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) testsupport::WriteFile(folder + "/note.txt", "note");
  }
  // A wrapper that starts the program where the machine's own applications
  // are out of sight (a machine with a file manager installed has a default
  // application for folders): the shared data but the applications.
  std::vector<std::string> WithoutInstalledApplications() {
    const std::string share = root + "/share";
    fs::create_directories(share);
    for (const fs::directory_entry &entry : fs::directory_iterator("/usr/share"))
      if (entry.path().filename() != "applications") fs::create_directory_symlink(entry.path(), share / entry.path().filename());
    return {"/usr/bin/env", "XDG_DATA_DIRS=" + share};
  }
  // The program showing the folder's file, once the background menu's last
  // item was chosen (from an empty spot of the canvas).
  Program OpenInFileManager(DesktopScene &scene, const std::vector<std::string> &wrapper = {}) {
    Program program = Start(wrapper);
    EXPECT_TRUE(ShowsObjects(program, scene, 1));
    EXPECT_TRUE(scene.input.OpenMenu(scene.popover.x + 60, scene.popover.y + scene.popover.height - 60,
                                     scene.popover.id))
        << "no background menu";
    Shot(scene.Still(), "open-in-file-manager-menu.png");
    scene.input.Key(Input::kUp);
    scene.input.Key(Input::kReturn);
    return program;
  }
  std::string FolderURI() const { return "file://" + folder; }
};

TEST_F(DesktopFileManagerX11, TheSessionsFileManagerShowsTheFolder) {
  testsupport::FileManagerStandIn manager(bus.Address());
  ASSERT_TRUE(manager.Start());
  InstallFolderApplication();
  DesktopScene scene(desktop);
  Program program = OpenInFileManager(scene);
  if (HasFailure()) return;
  EXPECT_TRUE(WaitUntil([&] { return !manager.Calls().empty(); })) << program.Child().Output();
  EXPECT_EQ(manager.Calls(), std::vector<std::string>{"ShowFolders " + FolderURI()});
  // Nothing to wait on: a moment passes in which the folder's application
  // must not run.
  Pause(300);
  EXPECT_FALSE(fs::exists(root + "/opened")) << "the folder's application ran too";
  program.End();
}

TEST_F(DesktopFileManagerX11, WithoutAFileManagerTheFoldersApplicationOpensIt) {
  InstallFolderApplication();
  DesktopScene scene(desktop);
  Program program = OpenInFileManager(scene);
  if (HasFailure()) return;
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(root + "/opened") && fs::file_size(root + "/opened") > 0; }))
      << program.Child().Output();
  // A local folder goes to the program as its path.
  EXPECT_EQ(testsupport::ReadFile(root + "/opened"), folder + "\n");
  program.End();
}

TEST_F(DesktopFileManagerX11, WithNeitherTheUserIsToldSo) {
  DesktopScene scene(desktop);
  const std::vector<MappedWindow> before = MappedWindows(desktop.Display(), 100);
  Program program = OpenInFileManager(scene, WithoutInstalledApplications());
  if (HasFailure()) return;
  // Windows of its own but the popover.
  std::vector<MappedWindow> shown = before;
  shown.push_back(scene.popover);
  MappedWindow alert;
  EXPECT_TRUE(CameUp(shown, 100, alert)) << "nothing told the user; " << program.Child().Output();
  Shot(scene.Still(), "open-in-file-manager-failed.png");
  EXPECT_LT(alert.width, scene.popover.width) << "a popover, not an alert";
  program.End();
}

}  // namespace desktopfilemanagerx11test
