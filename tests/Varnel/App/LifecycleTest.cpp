#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSNotification.h>
#include <AppKit/NSAppKitVersion.h>
#include <AppKit/Testing/NSAppKitVersionTesting.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSThread.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <set>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sys/mount.h>

#include "App/AppControllerTestAccess.h"
#include "Docks/DropTransferTestAccess.h"
#include "HeldTransfer.h"
#include "KilledWrites.h"
#include "PrivateMounts.h"
#include "RunLoopSteps.h"
#include "ControllerFixture.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "DockSupport/UTheme.h"
#include "Windows/TMainWindowController.h"
#include "App/UThemeInstall.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

class LifecycleTest : public ControllerTest {
 protected:
  static std::string TrashFiles() { return std::string(getenv("XDG_DATA_HOME")) + "/Trash/files"; }
  void MakeDataAndDomain() {
    fs::create_directories(DataFolder() + "/Themes");
    testsupport::WriteFile(DataFolder() + "/workspaces.vlworkspaces", "archive");
    NSUserDefaults::standardUserDefaults()->setIntegerForKey(7, NSSTR("preferenceVersion"));
    NSUserDefaults::standardUserDefaults()->synchronize();
    ASSERT_TRUE(fs::exists(DomainFile()));
  }
};

TEST_F(LifecycleTest, ResetTrashesTheDataFolderAndRemovesTheDomain) {
  MakeDataAndDomain();
  Globals::ResetPreferences = true;
  StdoutCapture out;
  controller->applicationWillFinishLaunching(nullptr);
  const std::string text = out.Text();
  EXPECT_NE(text.find("Resetting preferences com.quorvane.Varnel\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Trash user data \"" + DataFolder() + "\"\n"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(DataFolder()));
  EXPECT_EQ(testsupport::ReadFile(TrashFiles() + "/Varnel/workspaces.vlworkspaces"), "archive");
  EXPECT_FALSE(fs::exists(DomainFile()));
  EXPECT_EQ(NSUserDefaults::standardUserDefaults()->objectForKey(NSSTR("preferenceVersion")), nullptr);
  EXPECT_FALSE(Globals::ResetPreferences);
}

TEST_F(LifecycleTest, WithoutTheSwitchNothingIsReset) {
  MakeDataAndDomain();
  StdoutCapture out;
  controller->applicationWillFinishLaunching(nullptr);
  EXPECT_EQ(out.Text(), "");
  EXPECT_TRUE(fs::exists(DataFolder() + "/workspaces.vlworkspaces"));
  EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey(NSSTR("preferenceVersion")), 7);
}

TEST_F(LifecycleTest, ResetWithoutADataFolderGoesOn) {
  Globals::ResetPreferences = true;
  StdoutCapture out;
  controller->applicationWillFinishLaunching(nullptr);
  EXPECT_FALSE(Globals::ResetPreferences);
  EXPECT_FALSE(fs::exists(DomainFile()));
}

// Installing a theme: the question is asked, the bundle moves into Themes.
class ThemeInstallTest : public LifecycleTest {
 protected:
  std::string MakeTheme(const std::string &folder, const std::string &name) {
    const std::string path = folder + "/" + name;
    fs::create_directories(path);
    testsupport::WriteFile(path + "/properties.plist", "<plist/>");
    return path;
  }
  // The dock canvas makes the data folder at its first start.
  void SetUp() override {
    LifecycleTest::SetUp();
    fs::create_directories(DataFolder());
  }
  CFUserNotificationScriptedPresenter presenter;
};

TEST_F(ThemeInstallTest, AThemeIsMovedIntoThemesAndLoaded) {
  const std::string theme = MakeTheme(testsupport::MakeScratchFolder("downloads"), "Glass.vltheme");
  presenter.responses.push_back(kCFUserNotificationDefaultResponse);
  EXPECT_EQ(controller->applicationOpenFile(NSApp, NSString::stringWithUTF8String(theme.c_str())), true);
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return !controller->calls.empty(); }))
      << "the install is never done";
  EXPECT_FALSE(fs::exists(theme));
  const std::string installed = DataFolder() + "/Themes/Glass.vltheme";
  EXPECT_TRUE(fs::exists(installed + "/properties.plist"));
  EXPECT_EQ(controller->calls, std::vector<std::string>({"load theme " + installed}));
  ASSERT_EQ(presenter.shown.size(), 1u);  // the question only
  // The question names the whole path: the bundle is moved from there, and
  // a request can come from any program of the session.
  auto header = static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown[0], kCFUserNotificationAlertHeaderKey));
  ASSERT_NE(header, nullptr);
  EXPECT_NE(std::string(NSString::fromCF(header)->UTF8String()).find(theme), std::string::npos);
}

