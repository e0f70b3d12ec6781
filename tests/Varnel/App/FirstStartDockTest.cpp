// The first start with the real bundle: the shipped workspaces give one dock
// whose items are the files shipped in "Dock Containers", at their copies in
// the data folder (never in the bundle), wherever the data folder is; the
// dock's own data folder is theirs; a save and a second start keep them.
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "TestFolder.h"
#include "Docks/UDock.h"
#include "Items/UFileItem.h"
#include "Windows/TTextEditorWindowController.h"
#include "WorkspaceFixture.h"

namespace fs = std::filesystem;

namespace {

const fs::path kShipped = fs::path(VARNEL_BUNDLE_PATH) / "Contents/Resources/Dock Containers";

// The data home of the run: the usual one under HOME, or one outside HOME
// (a user's own XDG_DATA_HOME), where paths written with "~" would miss.
class FirstStartDockTest : public workspacetest::WorkspaceFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    saved_ = getenv("XDG_DATA_HOME");
    if (GetParam()) setenv("XDG_DATA_HOME", testsupport::MakeScratchFolder("data-home").c_str(), 1);
    WorkspaceFixture::SetUp();
    // Nothing of the data folder is there yet.
    fs::remove_all(dataFolder);
  }
  void TearDown() override {
    WorkspaceFixture::TearDown();
    setenv("XDG_DATA_HOME", saved_.c_str(), 1);
  }

  TDock *FirstDock() {
    if (!TWorkspace::AvailableWorkspaces() || TWorkspace::AvailableWorkspaces()->Count() != 1) return nullptr;
    TArray *docks = Workspace(0)->GetDocks();
    return docks && docks->Count() == 1 ? dynamic_cast<TDock *>(static_cast<TObject *>(docks->GetValue(0)))
                                        : nullptr;
  }
  // The dock's items as paths, in order.
  std::vector<std::string> ItemPaths(TDock *dock) {
    std::vector<std::string> paths;
    for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i) {
      auto *item = dynamic_cast<TFileItem *>(static_cast<TObject *>(dock->GetItems()->GetObjectValue(i)));
      paths.push_back(item && item->GetPath() ? item->GetPath()->UTF8String() : "(not a file item)");
    }
    return paths;
  }

 private:
  std::string saved_;
};

TEST_P(FirstStartDockTest, TheFirstDockHoldsTheShippedFilesAtTheirCopies) {
  // The bundle ships one dock folder; the dock is to hold every file of it.
  ASSERT_TRUE(fs::is_directory(kShipped));
  std::vector<fs::path> folders;
  for (const auto &entry : fs::directory_iterator(kShipped)) folders.push_back(entry.path());
  ASSERT_EQ(folders.size(), 1u);
  const std::string name = folders[0].filename().string();
  std::set<std::string> shipped;
  for (const auto &entry : fs::directory_iterator(folders[0])) shipped.insert(entry.path().filename().string());
  ASSERT_GE(shipped.size(), 2u);

  MakeScreen();
  TDock *dock = FirstDock();
  ASSERT_NE(dock, nullptr) << Titles();
  const fs::path copies = dataFolder / "Dock Containers" / name;
  std::vector<std::string> paths = ItemPaths(dock);
  std::set<std::string> names;
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(fs::path(path).parent_path(), copies);
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(path.find(VARNEL_BUNDLE_PATH), std::string::npos);
    const std::string file = fs::path(path).filename().string();
    names.insert(file);
    EXPECT_EQ(testsupport::ReadFile(path), testsupport::ReadFile((folders[0] / file).string()));
  }
  EXPECT_EQ(names, shipped);
  EXPECT_EQ(paths.size(), shipped.size());
  // The welcome text is a note: it opens in the dock's own note window,
  // there whatever else the desktop has installed.
  for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i) {
    auto *item = dynamic_cast<TFileItem *>(static_cast<TObject *>(dock->GetItems()->GetObjectValue(i)));
    ASSERT_NE(item, nullptr);
    const bool text = fs::path(item->GetPath()->UTF8String()).extension() == ".txt";
    ASSERT_EQ(item->ClassName().str(), text ? "TNoteItem" : "TFileItem") << item->GetPath()->UTF8String();
    if (!text) continue;
    EXPECT_TRUE(item->HandleOpen());
    TTextEditorWindowController *editor = TTextEditorWindowController::sharedController();
    ASSERT_NE(editor, nullptr) << "the note window opened";
    EXPECT_EQ(std::string(editor->textFilePath()->UTF8String()), item->GetPath()->UTF8String());
    editor->window()->close();
  }
  // The files are the dock's own: its data folder holds them.
  ASSERT_NE(dock->GetDataFolder(), nullptr);
  EXPECT_EQ(std::string(dock->GetDataFolder()->UTF8String()), copies.string());

  // Saved, the archive names the copies outright; a second start reads them
  // back to the same files and copies nothing over what the user has.
  testsupport::WriteFile(paths[0], "edited");
  screen->SaveWorkspaces();
  const std::string archiveText = testsupport::ReadFile(archive);
  EXPECT_EQ(archiveText.find("<string>Dock Containers/"), std::string::npos) << archiveText;
  ReleaseScreen();
  MakeScreen();
  dock = FirstDock();
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(ItemPaths(dock), paths);
  EXPECT_EQ(testsupport::ReadFile(paths[0]), "edited");
}

INSTANTIATE_TEST_SUITE_P(DataHomes, FirstStartDockTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "OutsideHome" : "UnderHome"; });

}  // namespace
