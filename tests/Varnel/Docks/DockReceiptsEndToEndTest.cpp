// Promised files awaited by the dock program built as a bundle, on a private
// X server with a window manager, their sources other X clients of the
// test: the dock ended by SIGTERM (as at logout) while a file dropped on the
// dock and one dropped on a folder item (the user's Downloads) are awaited
// leaves neither receiving folder behind and says which files did not come;
// a dock killed meanwhile leaves them, and its next start removes them; the
// user's look-alikes in Downloads stay through it all. A workspace switch
// while a file dropped on the dock is awaited: the file comes into the dock,
// which shows it when its workspace shows again.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "KilledWrites.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "WaitUntil.h"
#include "XDesktop.h"
#include "XDragAndDrop.h"
#include "XScreenshot.h"

namespace dock_receipts {

namespace fs = std::filesystem;
using Save = testsupport::XDndSource::Save;

// Every receiving folder of ours below the folder, at any depth.
std::vector<std::string> ReceivingFolders(const std::string &folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->path().filename().string().find(".varnel-receiving-") != std::string::npos && !it->is_symlink())
      found.push_back(it->path().string());
  }
  return found;
}

// A source of another program on a thread of its own that drops a promised
// file at the point and, once asked, writes `writes` bytes where it was
// asked and never answers; the flag says it was asked. The thread owns what
// it uses and ends with its deadline or its display.
std::shared_ptr<std::atomic<bool>> DropAndNeverAnswer(const std::string &display, int x, int y, const std::string &name,
                                                      size_t writes) {
  auto asked = std::make_shared<std::atomic<bool>>(false);
  std::thread([display, x, y, name, writes, asked] {
    testsupport::XDndSource source(display);
    std::string path;
    source.DropDirectSave(x, y, name, "", Save::Silent, &path, nullptr, 30000, [&] {
      if (writes) testsupport::WriteFile(path, std::string(writes, 'w'));
      *asked = true;
    });
  }).detach();
  return asked;
}

// The user's folders and a link of the receiving folders' shape in the
// folder, each holding a file of the user's; what that file holds, by name.
std::map<std::string, std::string> PlantLookAlikes(const std::string &folder, const std::string &pictures) {
  std::map<std::string, std::string> planted;
  for (const char *name : {".Minutes.txt.varnel-receiving-Ab12Cd34", ".Copy.txt.varnel-receiving-Qq11Ww22"}) {
    fs::create_directories(folder + "/" + name);
    testsupport::WriteFile(folder + "/" + name + "/mine.txt", name);
    planted[name] = name;
  }
  // A copy of one of ours, with the mark of the name it had.
  testsupport::MarkAsBeingMade(folder + "/.Copy.txt.varnel-receiving-Qq11Ww22", ".Old.txt.varnel-receiving-Qq11Ww22");
  const std::string link = ".Photo.jpg.varnel-receiving-Zz99Yy88";
  fs::create_directories(pictures);
  testsupport::WriteFile(pictures + "/mine.txt", link);
  testsupport::MarkAsBeingMade(pictures, link);
  fs::create_directory_symlink(pictures, folder + "/" + link);
  planted[link] = link;
  return planted;
}

class DockReceiptsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *missing = DockEndToEndMissing()) GTEST_SKIP() << missing;
    desktop = std::make_unique<XDesktop>(false);
    if (!desktop->Missing().empty()) GTEST_SKIP() << "no " << desktop->Missing();
    ASSERT_TRUE(desktop->Ready());
    ASSERT_FALSE(bus.Address().empty());
  }

  // Where the dock at the bottom stands: its top, its middle row and its ends.
  bool Measure(int &y, int &left, int &right) {
    const std::string &display = desktop->Display();
    if (!WaitForDockInputAt(display, 320, 470)) return false;
    int top = 470;
    while (top > 300 && DockWindowTakesInputAt(display, 320, top - 1)) --top;
    y = (top + 479) / 2;
    left = right = 320;
    while (left > 0 && DockWindowTakesInputAt(display, left - 1, y)) --left;
    while (right < 639 && DockWindowTakesInputAt(display, right + 1, y)) ++right;
    return right - left > 2 * 48;
  }

  std::unique_ptr<XDesktop> desktop;
  testsupport::SessionBus bus;
};