// A bundle whose files are links or other things than regular files (its
// properties a link to a file elsewhere, a FIFO, a folder link) installs its
// regular files and folders only; what was left out stays where it was, and
// the user is told in a warning line and after the question.
TEST_F(ThemeInstallTest, OnlyRegularFilesAndFoldersAreInstalledAndTheRestIsTold) {
  const std::string downloads = testsupport::MakeScratchFolder("downloads");
  const std::string theme = MakeTheme(downloads, "Glass.vltheme");
  fs::create_directories(theme + "/Images");
  testsupport::WriteFile(theme + "/Images/badge.png", "picture");
  testsupport::WriteFile(downloads + "/elsewhere.plist", "someone else's");
  fs::remove(theme + "/properties.plist");
  fs::create_symlink(downloads + "/elsewhere.plist", theme + "/properties.plist");
  ASSERT_EQ(mkfifo((theme + "/Images/pipe").c_str(), 0600), 0);
  fs::create_directory_symlink(downloads, theme + "/Downloads");
  presenter.responses = {kCFUserNotificationDefaultResponse, kCFUserNotificationDefaultResponse};
  StdoutCapture out;
  EXPECT_EQ(controller->applicationOpenFile(NSApp, NSString::stringWithUTF8String(theme.c_str())), true);
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return presenter.shown.size() == 2; })) << "nothing told";
  const std::string text = out.Text();

  const std::string installed = DataFolder() + "/Themes/Glass.vltheme";
  EXPECT_EQ(controller->calls, std::vector<std::string>({"load theme " + installed}));
  EXPECT_EQ(testsupport::ReadFile(installed + "/Images/badge.png"), "picture");
  std::vector<std::string> entries;
  for (const auto &entry : fs::recursive_directory_iterator(installed))
    entries.push_back(fs::relative(entry.path(), installed).string() + (entry.is_symlink()        ? " link"
                                                                         : entry.is_regular_file() ? " file"
                                                                         : entry.is_directory()    ? " folder"
                                                                                                   : " other"));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, std::vector<std::string>({"Images folder", "Images/badge.png file"}));
  EXPECT_EQ(testsupport::ReadFile(downloads + "/elsewhere.plist"), "someone else's");
  // What was left out stays; what was installed has left.
  EXPECT_TRUE(fs::is_symlink(theme + "/properties.plist"));
  EXPECT_TRUE(fs::is_fifo(theme + "/Images/pipe"));
  EXPECT_FALSE(fs::exists(theme + "/Images/badge.png"));
  for (const char *left : {"properties.plist (a link)", "Images/pipe (a FIFO)", "Downloads (a link)"}) {
    EXPECT_NE(text.find(left), std::string::npos) << left << " not told in\n" << text;
    auto message = static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown[1], kCFUserNotificationAlertMessageKey));
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(NSString::fromCF(message)->UTF8String()).find(left), std::string::npos) << left;
  }
  EXPECT_NE(text.find("Warning: The theme \"Glass\" was installed without"), std::string::npos) << text;
}

// The program's end while a theme is copied stops the copy and waits for it
// to end: nothing of it stays beside the themes (a hidden copy would stay
// for good), and the bundle is installed whole or still where it was,
// whole.
TEST_F(ThemeInstallTest, TheProgramsEndStopsAnInstallAndLeavesNoCopy) {
  const std::string theme = MakeTheme(testsupport::MakeScratchFolder("downloads"), "Large.vltheme");
  constexpr int kFiles = 64;
  const std::string picture(2 << 20, 'p');
  for (int i = 0; i < kFiles; ++i) testsupport::WriteFile(theme + "/picture-" + std::to_string(i) + ".png", picture);
  presenter.responses.push_back(kCFUserNotificationDefaultResponse);
  EXPECT_EQ(controller->applicationOpenFile(NSApp, NSString::stringWithUTF8String(theme.c_str())), true);
  controller->applicationWillTerminate(nullptr);
  std::vector<std::string> themes;
  for (const auto &entry : fs::directory_iterator(DataFolder() + "/Themes")) themes.push_back(entry.path().filename());
  const std::string installed = DataFolder() + "/Themes/Large.vltheme";
  const std::string whole = fs::exists(installed) ? installed : theme;
  EXPECT_EQ(themes, fs::exists(installed) ? std::vector<std::string>{"Large.vltheme"} : std::vector<std::string>{});
  EXPECT_EQ(std::distance(fs::directory_iterator(whole), fs::directory_iterator()), kFiles + 1) << whole;
}

