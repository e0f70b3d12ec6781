// The dock canvas: the first-start data folder at scale 1 and 2, fading for
// listed applications, and input while popovers are open.

#include <AppKit/NSApplication.h>
#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSScreen.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>
#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <csignal>
#include <fstream>
#include <string>
#include <unistd.h>

#include "SCCanvasView.h"
#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"
#include "WorkspaceFixture.h"

// Where the screen keeps its workspaces, which its own code alone reads
// otherwise.
class TScreenTestAccess {
 public:
  static NSString *GetWorkspacesFile(const TScreen *screen) { return screen->workspacesFile_; }
};

namespace fs = std::filesystem;

namespace {

// The string comes back autoreleased, so the fixture's pool keeps it for the whole test and
// callers release nothing.
NSString *CanvasNS(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// Answers the canvas's fade and tracking calls in a log.
struct FakeController : NSApplicationDelegate, IDockVisibility {
  // Each call appends one word and a space, so comparing the whole string checks which calls came,
  // how often and in what order. Tests clear it just before the step they look at.
  std::string log;
  void fadeIn(NSObject *) override { log += "in "; }
  void fadeOut(NSObject *) override { log += "out "; }
  void trackDockHiding() override { log += "track "; }
};

// A canvas on a view, with the fake controller as the application's delegate
// and the bundle of the fixture as the main bundle.
class DockCanvasTest : public ::testing::Test {
 protected:
  // Everything the screen reads while it is created has to be in place first: the delegate, an
  // absent data folder, the bundle with its defaults, and the theme. That is why the tests call
  // MakeScreen themselves, after this has run.
  void SetUp() override {
    NSApplication::sharedApplication();
    previous_ = NSApp->delegate();
    NSApp->setDelegate(&controller);
    // XDG_DATA_HOME has to be set, since a path cannot be built from a null pointer. The Varnel
    // folder below it is deleted here and again in TearDown, so the variable must name a place
    // meant for tests.
    dataFolder = fs::path(getenv("XDG_DATA_HOME")) / "Varnel";
    fs::remove_all(dataFolder);
    bundle = scratch + "/Varnel.app";
    fs::create_directories(bundle + "/Contents/Resources/Dock Containers");
    fs::create_directories(bundle + "/Contents/Resources/Vururere");
    // The two archives differ in their title, so comparing the copied file with One() and Two()
    // tells which scale was chosen. Each temporary stream closes its file at the end of the
    // statement, before a screen can read it.
    std::ofstream(bundle + "/Contents/Resources/workspaces@1x.vlworkspaces") << One();
    std::ofstream(bundle + "/Contents/Resources/workspaces@2x.vlworkspaces") << Two();
    std::ofstream(bundle + "/Contents/Resources/Dock Containers/note.txt") << "container";
    CFBundleSetMainBundlePath(bundle.c_str());
    // The themes come from the built bundle, not from the scratch bundle above, which holds only
    // workspaces and dock containers.
    UTheme::LoadThemeTable({std::string(VARNEL_BUNDLE_PATH) + "/Contents/Resources/Themes"});
    // The preference and the application list outlive a single test, so both are put back to a
    // known start: no auto-hiding and nobody listed.
    TScreen::Preferences()->SetBooleanValue("autoHiding", false);
    NSUserDefaults::standardUserDefaults()->setObjectForKey(NSArray::array(), CanvasNS("hideApplications"));
  }
  // The screen goes before the view it was created on. Both checks are needed because the
  // scale-two test makes neither. The old delegate has to return here, since the controller is a
  // member and dies with the fixture.
  void TearDown() override {
    if (screen) screen->Release();
    if (view) view->release();
    NSApp->setDelegate(previous_);
    UTheme::UnloadStandardThemes();
    CFBundleSetMainBundlePath(nullptr);
    fs::remove_all(dataFolder);
  }
  // The results are kept in the members so that TearDown can release them. A second call
  // overwrites both pointers, so a test that starts twice must release the first pair itself.
  TScreen *MakeScreen() {
    view = new TSpriteCanvasView(NSMakeRect(0, 0, 400, 300));
    screen = TScreen::Create(view, 0);
    return screen;
  }
  static std::string One() { return workspacetest::TitlesArchiveXML({"one"}); }
  static std::string Two() { return workspacetest::TitlesArchiveXML({"two"}); }
  // A file that cannot be opened reads as an empty string, so a missing copy shows up as a failed
  // comparison and not as an exception.
  static std::string Read(const fs::path &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declared first, so it is built before the other members and destroyed after them; autoreleased
  // objects stay valid through the test body and TearDown.
  NSAutoreleasePool pool;
  std::string scratch = testsupport::MakeScratchFolder("canvas");
  std::string bundle;
  fs::path dataFolder;
  FakeController controller;
  TSpriteCanvasView *view = nullptr;
  TScreen *screen = nullptr;

 private:
  NSApplicationDelegate *previous_ = nullptr;
};

// The first start copies the workspaces of the main screen's scale; the
// child run below does it at scale 2.
TEST_F(DockCanvasTest, FirstStartCopiesTheDefaultsOnceAndNeverReplacesThem) {
  const double scale = NSScreen::mainScreen()->backingScaleFactor();
  // Capturing has to begin before MakeScreen, because the messages are printed while the screen is
  // being created.
  StdoutCapture first;
  MakeScreen();
  EXPECT_EQ(first.Text(),
            "Copied default workspaces.\nCopied default dock containers.\nCopied default desktops.\n"
            "Loaded workspaces.\n");
  // The expected archive follows the scale of the running process, which lets the same test serve
  // the ordinary run and the child started with scale 2.
  EXPECT_EQ(Read(dataFolder / "workspaces.vlworkspaces"), scale == 1.0 ? One() : Two());
  EXPECT_EQ(Read(dataFolder / "Dock Containers" / "note.txt"), "container");
  EXPECT_TRUE(fs::is_directory(dataFolder / "Vururere"));
  EXPECT_EQ(std::string(TScreenTestAccess::GetWorkspacesFile(screen)->UTF8String()),
            (dataFolder / "workspaces.vlworkspaces").string());
  // Printed in the child run alone. At scale 2 with the right copy the line reads "copied two at
  // scale 2", the text the parent searches for.
  if (getenv("VARNEL_SCALE_CHILD"))
    printf("copied %s at scale %g\n", Read(dataFolder / "workspaces.vlworkspaces") == Two() ? "two" : "one", scale);

  // A second start copies nothing and says nothing; what the user has stays.
  const std::string mine = workspacetest::TitlesArchiveXML({"mine"});
  // The title matches neither default, so a second copy from either archive would change the file
  // and be noticed.
  std::ofstream(dataFolder / "workspaces.vlworkspaces") << mine;
  screen->Release();
  view->release();
  screen = nullptr;
  StdoutCapture second;
  MakeScreen();
  EXPECT_EQ(second.Text(), "Loaded workspaces.\n");
  EXPECT_EQ(Read(dataFolder / "workspaces.vlworkspaces"), mine);
}

TEST_F(DockCanvasTest, FirstStartAtScaleTwoCopiesTheDoubleSizedWorkspaces) {
  // Keeps a child process from starting a child of its own.
  if (getenv("VARNEL_SCALE_CHILD")) GTEST_SKIP() << "the parent run";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VARNEL_SCALE_CHILD", "1");
  // Qt reads this variable while the application starts, so scale 2 needs a fresh process and
  // cannot be switched on within this one.
  env.insert("QT_SCALE_FACTOR", "2");
  child.setProcessEnvironment(env);
  // This link names the running test program itself. The filter limits the child to the one test
  // that prints the scale line.
  child.start("/proc/self/exe", {"--gtest_filter=DockCanvasTest.FirstStartCopiesTheDefaultsOnceAndNeverReplacesThem"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const std::string out = child.readAllStandardOutput().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << out;
  // The exit code alone would not do, because gtest also returns 0 when a filter matches no test.
  // The printed line shows that the test ran, and at the right scale.
  EXPECT_NE(out.find("copied two at scale 2"), std::string::npos) << out;
}

TEST_F(DockCanvasTest, TheDataFolderIsMadeWithTheFoldersAboveIt) {
  // Copied into a string, since the pointer from getenv may stop being valid once setenv replaces
  // the value.
  const std::string saved = getenv("XDG_DATA_HOME");
  // Only the scratch folder exists so far; three levels below it and the Varnel folder itself have
  // to be created.
  const std::string nested = scratch + "/fresh/account/share";
  setenv("XDG_DATA_HOME", nested.c_str(), 1);
  StdoutCapture capture;
  MakeScreen();
  // Restored before the checks, so that a failed one cannot leave later tests with the nested
  // folder.
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
  EXPECT_NE(capture.Text().find("Copied default workspaces."), std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(nested) / "Varnel" / "workspaces.vlworkspaces"));
}

TEST_F(DockCanvasTest, ListedApplicationsFadeTheDocksOutUnlessTheyHideThemselves) {
  const std::string own = NSRunningApplication::currentApplication()->bundleURL()->path()->UTF8String();
  struct Case {
    bool autoHiding;
    const char *path;  // nullptr: this program
    bool ownListed;
    bool answer;
    const char *log;
  };
  // Row one fades out and answers true because the path is listed. Row three has the same path,
  // but with auto-hiding on the answer is false and no fade is asked for at all. The last two rows
  // pass no path, so this program's own bundle path decides.
  const Case cases[] = {
      {false, "/apps/listed", false, true, "out "},
      {false, "/apps/other", false, false, "in "},
      {true, "/apps/listed", false, false, ""},
      {false, nullptr, true, true, "out "},
      {false, nullptr, false, false, "in "},
  };
  MakeScreen();
  for (const Case &c : cases) {
    // A new list for every row, so the own path added in row four is gone again in row five.
    NSMutableArray *listed = NSMutableArray::array();
    listed->addObject(CanvasNS("/apps/listed"));
    if (c.ownListed) listed->addObject(CanvasNS(own));
    NSUserDefaults::standardUserDefaults()->setObjectForKey(listed, CanvasNS("hideApplications"));
    TScreen::Preferences()->SetBooleanValue("autoHiding", c.autoHiding);
    controller.log.clear();
    EXPECT_EQ(screen->UpdateHideState(c.path ? CanvasNS(c.path) : nullptr), c.answer) << (c.path ? c.path : "own");
    EXPECT_EQ(controller.log, c.log) << (c.path ? c.path : "own");
  }
}

// A listed application in front hides the docks; the desktop coming to the
// front (no application at all) or the dock program's own windows show them
// again, and neither counts as an application that switches workspaces.
TEST_F(DockCanvasTest, TheDesktopOrTheDocksOwnWindowsInFrontShowTheDocksAListedApplicationHid) {
  MakeScreen()->MakeKey();
  // Spawned, not forked: the call returns once the child runs the program,
  // so the child's executable is already the one it names.
  pid_t child = 0;
  // The argument vector takes pointers to non-const characters, hence arrays instead of literals.
  // The program ends by itself after 30 seconds, should an ASSERT leave the test before the kill.
  char sleep[] = "sleep", seconds[] = "30";
  char *arguments[] = {sleep, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, arguments, environ), 0);
  NSRunningApplication *sleeper = NSRunningApplication::runningApplicationWithProcessIdentifier(child);
  ASSERT_TRUE(sleeper && sleeper->bundleURL());
  NSUserDefaults::standardUserDefaults()->setObjectForKey(NSArray::arrayWithObject(sleeper->bundleURL()->path()),
                                                          CanvasNS("hideApplications"));
  // Posts the workspace's notification by hand, with the application under the key where observers
  // look for it. The centre calls observers before it returns, so the log can be checked right
  // afterwards.
  auto post = [](const char *name, NSRunningApplication *application) {
    NSMutableDictionary *info = NSMutableDictionary::dictionary();
    info->setObjectForKey(application, NSWorkspaceApplicationKey);
    NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(CanvasNS(name), nullptr, info);
  };
  // The steps build on each other: the second brings the docks back, so the third can hide them
  // again for the fourth to undo.
  const struct {
    const char *name;
    bool own;           // the dock program itself, else the listed one
    const char *log;    // the fades asked for
    bool hidingByFront;  // the listed application still counts for hiding
  } steps[] = {
      {"kNotificationDidActivateApplication", false, "out ", true},
      {"kNotificationDidDeactivateApplication", false, "in ", false},  // the desktop in front
      {"kNotificationDidActivateApplication", false, "out ", true},
      {"kNotificationDidActivateApplication", true, "in ", false},  // the dock's preferences
  };
  for (const auto &step : steps) {
    controller.log.clear();
    post(step.name, step.own ? NSRunningApplication::currentApplication() : sleeper);
    EXPECT_EQ(controller.log, step.log) << step.name << (step.own ? " (own)" : "");
    // Expected after every step, including the own activation in the last one: that must not
    // replace the process remembered here, although HidingProcess drops to 0.
    EXPECT_EQ(TScreen::PreviousActiveProcess(), child) << "the workspaces still follow the listed application";
    EXPECT_EQ(TScreen::HidingProcess(), step.hidingByFront ? child : 0) << step.name;
  }
  kill(child, SIGKILL);
  // Collects the killed child so that no zombie process remains for the rest of the run.
  waitpid(child, nullptr, 0);
}

TEST_F(DockCanvasTest, InputReturnsOnlyWhenEveryOpenPopoverHasClosed) {
  MakeScreen();
  screen->SetInputEnabled(true);
  // Plain strings serve as popovers, because the test needs nothing from them but three distinct
  // notification objects.
  NSObject *dockPopover = NSString::stringWithUTF8String("dock");
  NSObject *desktopPopover = NSString::stringWithUTF8String("desktop");
  NSObject *stranger = NSString::stringWithUTF8String("stranger");
  auto post = [](const char *name, NSObject *object) {
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(CanvasNS(name), object);
  };
  post("NSPopoverWillShowNotification", dockPopover);
  EXPECT_FALSE(screen->IsInputEnabled());
  post("NSPopoverWillShowNotification", desktopPopover);
  // The desktop program's popover closes while the dock's stays open.
  post("NSPopoverWillCloseNotification", desktopPopover);
  EXPECT_FALSE(screen->IsInputEnabled());
  // This is where counting would go wrong. Two openings and one close leave a count of 1, and the
  // stranger's close would bring it to 0 while the dock's popover is still open. Closings
  // therefore have to be matched to openings by object.
  post("NSPopoverWillCloseNotification", stranger);
  EXPECT_FALSE(screen->IsInputEnabled());
  post("NSPopoverWillCloseNotification", dockPopover);
  EXPECT_TRUE(screen->IsInputEnabled());
  // An unmatched close changes nothing either way.
  screen->SetInputEnabled(false);
  post("NSPopoverWillCloseNotification", stranger);
  EXPECT_FALSE(screen->IsInputEnabled());
}

TEST_F(DockCanvasTest, PointerMovementsGoToTheHidingLogic) {
  MakeScreen();
  // Drops whatever was logged while the screen was created, so only the pointer movement counts.
  controller.log.clear();
  int32_t status = 1;
  screen->HandleMouseMoved(CGPointMake(10, 10), nullptr, nullptr, status);
  EXPECT_EQ(controller.log, "track ");
  // Both calls must give the same object. They return it through different base classes, so the
  // cast is needed before the pointers can be compared.
  EXPECT_EQ(TScreenProtocol::SharedScreen(), dynamic_cast<TScreenProtocol *>(TSpriteCanvas::SharedCanvas()));
}

}  // namespace
