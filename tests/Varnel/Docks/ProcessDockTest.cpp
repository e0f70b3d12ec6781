// Process docks on a private X server with a window manager: test programs,
// each its own application by a desktop entry of its own (an item goes by
// its entry's file name), one of them a stand-in file manager (the
// application for folders) and one whose window stays off the task bar. The
// file manager comes first, the others in the window list's order;
// "sortProcessDockByName" sorts them all, the file manager too,
// case-sensitively; the helper never shows; an ended program goes; no item
// draws the running indicator. Launches and ends told together (a storm of
// windows) rebuild the dock once, on the next turn of the run loop.

#include <AppKit/NSWorkspace.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Items/ApplicationItemTestAccess.h"
#include "RunLoopSteps.h"
#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockFixture.h"
#include "DockWindowProbe.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "Items/UApplicationItem.h"
#include "Items/UFinderItem.h"
#include "Docks/UProcessDock.h"
#include "DockSupport/UScreen.h"
#include "XDesktop.h"

namespace fs = std::filesystem;

namespace processdocktest {

// Whether the window manager lists a window of the process.
bool Listed(const std::string &display, pid_t pid) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  bool found = false;
  auto atom = [c](const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  auto values = [c](xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    std::vector<uint32_t> out;
    xcb_get_property_reply_t *r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr);
    if (r && r->format == 32) {
      const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(r));
      out.assign(data, data + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
  };
  if (!xcb_connection_has_error(c)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (uint32_t window : values(root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
      const auto owner = values(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
      found = found || (!owner.empty() && pid_t(owner[0]) == pid);
    }
  }
  xcb_disconnect(c);
  return found;
}

// Points this process's window lookups at the display while it lives.
class DisplayHere {
 public:
  explicit DisplayHere(const std::string &display) {
    if (const char *old = getenv("DISPLAY")) saved_ = old, had_ = true;
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~DisplayHere() {
    if (had_)
      setenv("DISPLAY", saved_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// A process dock that counts the items it adds.
class CountingProcessDock : public TProcessDock {
  TOBJECT_CLASS(CountingProcessDock, TProcessDock)
 public:
  void HandleWillAddItem(TDockItemProtocol *item) override {
    ++added;
    inherited::HandleWillAddItem(item);
  }
  int added = 0;
};
TOBJECT_IMPLEMENT(CountingProcessDock)

class ProcessDockTest : public docktest::DockTest {
 protected:
  void SetUp() override {
    DockTest::SetUp();
    desktop = std::make_unique<XDesktop>(false);
    if (!desktop->Missing().empty()) GTEST_SKIP() << "no " << desktop->Missing();
    ASSERT_TRUE(desktop->Ready());
    here = std::make_unique<DisplayHere>(desktop->Display());
    bin = testsupport::MakeScratchFolder("programs");
    home = testsupport::MakeScratchFolder("home");
    chmod(home.c_str(), 0700);  // the programs' runtime folder too
    applications = std::string(getenv("XDG_DATA_HOME")) + "/applications";
    fs::create_directories(applications);
    mimeapps = std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list";
    testsupport::WriteFile(mimeapps, "[Default Applications]\ninode/directory=vtest-files.desktop\n");
    TScreen::Preferences()->SetBooleanValue("sortProcessDockByName", false);
  }
  void TearDown() override {
    NSWorkspace::sharedWorkspace()->noteClientProcesses(nullptr, 0, 0);
    programs.clear();
    for (const std::string &entry : entries) fs::remove(entry);
    if (!mimeapps.empty()) fs::remove(mimeapps);
    TScreen::Preferences()->RemoveValue("sortProcessDockByName");
    here.reset();
    desktop.reset();
    DockTest::TearDown();
  }

  // The test window as the program of that name, with its desktop entry;
  // started, shown and listed by the window manager.
  testsupport::Child *Start(const std::string &program, const std::string &name, bool skipTaskbar = false) {
    const std::string path = bin + "/vtest-" + program;
    if (!fs::exists(path)) fs::copy_file(TEST_WINDOW_PATH, path);
    chmod(path.c_str(), 0755);
    const std::string entry = applications + "/vtest-" + program + ".desktop";
    testsupport::WriteFile(entry, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + path +
                                      "\nMimeType=" + (program == "files" ? "inode/directory;" : "") + "\n");
    entries.push_back(entry);
    std::vector<std::string> argv = {path};
    if (skipTaskbar) argv.push_back("--skip-taskbar");
    programs.push_back(std::make_unique<testsupport::Child>(
        argv, std::vector<std::string>{"DISPLAY=" + desktop->Display(), "HOME=" + home, "PATH=/usr/bin:/bin",
                                       "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + home}));
    testsupport::Child *child = programs.back().get();
    EXPECT_TRUE(child->WaitForOutput("ready")) << child->Output();
    // A loaded machine may take long to start a Qt program and map its window.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Listed(desktop->Display(), child->Pid()); }, 30000));
    return child;
  }
  // What the window list now says, as the workspace's watcher would tell it.
  void NoteClients() {
    std::vector<pid_t> pids;
    for (const auto &program : programs)
      if (kill(program->Pid(), 0) == 0) pids.push_back(program->Pid());
    NSWorkspace::sharedWorkspace()->noteClientProcesses(pids.data(), pids.size(), 0);
  }
  static std::vector<std::string> Names(TDock *dock) {
    std::vector<std::string> names;
    for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i) {
      auto *item = dynamic_cast<TApplicationItem *>(dock->GetItems()->GetObjectValue(i));
      names.push_back(item ? item->GetDisplayName()->UTF8String() : "?");
    }
    return names;
  }

  std::unique_ptr<XDesktop> desktop;
  std::unique_ptr<DisplayHere> here;
  std::string bin, home, applications, mimeapps;
  std::vector<std::string> entries;
  std::vector<std::unique_ptr<testsupport::Child>> programs;
};

TEST_F(ProcessDockTest, ListsTheApplicationsWithTheFileManagerFirstAndFollowsTheirEnds) {
  Start("charlie", "charlie");
  Start("files", "Files");
  Start("helper", "Helper", true);
  Start("Bravo", "Bravo");
  testsupport::Child *alpha = Start("alpha", "alpha");
  // The application database sees the new entries.
  ASSERT_TRUE(testsupport::WaitUntil([] { return TFinderItem::FinderPath()->hasSuffix(NSString::stringWithUTF8String("vtest-files.desktop")); }, 10000));

  TProcessDock *dock = TSprite::CreateIn<TProcessDock>(layer);
  docks.push_back(dock);
  dock->SetOrientation(3);
  dock->SetItemSize(32);
  // Launches reach the dock as the application controller posts them.
  NoteClients();
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(
      NSString::stringWithUTF8String("kNotificationDidLaunchApplication"), nullptr);
  testsupport::ServeRunLoop();
  EXPECT_EQ(Names(dock), (std::vector<std::string>{"vtest-files", "vtest-charlie", "vtest-Bravo", "vtest-alpha"}));
  ASSERT_GT(dock->GetItems()->Count(), 0);
  EXPECT_NE(dynamic_cast<TFinderItem *>(dock->GetItems()->GetObjectValue(0)), nullptr);
  for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i) {
    auto *item = static_cast<TApplicationItem *>(dock->GetItems()->GetObjectValue(i));
    EXPECT_FALSE(TApplicationItemTestAccess::DrawsProcessIndicator(item)) << i;
    EXPECT_TRUE(TApplicationItemTestAccess::IsForRunningApplication(item)) << i;
  }
  // A reload with the same applications keeps their items.
  auto items = [&] {
    std::vector<TObject *> all;
    for (CFIndex i = 0; i < dock->GetItems()->Count(); ++i) all.push_back(dock->GetItems()->GetObjectValue(i));
    return all;
  };
  const std::vector<TObject *> launched = items();
  dock->Reload();
  EXPECT_EQ(items(), launched);

  // Sorted with the platform's plain comparison: capitals first.
  TScreen::Preferences()->SetBooleanValue("sortProcessDockByName", true);
  dock->Reload();
  EXPECT_EQ(Names(dock), (std::vector<std::string>{"vtest-Bravo", "vtest-alpha", "vtest-charlie", "vtest-files"}));

  ASSERT_EQ(kill(alpha->Pid(), SIGTERM), 0);
  alpha->WaitWithin(10000);
  NoteClients();
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(
      NSString::stringWithUTF8String("kNotificationDidTerminateApplication"), nullptr);
  testsupport::ServeRunLoop();
  EXPECT_EQ(Names(dock), (std::vector<std::string>{"vtest-Bravo", "vtest-charlie", "vtest-files"}));
  for (TObject *item : items())
    EXPECT_NE(std::find(launched.begin(), launched.end(), item), launched.end()) << "the others' items stay";
}

// Two processes of one application make one item.
TEST_F(ProcessDockTest, ProcessesOfOneApplicationMakeOneItem) {
  Start("echo", "Echo");
  Start("echo", "Echo");
  TProcessDock *dock = TSprite::CreateIn<TProcessDock>(layer);
  docks.push_back(dock);
  NoteClients();
  dock->Reload();
  EXPECT_EQ(Names(dock), (std::vector<std::string>{"vtest-echo"}));
}

// Windows that appear and go by the hundred between two turns of the run
// loop: the window list tells of a launch or an end each time, as the
// application controller passes them on. The dock rebuilds itself once, on
// the next turn, for what runs then, and makes no item for the programs
// that came and went meanwhile.
TEST_F(ProcessDockTest, AStormOfLaunchesAndEndsRebuildsTheDockOnceOnTheNextTurn) {
  const pid_t alpha = Start("alpha", "alpha")->Pid();
  const pid_t bravo = Start("bravo", "bravo")->Pid();
  const pid_t charlie = Start("charlie", "charlie")->Pid();
  auto *dock = TSprite::CreateIn<CountingProcessDock>(layer);
  docks.push_back(dock);
  auto note = [](std::vector<pid_t> pids, const char *what) {
    NSWorkspace::sharedWorkspace()->noteClientProcesses(pids.data(), pids.size(), 0);
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSString::stringWithUTF8String(what), nullptr);
  };
  note({alpha}, "kNotificationDidLaunchApplication");
  testsupport::ServeRunLoop();
  ASSERT_EQ(Names(dock), std::vector<std::string>{"vtest-alpha"});
  dock->added = 0;

  for (int round = 0; round < 100; ++round) {
    note({alpha, bravo, charlie}, "kNotificationDidLaunchApplication");
    note({alpha}, "kNotificationDidTerminateApplication");
  }
  note({alpha, charlie}, "kNotificationDidLaunchApplication");
  EXPECT_EQ(Names(dock), std::vector<std::string>{"vtest-alpha"}) << "nothing is rebuilt before the next turn";
  EXPECT_EQ(dock->added, 0);
  testsupport::ServeRunLoop();
  EXPECT_EQ(Names(dock), (std::vector<std::string>{"vtest-alpha", "vtest-charlie"}));
  EXPECT_EQ(dock->added, 1) << "one item made, for the program that stayed";
  testsupport::ServeRunLoop();
  EXPECT_EQ(dock->added, 1) << "and the dock is not rebuilt again";
}

}  // namespace processdocktest