// Installs the bundle in a child that the kernel stops at its file size
// limit while it copies (killed, or with the signal ignored, told by the
// copy's error): the result's error and the entry where it stopped, as
// "error:entry".
std::string InstallInAChildStoppedOnTheWay(const std::string &bundle, const std::string &destination, bool killed) {
  int pipes[2];
  if (pipe(pipes) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    const struct rlimit noCore{0, 0}, small{1 << 20, 1 << 20};
    setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const std::atomic<bool> going{false};
    const UThemeInstall::Result result = UThemeInstall::Install(bundle, destination, going);
    const std::string told = std::to_string(result.error) + ":" + result.stoppedAt;
    if (write(pipes[1], told.data(), told.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipes[1]);
  char buffer[4096];
  const ssize_t n = read(pipes[0], buffer, sizeof buffer);
  close(pipes[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (killed) return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ ? "killed" : "not killed";
  return n > 0 ? std::string(buffer, size_t(n)) : "nothing told";
}

// A hidden copy that an install killed on the way left is removed when the
// program starts. Nothing else in the Themes folder goes, however it is
// named: the themes, the user's own hidden folders and files, copies that
// earlier versions left under their names (nothing proves them ours), and
// entries named as an install's copy that are not ours by their mark, that
// an install under way holds, or that are no folder of this user.
TEST_F(ThemeInstallTest, OnlyCopiesThatKilledInstallsLeftGoAtTheStart) {
  const std::string themes = DataFolder() + "/Themes";
  MakeTheme(themes, "Glass.vltheme");
  const std::string large = MakeTheme(testsupport::MakeScratchFolder("downloads"), "Large.vltheme");
  testsupport::WriteFile(large + "/big.bin", std::string(2 << 20, 'b'));
  ASSERT_EQ(InstallInAChildStoppedOnTheWay(large, themes + "/Large.vltheme", true), "killed");
  std::vector<std::string> killed;
  for (const auto &entry : fs::directory_iterator(themes))
    if (entry.path().filename().string().rfind(".Large.vltheme.varnel-installing-", 0) == 0)
      killed.push_back(entry.path());
  ASSERT_EQ(killed.size(), 1u) << "the killed install left its copy";

  const std::string ours = ".Other.vltheme.varnel-installing-";
  for (const char *folder : {".Frost.backup", ".git.abc123/objects", ".Frost.vltheme.Ab3xYz", ".notes.saved1",
                             ".Frost.bak"})
    MakeTheme(themes, folder);
  testsupport::WriteFile(themes + "/.notes.backup", "the user's");
  MakeTheme(themes, ours + "Ab3xYz12");  // named as ours by the user, no mark
  MakeTheme(themes, ours + "Cd4eFg56");  // a copy of one of ours under another name
  ASSERT_TRUE(testsupport::MarkAsBeingMade(themes + "/" + ours + "Cd4eFg56", ours + "Zz9zZz99"));
  MakeTheme(themes, ours + "Hi7jKl89");  // an install under way
  ASSERT_TRUE(testsupport::MarkAsBeingMade(themes + "/" + ours + "Hi7jKl89", ours + "Hi7jKl89"));
  testsupport::WriteFile(themes + "/" + ours + "Mn0pQr12", "a file");
  ASSERT_TRUE(testsupport::MarkAsBeingMade(themes + "/" + ours + "Mn0pQr12", ours + "Mn0pQr12"));
  const std::string elsewhere = MakeTheme(testsupport::MakeScratchFolder("elsewhere"), ours + "St3uVw45");
  ASSERT_TRUE(testsupport::MarkAsBeingMade(elsewhere, ours + "St3uVw45"));
  fs::create_directory_symlink(elsewhere, themes + "/" + ours + "St3uVw45");
  const int holder = open((themes + "/" + ours + "Hi7jKl89").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  std::set<std::string> expected;
  for (const auto &entry : fs::recursive_directory_iterator(themes))
    if (entry.path().string().rfind(killed[0], 0) != 0) expected.insert(entry.path());
  {
    StdoutCapture quiet;
    TAppControllerTestAccess::loadStandardThemes(controller);
  }
  UTheme::UnloadStandardThemes();
  close(holder);
  std::set<std::string> now;
  for (const auto &entry : fs::recursive_directory_iterator(themes)) now.insert(entry.path());
  EXPECT_EQ(now, expected);
  EXPECT_TRUE(fs::exists(elsewhere + "/properties.plist"));
}

// An install stopped by what it could not copy says which entry stopped
// it, not that a theme of that name is installed; nothing is installed
// and the bundle stays whole.
TEST_F(ThemeInstallTest, AnInstallStoppedOnTheWaySaysWhatStoppedIt) {
  const std::string themes = DataFolder() + "/Themes";
  fs::create_directories(themes);
  const std::string big = MakeTheme(testsupport::MakeScratchFolder("downloads"), "Big.vltheme");
  fs::create_directories(big + "/Contents");
  testsupport::WriteFile(big + "/Contents/big.bin", std::string(2 << 20, 'b'));
  EXPECT_EQ(InstallInAChildStoppedOnTheWay(big, themes + "/Big.vltheme", false),
            std::to_string(EFBIG) + ":Contents/big.bin");
  EXPECT_TRUE(fs::is_empty(themes));
  EXPECT_EQ(fs::file_size(big + "/Contents/big.bin"), size_t(2 << 20));

  UThemeInstall::Result stopped;
  stopped.error = EEXIST;
  stopped.sourceKept = true;
  stopped.stoppedAt = "Contents/big.bin";
  presenter.responses.push_back(kCFUserNotificationDefaultResponse);
  StdoutCapture out;
  TAppControllerTestAccess::finishThemeInstall(controller, big, themes + "/Big.vltheme", "Big", stopped);
  ASSERT_EQ(presenter.shown.size(), 1u);
  auto message = static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown[0], kCFUserNotificationAlertMessageKey));
  ASSERT_NE(message, nullptr);
  const std::string text = NSString::fromCF(message)->UTF8String();
  EXPECT_NE(text.find("\"Contents/big.bin\" could not be copied (File exists)"), std::string::npos) << text;
  EXPECT_EQ(text.find("already installed"), std::string::npos) << text;
  EXPECT_NE(out.Text().find("Warning: cannot install " + big), std::string::npos);
}

// Themes handed on together (requests that waited while a question showed)
// are offered in one question that names each; "Yes" installs them all,
// but one whose name is installed already (an alert says so). What is no
// theme is refused before the question.
TEST_F(ThemeInstallTest, ThemesOpenedTogetherAreOfferedInOneQuestion) {
  const std::string downloads = testsupport::MakeScratchFolder("downloads");
  MakeTheme(DataFolder() + "/Themes", "Taken.vltheme");
  std::vector<std::string> themes;
  for (const char *name : {"Glass.vltheme", "Frost.vltheme", "Taken.vltheme"}) themes.push_back(MakeTheme(downloads, name));
  const std::string notes = downloads + "/notes.txt";
  testsupport::WriteFile(notes, "notes");
  NSMutableArray *files = NSMutableArray::array();
  for (const std::string &path : {themes[0], notes, themes[1], themes[2]})
    files->addObject(NSString::stringWithUTF8String(path.c_str()));
  presenter.responses = {kCFUserNotificationDefaultResponse, kCFUserNotificationDefaultResponse};
  StdoutCapture out;
  EXPECT_EQ(controller->applicationOpenFiles(NSApp, files), true);
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return controller->calls.size() == 2; }))
      << "the installs are never done";
  EXPECT_NE(out.Text().find("Warning: cannot open " + notes + ": only theme bundles can be opened"), std::string::npos)
      << out.Text();
  ASSERT_EQ(presenter.shown.size(), 2u) << "one question, then the alert of the name taken";
  const auto text = [&](size_t shown, CFStringRef key) {
    auto value = static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown[shown], key));
    return value ? std::string(NSString::fromCF(value)->UTF8String()) : std::string();
  };
  EXPECT_NE(text(0, kCFUserNotificationAlertHeaderKey).find("3"), std::string::npos)
      << text(0, kCFUserNotificationAlertHeaderKey);
  for (const std::string &theme : themes)
    EXPECT_NE(text(0, kCFUserNotificationAlertMessageKey).find(theme), std::string::npos) << theme;
  EXPECT_NE(text(1, kCFUserNotificationAlertMessageKey).find("\"Taken.vltheme\" is already installed"),
            std::string::npos)
      << text(1, kCFUserNotificationAlertMessageKey);
  std::vector<std::string> loaded = controller->calls;
  std::sort(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, (std::vector<std::string>{"load theme " + DataFolder() + "/Themes/Frost.vltheme",
                                              "load theme " + DataFolder() + "/Themes/Glass.vltheme"}));
  EXPECT_TRUE(fs::exists(themes[2])) << "the theme whose name is taken stays where it was";
  EXPECT_TRUE(fs::exists(notes));
}