TEST_F(DockReceiptsEndToEnd, FilesAwaitedWhenTheDockEndsLeaveNothingAndWhatAKilledDockLeftGoesAtItsNextStart) {
  const std::string home = testsupport::MakeScratchFolder("receipts-e2e"), downloads = home + "/Downloads";
  fs::create_directories(downloads);
  dockfixture::Dock dock;
  dock.files = {home + "/one.txt", home + "/two.txt"};
  for (const std::string &file : dock.files) testsupport::WriteFile(file, "A note.\n");
  dock.items.emplace_back("TFolderItem", downloads);
  dock.magnification = 0;
  dock.morePreferences = "<key>showDockInfoButton</key><false/>";
  ASSERT_TRUE(PrepareDockHome(home, dock));
  const std::map<std::string, std::string> planted = PlantLookAlikes(downloads, home + "/Pictures");
  const auto lookAlikesStay = [&] {
    for (const auto &[name, content] : planted) {
      EXPECT_EQ(testsupport::ReadFile(downloads + "/" + name + "/mine.txt"), content) << name;
    }
    EXPECT_TRUE(fs::is_symlink(downloads + "/.Photo.jpg.varnel-receiving-Zz99Yy88"));
  };
  const size_t userFolders = 2;  // the look-alikes but the link
  const std::string &display = desktop->Display();
  const std::string data = home + "/.local/share/Varnel";
  // Drops a file on the dock's end and one on the folder item (the third
  // item, centred with the others at 54 points apart); whether both were asked.
  const auto dropTwo = [&](const std::string &tag) {
    int y = 0, left = 0, right = 0;
    if (!Measure(y, left, right)) return false;
    const int folderX = (left + right) / 2 + 54;
    auto onDock = DropAndNeverAnswer(display, right - 2, y, "Minutes " + tag + ".txt", 0);
    if (!testsupport::WaitUntil([&] { return onDock->load(); }, 20000)) return false;
    auto onFolder = DropAndNeverAnswer(display, folderX, y, "Report " + tag + ".txt", 1000000);
    return testsupport::WaitUntil([&] { return onFolder->load(); }, 20000);
  };

  {
    RunningDock program(home, display, bus.Address());
    ASSERT_TRUE(program.Loaded());
    ASSERT_TRUE(dropTwo("ended")) << program.Output();
    EXPECT_EQ(ReceivingFolders(downloads).size(), userFolders + 1) << "the folder item's receipt is under way";
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    for (const char *name : {"Minutes ended.txt", "Report ended.txt"}) {
      EXPECT_NE(program.Output().find(std::string("Warning: the promised file \"") + name +
                                      "\" did not come (the program quit before it came)"),
                std::string::npos)
          << program.Output();
    }
    EXPECT_EQ(ReceivingFolders(data), std::vector<std::string>{}) << "none in the dock's data folder";
    EXPECT_EQ(ReceivingFolders(downloads).size(), userFolders) << "only the user's look-alikes in Downloads";
    lookAlikesStay();
  }
  {
    RunningDock program(home, display, bus.Address());
    ASSERT_TRUE(program.Loaded());
    ASSERT_TRUE(dropTwo("killed")) << program.Output();
    ASSERT_EQ(kill(program.Pid(), SIGKILL), 0);
    program.Wait();
  }
  EXPECT_EQ(ReceivingFolders(data).size(), 1u) << "what the killed dock left in its data folder";
  EXPECT_EQ(ReceivingFolders(downloads).size(), userFolders + 1) << "... and in Downloads";
  {
    RunningDock program(home, display, bus.Address());
    ASSERT_TRUE(program.Loaded());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ReceivingFolders(data).empty(); }, 15000))
        << "the next start removes what the killed dock left\n" << program.Output();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ReceivingFolders(downloads).size() == userFolders; }, 15000));
    lookAlikesStay();
    int y = 0, left = 0, right = 0;
    EXPECT_TRUE(Measure(y, left, right)) << "the dock shows with its three items";
    testsupport::SaveShot(xscreenshot::Capture(display), home, "receipts-restarted.png");
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
  }
}

