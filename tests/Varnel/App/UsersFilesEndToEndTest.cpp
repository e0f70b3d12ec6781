// The dock started and ended twice in a home where the user keeps files and
// folders of every name beside the program's own files (its preferences,
// its workspaces archive and backup, its themes), another program is saving
// one of them as copying tools do, and the login's runtime folder is
// missing: what the program removes at its start is only what it can prove
// it made, and it makes nothing of a runtime path that the login did not.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "KilledWrites.h"
#include "PrivateMounts.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// Every entry under the folders, with what a file holds.
std::map<std::string, std::string> Contents(const std::vector<std::string> &paths) {
  std::map<std::string, std::string> contents;
  for (const std::string &path : paths) {
    if (fs::is_directory(fs::symlink_status(path))) {
      contents[path] = "folder";
      for (const auto &entry : fs::recursive_directory_iterator(path))
        contents[entry.path()] = entry.is_regular_file() ? testsupport::ReadFile(entry.path()) : "folder";
    } else {
      contents[path] = fs::exists(fs::symlink_status(path)) ? testsupport::ReadFile(path) : "(gone)";
    }
  }
  return contents;
}

TEST(UsersFilesEndToEnd, EveryFileAndFolderOfTheUsersBesideTheProgramsOwnSurvivesItsStarts) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  const std::string home = testsupport::MakeScratchFolder("users-files");
  ASSERT_TRUE(PrepareDockHome(home, dockfixture::Dock{}));
  const std::string config = home + "/.config", data = home + "/.local/share/Varnel", themes = data + "/Themes";
  fs::create_directories(themes);
  std::vector<std::string> planted;
  const auto plant = [&](const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    testsupport::WriteFile(path, text);
    planted.push_back(path);
  };
  for (const std::string &file :
       {config + "/com.quorvane.Varnel.plist", config + "/com.quorvane.desktops.plist",
        data + "/workspaces.vlworkspaces", data + "/workspaces.vlworkspaces.backup"}) {
    const std::string folder = fs::path(file).parent_path(), name = fs::path(file).filename();
    for (const char *suffix : {".backup", ".Ab3xYz", ".202412", ".before", ".saved1"})
      plant(folder + "/." + name + suffix, "the user's copy of " + name);
  }
  for (const char *folder : {".Frost.backup", ".git.abc123/objects", ".Frost.vltheme.Ab3xYz", ".notes.saved1"})
    plant(themes + "/" + folder + "/notes.txt", "the user's notes");
  plant(themes + "/.notes.backup", "the user's");
  // Another program saving the preferences as copying tools do: its
  // temporary, open for writing while the dock starts.
  const std::string saving = config + "/.com.quorvane.Varnel.plist.Qw9eRt";
  plant(saving, "being written");
  const int writer = open(saving.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::map<std::string, std::string> before = Contents(planted);

  std::vector<std::string> environment = dockfixture::ProgramEnvironment(home, desktop.Display(), bus.Address());
  for (std::string &variable : environment)
    if (variable.rfind("XDG_RUNTIME_DIR=", 0) == 0) variable = "XDG_RUNTIME_DIR=" + home + "/no/such/run";
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    testsupport::Child dock({kDockExecutable}, environment);
    ASSERT_TRUE(dock.WaitForOutput("Loaded workspaces.", 20000)) << dock.Output();
    ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
    ASSERT_NE(dock.WaitWithin(15000), -2) << "still running 15 s after SIGTERM\n" << dock.Output();
  }
  EXPECT_EQ(Contents(planted), before);
  EXPECT_EQ(write(writer, " and more", 9), 9);
  close(writer);
  EXPECT_EQ(testsupport::ReadFile(saving), "being written and more");
  EXPECT_FALSE(fs::exists(home + "/no")) << "a runtime path that the login did not make was made";
}

// The user's Documents folder mounted (bound, the same file system) inside
// what an install killed on the way left in the Themes folder, bearing our
// mark: the dock's start removes the rest of the leftover and never enters
// the mount; every file of the user's stays.
TEST(UsersFilesEndToEnd, AFolderMountedInsideAnInstallsLeftoverSurvivesTheStart) {
  ASSERT_OWN_MOUNTS();
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  const std::string home = testsupport::MakeScratchFolder("mounted-leftover");
  ASSERT_TRUE(PrepareDockHome(home, dockfixture::Dock{}));
  const std::string leftover = ".Ocean.varnel-installing-Ab12Cd34";
  const std::string copy = home + "/.local/share/Varnel/Themes/" + leftover, documents = home + "/Documents";
  fs::create_directories(copy + "/inside");
  fs::create_directories(documents);
  testsupport::WriteFile(copy + "/properties.plist", "<plist/>");
  ASSERT_TRUE(testsupport::MarkAsBeingMade(copy, leftover));
  for (const char *file : {"letter.txt", "photo.jpg", "notes.md"}) testsupport::WriteFile(documents + "/" + file, file);
  ASSERT_EQ(mount(documents.c_str(), (copy + "/inside").c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  const std::map<std::string, std::string> before = Contents({documents});

  RunningDock dock(home, desktop.Display(), bus.Address());
  ASSERT_TRUE(dock.Loaded());
  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  ASSERT_NE(dock.WaitWithin(15000), -2) << "still running 15 s after SIGTERM\n" << dock.Output();
  EXPECT_FALSE(fs::exists(copy + "/properties.plist")) << "the rest of the leftover goes";
  ASSERT_EQ(umount2((copy + "/inside").c_str(), MNT_DETACH), 0);
  EXPECT_EQ(Contents({documents}), before);
}

}  // namespace