// A theme path where nothing is is refused before any question.
TEST_F(ThemeInstallTest, AMissingThemeIsRefusedWithoutAQuestion) {
  const std::string missing = testsupport::MakeScratchFolder("downloads") + "/Gone.vltheme";
  StdoutCapture out;
  EXPECT_EQ(controller->applicationOpenFile(NSApp, NSString::stringWithUTF8String(missing.c_str())), false);
  EXPECT_NE(out.Text().find("Warning: cannot open " + missing + ": " + std::strerror(ENOENT)), std::string::npos);
  EXPECT_TRUE(presenter.shown.empty());
  EXPECT_TRUE(controller->calls.empty());
}

TEST_F(ThemeInstallTest, AThemeOntoAnExistingNameIsRefusedWithAnAlert) {
  MakeTheme(DataFolder() + "/Themes", "Glass.vltheme");
  testsupport::WriteFile(DataFolder() + "/Themes/Glass.vltheme/mine", "kept");
  const std::string theme = MakeTheme(testsupport::MakeScratchFolder("downloads"), "Glass.vltheme");
  presenter.responses = {kCFUserNotificationDefaultResponse, kCFUserNotificationDefaultResponse};
  EXPECT_EQ(controller->applicationOpenFile(NSApp, NSString::stringWithUTF8String(theme.c_str())), true);
  EXPECT_TRUE(fs::exists(theme));  // nothing moved
  EXPECT_EQ(testsupport::ReadFile(DataFolder() + "/Themes/Glass.vltheme/mine"), "kept");
  EXPECT_TRUE(controller->calls.empty());  // nothing loaded
  EXPECT_EQ(presenter.shown.size(), 2u);     // the question, then the error
}