// X key codes of the server's default map, and the Mac key codes and
// modifier flags the archive records a workspace's shortcut in (Ctrl stands
// for Command, Alt for Option).
constexpr uint8_t kControl = 37, kAlt = 64, kOne = 10, kTwo = 11;
constexpr int kMacOne = 18, kMacTwo = 19;
constexpr unsigned long kCommandOption = (1ul << 20) | (1ul << 19);

// A combination pressed for real: its keys down in order, up in reverse.
void Press(const std::string &display, std::initializer_list<uint8_t> chord) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  for (uint8_t key : chord) xcb_test_fake_input(c, XCB_KEY_PRESS, key, 2, XCB_NONE, 0, 0, 0);
  for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
    xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  DisconnectOnceRead(c);
}

TEST_F(DockReceiptsEndToEnd, AFileDroppedOnTheDockComesWhileItsWorkspaceIsAwayAndShowsWhenItReturns) {
  const std::string home = testsupport::MakeScratchFolder("receipts-e2e-workspace");
  dockfixture::Dock dock;
  dock.files = {home + "/one.txt", home + "/two.txt", home + "/three.txt"};
  for (const std::string &file : dock.files) testsupport::WriteFile(file, "A note.\n");
  dock.magnification = 0;
  dock.morePreferences = "<key>showDockInfoButton</key><false/>";
  dockfixture::Dock other;
  other.files = {home + "/elsewhere.txt"};
  testsupport::WriteFile(other.files[0], "Elsewhere.\n");
  other.orientation = 0;
  other.magnification = 0;
  ASSERT_TRUE(dockfixture::WritePreferences(home + "/.config", dock));
  ASSERT_TRUE(dockfixture::WriteDataFolder(home + "/.local/share/Varnel",
                                           {{"Home", {dock}, kMacOne, kCommandOption},
                                            {"Away", {other}, kMacTwo, kCommandOption}}));
  const std::string archive = home + "/.local/share/Varnel/workspaces.vlworkspaces";
  const std::string &display = desktop->Display();
  RunningDock program(home, display, bus.Address());
  ASSERT_TRUE(program.Loaded());
  int y = 0, left = 0, right = 0;
  ASSERT_TRUE(Measure(y, left, right)) << program.Output();

  // Asked for the file, the source waits until the user switched to the
  // other workspace (the dock left the bottom edge), and then writes it.
  bool switched = false, taken = false;
  std::atomic<bool> done{false};
  std::thread drop([&] {
    testsupport::XDndSource source(display);
    taken = source.DropDirectSave(right - 2, y, "Minutes.txt", "Minutes of the meeting.\n", Save::Write, nullptr,
                                  nullptr, 30000, [&] {
                                    Press(display, {kControl, kAlt, kTwo});
                                    switched = testsupport::WaitUntil(
                                        [&] { return !DockWindowTakesInputAt(display, 320, y); }, 10000);
                                  });
    done = true;
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return done.load(); }, 40000)) << program.Output();
  drop.join();
  EXPECT_TRUE(switched) << "the workspace did not change\n" << program.Output();
  EXPECT_TRUE(taken) << program.Output();
  testsupport::SaveShot(xscreenshot::Capture(display), home, "receipts-away.png");
  EXPECT_EQ(program.Output().find("goes to the Trash"), std::string::npos) << program.Output();
  EXPECT_FALSE(fs::exists(home + "/.local/share/Trash/files/Minutes.txt"));

  Press(display, {kControl, kAlt, kOne});
  int backY = 0, backLeft = 0, backRight = 0;
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return Measure(backY, backLeft, backRight) && backRight - backLeft > right - left; }, 10000))
      << "the dock is back with one item more\n" << program.Output();
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return testsupport::ReadFile(archive).find("/Minutes.txt</string>") != std::string::npos; }, 15000))
      << testsupport::ReadFile(archive);
  testsupport::SaveShot(xscreenshot::Capture(display), home, "receipts-back.png");
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

}  // namespace dock_receipts