TEST_F(ThemeInstallTest, DeclinedOrOtherFilesAreNotMoved) {
  const std::string downloads = testsupport::MakeScratchFolder("downloads");
  const std::string theme = MakeTheme(downloads, "Glass.vltheme");
  presenter.responses.push_back(kCFUserNotificationAlternateResponse);
  EXPECT_EQ(controller->applicationOpenFile(NSApp, NSString::stringWithUTF8String(theme.c_str())), true);
  EXPECT_TRUE(fs::exists(theme));
  // Only the exact extension counts; no question is asked for others.
  for (const char *name : {"Glass.VLTHEME", "Glass.vltheme.zip", "notes.txt"}) {
    const std::string other = MakeTheme(downloads, name);
    EXPECT_EQ(controller->applicationOpenFile(NSApp, NSString::stringWithUTF8String(other.c_str())), false) << name;
    EXPECT_TRUE(fs::exists(other));
  }
  EXPECT_EQ(presenter.shown.size(), 1u);
  EXPECT_TRUE(controller->calls.empty());
}

// A quit while a workspaces save is pending saves at once and goes ahead;
// answering "later" would leave the quit (and a logout) unanswered.
TEST_F(LifecycleTest, AQuitWithAPendingSaveSavesAndTerminatesNow) {
  Launch();
  controller->savePending = true;
  EXPECT_EQ(controller->applicationShouldTerminate(NSApp), NSTerminateNow);
  EXPECT_EQ(controller->calls, std::vector<std::string>({"save now"}));
  EXPECT_FALSE(controller->savePending);
}

TEST_F(LifecycleTest, WillTerminateSavesAndMarksTermination) {
  TPreferenceHandler *prefs = Launch();
  prefs->SetBooleanValue("launchedFirstTime", true);
  controller->applicationWillTerminate(nullptr);
  EXPECT_TRUE(Globals::ApplicationTerminating);
  EXPECT_EQ(controller->calls, std::vector<std::string>({"prepare"}));
  // The preferences are on disk before the exit.
  EXPECT_NE(testsupport::ReadFile(DomainFile()).find("launchedFirstTime"), std::string::npos);
}

// Quitting while a drop still copies a folder into another folder stops the
// copy where it is: by the time the program would end (at once, after this),
// the hidden partial copy is gone, the folder is whole where it was and the
// rest of the drop stays untouched.
TEST_F(LifecycleTest, QuittingMidCopyLeavesNoPartialCopyAndTheSourceWhole) {
  ASSERT_OWN_MOUNTS();
  Launch();
  const std::string source = testsupport::MakeScratchFolder("quit-source");
  // Another volume: the move copies.
  const std::string into = testsupport::MakeScratchFolder("quit-into");
  ASSERT_EQ(mount("varnel-into", into.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
  fs::create_directories(source + "/Photos");
  for (int i = 0; i < 3; ++i) testsupport::WriteFile(source + "/Photos/" + std::to_string(i) + ".raw", std::string(50000, 'p'));
  testsupport::WriteFile(source + "/later.txt", "later");
  testsupport::TransferGate gate;
  TDropTransferTestAccess::SetItemHook(&testsupport::TransferGate::Hook, &gate);
  ASSERT_TRUE(TDropTransfer::MoveIntoFolder({source + "/Photos", source + "/later.txt"},
                                            NSString::stringWithUTF8String(into.c_str()), nullptr));
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return gate.Reached(); }));
  ASSERT_FALSE(fs::is_empty(into)) << "the copy grows in the folder";
  // The held transfer goes on once termination waits for it.
  NSPerformOnMainThread([&] { gate.Open(); }, false);
  controller->applicationWillTerminate(nullptr);
  TDropTransferTestAccess::SetItemHook(nullptr, nullptr);
  EXPECT_EQ(TDropTransferTestAccess::Running(), 0u);
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(into)) left.push_back(entry.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.size() << " left, among them " << (left.empty() ? "" : left.front());
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(testsupport::ReadFile(source + "/Photos/" + std::to_string(i) + ".raw").size(), 50000u);
  EXPECT_EQ(testsupport::ReadFile(source + "/later.txt"), "later");
  umount2(into.c_str(), MNT_DETACH);
}

// Workspace notifications come back under the dock's own names, once each.
TEST_F(LifecycleTest, WorkspaceNotificationsAreRepostedOnce) {
  Launch();
  controller->applicationDidFinishLaunching(nullptr);
  std::vector<std::string> seen;
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  for (const char *name : {"kNotificationDidMount", "kNotificationWillUnmount", "kNotificationDidLaunchApplication",
                           "kNotificationDidTerminateApplication", "kNotificationDidActivateApplication"})
    center->addObserverHandlerNameObject(
        &seen, [&seen](NSNotification *n) { seen.push_back(n->name()->UTF8String()); },
        NSString::stringWithUTF8String(name), nullptr);
  NSWorkspace *workspace = NSWorkspace::sharedWorkspace();
  workspace->noteMount(NSSTR("/media/stick"), NSSTR("Stick"), NSWorkspace::kMounted);
  // The volume monitor tells of one unmount twice (before and after).
  workspace->noteMount(NSSTR("/media/stick"), NSSTR("Stick"), NSWorkspace::kWillUnmount);
  workspace->noteMount(NSSTR("/media/stick"), NSSTR("Stick"), NSWorkspace::kUnmounted);
  // An unmount only reported afterwards still warns once.
  workspace->noteMount(NSSTR("/media/card"), nullptr, NSWorkspace::kUnmounted);
  center->removeObserver(&seen);
  controller->applicationWillTerminate(nullptr);
  EXPECT_EQ(seen, std::vector<std::string>(
                      {"kNotificationDidMount", "kNotificationWillUnmount", "kNotificationWillUnmount"}));
}

// A controller let go after launching takes its main window and its
// observations with it: nothing of it is left to answer a later notification.
TEST_F(LifecycleTest, ReleasingTheControllerClosesItsMainWindow) {
  Launch();
  {
    StdoutCapture out;
    controller->applicationDidFinishLaunching(nullptr);
  }
  ASSERT_NE(TAppControllerTestAccess::mainWindowController(controller), nullptr);
  NSWindow *window = TAppControllerTestAccess::mainWindowController(controller)->window();
  window->retain();
  ASSERT_TRUE(window->isVisible());
  controller->release();
  controller = nullptr;
  EXPECT_FALSE(window->isVisible());
  window->release();
  // Observed by the released controller until it ended its observations.
  NSWorkspace::sharedWorkspace()->noteMount(NSSTR("/media/stick"), NSSTR("Stick"), NSWorkspace::kMounted);
  NSUserDefaults::standardUserDefaults()->setBoolForKey(true, NSSTR("showDockInfoButton"));
}

}  // namespace

namespace {

// What launch reports and decides by the AppKit version.
TEST_F(LifecycleTest, LaunchFollowsTheAppKitVersion) {
  struct Case {
    double version;
    bool desktops;
    const char *trust;
  } cases[] = {
      {1894.7, true, "Trusted\n"},
      {1343.0, true, "Trusted\n"},
      {1342.9, false, "Trusted\n"},
      {1264.0, false, "Not Trusted (not supported below 10.9)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    NSAppKitSetEmulatedVersionNumber(c.version);
    NSUserDefaults::standardUserDefaults()->setBoolForKey(true, NSSTR("launchedFirstTime"));
    StdoutCapture out;
    controller->applicationDidFinishLaunching(nullptr);
    const std::string text = out.Text();
    EXPECT_EQ(Globals::DesktopsAvailable, c.desktops);
    EXPECT_EQ(text.find("Vururere is not available below system 10.10.\n") != std::string::npos, !c.desktops);
    EXPECT_NE(text.find(c.trust), std::string::npos) << text;
    EXPECT_FALSE(controller->askedToLaunchAtLogin);
    controller->applicationWillTerminate(nullptr);
    NSAppKitSetEmulatedVersionNumber(-1);
    TearDown();
    SetUp();
  }
}

// The login question comes once per preference domain, on the first launch.
TEST_F(LifecycleTest, TheLoginQuestionIsAskedOnce) {
  {
    StdoutCapture out;
    controller->applicationDidFinishLaunching(nullptr);
  }
  EXPECT_TRUE(controller->askedToLaunchAtLogin);
  EXPECT_TRUE(TApplication::Prefs()->GetBooleanValue("launchedFirstTime"));
  // The welcome flag lives under the old prefix, as launch step 6 writes it.
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->boolForKey(NSSTR("user.presentedWelcomeScreen")));
  EXPECT_FALSE(TApplication::Prefs()->GetBooleanValue("requestTermination"));
  EXPECT_TRUE(TApplication::Prefs()->GetBooleanValue("coreAnimation"));
  controller->applicationWillTerminate(nullptr);
  controller->askedToLaunchAtLogin = false;
  {
    StdoutCapture out;
    controller->applicationDidFinishLaunching(nullptr);
  }
  EXPECT_FALSE(controller->askedToLaunchAtLogin);
  controller->applicationWillTerminate(nullptr);
}

// The question sends the user to where this desktop keeps the programs that
// start at login, not to another system's settings.
TEST_F(LifecycleTest, TheLoginQuestionNamesThisDesktopsSettings) {
  CFUserNotificationScriptedPresenter presenter;
  presenter.responses = {kCFUserNotificationAlternateResponse};
  EXPECT_FALSE(controller->AskToLaunchAtLogin()) << "No";
  ASSERT_EQ(presenter.shown.size(), 1u);
  auto text = [&](CFStringRef key) {
    auto value = static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown[0], key));
    char buffer[512] = {};
    if (value) CFStringGetCString(value, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return std::string(buffer);
  };
  EXPECT_EQ(text(kCFUserNotificationAlertHeaderKey), "Would you like Varnel to launch when you login?");
  const std::string message = text(kCFUserNotificationAlertMessageKey);
  EXPECT_NE(message.find("autostart"), std::string::npos) << message;
  EXPECT_EQ(message.find("System Preferences"), std::string::npos) << message;
}

}  // namespace
